/*
 * Mounts the /api/obox route group and answers the report lifecycle and mapping requests. Each
 * method that takes a body decodes it, checks the fields the call cannot do without and hands the
 * rest to the service, whose error kind then picks the HTTP status. Routes bound to this class
 * pass a connection check first; the raw table, job and attachment routes are registered beside
 * them without that check. The connection and the names come from the context holder, which is
 * also handed to the raw table handler.
 */
#include "internal/delivery/http/obox/obox_handler.h"

#include "internal/delivery/http/obox/obox_hitung_handler.h"
#include "internal/delivery/http/obox/obox_json.h"
#include "internal/delivery/http/obox/obox_unstructured_handler.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/obox/obox_service.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::http::obox {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The reply of a service error: a refusal 400, a report not found 200 "01",
// anything else 500.
void ReplyError(Response& res, const Error& e) {
  if (e.Is(ErrorKind::NotFound)) return WriteEnvelope(res, 200, "01", e.Message());
  // A conflict counts as a refusal here. DeleteLaporan answers its own conflicts with 409 before
  // it gets this far.
  if (e.Is(ErrorKind::Invalid) || e.Is(ErrorKind::Conflict)) return WriteEnvelope(res, 400, "99", e.Message());
  WriteEnvelope(res, 500, "99", e.Message());
}

}  // namespace

// Members are initialised in the order the class declares them, so raw_ must stay declared after
// ctx_: it is built from the member, because the parameter of the same purpose has already been
// moved from.
OboxHandler::OboxHandler(std::shared_ptr<service::obox::OboxService> service,
                         std::shared_ptr<service::report::ContextHolder> ctx,
                         std::shared_ptr<service::SysParamService> sys_param)
    : service_(std::move(service)),
      ctx_(std::move(ctx)),
      sys_param_(std::move(sys_param)),
      raw_(std::make_shared<report::RawTableHandler>(OboxRawTables(), ctx_)) {}

// Registration order matters: the {formCode} patterns come last. The bound routes hold a plain
// pointer to this handler, so it has to outlive the route table, while the job and attachment
// lambdas keep their handlers alive through a shared pointer.
void OboxHandler::RegisterRoutes(Routes& root, std::shared_ptr<OboxHitungHandler> hitung,
                                 std::shared_ptr<OboxUnstructuredHandler> uns) {
  auto g = MountFullPaths(root, "/api/obox");
  // Without a main connection no route of this handler touches a database.
  auto bind = [this](void (OboxHandler::*fn)(Request&, Response&)) {
    return [this, fn](Request& q, Response& r) {
      // The context is fetched on each request, not once at registration, so a connection set
      // later through SetDB is seen without mounting the routes again.
      if (!ctx_->Get()->db) return WriteEnvelope(r, 500, "99", "koneksi database utama tidak tersedia");
      (this->*fn)(q, r);
    };
  };
  g->Post("/api/obox/create-laporan", bind(&OboxHandler::CreateLaporan));
  g->Post("/api/obox/delete-laporan", bind(&OboxHandler::DeleteLaporan));
  g->Post("/api/obox/update-status-laporan", bind(&OboxHandler::UpdateStatusLaporan));
  g->Get("/api/obox/mapping", bind(&OboxHandler::GetMapping));
  g->Post("/api/obox/mapping", bind(&OboxHandler::UpdateMapping));
  raw_->RegisterRoutes(*g, "/api/obox");
  g->Post("/api/obox/generate-excel-folder", bind(&OboxHandler::GenerateExcelFolder));
  g->Post("/api/obox/import-excel-folder", bind(&OboxHandler::ImportExcelFolder));
  g->Post("/api/obox/generate-txt-folder", bind(&OboxHandler::GenerateTxtFolder));
  g->Get("/api/obox/status-hasil", bind(&OboxHandler::GetStatusHasil));
  if (hitung) {
    // The job handler mounts its own group on the root rather than joining this one, and the forms
    // list is put on that group before the handler adds its start, progress and stop routes.
    auto hg = hitung->Mount(root);
    hg->Get("/api/obox/hitung/forms", [hitung](Request& q, Response& r) { hitung->Forms(q, r); });
    hitung->AddRoutes(*hg);
  }
  if (uns) {
    g->Post("/api/obox/uns/upload", [uns](Request& q, Response& r) { uns->Upload(q, r); });
    g->Post("/api/obox/uns/delete", [uns](Request& q, Response& r) { uns->Delete(q, r); });
    g->Get("/api/obox/uns/list", [uns](Request& q, Response& r) { uns->List(q, r); });
  }
  // A pattern with {formCode} also fits the fixed paths of one segment: /api/obox/mapping would
  // read as the form code "mapping". A new fixed path belongs above this point.
  g->Get("/api/obox/{formCode}/distinct", bind(&OboxHandler::GetFormDistinctValues));
  g->Get("/api/obox/{formCode}", bind(&OboxHandler::GetFormData));
  g->Post("/api/obox/{formCode}", bind(&OboxHandler::PostFormData));
  g->Delete("/api/obox/{formCode}", bind(&OboxHandler::DeleteFormData));
}

void OboxHandler::CreateLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", "Payload JSON tidak valid");
  // The creator is the signed-in user, whatever the body says.
  if (req.session && !req.session->user_name.empty() && body->is_object())
    (*body)["dibuat_oleh"] = req.session->user_name;
  // The body goes to the service whole, so apart from the creator set above its fields are not
  // checked here.
  auto r = service_->CreateLaporan(*body);
  if (!r) {
    logger::Printf("❌ [OBOX] Gagal membuat laporan: %v", r.error());
    return ReplyError(res, r.error());
  }
  WriteJSON(
      res, 200,
      ordered_json{{"responseCode", "00"}, {"responseMessage", "Laporan baru berhasil dibuat"}, {"responseData", *r}});
}

void OboxHandler::DeleteLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", "Payload JSON tidak valid");
  auto id = body->find("id");
  // An absent id and an explicit null are refused alike, before IdVal has to convert anything.
  if (id == body->end() || id->is_null()) return WriteEnvelope(res, 400, "99", "ID laporan wajib diisi");
  // The caller's confirmation and user name travel with the id; without a session the name is
  // empty.
  if (auto st = service_->DeleteLaporan(IdVal(*id), {report::SentConfirmation(req), req.session ? req.session->user_name : ""}); !st) {
    // The order of these checks decides the reply. The refusal for a sent report gets the first
    // chance to answer, then a conflict becomes 409; ReplyError would turn that same conflict into
    // 400, so it has to come last.
    if (report::ReplySentRefusal(res, st.error())) return;
    // A run of the report goes on.
    if (st.error().Is(ErrorKind::Conflict)) return WriteEnvelope(res, 409, "99", st.error().Message());
    return ReplyError(res, st.error());
  }
  WriteEnvelope(res, 200, "00", "Laporan dan tabel terkait berhasil dihapus");
}

void OboxHandler::UpdateStatusLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", "Payload JSON tidak valid");
  auto id = body->find("id");
  std::string status = StrVal(*body, "status_lapor");
  if (id == body->end() || id->is_null() || status.empty())
    return WriteEnvelope(res, 400, "99", "ID dan status_lapor pelaporan wajib diisi");
  if (auto st = service_->UpdateStatusLaporan(IdVal(*id), status); !st) return ReplyError(res, st.error());
  WriteEnvelope(res, 200, "00", "Status Laporan berhasil diperbarui");
}

void OboxHandler::GetMapping(Request&, Response& res) { WriteJSON(res, 200, service_->GetMapping()); }

void OboxHandler::UpdateMapping(Request& req, Response& res) {
  // obx_mapping lives in the core-banking database.
  if (!RequireAdmin(req, res)) return;
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", "Payload JSON tidak valid");
  std::string tab = StrVal(*body, "tab");
  auto rows = body->find("rows");
  // A body without "rows" passes a JSON null on, which leaves the verdict on missing rows to the
  // service and its error kind.
  auto n = service_->UpdateMapping(tab, rows == body->end() ? json() : *rows);
  if (!n) return ReplyError(res, n.error());
  WriteJSON(res, 200,
            ordered_json{{"success", true}, {"message", fmt::Sprintf("Berhasil update %d baris pada %s.", *n, tab)}});
}

}  // namespace tarvik::http::obox
