/*
 * Starts the SLIK background jobs and hands each one its request in checked, typed form. The
 * constructor registers four job bodies under their codes. Start packs the caller's texts into a
 * report request with named extras, and the wrapper built by Register unpacks them again inside
 * the job and calls the body, which makes one worker and returns the status of its Run. The bodies
 * read the service's parameter getter, audit service and shared builder through `this` when they
 * run, so these must stay alive as long as a job does.
 */
#include "internal/service/slik/worker_service.h"

#include <optional>

#include "config/manager.h"
#include "internal/service/report/run_store.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/slik/table_prep_worker.h"
#include "internal/service/slik/update_data_worker.h"
#include "internal/service/slik/update_default_worker.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {
namespace {

// The job names under `labels` also stand in StepLabel; a renamed or added job needs the same text
// in both places to be called the same everywhere.
report::RunnerConfig SlikRunnerConfig() {
  report::RunnerConfig c;
  c.code_text = StepLabel;
  c.log_tag = "[SLIK %s]";
  c.msg_start_single = "🚀 Memulai: %s...";
  c.msg_start_parallel = "🚀 Memulai: %s...";
  c.msg_done = "✅ %s selesai.";
  c.msg_stop = "🛑 %s dihentikan pengguna.";
  c.msg_stop_end = "🛑 %s dihentikan.";
  c.error_prefix = "";
  c.labels = {{"tableprep", "Persiapan tabel"},
              {"updatedefault", "Normalisasi data default"},
              {"perhitunganslik", "Perhitungan SLIK"},
              {"updatedata", "Pembaruan data hasil perhitungan"}};
  c.unit = "tahap";
  return c;
}

// Shared by CheckReport and the wrapper in Register, so a bad period gets the same text and the
// same Invalid kind wherever it is noticed.
std::unexpected<Error> BadPeriod(std::string_view periode) {
  return Fail(fmt::Sprintf("periode harus 6 digit (YYYYMM): %s", periode), ErrorKind::Invalid);
}

// A registered SLIK or SLIK_LUNAS report of the period; a report known only by
// the legacy prefix column has no period to compare.
Status CheckReport(database::Executor& db, const std::string& prefix, const std::string& periode) {
  if (!report::Period::Month(periode)) return BadPeriod(periode);
  bool owned = false;
  std::optional<Error> other_period;
  // Each lifecycle judges only a prefix that is well formed for it and known to it, and one
  // acceptance is enough. A prefix known to SLIK_LUNAS alone skips the first round and is decided
  // by the second.
  for (const auto* lc : {&SlikLifecycle(), &SlikLunasLifecycle()}) {
    if (!lc->PrefixWellFormed(prefix) || !lc->CheckPrefix(db, prefix)) continue;
    if (auto st = lc->CheckJobReport(db, prefix, periode); st)
      owned = true;
    else
      other_period = st.error();
  }
  // The legacy lookup counts only when neither lifecycle refused the report. Without the test of
  // other_period, a report sent with the wrong period could still pass through its registered
  // prefix.
  if (!owned && !other_period && PrefixRegistered(db, prefix)) owned = true;
  // The lifecycle's own refusal goes out before the general "not registered" text, since it says
  // more about a prefix that was found.
  if (!owned && other_period) return Fail(*other_period);
  if (!owned) return Fail(fmt::Sprintf("prefix %s bukan laporan SLIK yang terdaftar", prefix), ErrorKind::Invalid);
  return {};
}

report::ModuleJobsConfig SlikJobsConfig() {
  report::ModuleJobsConfig c;
  c.runner = SlikRunnerConfig();
  c.check_report = CheckReport;
  c.sent_codes = SlikLifecycle().Spec().prefix_owner_codes;
  c.reads = &JobDependencies();
  c.code_as_sent = true;
  return c;
}

}  // namespace

std::string StepLabel(std::string_view code) {
  // Built once, on the first call. The transparent comparator std::less<> lets the map be searched
  // with a string_view without making a std::string first.
  static const std::map<std::string, std::string, std::less<>> names = {
      {"tableprep", "Persiapan tabel"},
      {"updatedefault", "Normalisasi data default"},
      {"perhitunganslik", "Perhitungan SLIK"},
      {"updatedata", "Pembaruan data hasil perhitungan"},
  };
  return report::NameOfCode(code, names);
}

// ctx is moved into ctx_ first, so jobs_ and the body must use ctx_, as the parameter is empty by
// then. This works because ctx_ is declared before jobs_. The context must not be null: the body
// reads it at once.
WorkerService::WorkerService(std::shared_ptr<report::ContextHolder> ctx,
                             std::shared_ptr<tarvik::slik::SysParamGetter> sys_param)
    : ctx_(std::move(ctx)),
      sys_param_(std::move(sys_param)),
      jobs_(ctx_, SlikJobsConfig(), report::NewTableRunStore(ctx_, SlikLifecycle().RunsModule())) {
  auto c = ctx_->Get();
  // One builder for the life of the service, made from the handle and name held at this moment.
  // The computation job dereferences it, so it has to exist before a job can start.
  function_slik_ = std::make_shared<FunctionSlik>(c->db, c->main_name);
  Register("tableprep", [this](report::Job& job, const report::DbContext& ctx, const JobRequest& r) {
    TablePrepWorker w(ctx, r.period, r.prefix, r.hitung_debius, sys_param_, job);
    // The paid-off dates count only as a pair. With a start date and a blank end date, the end
    // arrives here trimmed to empty and SetLunasDates is not called.
    if (!r.tgl_lunas_mulai.empty() && !r.tgl_lunas_selesai.empty())
      w.SetLunasDates(r.tgl_lunas_mulai, r.tgl_lunas_selesai);
    return w.Run();
  });
  Register("perhitunganslik", [this](report::Job& job, const report::DbContext& ctx, const JobRequest& r) {
    // audit_ is read when the job runs, not at registration, so a service set after construction
    // still reaches the jobs started later. It is null until SetAuditService is called.
    PerhitunganWorker w(ctx, r.period, r.prefix, r.hitung_debius, sys_param_, audit_, *function_slik_, job);
    if (!r.tgl_lunas_mulai.empty() && !r.tgl_lunas_selesai.empty())
      w.SetLunasDates(r.tgl_lunas_mulai, r.tgl_lunas_selesai);
    return w.Run();
  });
  // Rewrites the bank's own customer, loan and collateral records.
  Register(
      "updatedefault",
      [this](report::Job& job, const report::DbContext& ctx, const JobRequest& r) {
        return UpdateDefaultWorker(ctx, r.period, r.prefix, sys_param_, audit_, job).Run();
      },
      true);
  Register("updatedata", [this](report::Job& job, const report::DbContext& ctx, const JobRequest& r) {
    return UpdateDataWorker(ctx, r.period, r.prefix, sys_param_, audit_, job).Run();
  });
}

WorkerService::~WorkerService() = default;

// Wraps a body that takes this service's JobRequest in the form the shared runner expects. The
// admin mark is passed on as a predicate: one that returns true for an administrator's job, an
// empty function for any other.
void WorkerService::Register(const std::string& code, JobFn fn, bool admin_only) {
  jobs_.Register(
      code,
      [fn = std::move(fn)](report::Job& job, const report::DbContext& ctx, const report::JobRequest& r) -> Status {
        // Read once when the start was accepted; none when the text names no calendar month.
        if (!r.period) return BadPeriod(r.periode);
        // The extras' names must match those written in Start letter for letter. The dates are
        // trimmed so that a blank one counts as missing in the bodies; hitungDebius is passed on
        // as it came.
        JobRequest req{*r.period, r.prefix, r.Extra("hitungDebius"),
                       std::string(utils::TrimSpace(r.Extra("tglLunasMulai"))),
                       std::string(utils::TrimSpace(r.Extra("tglLunasSelesai")))};
        return fn(job, ctx, req);
      },
      admin_only ? std::function<bool()>([] { return true; }) : std::function<bool()>());
}

Status WorkerService::Start(const std::string& code, const std::string& periode, const std::string& prefix,
                            const std::string& hitung_debius, const std::string& tgl_mulai,
                            const std::string& tgl_selesai, const report::JobRunner::Caller& caller) {
  // The debius switch and the dates travel as named texts because the shared request has no fields
  // of their own for them; the wrapper in Register reads them back.
  report::JobRequest req{
      periode,
      prefix,
      {{"hitungDebius", hitung_debius}, {"tglLunasMulai", tgl_mulai}, {"tglLunasSelesai", tgl_selesai}}};
  auto started = jobs_.StartJob(code, req, caller);
  // Two different outcomes: an error is a refused start and is passed on unchanged, while a plain
  // false means the code is already running and gets its own message below.
  if (!started) return Fail(started.error());
  if (!*started) return Fail(fmt::Sprintf("Form %s sedang berjalan", code));
  return {};
}

std::shared_ptr<WorkerService> NewWorkerService(const std::shared_ptr<config::Manager>& cfg,
                                                const std::shared_ptr<database::DBPool>& pool,
                                                std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                                std::shared_ptr<report::ContextHolder> ctx) {
  // A context passed in is used as it is, and cfg and pool are then not consulted.
  if (!ctx) {
    std::string name;
    if (cfg)
      if (auto c = cfg->GetConfig()) name = c->database_main.name;
    // Without a pool the handle is null and the service is still built; SetDB can supply a handle
    // later.
    database::Handle db = pool ? pool->GetMain() : nullptr;
    ctx = std::make_shared<report::ContextHolder>(std::move(db), name);
  }
  return std::make_shared<WorkerService>(std::move(ctx), std::move(sys_param));
}

}  // namespace tarvik::service::slik
