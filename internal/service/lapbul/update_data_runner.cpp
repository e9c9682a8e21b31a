/*
 * Runs the update-data phase of a monthly report as a fixed sequence of registered steps that
 * share one context, and reports progress to the job. Registration fills the step table; a run
 * takes a copy of it, reads the offices, sorts out the audit entries of earlier runs and then
 * calls the steps in order. The first step error, failed write or cancellation ends the run. Audit
 * entries made on the way go through the context, which replaces what earlier runs logged for the
 * same figure.
 */
#include "internal/service/lapbul/update_data_runner.h"

#include <cmath>
#include <mutex>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/lifecycle.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::lapbul {
namespace {

// The phase always reports here, whichever alias started it.
constexpr const char* kProgressKey = "updatedata";
constexpr const char* kModul = "LAPBUL";

constexpr const char* kApply = "APPLY_PENYESUAIAN";
constexpr const char* kSelisih = "PENYESUAIAN_SELISIH";

// What makes two entries the same figure across runs. The amounts are left out, so a rerun that
// reaches another value still replaces the old entry.
AuditFigure FigureOf(const AuditAdjustmentEntry& e) {
  return {e.TipePenyesuaian, e.TableName, e.RecordID, e.FieldName};
}

// The phase's entries of earlier runs, before step 2. Applied adjustments are
// not applied again by a rerun, which finds them in penyesuaian_temp: their
// entries stay while the row carries the adjustment and go once it does not
// (the row is gone or its ledger form was rebuilt). Types the detail workers
// write are not read, so their entries always stay.
void LoadEarlierAudit(UpdateDataContext& ctx) {
  if (!ctx.audit) return;
  const auto standing = StandingAdjustments(ctx);
  std::vector<int64_t> stale;
  for (const char* tipe : {kApply, kSelisih}) {
    auto list = ctx.audit->ListByTipe(kModul, ctx.period.text, ctx.prefix, tipe);
    // A list that cannot be read is recorded as a failure and skipped here; the caller checks the
    // recorded result and ends the run before step 1.
    if (!ctx.db.Writes().Check("Audit", list)) continue;
    for (const auto& e : *list) {
      // When the standing adjustments are not available no entry counts as stale, so nothing is
      // deleted on a guess.
      if (e.TipePenyesuaian == kApply && standing && !standing->count({e.TableName, e.RecordID})) {
        stale.push_back(e.ID);
        continue;
      }
      // Several entries may share a figure, so their IDs are collected and later replaced
      // together.
      ctx.earlier_audit[FigureOf(e)].push_back(e.ID);
    }
  }
  ctx.db.Writes().Check("Audit", ctx.audit->DeleteByIDs(stale));
}

// clang-format off
// The steps as the clerk reads them in the progress: forms by their numbers, no table names.
const char* const kLabels[kUpdateStepCount] = {
    "Saldo nominal Form 01.1 per kantor",
    "Penerapan penyesuaian pada jumlah",
    "Perbaikan data selisih",
    "Eliminasi lainnya",
    "Saldo nominal ke Form 01",
    "Jumlah kantor pusat (000) pos 2101000000",
    "Aset tetap dari Form 08 ke Form 01",
    "Pos 3105010000",
    "Rekap pos induk kelompok 1, 2 dan 3",
    "Jumlah dan eliminasi Form 02",
    "Kantor gabungan Form 01.1 dan Form 02",
    "Rekap Form 02",
    "Kantor gabungan Form 01.1 dan Form 02 (ulang)",
    "Eliminasi pendapatan dan beban Form 02",
    "Rekap dan eliminasi Form 01",
    "Rekap pos induk kelompok 1, 2 dan 3 (ulang 1)",
    "Rekap dan konsolidasi Form 02 ke Form 01",
    "Rekap pos induk kelompok 1, 2 dan 3 (ulang 2)",
    "Rekap dan eliminasi Form 01 (ulang)",
    "Rekap pos induk kelompok 1, 2 dan 3 (ulang 3)",
    "Cek selisih neraca",
    "Rekap pos induk kelompok 1, 2 dan 3 (ulang 4)",
    "Rekap akhir Form 02",
    "Kantor gabungan (akhir)",
    "Rekap dan konsolidasi akhir Form 02",
    "Eliminasi akhir Form 01 (pos 1204 dan 2203)",
    "Eliminasi akhir pendapatan dan beban Form 02",
    "Selisih dan saldo sementara",
    "Penanda detail D01 Form 06.2 dan Form 19",
};
// clang-format on

std::mutex& RegistryMu() {
  static std::mutex mu;
  return mu;
}

// Callers hold RegistryMu. The table starts with every number and label in place but no function,
// so its size and order do not depend on when steps are registered.
std::vector<UpdateStepEntry>& Registry() {
  static std::vector<UpdateStepEntry> steps = [] {
    std::vector<UpdateStepEntry> out;
    for (int i = 0; i < kUpdateStepCount; ++i) out.push_back({i + 1, kLabels[i], nullptr});
    return out;
  }();
  return steps;
}

Error CancelledError() { return Error("context canceled", ErrorKind::Cancelled); }

Result<std::vector<std::string>> ReadOffices(database::Executor& db, const std::string& table, bool descending) {
  auto rows = db.Query("SELECT DISTINCT sandi_kantor AS k FROM " + table +
                       " WHERE sandi_kantor IS NOT NULL AND sandi_kantor <> '' ORDER BY sandi_kantor" +
                       (descending ? " DESC" : ""));
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows) {
    if (!r["k"].Text().empty()) out.push_back(r["k"].Text());
  }
  return out;
}

}  // namespace

std::string UpdateDataContext::Table(std::string_view suffix) const {
  return database::Quote(pelaporan) + "." + database::Quote(prefix + "_lbi_2018_" + std::string(suffix));
}

void UpdateDataContext::LogAudit(const std::vector<AuditAdjustmentEntry>& entries) {
  if (!audit || entries.empty()) return;
  // While a gathering is open the entries are only collected, and the earlier ones are not looked
  // up until it closes.
  if (gathered_audit) {
    gathered_audit->insert(gathered_audit->end(), entries.begin(), entries.end());
    return;
  }
  std::vector<int64_t> replaced;
  for (const auto& e : entries) {
    auto it = earlier_audit.find(FigureOf(e));
    if (it == earlier_audit.end()) continue;
    replaced.insert(replaced.end(), it->second.begin(), it->second.end());
    // Erased so that earlier entries are replaced once per run. If a figure has the old entries 7
    // and 9, its first new entry removes both, and a second one in the same run finds none and is
    // logged beside the first.
    earlier_audit.erase(it);
  }
  // The audit log is part of the run's outcome: a lost entry ends it "error".
  db.Writes().Check("", audit->DeleteByIDs(replaced));
  db.Writes().Check("", audit->LogBatch(entries));
}

// Gatherings may nest: the one already open is remembered and becomes current again when this one
// ends.
AuditGathering::AuditGathering(UpdateDataContext& ctx)
    : ctx_(ctx), outer_(ctx.gathered_audit), entries_(std::make_unique<std::vector<AuditAdjustmentEntry>>()) {
  ctx_.gathered_audit = entries_.get();
}

AuditGathering::~AuditGathering() {
  // The outer gathering must be restored first. LogAudit then adds the entries to it, or writes
  // them to the log if there is none; otherwise it would insert the list into itself.
  ctx_.gathered_audit = outer_;
  ctx_.LogAudit(*entries_);
}

void RegisterUpdateStep(int number, std::string name, UpdateStep fn) {
  // A number outside the table is ignored without an error. Registering a number again replaces
  // its function, and an empty name keeps the label it had.
  if (number < 1 || number > kUpdateStepCount) return;
  std::lock_guard lock(RegistryMu());
  auto& e = Registry()[number - 1];
  if (!name.empty()) e.label = std::move(name);
  e.fn = std::move(fn);
}

void RegisterUpdateStep(int number, UpdateStep fn) { RegisterUpdateStep(number, "", std::move(fn)); }

// Returns a copy made under the lock, so a run in progress is not affected by a later
// registration.
std::vector<UpdateStepEntry> UpdateSteps() {
  std::lock_guard lock(RegistryMu());
  return Registry();
}

// Rounded to the nearest whole percent: with 29 steps, step 1 gives 3, step 15 gives 52 and step
// 29 gives 100.
int UpdateStepPercent(int j) { return static_cast<int>(std::lround(j * 100.0 / kUpdateStepCount)); }

// Calls `fn` for each office found in `table`, in ascending order. The first failure or a
// cancellation seen between two offices stops the loop, and what `fn` did for the offices before
// it is not undone here.
Status RunKantorJob(UpdateDataContext& ctx, const std::string& table,
                    const std::function<Status(const std::string& office)>& fn) {
  auto offices = ReadOffices(*ctx.db, table, false);
  if (!offices) return Fail(offices.error());
  for (const auto& office : *offices) {
    if (ctx.Cancelled()) return Fail(CancelledError());
    if (auto st = fn(office); !st) return st;
  }
  return {};
}

void LogAuditSelisih(UpdateDataContext& ctx, const std::string& form_code, double nilai_awal, double nilai_baru,
                     double selisih, const std::string& table_name, const std::string& record_id,
                     const std::string& field_name, const std::string& keterangan) {
  if (!ctx.audit) return;
  AuditAdjustmentEntry e;
  e.Modul = kModul;
  e.Periode = ctx.period.text;
  e.PrefixTable = ctx.prefix;
  e.FormCode = form_code;
  e.TableName = table_name;
  e.RecordID = record_id;
  e.FieldName = field_name;
  e.TipePenyesuaian = kSelisih;
  e.NilaiAwal = fmt::Sprintf("%.2f", nilai_awal);
  e.NilaiBaru = fmt::Sprintf("%.2f", nilai_baru);
  // The difference is written with its sign: values 100 and 150 with a difference of 50 give
  // "100.00", "150.00" and a note ending in "(+50.00)". It is taken as passed and not recomputed
  // from the two values.
  e.Keterangan = fmt::Sprintf("%s (%+.2f)", keterangan, selisih);
  ctx.LogAudit({e});
}

// Each way out sets a final progress state at 100 percent: "error", "stopped" or "done". The
// context is local, so carried figures and the list of earlier entries last for one run only.
Status HitungUpdateDataTask(report::Job& job, const report::DbContext& db, std::shared_ptr<AuditService> audit,
                            const report::Period& period, const std::string& prefix) {
  auto conn = report::Connection(db);
  if (!conn) {
    job.Update(kProgressKey, "error", 100, "Gagal mengambil daftar kantor: " + conn.error().Message());
    return Fail(conn.error());
  }

  UpdateDataContext ctx;
  ctx.db = *conn;
  ctx.pelaporan = db.pelaporan_name;
  ctx.period = period;
  ctx.prefix = prefix;
  ctx.audit = std::move(audit);
  ctx.cancel = job.Token();
  ctx.carry_figures = true;

  // Descending, so office "000" comes after the other numbered offices in `ctx.offices`, whereas
  // RunKantorJob goes upwards.
  auto offices = ReadOffices(*ctx.db, ctx.Table("01"), true);
  if (!offices) {
    job.Update(kProgressKey, "error", 100, "Gagal mengambil daftar kantor: " + offices.error().Message());
    return Fail(offices.error());
  }
  ctx.offices = std::move(*offices);
  // Before step 1: the reconciliation of step 3 reads the detail forms per office.
  EnsureUpdateDataIndexes(ctx);
  // Before step 2 moves this run's adjustments into penyesuaian_temp.
  ctx.db.Writes().SetStep("Audit");
  LoadEarlierAudit(ctx);
  // Failures recorded during the audit preparation end the run here, before a step has changed any
  // figures.
  if (auto st = ctx.db.Writes().Result(); !st) {
    job.Update(kProgressKey, "error", 100, "❌ Error: " + st.error().Message());
    return st;
  }

  const auto steps = UpdateSteps();
  for (const auto& step : steps) {
    const int j = step.number;
    if (ctx.Cancelled()) {
      job.Update(kProgressKey, "stopped", 100, kUpdateDataStoppedMessage);
      return Fail(CancelledError());
    }
    const int p = UpdateStepPercent(j);
    job.Update(kProgressKey, "processing", p,
               fmt::Sprintf("⏳ Langkah %d dari %d: %s", j, kUpdateStepCount, step.label));
    ctx.db.Writes().SetStep(step.label);
    // A step without a function is passed over but still reported as finished.
    if (step.fn) {
      if (auto st = step.fn(ctx); !st) {
        // An error that comes with a cancellation is most likely its effect, so it leaves the loop
        // and is reported as "stopped" below, not as "error".
        if (ctx.Cancelled()) break;
        job.Update(kProgressKey, "error", 100,
                   fmt::Sprintf("❌ Langkah %d (%s) gagal: %s", j, step.label, st.error().Message()));
        return st;
      }
    }
    // A statement the step went past still ends the phase: its figures are stale.
    if (auto& writes = ctx.db.Writes(); writes.Failed()) {
      if (ctx.Cancelled()) break;
      const std::string text = writes.Summary();
      logger::Printf("❌ [LAPBUL Update Data] Langkah %d [%s] gagal: %s", j, step.label, text);
      job.Update(kProgressKey, "error", 100, fmt::Sprintf("❌ Langkah %d (%s) gagal: %s", j, step.label, text));
      return writes.Result();
    }
    job.Update(kProgressKey, "processing", p,
               fmt::Sprintf("✅ Langkah %d dari %d selesai: %s", j, kUpdateStepCount, step.label));
  }
  // Reached by the breaks above and also when the cancellation arrives during the last step, so
  // such a run ends "stopped" although all its steps have run.
  if (ctx.Cancelled()) {
    job.Update(kProgressKey, "stopped", 100, kUpdateDataStoppedMessage);
    return Fail(CancelledError());
  }
  job.Update(kProgressKey, "done", 100, "✅ Update Data selesai");
  return {};
}

void RegisterUpdateDataWorker(WorkerService& svc) {
  RegisterUpdateStep(1, UpdateSaldoNominLbi201801_1);
  RegisterUpdateStep(2, ApplyPenyesuaian);
  RegisterUpdateStep(3, PerbaikanDataSelisih);
  // The job captures `svc` by reference, so the service must outlive every job started from this
  // registration.
  RegisterUpdateSteps4To29();
  // The audit service is set after construction; the job reads it at its start.
  svc.RegisterSingle({"updatedata", "update-data"}, [&svc](report::Job& job, const report::DbContext& db,
                                                           const report::Period& period, const std::string& prefix) {
    return HitungUpdateDataTask(job, db, svc.Audit(), period, prefix);
  });
}

}  // namespace tarvik::service::lapbul
