#include "internal/service/scv/worker_service.h"

#include <atomic>

#include "internal/service/report/run_store.h"
#include "internal/service/report/table_index.h"
#include "internal/service/report/work_copy.h"
#include "internal/service/scv/deposito_helper.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_tables.h"
#include "internal/service/scv/scv_task.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/os.h"
#include "pkg/text/text.h"

namespace tarvik::service::scv {
namespace {

constexpr const char* kStopped = "⏹️ Proses dihentikan oleh pengguna.";

report::RunnerConfig ScvRunnerConfig() {
  report::RunnerConfig c;
  c.code_text = StepLabel;
  c.log_tag = "[SCV %s]";
  c.msg_start_single = "🚀 Memulai proses...";
  c.msg_start_parallel = c.msg_start_single;
  c.msg_done = "✅ %s selesai.";
  for (const char* k : {"dn", "dk", "ds", "updatedata"}) c.stop_messages[k] = kStopped;
  c.msg_stop = kStopped;
  c.error_prefix = "";
  c.error_replaces_body = true;  // the job's state ends with the bare error text
  c.log_failed = "❌ %s Gagal perhitungan setelah %s: %v";
  c.log_done = "✅ %s Perhitungan selesai dalam %s";
  c.log_stopped = "🛑 %s Perhitungan dihentikan pengguna";
  c.msg_unknown_code = "❌ Form %s tidak dikenali. Gunakan DN, DK, DS, atau updateData.";
  c.labels = {{"dn", "Data Nasabah (DN)"},
              {"dk", "Data Kewajiban Lain (DK)"},
              {"ds", "Data Simpanan dan Simpanan Gabungan (DS)"},
              {"updatedata", "Update Data"}};
  c.unit = "tahap";
  return c;
}

report::ModuleJobsConfig ScvJobsConfig() {
  report::ModuleJobsConfig c;
  c.runner = ScvRunnerConfig();
  // The prefix names tables that are emptied and written: only a registered SCV
  // report's prefix is taken, for its own period.
  report::CheckReportsOf(c, ScvLifecycle(), ErrorKind::Invalid);
  c.reads = &JobDependencies();
  c.exact_codes = true;
  c.log_started = "🚀 [SCV Form %s] Memulai proses perhitungan (periode: %s, prefix: %s)...";
  c.log_stop = "🛑 [SCV Form %s] Menghentikan proses...";
  return c;
}

}  // namespace

std::string StepLabel(std::string_view code) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"dn", "Data Nasabah (DN)"},
      {"dk", "Data Kewajiban Lain (DK)"},
      {"ds", "Data Simpanan dan Simpanan Gabungan (DS)"},
      {"updatedata", "Update Data"},
  };
  return report::NameOfCode(code, names);
}

WorkerService::WorkerService(std::shared_ptr<report::ContextHolder> ctx,
                             std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg, std::shared_ptr<QueryGenerator> query,
                             std::shared_ptr<RefMappingManager> ref, std::shared_ptr<DepositoHelper> deposito)
    : ctx_(std::move(ctx)),
      cfg_(std::move(cfg)),
      query_(std::move(query)),
      ref_(std::move(ref)),
      deposito_(std::move(deposito)),
      jobs_(ctx_, ScvJobsConfig(), report::NewTableRunStore(ctx_, ScvLifecycle().RunsModule())) {
  for (const char* code : {"DN", "DK", "DS", "updateData"})
    jobs_.Register(
        code,
        [this, form = std::string(code)](report::Job& job, const report::DbContext& ctx,
                                         const report::JobRequest& req) -> Status {
          auto month = req.Month();
          // updateData only names the period in its audit rows; the others read its month's end.
          if (!month && form != "updateData") return Fail("Periode tidak valid: " + month.error().Message());
          report::Period period = month ? std::move(*month) : report::Period{.text = req.periode};
          return run(job,
                     TaskEnv{ctx, query_, ref_, deposito_, cfg_, audit_, form, std::move(period), req.prefix, "", {}});
        });
}

WorkerService::~WorkerService() = default;

bool WorkerService::IsRunning(std::string_view code) const { return jobs_.Runner().IsRunning(code); }

progress::ProgressState WorkerService::GetProgress(std::string_view code) const {
  return jobs_.Runner().GetProgress(code);
}

void WorkerService::SetDB(database::Handle db) {
  ctx_->SetDB(db);
  if (deposito_) deposito_->SetDB(db);
  if (query_) query_->SetDB(std::move(db));
}

void WorkerService::SetDBName(std::string_view name) {
  ctx_->SetDBName(name);
  if (deposito_) deposito_->SetDBName(name);
}

namespace {

// The report tables a code empties and refills; updateData corrects rows in place.
std::vector<const char*> RefilledTables(std::string_view code) {
  if (code == "DN") return {"scv_nasabah"};
  if (code == "DK") return {"scv_kewajiban"};
  if (code == "DS") return {"scv_simpanan", "scv_simpanan_joint"};
  return {};
}

}  // namespace

Status WorkerService::Start(std::string_view code, const std::string& periode, const std::string& prefix,
                            const report::JobRunner::Caller& caller) {
  auto started = jobs_.StartJob(code, report::JobRequest{periode, prefix, {}}, caller);
  if (!started) return Fail(started.error());
  if (!*started) return Fail(fmt::Sprintf("Form %s sedang berjalan", std::string(code)));
  return {};
}

Status WorkerService::run(report::Job& job, TaskEnv env) {
  // The run fills work copies; the report keeps its previous rows until the
  // run ends "done". The runner keeps the code taken until a stopped run has
  // ended, so no older run writes into the copies of a newer one.
  report::WorkCopies copies(env.db.db, env.db.pelaporan_name);
  for (const char* t : RefilledTables(env.form)) {
    auto work = copies.Add(env.prefix + "_" + t);
    if (!work) {
      if (job.Cancelled()) return {};
      return Fail(fmt::Sprintf("Gagal menyiapkan tabel %s: %s", env.prefix + "_" + t, work.error().Message()));
    }
    logger::Printf("🧹 [SCV Form %s] Tabel kerja: %s", env.form, *work);
    env.work.emplace(t, *work);
    // The grid reads a table in its keys' order: several keys need an index
    // of their own, or every page sorts the whole table.
    if (const ScvTable* def = FindTable(t); def && def->keys.size() > 1)
      (void)report::EnsureIndexes(*env.db.db,
                                  {env.db.pelaporan_name, report::WorkName(env.prefix + "_" + t, report::kWorkSuffix)},
                                  {{"idx_" + def->table + "_urutan", def->keys}});
  }
  std::unique_ptr<StoppableTask> task;
  if (env.form == "DN")
    task = NewNasabahTask(env);
  else if (env.form == "DK")
    task = NewKewajibanTask(env);
  else if (env.form == "DS")
    task = NewSimpananTask(env);
  else if (env.form == "updateData")
    task = NewUpdateDataTask(env);
  if (!task) return Fail(fmt::Sprintf("Unknown form: %s", env.form));
  // The shared maps are let go only by the last task that ends, so a task
  // still running keeps what it reads.
  static std::atomic<int> running{0};
  ++running;
  Status st = copies.Finish(job, task->Run(job));
  // What the task held (its seen-keys sets, the per-account maps) goes back to the system.
  task.reset();
  if (--running == 0) {
    if (env.deposito) env.deposito->Release();
    if (env.ref) env.ref->Release();
  }
  osx::ReturnFreeMemory();
  return st;
}

}  // namespace tarvik::service::scv
