/*
 * Lists registry rows and marks how complete each report's tables are. List reads the rows first
 * and asks for the table names only when some row's code has a table set, then counts the matches
 * in memory. Rows of other codes pass through without counts being set here.
 */
#include "internal/service/report_registry_service.h"

#include <algorithm>
#include <unordered_set>

#include "internal/repository/mysql/report_registry_repository.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

// Index of a registry column by name; the column list is fixed in the code.
size_t ColumnIndex(std::string_view name) {
  const auto& cols = domain::kReportRegistryColumns;
  // A name outside the list gives the column count, one past the last valid index, so callers must
  // pass a listed name.
  return static_cast<size_t>(std::find(cols.begin(), cols.end(), name) - cols.begin());
}

}  // namespace

ReportRegistryService::ReportRegistryService(std::shared_ptr<repository::ReportRegistryRepository> repo,
                                             std::function<std::string()> reporting_name, ReportTableSets table_sets)
    : repo_(std::move(repo)), reporting_name_(std::move(reporting_name)), table_sets_(std::move(table_sets)) {}

Result<std::vector<domain::ReportRegistryRow>> ReportRegistryService::List(const std::string& kode) {
  auto rows = repo_->List(text::Trim(kode));
  if (!rows) return rows;
  static const size_t kKode = ColumnIndex("kode_laporan");
  static const size_t kPrefix = ColumnIndex("prefix_table");
  bool any = std::any_of(rows->begin(), rows->end(), [&](const domain::ReportRegistryRow& r) {
    return r.values[kKode] && table_sets_.contains(*r.values[kKode]);
  });
  if (!any) return rows;
  auto names = repo_->TableNames(reporting_name_ ? reporting_name_() : std::string());
  if (!names) return Fail(names.error());
  const std::unordered_set<std::string> present(names->begin(), names->end());
  for (auto& r : *rows) {
    auto set = r.values[kKode] ? table_sets_.find(*r.values[kKode]) : table_sets_.end();
    if (set == table_sets_.end()) continue;
    int found = 0;
    // A null or empty prefix leaves the count at 0, so the row still shows its full expected
    // number.
    if (r.values[kPrefix] && !r.values[kPrefix]->empty()) {
      // Prefix "R1" with templates "a" and "b" looks up "r1_a" and "r1_b"; if only the first
      // exists, found is 1 of 2.
      for (const auto& tmpl : set->second)
        if (present.contains(text::ToLower(*r.values[kPrefix] + "_" + tmpl))) ++found;
    }
    r.tables_present = found;
    r.tables_expected = static_cast<int>(set->second.size());
  }
  return rows;
}

}  // namespace tarvik::service
