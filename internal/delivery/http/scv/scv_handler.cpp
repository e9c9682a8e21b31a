/*
 * Mounts the /api/scv route group and answers the report lifecycle requests. A request passes a
 * closure that checks the main connection, then reaches a member function that decodes the body,
 * checks the required fields and calls the service. The outcome goes back as JSON, where
 * responseCode "00" marks a lifecycle success. The connection is looked up in the shared context
 * holder on each request, so these closures stay valid across a reconnect.
 */
#include "internal/delivery/http/scv/scv_handler.h"

#include "internal/delivery/http/report/sent_reply.h"
#include "internal/delivery/http/scv/scv_json.h"
#include "internal/service/scv/scv_service.h"
#include "pkg/logger/logger.h"

namespace tarvik::http::scv {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::scv;

namespace {

constexpr const char* kInvalidJSON = "Invalid JSON payload";

// A refusal 400, a report not found 200 "01", anything else 500.
void ReplyError(Response& res, const Error& e) {
  // The HTTP status stays 200 here, so a client has to read responseCode to tell a missing report
  // from a success.
  if (e.Is(ErrorKind::NotFound)) return WriteEnvelope(res, 200, "01", e.Message());
  // Conflict falls in with Invalid as a 400; a caller that wants another status for it must test
  // for it before calling this.
  if (e.Is(ErrorKind::Invalid) || e.Is(ErrorKind::Conflict)) return WriteEnvelope(res, 400, "99", e.Message());
  WriteEnvelope(res, 500, "99", e.Message());
}

// An explicit null counts as missing, while 0 or an empty string passes. Callers test this before
// they index the body with "id", because operator[] on a mutable json object would insert a null
// for an absent key.
bool HasId(const json& body) {
  auto it = body.find("id");
  return it != body.end() && !it->is_null();
}

}  // namespace

// Members are initialised in declaration order, so ctx_ is already filled when raw_ copies it. The
// parameter ctx has been moved from by then and must not be used in its place.
ScvHandler::ScvHandler(std::shared_ptr<svc::ScvService> service, std::shared_ptr<service::report::ContextHolder> ctx)
    : service_(std::move(service)),
      ctx_(std::move(ctx)),
      raw_(std::make_shared<report::RawTableHandler>(ScvRawTables(), ctx_)) {}

void ScvHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/scv");
  // Without a main connection no route of this handler touches a database.
  auto bind = [this](void (ScvHandler::*fn)(Request&, Response&)) {
    // The closure holds a bare this, so the handler must outlive the routes it registers.
    return [this, fn](Request& q, Response& r) {
      if (!ctx_->Get()->db) return WriteEnvelope(r, 500, "99", "koneksi database utama tidak tersedia");
      (this->*fn)(q, r);
    };
  };
  using Seg = void (ScvHandler::*)(const svc::ScvTable&, Request&, Response&);
  // Like bind, but also fixes the table, so one member function serves all four segments. Only the
  // pointer is captured, so the table it points to must live as long as the routes.
  auto seg = [this](Seg fn, const svc::ScvTable* t) {
    return [this, fn, t](Request& q, Response& r) {
      if (!ctx_->Get()->db) return WriteEnvelope(r, 500, "99", "koneksi database utama tidak tersedia");
      (this->*fn)(*t, q, r);
    };
  };
  g->Post("/api/scv/create-laporan", bind(&ScvHandler::CreateLaporan));
  g->Post("/api/scv/delete-laporan", bind(&ScvHandler::DeleteLaporan));
  g->Post("/api/scv/update-laporan", bind(&ScvHandler::UpdateLaporan));
  g->Post("/api/scv/update-status-laporan", bind(&ScvHandler::UpdateStatusLaporan));
  raw_->RegisterRoutes(*g);
  g->Post("/api/scv/generate-excel-folder", bind(&ScvHandler::GenerateExcelFolder));
  g->Post("/api/scv/import-excel-folder", bind(&ScvHandler::ImportExcelFolder));
  g->Post("/api/scv/generate-txt-folder", bind(&ScvHandler::GenerateTxtFolder));
  g->Get("/api/scv/status-hasil", bind(&ScvHandler::GetStatusHasil));
  g->Get("/api/scv/kode-referensi", bind(&ScvHandler::KodeReferensi));
  // Registration order: nasabah, simpanan, kewajiban, simpananjoint.
  for (const char* name : {"scv_nasabah", "scv_simpanan", "scv_kewajiban", "scv_simpanan_joint"}) {
    // Each name must be one that FindTable knows, as the result is dereferenced on the next line
    // without a test.
    const svc::ScvTable* t = svc::FindTable(name);
    // A segment of "nasabah" gives /api/scv/nasabah for reading, posting and deleting, plus
    // /distinct and /export below it.
    std::string p = "/api/scv/" + t->segment;
    g->Get(p, seg(&ScvHandler::GetCrudData, t));
    g->Get(p + "/distinct", seg(&ScvHandler::GetDistinctValues, t));
    g->Post(p, seg(&ScvHandler::PostCrudData, t));
    g->Delete(p, seg(&ScvHandler::DeleteCrudData, t));
    g->Get(p + "/export", seg(&ScvHandler::ExportCrudData, t));
  }
}

// On success the lists are sent bare, without responseCode; only a failure uses the envelope.
void ScvHandler::KodeReferensi(Request&, Response& res) {
  auto lists = service_->KodeReferensi();
  if (!lists) return WriteEnvelope(res, 500, "99", lists.error().Message());
  WriteJSON(res, 200, *lists);
}

void ScvHandler::CreateLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", kInvalidJSON);
  // The values are matched to the fields of CreateRequest by position, so a change of order there
  // must be repeated here.
  svc::CreateRequest r{StrVal(*body, "tahun"),           StrVal(*body, "bulan"),
                       StrVal(*body, "jenis_pelaporan"), StrVal(*body, "periode_pengiriman"),
                       StrVal(*body, "nomor_surat"),     StrVal(*body, "dibuat_oleh"),
                       StrVal(*body, "duplikasi_data")};
  // The creator is the signed-in user, whatever the body says.
  if (req.session && !req.session->user_name.empty()) r.dibuat_oleh = req.session->user_name;
  auto out = service_->CreateLaporan(r);
  if (!out) return ReplyError(res, out.error());
  WriteJSON(res, 200,
            ordered_json{
                {"responseCode", "00"}, {"responseMessage", "Laporan baru berhasil dibuat"}, {"responseData", *out}});
}

void ScvHandler::DeleteLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", kInvalidJSON);
  if (!HasId(*body)) return WriteEnvelope(res, 400, "99", "ID laporan wajib diisi");
  // Without a session the user name is passed as an empty string.
  if (auto st = service_->DeleteLaporan(IdVal((*body)["id"]), {report::SentConfirmation(req), req.session ? req.session->user_name : ""}); !st) {
    // The order of these checks matters: ReplySentRefusal returns true once it has answered, and
    // Conflict must be caught before ReplyError, which would send it as 400.
    if (report::ReplySentRefusal(res, st.error())) return;
    // A run of the report goes on.
    if (st.error().Is(ErrorKind::Conflict)) return WriteEnvelope(res, 409, "99", st.error().Message());
    return ReplyError(res, st.error());
  }
  WriteEnvelope(res, 200, "00", "Laporan dan tabel terkait berhasil dihapus");
}

void ScvHandler::UpdateLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", kInvalidJSON);
  std::string jenis = StrVal(*body, "jenis_pelaporan");
  if (!HasId(*body) || jenis.empty()) return WriteEnvelope(res, 400, "99", "ID dan jenis pelaporan wajib diisi");
  // nomor_surat is optional here: it goes to the service without a check for being empty.
  if (auto st = service_->UpdateLaporan(IdVal((*body)["id"]), jenis, StrVal(*body, "nomor_surat")); !st)
    return ReplyError(res, st.error());
  WriteEnvelope(res, 200, "00", "Laporan berhasil diperbarui untuk koreksi");
}

void ScvHandler::UpdateStatusLaporan(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", kInvalidJSON);
  std::string status = StrVal(*body, "status_lapor");
  if (!HasId(*body) || status.empty()) return WriteEnvelope(res, 400, "99", "ID dan status_lapor wajib diisi");
  // Only an empty status is refused above; a value the service rejects as Invalid comes back
  // through ReplyError as 400.
  if (auto st = service_->UpdateStatusLaporan(IdVal((*body)["id"]), status); !st) return ReplyError(res, st.error());
  WriteEnvelope(res, 200, "00", "Status Laporan berhasil diperbarui");
}

}  // namespace tarvik::http::scv
