// The OBOX downloads (regulator bundle, workbook) and the workbook import.
#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/delivery/http/obox/obox_json.h"
#include "internal/delivery/http/report/final_reply.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_service.h"
#include "internal/service/obox/obox_tables.h"
#include "pkg/utils/upload.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::http::obox {

using nlohmann::json;

namespace {

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The download goes as a file; its work folder goes once the reply is sent.
void SendExport(Response& res, const service::obox::OboxService::Bundle& b, const std::string& type) {
  res.SendFile(b.file.path, type, b.name);
  // The callback holds its own copy of the folder handle, since `b` belongs to the calling handler
  // and is gone by the time the file is sent. `mutable` is needed because reset changes that copy.
  res.cleanup = [folder = b.file.folder]() mutable { folder.reset(); };
}

// Invalid is the caller's input and gives 400; every other kind counts as a server failure.
int StatusOf(const Error& e) { return e.Is(ErrorKind::Invalid) ? 400 : 500; }

}  // namespace

void OboxHandler::GenerateTxtFolder(Request& req, Response& res) {
  // Parsing with exceptions off gives a discarded value for bad input, an empty body included. The
  // literal null is let through and treated like a body without fields.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !(body.is_object() || body.is_null()))
    return WriteEnvelope(res, 400, "99", "Payload JSON tidak valid");
  std::string periode = StrVal(body, "periode");
  // Final takes `periode` by non-const reference and may change it, so the export must use the
  // variable after this call and not read the body again.
  if (!Final(req, res, body, StrVal(body, "prefixTable"), periode, "TXT")) return;
  auto zip = service_->GenerateTxtFolder(periode, StrVal(body, "prefixTable"), StrVal(body, "jenisLaporan"));
  if (!zip) return WriteEnvelope(res, StatusOf(zip.error()), "99", zip.error().Message());
  SendExport(res, *zip, "application/zip");
}

void OboxHandler::GenerateExcelFolder(Request& req, Response& res) {
  json body = json::parse(req.body, nullptr, false);
  // Unlike the TXT route, a body that does not parse is not refused here; RequestVal is given the
  // request as well as the body to find the values.
  std::string periode = RequestVal(req, body, "periode"), prefix = RequestVal(req, body, "prefixTable");
  if (!Final(req, res, body, prefix, periode, "Excel")) return;
  auto book = service_->GenerateExcelFolder(periode, prefix);
  if (!book) return WriteEnvelope(res, StatusOf(book.error()), "99", book.error().Message());
  SendExport(res, *book, kXlsxType);
}

// False means that the reply is already written and the caller must stop. Both exports pass
// through here before any file is made.
bool OboxHandler::Final(const Request& req, Response& res, const json& body, const std::string& prefix,
                        std::string& periode, std::string_view output) {
  return report::AllowReportOutput(req, res, body, ctx_->Get()->db.get(), service::obox::OboxLifecycle(),
                                   service::obox::OutputRule(), prefix, periode, output);
}

// Uses the same lifecycle and output rule as Final, so the state shown and the decision on a
// download rest on the same rules.
void OboxHandler::GetStatusHasil(Request& req, Response& res) {
  report::WriteReportFinalState(res, ctx_->Get()->db.get(), service::obox::OboxLifecycle(),
                                service::obox::OutputRule(), req.Query("prefixTable"));
}

// All permission checks come before the workbook is opened, so a refused upload is neither parsed
// nor imported.
void OboxHandler::ImportExcelFolder(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return WriteEnvelope(res, 400, "99", "Gagal membaca berkas: " + up.error().Message());
  std::string prefix = up->GetParam("prefixTable");
  // The form field wins; the query parameter is read only when the field is empty.
  if (prefix.empty()) prefix = req.Query("prefixTable");
  // Without a prefix the sheets replace core-banking tables.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  // The confirmation is read from the upload's own fields, so this must stay ahead of the move
  // below.
  if (!report::SentChangeAllowed(req, res, *ctx_->Get(), {service::obox::OboxLifecycle().Spec().kode_laporan}, prefix,
                                 "Import Excel", up->GetParam(service::report::kConfirmSentKey)))
    return;
  // Hands the upload over to the workbook; `up` must not be used from here on.
  auto book = utils::OpenWorkbook(std::move(*up));
  if (!book) return WriteEnvelope(res, 400, "99", "Gagal membaca Excel: " + book.error().Message());
  auto done = service_->ImportExcelFolder(**book, prefix);
  if (!done) return WriteEnvelope(res, StatusOf(done.error()), "99", done.error().Message());
  WriteJSON(res, 200,
            nlohmann::ordered_json{{"success", true},
                                   {"message", service::report::ImportedMessage(*done, "Import Excel berhasil.")}});
}

}  // namespace tarvik::http::obox
