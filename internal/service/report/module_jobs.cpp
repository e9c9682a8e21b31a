#include "internal/service/report/module_jobs.h"

#include <memory>
#include <mutex>
#include <optional>

#include "internal/service/report/lifecycle.h"
#include "internal/service/report/sent_report.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/os.h"
#include "pkg/progress/progress.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

namespace {

// While any job runs, the allocator keeps up to 4 MiB free at the top of each
// heap: the server fixes the size of mapped blocks, which also fixes the trim
// size at 128 KiB, and a job's batches would each grow the heap and fault its
// pages in afresh (a tenth of the SLIK computation's processor time). When the
// last job ends the small trim size returns, for idle requests, and the memory
// the jobs freed is handed back: at 50,000 loans about 90 MiB stayed resident
// after every run of the SLIK computation.
class JobMemory {
 public:
  JobMemory() {
    std::lock_guard lock(Mu());
    if (Running()++ == 0) osx::KeepFreeMemory(size_t(4) << 20);
  }
  ~JobMemory() {
    std::lock_guard lock(Mu());
    if (--Running() == 0) osx::KeepFreeMemory(size_t(128) << 10);
    osx::ReturnFreeMemory();
  }
  JobMemory(const JobMemory&) = delete;
  JobMemory& operator=(const JobMemory&) = delete;

 private:
  static std::mutex& Mu() {
    static std::mutex mu;
    return mu;
  }
  static int& Running() {
    static int running = 0;
    return running;
  }
};

}  // namespace

void CheckReportsOf(ModuleJobsConfig& cfg, const Lifecycle& lc, ErrorKind unregistered) {
  cfg.sent_codes = {lc.Spec().kode_laporan};
  cfg.prefix_well_formed = [&lc](std::string_view p) { return lc.PrefixWellFormed(p); };
  cfg.check_report = [&lc, unregistered](database::Executor& db, const std::string& prefix,
                                         const std::string& periode) -> Status {
    auto st = lc.CheckJobReport(db, prefix, periode);
    if (!st && st.error().Is(ErrorKind::NotFound)) return Fail(st.error().Message(), unregistered);
    return st;
  };
}

ModuleJobs::ModuleJobs(std::shared_ptr<ContextHolder> ctx, ModuleJobsConfig cfg, std::shared_ptr<RunStore> store)
    : ctx_(std::move(ctx)), cfg_(std::move(cfg)), runner_(cfg_.runner) {
  if (store) {
    module_ = store->Module();
    runner_.SetRunStore(std::move(store));
  }
}

void ModuleJobs::Register(std::string_view code, ModuleJobBody body, std::function<bool()> admin_only,
                          JobRunner::Kind kind) {
  {
    std::lock_guard lock(mu_);
    jobs_[progress::NormalizeKey(code)] = Entry{std::move(body), kind};
    spellings_.insert(std::string(code));
  }
  runner_.Declare(code, std::move(admin_only));
}

bool ModuleJobs::Registered(std::string_view code) const {
  std::lock_guard lock(mu_);
  return jobs_.count(progress::NormalizeKey(code)) > 0;
}

Result<bool> ModuleJobs::StartJob(std::string_view code, const JobRequest& req, const JobRunner::Caller& caller) {
  const std::string key = progress::NormalizeKey(code);
  Status known = runner_.Admit(code, {.admin = true});
  if (known && cfg_.exact_codes) {
    std::lock_guard lock(mu_);
    if (!spellings_.count(std::string(code)))
      known = Fail(fmt::Sprintf(cfg_.runner.msg_unknown_code, std::string(code)), ErrorKind::Invalid);
  }
  if (!known) {
    if (cfg_.unknown_code_entry && !runner_.IsRunning(key)) {
      runner_.Store().Init(key, fmt::Sprintf(cfg_.runner.msg_start_single, shown(code)));
      runner_.Store().Update(key, "error", 100, known.error().Message());
    }
    return Fail(known.error());
  }
  auto started = startKnown(code, key, req, caller);
  // A refused start must not leave an earlier run's end as its outcome.
  if (!started) runner_.Refused(key, req.prefix, started.error().Message());
  return started;
}

Result<bool> ModuleJobs::startKnown(std::string_view code, const std::string& key, const JobRequest& req,
                                    const JobRunner::Caller& caller) {
  if (cfg_.prefix_well_formed && !cfg_.prefix_well_formed(req.prefix))
    return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", req.prefix), ErrorKind::Invalid);
  // From the report check to the job's end: a delete or restore of the report
  // waits its turn (it finds the run, or the start finds the report gone), here
  // and, through the bank's lock, on every installation of the bank.
  auto hold = std::make_shared<std::optional<ReportHold>>();
  if (!module_.empty() && !req.prefix.empty()) {
    auto held = HoldReportForStart(module_, req.prefix);
    if (!held) return Fail(held.error());
    hold->emplace(std::move(*held));
  }
  auto ctx = ctx_->Get();
  auto db = Connection(*ctx);
  if (!db) return Fail(db.error());
  if (cfg_.check_report)
    if (auto st = cfg_.check_report(**db, req.prefix, req.periode); !st) return Fail(st.error());
  if (auto st = runner_.Admit(code, caller); !st) return Fail(st.error());
  if (!cfg_.sent_codes.empty()) {
    const std::string action = "Proses " + runner_.LabelOf(code);
    if (auto st = CheckSentChange(**db, {cfg_.sent_codes, req.prefix}, req.confirm_sent, action, caller.user); !st)
      return Fail(st.error());
  }
  if (cfg_.reads)
    if (auto st = CheckSources(**db, ctx->pelaporan_name, runner_, *cfg_.reads, key, req.prefix); !st)
      return Fail(st.error());
  Entry entry;
  {
    std::lock_guard lock(mu_);
    if (auto it = jobs_.find(key); it != jobs_.end()) entry = it->second;
  }
  if (!entry.body) return Fail(fmt::Sprintf(cfg_.runner.msg_unknown_code, std::string(code)), ErrorKind::Invalid);
  const std::string run_code = cfg_.code_as_sent ? std::string(code) : key;
  JobRequest run = req;
  // The report check compares as the database does, blanks at the end ignored.
  if (auto period = Period::Day(text::Trim(std::string_view(req.periode)))) run.period = std::move(*period);
  bool started = runner_.Start(
      run_code, entry.kind,
      [ctx, run = std::move(run), body = std::move(entry.body), hold](Job& job) {
        JobMemory memory;
        // Given back as the job ends, however it ends.
        struct GiveBack {
          std::optional<ReportHold>& hold;
          ~GiveBack() { hold.reset(); }
        } give_back{*hold};
        return body(job, *ctx, run);
      },
      RunOrigin{req.prefix, caller.user});
  if (started && !cfg_.log_started.empty()) logger::Printf(cfg_.log_started, shown(run_code), req.periode, req.prefix);
  return started;
}

void ModuleJobs::StopJob(std::string_view code, const std::string& by) {
  if (!cfg_.log_stop.empty()) logger::Printf(cfg_.log_stop, shown(code));
  runner_.Stop(code, by);
}

JobRunner::ReportStop ModuleJobs::StopReport(const std::string& report, const std::string& by) {
  auto out = runner_.StopForReport(report, by);
  if (out.run_ended)
    logger::Printf("%s (laporan %s)", out.message, report);
  else if (!out.code.empty() && !cfg_.log_stop.empty())
    logger::Printf(cfg_.log_stop, shown(out.code));
  return out;
}

std::string ModuleJobs::shown(std::string_view code) const {
  return cfg_.runner.code_upper ? text::ToUpper(code) : std::string(code);
}

}  // namespace tarvik::service::report
