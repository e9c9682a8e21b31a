// The running job as its body sees it: its code, its stop and its progress
// writes, and what the runner keeps of it until its end.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/progress/progress.h"
#include "pkg/sync/guarded_by.h"

namespace tarvik::service::report {

class JobRunner;
class RunStore;
struct RunRecord;

// Set once by a stop; read by the job's workers between their steps. The
// statements the job's threads run under its watch are killed by the stop, and
// later ones fail at once.
class CancelToken {
 public:
  CancelToken()
      : flag_(std::make_shared<std::atomic<bool>>(false)), watch_(std::make_shared<database::StatementWatch>()) {}
  bool Cancelled() const { return flag_->load(); }
  void Cancel() const {
    flag_->store(true);
    watch_->Cancel();
  }
  // Sets the flag only; a later Cancel kills the statements.
  void MarkCancelled() const { flag_->store(true); }
  // Put on every thread that runs statements of the job (WatchScope).
  const std::shared_ptr<database::StatementWatch>& Watch() const { return watch_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<database::StatementWatch> watch_;
};

// Which report a run is for and who started it; kept with the report's record
// of the run, so any user opening the report sees it.
struct RunOrigin {
  std::string report;  // table prefix; empty: the run is not recorded per report
  std::string user;
};

// The running job as its body sees it. Progress writes are dropped once the job
// was stopped or a newer job took over its form, so a late task never touches a
// newer job's state.
class Job {
 public:
  const std::string& Code() const { return code_; }  // as sent
  const std::string& Key() const { return key_; }    // lower case
  bool Cancelled() const { return token_.Cancelled(); }
  const CancelToken& Token() const { return token_; }
  // Whether the stop came from the server shutting down, not from a user.
  bool StoppedByShutdown() const;

  // Replaces the entry of `key` (the job's own key when empty). After a stop
  // only a "stopped" entry is still written, and the job's end keeps its wording.
  // A "done" entry of the job's form is held until the job's outcome is final: a
  // client polling meanwhile never reads "done" of a job that then fails.
  void Update(std::string_view key, std::string_view status, int64_t percent, std::string_view message);
  void Update(std::string_view status, int64_t percent, std::string_view message) {
    Update("", status, percent, message);
  }
  // The entry of `key` (the job's own key when empty).
  progress::ProgressState Get(std::string_view key = "") const;
  // The form ends "done" without computing anything in this version: its
  // report's record says so, so a page never shows it as computed.
  void MarkNotComputed() { not_computed_ = true; }
  ~Job();

 private:
  friend class JobRunner;
  Job(JobRunner* runner, uint64_t id, std::string code, std::string key, std::string group, CancelToken token,
      bool single, RunOrigin origin);

  JobRunner* runner_;
  uint64_t id_;
  std::string code_, key_, group_;
  CancelToken token_;
  bool single_;
  RunOrigin origin_;
  std::atomic<bool> not_computed_{false};
  std::mutex touched_mu_;
  std::set<std::string> touched_ TARVIK_GUARDED_BY(touched_mu_);          // keys the body wrote besides its own
  std::set<std::string> stopped_by_body_ TARVIK_GUARDED_BY(touched_mu_);  // keys the body itself marked stopped
  struct Held {
    int64_t percent;
    std::string message;
  };
  std::map<std::string, Held> done_;  // "done" entries held until the job ends
  // The report's record as the run started and where it is kept: a run the
  // runner forgot (the databases changed) still records its end there.
  std::unique_ptr<RunRecord> started_run_;
  std::shared_ptr<RunStore> run_store_;
  uint64_t databases_ = 0;  // the runner's databases at the start (JobRunner::databases_)
};

}  // namespace tarvik::service::report
