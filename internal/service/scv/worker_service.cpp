#include "internal/service/scv/worker_service.h"

#include <atomic>

#include "internal/service/report/run_store.h"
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

constexpr const char* kStopped = "⏹️ Proses dihentikan oleh user.";

report::RunnerConfig ScvRunnerConfig() {
  report::RunnerConfig c;
  c.log_tag = "[SCV Form %s]";
  c.msg_start_single = "🚀 Memulai proses...";
  c.msg_start_parallel = c.msg_start_single;
  c.msg_done = "✅ Form %s selesai.";
  for (const char* k : {"dn", "dk", "ds", "updatedata"}) c.stop_messages[k] = kStopped;
  c.msg_stop = kStopped;
  c.error_prefix = "";
  c.error_replaces_body = true;  // the job's state ends with the bare error text
  c.log_failed = "❌ %s Gagal perhitungan setelah %s: %v";
  c.log_done = "✅ %s Perhitungan selesai dalam %s";
  c.log_stopped = "🛑 %s Perhitungan dihentikan pengguna";
  return c;
}

}  // namespace

bool KnownForm(std::string_view code) { return code == "DN" || code == "DK" || code == "DS" || code == "updateData"; }

WorkerService::WorkerService(std::shared_ptr<report::ContextHolder> ctx,
                             std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg, std::shared_ptr<QueryGenerator> query,
                             std::shared_ptr<RefMappingManager> ref, std::shared_ptr<DepositoHelper> deposito)
    : ctx_(std::move(ctx)),
      cfg_(std::move(cfg)),
      query_(std::move(query)),
      ref_(std::move(ref)),
      deposito_(std::move(deposito)),
      runner_(ScvRunnerConfig()) {
  runner_.SetRunStore(report::NewTableRunStore(ctx_, ScvLifecycle().RunsModule()));
  for (const char* code : {"DN", "DK", "DS", "updateData"}) runner_.Declare(code);
}

WorkerService::~WorkerService() = default;

bool WorkerService::IsRunning(std::string_view code) const { return runner_.IsRunning(text::ToLower(code)); }

progress::ProgressState WorkerService::GetProgress(std::string_view code) const {
  return runner_.GetProgress(text::ToLower(text::Trim(code)));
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

Status WorkerService::Start(std::string_view code_in, const std::string& periode, const std::string& prefix,
                            const report::JobRunner::Caller& caller) {
  std::string code(code_in);
  if (!KnownForm(code))
    return Fail(fmt::Sprintf("❌ Form %s tidak dikenali. Gunakan DN, DK, DS, atau updateData.", code),
                ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  if (!ctx->db) return Fail("koneksi database utama tidak tersedia");
  // The prefix names tables that are emptied and written: only a registered SCV
  // report's prefix is taken, for its own period.
  if (auto st = CheckPrefix(*ctx->db, prefix); !st) return st;
  if (auto st = ScvLifecycle().CheckJobReport(*ctx->db, prefix, periode); !st) return st;
  if (auto st = runner_.Admit(code, caller); !st) return st;
  // A phase that reads other forms' results does not run on a missing one.
  if (auto st = CheckSources(*ctx->db, code, prefix); !st) return st;
  if (runner_.IsRunning(text::ToLower(code))) return Fail(fmt::Sprintf("Form %s sedang berjalan", code));
  const std::string& user = caller.user;
  TaskEnv start_env{*ctx, query_, ref_, deposito_, cfg_, audit_, code, periode, prefix, "", {}};
  bool started = runner_.Start(
      text::ToLower(code), report::JobRunner::Kind::Single,
      [start_env = std::move(start_env)](report::Job& job) -> Status {
        if (!start_env.db.db) return Fail("koneksi database utama tidak tersedia");
        TaskEnv env = start_env;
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
      },
      {prefix, user});
  if (!started) return Fail(fmt::Sprintf("Form %s sedang berjalan", code));
  logger::Printf("🚀 [SCV Form %s] Memulai proses perhitungan (periode: %s, prefix: %s)...", code, periode, prefix);
  return {};
}

Status WorkerService::CheckSources(database::Executor& db, std::string_view code, const std::string& prefix) const {
  return report::CheckSources(db, ctx_->Get()->pelaporan_name, runner_, JobDependencies(), code, prefix);
}

void WorkerService::Stop(std::string_view code) {
  logger::Printf("🛑 [SCV Form %s] Menghentikan proses...", std::string(code));
  runner_.Stop(text::ToLower(code));
}

}  // namespace tarvik::service::scv
