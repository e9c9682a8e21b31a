/*
 * Reads and writes the dashboard's two tables through the main connection. Apart from
 * EnsureTables, each method asks MainHandle for a connection, runs its statements on that one
 * handle and passes a database error back unchanged. The list query renames columns so that
 * ReportItem can build items by name. Both status updates count the matching rows first and write
 * only when the count is above zero, so their false answer is kept apart from a database error.
 */
#include "internal/repository/mysql/dashboard_repository.h"

#include "internal/repository/mysql/local_time.h"
#include "internal/repository/mysql/main_handle.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"

namespace tarvik::repository {
namespace {

// Fields are looked up by the column aliases of the query in GetCustomReports, so an alias renamed
// there must be renamed here too. The NULL check runs first because the table lets the name,
// period and status be NULL while the item needs a text for each.
Result<domain::CustomReportItem> ReportItem(const database::Row& r) {
  for (const char* col : {"id", "name", "periode", "status"}) {
    if (r[col].IsNull()) return Fail(fmt::Sprintf("kolom %s bernilai NULL", col));
  }
  domain::CustomReportItem c;
  c.id = r["id"].AsInt();
  c.name = r["name"].Text();
  c.kode = r["kode"].Text();
  c.periode = r["periode"].Text();
  // A NULL deadline leaves due unset. The column is a DATE, so a filled one comes out as local
  // midnight, and a zero date has month 0, which LocalRFC3339 turns into no value.
  if (!r["due"].IsNull()) c.due = LocalRFC3339(r["due"].Text());
  c.status = r["status"].Text();
  c.tanggal_update = ServerTimeRFC3339(r["tanggal_update_at"], r["tanggal_update"]);
  c.color = r["color"].Text();
  return c;
}

}  // namespace

DashboardRepository::DashboardRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Status DashboardRepository::EnsureTables(const std::string& registry_ddl) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  // The pool is asked directly instead of through MainHandle, because here a missing connection
  // counts as success and not as an error.
  if (!db) return {};
  // IF NOT EXISTS leaves a table that is already there as it is, so a column added to this text
  // does not reach existing installations.
  auto r = db->Exec(
      "CREATE TABLE IF NOT EXISTS `pelaporan_custom` ("
      "`id` INT AUTO_INCREMENT PRIMARY KEY, "
      "`nama_laporan` VARCHAR(255) DEFAULT NULL, "
      "`periode` VARCHAR(100) DEFAULT NULL, "
      "`deadline` DATE DEFAULT NULL, "
      "`status` VARCHAR(50) DEFAULT 'Belum Lapor', "
      "`tanggal_update` TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP)");
  if (!r) return Fail(r.error());
  auto reg = db->Exec(registry_ddl);
  if (!reg) return Fail(reg.error());
  return {};
}

Result<std::vector<domain::CustomReportItem>> DashboardRepository::GetCustomReports() {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  // kode and color are constants because the table has no such columns. The update time is
  // selected twice, as written and as an instant, since ServerTimeRFC3339 needs both forms.
  auto rows = (*db)->Query(
      "SELECT `id`, `nama_laporan` AS `name`, 'CUSTOM' AS `kode`, `periode`, `deadline` AS `due`, `status`, "
      "`tanggal_update`, UNIX_TIMESTAMP(`tanggal_update`) AS `tanggal_update_at`, 'gray' AS `color` FROM "
      "`pelaporan_custom`");
  if (!rows) return Fail(rows.error());
  std::vector<domain::CustomReportItem> items;
  items.reserve(rows->size());
  for (const auto& r : *rows) {
    auto item = ReportItem(r);
    if (!item) return Fail(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

Status DashboardRepository::AddCustomReport(const std::string& nama, const std::string& periode,
                                            const std::string& deadline) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  // An empty deadline would become the zero date in the lenient session mode.
  auto r = (*db)->Exec(
      "INSERT INTO pelaporan_custom (nama_laporan, periode, deadline, status, tanggal_update) "
      "VALUES (?, ?, ?, 'Belum Lapor', NOW())",
      nama, periode, deadline.empty() ? database::Param(nullptr) : database::Param(deadline));
  if (!r) return Fail(r.error());
  return {};
}

Status DashboardRepository::DeleteCustomReport(int64_t id) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  auto r = (*db)->Exec("DELETE FROM pelaporan_custom WHERE id = ?", id);
  if (!r) return Fail(r.error());
  return {};
}

Result<bool> DashboardRepository::UpdateCustomStatus(int64_t id, const std::string& status) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  // Counted first: the server reports changed rows only, and a row that holds
  // the status already is still there.
  auto found = (*db)->QueryRow("SELECT COUNT(*) FROM pelaporan_custom WHERE id = ?", id);
  if (!found) return Fail(found.error());
  if (!*found || (**found)[0].AsInt() == 0) return false;
  // The time is set explicitly because the column's ON UPDATE clause does not fire when the status
  // keeps its value; with NOW() a repeated status still renews the time.
  auto r = (*db)->Exec("UPDATE pelaporan_custom SET status = ?, tanggal_update = NOW() WHERE id = ?", status, id);
  if (!r) return Fail(r.error());
  return true;
}

Result<bool> DashboardRepository::UpdateReportStatus(const std::string& kode, const std::string& periode,
                                                     const std::string& status) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  // The count and the update share this condition, so both pick the same kind of row. Its two
  // placeholders are bound in the order kode, periode.
  static constexpr const char* kRegistered =
      "kode_laporan = ? AND periode = ? AND prefix_table IS NOT NULL AND prefix_table <> ''";
  auto found =
      (*db)->QueryRow(std::string("SELECT COUNT(*) FROM status_pelaporan WHERE ") + kRegistered, kode, periode);
  if (!found) return Fail(found.error());
  if (!*found || (**found)[0].AsInt() == 0) return false;
  // The status placeholder stands before the shared condition, so status is bound first, then kode
  // and periode. One call can change several rows.
  auto r = (*db)->Exec(
      std::string("UPDATE status_pelaporan SET status_lapor = ?, tanggal_update = NOW() WHERE ") + kRegistered, status,
      kode, periode);
  if (!r) return Fail(r.error());
  return true;
}

}  // namespace tarvik::repository
