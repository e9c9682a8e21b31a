/*
 * Keeps the scheduler's task rows: creates their table, lists them, and writes their schedule and
 * run state over the system handle. EnsureTable has to have run once on a database without the
 * table, as the other methods expect it to exist. UpdateConfig writes only the schedule columns
 * and UpdateStatus only the run columns, so neither disturbs the other's. Both are plain updates
 * that add no row; TaskExists tells whether there is one to change.
 */
#include "internal/repository/mysql/scheduler_repository.h"

#include "internal/repository/mysql/local_time.h"
#include "internal/repository/mysql/main_handle.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"

namespace tarvik::repository {
namespace {

std::string SchedulerTable(const std::string& sys_db) { return SysTable(sys_db, "sys_scheduler_config"); }

// Columns are found by name, so the SELECT in GetConfigs has to yield each name used here, the
// alias last_run_at included; their order does not matter.
Result<domain::SchedulerConfigItem> SchedulerItem(const database::Row& r) {
  // The table allows NULL in the schedule columns, which have defaults but no NOT NULL, so they
  // are checked before being read as values. The first NULL in this order is the one named.
  for (const char* col : {"id", "task_name", "enabled", "schedule_type", "day_of_month", "hour", "minute"}) {
    if (r[col].IsNull()) return Fail(fmt::Sprintf("kolom %s bernilai NULL", col));
  }
  domain::SchedulerConfigItem c;
  c.id = r["id"].AsInt();
  c.task_name = r["task_name"].Text();
  c.description = r["description"].OptionalText();
  c.enabled = r["enabled"].AsInt();
  c.schedule_type = r["schedule_type"].Text();
  c.day_of_month = r["day_of_month"].AsInt();
  c.hour = r["hour"].AsInt();
  c.minute = r["minute"].AsInt();
  c.period_mode = r["period_mode"].OptionalText();
  // Both forms of the same column are handed over: the seconds from UNIX_TIMESTAMP and the time as
  // stored.
  c.last_run = ServerTimeRFC3339(r["last_run_at"], r["last_run"]);
  c.last_status = r["last_status"].OptionalText();
  c.last_error = r["last_error"].OptionalText();
  return c;
}

}  // namespace

SchedulerRepository::SchedulerRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Status SchedulerRepository::EnsureTable(const std::string& sys_db) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  // A table that already exists is left as it is, even if its columns differ. The unique task_name
  // means an update by name touches at most one row. A row inserted with just a name is a disabled
  // monthly task for day 1 at 01:00.
  auto r = (*db)->Exec("CREATE TABLE IF NOT EXISTS " + SchedulerTable(sys_db) +
                       " ("
                       "`id` INT AUTO_INCREMENT PRIMARY KEY, "
                       "`task_name` VARCHAR(100) NOT NULL UNIQUE, "
                       "`description` VARCHAR(255) DEFAULT NULL, "
                       "`enabled` INT DEFAULT 0, "
                       "`schedule_type` VARCHAR(50) DEFAULT 'monthly', "
                       "`day_of_month` INT DEFAULT 1, "
                       "`hour` INT DEFAULT 1, "
                       "`minute` INT DEFAULT 0, "
                       "`period_mode` VARCHAR(50) DEFAULT 'PREVIOUS_MONTH', "
                       "`last_run` DATETIME DEFAULT NULL, "
                       "`last_status` VARCHAR(50) DEFAULT NULL, "
                       "`last_error` TEXT DEFAULT NULL)");
  if (!r) return Fail(r.error());
  return {};
}

Result<std::vector<domain::SchedulerConfigItem>> SchedulerRepository::GetConfigs(const std::string& sys_db) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  std::vector<domain::SchedulerConfigItem> items;
  // Carries a bad row's error out of the callback, which can only answer whether to go on.
  std::optional<Error> row_err;
  // UNIX_TIMESTAMP reads last_run in the session's time zone, and UpdateStatus writes it with
  // NOW(), which uses its session's zone; the two have to agree for the instant to be right.
  auto st = (*db)->QueryEach(
      "SELECT `id`, `task_name`, `description`, `enabled`, `schedule_type`, `day_of_month`, `hour`, `minute`, "
      "`period_mode`, `last_run`, UNIX_TIMESTAMP(`last_run`) AS `last_run_at`, `last_status`, `last_error` FROM " +
          SchedulerTable(sys_db) + " ORDER BY `id`",
      [&](const database::Row& r) {
        auto item = SchedulerItem(r);
        if (!item) {
          row_err = item.error();
          return false;
        }
        items.push_back(std::move(*item));
        return true;
      });
  if (!st) return Fail(st.error());
  // The items read before the bad row are dropped with it; no partial list is answered.
  if (row_err) return Fail(*row_err);
  return items;
}

Result<bool> SchedulerRepository::TaskExists(const std::string& sys_db, const std::string& task_name) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  auto r = (*db)->QueryRow("SELECT 1 FROM " + SchedulerTable(sys_db) + " WHERE `task_name`=? LIMIT 1", task_name);
  if (!r) return Fail(r.error());
  // No row gives false, while a failed query has already returned as an error, so false does mean
  // that the task is absent.
  return r->has_value();
}

Status SchedulerRepository::UpdateConfig(const std::string& sys_db, const std::string& task_name, int64_t enabled,
                                         const std::string& schedule_type, int64_t day_of_month, int64_t hour,
                                         int64_t minute, const std::optional<std::string>& period_mode) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  // An absent mode is written as NULL; it does not keep the stored one.
  database::Param mode = period_mode ? database::Param(*period_mode) : database::Param(nullptr);
  // The numbers are stored as given; keeping day, hour and minute in range is up to the caller.
  auto r = (*db)->Exec("UPDATE " + SchedulerTable(sys_db) +
                           " SET `enabled`=?, `schedule_type`=?, `day_of_month`=?, `hour`=?, `minute`=?, "
                           "`period_mode`=? WHERE `task_name`=?",
                       enabled, schedule_type, day_of_month, hour, minute, mode, task_name);
  if (!r) return Fail(r.error());
  return {};
}

Status SchedulerRepository::UpdateStatus(const std::string& sys_db, const std::string& task_name,
                                         const std::string& status, const std::optional<std::string>& error_text) {
  auto db = SysHandle(pool_);
  if (!db) return Fail(db.error());
  Result<database::ExecResult> r;
  // The comparison is exact, so "running" would take the other branch and leave last_run alone.
  // For RUNNING, `error_text` is ignored.
  if (status == "RUNNING") {
    r = (*db)->Exec("UPDATE " + SchedulerTable(sys_db) +
                        " SET last_status='RUNNING', last_run=NOW(), last_error=NULL WHERE task_name=?",
                    task_name);
  } else {
    database::Param err = error_text ? database::Param(*error_text) : database::Param(nullptr);
    r = (*db)->Exec("UPDATE " + SchedulerTable(sys_db) + " SET last_status=?, last_error=? WHERE task_name=?", status,
                    err, task_name);
  }
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace tarvik::repository
