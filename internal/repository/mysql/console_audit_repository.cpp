/*
 * Keeps the audit trail of console statements in the system database. A row entered with outcome
 * 'berjalan' has no end time until Finish closes it by id, or EndRunning closes the running rows
 * that share a detail. The table must exist before the other calls, which EnsureTable sees to.
 * EnsureTable and Insert fetch the system handle and pass it to their On variants, which work on a
 * handle the caller already holds.
 */
#include "internal/repository/mysql/console_audit_repository.h"

#include "internal/repository/mysql/main_handle.h"
#include "pkg/database/pool.h"

namespace tarvik::repository {
namespace {

std::string AuditTable(const std::string& sys_db) { return SysTable(sys_db, "sys_console_audit"); }

}  // namespace

ConsoleAuditRepository::ConsoleAuditRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Status ConsoleAuditRepository::EnsureTable(const std::string& sys_db) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  return EnsureTableOn(**db, sys_db);
}

// Can be repeated, since an existing table is left as it is. For the same reason, a column added
// to this list does not reach a table created earlier.
Status ConsoleAuditRepository::EnsureTableOn(database::DB& db, const std::string& sys_db) {
  auto r = db.Exec("CREATE TABLE IF NOT EXISTS " + AuditTable(sys_db) +
                   " ("
                   "`id` BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                   "`waktu` DATETIME NOT NULL, "
                   "`selesai` DATETIME NULL, "
                   "`user_name` VARCHAR(100) NOT NULL, "
                   "`alamat` VARCHAR(64) NOT NULL, "
                   "`rute` VARCHAR(40) NOT NULL, "
                   "`perintah` LONGTEXT NOT NULL, "
                   "`hasil` VARCHAR(20) NOT NULL, "
                   "`keterangan` TEXT NULL, "
                   "KEY `ix_waktu` (`waktu`)"
                   ") DEFAULT CHARSET=utf8mb4");
  if (!r) return Fail(r.error());
  return {};
}

Result<int64_t> ConsoleAuditRepository::Insert(const std::string& sys_db, const ConsoleAuditEntry& e) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  return InsertOn(**db, sys_db, e);
}

Result<int64_t> ConsoleAuditRepository::InsertOn(database::DB& db, const std::string& sys_db,
                                                 const ConsoleAuditEntry& e) {
  // 'berjalan' marks a statement still running, so its `selesai` is stored as NULL. Another
  // outcome is final at once: done is 1, and both times take the same NOW() of the one statement.
  bool done = e.outcome != "berjalan";
  auto r = db.Exec("INSERT INTO " + AuditTable(sys_db) +
                       " (`waktu`, `selesai`, `user_name`, `alamat`, `rute`, `perintah`, `hasil`, `keterangan`) "
                       "VALUES (NOW(), IF(?, NOW(), NULL), ?, ?, ?, ?, ?, ?)",
                   done ? 1 : 0, e.user_name, e.address, e.route, e.statement, e.outcome, e.detail);
  if (!r) return Fail(r.error());
  // This generated id is what Finish needs to close the row.
  return static_cast<int64_t>(r->last_insert_id);
}

Result<bool> ConsoleAuditRepository::Finish(const std::string& sys_db, int64_t id, const std::string& outcome,
                                            const std::string& detail) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  // Matches on the id alone, whatever outcome the row holds, and replaces its detail too. False
  // means that no row was affected, as with an unknown id.
  auto r = (*db)->Exec(
      "UPDATE " + AuditTable(sys_db) + " SET `selesai` = NOW(), `hasil` = ?, `keterangan` = ? WHERE `id` = ?", outcome,
      detail, id);
  if (!r) return Fail(r.error());
  return r->affected > 0;
}

Result<std::shared_ptr<database::DB>> ConsoleAuditRepository::Sys() const { return SysHandle(pool_); }

Result<std::vector<std::string>> ConsoleAuditRepository::RunningDetails(const std::string& sys_db) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  std::vector<std::string> out;
  // Several running rows with one detail give a single entry, and that text can be passed to
  // EndRunning to close them together.
  auto st = (*db)->QueryEach("SELECT DISTINCT a.`keterangan` FROM " + AuditTable(sys_db) +
                                 " a WHERE a.`hasil` = 'berjalan'",
                             [&](const database::Row& r) {
                               out.push_back(r[0].Text());
                               return true;
                             });
  if (!st) return Fail(st.error());
  return out;
}

Result<int64_t> ConsoleAuditRepository::EndRunning(const std::string& sys_db, const std::string& detail,
                                                   const std::string& why) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  // The bound values follow the SQL, not the parameter list: `why` is written and `detail` is
  // matched. With detail "A" and why "B", running rows holding "A" end as 'dihentikan' holding
  // "B", so the old detail is lost and a second call returns 0.
  auto r = (*db)->Exec("UPDATE " + AuditTable(sys_db) +
                           " SET `selesai` = NOW(), `hasil` = 'dihentikan', `keterangan` = ? WHERE `hasil` = 'berjalan' "
                           "AND `keterangan` = ?",
                       why, detail);
  if (!r) return Fail(r.error());
  return static_cast<int64_t>(r->affected);
}

}  // namespace tarvik::repository
