// A report module's jobs in one shape: the runner, the table of its job codes
// (body, kind, administrators only) and the start checks in one fixed order.
// A module gives its runner texts, its report check, what its jobs read and
// its job bodies; the plumbing is here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job_control.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/source_check.h"

namespace tarvik::service::report {

class RunStore;

struct ModuleJobsConfig {
  RunnerConfig runner;
  // The prefix matches the module's pattern; checked before any SQL. Empty:
  // the report check alone judges the prefix.
  std::function<bool(std::string_view prefix)> prefix_well_formed;
  // The prefix is a registered report of the module and `periode` its period.
  std::function<Status(database::Executor& db, const std::string& prefix, const std::string& periode)> check_report;
  // The registry codes of the module's reports: a start for one marked sent
  // asks (CheckSentChange). Empty: none asks.
  std::vector<std::string> sent_codes;
  // What each job reads (CheckSources).
  const std::vector<JobReads>* reads = nullptr;
  // Codes are known only as registered, letter case included (otherwise as the
  // runner keys them: trimmed, lower case).
  bool exact_codes = false;
  // The job runs under the code as sent (its texts show it so); otherwise under
  // the runner's key.
  bool code_as_sent = false;
  // A refused unknown code leaves its entry "error" with the refusal.
  bool unknown_code_entry = false;
  // Log lines of an accepted start (code, period, prefix) and of a stop (code);
  // empty: none. The code as the runner's texts show it.
  std::string log_started, log_stop;
  // Codes this version runs without computing them (shown with a report's runs).
  std::vector<std::string> not_computed;
};

class Lifecycle;

// The prefix checks of a module with one report lifecycle: well formed by its
// pattern, registered for it, and `periode` the report's (Invalid otherwise). A
// prefix no report owns is refused with `unregistered` (LAPBUL answers NotFound,
// SCV and OBOX a bad request).
void CheckReportsOf(ModuleJobsConfig& cfg, const Lifecycle& lc, ErrorKind unregistered);

// The body of one code's job: the job, the context taken at its start (kept for
// the whole run) and the checked request.
using ModuleJobBody = std::function<Status(Job&, const DbContext&, const JobRequest&)>;

// Safe for concurrent use. Destroying it stops the running jobs and waits for
// them: keep it the last member of whatever its bodies use.
class ModuleJobs final : public JobControl {
 public:
  ModuleJobs(std::shared_ptr<ContextHolder> ctx, ModuleJobsConfig cfg, std::shared_ptr<RunStore> store);

  // Adds (or replaces) the code's job. `admin_only`, when set and true at a
  // start, keeps it to role 1 (its work writes core-banking records).
  void Register(std::string_view code, ModuleJobBody body, std::function<bool()> admin_only = {},
                JobRunner::Kind kind = JobRunner::Kind::Single);
  bool Registered(std::string_view code) const;

  // In this order: the code is known (Invalid, the runner's msg_unknown_code);
  // the prefix well formed (Invalid "prefix laporan tidak valid: %s"); a main
  // connection; the prefix the module's report of that period; the caller an
  // administrator where the job needs one (Forbidden); a report marked sent
  // confirmed (Conflict, IsSentRefusal); its sources done for the report
  // (Conflict); then the start: false when the code or an alias runs.
  // The run is recorded for the report with the caller's user. A refused start
  // of a code that does not run leaves its unreported entry "idle".
  Result<bool> StartJob(std::string_view code, const JobRequest& req, const JobRunner::Caller& caller) override;
  void StopJob(std::string_view code, const std::string& by = "") override;
  JobRunner::ReportStop StopReport(const std::string& report, const std::string& by) override;
  JobRunner& Runner() override { return runner_; }
  std::vector<std::string> NotComputed() const override { return cfg_.not_computed; }
  const JobRunner& Runner() const { return runner_; }

 private:
  struct Entry {
    ModuleJobBody body;
    JobRunner::Kind kind;
  };

  std::string shown(std::string_view code) const;
  // StartJob's checks after the code is known, and the start.
  Result<bool> startKnown(std::string_view code, const std::string& key, const JobRequest& req,
                          const JobRunner::Caller& caller);

  std::shared_ptr<ContextHolder> ctx_;
  ModuleJobsConfig cfg_;
  mutable std::mutex mu_;
  std::map<std::string, Entry> jobs_;  // by the runner's key
  std::set<std::string> spellings_;    // codes as registered
  std::string module_;                 // whose runs the store keeps: the name deletes hold reports by
  // Last member: destroyed first, so running jobs end before the table goes.
  JobRunner runner_;
};

}  // namespace tarvik::service::report
