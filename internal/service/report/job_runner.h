// The job runner shared by the report modules: one background job per form code,
// aliases of one form never at once, progress in the runner's own store, and a
// stop that reaches only the job it was meant for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/job.h"
#include "internal/service/report/task_turn.h"
#include "pkg/database/database.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/error.h"
#include "pkg/progress/progress.h"
#include "pkg/sync/guarded_by.h"

namespace tarvik::service::report {

// What differs per module: texts and which codes name one form.
struct RunnerConfig {
  // Log tag with the code, e.g. "[LAPBUL Form %s]".
  std::string log_tag = "[Form %s]";
  std::string msg_start_single = "🚀 Memulai kalkulasi Form %s...";
  std::string msg_start_parallel = "🚀 Memulai kalkulasi paralel Form %s...";
  std::string msg_done = "✅ Form %s selesai";
  // Groups of codes (lower case) that work on the same tables. A code in no group
  // is its own group.
  std::vector<std::vector<std::string>> alias_groups;
  // A form's own stop wording, by group key: written by a stop and at the end of
  // a stopped job, whatever the moment, in place of the generic texts.
  std::map<std::string, std::string> stop_messages;
  // A stop's wording with the code (e.g. "🛑 Proses Form %s dihentikan oleh
  // pengguna."), used when the form has no wording of its own; empty: generic.
  std::string msg_stop;
  // The end of a stopped job with the code (e.g. "🛑 Proses %s dihentikan."),
  // when it differs from the stop's own wording; empty: the stop's wording.
  std::string msg_stop_end;
  // The end of a job the server's shutdown stopped, whatever the form's stop wording.
  std::string msg_stop_shutdown = "🛑 Proses dihentikan karena server dimatikan";
  // The refusal of a code not declared, with the code as asked.
  std::string msg_unknown_code = "Form kode %s tidak dikenali";
  // Written before an error's text in the final "error" entry.
  std::string error_prefix = "❌ Error: ";
  // The final "error" entry shows the returned error even where the body wrote
  // its own error entry (otherwise the body's wording stays).
  bool error_replaces_body = false;
  // The code in the texts above and in the log lines: capitals, or as sent.
  bool code_upper = false;
  // How the texts name a code to the clerk ("Form 14.1"), in place of the code
  // itself; the refusal of an unknown code keeps the code as asked.
  std::function<std::string(std::string_view code)> code_text;
  // Log lines of a single job's end: the tag, the elapsed time, the error.
  std::string log_failed = "❌ %s Gagal kalkulasi setelah %s: %v";
  std::string log_done = "✅ %s Selesai kalkulasi dalam %s";
  std::string log_stopped = "🛑 %s Perhitungan dihentikan pengguna";
  // A code as the clerk reads it in the texts about a report's run ("Form
  // 09.1", "Update Data"): `label` when set, else `labels` by the code in lower
  // case, else the code in capitals.
  std::function<std::string(std::string_view code)> label;
  std::map<std::string, std::string> labels;
  // What the codes of a run are called in those texts: "form" or "tahap".
  std::string unit = "form";
  // How long a run of several codes waits for its page between two codes: no
  // start of its next code and no poll for this long, and the run has ended. A
  // page retries through a short loss of the line for a minute: it waits as long.
  std::chrono::milliseconds page_timeout = std::chrono::seconds(60);
};

class JobRunner;
class ReportHold;

// A report's last run of one code. `state` is the live entry while the run goes
// on and the final one once it ended.
struct RunRecord {
  std::string code;  // lower case, as started
  std::string user;
  std::chrono::system_clock::time_point started;
  std::optional<std::chrono::system_clock::time_point> ended;  // empty while running
  progress::ProgressState state;
  // False when the job said this version does not compute the form (Job::MarkNotComputed).
  bool computed = true;
  std::string stopped_by;  // who stopped it, as far as this process knows
};

// A browser's run of several codes of one report, one after another: the codes
// it named at its first start. It holds its report from its first code to its
// last, between two codes too: the report is not deleted and no other run of it
// starts. It ends when its last code has ended, when one of its codes ended
// stopped, when its page says it is done or closing, or when its page is gone
// (RunnerConfig::page_timeout).
struct ReportRun {
  std::string id;  // the driving page's handle, answered by the run's first start
  std::string user;
  std::vector<std::string> codes;    // in run order, as the page sent them
  std::vector<std::string> started;  // in start order
  std::chrono::system_clock::time_point started_at;
  std::optional<std::chrono::system_clock::time_point> ended;  // empty while the run goes on
  std::string status = "processing";                           // then "done" or "stopped"
  std::string message;
  std::string stopped_by;  // who stopped one of its codes
};

// A restore replaced the report's tables with a backup's: kept in place of the
// runs it replaced until a code of the report starts again.
struct RestoredFrom {
  std::string file;     // the backup file's name as uploaded
  std::string periode;  // the period of the report the file holds; empty when it does not say
  std::string user;
  std::chrono::system_clock::time_point at;
};

// The words of a run that ended because its page went away.
inline constexpr const char* kRunPageClosed = "🛑 Proses dihentikan: halaman proses ditutup";

// What keeps a report busy: one of its jobs runs, or its run is between two codes.
struct ReportBusy {
  std::string code;  // the code running, or the one the run starts next
  std::string user;  // who started the run
  std::string text;  // "Laporan sedang diproses oleh ADMIN: Form 09.1 dari 29 form"
};

// Where a runner keeps each report's last run of a code beyond the process.
class RunStore {
 public:
  virtual ~RunStore() = default;
  // Replaces the report's record of `run.code`.
  virtual void Save(const std::string& report, const RunRecord& run) = 0;
  // The report's records; nullopt when they could not be read (read again next time).
  virtual std::optional<std::vector<RunRecord>> Load(const std::string& report) = 0;
  // Drops the report's records (the report was deleted).
  virtual void Forget(const std::string& report) = 0;
  // Replaces the report's run of several codes.
  virtual void SaveRun(const std::string& /*report*/, const ReportRun& /*run*/) {}
  // The report's last run of several codes (an empty one when it has none);
  // nullopt when it could not be read (read again next time).
  virtual std::optional<std::optional<ReportRun>> LoadRun(const std::string& /*report*/) {
    return std::optional<ReportRun>();
  }
  // Replaces the report's restore record; Forget drops it too.
  virtual void SaveRestored(const std::string& /*report*/, const RestoredFrom& /*from*/) {}
  // The report's restore record (an empty one when none); nullopt when it
  // could not be read (read again next time).
  virtual std::optional<std::optional<RestoredFrom>> LoadRestored(const std::string& /*report*/) {
    return std::optional<RestoredFrom>();
  }
  // Drops the report's restore record (a code of it ran again).
  virtual void ForgetRestored(const std::string& /*report*/) {}
  // `run` was read unended from an earlier process and is shown as cut by the
  // server's end: its record says so too, for every reader, unless a process
  // (this one or another installation's) still holds the report.
  virtual void CloseCut(const std::string& /*report*/, const RunRecord& /*run*/) {}
  // A store that keeps writing to the databases of this moment, whatever the
  // configuration does later: a run records its end where it started. Null:
  // this store itself.
  virtual std::shared_ptr<RunStore> Pinned() { return nullptr; }
  // The module whose runs it keeps ("LAPBUL").
  virtual std::string Module() const = 0;
};

// The body of a job. On success a body may leave its own "done" entry; otherwise
// the runner writes the module's done message. An error ends the job "error"
// ("❌ Error: " and the text, unless the body wrote its own "error" entry). A job
// that was stopped ends "stopped" whatever the body returns. Single jobs get the
// runner's start and end log lines; parallel bodies log their own.
using JobBody = std::function<Status(Job&)>;

// Safe for concurrent use. Jobs run on their own threads; the destructor stops
// every job and waits for them.
class JobRunner {
 public:
  explicit JobRunner(RunnerConfig cfg);
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  enum class Kind { Single, Parallel };

  // Who asks for a start.
  struct Caller {
    bool admin = false;  // role 1
    std::string user;    // the session's user name, recorded with the run
  };

  // A code the module runs. `admin_only`, when set and true at a start, keeps
  // the job to administrators: its work writes core-banking records. Codes are
  // keyed as the runner keys its jobs (trimmed, lower case).
  void Declare(std::string_view code, std::function<bool()> admin_only = {});
  // Whether the caller may start the code: a code not declared fails Invalid
  // with msg_unknown_code (once any code is declared), an
  // administrator's job asked by anyone else Forbidden "Akses ditolak: hanya
  // administrator".
  Status Admit(std::string_view code, const Caller& caller) const;
  // Admit, then Start: false when the code or one of its aliases is running.
  Result<bool> Start(std::string_view code, Kind kind, JobBody body, const Caller& caller, RunOrigin origin = {});

  // Starts the body on a new thread after the start entry is written. Returns
  // false, starting nothing, when the code or one of its aliases is running.
  // With a report in `origin` the run becomes that report's record of the code.
  bool Start(std::string_view code, Kind kind, JobBody body, RunOrigin origin = {});

  // Keeps every report's records in `store` too, and reads a report's records
  // from it the first time they are asked for. Set before the first start.
  void SetRunStore(std::shared_ptr<RunStore> store);
  // See ForgetReportRuns.
  void ForgetReport(std::string_view module, const std::string& report);
  // See MarkReportRestored.
  void MarkRestored(std::string_view module, const std::string& report, const RestoredFrom& from);
  // The report's restore record, while no code of it has started since.
  std::optional<RestoredFrom> RestoredOf(const std::string& report);
  // What keeps the report busy now, when this runner keeps `module`'s runs.
  std::optional<ReportBusy> BusyFor(std::string_view module, const std::string& report);
  // Whether this runner keeps `module`'s runs.
  bool KeepsModule(std::string_view module) const;

  // A report's runs as they stand now.
  struct ReportState {
    std::vector<RunRecord> runs;     // RunsOf
    std::optional<ReportRun> run;    // its last run of several codes: one whose
                                     // last code ended stopped, that ran its last
                                     // code or whose page is gone is ended first
    std::optional<ReportBusy> busy;  // a job of it runs or its run goes on
    std::optional<RestoredFrom> restored;  // RestoredOf
  };
  ReportState StateOf(const std::string& report);
  // Whether `user` may start `code` for the report under the run `id` (empty:
  // a new run). Conflict naming the report's other run while that one goes on;
  // a run `id` that has ended fails Invalid with its end and sets `*ended`;
  // one a user stopped (StopForReport, Stop of one of its codes) fails
  // Conflict with the stop's words, sets `*ended` and names the user in
  // `*stopped_by`.
  Status AdmitToRun(const std::string& report, std::string_view code, const std::string& id, const std::string& user,
                    bool* ended = nullptr, std::string* stopped_by = nullptr);
  // A start of `code` was accepted: the run `id` goes on with it, or a run of
  // `code` and then `next` (codes of [A-Za-z0-9_.-], at most 64) begins. Gives
  // the run's id.
  std::string RunStarted(const std::string& report, std::string_view code, const std::string& id, std::string_view next,
                         const std::string& user);
  // The page of the run `id` polled: it is still there.
  void RunSeen(const std::string& id);
  // The page of the run `id` ends it: it has started everything it meant to
  // (`page_closed` false), or it is closing. A code still running finishes.
  void RunEnded(const std::string& report, const std::string& id, bool page_closed);
  // See ForgetRunsOfPreviousDatabases.
  void ForgetAllRuns();
  // The last run of every code started for the report, in the order they
  // started (running ones with their live entry). With a run store, runs of
  // earlier processes come first; one that never ended was cut short by the
  // server's end and reads "stopped".
  std::vector<RunRecord> RunsOf(std::string_view report) const;

  // Whether the code or one of its aliases is running.
  bool IsRunning(std::string_view code) const;
  // A start of the code for `report` was refused with `why`: unless the code
  // runs, its entry goes back to "idle", so no earlier run's end reads as the
  // outcome of this start, and the report's progress of the code answers
  // "idle" with `why` until the code (or an alias) starts again. The reports'
  // records keep their runs.
  void Refused(std::string_view code, const std::string& report = "", std::string_view why = "");
  // The entry of the lower-cased code ("idle", 0, "Idle" when unknown).
  progress::ProgressState GetProgress(std::string_view code) const;
  // The code's state for one report: the live entry while the code's last
  // start in this process was this report's run; the report's kept record when
  // the process has not started the code since; "idle" when the code last ran
  // for another report or never for this one; "idle" with the refusal's words
  // when its last start for this report was refused. An empty report:
  // GetProgress.
  progress::ProgressState ProgressOf(std::string_view code, std::string_view report) const;
  // Cancels the job of the code's form, if one runs, and marks the code stopped
  // by `by` (a user's name, said in the stop's words). The form stays taken
  // (IsRunning, Start refused) until the stopped run has ended; its statements
  // are killed, so that is soon.
  void Stop(std::string_view code, const std::string& by = "");
  // What a stop of a report reached.
  struct ReportStop {
    // The code whose job it stopped, or the code the ended run was to start
    // next; empty when nothing of the report ran.
    std::string code;
    bool run_ended = false;  // the run was between two codes and has ended
    std::string message;     // the run's end, when run_ended
  };
  // Stops what keeps `report` busy, for `by` (a user's name): its jobs under
  // way, as Stop does, never another report's; or, while its run of several
  // codes is between two codes, the run itself: it ends "stopped" by `by`
  // ("🛑 Proses dihentikan oleh STAF sebelum Form 04"), its hold goes back,
  // and its page's next start is refused (AdmitToRun). A code of the run that
  // starts after the stop anyway (its admission came first) is stopped at once.
  ReportStop StopForReport(const std::string& report, const std::string& by);
  // Waits until the code's form runs no job or the deadline passes.
  void WaitEnded(std::string_view code, std::chrono::steady_clock::time_point deadline);
  // Cancels every running job as the server shuts down; each job's end is
  // logged as stopped by the shutdown.
  void StopAllForShutdown();
  // Waits until no job thread is left or the deadline passes; true when none is.
  bool WaitIdleUntil(std::chrono::steady_clock::time_point deadline);

  // Blocks until no job thread is left (tests, shut-down).
  void WaitIdle();
  // Job threads not yet ended, stopped ones included.
  int ActiveThreads() const;

  progress::Store& Store() { return store_; }
  const RunnerConfig& Config() const { return cfg_; }
  // A code as the clerk reads it (RunnerConfig::label).
  std::string LabelOf(std::string_view code) const;

  // The group key of a code: the first code of its alias group, or the code.
  std::string GroupOf(std::string_view key) const;
  // Of the code and its aliases, the one (lower case) whose job started last;
  // empty when none has since the start.
  std::string LastStartedOf(std::string_view code) const;

 private:
  friend class Job;
  struct Running {
    uint64_t id;
    CancelToken token;
    std::string report;  // the report it runs for; empty: none
    std::string code;    // as started
  };

  bool Current(const Job& job) const;
  std::string StopText(const std::string& group, const std::string& code, const char* generic) const;
  std::string CodeText(std::string_view code) const;
  void Finish(Job& job, const Status& result, std::chrono::steady_clock::time_point started);
  void RecordEnd(const Job& job, const Status& result);
  // Writes the outcome into the job's record (mu_ held) and answers a copy.
  RunRecord SettleRecord(const Job& job, const Status& result, RunRecord& run);
  // A stop's words naming who stopped the job (mu_ held).
  std::string ByStopper(const Job& job, std::string text) const;
  // Stops the report's jobs under way for `by`; gives their codes.
  std::vector<std::string> StopJobsOf(const std::string& report, const std::string& by);
  // Marks `job` of the group (null: none runs) stopped by `by` and writes the
  // stop into the code's entry (mu_ held); its token is cancelled outside the lock.
  void MarkStopped(const std::string& group, Running* job, std::string_view code, const std::string& by);

  // The report's run of several codes and the last sign of its page.
  struct LiveRun {
    ReportRun run;
    std::chrono::system_clock::time_point seen;  // none yet for a run read from the store
    bool page_done = false;                      // its page started all it meant to
    // The run was stopped (StopForReport) by `stop_by`, when it had started
    // `started_at_stop` codes: a code started after the stop is stopped too.
    bool stopping = false;
    std::string stop_by;
    size_t started_at_stop = 0;
  };
  // Ends the run when its last code ended stopped, it has run its last code,
  // or its page is gone. True when it ended now.
  bool Settle(LiveRun& live, const std::vector<RunRecord>& records, std::chrono::system_clock::time_point now) const;
  // "🛑 Proses dihentikan oleh STAF sebelum Form 04"; without `next`, the stop alone.
  std::string StopWords(const std::string& by, std::string_view next) const;
  // "Laporan sedang diproses oleh ADMIN: Form 09.1 dari 29 form".
  std::string BusyText(const std::string& user, const std::string& code, size_t of) const;
  void SaveReportRun(const std::string& report, const ReportRun& run);
  // The new run `id` of several codes keeps the report's bank lock until it ends.
  void HoldRun(const std::string& report, const std::string& id);
  // The keeper thread: gives back the holds of runs that have ended.
  void KeepRunHolds();

  RunnerConfig cfg_;
  progress::Store store_;
  mutable std::mutex mu_;
  std::map<std::string, std::function<bool()>> declared_ TARVIK_GUARDED_BY(mu_);  // key -> administrators only when true
  std::condition_variable idle_cv_;
  std::map<std::string, Running> running_ TARVIK_GUARDED_BY(mu_);     // group -> job
  std::map<std::string, uint64_t> owner_ TARVIK_GUARDED_BY(mu_);      // progress key -> id of the last job started under it
  std::map<std::string, uint64_t> group_gen_ TARVIK_GUARDED_BY(mu_);  // group -> id of the last job started in it
  struct Recorded {
    uint64_t id;
    RunRecord run;
  };
  mutable std::map<std::string, std::map<std::string, Recorded>> runs_ TARVIK_GUARDED_BY(mu_);  // report -> key -> last run
  std::shared_ptr<RunStore> run_store_;
  mutable std::set<std::string> stored_loaded_ TARVIK_GUARDED_BY(mu_);  // reports whose stored records are merged into runs_
  // report -> its restore record as read or written; absent: not read yet.
  std::map<std::string, std::optional<RestoredFrom>> restored_ TARVIK_GUARDED_BY(mu_);
  std::map<uint64_t, std::string> stopped_by_ TARVIK_GUARDED_BY(mu_);   // job id -> who stopped it, until its end is recorded
  struct Refusal {
    std::string group, report, why;
  };
  std::map<std::string, Refusal> refused_ TARVIK_GUARDED_BY(mu_);  // key -> its refused start since its last start
  // Never held while mu_ is taken, nor taken while mu_ is held.
  std::mutex report_runs_mu_;
  std::map<std::string, LiveRun> report_runs_ TARVIK_GUARDED_BY(report_runs_mu_);  // report -> its last run of several codes
  std::set<std::string> report_runs_loaded_ TARVIK_GUARDED_BY(report_runs_mu_);    // reports whose stored run was read
  // A run of several codes keeps its report's hold (HoldReportForRun) from its
  // first start to its end, between two codes too, so another installation on
  // the bank finds the report held. Its end is often found by no request (a
  // page gone quiet), so a thread of the runner looks for it and gives the
  // hold back, never under another lock. Never taken while mu_ or
  // report_runs_mu_ is held.
  struct RunHold {
    std::string id;
    std::shared_ptr<ReportHold> hold;
  };
  std::mutex holds_mu_;
  std::condition_variable holds_cv_;
  std::map<std::string, RunHold> run_holds_ TARVIK_GUARDED_BY(holds_mu_);  // report -> its run's hold
  bool keeper_started_ TARVIK_GUARDED_BY(holds_mu_) = false;
  bool keeper_stop_ TARVIK_GUARDED_BY(holds_mu_) = false;
  database::WatchedThreads keeper_;
  uint64_t next_id_ TARVIK_GUARDED_BY(mu_) = 1;
  uint64_t databases_ TARVIK_GUARDED_BY(mu_) = 0;  // counts ForgetAllRuns: which databases the records are of
  int threads_ TARVIK_GUARDED_BY(mu_) = 0;
  std::atomic<bool> shutdown_{false};
};

// Every runner of the process, for the shutdown: cancels all their jobs (their
// statements are killed) and waits for the job threads until `deadline`. Gives
// the number of jobs still running then.
int StopAllJobsForShutdown(std::chrono::steady_clock::time_point deadline);

// A code's name from a module's table of names by lower-case code (a
// RunnerConfig::code_text); the code as given where the table has none.
std::string NameOfCode(std::string_view code, const std::map<std::string, std::string, std::less<>>& names);

// A deleted report's runs are forgotten by the runners of `module` and their
// stores, so a report made again under the prefix shows none of them. Its runs
// still under way keep their records until they end.
void ForgetReportRuns(std::string_view module, const std::string& report);

// A restore replaced the tables of `module`'s report: the runners of `module`
// forget its runs, as for a delete, and keep `from` in their place until a code
// of it starts again.
void MarkReportRestored(std::string_view module, const std::string& report, const RestoredFrom& from);

// The report's restore record in a runner of `module`, while no code of it has
// started since; nullopt when none.
std::optional<RestoredFrom> RestoredReportOf(std::string_view module, const std::string& report);

// What keeps the report busy in any runner of `module`: one of its jobs runs or
// its run is between two codes; nullopt when nothing.
std::optional<ReportBusy> BusyReportOf(std::string_view module, const std::string& report);
// Runs `fn` with each runner that keeps `module`'s runs (each stays alive
// meanwhile); gives how many did.
int ForEachRunnerOf(std::string_view module, const std::function<void(const JobRunner&)>& fn);
// The server now works on other databases: every runner forgets its records
// and job states, so a report of the new databases shows only its own runs
// (read from its own run table). Jobs still running on the old databases
// finish there and record their end there; their progress is no longer shown.
void ForgetRunsOfPreviousDatabases();

// A report's delete, the starts of its jobs and a restore into it exclude each
// other: a delete holds its report from its look for a running job until its
// registry row is gone, a start from its report check until the runner has
// recorded its run, a restore from its checks until its last table is filled.
// A hold is a mark taken and given back under a short lock of the process; no
// lock is held across the work. The first hold of a report in the process
// also takes its lock in the bank's database (TakeDatabaseHold), kept until
// the last is given back, so another installation on the bank finds it held.
// Given back when destroyed; move-only.
class ReportHold {
 public:
  ReportHold() = default;
  ReportHold(ReportHold&& o) noexcept;
  ReportHold& operator=(ReportHold&& o) noexcept;
  ReportHold(const ReportHold&) = delete;
  ReportHold& operator=(const ReportHold&) = delete;
  ~ReportHold();

 private:
  enum class Kind { kStart, kDelete, kRestore, kRun };
  friend Result<ReportHold> HoldReportForDelete(std::string_view, const std::string&, std::optional<ReportBusy>*);
  friend Result<ReportHold> HoldReportForStart(std::string_view, const std::string&);
  friend Result<ReportHold> HoldReportForRun(std::string_view, const std::string&);
  friend Result<ReportHold> HoldReportForRestore(std::string_view, const std::string&, std::optional<ReportBusy>*);
  friend Result<std::vector<ReportHold>> HoldReportsForRestore(const std::vector<std::pair<std::string, std::string>>&,
                                                               std::optional<ReportBusy>*);
  ReportHold(std::string key, Kind kind) : key_(std::move(key)), kind_(kind), held_(true) {}
  void Release();

  std::string key_;
  Kind kind_ = Kind::kStart;
  bool held_ = false;
};
// For a delete of `module`'s report: Conflict while one of its jobs runs or
// its run is between two codes (what keeps it busy in `*busy`, for the
// caller's message) or one of its jobs is being started ("Laporan <name>
// tidak dapat dihapus: sebuah proses laporan ini sedang dimulai. Coba lagi
// sebentar lagi"); otherwise the hold that keeps its starts out. Refusals name
// the report as BankReportTitle does ("Laporan LAPBUL Januari 2024"), never by
// its prefix.
Result<ReportHold> HoldReportForDelete(std::string_view module, const std::string& report,
                                       std::optional<ReportBusy>* busy);
// For a start of a job of `module`'s report: Conflict "Laporan <name> sedang
// dihapus: proses tidak dapat dimulai" while a delete holds it ("... sedang
// direstore ..." while a restore does).
Result<ReportHold> HoldReportForStart(std::string_view module, const std::string& report);
// For a run of several codes of `module`'s report, from its first start to its
// end: keeps the report's lock in the bank's database, so another
// installation's delete, restore or start finds it held between two codes too.
// In this process the run itself keeps deletes, restores and other runs out
// (BusyReportOf), so this hold refuses nothing here. Conflict when another
// installation holds the report.
Result<ReportHold> HoldReportForRun(std::string_view module, const std::string& report);
// For a restore into `module`'s report (an empty report: the module's
// templates): Conflict while another restore, a delete or a start holds it, or
// while one of its jobs runs or its run is between two codes (what keeps it
// busy in `*busy`, for the caller's message); otherwise the hold that keeps the
// others out until the restore has ended.
Result<ReportHold> HoldReportForRestore(std::string_view module, const std::string& report,
                                        std::optional<ReportBusy>* busy);
// HoldReportForRestore of every (module, report) in turn, their bank locks on
// one connection: the first refused fails the whole, naming its report, and
// gives back those taken.
Result<std::vector<ReportHold>> HoldReportsForRestore(const std::vector<std::pair<std::string, std::string>>& reports,
                                                      std::optional<ReportBusy>* busy);

// Runs one task per office and product: offices in batches, at most
// `max_tasks` at once, each batch awaited before the next; no new task once the
// job is cancelled. Each task gets its turn in the plan's order (offices, then
// products), in which it numbers its rows. Progress entries follow the
// runner's parallel texts.
struct ParallelPlan {
  std::vector<std::string> offices;
  std::vector<std::string> products;  // one empty product when the form has none
  int batch_size = 10;
  int max_tasks = 8;
  std::function<Status(const std::string& office, const std::string& product, TaskTurn& turn)> task;
};

struct ParallelOutcome {
  int64_t total = 0;
  int64_t successes = 0;
  int64_t failures = 0;
  std::string first_error;  // "office/product: error" of the first failure
};

ParallelOutcome RunParallel(Job& job, const ParallelPlan& plan);

// round(part * 100 / whole), halves up; 0 when whole is 0.
int64_t Percent(int64_t part, int64_t whole);

}  // namespace tarvik::service::report
