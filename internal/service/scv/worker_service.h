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

class QueryGenerator;
class DbColumnHelper;
class RefMappingManager;
class DepositoHelper;

// Whether the code is one of "DN", "DK", "DS", "updateData" (case as written).
bool KnownForm(std::string_view code);

// Safe for concurrent use by every request.
class WorkerService {
 public:
  WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg,
                std::shared_ptr<QueryGenerator> query, std::shared_ptr<RefMappingManager> ref,
                std::shared_ptr<DepositoHelper> deposito);
  ~WorkerService();

  void SetAuditService(std::shared_ptr<AuditService> audit) { audit_ = std::move(audit); }

  bool IsRunning(std::string_view code) const;
  // Starts the code's job and returns. The job fills work copies of the tables
  // the code refills and puts them in place only when it ends "done".
  // "Form %s sedang berjalan" when the code runs. The run is recorded for the
  // report with the user who started it.
  Status Start(std::string_view code, const std::string& periode, const std::string& prefix,
               const std::string& user = {});
  // Conflict when a result the code reads is not there for the report (a
  // failed, stopped, running or never-run source; see report::CheckSources).
  Status CheckSources(database::Executor& db, std::string_view code, const std::string& prefix) const;
  // Stops the code's job, if one runs, and marks it "stopped" in any case.
  void Stop(std::string_view code);
  progress::ProgressState GetProgress(std::string_view code) const;
  // Records an "error" entry for the code (a refused start).
  void RecordError(std::string_view code, std::string_view message);

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  // A reconnect: new handle for new jobs, the column probes forgotten.
  void SetDB(database::Handle db);
  void SetDBName(std::string_view name);
  report::JobRunner& Runner() { return runner_; }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg_;
  std::shared_ptr<QueryGenerator> query_;
  std::shared_ptr<RefMappingManager> ref_;
  std::shared_ptr<DepositoHelper> deposito_;
  std::shared_ptr<AuditService> audit_;
  mutable std::mutex prefix_mu_;
  std::map<std::string, std::string> run_prefix_;  // lower-cased code -> prefix of its last started run
  // Last member: destroyed first, so running jobs end before what they use goes.
  report::JobRunner runner_;
};

}  // namespace tarvik::service::scv
