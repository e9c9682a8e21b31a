// The OBOX workbooks: every form table out as a sheet of its own, and back in.
#include <chrono>
#include <filesystem>

#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_service.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::obox {

namespace fs = std::filesystem;

Result<OboxService::Bundle> OboxService::GenerateExcelFolder(std::string_view periode, std::string_view prefix) {
  if (periode.empty() && prefix.empty()) return Fail("Periode wajib disertakan", ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = OboxLifecycle();
  // A prefix names tables only when it is a registered OBOX report's, and the
  // workbook's date is then the report's; without one the sheets come from the
  // templates.
  std::string day(periode);
  if (!prefix.empty()) {
    auto registered = lc.ExportPeriode(db, prefix, periode);
    if (!registered) return Fail(registered.error());
    day = *registered;
  }
  logger::Printf("📊 [OBOX Export Excel] Memulai ekspor Excel untuk periode %s (prefix: %s)...", day, prefix);
  PeriodeDate date = ParsePeriodeDate(day);
  std::vector<report::SheetSpec> sheets;
  for (const auto& form : Forms()) {
    if (form.table.empty()) continue;
    report::SheetSpec s{form.table, "", {}};
    if (prefix.empty()) {
      s.query = "SELECT * FROM " + lc.TemplateTable(*ctx, form.table);
    } else {
      auto e = lc.ReportTableExists(db, *ctx, prefix, form.table);
      if (e && *e) s.query = "SELECT * FROM " + lc.ReportTable(*ctx, prefix, form.table);
    }
    // A table that cannot be read leaves its sheet empty rather than missing.
    if (!s.query.empty() && !db.Query(s.query + " LIMIT 0")) s.query.clear();
    sheets.push_back(std::move(s));
  }
  auto folder = report::WorkFolder::Create("obox_excel_");
  if (!folder) return Fail(folder.error());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::string name = fmt::Sprintf("obox_%s_%d.xlsx", date.ymd, static_cast<int64_t>(ms));
  std::string path = osx::PathText(osx::Path((*folder)->Path()) / name);
  auto made = report::WriteWorkbook(db, sheets, path);
  if (!made) {
    logger::Printf("❌ [OBOX Export Excel] Gagal menyimpan workbook Excel: %v", made.error());
    return Fail(made.error());
  }
  if (auto st = report::WholeSheets(*made); !st) return std::unexpected(st.error());
  logger::Printf("✅ [OBOX Export Excel] Selesai ekspor Excel: %s", name);
  return Bundle{report::ExportFile{*folder, path}, name};
}

Result<report::ImportSummary> OboxService::ImportExcelFolder(utils::XlsxReader& book, std::string_view prefix) {
  report::ImportRules rules;
  rules.file_layout = [](std::string_view sheet) { return OboxFileLayout(text::Trim(sheet)); };
  auto is_table = [](std::string_view name) { return IsOboxTable(name); };
  return report::ImportReportWorkbook(*ctx_->Get(), OboxLifecycle(), book, prefix, is_table, rules, "OBOX");
}

}  // namespace tarvik::service::obox
