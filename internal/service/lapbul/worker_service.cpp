/*
 * Runs the form computations as background jobs that write to work copies, so a report keeps its
 * previous rows until its form has ended well. A start through jobs_ reaches a registered body
 * that reads the month and enters runSingle or runParallel; StartSingle and StartParallel enter
 * them directly with a month already read. Both take one snapshot of the context for the whole run
 * and pass a finished result to WorkCopies::Finish. A parallel run places beforeParallelCopy,
 * startParallelRun and closeParallelRun around its tasks, in that order. Worker maps and hooks are
 * shared under workers_mu_, which is released before a worker or hook is called.
 */
#include "internal/service/lapbul/worker_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "config/manager.h"
#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/interbank_workers.h"
#include "internal/service/lapbul/form06_worker.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/run_store.h"
#include "internal/service/report/source_check.h"
#include "internal/service/report/work_copy.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

// A job code as the clerk reads the form: "09_1" is Form 09.1, "011" Form 01.1,
// "0007" Form 00.07.
std::string FormLabel(std::string_view code) {
  const std::string c = text::ToLower(code);
  if (c == "updatedata" || c == "update-data") return "Update Data";
  std::string n = c;
  // The underscore is tested before the lengths, because "09_1" also has four characters and would
  // otherwise be cut into "09._1". Of the plain four-character codes, "0901" drops its third
  // character and gives "09.1", while "0016" keeps both last digits as "00.16". A two-character
  // code such as "06" passes unchanged.
  if (auto u = c.find('_'); u != std::string::npos)
    n = c.substr(0, u) + "." + c.substr(u + 1);
  else if (c.size() == 3)
    n = c.substr(0, 2) + "." + c.substr(2);
  else if (c.size() == 4 && c.starts_with("00"))
    n = "00." + c.substr(2);
  else if (c.size() == 4)
    n = c.substr(0, 2) + "." + (c[2] == '0' ? c.substr(3) : c.substr(2));
  return "Form " + n;
}

report::RunnerConfig LapbulRunnerConfig() {
  report::RunnerConfig c;
  c.log_tag = "[LAPBUL %s]";
  c.msg_start_single = "🚀 Memulai perhitungan %s...";
  c.msg_start_parallel = "🚀 Memulai perhitungan %s per kantor...";
  c.msg_done = "✅ %s selesai";
  c.code_text = JobLabel;
  // Codes that run the same worker on the same tables.
  c.alias_groups = {
      {"09", "091", "0901", "09_1"}, {"14", "141", "1401", "14_1"}, {"062", "06_2"}, {"061", "06_1"},
      {"updatedata", "update-data"},
  };
  // The phase says its own stop, whenever the stop lands and under either code.
  c.stop_messages = {{"updatedata", kUpdateDataStoppedMessage}};
  c.label = FormLabel;
  return c;
}

// Evaluated in the constructor's initializer list, before any worker is registered, so nothing
// here may depend on the dispatch maps. `reads` keeps a pointer, so what FormDependencies() refers
// to has to outlive the runner.
report::ModuleJobsConfig LapbulJobsConfig() {
  report::ModuleJobsConfig c;
  c.runner = LapbulRunnerConfig();
  report::CheckReportsOf(c, LapbulLifecycle(), ErrorKind::NotFound);
  c.reads = &FormDependencies();
  c.not_computed = NotComputedCodes();
  return c;
}

// The month the job was accepted for: a report's period is a month, so a text
// the report check let through that names none (or names a day) ends the job
// before any work, with the words the month is read with.
Result<report::Period> JobMonth(const report::JobRequest& req) {
  // Two failures are kept apart: a text without a readable month returns the error of Month()
  // itself, while a text that gives a month but left req.period unset is refused as Invalid.
  auto month = req.Month();
  if (month && !req.period)
    return Fail(fmt::Sprintf("format periode tidak valid: %s", req.periode), ErrorKind::Invalid);
  return month;
}

std::string Elapsed(std::chrono::steady_clock::time_point since) {
  // The steady clock keeps the duration right when the system time is changed during a run. The
  // count is cut to whole milliseconds: 950 gives "950ms", and from 1000 on it is divided, so
  // 12345 is formatted from 12.345 with an "s" behind it.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  if (ms < 1000) return std::to_string(ms) + "ms";
  return fmt::FormatDouble(static_cast<double>(ms) / 1000.0) + "s";
}

// Distinct non-empty values of one column, ascending.
Result<std::vector<std::string>> DistinctList(database::Executor& db, const std::string& table,
                                              const std::string& column) {
  // Only the column is quoted here; `table` goes into the statement as given, so callers pass a
  // name already built by database::Qualified.
  std::string col = database::Quote(column);
  // The alias v lets the rows be read the same way for whatever column is asked. As NULL and empty
  // values are filtered out, a table with rows can still give an empty list, and each caller has
  // its own fallback for that. The sort fixes the order in which offices and products enter the
  // plan.
  auto rows = db.Query("SELECT DISTINCT " + col + " AS v FROM " + table + " WHERE " + col + " IS NOT NULL AND " + col +
                       " <> '' ORDER BY " + col);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(r["v"].Text());
  return out;
}

// The report tables a single form empties and refills or corrects, by every
// code of the form. Its run works on copies holding their rows (the template
// rows copied when the report was made, users' corrections), put in place
// only when it ends "done"; a form whose worker empties its table before
// anything else starts from empty copies instead, as copying the previous
// result (200,000 deposits at a bank's size) only to empty it cost a second.
// Forms that change their rows in one transaction or statement (00.8, 00.18,
// 06.2) need none.
struct SingleFormWork {
  // Names without the report prefix; runSingle puts the prefix and an underscore in front, so
  // "lbi_2018_01" becomes prefix + "_lbi_2018_01".
  std::vector<std::string> tables;
  report::WorkCopies::Start start = report::WorkCopies::Start::kWithRows;
};

// The pointer leads into a static map that is not changed after it is built, so it stays valid and
// can be read from several jobs at once. Null means that the form has no work copies and its
// worker runs on the report's own tables.
const SingleFormWork* SingleFormTables(const std::string& code) {
  using Tables = std::vector<std::string>;
  static const std::map<std::string, SingleFormWork> tables = [] {
    std::map<std::string, SingleFormWork> m;
    auto add = [&m](std::initializer_list<const char*> codes, Tables t) {
      for (const char* c : codes) m[c] = {t};
    };
    // Use this only for a worker that rebuilds the whole table. A worker that corrects rows
    // already there would find none in an empty copy, and the template rows and corrections would
    // be lost when the copy is put in place.
    auto refilled = [&m](const char* code, const char* table) {
      m[code] = {{table}, report::WorkCopies::Start::kEmpty};
    };
    add({"01"}, {"lbi_2018_01"});
    add({"02"}, {"lbi_2018_02"});
    add({"011"}, {"lbi_2018_01_1"});
    // Both tables are copied whichever of the four codes started the job, and one Finish call
    // covers the two.
    add({"09", "091", "0901", "09_1"}, {"lbi_2018_09", "lbi_2018_09_1"});
    add({"10"}, {"lbi_2018_10"});
    add({"14", "141", "1401", "14_1"}, {"lbi_2018_14", "lbi_2018_14_1"});
    add({"05"}, {"lbi_2018_05"});
    refilled("07", "lbi_2018_07");
    add({"08"}, {"lbi_2018_08"});
    refilled("12", "lbi_2018_12");
    add({"13"}, {"lbi_2018_13"});
    add({"17"}, {"lbi_2018_17"});
    add({"0007"}, {"lbi_2018_00_7"});
    add({"0015"}, {"lbi_2018_00_15"});
    return m;
  }();
  auto it = tables.find(text::ToLower(code));
  return it == tables.end() ? nullptr : &it->second;
}

}  // namespace

// Keys are looked up exactly as written, without folding case. "061" and "06_1" fill the same
// table, and their alias group in LapbulRunnerConfig is what keeps them from running side by side.
// "0016" has no product table and so runs once per office.
const std::map<std::string, ParallelForm>& ParallelForms() {
  static const std::map<std::string, ParallelForm> forms = {
      {"06", {"lbi_2018_06", "kre_produk"}},     {"061", {"lbi_2018_06_1", "kre_produk"}},
      {"06_1", {"lbi_2018_06_1", "kre_produk"}}, {"11", {"lbi_2018_11", "tab_produk"}},
      {"15", {"lbi_2018_15", "kre_produk"}},     {"0016", {"lbi_2018_00_16", ""}},
  };
  return forms;
}

// jobs_ is built last, as the last member declared, so the maps and the mutex exist before the
// calls in the body register anything. Its initializer reads the member ctx_ because the parameter
// of nearly the same name has been moved from by then.
WorkerService::WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                             std::shared_ptr<AccService> acc)
    : ctx_(std::move(ctx)),
      sys_param_(std::move(sys_param)),
      acc_(std::move(acc)),
      jobs_(ctx_, LapbulJobsConfig(), report::NewTableRunStore(ctx_, LapbulLifecycle().RunsModule())) {
  RegisterLedgerWorkers(*this);
  RegisterUpdateDataWorker(*this);
  RegisterDepositAssetWorkers(*this);
  RegisterInterbankWorkers(*this);
  RegisterForm06Workers(*this);
}

WorkerService::~WorkerService() = default;

void WorkerService::RegisterSingle(std::initializer_list<std::string> codes, SingleWorker w) {
  {
    std::lock_guard lock(workers_mu_);
    // Each code gets its own copy of the worker under a lower-case key, the form in which
    // executeSingleTask looks it up. Registering a code again replaces the worker for later runs.
    for (const auto& c : codes) single_[text::ToLower(c)] = w;
  }
  // Runs after the lock is released, so workers_mu_ is not held while jobs_ does its own work. The
  // body captures only `this` and asks the job for its code, since `c` is gone by the time a job
  // runs; the worker is looked up at that moment too.
  for (const auto& c : codes)
    jobs_.Register(c, [this](report::Job& job, const report::DbContext&, const report::JobRequest& req) -> Status {
      logger::Printf("🚀 [LAPBUL Form %s] Memulai kalkulasi single task (periode: %s, prefix: %s)...", job.Code(),
                     req.periode, req.prefix);
      auto period = JobMonth(req);
      if (!period) return Fail(period.error());
      return runSingle(job, job.Code(), *period, req.prefix);
    });
}

// Unlike RegisterSingle, this stores the code as passed, and the later lookups do not fold case
// either. The code must therefore be spelled as in ParallelForms(), or runParallel refuses it.
void WorkerService::RegisterParallel(const std::string& code, ParallelWorker w) {
  {
    std::lock_guard lock(workers_mu_);
    parallel_[code] = std::move(w);
  }
  jobs_.Register(
      code,
      [this](report::Job& job, const report::DbContext&, const report::JobRequest& req) -> Status {
        auto period = JobMonth(req);
        if (!period) return Fail(period.error());
        // The empty product table makes ParallelProducts take the form's own; a caller that wants
        // another one goes through StartParallel.
        return runParallel(job, *period, req.prefix, "");
      },
      {}, report::JobRunner::Kind::Parallel);
}

// There is one such hook, so a second call replaces the first, whereas AddRunReset adds to a list.
// An empty function is allowed and switches the hook off, as resetForm06 tests it before the call.
void WorkerService::SetForm06CacheReset(std::function<void()> reset) {
  std::lock_guard lock(workers_mu_);
  form06_reset_ = std::move(reset);
}

// The hook must not be empty: runResets calls the entries untested, in the order they were added.
// The code is matched exactly, so a hook added under "061" does not run for a job started as
// "06_1".
void WorkerService::AddRunReset(const std::string& code, std::function<void()> reset) {
  std::lock_guard lock(workers_mu_);
  run_resets_[code].push_back(std::move(reset));
}

void WorkerService::AddRunStart(const std::string& code, RunStart start) {
  std::lock_guard lock(workers_mu_);
  run_starts_[code].push_back(std::move(start));
}

// The list is copied under the lock and called without it. The mutex is not recursive, so a hook
// that registers something or starts a lookup here would otherwise deadlock.
void WorkerService::runResets(const std::string& code) {
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard lock(workers_mu_);
    if (auto it = run_resets_.find(code); it != run_resets_.end()) resets = it->second;
  }
  for (auto& r : resets) r();
}

void WorkerService::resetForm06() {
  std::function<void()> reset;
  {
    std::lock_guard lock(workers_mu_);
    reset = form06_reset_;
  }
  if (reset) reset();
}

Result<bool> WorkerService::StartHitung(const std::string& code, const std::string& periode, const std::string& prefix,
                                        const report::JobRunner::Caller& caller) {
  return jobs_.StartJob(code, report::JobRequest{periode, prefix, {}}, caller);
}

progress::ProgressState WorkerService::GetProgressOf(std::string_view code, std::string_view prefix) const {
  return jobs_.Runner().ProgressOf(code, prefix);
}

bool WorkerService::StartSingle(const std::string& code, const report::Period& period, const std::string& prefix,
                                report::RunOrigin origin) {
  // The captures are copies because the job runs on its own thread and can outlive the caller's
  // arguments.
  bool started = jobs_.Runner().Start(
      code, report::JobRunner::Kind::Single,
      [this, code, period, prefix](report::Job& job) { return runSingle(job, code, period, prefix); },
      std::move(origin));
  // Logged only for an accepted start. The job may already be under way by then, so its own lines
  // can come before this one.
  if (started)
    logger::Printf("🚀 [LAPBUL Form %s] Memulai kalkulasi single task (periode: %s, prefix: %s)...", code, period.text,
                   prefix);
  return started;
}

Status WorkerService::runSingle(report::Job& job, const std::string& code, const report::Period& period,
                                const std::string& prefix) {
  // Held to the end of the run: SetDB or SetDBName during the run changes what later jobs get, not
  // this one.
  auto ctx = ctx_->Get();
  const auto* work_of = SingleFormTables(code);
  // Without a database handle no copies can be made, so the worker is called with the context as
  // it is, just as for a form that needs no copies.
  if (!work_of || !ctx->db) return executeSingleTask(job, *ctx, code, period, prefix);
  report::WorkCopies copies(ctx->db, ctx->pelaporan_name);
  for (const auto& t : work_of->tables) {
    auto work = copies.Add(prefix + "_" + t, work_of->start);
    if (!work) {
      // A stop can itself make the copying fail, so it is looked at first and the run ends as
      // cancelled instead of showing an error to the user.
      if (job.Cancelled()) return Fail("proses dihentikan pengguna", ErrorKind::Cancelled);
      job.Update("error", 100, "❌ Error: " + work.error().Message());
      return Fail(work.error());
    }
  }
  // The run context is taken once the last copy has been added, so the worker finds the complete
  // set of work tables.
  Status body = executeSingleTask(job, copies.RunContext(*ctx), code, period, prefix);
  // The worker's status goes to Finish even when it failed, because Finish decides from it whether
  // the copies take the place of the report's tables.
  return copies.Finish(job, body);
}

bool WorkerService::StartParallel(const std::string& code, const report::Period& period, const std::string& prefix,
                                  const std::string& product_table, report::RunOrigin origin) {
  // The code is not captured, as runParallel asks the job for it. It has to be a key of
  // ParallelForms() as spelled there.
  return jobs_.Runner().Start(
      code, report::JobRunner::Kind::Parallel,
      [this, period, prefix, product_table](report::Job& job) {
        return runParallel(job, period, prefix, product_table);
      },
      std::move(origin));
}

Status WorkerService::executeSingleTask(report::Job& job, const report::DbContext& ctx, const std::string& code,
                                        const report::Period& period, const std::string& prefix) {
  SingleWorker w;
  {
    // The lock covers the lookup alone. Holding it through the worker would block registrations
    // and the lookups of other jobs for the length of a whole computation.
    std::lock_guard lock(workers_mu_);
    if (auto it = single_.find(text::ToLower(code)); it != single_.end()) w = it->second;
  }
  // An empty function stands for both cases, a code that was not registered and one registered
  // without a worker.
  if (!w) return Fail(fmt::Sprintf("worker tidak ditemukan untuk Form %s", code));
  return w(job, ctx, period, prefix);
}

// Called through plan.task for a single office and product, so the lookup is repeated for each
// combination and the lock is kept short. `product` is "" when the form runs per office alone.
Status WorkerService::executeParallelTask(report::Job& job, const report::DbContext& ctx, const std::string& code,
                                          const report::Period& period, const std::string& prefix,
                                          const std::string& office, const std::string& product,
                                          report::TaskTurn& turn) {
  ParallelWorker w;
  {
    std::lock_guard lock(workers_mu_);
    if (auto it = parallel_.find(code); it != parallel_.end()) w = it->second;
  }
  if (!w) return Fail(fmt::Sprintf("worker parallel tidak ditemukan untuk Form %s", code));
  return w(job, ctx, period, prefix, office, product, turn);
}

namespace {

// The offices a parallel form runs over: every office of the core, "001"
// without one.
Result<std::vector<std::string>> ParallelOffices(report::Job& job, database::Executor& db,
                                                 const report::DbContext& ctx) {
  auto offices = DistinctList(db, database::Qualified(ctx.main_name, "app_kode_kantor"), "sandi_cabang");
  // A failed read ends the run, because computing for "001" alone would pass off one office as the
  // whole bank. An empty list is different and does fall back to "001".
  if (!offices) {
    job.Update("error", 100, "❌ Gagal memuat daftar kantor: " + offices.error().Message());
    return Fail(offices.error());
  }
  if (offices->empty()) offices->push_back("001");
  return offices;
}

// The products of the form's product table (the request's, else the form's
// own): one "" without a table or when it cannot be read.
std::vector<std::string> ParallelProducts(database::Executor& db, const report::DbContext& ctx,
                                          const ParallelForm& form, const std::string& product_table) {
  std::vector<std::string> products;
  // Trimmed first, so a name of blanks counts as not given and the form's own table is used.
  std::string ptable(text::Trim(product_table));
  if (ptable.empty()) ptable = form.product_table;
  if (!ptable.empty()) {
    auto list = DistinctList(db, database::Qualified(ctx.main_name, ptable), "kode_produk");
    if (list) products = std::move(*list);
  }
  // The single "" keeps the number of combinations above zero: 12 offices and no products make 12
  // tasks. With an empty list there would be no tasks and no failures, and runParallel would
  // publish a form that nobody computed.
  if (products.empty()) products.push_back("");
  return products;
}

}  // namespace

Status WorkerService::runParallel(report::Job& job, const report::Period& period, const std::string& prefix,
                                  const std::string& product_table) {
  const std::string& code = job.Code();
  // Looked up before the connection is opened, so an unknown code ends without touching the
  // database.
  auto form = ParallelForms().find(code);
  if (form == ParallelForms().end()) return Fail(fmt::Sprintf("worker parallel tidak ditemukan untuk Form %s", code));
  {
    // Without its worker the form's table must not be emptied.
    std::lock_guard lock(workers_mu_);
    if (auto it = parallel_.find(code); it == parallel_.end() || !it->second)
      return Fail(fmt::Sprintf("worker parallel tidak ditemukan untuk Form %s", code));
  }
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) {
    job.Update("error", 100, "❌ Gagal memuat daftar kantor: " + conn.error().Message());
    return Fail(conn.error());
  }
  // A reference into what conn gives access to; conn and ctx have to stay in scope until
  // closeParallelRun has used it.
  auto& db = **conn;
  auto offices = ParallelOffices(job, db, *ctx);
  if (!offices) return Fail(offices.error());
  const std::vector<std::string> products = ParallelProducts(db, *ctx, form->second, product_table);

  auto started = std::chrono::steady_clock::now();
  // At least 1, since neither list can be empty here; 12 offices and 5 products give 60. It serves
  // the log lines only, as the plan carries the lists themselves.
  int64_t total = static_cast<int64_t>(offices->size() * products.size());
  logger::Printf("🚀 [LAPBUL Form %s] Memulai kalkulasi paralel (%d kantor, %d produk, total %d kombinasi)...", code,
                 offices->size(), products.size(), total);
  // Said in the clerk's words: a form without products runs per office alone.
  const std::string scope = products.size() > 1 || !products.front().empty()
                                ? fmt::Sprintf("%d kantor × %d produk", offices->size(), products.size())
                                : fmt::Sprintf("%d kantor", offices->size());
  job.Update("processing", 5, fmt::Sprintf("🔄 Menghitung %s...", scope));

  // Gets ctx and not run_ctx, because it reads the report's own table. It must stay ahead of
  // copies.Add.
  if (auto st = beforeParallelCopy(job, *ctx, prefix); !st) return st;
  // The form fills a work copy of its table; the report keeps its previous rows
  // (users' corrections included) until the form ends "done".
  report::WorkCopies copies(ctx->db, ctx->pelaporan_name);
  if (auto work = copies.Add(prefix + "_" + form->second.table); !work) {
    job.Update("error", 100, "❌ Error: " + work.error().Message());
    return Fail(work.error());
  } else {
    logger::Printf("🧹 [LAPBUL Form %s] Tabel kerja sebelum hitung: %s", code, *work);
  }
  // From here on the workers and the closing steps get run_ctx, which leads them to the work copy,
  // while ctx still names the report's tables. Passing ctx to a task would write into the report
  // before the form has ended.
  const report::DbContext run_ctx = copies.RunContext(*ctx);
  if (auto st = startParallelRun(job, run_ctx, prefix, *offices, products); !st) return st;

  report::ParallelPlan plan;
  plan.offices = *offices;
  plan.products = products;
  // Capturing by reference is enough here, unlike in StartParallel, because the plan is used up
  // within this function while its locals are alive.
  plan.task = [&](const std::string& office, const std::string& product, report::TaskTurn& turn) {
    return executeParallelTask(job, run_ctx, code, period, prefix, office, product, turn);
  };
  auto out = report::RunParallel(job, plan);
  // Runs before the outcome is looked at, so the caches are cleared after a stop or a failure too.
  // It also has to come before Finish, so that the closing corrections are in the copy when it is
  // put in place.
  Status closed = closeParallelRun(job, db, run_ctx, prefix);

  // A stop is tested before the closing status and the failure count, as tasks cut short may have
  // failed for that reason alone. Returning without Finish leaves the report's previous rows in
  // place.
  if (job.Cancelled()) {
    // The message names the user as the one who stopped the run, so it is left out when a shutdown
    // did.
    if (!job.StoppedByShutdown()) logger::Printf("🛑 [LAPBUL Form %s] Kalkulasi paralel dihentikan pengguna", code);
    return {};
  }
  if (!closed) {
    logger::Printf("❌ [LAPBUL Form %s] Gagal menyelesaikan kalkulasi paralel: %v", code, closed.error());
    return closed;
  }
  if (out.failures == 0) {
    // Finish comes before the "done" update: whoever sees "done" can read the new rows, and a
    // failed Finish does not show as success.
    if (auto st = copies.Finish(job, {}); !st) return st;
    logger::Printf("✅ [LAPBUL Form %s] Semua %d kombinasi berhasil diselesaikan dalam %s", code, total,
                   Elapsed(started));
    job.Update("done", 100, fmt::Sprintf("✅ %s selesai dihitung untuk %s", JobLabel(code), scope));
    return {};
  }
  logger::Printf("⚠️ [LAPBUL Form %s] Selesai paralel dalam %s dengan %d kegagalan (berhasil: %d/%d)", code,
                 Elapsed(started), out.failures, out.successes, total);
  // Failed combinations leave the form incomplete: the job must not read "done".
  return Fail(fmt::Sprintf("Selesai dengan %d catatan kantor; kesalahan pertama %s", out.failures, out.first_error));
}

Status WorkerService::beforeParallelCopy(report::Job& job, const report::DbContext& ctx, const std::string& prefix) {
  const std::string& code = job.Code();
  // The dates users corrected are read before the table is emptied.
  if (code == "06") {
    resetForm06();
    // Ends the run here, before the copy is made, because going on would compute the form without
    // the dates users corrected.
    if (auto st = tanggal_akad_.Preload(ctx, prefix); !st) {
      job.Update("error", 100, "❌ Error: Gagal membaca tanggal akad Form 06: " + st.error().Message());
      return st;
    }
  } else if (code == "061" || code == "06_1") {
    resetForm06();
  }
  runResets(code);
  return {};
}

Status WorkerService::startParallelRun(report::Job& job, const report::DbContext& run_ctx, const std::string& prefix,
                                       const std::vector<std::string>& offices,
                                       const std::vector<std::string>& products) {
  const std::string& code = job.Code();
  std::vector<RunStart> starts;
  {
    std::lock_guard lock(workers_mu_);
    if (auto it = run_starts_.find(code); it != run_starts_.end()) starts = it->second;
  }
  // The hooks run before the Form 00.16 preparation and before the first task, so per-run data can
  // be built from the full lists of offices and products.
  for (auto& start : starts) start(offices, products);
  if (code == "0016") {
    if (auto st = PrepareForm0016Run(run_ctx, prefix, offices); !st) {
      job.Update("error", 100, "❌ Error: " + st.error().Message());
      return Fail(st.error());
    }
  }
  return {};
}

// Closes the run on the work copy, not on the report. The Form 15 statement has no WHERE and so
// sets every row: 100 written off, 130 collected and 20 added give 100 - 130 + 20 = -10, stored as
// 0, while 70 collected gives 50. It reads none of the column it writes, so repeating it gives the
// same result. It is skipped after a stop, when the copy is not put in place.
Status WorkerService::closeParallelRun(report::Job& job, database::Executor& db, const report::DbContext& run_ctx,
                                       const std::string& prefix) {
  const std::string& code = job.Code();
  // Collects the outcome of the closing steps instead of returning at the first failure, so the
  // caches below are cleared in any case and the error still reaches the caller through Result().
  report::JobWrites closing;
  // Called for a stopped run as well, with the flag telling it so, because PrepareForm0016Run has
  // already run by then.
  if (code == "0016") closing.Check("penutupan Form 00.16", FinishForm0016Run(run_ctx, prefix, job.Cancelled()));
  if (code == "06") {
    // Counterpart of the Preload in beforeParallelCopy: the dates belong to this run of the
    // prefix, and the next run reads them anew.
    tanggal_akad_.Clear(prefix);
    resetForm06();
  } else if (code == "061" || code == "06_1") {
    resetForm06();
  } else if (code == "15" && !job.Cancelled()) {
    // Interest collected above the interest written off leaves nothing owed.
    closing.Exec(db, "Form 15 tgk_bunga",
                 "UPDATE " + LapbulLifecycle().ReportTable(run_ctx, prefix, "lbi_2018_15") +
                     " SET tgk_bunga = GREATEST(0, tgk_bunga_hapus_buku - tgk_bunga_akum_tertagih + "
                     "tgk_bunga_akum_tamb_bunga)");
  }
  runResets(code);
  return closing.Result();
}

std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<SysParamService> sys_param,
                                                std::shared_ptr<AccService> acc) {
  // Stays empty without a manager or a configuration, and is handed to the ContextHolder like
  // that.
  std::string name;
  if (cfg) {
    if (auto c = cfg->GetConfig()) name = c->database_main.name;
  }
  // A null handle does not prevent construction: the service can be built before the database is
  // reachable and given a handle later through SetDB.
  database::Handle db = pool ? pool->GetMain() : nullptr;
  auto holder = std::make_shared<report::ContextHolder>(std::move(db), name);
  return std::make_shared<WorkerService>(std::move(holder), std::move(sys_param), std::move(acc));
}

}  // namespace tarvik::service::lapbul
