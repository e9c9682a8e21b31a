// The monthly report's downloads (regulator ZIP, workbooks) and its workbook import.
#include <algorithm>
#include <cctype>

#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/delivery/http/report/final_reply.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/lapbul_tables.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/report/period.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/upload.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::http::lapbul {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::lapbul;
namespace rpt = service::report;

namespace {

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// ordered_json keeps responseCode ahead of responseMessage in the text sent; a plain json object
// would sort its keys.
void Reply(Response& res, int status, const std::string& code, const std::string& message) {
  WriteJSON(res, status, ordered_json{{"responseCode", code}, {"responseMessage", message}});
}

// The download goes as a file; its work folder goes once the reply is sent.
void SendExport(Response& res, const rpt::ExportFile& f, const std::string& type, const std::string& name) {
  // SendFile is given only the path, so the file must still exist when the reply is written. The
  // copy of the folder handle in the cleanup keeps the work folder until then, and mutable is
  // needed because reset() changes that copy.
  res.SendFile(f.path, type, name);
  res.cleanup = [folder = f.folder]() mutable { folder.reset(); };
}

// A client's mistake (a malformed period or prefix, an unknown form) is no
// server error.
int StatusOf(const Error& e) {
  // Used by the download handlers. The import handler answers its own failures with 200 and code
  // "99" instead.
  if (e.Is(ErrorKind::Invalid)) return 400;
  if (e.Is(ErrorKind::NotFound)) return 404;
  return 500;
}

// Letters, digits, dot, underscore and hyphen pass; slashes, blanks and quotes do not. An empty
// text passes as well, which lets GenerateExcelFolder go on without a prefix.
bool SafeNamePart(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

// A form's workbook says which form, month and bank it holds:
// "Form_06_Januari_2024_600123.xlsx"; the templates' "Form_06_template_….xlsx".
// A bank code no file name can carry is left out.
std::string FormWorkbookName(const std::string& table, const std::string& prefix, const std::string& bank) {
  std::string month = "template";
  if (!prefix.empty()) {
    // Only the first six characters are tried as a month. If they aren't one, the prefix itself
    // goes into the name when its characters allow, and otherwise the word "laporan" does.
    auto p = rpt::Period::Month(prefix.substr(0, 6));
    month = p ? rpt::PeriodName(p->text) : (SafeNamePart(prefix) ? prefix : "laporan");
  }
  std::string name = svc::FormLabel(table) + " " + month + (SafeNamePart(bank) ? " " + bank : "");
  // Replacing after joining also catches the blanks inside the label and the month name.
  std::replace(name.begin(), name.end(), ' ', '_');
  return name + ".xlsx";
}

}  // namespace

// Asks the lifecycle which period the report of this prefix goes out under, given the requested
// one. The folder downloads overwrite their own period with the result, so the output check and
// the file name both work with the settled value.
Result<std::string> LapbulHandler::ReportPeriode(const std::string& prefix, const std::string& requested) {
  auto ctx = ctx_->Get();
  if (!ctx->db) return Fail("koneksi database utama tidak tersedia");
  return svc::LapbulLifecycle().ExportPeriode(*ctx->db, prefix, requested);
}

void LapbulHandler::GenerateTxtFolder(Request& req, Response& res) {
  // Parsing without exceptions yields a discarded value for a malformed body. That is no object,
  // so it is treated like {} and the fields simply come out empty.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) body = json::object();
  std::string prefix = StrVal(body, "prefixTable"), periode = StrVal(body, "periode");
  std::string jenis = StrVal(body, "jenisLaporan"), surat = StrVal(body, "kodeSurat");
  // The letter number is looked for in three places in turn: kodeSurat, then noSurat, then the
  // number stored for the prefix. A sent value therefore wins over the stored one, which is read
  // only when both fields are empty.
  if (surat.empty()) surat = StrVal(body, "noSurat");
  if (surat.empty() && !prefix.empty()) {
    // The letter number of this module's report of that prefix, never another
    // module's row that shares the prefix.
    auto stored = service_->LetterNumber(prefix);
    if (!stored)
      return Reply(res, StatusOf(stored.error()), "99", "Gagal generate TXT folder: " + stored.error().Message());
    surat = *stored;
  }
  if (!prefix.empty()) {
    // The period has to be settled before AllowOutput, which is given it together with the prefix.
    // When AllowOutput returns false the handler just stops, so the reply is left to that call.
    auto registered = ReportPeriode(prefix, periode);
    if (!registered)
      return Reply(res, StatusOf(registered.error()), "99", "Gagal generate TXT folder: " + registered.error().Message());
    periode = *registered;
    if (!report::AllowOutput(req, res, body, svc::OutputRule(), prefix, periode, "TXT")) return;
  }
  auto zip = service_->GenerateTxtFolder(prefix, periode, jenis, surat);
  if (!zip) return Reply(res, StatusOf(zip.error()), "99", "Gagal generate TXT folder: " + zip.error().Message());
  // periode is the settled one here if a prefix was given, and otherwise the one the client sent.
  SendExport(res, *zip, "application/zip", fmt::Sprintf("LAPBUL_%s.zip", periode));
}

void LapbulHandler::GenerateExcelFolder(Request& req, Response& res) {
  // Each value can come from three places. A non-empty one in a JSON body replaces the query's,
  // and the form field is read only if both left it empty: prefixTable=A in the query and B in the
  // body gives B.
  std::string prefix = req.Query("prefixTable"), periode = req.Query("periode");
  json body = json::object();
  // A search within the header rather than a comparison, so "application/json; charset=utf-8"
  // counts too.
  if (req.Header("Content-Type").find("application/json") != std::string::npos) {
    body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) body = json::object();
    {
      if (auto p = StrVal(body, "prefixTable"); !p.empty()) prefix = p;
      if (auto p = StrVal(body, "periode"); !p.empty()) periode = p;
    }
  }
  if (prefix.empty()) prefix = req.FormValue("prefixTable");
  if (periode.empty()) periode = req.FormValue("periode");
  // Both end up in the download's name.
  if ((!periode.empty() && !rpt::Period::Month(periode)) || !SafeNamePart(prefix))
    return Reply(res, 400, "99", "Gagal generate Excel folder: periode atau prefix tidak valid");
  // Runs after the format check, so ReportPeriode gets a period that is either empty or a
  // well-formed month. body is {} for requests without JSON, and AllowOutput then finds no fields
  // in it.
  if (!prefix.empty()) {
    auto registered = ReportPeriode(prefix, periode);
    if (!registered)
      return Reply(res, StatusOf(registered.error()), "99",
                   "Gagal generate Excel folder: " + registered.error().Message());
    periode = *registered;
    if (!report::AllowOutput(req, res, body, svc::OutputRule(), prefix, periode, "Excel")) return;
  }
  // The workbook is built from the prefix alone; the period only serves the output check and the
  // download's name.
  auto book = service_->GenerateExcelFolder(prefix);
  if (!book) return Reply(res, StatusOf(book.error()), "99", "Gagal generate Excel folder: " + book.error().Message());
  // A known period names the file, as in "Laporan_<periode>.xlsx"; the prefix steps in when there
  // is none.
  std::string name =
      periode.empty() ? fmt::Sprintf("LAPBUL_%s.xlsx", prefix) : fmt::Sprintf("Laporan_%s.xlsx", periode);
  SendExport(res, *book, kXlsxType, name);
}

// Downloads one form as a workbook, either a report's own or, without prefixTable, the template.
// Unlike the folder downloads it sends its own errors as plain text, not as JSON with a
// responseCode.
void LapbulHandler::ExportExcel(Request& req, Response& res) {
  std::string base = svc::ResolveTable(req.Param("formCode"));
  // Unknown codes stop here, before a database connection is asked for.
  if (!svc::IsFormTable(base))
    return res.Send(404, "form tidak dikenal: " + req.Param("formCode"), "text/plain; charset=utf-8");
  auto ctx = ctx_->Get();
  if (!ctx->db) return res.Send(500, "koneksi database utama tidak tersedia", "text/plain; charset=utf-8");
  auto t = svc::OpenFormTable(*ctx->db, *ctx, base, req.Query("prefixTable"), req.Query("db"));
  if (!t) return res.Send(StatusOf(t.error()), t.error().Message(), "text/plain; charset=utf-8");
  // A report's form goes out of its final result; the template needs none.
  std::string periode;  // the report's own
  // The order of the tests matters: AllowReportOutput is given the response and may answer it, so
  // it must run only for a report outside the core banking database. The empty object takes the
  // place of a body, because this route reads its input from the path and the query.
  if (const std::string prefix = req.Query("prefixTable");
      !prefix.empty() && !rpt::InCoreBanking(*ctx, t->ref) &&
      !report::AllowReportOutput(req, res, json::object(), ctx->db.get(), svc::LapbulLifecycle(), svc::FormOutputRule(base),
                                 prefix, periode, "Excel " + svc::FormLabel(base)))
    return;
  auto book = svc::ExportFormWorkbook(*ctx->db, t->ref, base, ctx->main_name);
  if (!book) return res.Send(500, book.error().Message(), "text/plain; charset=utf-8");
  SendExport(res, *book, kXlsxType, FormWorkbookName(base, req.Query("prefixTable"), service_->BankCode()));
}

void LapbulHandler::GetStatusHasil(Request& req, Response& res) {
  // Passes the same lifecycle and OutputRule as the TXT and Excel folder downloads, so the state
  // shown follows the rule those downloads are held to. A change of rule has to be made in all
  // three.
  report::WriteReportFinalState(res, ctx_->Get()->db.get(), svc::LapbulLifecycle(), svc::OutputRule(),
                                req.Query("prefixTable"));
}

// Replaces form rows from an uploaded workbook, or with preview=1 only reports what would be
// replaced. The file is read and opened first, then the questions of sent reports and
// administrator rights are settled, and only then does ImportSheets run, once for both modes.
void LapbulHandler::ImportExcelFolder(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 200, "99", "File tidak ditemukan: " + up.error().Message());
  // Parameters sent along with the upload win; the query fills in the ones left empty.
  std::string prefix = up->GetParam("prefixTable"), selector = up->GetParam("db");
  if (prefix.empty()) prefix = req.Query("prefixTable");
  if (selector.empty()) selector = req.Query("db");
  const bool preview = up->GetParam("preview") == "1" || req.Query("preview") == "1";
  auto book = utils::OpenWorkbook(std::move(*up));
  if (!book) return Reply(res, 200, "99", "Gagal membaca excel: " + book.error().Message());
  auto ctx = ctx_->Get();
  if (!ctx->db) return Reply(res, 200, "99", "koneksi database utama tidak tersedia");
  // A preview writes nothing: it asks nothing either.
  if (!preview && !report::SentChangeAllowed(req, res, *ctx, {svc::LapbulLifecycle().Spec().kode_laporan}, prefix,
                                             "Import Excel", up->GetParam(service::report::kConfirmSentKey)))
    return;
  // Every sheet of one import goes to the same database.
  if (rpt::InCoreBanking(*ctx, svc::FormTableRef(*ctx, "", prefix, selector)) && !RequireAdmin(req, res)) return;
  // Finds the table for one sheet. Prefix and selector are the same for the whole import, so only
  // the sheet name varies. A table that can't be opened gives nullopt, and the error's text is
  // dropped.
  auto target = [&](const std::string& sheet) -> std::optional<rpt::TableRef> {
    auto t = svc::OpenFormTable(*ctx->db, *ctx, sheet, prefix, selector);
    if (!t) return std::nullopt;
    return t->ref;
  };
  // Each sheet replaces its form's rows, ids included: a workbook downloaded,
  // corrected and uploaded puts back the form with the corrections. A preview
  // names what would be replaced, writing nothing.
  rpt::ImportRules rules;
  rules.trim_header = false;
  rules.trim_values = true;
  // A form's own workbook carries the customer's name beside its columns.
  rules.passed_over = {rpt::NameJoin{}.column};
  rules.preview = preview;
  rules.file_layout = [](std::string_view sheet) { return svc::LapbulFileLayout(sheet); };
  auto done = rpt::ImportSheets(*ctx->db, **book, target, rules);
  if (!done) {
    // Previews stay out of the log, here and on success, since they change nothing.
    if (!rules.preview) logger::Printf("❌ [LAPBUL] Import excel gagal: %v", done.error());
    return Reply(res, 200, "99", "Import excel gagal: " + done.error().Message());
  }
  ordered_json tables = ordered_json::array();
  for (const auto& t : done->filled) {
    // "form" is the sheet name put through ResolveTable, the same step ExportExcel applies to its
    // formCode.
    ordered_json one{{"sheet", t.sheet}, {"table", t.table}, {"form", svc::ResolveTable(t.sheet)}, {"rows", t.rows}};
    // Present only in a preview, where it lets the user compare the rows already there with the
    // rows that would replace them.
    if (rules.preview) one["rowsBefore"] = t.rows_before;
    tables.push_back(std::move(one));
  }
  // Sheets passed by are listed with their reason. The reply is still "00", so a client has to
  // read this list to learn that part of the workbook was not taken.
  ordered_json skipped = ordered_json::array();
  for (const auto& s : done->skipped) skipped.push_back({{"sheet", s.sheet}, {"reason", s.reason}});
  if (!rules.preview) logger::Printf("✅ [LAPBUL] Import excel selesai: %d form, %d baris", done->tables, done->rows);
  WriteJSON(res, 200,
            ordered_json{{"responseCode", "00"},
                         {"responseMessage", rules.preview ? std::string("Pratinjau impor")
                                                           : rpt::ImportedMessage(*done, "Import excel berhasil")},
                         {"tables", std::move(tables)},
                         {"rows", done->rows},
                         {"skipped", std::move(skipped)}});
}

}  // namespace tarvik::http::lapbul
