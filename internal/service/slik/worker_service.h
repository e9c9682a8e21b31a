// The SLIK computation runner: starts, follows and stops the background jobs of
// one SLIK report (table preparation, segment computation, …) under their form
// code, one job per code in the whole process, progress in its own store.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
namespace tarvik::slik {
class SysParamGetter;
}
namespace tarvik::service {
class AuditService;
}  // namespace tarvik::service

namespace tarvik::service::slik {

// How a job code names its step to the clerk ("Data Nasabah (DN)"); another code as given.
std::string StepLabel(std::string_view code);

class FunctionSlik;

// What one start hands its job: the period read at the start and the checked
// prefix, the debius switch and the paid-off dates (both empty unless the
// request carried both).
struct JobRequest {
  report::Period period;
  std::string prefix, hitung_debius, tgl_lunas_mulai, tgl_lunas_selesai;
};

// Safe for concurrent use. Jobs keep the handle and names they started with.
class WorkerService {
 public:
  // A job body: its Job (cancellation, progress), the context taken at its
  // start and the request.
  using JobFn = std::function<Status(report::Job&, const report::DbContext&, const JobRequest&)>;

  WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<tarvik::slik::SysParamGetter> sys_param);
  ~WorkerService();

  void SetAuditService(std::shared_ptr<AuditService> audit) { audit_ = std::move(audit); }
  // Adds a job under its dispatch code (as the runner keys it); an
  // administrator's job only starts for role 1.
  void Register(const std::string& code, JobFn fn, bool admin_only = false);

  bool IsRunning(std::string_view code) const { return jobs_.Runner().IsRunning(code); }
  // Refuses a code the runner does not admit for the caller, a prefix that is no
  // registered SLIK / SLIK_LUNAS report, a period that is no month (YYYYMM) or
  // not the report's; "Form %s sedang berjalan" when the code runs.
  Status Start(const std::string& code, const std::string& periode, const std::string& prefix,
               const std::string& hitung_debius, const std::string& tgl_mulai, const std::string& tgl_selesai,
               const report::JobRunner::Caller& caller = {.admin = true});
  void Stop(std::string_view code) { jobs_.StopJob(code); }
  progress::ProgressState GetProgress(std::string_view code) const { return jobs_.Runner().GetProgress(code); }

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

  const std::shared_ptr<tarvik::slik::SysParamGetter>& SysParam() const { return sys_param_; }
  const std::shared_ptr<AuditService>& Audit() const { return audit_; }
  FunctionSlik& Builder() { return *function_slik_; }
  report::JobRunner& Runner() { return jobs_.Runner(); }
  // The job routes' view: the request's extras "hitungDebius", "tglLunasMulai", "tglLunasSelesai".
  report::ModuleJobs& Jobs() { return jobs_; }
  void WaitIdle() { jobs_.Runner().WaitIdle(); }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param_;
  std::shared_ptr<AuditService> audit_;
  std::shared_ptr<FunctionSlik> function_slik_;
  // Last member: destroyed first, so running jobs end before what they use goes.
  report::ModuleJobs jobs_;
};

// The runner as the router builds it: main name from the configuration ("bpr_db"
// when empty or without a manager), handle from the pool.
std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                                std::shared_ptr<report::ContextHolder> ctx);

}  // namespace tarvik::service::slik
