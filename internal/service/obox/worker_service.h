// The OBOX job runner: one background job per registered form code
// (form_registry.h), its progress in the module's own store, the start checks
// of the job routes, and a stop that ends the job "stopped" for good.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/service/obox/form_task.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/module_jobs.h"
#include "internal/service/report/job_runner.h"
#include "pkg/errors/error.h"
#include "pkg/progress/progress.h"
#include "pkg/text/text.h"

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

// Safe for concurrent use by every request.
class WorkerService {
 public:
  // Declares a job for every registered form, run by the worker `tasks` holds
  // for its code (the server passes FormTasks()); a code without one ends
  // "error" "Perhitungan Form %s belum tersedia". Codes outside the registry
  // are never started.
  WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                std::shared_ptr<AccService> acc, TaskTable tasks);
  ~WorkerService();

  void SetAuditService(std::shared_ptr<AuditService> audit) { audit_ = std::move(audit); }

  bool IsRunning(std::string_view code) const { return jobs_.Runner().IsRunning(code); }
  // The start route's checks, in the order it answers them, then the start;
  // returns at once. Refusals: "prefix laporan tidak valid: %s" (before any
  // SQL), "koneksi database utama tidak tersedia", a prefix not registered for
  // OBOX or a period that is not its report's (Invalid); "Form code '%s' tidak
  // dikenali" for a code not registered (the code's entry then reads "error"
  // with that text); Forbidden "Akses ditolak: hanya administrator" for an
  // administrator's form asked by anyone else; Conflict when a form it reads is
  // not done for the report (report::CheckSources); "Form %s sedang berjalan"
  // when the code runs. Without a main connection at its start the job ends
  // "error" at once. The run is recorded for the report with the caller's user.
  Status Start(std::string_view code, const std::string& periode, const std::string& prefix,
               const report::JobRunner::Caller& caller = {.admin = true});
  // Stops the code's job, if one runs, and marks it "stopped" in any case.
  void Stop(std::string_view code) { jobs_.StopJob(text::ToLower(code)); }
  progress::ProgressState GetProgress(std::string_view code) const { return jobs_.Runner().GetProgress(code); }
  // The code's state for one report: "idle" when its last run was for another
  // prefix, so a report's page never shows another report's outcome. An empty
  // prefix: the last run, whatever its report.
  progress::ProgressState GetProgressOf(std::string_view code, std::string_view prefix) const;

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }
  report::JobRunner& Runner() { return jobs_.Runner(); }
  report::ModuleJobs& Jobs() { return jobs_; }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
  std::shared_ptr<AccService> acc_;
  std::shared_ptr<AuditService> audit_;
  const TaskTable tasks_;
  // One run of the context's form on a work copy of its table.
  Status run(report::Job& job, TaskContext tc);

  // Last member: destroyed first, so running jobs end before what they use goes.
  report::ModuleJobs jobs_;
};

// The runner as the router builds it: main name from the configuration ("bpr_db"
// when empty or without a manager), handle from the pool (null without one).
std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<SysParamService> sys_param,
                                                std::shared_ptr<AccService> acc,
                                                std::shared_ptr<report::ContextHolder> ctx = nullptr);

}  // namespace tarvik::service::obox
