// The OBOX job runner: one background job per form code (the eleven forms and
// the update-data step), its progress in the module's own store, and a stop that
// ends the job "stopped" for good. Form workers register here by code.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "pkg/errors/error.h"
#include "pkg/progress/progress.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}
namespace tarvik::service {
class SysParamService;
class AccService;
class AuditService;
}  // namespace tarvik::service

namespace tarvik::service::obox {

// The error a worker returns when it notices its stop.
inline constexpr const char* kDibatalkan = "dibatalkan";

// What a worker is created with: the handle and names the runner held at the
// start (kept for the whole run, whatever a reconnect does), the shared
// services, and the request's period and prefix.
struct TaskContext {
  report::DbContext db;
  std::shared_ptr<SysParamService> sys_param;
  std::shared_ptr<AccService> acc;  // read by the LQ005 and LQ006 workers
  std::string periode;
  std::string prefix;
  // Form table -> qualified work copy the run fills in its place.
  std::map<std::string, std::string, std::less<>> work;

  // `pelaporan`.`<prefix>_<table>`, or its work copy when the run fills one.
  std::string Target(std::string_view table) const;
  // A core-banking table: `main`.`<table>`, spelled as the core spells it.
  std::string Core(std::string_view table) const;
};

// A form computation. `Run` computes the form into the report's table, writes
// only "processing" entries under its own code (job.Update), tests
// job.Cancelled() at the top of each pass of its loops and, when stopped,
// returns Fail(kDibatalkan) at once. The runner writes "done", "error" and
// "stopped".
class StoppableTask {
 public:
  virtual ~StoppableTask() = default;
  virtual Status Run(report::Job& job) = 0;
};
using TaskFactory = std::function<std::unique_ptr<StoppableTask>(const TaskContext&)>;

// The twelve codes, lower case: cr006 … cr009, lq003 … lq006, op001 … op003, updatedata.
const std::vector<std::string>& FormCodes();

// Safe for concurrent use by every request.
class WorkerService {
 public:
  WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                std::shared_ptr<AccService> acc);
  ~WorkerService();

  void SetAuditService(std::shared_ptr<AuditService> audit) { audit_ = std::move(audit); }
  // Installs the worker of one of the twelve codes (lower-cased); a code outside
  // them is ignored.
  void Register(std::string_view code, TaskFactory factory);

  bool IsRunning(std::string_view code) const { return runner_.IsRunning(code); }
  // Starts the job of the lower-cased code and returns at once. Errors: "Form %s
  // sedang berjalan" (the code running), "Form code '%s' tidak dikenali" (not one
  // of the twelve: the code's entry then reads "error" with that text). A code
  // whose worker is not installed starts and ends "error" ("Perhitungan Form %s
  // belum tersedia"); without a main connection the job ends "error" at once.
  // The run is recorded for the report with the user who started it.
  Status Start(std::string_view code, const std::string& periode, const std::string& prefix,
               const std::string& user = {});
  // Stops the code's job, if one runs, and marks it "stopped" in any case.
  void Stop(std::string_view code);
  progress::ProgressState GetProgress(std::string_view code) const { return runner_.GetProgress(code); }
  // The code's state for one report: "idle" when its last run was for another
  // prefix, so a report's page never shows another report's outcome. An empty
  // prefix: the last run, whatever its report.
  progress::ProgressState GetProgressOf(std::string_view code, std::string_view prefix) const;

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }
  report::JobRunner& Runner() { return runner_; }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
  std::shared_ptr<AccService> acc_;
  std::shared_ptr<AuditService> audit_;
  mutable std::mutex factories_mu_;
  std::map<std::string, TaskFactory> factories_;
  mutable std::mutex prefix_mu_;
  std::map<std::string, std::string> run_prefix_;  // lower-cased code -> prefix of its last started run
  // Last member: destroyed first, so running jobs end before what they use goes.
  report::JobRunner runner_;
};

// The runner as the router builds it: main name from the configuration ("bpr_db"
// when empty or without a manager), handle from the pool (null without one).
std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<SysParamService> sys_param,
                                                std::shared_ptr<AccService> acc,
                                                std::shared_ptr<report::ContextHolder> ctx = nullptr);

}  // namespace tarvik::service::obox
