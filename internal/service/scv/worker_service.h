// The SCV job runner: the customers (DN), obligations (DK), savings (DS) and
// update-data computations, at most one job per code, several codes at once,
// progress in the module's own store.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/service/report/db_context.h"
#include "internal/service/report/module_jobs.h"
#include "internal/service/report/job_runner.h"
#include "pkg/errors/error.h"
#include "pkg/progress/progress.h"

namespace tarvik::scv {
class SysConfigGetter;
}
namespace tarvik::service {
class AuditService;
}

namespace tarvik::service::scv {

// How a job code names its step to the clerk ("Data Nasabah (DN)"); another code as given.
std::string StepLabel(std::string_view code);

class QueryGenerator;
class DbColumnHelper;
class RefMappingManager;
class DepositoHelper;
struct TaskEnv;

// Safe for concurrent use by every request.
class WorkerService {
 public:
  WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg,
                std::shared_ptr<QueryGenerator> query, std::shared_ptr<RefMappingManager> ref,
                std::shared_ptr<DepositoHelper> deposito);
  ~WorkerService();

  void SetAuditService(std::shared_ptr<AuditService> audit) { audit_ = std::move(audit); }

  bool IsRunning(std::string_view code) const;
  // The start route's checks, in the order it answers them, then the start;
  // returns at once. Refusals (Invalid unless named): "❌ Form %s tidak
  // dikenali. Gunakan DN, DK, DS, atau updateData." for another code (case as
  // written); "koneksi database utama tidak tersedia"; a prefix not registered
  // for SCV, or a period that is not its report's; Forbidden "Akses ditolak:
  // hanya administrator" for an administrator's code asked by anyone else (no
  // SCV code writes core-banking records today); Conflict when a result the
  // code reads is not there for the report (a failed, stopped, running or
  // never-run source; see report::CheckSources); "Form %s sedang berjalan" when
  // the code runs. The job fills work copies of the tables the code refills and
  // puts them in place only when it ends "done". The run is recorded for the
  // report with the caller's user.
  Status Start(std::string_view code, const std::string& periode, const std::string& prefix,
               const report::JobRunner::Caller& caller = {.admin = true});
  // Stops the code's job, if one runs, and marks it "stopped" in any case.
  void Stop(std::string_view code) { jobs_.StopJob(code); }
  progress::ProgressState GetProgress(std::string_view code) const;

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  // A reconnect: new handle for new jobs, the column probes forgotten.
  void SetDB(database::Handle db);
  void SetDBName(std::string_view name);
  report::JobRunner& Runner() { return jobs_.Runner(); }
  report::ModuleJobs& Jobs() { return jobs_; }

 private:
  // One run of a code on work copies of the tables it refills.
  Status run(report::Job& job, TaskEnv env);

  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg_;
  std::shared_ptr<QueryGenerator> query_;
  std::shared_ptr<RefMappingManager> ref_;
  std::shared_ptr<DepositoHelper> deposito_;
  std::shared_ptr<AuditService> audit_;
  // Last member: destroyed first, so running jobs end before what they use goes.
  report::ModuleJobs jobs_;
};

}  // namespace tarvik::service::scv
