// The SCV downloads (text ZIP, workbook) and the workbook import.
#include "internal/delivery/http/report/final_reply.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/delivery/http/scv/scv_json.h"
#include "internal/service/report/period.h"
#include "internal/service/scv/scv_service.h"
#include "internal/service/scv/scv_tables.h"
#include "pkg/utils/upload.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::http::scv {

using nlohmann::json;

namespace {

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The download goes as a file; its work folder goes once the reply is sent.
void SendExport(Response& res, const service::scv::Download& d, const std::string& type) {
  res.SendFile(d.file.path, type, d.name);
  // The lambda takes its own copy of the folder handle, because the Download belongs to the
  // calling handler and is gone once that returns. The copy keeps the folder alive until cleanup
  // runs; mutable is needed for reset to change it.
  res.cleanup = [folder = d.file.folder]() mutable { folder.reset(); };
}

// Invalid marks input the caller can correct, hence 400; other service errors become 500.
int StatusOf(const Error& e) { return e.Is(ErrorKind::Invalid) ? 400 : 500; }

}  // namespace

void ScvHandler::GenerateTxtFolder(Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return WriteEnvelope(res, 400, "99", "Invalid JSON payload");
  std::string prefix = CleanName(StrVal(*body, "prefixTable"));
  // Final receives periode by non-const reference, so the service call below uses the value it
  // holds after the check.
  std::string periode = StrVal(*body, "periode");
  // A malformed period is refused by the export itself, before any question.
  if ((periode.empty() || service::report::Period::Month(periode)) && !Final(req, res, *body, prefix, periode, "TXT"))
    return;
  auto zip =
      service_->GenerateTxtFolder(periode, prefix, StrVal(*body, "versiLaporan"), StrVal(*body, "periodePengiriman"));
  if (!zip) return WriteEnvelope(res, StatusOf(zip.error()), "99", zip.error().Message());
  SendExport(res, *zip, "application/zip");
}

void ScvHandler::GenerateExcelFolder(Request& req, Response& res) {
  // With exceptions switched off, a body that is not JSON gives a discarded value here and no
  // error reply. RequestVal is therefore handed the request together with the body.
  json body = json::parse(req.body, nullptr, false);
  std::string periode = RequestVal(req, body, "periode"), prefix = CleanName(RequestVal(req, body, "prefixTable"));
  if ((periode.empty() || service::report::Period::Month(periode)) && !Final(req, res, body, prefix, periode, "Excel"))
    return;
  auto book = service_->GenerateExcelFolder(periode, prefix);
  if (!book) return WriteEnvelope(res, StatusOf(book.error()), "99", book.error().Message());
  SendExport(res, *book, kXlsxType);
}

// On false the callers return without writing anything, so the refusal must already be in res by
// then.
bool ScvHandler::Final(const Request& req, Response& res, const json& body, const std::string& prefix,
                       std::string& periode, std::string_view output) {
  return report::AllowReportOutput(req, res, body, ctx_->Get()->db.get(), service::scv::ScvLifecycle(),
                                   service::scv::OutputRule(), prefix, periode, output);
}

// Uses the same lifecycle and output rule as Final, so the state shown and the check before a
// download rest on the same definitions.
void ScvHandler::GetStatusHasil(Request& req, Response& res) {
  report::WriteReportFinalState(res, ctx_->Get()->db.get(), service::scv::ScvLifecycle(), service::scv::OutputRule(),
                                req.Query("prefixTable"));
}

void ScvHandler::ImportExcelFolder(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return WriteEnvelope(res, 400, "99", "Failed to parse form: " + up.error().Message());
  // The form field wins over the query string. Cleaning comes before the empty test, so a prefix
  // that CleanName reduces to nothing counts as no prefix and needs an administrator.
  std::string prefix = up->GetParam("prefixTable");
  if (prefix.empty()) prefix = req.Query("prefixTable");
  prefix = CleanName(prefix);
  // Without a prefix the sheets replace the core-banking templates.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  if (!report::SentChangeAllowed(req, res, *ctx_->Get(), {service::scv::ScvLifecycle().Spec().kode_laporan}, prefix,
                                 "Import Excel", up->GetParam(service::report::kConfirmSentKey)))
    return;
  // The upload is moved into the workbook here, so its form fields have to be read before this
  // line. Both permission checks also come first, which means a refused import never opens the
  // workbook.
  auto book = utils::OpenWorkbook(std::move(*up));
  if (!book) return WriteEnvelope(res, 500, "99", "Gagal membaca excel: " + book.error().Message());
  auto done = service_->ImportExcelFolder(**book, prefix);
  if (!done) return WriteEnvelope(res, StatusOf(done.error()), "99", done.error().Message());
  WriteJSON(res, 200,
            nlohmann::ordered_json{{"success", true},
                                   {"message", service::report::ImportedMessage(*done, "Import Excel berhasil.")}});
}

}  // namespace tarvik::http::scv
