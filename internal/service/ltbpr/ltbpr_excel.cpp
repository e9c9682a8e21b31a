// The annual report's workbooks: the 29 tables out as 29 sheets, and back in.
#include <chrono>
#include <filesystem>

#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/report/period.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::ltbpr {

namespace fs = std::filesystem;

// The checks run from cheap to costly, so a bad period or prefix is refused before a work folder
// is made. The folder then goes into the bundle beside the path, keeping file and folder together
// for the caller.
Result<LtbprService::Bundle> LtbprService::GenerateExcelFolder(std::string_view periode, std::string_view prefix) {
  if (periode.empty()) return Fail("Periode wajib disertakan", ErrorKind::Invalid);
  // The period names the file: six digits, nothing else.
  bool digits =
      periode.size() == 6 && std::all_of(periode.begin(), periode.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return Fail("periode harus YYYYMM (6 digit)", ErrorKind::Invalid);
  auto month = report::Period::Month(periode);
  if (!month) return Fail(month.error());
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = LtbprLifecycle();
  // Under a prefix only a registered annual report's tables are read; without
  // one, the templates.
  if (!prefix.empty())
    if (auto st = CheckPrefix(db, prefix); !st) return Fail(st.error());
  std::vector<report::SheetSpec> sheets;
  for (const auto& t : LtbprTables()) {
    report::SheetSpec s{t, "", {}};
    s.decimal_as_text = true;
    s.error_sheet = true;
    s.error_prefix = "Gagal ambil data: ";
    // A table name cannot be a bound parameter, so it is joined into the SQL; `t` comes from the
    // fixed list, and a non-empty prefix has passed CheckPrefix by now.
    s.query = "SELECT * FROM " + (prefix.empty() ? lc.TemplateTable(*ctx, t) : lc.ReportTable(*ctx, prefix, t));
    sheets.push_back(std::move(s));
  }
  auto folder = report::WorkFolder::Create("ltbpr_excel_");
  if (!folder) return Fail(folder.error());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // The milliseconds keep apart the names of exports of one period made at different moments.
  std::string name = fmt::Sprintf("ltbpr_%s_%d.xlsx", month->ymd, static_cast<int64_t>(ms));
  std::string path = osx::PathText(osx::Path((*folder)->Path()) / name);
  auto made = report::WriteWorkbook(db, sheets, path);
  if (!made) return Fail(made.error());
  // A workbook that WholeSheets rejects is not handed out: its error is returned in place of the
  // bundle.
  if (auto st = report::WholeSheets(*made); !st) return std::unexpected(st.error());
  return Bundle{report::ExportFile{*folder, path}, name};
}

Result<report::ImportSummary> LtbprService::ImportExcelFolder(utils::XlsxReader& book, std::string_view prefix) {
  report::ImportRules rules;
  rules.trim_header = false;  // header names are used as written
  // The sheet name is trimmed and matched in any letter case to find its layout, whereas
  // IsLtbprTable below accepts a name just as listed.
  rules.file_layout = [](std::string_view sheet) { return LtbprFileLayout(text::Trim(sheet)); };
  auto is_table = [](std::string_view name) { return IsLtbprTable(name); };
  return report::ImportReportWorkbook(*ctx_->Get(), LtbprLifecycle(), book, prefix, is_table, rules, "LTBPR");
}

}  // namespace tarvik::service::ltbpr
