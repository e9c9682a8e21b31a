/*
 * Looks up the columns of two tables, one in the main database and one in the reporting database,
 * and returns the columns they share with their row counts. Both schemas are read over the single
 * main connection, so that server has to hold them both. The column lists are fetched first
 * because they decide whether a table is counted at all.
 */
#include "internal/service/maintenance/compare_service.h"

#include <cctype>
#include <set>

#include "config/config.h"
#include "config/manager.h"
#include "pkg/database/pool.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

std::vector<std::string> ColumnNames(database::DB& db, const std::string& schema, const std::string& table) {
  std::vector<std::string> out;
  auto rows = db.Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                       schema, table);
  // A failed read and a missing table both give an empty list, which Compare takes as nothing to
  // count.
  if (rows)
    for (const auto& r : *rows) out.push_back(r[0].Text());
  return out;
}

int64_t Count(database::DB& db, const std::string& schema, const std::string& table) {
  // An identifier cannot be a bound value, so the name goes into the text; call this only for a
  // table whose columns were found.
  auto row = db.QueryRow("SELECT COUNT(*) FROM " + database::Qualified(schema, table));
  return row && *row ? (**row)[0].AsInt() : 0;
}

}  // namespace

CompareService::CompareService(std::shared_ptr<database::DBPool> pool, std::shared_ptr<config::Manager> cfg)
    : pool_(std::move(pool)), cfg_(std::move(cfg)) {}

Result<CompareSummaryResponse> CompareService::Compare(const std::string& table_a, const std::string& table_b,
                                                       const std::string& key_column,
                                                       const std::optional<std::vector<std::string>>& exclude) {
  database::Handle db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail("koneksi database utama tidak aktif");
  const std::string m = cfg_->GetConfig()->database_main.name;
  const std::string r = config::ReportingDatabaseName(m);

  std::set<std::string> excluded{"id", "flag_detail"};
  if (exclude)
    for (const auto& e : *exclude) excluded.insert(text::ToLower(e));

  auto cols_a = ColumnNames(*db, m, table_a);
  std::set<std::string> in_a;
  for (const auto& c : cols_a) in_a.insert(text::ToLower(c));
  auto cols_b = ColumnNames(*db, r, table_b);

  CompareSummaryResponse out;
  for (const auto& c : cols_b) {
    std::string l = text::ToLower(c);
    // With A holding ID and Saldo, and B holding id, SALDO and nama, only SALDO is kept.
    if (in_a.contains(l) && !excluded.contains(l)) out.common_columns.push_back(c);
  }
  if (!cols_a.empty()) out.total_rows_a = Count(*db, m, table_a);
  if (!cols_b.empty()) out.total_rows_b = Count(*db, r, table_b);
  out.exclude_columns = exclude;
  out.key_column = key_column.empty() ? "no_rekening" : key_column;
  return out;
}

}  // namespace tarvik::service
