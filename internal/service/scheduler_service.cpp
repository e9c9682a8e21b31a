/*
 * Carries out the scheduler's operations on its task rows in the system database and starts task
 * runs in the background. A trigger first checks that the task has a row, then marks its name in
 * the shared running set, and only then hands the run to a detached thread. That thread records
 * the two statuses around a pause and removes the name when it ends. The set is therefore the one
 * state shared between callers and runs, and its mutex guards each access.
 */
#include "internal/service/scheduler_service.h"

#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "config/manager.h"
#include "internal/repository/mysql/scheduler_repository.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service {

// Held through a shared_ptr, so a detached run can still take its name out after the service that
// started it is gone.
struct SchedulerService::Running {
  mutable std::shared_mutex mu;
  std::set<std::string> names;
};

SchedulerService::SchedulerService(std::shared_ptr<config::Manager> cfg,
                                   std::shared_ptr<repository::SchedulerRepository> repo,
                                   std::chrono::milliseconds run_pause)
    : cfg_(std::move(cfg)), repo_(std::move(repo)), run_pause_(run_pause), running_(std::make_shared<Running>()) {}

SchedulerService::~SchedulerService() = default;

// Asked for again on each call, so a reload of the configuration takes effect with the next
// operation.
std::string SchedulerService::SysDB() const { return cfg_ ? cfg_->GetConfig()->database_sys.name : std::string(); }

Status SchedulerService::EnsureTable() { return repo_->EnsureTable(SysDB()); }

Result<std::vector<domain::SchedulerConfigItem>> SchedulerService::GetConfigs() { return repo_->GetConfigs(SysDB()); }

Status SchedulerService::UpdateConfig(const std::string& task_name, int64_t enabled, const std::string& schedule_type,
                                      int64_t day_of_month, int64_t hour, int64_t minute,
                                      const std::optional<std::string>& period_mode) {
  if (auto st = CheckTaskExists(task_name); !st) return st;
  return repo_->UpdateConfig(SysDB(), task_name, enabled, schedule_type, day_of_month, hour, minute, period_mode);
}

bool SchedulerService::IsTaskRunning(const std::string& task_name) const {
  std::shared_lock lock(running_->mu);
  return running_->names.contains(task_name);
}

Status SchedulerService::CheckTaskExists(const std::string& task_name) {
  auto found = repo_->TaskExists(SysDB(), task_name);
  // A lookup that failed keeps its own error; only a lookup that answered "no" becomes NotFound.
  if (!found) return Fail(found.error());
  if (!*found) return Fail(fmt::Sprintf("Task %s tidak ditemukan", task_name), ErrorKind::NotFound);
  return {};
}

Status SchedulerService::TriggerTask(const std::string& task_name) {
  if (auto st = CheckTaskExists(task_name); !st) return st;
  {
    std::unique_lock lock(running_->mu);
    // The test and the mark are one insert under one lock: of two simultaneous triggers for a
    // name, one gets true and the other the conflict.
    if (!running_->names.insert(task_name).second) {
      return Fail(fmt::Sprintf("task %s sedang berjalan", task_name), ErrorKind::Conflict);
    }
  }
  // Read once before the start, so both status records of a run go to the same database even if
  // the configuration changes during the pause.
  std::string sys_db = SysDB();

  // The run holds its own references: it outlives the request that started it. It is no report
  // job and has no statement watch: it only records the run, and a failed record is logged.
  try {
    database::DetachedThread([running = running_, repo = repo_, pause = run_pause_, task_name, sys_db] {
      // Takes the name out on whichever way the run's body is left, an exception included; name
      // refers to the closure's own copy of task_name.
      struct Release {
        std::shared_ptr<Running> running;
        const std::string& name;
        ~Release() {
          std::unique_lock lock(running->mu);
          running->names.erase(name);
        }
      } release{running, task_name};

      logger::Printf("⏰ [SCHEDULER] Menjalankan task: %s...", task_name);
      if (auto r = repo->UpdateStatus(sys_db, task_name, "RUNNING", std::nullopt); !r)
        logger::Printf("❌ [SCHEDULER] Status task %s tidak tercatat: %v", task_name, r.error());
      std::this_thread::sleep_for(pause);
      logger::Printf("✅ [SCHEDULER] Task %s selesai dijalankan.", task_name);
      if (auto r = repo->UpdateStatus(sys_db, task_name, "SUCCESS", std::nullopt); !r)
        logger::Printf("❌ [SCHEDULER] Status task %s tidak tercatat: %v", task_name, r.error());
    });
  } catch (const std::system_error& e) {
    // No thread started, so no Release will run: without this erase every later trigger of the
    // name would end in the conflict.
    std::unique_lock lock(running_->mu);
    running_->names.erase(task_name);
    return Fail(fmt::Sprintf("gagal memulai task %s: %s", task_name, e.what()));
  }
  return {};
}

}  // namespace tarvik::service
