// The statements of the task scheduler on sys_scheduler_config of the system
// database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/scheduler.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Holds no state besides the pool; safe for concurrent use. Every operation takes
// the system database name (checked when the configuration was loaded) and the
// pool's system handle of that moment, and fails with "database sys belum
// terhubung" without one.
class SchedulerRepository {
 public:
  explicit SchedulerRepository(std::shared_ptr<database::DBPool> pool);

  // Creates the table when it does not exist.
  Status EnsureTable(const std::string& sys_db);
  // Every task in id order; an empty list when there is none. A row with a NULL
  // name, type, enabled flag, day, hour or minute fails the whole list.
  Result<std::vector<domain::SchedulerConfigItem>> GetConfigs(const std::string& sys_db);
  // Whether a row of the name (compared as the column's collation does) exists.
  Result<bool> TaskExists(const std::string& sys_db, const std::string& task_name);
  // Writes every schedule column of the task from the arguments. A name with no
  // row changes nothing and is no error.
  Status UpdateConfig(const std::string& sys_db, const std::string& task_name, int64_t enabled,
                      const std::string& schedule_type, int64_t day_of_month, int64_t hour, int64_t minute,
                      const std::optional<std::string>& period_mode);
  // "RUNNING" stamps last_run with the server's time and clears last_error; any
  // other status is written with the error text (NULL when none), last_run kept.
  Status UpdateStatus(const std::string& sys_db, const std::string& task_name, const std::string& status,
                      const std::optional<std::string>& error_text);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
