// A report's run of several codes, which a browser drives one code after
// another: what it holds, when it has ended, and what every page reads of it.
#include <algorithm>
#include <cctype>
#include <random>

#include "internal/service/report/job_runner.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/progress/progress.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {
namespace {

using Clock = std::chrono::system_clock;

// A handle for the driving page; not a secret: every request of the run still
// needs its user's session.
std::string NewRunId() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mu);
  return fmt::Sprintf("%016x", rng());
}

bool IsCode(std::string_view c) {
  if (c.empty() || c.size() > 64) return false;
  for (char ch : c)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '.' && ch != '-') return false;
  return true;
}

// Codes as the runner keys them; a run keeps them as its page sent them.
bool Same(std::string_view a, std::string_view b) { return progress::NormalizeKey(a) == progress::NormalizeKey(b); }

bool Has(const std::vector<std::string>& list, std::string_view code) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& c) { return Same(c, code); });
}

// The code the run starts after its last started one; empty when none is left.
std::string NextOf(const ReportRun& run) {
  if (run.started.empty()) return run.codes.empty() ? "" : run.codes.front();
  auto last = std::find_if(run.codes.begin(), run.codes.end(),
                           [&](const std::string& c) { return Same(c, run.started.back()); });
  for (auto it = last == run.codes.end() ? last : std::next(last); it != run.codes.end(); ++it)
    if (!Has(run.started, *it)) return *it;
  return "";
}

const RunRecord* RecordOf(const std::vector<RunRecord>& records, const std::string& code) {
  for (const auto& r : records)
    if (Same(r.code, code)) return &r;
  return nullptr;
}

}  // namespace

std::string JobRunner::LabelOf(std::string_view code) const {
  if (cfg_.label) return cfg_.label(code);
  auto it = cfg_.labels.find(text::ToLower(code));
  return it != cfg_.labels.end() ? it->second : text::ToUpper(code);
}

std::string JobRunner::BusyText(const std::string& user, const std::string& code, size_t of) const {
  std::string text =
      fmt::Sprintf("Laporan sedang diproses oleh %s: %s", user.empty() ? "pengguna lain" : user, LabelOf(code));
  if (of > 1) text += fmt::Sprintf(" dari %d %s", of, cfg_.unit);
  return text;
}

void JobRunner::SaveReportRun(const std::string& report, const ReportRun& run) {
  std::shared_ptr<RunStore> store;
  {
    std::lock_guard lock(mu_);
    store = run_store_;
  }
  if (store) store->SaveRun(report, run);
}

bool JobRunner::Settle(LiveRun& live, const std::vector<RunRecord>& records, Clock::time_point now) const {
  auto& run = live.run;
  if (run.ended || run.started.empty()) return false;
  const RunRecord* rec = RecordOf(records, run.started.back());
  // No record of its code (the records were forgotten): it ended as the run began.
  const Clock::time_point code_end = rec ? rec->ended.value_or(now) : run.started_at;
  if (rec && !rec->ended) return false;
  auto end = [&](const char* status, std::string message, Clock::time_point at) {
    run.status = status;
    run.message = std::move(message);
    run.ended = at;
    return true;
  };
  if (rec && rec->state.status == "stopped") {
    run.stopped_by = rec->stopped_by;
    return end("stopped", rec->state.message, code_end);
  }
  if (NextOf(run).empty() || live.page_done) {
    size_t done = 0, failed = 0;
    for (const auto& c : run.started) {
      const RunRecord* r = RecordOf(records, c);
      if (r && r->state.status == "done") ++done;
      if (r && r->state.status == "error") ++failed;
    }
    const size_t n = run.codes.size(), left = n - std::min(n, run.started.size());
    if (failed == 0 && left == 0 && done == n)
      return end("done", fmt::Sprintf("✅ Proses selesai: %d %s", n, cfg_.unit), code_end);
    std::string text = fmt::Sprintf("⚠️ Proses selesai: %d dari %d %s selesai", done, n, cfg_.unit);
    if (failed > 0) text += fmt::Sprintf(", %d gagal", failed);
    if (left > 0) text += fmt::Sprintf(", %d tidak dijalankan", left);
    return end("done", std::move(text), code_end);
  }
  const auto since = std::max(live.seen, code_end);
  if (now - since < cfg_.page_timeout) return false;
  return end("stopped", kRunPageClosed, since + cfg_.page_timeout);
}

JobRunner::ReportState JobRunner::StateOf(const std::string& report) {
  std::shared_ptr<RunStore> store;
  {
    std::lock_guard lock(mu_);
    store = run_store_;
  }
  bool unread;
  {
    std::lock_guard lock(report_runs_mu_);
    unread = !report_runs_loaded_.count(report);
  }
  if (unread && store) {
    // A run of an earlier process: its page is judged from its last code's end.
    if (auto stored = store->LoadRun(report)) {
      std::lock_guard lock(report_runs_mu_);
      if (report_runs_loaded_.insert(report).second && *stored && !report_runs_.count(report))
        report_runs_[report] = LiveRun{std::move(**stored), {}};
    }
  }
  ReportState out;
  out.runs = RunsOf(report);
  out.restored = RestoredOf(report);
  bool ended_now = false;
  {
    std::lock_guard lock(report_runs_mu_);
    if (auto it = report_runs_.find(report); it != report_runs_.end()) {
      ended_now = Settle(it->second, out.runs, Clock::now());
      out.run = it->second.run;
    }
  }
  if (ended_now) SaveReportRun(report, *out.run);

  std::string running;
  for (const auto& r : out.runs)
    if (!r.ended) running = r.code;
  if (out.run && !out.run->ended) {
    const std::string code = !running.empty() ? running : NextOf(*out.run);
    out.busy = ReportBusy{code, out.run->user, BusyText(out.run->user, code, out.run->codes.size())};
  } else if (!running.empty()) {
    const RunRecord* rec = RecordOf(out.runs, running);
    out.busy = ReportBusy{running, rec->user, BusyText(rec->user, running, 0)};
  }
  return out;
}

bool JobRunner::KeepsModule(std::string_view module) const {
  std::lock_guard lock(mu_);
  return run_store_ && run_store_->Module() == module;
}

std::optional<ReportBusy> JobRunner::BusyFor(std::string_view module, const std::string& report) {
  {
    std::lock_guard lock(mu_);
    if (!run_store_ || run_store_->Module() != module) return std::nullopt;
  }
  return StateOf(report).busy;
}

Status JobRunner::AdmitToRun(const std::string& report, std::string_view code, const std::string& id,
                             const std::string& user, bool* ended, std::string* stopped_by) {
  auto state = StateOf(report);
  const auto& run = state.run;
  if (!id.empty()) {
    // A run stopped while its code under way still ends has not settled yet.
    std::optional<std::string> stopping;
    {
      std::lock_guard lock(report_runs_mu_);
      auto it = report_runs_.find(report);
      if (it != report_runs_.end() && it->second.run.id == id && it->second.stopping) stopping = it->second.stop_by;
    }
    if (run && run->id == id && !run->ended && run->user == user && !stopping) return {};
    // Its page was judged gone, it was stopped, or another run took the report.
    if (ended) *ended = true;
    if (run && run->id == id && !run->ended && stopping) {
      if (stopped_by) *stopped_by = *stopping;
      return Fail(StopWords(*stopping, ""), ErrorKind::Conflict);
    }
    if (run && run->id == id && run->ended && run->status == "stopped" && !run->stopped_by.empty()) {
      if (stopped_by) *stopped_by = run->stopped_by;
      return Fail(run->message, ErrorKind::Conflict);
    }
    if (run && run->id == id && run->ended)
      return Fail(fmt::Sprintf("Proses ini sudah berakhir: %s", run->message), ErrorKind::Invalid);
    return Fail("Proses ini sudah berakhir", ErrorKind::Invalid);
  }
  if (!run || run->ended) return {};
  // A browser that names the codes it starts next but not its run (an older page).
  if (run->user == user && Has(run->codes, code) && !Has(run->started, code)) return {};
  if (run->codes.size() > 1 && state.busy) return Fail(state.busy->text, ErrorKind::Conflict);
  return {};
}

std::string JobRunner::RunStarted(const std::string& report, std::string_view code, const std::string& id,
                                  std::string_view next, const std::string& user) {
  const std::string key(code);
  const auto now = Clock::now();
  ReportRun saved;
  bool fresh = false;
  // Its run was stopped between this start's admission and now.
  std::optional<std::string> stopped_by;
  {
    std::lock_guard lock(report_runs_mu_);
    auto it = report_runs_.find(report);
    const bool known = it != report_runs_.end() && it->second.run.user == user;
    const bool goes_on =
        known && !it->second.run.ended &&
        (id.empty() ? Has(it->second.run.codes, key) && !Has(it->second.run.started, key) : it->second.run.id == id);
    // Its page's end came between the admission and this start (a tab closing
    // as it starts its next code): the code belongs to that run, which stays
    // ended; a new run of it would show a plan that starts halfway.
    const bool late = known && !id.empty() && it->second.run.id == id && it->second.run.ended;
    if (goes_on || late) {
      auto& run = it->second.run;
      if (!Has(run.codes, key)) run.codes.push_back(key);
      run.started.push_back(key);
      if (goes_on) it->second.seen = now;
      if (it->second.stopping) stopped_by = it->second.stop_by;
      saved = run;
    } else {
      ReportRun run{.id = NewRunId(), .user = user, .codes = {key}, .started = {key}, .started_at = now};
      while (!next.empty() && run.codes.size() < 65) {
        auto comma = next.find(',');
        auto item = next.substr(0, comma);
        if (IsCode(item) && !Has(run.codes, item)) run.codes.emplace_back(item);
        next = comma == std::string_view::npos ? std::string_view() : next.substr(comma + 1);
      }
      report_runs_[report] = LiveRun{run, now};
      report_runs_loaded_.insert(report);
      saved = std::move(run);
      fresh = true;
    }
  }
  SaveReportRun(report, saved);
  if (stopped_by) StopJobsOf(report, *stopped_by);
  // A run of one code is held by its job alone.
  if (fresh && saved.codes.size() > 1) HoldRun(report, saved.id);
  return saved.id;
}

std::string JobRunner::StopWords(const std::string& by, std::string_view next) const {
  std::string text = by.empty() ? "🛑 Proses dihentikan" : "🛑 Proses dihentikan oleh " + by;
  if (!next.empty()) text += " sebelum " + LabelOf(next);
  return text;
}

JobRunner::ReportStop JobRunner::StopForReport(const std::string& report, const std::string& by) {
  // Settles the run first: one that has ended is not stopped again.
  (void)StateOf(report);
  {
    std::lock_guard lock(report_runs_mu_);
    if (auto it = report_runs_.find(report); it != report_runs_.end() && !it->second.run.ended) {
      it->second.stopping = true;
      it->second.stop_by = by;
      it->second.started_at_stop = it->second.run.started.size();
    }
  }
  ReportStop out;
  if (auto codes = StopJobsOf(report, by); !codes.empty()) {
    // The stopped code's end ends the run, naming who stopped it.
    out.code = codes.front();
    return out;
  }
  ReportRun ended;
  {
    std::lock_guard lock(report_runs_mu_);
    auto it = report_runs_.find(report);
    if (it == report_runs_.end() || it->second.run.ended || !it->second.stopping) return out;
    auto& run = it->second.run;
    // A code its page started meanwhile is stopped by its own start (RunStarted).
    if (run.started.size() != it->second.started_at_stop) {
      out.code = run.started.back();
      return out;
    }
    out.code = NextOf(run);
    out.run_ended = true;
    out.message = StopWords(by, out.code);
    run.status = "stopped";
    run.stopped_by = by;
    run.message = out.message;
    run.ended = Clock::now();
    ended = run;
  }
  SaveReportRun(report, ended);
  // The keeper gives the run's hold back.
  holds_cv_.notify_all();
  return out;
}

void JobRunner::HoldRun(const std::string& report, const std::string& id) {
  std::string module;
  {
    std::lock_guard lock(mu_);
    if (!run_store_) return;
    module = run_store_->Module();
  }
  auto hold = HoldReportForRun(module, report);
  if (!hold) {
    // Its jobs still hold the report while they run.
    logger::Printf("⚠️ Laporan %s %s: kunci laporan di database bank tidak dapat dipegang di antara dua %s: %s", module,
                   report, cfg_.unit, hold.error().Message());
    return;
  }
  auto held = std::make_shared<ReportHold>(std::move(*hold));
  RunHold replaced;
  {
    std::lock_guard lock(holds_mu_);
    if (keeper_stop_) return;  // `held` goes back as this returns
    replaced = std::exchange(run_holds_[report], RunHold{id, std::move(held)});
    if (!keeper_started_) {
      keeper_started_ = true;
      keeper_.Add([this] {
        // Outside any request's or job's watch: the keeper outlives them.
        database::WatchScope none(nullptr);
        KeepRunHolds();
      });
    }
  }
  holds_cv_.notify_all();
}

void JobRunner::KeepRunHolds() {
  std::unique_lock lock(holds_mu_);
  while (!keeper_stop_) {
    if (run_holds_.empty())
      holds_cv_.wait(lock);
    else
      holds_cv_.wait_for(lock, std::chrono::seconds(1));
    if (keeper_stop_) break;
    std::vector<std::pair<std::string, std::string>> held;
    for (const auto& [report, h] : run_holds_) held.emplace_back(report, h.id);
    lock.unlock();
    std::vector<std::pair<std::string, std::string>> ended;
    for (const auto& [report, id] : held) {
      // Settles the run: its last code ended, its page said so or is gone.
      auto run = StateOf(report).run;
      if (!run || run->id != id || run->ended) ended.emplace_back(report, id);
    }
    std::vector<std::shared_ptr<ReportHold>> given_back;
    lock.lock();
    for (const auto& [report, id] : ended)
      if (auto it = run_holds_.find(report); it != run_holds_.end() && it->second.id == id) {
        given_back.push_back(std::move(it->second.hold));
        run_holds_.erase(it);
      }
    lock.unlock();
    given_back.clear();
    lock.lock();
  }
}

void JobRunner::RunSeen(const std::string& id) {
  if (id.empty()) return;
  std::lock_guard lock(report_runs_mu_);
  for (auto& [report, live] : report_runs_)
    if (live.run.id == id && !live.run.ended) live.seen = Clock::now();
}

void JobRunner::RunEnded(const std::string& report, const std::string& id, bool page_closed) {
  {
    std::lock_guard lock(report_runs_mu_);
    auto it = report_runs_.find(report);
    if (it == report_runs_.end() || id.empty() || it->second.run.id != id || it->second.run.ended) return;
    if (!page_closed) {
      it->second.page_done = true;
    } else if (!NextOf(it->second.run).empty()) {
      // The code it is on finishes; nothing after it starts.
      auto& run = it->second.run;
      run.status = "stopped";
      run.message = kRunPageClosed;
      run.ended = Clock::now();
    }
  }
  // Settles and saves the end.
  auto state = StateOf(report);
  if (page_closed && state.run && state.run->id == id && state.run->ended) SaveReportRun(report, *state.run);
  holds_cv_.notify_all();
}

}  // namespace tarvik::service::report
