// The scheduler's task table and the guard against a second run of a running task.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/scheduler.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::repository {
class SchedulerRepository;
}

namespace tarvik::service {

// Safe for concurrent use. Each instance keeps its own set of running task names:
// the routes' instance and the loop's instance do not see each other's runs.
// Runs in progress keep what they need alive, so the service may be destroyed
// while they finish.
class SchedulerService {
 public:
  // run_pause is how long a run stays RUNNING (2 s; shorter in tests).
  SchedulerService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::SchedulerRepository> repo,
                   std::chrono::milliseconds run_pause = std::chrono::seconds(2));
  ~SchedulerService();

  // The task table operations on the system database of the current configuration;
  // the repository's errors unchanged. UpdateConfig fails NotFound "Task %s tidak
  // ditemukan" for a name without a row, writing nothing.
  Status EnsureTable();
  Result<std::vector<domain::SchedulerConfigItem>> GetConfigs();
  Status UpdateConfig(const std::string& task_name, int64_t enabled, const std::string& schedule_type,
                      int64_t day_of_month, int64_t hour, int64_t minute,
                      const std::optional<std::string>& period_mode);

  // Whether a run of the name (exact, case kept) is in progress in this instance.
  bool IsTaskRunning(const std::string& task_name) const;

  // Starts a run in the background and returns at once. The run records RUNNING,
  // waits, and records SUCCESS; it starts no report job. Fails with "task %s
  // sedang berjalan" (ErrorKind::Conflict) while the name is running here, and
  // NotFound "Task %s tidak ditemukan" for a name without a row.
  Status TriggerTask(const std::string& task_name);

 private:
  struct Running;
  std::string SysDB() const;
  Status CheckTaskExists(const std::string& task_name);

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::SchedulerRepository> repo_;
  std::chrono::milliseconds run_pause_;
  std::shared_ptr<Running> running_;
};

}  // namespace tarvik::service
