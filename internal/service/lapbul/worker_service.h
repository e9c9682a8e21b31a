// The monthly report's job runner: starts a form computation as a background job
// under its form code, once (single forms) or per office and product (the five
// large detail forms), and stops it on request. Form workers register here.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/lapbul/tanggal_akad_cache.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/module_jobs.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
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

namespace tarvik::service::lapbul {

// The forms computed per office and product, by the code as sent.
struct ParallelForm {
  std::string table;          // template of the form's table, emptied first
  std::string product_table;  // core-banking product table; empty: offices only
};
// "06", "061", "06_1", "11", "15", "0016".
const std::map<std::string, ParallelForm>& ParallelForms();

// Safe for concurrent use by every request. Jobs run on their own threads and
// read the shared context once at their start, so a reconnect gives new jobs the
// new handle and leaves running ones on theirs.
class WorkerService {
 public:
  // A worker of one form: the job (for its cancellation, which workers check
  // between their steps, and its progress), the handle and names the job took at
  // its start and keeps for its whole run, the report's month, read once at the
  // start, and the report prefix, which the start checked.
  using SingleWorker = std::function<Status(report::Job&, const report::DbContext&, const report::Period& period,
                                            const std::string& prefix)>;
  // A parallel worker also gets its task's turn, in which it numbers its rows
  // (report::TaskTurn), so that ids follow the offices and products in order.
  using ParallelWorker = std::function<Status(report::Job&, const report::DbContext&, const report::Period& period,
                                              const std::string& prefix, const std::string& office,
                                              const std::string& product, report::TaskTurn& turn)>;

  WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                std::shared_ptr<AccService> acc);
  ~WorkerService();

  void SetAuditService(std::shared_ptr<AuditService> audit) { audit_ = std::move(audit); }
  // Dispatch tables, filled by the form workers at construction: single codes
  // are lower case; parallel codes are the codes of ParallelForms().
  void RegisterSingle(std::initializer_list<std::string> codes, SingleWorker w);
  void RegisterParallel(const std::string& code, ParallelWorker w);
  // The code's job only starts for role 1 while `when` holds (it then writes
  // core-banking records).
  void AdminOnlyWhen(const std::string& code, std::function<bool()> when) {
    jobs_.Runner().Declare(code, std::move(when));
  }
  // Called before and after each Form 06 / 06.1 run.
  void SetForm06CacheReset(std::function<void()> reset);
  // Called before and after each parallel run of the code (per-run caches).
  void AddRunReset(const std::string& code, std::function<void()> reset);
  // Called once a parallel run of the code knows its offices and products,
  // after the resets and before the first task.
  using RunStart =
      std::function<void(const std::vector<std::string>& offices, const std::vector<std::string>& products)>;
  void AddRunStart(const std::string& code, RunStart start);

  // The start route: refuses a code the runner does not admit for the caller, a
  // prefix that is ill formed (before any SQL) or not registered for LAPBUL, a
  // period that is not the report's, a code whose sources are not done for the
  // report (Conflict, FormDependencies); gives false when the code or an alias of
  // its form is running; else starts the job (parallel for the codes of
  // ParallelForms()) and gives true. Codes are trimmed and lower-cased first.
  Result<bool> StartHitung(const std::string& code, const std::string& periode, const std::string& prefix,
                           const report::JobRunner::Caller& caller = {.admin = true});
  // Start without the prefix check; false when the form is running.
  bool StartSingle(const std::string& code, const report::Period& period, const std::string& prefix,
                   report::RunOrigin origin = {});
  bool StartParallel(const std::string& code, const report::Period& period, const std::string& prefix,
                     const std::string& product_table, report::RunOrigin origin = {});

  bool IsRunning(std::string_view code) const { return jobs_.Runner().IsRunning(code); }
  progress::ProgressState GetProgress(std::string_view code) const { return jobs_.Runner().GetProgress(code); }
  // The state of the code's last run when that run was of the report `prefix`;
  // "idle" when the code last ran for another report or not since the start.
  // An empty prefix asks for the last run whatever its report.
  progress::ProgressState GetProgressOf(std::string_view code, std::string_view prefix) const;
  void Stop(std::string_view code) { jobs_.StopJob(code); }

  // Runs the worker of a single code; "worker tidak ditemukan untuk Form %s"
  // for a code without one.
  Status executeSingleTask(report::Job& job, const report::DbContext& ctx, const std::string& code,
                           const report::Period& period, const std::string& prefix);
  Status executeParallelTask(report::Job& job, const report::DbContext& ctx, const std::string& code,
                             const report::Period& period, const std::string& prefix, const std::string& office,
                             const std::string& product, report::TaskTurn& turn);

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

  LapbulTanggalAkadAkhirCache& TanggalAkadCache() { return tanggal_akad_; }
  const std::shared_ptr<SysParamService>& SysParam() const { return sys_param_; }
  const std::shared_ptr<AccService>& Acc() const { return acc_; }
  const std::shared_ptr<AuditService>& Audit() const { return audit_; }
  report::JobRunner& Runner() { return jobs_.Runner(); }
  report::ModuleJobs& Jobs() { return jobs_; }

 private:
  // A single form's run on copies of the tables it empties or corrects, put
  // in place only when it ends "done".
  Status runSingle(report::Job& job, const std::string& code, const report::Period& period, const std::string& prefix);
  Status runParallel(report::Job& job, const report::Period& period, const std::string& prefix,
                     const std::string& product_table);
  // The steps of a parallel run around its tasks: what runs before the work
  // copy is made (the Form 06 dates users corrected are read while the table
  // still holds them), what starts once it exists, and what closes the run
  // whether it ended or was stopped.
  Status beforeParallelCopy(report::Job& job, const report::DbContext& ctx, const std::string& prefix);
  Status startParallelRun(report::Job& job, const report::DbContext& run_ctx, const std::string& prefix,
                          const std::vector<std::string>& offices, const std::vector<std::string>& products);
  Status closeParallelRun(report::Job& job, database::Executor& db, const report::DbContext& run_ctx,
                          const std::string& prefix);
  void resetForm06();
  void runResets(const std::string& code);

  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
  std::shared_ptr<AccService> acc_;
  std::shared_ptr<AuditService> audit_;
  LapbulTanggalAkadAkhirCache tanggal_akad_;
  mutable std::mutex workers_mu_;
  std::map<std::string, SingleWorker> single_;
  std::map<std::string, ParallelWorker> parallel_;
  std::function<void()> form06_reset_;
  std::map<std::string, std::vector<std::function<void()>>> run_resets_;
  std::map<std::string, std::vector<RunStart>> run_starts_;
  // Last member: destroyed first, so running jobs end before what they use goes.
  report::ModuleJobs jobs_;
};

// The runner as the router builds it: main name from the configuration ("bpr_db"
// when empty or without a manager), handle from the pool (null without one).
std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<SysParamService> sys_param,
                                                std::shared_ptr<AccService> acc);

}  // namespace tarvik::service::lapbul
