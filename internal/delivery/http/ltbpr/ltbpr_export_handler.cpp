// The annual report's downloads (text ZIP, workbook) and the workbook import.
#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/delivery/http/report/json_body.h"
#include "internal/delivery/http/report/final_reply.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "pkg/utils/upload.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::http::ltbpr {

using nlohmann::json;
using report::RequestVal;

namespace {

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The download goes as a file; its work folder goes once the reply is sent.
void SendExport(Response& res, const service::ltbpr::LtbprService::Bundle& b, const std::string& type) {
  // The path is handed over while the work folder still exists; the folder must stay until the
  // file has been sent.
  res.SendFile(b.file.path, type, b.name);
  // The lambda keeps its own copy of the folder handle, since the bundle belongs to the calling
  // handler and is gone when that returns. It is mutable because reset changes the captured copy.
  res.cleanup = [folder = b.file.folder]() mutable { folder.reset(); };
}

// Only an error of kind Invalid is blamed on the request; a failure of any other kind is the
// server's.
int StatusOf(const Error& e) { return e.Is(ErrorKind::Invalid) ? 400 : 500; }

// Whether `output` of the report of the prefix may be made (report::AllowReportOutput),
// asked of the report's own period: the export checks the one the request names.
bool LtbprOutputAllowed(service::report::ContextHolder& holder, const Request& req, Response& res, const json& body,
                        const std::string& prefix, std::string_view output) {
  std::string periode;
  return report::AllowReportOutput(req, res, body, holder.Get()->db.get(), service::ltbpr::LtbprLifecycle(),
                                   service::ltbpr::OutputRule(), prefix, periode, output);
}

}  // namespace

void LtbprHandler::GenerateTxtFolder(Request& req, Response& res) {
  // With exceptions off, unreadable JSON yields a discarded value, which is no object and so ends
  // in the 400 below.
  json body = json::parse(req.body, nullptr, false);
  std::string fields[4];
  bool present[4] = {};
  const char* keys[4] = {"periode", "prefixTable", "jenisLaporan", "kodeSurat"};
  bool ok = body.is_object();
  for (int i = 0; ok && i < 4; ++i) {
    auto it = body.find(keys[i]);
    if (it == body.end()) continue;
    // Marked before the null test, so a key sent as null counts as present with an empty text.
    present[i] = true;
    if (it->is_null()) continue;
    if (!it->is_string())
      ok = false;
    else
      fields[i] = it->get<std::string>();
  }
  // A field of the wrong type gets this same reply, whichever of the four it is.
  if (!ok || fields[0].empty()) return WriteFailure(res, 400, "99", "Periode wajib disertakan");
  // Without the key the report's own type heads the files.
  std::optional<std::string> jenis;
  // Three cases reach the service: no key leaves jenis unset, null or "" gives an empty text, and
  // "X" gives "X".
  if (present[2]) jenis = fields[2];
  // A refused output has its reply written by the check, so the handler just returns. Without a
  // prefix there is no report to ask about.
  if (!fields[1].empty() &&
      !LtbprOutputAllowed(*ctx_, req, res, body, fields[1], "TXT"))
    return;
  auto zip = service_->GenerateTxtFolder(fields[0], fields[1], jenis, fields[3]);
  if (!zip) return WriteFailure(res, StatusOf(zip.error()), "99", zip.error().Message());
  SendExport(res, *zip, "application/zip");
}

void LtbprHandler::GenerateExcelFolder(Request& req, Response& res) {
  json body = json::parse(req.body, nullptr, false);
  std::string periode = RequestVal(req, body, "periode"), prefix = RequestVal(req, body, "prefixTable");
  if (periode.empty()) return WriteFailure(res, 400, "99", "Periode wajib disertakan");
  // The body may be discarded or no object here, since the period can come from elsewhere in the
  // request; the check is then given an empty object.
  if (!prefix.empty() &&
      !LtbprOutputAllowed(*ctx_, req, res, body.is_object() ? body : json::object(), prefix, "Excel"))
    return;
  auto book = service_->GenerateExcelFolder(periode, prefix);
  if (!book) return WriteFailure(res, StatusOf(book.error()), "99", book.error().Message());
  SendExport(res, *book, kXlsxType);
}

void LtbprHandler::ImportExcelFolder(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return WriteFailure(res, 400, "99", "Gagal membaca berkas: " + up.error().Message());
  // The form field wins over the query parameter, which is read only when the field is empty.
  std::string prefix = up->GetParam("prefixTable");
  if (prefix.empty()) prefix = req.Query("prefixTable");
  // Without a prefix the sheets replace the core-banking templates.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  // Asked before the workbook is opened and before the service writes, so a refused import changes
  // no table.
  if (!report::SentChangeAllowed(req, res, *ctx_->Get(), {service::ltbpr::LtbprLifecycle().Spec().kode_laporan}, prefix,
                                 "Import Excel", up->GetParam(service::report::kConfirmSentKey)))
    return;
  // The upload is moved away here, so its form fields have to be read above this line.
  auto book = utils::OpenWorkbook(std::move(*up));
  if (!book) return WriteFailure(res, 400, "99", "File Excel tidak valid: " + book.error().Message());
  auto done = service_->ImportExcelFolder(**book, prefix);
  if (!done) return WriteFailure(res, StatusOf(done.error()), "99", done.error().Message());
  WriteJSON(res, 200,
            json{{"success", true}, {"message", service::report::ImportedMessage(*done, "Import Excel berhasil.")}});
}

}  // namespace tarvik::http::ltbpr
