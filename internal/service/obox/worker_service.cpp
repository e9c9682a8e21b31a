/*
 * Runs the OBOX form calculations as report jobs. The constructor registers a callback per form;
 * Start asks for one by its lowercased code, and the callback packs the request into a TaskContext
 * for run. There the form's table gets a work copy, the task is built by its factory from tasks_
 * and run, and WorkCopies::Finish takes the outcome. TaskContext::Target names the table to fill,
 * so the context must carry the work copy's name before the task is made.
 */
#include "internal/service/obox/worker_service.h"

#include <algorithm>

#include "config/manager.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/report/run_store.h"
#include "internal/service/report/source_check.h"
#include "internal/service/report/work_copy.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

report::RunnerConfig OboxRunnerConfig() {
  report::RunnerConfig c;
  c.log_tag = "[OBOX Form %s]";
  c.msg_start_single = "🚀 Memulai perhitungan Form %s...";
  c.msg_start_parallel = c.msg_start_single;
  c.msg_done = "✅ Form %s selesai dihitung dan disimpan.";
  c.msg_stop = "🛑 Proses Form %s dihentikan oleh pengguna.";
  c.error_prefix = "";
  c.code_upper = true;
  c.log_failed = "❌ %s Gagal perhitungan setelah %s: %v";
  c.log_done = "✅ %s Selesai dihitung dan disimpan dalam %s";
  c.log_stopped = "🛑 %s Perhitungan dihentikan pengguna";
  c.msg_unknown_code = "Form code '%s' tidak dikenali";
  c.label = OutputRule().label;
  return c;
}

report::ModuleJobsConfig OboxJobsConfig() {
  report::ModuleJobsConfig c;
  c.runner = OboxRunnerConfig();
  // Only a registered OBOX report's prefix names tables, for its own period.
  report::CheckReportsOf(c, OboxLifecycle(), ErrorKind::Invalid);
  // Only the address is kept, so FormDependencies must return an object that outlives the jobs.
  c.reads = &FormDependencies();
  c.unknown_code_entry = true;
  c.not_computed = OutputRule().not_computed;
  c.log_started = "🚀 [OBOX Form %s] Memulai perhitungan (periode: %s, prefix: %s)...";
  c.log_stop = "🛑 [OBOX Form %s] Menghentikan proses...";
  return c;
}

}  // namespace

// jobs_ is built from the member ctx_, as the parameter has been moved from by then. This holds
// only while ctx_ is declared before jobs_, since members are initialised in declaration order.
WorkerService::WorkerService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                             std::shared_ptr<AccService> acc, TaskTable tasks)
    : ctx_(std::move(ctx)),
      sys_param_(std::move(sys_param)),
      acc_(std::move(acc)),
      tasks_(std::move(tasks)),
      jobs_(ctx_, OboxJobsConfig(), report::NewTableRunStore(ctx_, OboxLifecycle().RunsModule())) {
  for (const auto& f : Forms()) {
    // The callback holds this and a pointer into the list from Forms(), so both must outlive the
    // jobs. Admin-only forms pass a predicate that returns true, the others an empty function.
    jobs_.Register(
        f.code,
        [this, form = &f](report::Job& job, const report::DbContext& ctx, const report::JobRequest& req) {
          // A period the start could not read names today, as it always has.
          return run(job, TaskContext{.form = form,
                                      .db = ctx,
                                      .sys_param = sys_param_,
                                      .acc = acc_,
                                      .date = req.period ? DayOf(*req.period) : ParsePeriodeDate(req.periode),
                                      .prefix = req.prefix});
        },
        f.admin_only ? std::function<bool()>([] { return true; }) : std::function<bool()>());
  }
}

WorkerService::~WorkerService() = default;

const std::string& TaskContext::Code() const { return form->code; }

std::string TaskContext::Name() const { return "Form " + text::ToUpper(form->code); }

// Without a work copy this is the report's own table, so writes through it land there directly.
std::string TaskContext::Target() const { return work.empty() ? Beside("") : work; }

std::string TaskContext::Beside(std::string_view suffix) const {
  return FormTable(db.pelaporan_name, prefix, form->table + std::string(suffix));
}

std::string TaskContext::Core(std::string_view table) const { return database::Qualified(db.main_name, table); }

Status WorkerService::Start(std::string_view code, const std::string& periode, const std::string& prefix,
                            const report::JobRunner::Caller& caller) {
  std::string key = text::ToLower(code);
  auto started = jobs_.StartJob(key, report::JobRequest{periode, prefix, {}}, caller);
  if (!started) return Fail(started.error());
  // StartJob answers in two layers: an error means the start failed, a false value that the form
  // is already running.
  if (!*started) return Fail(fmt::Sprintf("Form %s sedang berjalan", key));
  return {};
}

Status WorkerService::run(report::Job& job, TaskContext tc) {
  TaskFactory factory;
  if (auto it = tasks_.find(tc.Code()); it != tasks_.end()) factory = it->second;
  const std::string& table = tc.form->table;
  // A form fills a work copy of its table; the report keeps its previous
  // rows until the form ends "done". The update-data step corrects rows in place.
  report::WorkCopies copies(tc.db.db, tc.db.pelaporan_name);
  if (!table.empty()) {
    auto work = copies.Add(tc.prefix + "_" + table);
    if (!work) {
      // Asked first, so a stop during the preparation ends as cancelled and not as a failure to
      // prepare the table.
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      return Fail(fmt::Sprintf("Gagal menyiapkan tabel %s: %s", tc.prefix + "_" + table, work.error().Message()));
    }
    tc.work = *work;
  }
  // Made only now, so that the task sees tc.work. A missing factory and one that returns null end
  // in the same failure, without reaching Finish.
  auto task = factory ? factory(tc) : nullptr;
  if (!task) return Fail(fmt::Sprintf("Perhitungan %s belum tersedia", tc.Name()));
  // Run completes before Finish is entered, since its status is an argument.
  return copies.Finish(job, task->Run(job));
}

std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<SysParamService> sys_param,
                                                std::shared_ptr<AccService> acc,
                                                std::shared_ptr<report::ContextHolder> ctx) {
  // With a context passed in, cfg and pool are not used. Otherwise one is built here, with an
  // empty name when there is no config and a null handle when there is no pool.
  if (!ctx) {
    std::string name;
    if (cfg)
      if (auto c = cfg->GetConfig()) name = c->database_main.name;
    database::Handle db = pool ? pool->GetMain() : nullptr;
    ctx = std::make_shared<report::ContextHolder>(std::move(db), name);
  }
  return std::make_shared<WorkerService>(std::move(ctx), std::move(sys_param), std::move(acc), FormTasks());
}

}  // namespace tarvik::service::obox
