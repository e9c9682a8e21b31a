/*
 * Mounts the routes under /api/ltbpr and handles the report records themselves: create, delete,
 * correct and set status. Each of these handlers decodes a JSON object, passes typed values to the
 * shared service and replies through WriteJSON or WriteFailure, which the form and download
 * handlers use too. The outcome is told by responseCode as well as by the HTTP status: "00" is
 * success, "99" a failure, and "01" comes with HTTP 200 when the request was understood but not
 * carried out.
 */
#include "internal/delivery/http/ltbpr/ltbpr_handler.h"

#include <charconv>
#include <cmath>

#include "internal/delivery/http/report/json_body.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"

namespace tarvik::http::ltbpr {

using nlohmann::json;
namespace svc = service::ltbpr;

void WriteJSON(Response& res, int status, const json& value) {
  // nlohmann::json keeps its keys sorted, so the copy keeps lexical order.
  response::WriteOrderedJSON(res, status, nlohmann::ordered_json(value));
}

// The same text goes out under responseMessage and message, so a client may read either key.
void WriteFailure(Response& res, int status, const std::string& code, const std::string& message) {
  WriteJSON(res, status, json{{"responseCode", code}, {"responseMessage", message}, {"message", message}});
}

namespace {

void Success(Response& res, const std::string& message) {
  WriteJSON(res, 200, json{{"responseCode", "00"}, {"responseMessage", message}});
}

// A text field of a record: absent or null "", a string trimmed (report::StrVal);
// any other type makes the body invalid.
bool TextField(const json& body, const char* key, std::string* out) {
  // An absent or null field leaves *out untouched, so the empty result relies on the caller
  // passing an empty string.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = report::StrVal(*it);
  return true;
}

// An integer field: a JSON number without fraction; absent or null 0.
bool IntField(const json& body, const char* key, int64_t* out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  // 12 is accepted; 12.0 is parsed as a floating-point number and "12" as a string, so both are
  // refused.
  if (it->is_number_integer()) {
    *out = it->get<int64_t>();
    return true;
  }
  return false;
}

}  // namespace

// raw_ is built from the members, because the parameters have been moved from by then. Members are
// initialised in the order of their declaration, so service_ and ctx_ must be declared before
// raw_.
LtbprHandler::LtbprHandler(std::shared_ptr<svc::LtbprService> service,
                           std::shared_ptr<service::report::ContextHolder> ctx)
    : service_(std::move(service)),
      ctx_(std::move(ctx)),
      raw_(std::make_shared<report::RawTableHandler>(LtbprRawTables(service_), ctx_)) {}

void LtbprHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/ltbpr");
  // Without a main connection no route of this handler touches a database.
  auto bind = [this](void (LtbprHandler::*fn)(Request&, Response&)) {
    // The connection is looked up on each request and not once at registration, so the answer
    // follows the holder's current context. The lambda keeps a bare this, so the handler must
    // outlive the routes.
    return [this, fn](Request& q, Response& r) {
      if (!ctx_->Get()->db) return WriteFailure(r, 500, "99", "koneksi database utama tidak tersedia");
      (this->*fn)(q, r);
    };
  };
  g->Post("/api/ltbpr/create-laporan", bind(&LtbprHandler::CreateLaporan));
  g->Post("/api/ltbpr/delete-laporan", bind(&LtbprHandler::DeleteLaporan));
  g->Post("/api/ltbpr/update-laporan", bind(&LtbprHandler::UpdateLaporan));
  g->Post("/api/ltbpr/update-status-laporan", bind(&LtbprHandler::UpdateStatusLaporan));
  raw_->RegisterRoutes(*g);
  g->Post("/api/ltbpr/generate-excel-folder", bind(&LtbprHandler::GenerateExcelFolder));
  g->Post("/api/ltbpr/import-excel-folder", bind(&LtbprHandler::ImportExcelFolder));
  g->Post("/api/ltbpr/generate-txt-folder", bind(&LtbprHandler::GenerateTxtFolder));
  g->Get("/api/ltbpr/kode-referensi", bind(&LtbprHandler::KodeReferensi));
  // Form names share one path level with the fixed routes: "kode-referensi" also fits this
  // pattern, so a form must not be given the name of a fixed route.
  g->Get("/api/ltbpr/{formName}", bind(&LtbprHandler::DynamicGet));
  g->Post("/api/ltbpr/{formName}", bind(&LtbprHandler::DynamicPost));
  g->Delete("/api/ltbpr/{formName}", bind(&LtbprHandler::DynamicDelete));
}

void LtbprHandler::CreateLaporan(Request& req, Response& res) {
  auto body = report::DecodeObject(req.body);
  svc::CreateLaporanRequest r;
  // The && chain matters: without a decoded body the dereferences to its right are never reached.
  bool ok = body && IntField(*body, "tahun", &r.tahun) && IntField(*body, "bulan", &r.bulan);
  // Each text is accepted in two spellings, and both are passed on, so choosing between them is
  // left to the service. The pointers lead into r, which must not be moved before the loop has
  // filled it.
  const std::pair<const char*, std::string*> texts[] = {
      {"kodeLaporan", &r.kodeLaporan},         {"kode_laporan", &r.kode_laporan}, {"jenisPelaporan", &r.jenisPelaporan},
      {"jenis_pelaporan", &r.jenis_pelaporan}, {"nomorSurat", &r.nomorSurat},     {"nomor_surat", &r.nomor_surat},
      {"dibuatOleh", &r.dibuatOleh},           {"dibuat_oleh", &r.dibuat_oleh},   {"duplikasiData", &r.duplikasiData},
      {"duplikasi_data", &r.duplikasi_data},
  };
  // Once ok is false TextField is no longer called, which also keeps a missing body from being
  // dereferenced.
  for (const auto& [k, p] : texts) ok = ok && TextField(*body, k, p);
  if (!ok) {
    logger::Printf("❌ [LTBPR] Payload CreateLaporan tidak valid: %v", "Payload JSON tidak valid");
    return WriteFailure(res, 400, "99", "Payload JSON tidak valid");
  }
  auto data = service_->CreateLaporan(std::move(r));
  // Every failure of the service is answered with 400 here, whatever its kind.
  if (!data) {
    logger::Printf("❌ [LTBPR] Gagal membuat laporan: %v", data.error());
    return WriteFailure(res, 400, "99", data.error().Message());
  }
  logger::Printf("✅ [LTBPR] Laporan baru berhasil dibuat: %v", data->dump());
  WriteJSON(res, 200,
            json{{"responseCode", "00"}, {"responseMessage", "Laporan baru berhasil dibuat"}, {"responseData", *data}});
}

void LtbprHandler::DeleteLaporan(Request& req, Response& res) {
  auto body = report::DecodeObject(req.body);
  if (!body) return WriteFailure(res, 400, "99", "Payload JSON tidak valid");
  // Zero stands for "no id" throughout, so an id sent as 0 is refused like a missing one.
  int64_t id = 0;
  auto it = body->find("id");
  if (it != body->end()) {
    if (it->is_number()) {
      // A fraction is cut off, 12.9 giving 12. A number too large for int64 leaves the id at zero,
      // since casting it would be undefined.
      double d = std::trunc(it->get<double>());
      if (std::fabs(d) < 9.2e18) id = static_cast<int64_t>(d);
    } else if (it->is_string()) {
      const auto& s = it->get_ref<const std::string&>();
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
      // The whole text must be a number. from_chars stops at the first other character, so "12a"
      // has already stored 12 and has to be set back to zero.
      if (ec != std::errc() || p != s.data() + s.size()) id = 0;
    }
  }
  if (id == 0) return WriteFailure(res, 400, "99", "ID laporan wajib disertakan");
  // The service gets the client's confirmation and the user's name along with the id; a request
  // without a session passes an empty name.
  if (auto st = service_->DeleteLaporan(id, {report::SentConfirmation(req), req.session ? req.session->user_name : ""}); !st) {
    // Tried first, because a refusal over a sent report has a reply of its own; any other error
    // becomes "01" with HTTP 200.
    if (report::ReplySentRefusal(res, st.error())) return;
    return WriteFailure(res, 200, "01", st.error().Message());
  }
  Success(res, "Laporan dan tabel terkait berhasil dihapus");
}

void LtbprHandler::UpdateLaporan(Request& req, Response& res) {
  auto body = report::DecodeObject(req.body);
  int64_t id = 0;
  std::string jenis, jenis_alias, surat, surat_alias;
  if (!body || !IntField(*body, "id", &id) || !TextField(*body, "jenisPelaporan", &jenis) ||
      !TextField(*body, "jenis_pelaporan", &jenis_alias) || !TextField(*body, "nomorSurat", &surat) ||
      !TextField(*body, "nomor_surat", &surat_alias))
    return WriteFailure(res, 400, "99", "Payload JSON tidak valid");
  // The second spelling is used only when the first is empty, so when both are sent the camel-case
  // one wins.
  auto changed = service_->UpdateLaporan(id, jenis.empty() ? jenis_alias : jenis, surat.empty() ? surat_alias : surat);
  // Two levels of result: an error means the update itself failed, while a false value means that
  // no report was found.
  if (!changed) return WriteFailure(res, 500, "99", changed.error().Message());
  if (!*changed) return WriteFailure(res, 200, "01", "Laporan tidak ditemukan");
  Success(res, "Laporan berhasil diperbarui untuk koreksi");
}

void LtbprHandler::UpdateStatusLaporan(Request& req, Response& res) {
  auto body = report::DecodeObject(req.body);
  int64_t id = 0;
  std::string status, alias;
  // The body test comes first, so the fields are read only from a decoded object.
  if (!body || !IntField(*body, "id", &id) || !TextField(*body, "statusLapor", &status) ||
      !TextField(*body, "status_lapor", &alias))
    return WriteFailure(res, 400, "99", "Payload JSON tidak valid");
  // The same two-level result as in UpdateLaporan; statusLapor wins over status_lapor when both
  // are filled.
  auto changed = service_->UpdateStatusLaporan(id, status.empty() ? alias : status);
  if (!changed) return WriteFailure(res, 500, "99", changed.error().Message());
  if (!*changed) return WriteFailure(res, 200, "01", "Laporan tidak ditemukan");
  Success(res, "Status Laporan berhasil diperbarui");
}

}  // namespace tarvik::http::ltbpr
