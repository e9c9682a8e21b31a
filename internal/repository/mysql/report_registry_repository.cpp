#include "internal/repository/mysql/report_registry_repository.h"

#include "internal/repository/mysql/local_time.h"
#include "internal/repository/mysql/main_handle.h"
#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::repository {

ReportRegistryRepository::ReportRegistryRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Result<std::vector<domain::ReportRegistryRow>> ReportRegistryRepository::List(const std::string& kode) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  std::string sql = "SELECT `id`";
  for (const char* c : domain::kReportRegistryColumns) sql += std::string(", `") + c + "`";
  // The server's own times (NOW() of the session that made or updated the
  // report) carry no zone: read as instants in the session's time zone, they
  // are answered with their offset, so the browser shows them in Asia/Jakarta.
  std::vector<size_t> stamped;
  for (size_t i = 0; i < domain::kReportRegistryColumns.size(); ++i) {
    std::string_view c = domain::kReportRegistryColumns[i];
    if (c != "tanggal_dibuat" && c != "tanggal_update") continue;
    stamped.push_back(i);
    sql += fmt::Sprintf(", UNIX_TIMESTAMP(`%s`)", c);
  }
  sql += " FROM `status_pelaporan`";
  std::vector<database::Param> args;
  if (!kode.empty()) {
    sql += " WHERE `kode_laporan` = ?";
    args.emplace_back(kode);
  }
  sql += " ORDER BY `periode` DESC, `jenis_pelaporan` ASC, `id` DESC";
  auto rows = (*db)->QueryV(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<domain::ReportRegistryRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    domain::ReportRegistryRow row;
    row.id = r[0].AsInt();
    for (size_t i = 0; i < row.values.size(); ++i) {
      const auto& v = r[i + 1];
      if (!v.IsNull()) row.values[i] = v.Text();
    }
    for (size_t k = 0; k < stamped.size(); ++k) {
      // A zero or out-of-range time has no instant (0 or null): it stays as written.
      const auto& at = r[1 + row.values.size() + k];
      if (!at.IsNull() && at.AsInt() > 0) row.values[stamped[k]] = UTCRFC3339(at.AsInt());
    }
    out.push_back(std::move(row));
  }
  return out;
}

Result<std::vector<std::string>> ReportRegistryRepository::TableNames(const std::string& schema) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  auto rows = (*db)->Query("SELECT `TABLE_NAME` FROM `information_schema`.`TABLES` WHERE `TABLE_SCHEMA` = ?", schema);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(text::ToLower(r[0].Text()));
  return out;
}

}  // namespace tarvik::repository
