/*
 * Runs report jobs on threads of their own, one job per form at a time, and keeps their progress
 * and run records. Start takes the form's slot and launches the thread; the body's result then
 * goes through Finish, which frees the slot and settles the progress entries, and RecordEnd, which
 * saves the outcome. Stop only marks and cancels a run, whose slot stays taken until Finish. Holds
 * counted per report make starts, deletes and restores refuse one another. Locks nest in the order
 * HoldsMu, RunnersMu, a runner's mu_, a job's touched_mu_.
 */
#include "internal/service/report/job_runner.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "internal/service/report/database_hold.h"
#include "internal/service/report/report_title.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {
namespace {

// Durations read like the logs always showed them: "850ms", "2.35s", "1m4.2s".
std::string FormatDuration(std::chrono::steady_clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms < 1000) return std::to_string(ms) + "ms";
  if (ms < 60000) return fmt::FormatDouble(static_cast<double>(ms) / 1000.0) + "s";
  // 64200 ms gives 1 whole minute, and the remaining 4200 ms are written as seconds.
  return std::to_string(ms / 60000) + "m" + fmt::FormatDouble(static_cast<double>(ms % 60000) / 1000.0) + "s";
}

// An exception that left a thread's function would end the process, so it becomes a failed Status
// here. The callers can then do their closing steps (Finish, passing a turn, lowering a count) on
// one path.
Status RunGuarded(const std::function<Status()>& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return Fail(fmt::Sprintf("panic: %s", e.what()));
  } catch (...) {
    return Fail("panic: unknown");
  }
}

// A stop's words with the user who stopped: "… dihentikan oleh pengguna." becomes
// "… dihentikan oleh pengguna STAF.", words naming nobody get "oleh STAF".
std::string NameStopper(std::string text, const std::string& by) {
  if (by.empty()) return text;
  // The full stop is taken off first, so the name lands before it, and is put back at the end.
  std::string tail;
  if (!text.empty() && text.back() == '.') {
    tail = ".";
    text.pop_back();
  }
  if (text.ends_with("pengguna") || text.ends_with("user")) return text + " " + by + tail;
  return text + " oleh " + by + tail;
}

// The live runners, for the shutdown.
std::mutex& RunnersMu() {
  // Built on first use, so a runner constructed during static initialization already finds it.
  static std::mutex mu;
  return mu;
}
std::set<JobRunner*>& Runners() {
  static std::set<JobRunner*> runners;
  return runners;
}

}  // namespace

// Two passes: all runners are told to stop before the first wait, so their jobs wind down side by
// side within the one deadline. Returns how many job threads are still alive after it. RunnersMu
// is held throughout, which keeps a runner's destructor from completing meanwhile.
int StopAllJobsForShutdown(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(RunnersMu());
  for (auto* r : Runners()) r->StopAllForShutdown();
  int left = 0;
  for (auto* r : Runners()) {
    r->WaitIdleUntil(deadline);
    left += r->ActiveThreads();
  }
  return left;
}

void ForgetReportRuns(std::string_view module, const std::string& report) {
  std::lock_guard lock(RunnersMu());
  for (auto* r : Runners()) r->ForgetReport(module, report);
}

void MarkReportRestored(std::string_view module, const std::string& report, const RestoredFrom& from) {
  std::lock_guard lock(RunnersMu());
  for (auto* r : Runners()) r->MarkRestored(module, report, from);
}

std::optional<RestoredFrom> RestoredReportOf(std::string_view module, const std::string& report) {
  std::lock_guard lock(RunnersMu());
  for (auto* r : Runners())
    if (r->KeepsModule(module))
      if (auto from = r->RestoredOf(report)) return from;
  return std::nullopt;
}

std::optional<ReportBusy> BusyReportOf(std::string_view module, const std::string& report) {
  std::lock_guard lock(RunnersMu());
  for (auto* r : Runners())
    if (auto busy = r->BusyFor(module, report)) return busy;
  return std::nullopt;
}

// `fn` runs under RunnersMu, so it must not call anything that locks it again, such as
// BusyReportOf or the functions that take a hold. A result of 0 means no live runner keeps the
// module.
int ForEachRunnerOf(std::string_view module, const std::function<void(const JobRunner&)>& fn) {
  std::lock_guard lock(RunnersMu());
  int n = 0;
  for (auto* r : Runners())
    if (r->KeepsModule(module)) {
      fn(*r);
      ++n;
    }
  return n;
}

void ForgetRunsOfPreviousDatabases() {
  std::lock_guard lock(RunnersMu());
  for (auto* r : Runners()) r->ForgetAllRuns();
}

namespace {

// What this process holds of one report, counted by purpose. The entry is erased when the last
// count falls to zero, and `db` goes with it.
struct Holds {
  int starting = 0, deleting = 0, restoring = 0, running = 0;
  DatabaseHold db;  // the bank's lock, from the first of these to the last
  bool None() const { return starting == 0 && deleting == 0 && restoring == 0 && running == 0; }
};
// Taken before RunnersMu and a runner's lock, never after.
std::mutex& HoldsMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, Holds>& HoldsOf() {
  static std::map<std::string, Holds> holds;
  return holds;
}
// The newline keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share a key.
std::string HoldKey(std::string_view module, const std::string& report) { return std::string(module) + "\n" + report; }

// The first hold of a report in this process takes the bank's lock of it
// (HoldsMu held): Conflict while another installation holds it.
Status TakeBankLock(Holds& h, std::string_view module, const std::string& report,
                    std::shared_ptr<HoldConnection>* shared = nullptr) {
  // Any count above zero means `h.db` already holds the lock for this process. The caller raises
  // its count only after this succeeds.
  if (!h.None()) return {};
  auto db = TakeDatabaseHold(module, report, shared);
  if (!db) return Fail(db.error());
  h.db = std::move(*db);
  return {};
}

// Forgets a report's entry that holds nothing (HoldsMu held).
void DropIfNone(const std::string& key) {
  // Looking a report up with HoldsOf()[key] creates its entry, so a hold refused by the bank's
  // lock would leave an empty one behind.
  auto it = HoldsOf().find(key);
  if (it != HoldsOf().end() && it->second.None()) HoldsOf().erase(it);
}

constexpr const char* kElsewhere = "sedang diproses, dihapus atau direstore oleh server lain pada bank ini";

// Why a hold is refused, its words given the report's name: the name reads the
// registry, which is done once HoldsMu is given back, never under it.
struct Refusal {
  std::function<std::string(const std::string& name)> words;  // empty: not refused
  std::optional<Error> failed;                                // a failure that names no report

  explicit operator bool() const { return words || failed; }
};

// The refusal as the caller gets it (HoldsMu not held).
Error RefusalError(const Refusal& r, std::string_view module, const std::string& report) {
  if (r.failed) return *r.failed;
  const std::string name = report.empty() ? "tabel template " + std::string(module)
                                          : "Laporan " + BankReportTitle(module, report);
  // An empty report stands for the module's template tables and is named that way.
  return Error(r.words(name), ErrorKind::Conflict);
}

// The bank lock's failure: another installation's hold in the caller's words.
Refusal LockRefusal(const Error& e, std::function<std::string(const std::string&)> elsewhere) {
  if (e.Is(ErrorKind::Conflict)) return {std::move(elsewhere), std::nullopt};
  return {nullptr, e};
}

}  // namespace

// The exchange leaves the source without a hold, so the count is lowered once, by the new owner.
ReportHold::ReportHold(ReportHold&& o) noexcept
    : key_(std::move(o.key_)), kind_(o.kind_), held_(std::exchange(o.held_, false)) {}

ReportHold& ReportHold::operator=(ReportHold&& o) noexcept {
  if (this != &o) {
    // The hold this object had is given back first; overwriting its key would leave that count
    // raised for good.
    Release();
    key_ = std::move(o.key_);
    kind_ = o.kind_;
    held_ = std::exchange(o.held_, false);
  }
  return *this;
}

ReportHold::~ReportHold() { Release(); }

void ReportHold::Release() {
  if (!held_) return;
  // Cleared before the count is touched, so a second Release, or the destructor after an explicit
  // one, does nothing.
  held_ = false;
  std::lock_guard lock(HoldsMu());
  auto it = HoldsOf().find(key_);
  if (it == HoldsOf().end()) return;
  Holds& h = it->second;
  (kind_ == Kind::kDelete    ? h.deleting
   : kind_ == Kind::kRestore ? h.restoring
   : kind_ == Kind::kRun     ? h.running
                             : h.starting)--;
  // The last hold of the report erases the entry, and with it the bank's lock.
  if (h.None()) HoldsOf().erase(it);
}

// Refuses while a runner reports the report busy, while a start is in progress, during a restore,
// or when the bank's lock is taken elsewhere, asked in that order so the nearest reason is the one
// told. All checks and the count happen under one HoldsMu lock, so no start can slip in between
// them. A second delete in this process is not refused; the count goes to 2 and the entry lasts
// until both are released.
Result<ReportHold> HoldReportForDelete(std::string_view module, const std::string& report,
                                       std::optional<ReportBusy>* busy) {
  const std::string key = HoldKey(module, report);
  Refusal refused;
  {
    std::lock_guard lock(HoldsMu());
    if (auto b = BusyReportOf(module, report)) {
      // The text is copied into the closure because `b` may be moved into `*busy` right after.
      refused.words = [text = b->text](const std::string& name) { return text + ". " + name + " tidak dapat dihapus"; };
      if (busy) *busy = std::move(b);
    } else if (auto& h = HoldsOf()[key]; h.starting > 0) {
      refused.words = [](const std::string& name) {
        return name + " tidak dapat dihapus: sebuah proses laporan ini sedang dimulai. Coba lagi sebentar lagi";
      };
    } else if (h.restoring > 0) {
      refused.words = [](const std::string& name) {
        return name + " tidak dapat dihapus: laporan ini sedang direstore. Coba lagi setelah restore selesai";
      };
    } else if (auto st = TakeBankLock(h, module, report); !st) {
      DropIfNone(key);
      refused = LockRefusal(st.error(), [](const std::string& name) {
        return name + " tidak dapat dihapus: laporan ini " + kElsewhere;
      });
    } else {
      ++h.deleting;
      return ReportHold(key, ReportHold::Kind::kDelete);
    }
  }
  // Reached only by refusals, after the block has released HoldsMu, as RefusalError requires.
  return Fail(RefusalError(refused, module, report));
}

// Refused by a delete or restore of the report, not by other starts or runs: codes of different
// forms may start side by side, and two starts of one form are sorted out by the slot check in
// JobRunner::Start.
Result<ReportHold> HoldReportForStart(std::string_view module, const std::string& report) {
  const std::string key = HoldKey(module, report);
  Refusal refused;
  {
    std::lock_guard lock(HoldsMu());
    auto& h = HoldsOf()[key];
    if (h.deleting > 0) {
      refused.words = [](const std::string& name) { return name + " sedang dihapus: proses tidak dapat dimulai"; };
    } else if (h.restoring > 0) {
      refused.words = [](const std::string& name) { return name + " sedang direstore: proses tidak dapat dimulai"; };
    } else if (auto st = TakeBankLock(h, module, report); !st) {
      DropIfNone(key);
      refused = LockRefusal(st.error(), [](const std::string& name) {
        return name + " " + kElsewhere + ": proses tidak dapat dimulai";
      });
    } else {
      ++h.starting;
      return ReportHold(key, ReportHold::Kind::kStart);
    }
  }
  return Fail(RefusalError(refused, module, report));
}

// No count kept in this process refuses this hold. The one refusal comes from taking the bank's
// lock, and that step is skipped when the report is already held here.
Result<ReportHold> HoldReportForRun(std::string_view module, const std::string& report) {
  const std::string key = HoldKey(module, report);
  Refusal refused;
  {
    std::lock_guard lock(HoldsMu());
    auto& h = HoldsOf()[key];
    if (auto st = TakeBankLock(h, module, report); !st) {
      DropIfNone(key);
      refused = LockRefusal(st.error(), [](const std::string& name) { return name + " " + kElsewhere; });
    } else {
      ++h.running;
      return ReportHold(key, ReportHold::Kind::kRun);
    }
  }
  return Fail(RefusalError(refused, module, report));
}

namespace {

// HoldReportForRestore's checks and count, its bank lock on `*shared` when
// given (HoldsMu held).
Refusal HoldForRestoreLocked(std::string_view module, const std::string& report, std::optional<ReportBusy>* busy,
                             std::shared_ptr<HoldConnection>* shared) {
  const std::string key = HoldKey(module, report);
  if (auto b = BusyReportOf(module, report)) {
    Refusal r{[text = b->text](const std::string& name) { return text + ". " + name + " tidak dapat direstore"; },
              std::nullopt};
    if (busy) *busy = std::move(b);
    return r;
  }
  auto& h = HoldsOf()[key];
  Refusal refused;
  if (h.restoring > 0)
    refused.words = [](const std::string& name) {
      return name + " sedang direstore oleh permintaan lain: tunggu hingga restore itu selesai";
    };
  else if (h.deleting > 0)
    refused.words = [](const std::string& name) { return name + " sedang dihapus: restore tidak dapat dijalankan"; };
  else if (h.starting > 0)
    refused.words = [](const std::string& name) {
      return name + " tidak dapat direstore: sebuah proses laporan ini sedang dimulai. Coba lagi sebentar lagi";
    };
  // These refusals need no DropIfNone: each rests on a count above zero, so the entry is in use.
  if (refused) return refused;
  if (auto st = TakeBankLock(h, module, report, shared); !st) {
    DropIfNone(key);
    return LockRefusal(st.error(), [](const std::string& name) {
      return name + " " + kElsewhere + ": restore tidak dapat dijalankan";
    });
  }
  // The count is raised here, but the ReportHold that lowers it is built by the caller. A caller
  // that gets no refusal must build one, or the report stays held.
  ++h.restoring;
  return {};
}

}  // namespace

Result<ReportHold> HoldReportForRestore(std::string_view module, const std::string& report,
                                        std::optional<ReportBusy>* busy) {
  std::unique_lock lock(HoldsMu());
  auto refused = HoldForRestoreLocked(module, report, busy, nullptr);
  // Given back before RefusalError, which looks up the report's title.
  lock.unlock();
  if (refused) return Fail(RefusalError(refused, module, report));
  return ReportHold(HoldKey(module, report), ReportHold::Kind::kRestore);
}

// All or nothing: a refusal on the third report releases the first two. The same pair listed twice
// is refused as well, because its first hold already counts as a restore. `shared` is handed to
// the bank lock of each report in turn.
Result<std::vector<ReportHold>> HoldReportsForRestore(const std::vector<std::pair<std::string, std::string>>& reports,
                                                      std::optional<ReportBusy>* busy) {
  std::vector<ReportHold> holds;
  std::shared_ptr<HoldConnection> shared;
  for (const auto& [module, report] : reports) {
    // Taken one by one: a start between two finds the later ones free or held.
    std::unique_lock lock(HoldsMu());
    auto refused = HoldForRestoreLocked(module, report, busy, &shared);
    // Also needed for the early return: destroying `holds` calls Release, which locks HoldsMu
    // itself.
    lock.unlock();
    if (refused) return Fail(RefusalError(refused, module, report));  // those taken go back with `holds`
    holds.push_back(ReportHold(HoldKey(module, report), ReportHold::Kind::kRestore));
  }
  return holds;
}


// Rounds to the nearest whole percent in integers, halves upward. 1 of 8 gives (200 + 8) / 16 =
// 13, and 2 of 3 gives (400 + 3) / 6 = 67. A whole of zero or less gives 0 instead of a division
// by zero.
int64_t Percent(int64_t part, int64_t whole) {
  if (whole <= 0) return 0;
  return (part * 200 + whole) / (2 * whole);
}


JobRunner::JobRunner(RunnerConfig cfg) : cfg_(std::move(cfg)) {
  std::lock_guard lock(RunnersMu());
  Runners().insert(this);
}

// The order matters. The runner first leaves the list, so the module-wide functions no longer
// reach it; then its jobs are cancelled and waited for, because their threads use this object;
// only then is the keeper thread stopped and joined, and the run holds are released last.
JobRunner::~JobRunner() {
  {
    std::lock_guard lock(RunnersMu());
    Runners().erase(this);
  }
  std::vector<CancelToken> tokens;
  {
    std::lock_guard lock(mu_);
    for (auto& [group, r] : running_) tokens.push_back(r.token);
  }
  for (auto& t : tokens) t.Cancel();
  WaitIdle();
  {
    std::lock_guard lock(holds_mu_);
    // Set under the mutex, so a thread that checks it under the same mutex before waiting cannot
    // miss the notify below.
    keeper_stop_ = true;
  }
  holds_cv_.notify_all();
  keeper_.Join();
  std::map<std::string, RunHold> holds;
  {
    std::lock_guard lock(holds_mu_);
    // Swapped out so the holds are destroyed after holds_mu_ is released.
    holds.swap(run_holds_);
  }
}

void JobRunner::StopAllForShutdown() {
  // Set before any token is cancelled, so a job that sees its stop also sees that the shutdown
  // caused it (Job::StoppedByShutdown).
  shutdown_.store(true);
  std::vector<CancelToken> tokens;
  {
    std::lock_guard lock(mu_);
    for (auto& [group, r] : running_) tokens.push_back(r.token);
  }
  // The copied tokens share their flag and watch with the jobs. Cancelling kills statements, so it
  // is done without mu_, which the jobs' progress writes need.
  for (auto& t : tokens) t.Cancel();
}

bool JobRunner::WaitIdleUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // Counts threads, not slots: Finish frees the slot while RecordEnd still has to save the run.
  // Returns false when the deadline passes with threads left.
  return idle_cv_.wait_until(lock, deadline, [&] { return threads_ == 0; });
}

// A form is named by the first code of its alias list: with the list "a", "b", both give "a",
// while a code in no list is a form by itself. The comparison is exact, so the key must be
// normalized before.
std::string JobRunner::GroupOf(std::string_view key) const {
  for (const auto& g : cfg_.alias_groups) {
    for (const auto& c : g) {
      if (c == key) return g.front();
    }
  }
  return std::string(key);
}

std::string JobRunner::LastStartedOf(std::string_view code) const {
  const std::string group = GroupOf(progress::NormalizeKey(code));
  std::lock_guard lock(mu_);
  std::string last;
  uint64_t at = 0;
  // Ids grow with each start, so the highest one among the form's codes is the latest. The result
  // is empty when none of them started since the runs were last forgotten.
  for (const auto& [key, id] : owner_)
    if (id > at && GroupOf(key) == group) last = key, at = id;
  return last;
}

// The form's own message wins, then the configured pattern with the code filled in, then the
// caller's generic words.
std::string JobRunner::StopText(const std::string& group, const std::string& code, const char* generic) const {
  auto it = cfg_.stop_messages.find(group);
  if (it != cfg_.stop_messages.end()) return it->second;
  if (!cfg_.msg_stop.empty()) return fmt::Sprintf(cfg_.msg_stop, CodeText(code));
  return generic;
}

std::string JobRunner::CodeText(std::string_view code) const {
  if (cfg_.code_text) return cfg_.code_text(code);
  if (!cfg_.code_upper) return std::string(code);
  return text::ToUpper(code);
}

// Called with mu_ held. A job stops being current when it is cancelled, when a newer job of its
// form starts, or when ForgetAllRuns clears the generations.
bool JobRunner::Current(const Job& job) const {
  if (job.token_.Cancelled()) return false;
  auto it = group_gen_.find(job.group_);
  return it != group_gen_.end() && it->second == job.id_;
}

bool JobRunner::IsRunning(std::string_view code) const {
  std::string group = GroupOf(progress::NormalizeKey(code));
  std::lock_guard lock(mu_);
  return running_.count(group) > 0;
}

void JobRunner::Refused(std::string_view code, const std::string& report, std::string_view why) {
  const std::string key = progress::NormalizeKey(code);
  const std::string group = GroupOf(key);
  std::lock_guard lock(mu_);
  // While the form runs, a refused second start must not wipe the progress of the running job.
  if (running_.count(group)) return;
  store_.Clear(key);
  if (!report.empty()) refused_[key] = Refusal{group, report, why.empty() ? "Idle" : std::string(why)};
}

progress::ProgressState JobRunner::GetProgress(std::string_view code) const { return store_.Get(code); }

// Answers for one report, although the store keeps a single live entry per code whichever report
// it ran for. The record's id is compared with the code's last start to decide whether that live
// entry belongs to this report.
progress::ProgressState JobRunner::ProgressOf(std::string_view code, std::string_view report) const {
  if (report.empty()) return GetProgress(code);
  const progress::ProgressState idle{"idle", 0, "Idle", "", ""};
  const std::string key = progress::NormalizeKey(code);
  // Merges the kept records of the report first.
  auto runs = RunsOf(report);
  auto run = std::find_if(runs.begin(), runs.end(), [&](const RunRecord& r) { return r.code == key; });
  // Locked only now, because RunsOf takes mu_ itself.
  std::lock_guard lock(mu_);
  // A refused start is this report's last word on the code, not the run before it.
  if (auto r = refused_.find(key); r != refused_.end() && r->second.report == report)
    return progress::ProgressState{"idle", 0, r->second.why, "", ""};
  if (run == runs.end()) return idle;
  auto rep = runs_.find(std::string(report));
  if (rep == runs_.end()) return idle;
  auto rec = rep->second.find(key);
  if (rec == rep->second.end()) return idle;
  auto own = owner_.find(key);
  // 0 means the code has not started in this process since the runs were last forgotten.
  const uint64_t last = own == owner_.end() ? 0 : own->second;
  // A later stop of the code writes the store only: the live entry answers.
  if (rec->second.id != 0 && rec->second.id == last) {
    auto live = store_.Get(key);
    // A refused start for another report cleared the live entry; the run's own end still stands.
    if (live.status == "idle" && rec->second.run.ended) return rec->second.run.state;
    return live;
  }
  // Id 0 marks a record loaded from the run store; it answers until the code starts here.
  if (rec->second.id == 0 && last == 0) return run->state;
  // The live entry is another report's. If the code ran for report A as id 5 and then for B as id
  // 7, a question about A compares 5 with 7 and gets idle.
  return idle;
}

void JobRunner::Declare(std::string_view code, std::function<bool()> admin_only) {
  std::lock_guard lock(mu_);
  // The first declaration closes the list: from then on Admit refuses codes that were not
  // declared. An empty `admin_only` leaves the code open to all callers.
  declared_[progress::NormalizeKey(code)] = std::move(admin_only);
}

Status JobRunner::Admit(std::string_view code, const Caller& caller) const {
  std::string key = progress::NormalizeKey(code);
  std::function<bool()> admin_only;
  {
    std::lock_guard lock(mu_);
    if (!declared_.empty()) {
      auto it = declared_.find(key);
      if (it == declared_.end())
        return Fail(fmt::Sprintf(cfg_.msg_unknown_code, std::string(code)), ErrorKind::Invalid);
      // Copied out so the predicate runs without mu_.
      admin_only = it->second;
    }
  }
  if (!caller.admin && admin_only && admin_only())
    return Fail("Akses ditolak: hanya administrator", ErrorKind::Forbidden);
  return {};
}

// The checked start: nothing is recorded or replaced until Admit agrees. An error means refused,
// while false means that the form is already running.
Result<bool> JobRunner::Start(std::string_view code, Kind kind, JobBody body, const Caller& caller, RunOrigin origin) {
  if (auto st = Admit(code, caller); !st) return Fail(st.error());
  if (origin.user.empty()) origin.user = caller.user;
  return Start(code, kind, std::move(body), std::move(origin));
}

// Everything up to the block's end happens under one lock, so of two simultaneous starts of a
// form, or of its aliases, one finds the slot taken and returns false.
bool JobRunner::Start(std::string_view code, Kind kind, JobBody body, RunOrigin origin) {
  std::string key = progress::NormalizeKey(code);
  std::string group = GroupOf(key);
  std::shared_ptr<Job> job;
  std::optional<RunRecord> started_run;
  bool clears_restore = false;
  {
    std::lock_guard lock(mu_);
    if (running_.count(group)) return false;
    uint64_t id = next_id_++;
    CancelToken token;
    // The id goes to three places with different lives. running_ is the form's slot and ends with
    // the job; owner_ tells which run last took the code's entry, and group_gen_ which run is the
    // form's newest, and both outlast the job.
    running_[group] = Running{id, token, origin.report, std::string(code)};
    owner_[key] = id;
    group_gen_[group] = id;
    std::erase_if(refused_, [&](const auto& kv) { return kv.second.group == group; });
    // Counted here and not in the thread, so a WaitIdle that comes before the thread first runs
    // still waits for it.
    ++threads_;
    const auto& msg = kind == Kind::Single ? cfg_.msg_start_single : cfg_.msg_start_parallel;
    store_.Init(key, fmt::Sprintf(msg, CodeText(code)));
    if (!origin.report.empty()) {
      // A code of the report runs again: its tables are no longer the backup's alone.
      auto was = restored_.find(origin.report);
      // True when the restore mark is set or not known in memory, since the store may still have
      // one. After a restore, the first code started clears the mark; the next finds nullopt and
      // skips that write.
      clears_restore = was == restored_.end() || was->second.has_value();
      restored_[origin.report] = std::nullopt;
      started_run = RunRecord{.code = key, .user = origin.user, .started = std::chrono::system_clock::now()};
      started_run->state = store_.Get(key);
      runs_[origin.report][key] = Recorded{id, *started_run};
    }
    job.reset(new Job(this, id, std::string(code), key, group, token, kind == Kind::Single, std::move(origin)));
    // RecordEnd compares this with the runner's counter to notice that the databases changed
    // during the run.
    job->databases_ = databases_;
    if (started_run && run_store_) {
      // Kept with the job, so the run's end goes where its start went, even if the runner is given
      // another store meanwhile.
      auto pinned = run_store_->Pinned();
      job->run_store_ = pinned ? pinned : run_store_;
      job->started_run_ = std::make_unique<RunRecord>(*started_run);
    }
  }
  // Kept before the job's thread can end it, so the end is the last write.
  if (job->run_store_) {
    if (clears_restore) job->run_store_->ForgetRestored(job->origin_.report);
    job->run_store_->Save(job->origin_.report, *started_run);
  }
  // The thread shares ownership of the job but uses the runner through a bare pointer. That holds
  // because threads_ was already raised and the destructor waits for it to reach zero.
  database::DetachedThread([this, job, kind, body = std::move(body)] {
    // Taken before the pause, so the logged duration of a single job includes those 100 ms.
    auto started = std::chrono::steady_clock::now();
    // A moment for the start reply to reach the browser before the first poll.
    if (kind == Kind::Single) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Status result;
    {
      // Puts the job's watch on this thread, so Cancel can kill the statement under way. The scope
      // closes before Finish and RecordEnd, whose own database writes must still work after a
      // stop.
      database::WatchScope watch(job->token_.Watch());
      result = RunGuarded([&] { return body(*job); });
    }
    // A statement that failed under the job ends it "error", even when the
    // body went past it.
    const auto& w = job->token_.Watch();
    // A cancelled job is left out: its killed statements belong to the stop, and it ends
    // "stopped".
    if (result && !job->token_.Cancelled() && w->Failures() > 0)
      result = Fail(fmt::Errorf("%d statement gagal; yang pertama: %w", w->Failures(), *w->FirstFailure()));
    // Finish settles the progress entry first, because RecordEnd copies that entry into the run's
    // record.
    Finish(*job, result, started);
    RecordEnd(*job, result);
    // The end of a run's code may end the run, and with it the run's hold.
    holds_cv_.notify_all();
    std::lock_guard lock(mu_);
    // Covers runs without a report; for them RecordEnd returns before SettleRecord could drop the
    // name.
    stopped_by_.erase(job->id_);
    // The thread's last use of the runner, with the notify made under the lock: a waiting
    // destructor gets mu_, and can go on to destroy the runner, only after this lock is released.
    --threads_;
    idle_cv_.notify_all();
  });
  return true;
}

// Logs the outcome, frees the form's slot and then, if this is still the form's newest run, writes
// the final progress entries. A parallel job gets a log line here only when the shutdown stopped
// it.
void JobRunner::Finish(Job& job, const Status& result, std::chrono::steady_clock::time_point started) {
  std::string tag = fmt::Sprintf(cfg_.log_tag, CodeText(job.code_));
  auto elapsed = FormatDuration(std::chrono::steady_clock::now() - started);
  bool stopped = job.token_.Cancelled();
  if (stopped && job.StoppedByShutdown()) {
    logger::Printf("🛑 %s Perhitungan dihentikan karena server dimatikan (setelah %s)", tag, elapsed);
  } else if (!job.single_) {
  } else if (stopped) {
    logger::Printf(cfg_.log_stopped, tag);
  } else if (!result) {
    logger::Printf(cfg_.log_failed, tag, elapsed, result.error());
  } else if (job.not_computed_) {
    // The log must not say a form was computed and saved when it was not.
    logger::Printf("✅ %s Selesai tanpa perhitungan: tidak dihitung pada versi ini (%s)", tag, elapsed);
  } else {
    logger::Printf(cfg_.log_done, tag, elapsed);
  }

  std::lock_guard lock(mu_);
  auto it = running_.find(job.group_);
  // The id is compared so that a job removes its own slot and no other.
  if (it != running_.end() && it->second.id == job.id_) running_.erase(it);

  // A newer job of this form owns the entries now; leave them alone.
  auto gen = group_gen_.find(job.group_);
  // ForgetAllRuns also leads here: without a generation, a job of the former databases writes
  // nothing into the new progress.
  if (gen == group_gen_.end() || gen->second != job.id_) return;

  std::set<std::string> keys, own_stop;
  std::map<std::string, Job::Held> held;
  {
    // Copied under the lock, so the store writes below run without touched_mu_.
    std::lock_guard tl(job.touched_mu_);
    keys = job.touched_;
    own_stop = job.stopped_by_body_;
    held = job.done_;
  }
  auto own = owner_.find(job.key_);
  bool owns_key = own != owner_.end() && own->second == job.id_;

  const bool by_shutdown = stopped && job.StoppedByShutdown();
  // Nobody stopped a job the shutdown ended: no entry may say a user did.
  if (by_shutdown) own_stop.clear();
  const std::string stop_text =
      by_shutdown ? cfg_.msg_stop_shutdown
                  : ByStopper(job, cfg_.msg_stop_end.empty() ? StopText(job.group_, job.code_, "🛑 Proses dihentikan")
                                                             : fmt::Sprintf(cfg_.msg_stop_end, CodeText(job.code_)));
  if (stopped) {
    // When the body wrote its own "stopped" entry, its wording stays.
    if (owns_key && !own_stop.count(job.key_)) store_.Update(job.key_, "stopped", 100, stop_text);
  } else if (!result) {
    std::string msg = cfg_.error_prefix + result.error().Message();
    // A body that wrote its own error keeps its wording.
    auto cur = store_.Get(job.key_);
    // The body's own error text stays unless the configuration lets the runner's message replace
    // it.
    if (owns_key && (cur.status != "error" || cfg_.error_replaces_body)) store_.Update(job.key_, "error", 100, msg);
    // The form's other entries fail with the job, including those whose "done" was held: the
    // body's write recorded their keys, but the store never received that status.
    for (const auto& k : keys) {
      if (GroupOf(k) == job.group_ && store_.Get(k).status != "error") store_.Update(k, "error", 100, msg);
    }
  } else {
    // Only success publishes the held "done" entries; after an error or a stop they are dropped
    // with the job.
    for (const auto& [k, h] : held) {
      if (k != job.key_ || owns_key) store_.Update(k, "done", h.percent, h.message);
    }
    // A body that returned success without writing "done" for its own key gets the configured
    // text.
    if (owns_key && !held.count(job.key_) && store_.Get(job.key_).status != "done")
      store_.Update(job.key_, "done", 100, fmt::Sprintf(cfg_.msg_done, CodeText(job.code_)));
  }
  if (stopped) {
    // A worker's own entry of the form must not read "done" after a stop, and
    // none of its stopped entries may blame a user for the shutdown.
    for (const auto& k : keys) {
      // Entries of other forms are touched in one case only: the shutdown stopped the job and they
      // read "stopped".
      bool of_form = GroupOf(k) == job.group_ && !own_stop.count(k);
      if (of_form || (by_shutdown && store_.Get(k).status == "stopped")) store_.Update(k, "stopped", 100, stop_text);
    }
  }
}

// Completes the run's record and saves it. The record is settled under mu_, while the save goes to
// the store after the lock is released.
void JobRunner::RecordEnd(const Job& job, const Status& result) {
  if (job.origin_.report.empty()) return;
  RunRecord ended;
  {
    std::lock_guard lock(mu_);
    if (job.databases_ != databases_) {
      // Forgotten with its databases: its record there still gets its end.
      if (!job.started_run_) return;
      // A copy, since SettleRecord writes into what it is given and the job's own start record is
      // const here.
      RunRecord run = *job.started_run_;
      ended = SettleRecord(job, result, run);
    } else {
      auto report = runs_.find(job.origin_.report);
      if (report == runs_.end()) return;
      auto it = report->second.find(job.key_);
      // A newer run of the code for this report has replaced the record, or it is gone; this end
      // must not overwrite it.
      if (it == report->second.end() || it->second.id != job.id_) return;
      ended = SettleRecord(job, result, it->second.run);
    }
  }
  if (job.run_store_) job.run_store_->Save(job.origin_.report, ended);
}

// Called with mu_ held. The text comes back unchanged when the stop named nobody.
std::string JobRunner::ByStopper(const Job& job, std::string text) const {
  auto by = stopped_by_.find(job.id_);
  return by == stopped_by_.end() ? text : NameStopper(std::move(text), by->second);
}

// Fills `run` in place, so the record in runs_ is updated, and returns a copy for the store.
// Called with mu_ held.
RunRecord JobRunner::SettleRecord(const Job& job, const Status& result, RunRecord& run) {
  run.ended = std::chrono::system_clock::now();
  run.computed = !job.not_computed_.load();
  // The outcome as Finish settled it; the store's entry is the job's own unless
  // a newer run of the key took it, and then the outcome is said here.
  const char* outcome = job.token_.Cancelled() ? "stopped" : !result ? "error" : "done";
  progress::ProgressState entry = store_.Get(job.key_);
  auto own = owner_.find(job.key_);
  if (own == owner_.end() || own->second != job.id_ || entry.status != outcome) {
    std::string text = job.token_.Cancelled()
                           ? ByStopper(job, StopText(job.group_, job.code_, "🛑 Proses dihentikan"))
                       : !result ? cfg_.error_prefix + result.error().Message()
                                 : fmt::Sprintf(cfg_.msg_done, CodeText(job.code_));
    entry = progress::ProgressState{outcome, 100, std::move(text), "", ""};
  }
  run.state = std::move(entry);
  // The name is dropped only here, because ByStopper above still needs it.
  if (auto by = stopped_by_.find(job.id_); by != stopped_by_.end()) {
    if (job.token_.Cancelled()) run.stopped_by = by->second;
    stopped_by_.erase(by);
  }
  return run;
}

// Jobs already started keep the store they got in Start; the change applies to later starts and
// reads.
void JobRunner::SetRunStore(std::shared_ptr<RunStore> store) {
  std::lock_guard lock(mu_);
  run_store_ = std::move(store);
}

void JobRunner::ForgetReport(std::string_view module, const std::string& report) {
  std::shared_ptr<RunStore> store;
  {
    std::lock_guard lock(mu_);
    // The module-wide functions call every live runner, so one that keeps another module's runs,
    // or no store, steps out here.
    if (!run_store_ || run_store_->Module() != module) return;
    store = run_store_;
    // Makes the next RunsOf read the store again.
    stored_loaded_.erase(report);
    restored_.erase(report);
    std::erase_if(refused_, [&](const auto& kv) { return kv.second.report == report; });
    if (auto it = runs_.find(report); it != runs_.end()) {
      // Runs without an end stay, so RecordEnd still finds the record of a job under way.
      std::erase_if(it->second, [](const auto& kv) { return kv.second.run.ended.has_value(); });
      if (it->second.empty()) runs_.erase(it);
    }
  }
  {
    std::lock_guard lock(report_runs_mu_);
    report_runs_.erase(report);
    report_runs_loaded_.erase(report);
  }
  store->Forget(report);
}

void JobRunner::MarkRestored(std::string_view module, const std::string& report, const RestoredFrom& from) {
  std::shared_ptr<RunStore> store;
  {
    std::lock_guard lock(mu_);
    if (!run_store_ || run_store_->Module() != module) return;
    store = run_store_;
  }
  // Forgetting comes first, because it erases the restore mark in memory along with the old runs;
  // the new mark is written after it. ForgetReport locks mu_ itself, hence the separate blocks.
  ForgetReport(module, report);
  store->SaveRestored(report, from);
  std::lock_guard lock(mu_);
  restored_[report] = from;
}

// restored_ has three states: no entry means the store was not asked yet, nullopt means known not
// to be restored, and a value is the mark itself. The store is read once per report and the answer
// kept.
std::optional<RestoredFrom> JobRunner::RestoredOf(const std::string& report) {
  std::shared_ptr<RunStore> store;
  {
    std::lock_guard lock(mu_);
    if (auto it = restored_.find(report); it != restored_.end()) return it->second;
    store = run_store_;
  }
  if (!store) return std::nullopt;
  auto stored = store->LoadRestored(report);
  // A read that gave no answer is not kept, so the next call asks again.
  if (!stored) return std::nullopt;
  std::lock_guard lock(mu_);
  // emplace leaves an existing entry alone: a start that set nullopt while the store was being
  // read is newer than what was read.
  return restored_.emplace(report, std::move(*stored)).first->second;
}

void JobRunner::ForgetAllRuns() {
  {
    std::lock_guard lock(mu_);
    // Tells RecordEnd of the jobs still running to complete their own start record instead of
    // looking in runs_. Their slots in running_ are not cleared, so each form stays taken until
    // its old job finishes.
    ++databases_;
    runs_.clear();
    restored_.clear();
    stored_loaded_.clear();
    // A job still running on the old databases is no longer any form's current
    // job here: its progress writes are dropped, and a new run's start is its own.
    owner_.clear();
    group_gen_.clear();
    refused_.clear();
    store_.ClearAll();
  }
  std::lock_guard lock(report_runs_mu_);
  report_runs_.clear();
  report_runs_loaded_.clear();
}

// Merges the stored runs of the report into memory on the first call, then returns the report's
// runs in start order. A failed load leaves the report unmarked, so the next call tries again.
std::vector<RunRecord> JobRunner::RunsOf(std::string_view report) const {
  const std::string name(report);
  std::shared_ptr<RunStore> store;
  {
    std::lock_guard lock(mu_);
    if (!stored_loaded_.count(name)) store = run_store_;
  }
  if (store) {
    // Read outside the lock; a run started meanwhile is newer than any stored one.
    if (auto stored = store->Load(name)) {
      std::vector<RunRecord> cut;
      {
        std::lock_guard lock(mu_);
        // Two callers may have loaded the same report at once; only the first to insert the name
        // merges.
        if (stored_loaded_.insert(name).second) {
          auto& mine = runs_[name];
          for (auto& run : *stored) {
            // A run recorded by this process takes precedence over the stored one of the same
            // code.
            if (mine.count(run.code)) continue;
            if (!run.ended) {
              // Started by a process that ended before the run did.
              run.ended = run.started;
              run.state = progress::ProgressState{"stopped", 100, cfg_.msg_stop_shutdown, "", ""};
              cut.push_back(run);
            }
            // Copied before the call, because the record that holds the code is moved within it.
            std::string code = run.code;
            mine.emplace(std::move(code), Recorded{0, std::move(run)});
          }
        }
      }
      // The closed records go back to the store after mu_ is released.
      for (const auto& run : cut) store->CloseCut(name, run);
    }
  }
  std::vector<std::pair<uint64_t, RunRecord>> found;
  {
    std::lock_guard lock(mu_);
    auto it = runs_.find(name);
    if (it == runs_.end()) return {};
    for (const auto& [key, r] : it->second) found.emplace_back(r.id, r.run);
  }
  // Runs of this process by their start; earlier processes' runs before them, by their start time.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Stored runs share id 0 and so fall back on their start time: two of them from 08:00 and
    // 09:00 come in that order, and a run with id 3 follows both.
    return a.first != b.first ? a.first < b.first : a.second.started < b.second.started;
  });
  std::vector<RunRecord> out;
  out.reserve(found.size());
  for (auto& [id, run] : found) {
    // The record of a run under way holds its state from the start; the store has the current one.
    if (!run.ended) run.state = store_.Get(run.code);
    out.push_back(std::move(run));
  }
  return out;
}

// Works when nothing runs too: the code's entry then simply becomes "stopped". The run is marked
// under the lock and killed after it.
void JobRunner::Stop(std::string_view code, const std::string& by) {
  std::string key = progress::NormalizeKey(code);
  std::string group = GroupOf(key);
  std::optional<CancelToken> token;
  {
    // The form's slot stays taken until the stopped run ends (Finish frees
    // it): a new run must not write into the table the old one still writes.
    std::lock_guard lock(mu_);
    auto it = running_.find(group);
    if (it != running_.end()) token = it->second.token;
    MarkStopped(group, it != running_.end() ? &it->second : nullptr, code, by);
  }
  if (token) token->Cancel();  // kills the run's statements: outside the lock
}

void JobRunner::MarkStopped(const std::string& group, Running* job, std::string_view code, const std::string& by) {
  if (job) {
    // Job::Update checks this flag under the same mu_, so a progress write comes either before the
    // stop's entry or not at all.
    job->token.MarkCancelled();  // no progress write of the run after the stop's
    // The first user to stop the run keeps the credit; a second stop does not replace the name.
    if (!by.empty()) stopped_by_.try_emplace(job->id, by);
  }
  store_.Update(progress::NormalizeKey(code), "stopped", 100,
                NameStopper(StopText(group, std::string(code), "🛑 Proses dihentikan pengguna"), by));
}

std::vector<std::string> JobRunner::StopJobsOf(const std::string& report, const std::string& by) {
  std::vector<std::string> codes;
  std::vector<CancelToken> tokens;
  {
    std::lock_guard lock(mu_);
    for (auto& [group, r] : running_) {
      // Without the empty check, an empty `report` would match, and stop, the jobs that belong to
      // no report.
      if (r.report.empty() || r.report != report) continue;
      MarkStopped(group, &r, r.code, by);
      tokens.push_back(r.token);
      codes.push_back(r.code);
    }
  }
  // All matching jobs are marked before the first kill, and mu_ is free while statements are being
  // killed.
  for (auto& t : tokens) t.Cancel();
  return codes;
}

void JobRunner::WaitEnded(std::string_view code, std::chrono::steady_clock::time_point deadline) {
  const std::string group = GroupOf(progress::NormalizeKey(code));
  std::unique_lock lock(mu_);
  // Waits for the form's slot, not for the thread, although the wake-up comes when the thread
  // ends. It returns at the deadline as well, so a caller who needs to know must ask IsRunning.
  idle_cv_.wait_until(lock, deadline, [&] { return running_.count(group) == 0; });
}

int JobRunner::ActiveThreads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void JobRunner::WaitIdle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return threads_ == 0; });
}

// The keys of `names` must be trimmed and lower case, as the lookup is. A code without a name
// comes back as it was sent.
std::string NameOfCode(std::string_view code, const std::map<std::string, std::string, std::less<>>& names) {
  auto it = names.find(text::ToLower(text::Trim(code)));
  return it != names.end() ? it->second : std::string(code);
}

// Runs the plan's task for each pair of office and product, at most max_tasks at a time, office
// batch by office batch. A failing task is counted and reported but does not stop the others.
// After a stop, no new batch begins and tasks not yet run are skipped, so successes and failures
// may add up to less than `total`.
ParallelOutcome RunParallel(Job& job, const ParallelPlan& plan) {
  ParallelOutcome out;
  const int64_t n_offices = static_cast<int64_t>(plan.offices.size());
  out.total = n_offices * static_cast<int64_t>(plan.products.size());
  std::atomic<int64_t> successes{0};
  std::atomic<int64_t> failures{0};
  std::mutex mu;
  std::condition_variable cv;
  int active = 0;
  std::string first_error;
  const int batch_size = plan.batch_size > 0 ? plan.batch_size : 10;
  const int max_tasks = plan.max_tasks > 0 ? plan.max_tasks : 8;

  TaskOrder order(static_cast<size_t>(out.total));
  size_t next_turn = 0;
  // With 25 offices and batches of 10, the messages name offices 1 to 10, 11 to 20 and 21 to 25,
  // at 0, 40 and 80 percent.
  for (int64_t start = 0; start < n_offices && !job.Cancelled(); start += batch_size) {
    int64_t end = std::min<int64_t>(start + batch_size, n_offices);
    job.Update("processing", Percent(start, n_offices),
               fmt::Sprintf("📦 Menghitung kantor %d sampai %d dari %d...", start + 1, end, n_offices));
    // The tasks' statements are the job's, whichever thread runs the plan.
    database::WatchScope on_job(job.Token().Watch());
    database::WatchedThreads tasks;
    for (int64_t i = start; i < end; ++i) {
      for (const auto& product : plan.products) {
        // Leaves the product loop only; the remaining offices of the batch break out here just as
        // quickly.
        if (job.Cancelled()) break;
        {
          std::unique_lock lock(mu);
          // The place is taken before the thread is made, so no more than max_tasks threads are at
          // work at once.
          cv.wait(lock, [&] { return active < max_tasks; });
          ++active;
        }
        const std::string office = plan.offices[i];
        // Tasks start in the plan's order, so the turn every waiting task
        // awaits belongs to a task already running or ended.
        tasks.Add([&, office, product, turn = order.Turn(next_turn++)]() mutable {
          if (!job.Cancelled()) {
            Status r = RunGuarded([&] { return plan.task(office, product, turn); });
            if (!r) {
              failures.fetch_add(1);
              {
                std::lock_guard lock(mu);
                if (first_error.empty()) first_error = fmt::Sprintf("%s/%s: %s", office, product, r.error().Message());
              }
              // The percentage counts successes alone, so failed tasks do not move it forward.
              job.Update("processing", Percent(successes.load(), out.total),
                         fmt::Sprintf("⚠️ %s/%s error: %v", office, product, r.error()));
            } else {
              int64_t s = successes.fetch_add(1) + 1;
              job.Update("processing", Percent(s, out.total),
                         fmt::Sprintf("✅ %s/%s selesai (%d/%d)", office, product, s, out.total));
            }
          }
          // Passed after a failure or a skipped task too, otherwise the tasks waiting for later
          // turns would never go on.
          turn.Pass();
          std::lock_guard lock(mu);
          --active;
          cv.notify_all();
        });
      }
    }
    // The batch ends before the next one starts, and before the locals its tasks refer to go away.
    tasks.Join();
  }
  out.successes = successes.load();
  out.failures = failures.load();
  // Read without `mu`, since all the tasks have been joined.
  out.first_error = first_error;
  return out;
}

}  // namespace tarvik::service::report
