// The monthly report's workbooks: the whole report and one form.
#include <filesystem>

#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"

namespace tarvik::service::lapbul {

namespace fs = std::filesystem;

std::optional<report::NameJoin> CustomerJoin(std::string_view table, const std::string& main_schema, bool first_found) {
  std::string account;
  if (table == "lbi_2018_06" || table == "lbi_2018_15")
    account = "kredit";
  else if (table == "lbi_2018_11")
    account = "tabung";
  else if (table == "lbi_2018_12")
    account = "deposito";
  else
    return std::nullopt;
  return report::NameJoin{main_schema, account, first_found};
}

Result<report::ExportFile> LapbulService::GenerateExcelFolder(std::string_view prefix) {
  const auto& set = ReportTableSet();
  logger::Printf("📊 [LAPBUL Export Excel] Memulai ekspor Excel untuk prefix %s (%d tabel)...", prefix,
                 static_cast<int64_t>(set.size()));
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  // A prefix from the request names tables only when it is a registered report's.
  bool prefix_ok = prefix.empty() || LapbulLifecycle().CheckPrefix(db, prefix).has_value();
  std::vector<report::SheetSpec> sheets;
  if (prefix_ok) {
    for (const auto& base : set) {
      std::string name = prefix.empty() ? base : std::string(prefix) + "_" + base;
      report::TableRef ref{ctx->pelaporan_name, name};
      // Every row: the workbook comes back into the report, and a sheet cut short would empty the rest.
      sheets.push_back({base, "SELECT * FROM " + ref.Qualified(), {}});
    }
  }
  auto folder = report::WorkFolder::Create("lapbul_excel_");
  if (!folder) {
    logger::Printf("❌ [LAPBUL Export Excel] Gagal membuat file temporer: %v", folder.error());
    return std::unexpected(folder.error());
  }
  std::string path = osx::PathText(osx::Path((*folder)->Path()) / "lapbul_excel.xlsx");
  auto made = report::WriteWorkbook(db, sheets, path);
  if (!made) {
    logger::Printf("❌ [LAPBUL Export Excel] Gagal menyimpan workbook Excel: %v", made.error());
    return std::unexpected(made.error());
  }
  // A form larger than a sheet would go out cut short.
  if (auto st = report::WholeSheets(*made); !st) {
    logger::Printf("❌ [LAPBUL Export Excel] %v", st.error());
    return std::unexpected(st.error());
  }
  logger::Printf("✅ [LAPBUL Export Excel] Berhasil ekspor Excel: %s (%d sheet dibuat)", path,
                 static_cast<int64_t>(made->size()));
  return report::ExportFile{*folder, path};
}

Result<report::ExportFile> ExportFormWorkbook(database::Executor& db, const report::TableRef& table,
                                              std::string_view base, const std::string& main_schema) {
  auto folder = report::WorkFolder::Create("lapbul_form_");
  if (!folder) return std::unexpected(folder.error());
  std::string path = osx::PathText(osx::Path((*folder)->Path()) / (std::string(base) + ".xlsx"));
  // The sheet is named after the form's table, as in the whole-report
  // workbook, so the import finds the form it came from.
  std::vector<report::SheetSpec> sheet;
  if (auto join = CustomerJoin(base, main_schema, true)) {
    std::string select;
    std::string source = report::NameJoinSource(db, table, *join, &select);
    std::string sql = "SELECT " + select + " FROM " + source + " ORDER BY t.`id`";
    if (db.QueryV("SELECT * FROM (" + sql + ") AS q LIMIT 0", {})) sheet.push_back({std::string(base), sql, {}});
  }
  if (sheet.empty()) {
    std::string sql = "SELECT * FROM " + table.Qualified();
    if (auto probe = db.QueryV(sql + " LIMIT 0", {}); !probe) return std::unexpected(probe.error());
    sheet.push_back({std::string(base), sql, {}});
  }
  auto made = report::WriteWorkbook(db, sheet, path);
  if (!made) return std::unexpected(made.error());
  if (!made->empty() && made->front().truncated)
    return Fail(fmt::Sprintf("data %s melebihi batas baris satu sheet (%d baris)", base, made->front().data_rows));
  return report::ExportFile{*folder, path};
}

}  // namespace tarvik::service::lapbul
