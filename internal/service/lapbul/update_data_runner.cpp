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
constexpr const char* kStoppedMessage = "🛑 Proses dihentikan oleh pengguna.";
constexpr const char* kModul = "LAPBUL";

// The audit types this phase writes; the detail workers' entries of the same
// report are theirs and survive a rerun of the phase.
const std::vector<std::string>& PhaseAuditTypes() {
  static const std::vector<std::string> types = {"APPLY_PENYESUAIAN", "PENYESUAIAN_SELISIH"};
  return types;
}

const char* const kLabels[kUpdateStepCount] = {
    "Update saldo nomin lbi_2018_01_1 (Multi Kantor Optimized)",
    "Apply Penyesuaian (jumlah += penyesuaian)",
    "Perbaikan Data Selisih",
    "Eliminasi Lainnya",
    "Bulk Update saldo_nomin ke Form 01",
    "Aggregate Pusat (000) untuk 2101000000",
    "Update Aset Tetap (lbi_2018_08 → lbi_2018_01)",
    "Update 3105010000",
    "Rekap Head Group 1/2/3 (SUM & UPDATE)",
    "LBI_2018_02 Aggregate & Elimination",
    "Set Kantor Gabungan (Form 01_1 & 02) — Optimized",
    "LBI_2018_02 Complex Rekap",
    "Set Kantor Gabungan (Form 01_1 & 02) — Optimized (Repeat)",
    "Eliminasi Pendapatan & Beban (Form 02)",
    "Rekap & Eliminasi LBI_2018_01 (Optimized)",
    "Rekap Head Group 1/2/3 (SUM & UPDATE) (Repeat 1)",
    "Rekap & Konsolidasi LBI_2018_02 (Integrasi ke LBI_2018_01)",
    "Rekap Head Group 1/2/3 (SUM & UPDATE) (Repeat 2)",
    "Rekap & Eliminasi LBI_2018_01 (Optimized) (Repeat 2)",
    "Rekap Head Group 1/2/3 (SUM & UPDATE) - Optimized (Repeat 3)",
    "Cek Selisih Neraca",
    "Rekap Head Group 1/2/3 (SUM & UPDATE) - Optimized (Job 22)",
    "LBI_2018_02 Complex Rekap (Final)",
    "Set Kantor Gabungan (Final)",
    "Rekap & Konsolidasi LBI_2018_02 (Final)",
    "Eliminasi Final LBI_2018_01 (1204/2203)",
    "Eliminasi Final LBI_2018_02 (Pendapatan/Beban)",
    "Update Selisih dan Saldo Temp",
    "Ensure flag_detail is 'D01' for Form 06_2 and Form 19",
};

std::mutex& RegistryMu() {
  static std::mutex mu;
  return mu;
}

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
  if (clear_audit_before_log) {
    clear_audit_before_log = false;
    // A failed clearing is passed over: the run then adds to the old entries.
    (void)audit->ClearByTipe(kModul, periode, prefix, PhaseAuditTypes());
  }
  (void)audit->LogBatch(entries);
}

void RegisterUpdateStep(int number, std::string name, UpdateStep fn) {
  if (number < 1 || number > kUpdateStepCount) return;
  std::lock_guard lock(RegistryMu());
  auto& e = Registry()[number - 1];
  if (!name.empty()) e.label = std::move(name);
  e.fn = std::move(fn);
}

void RegisterUpdateStep(int number, UpdateStep fn) { RegisterUpdateStep(number, "", std::move(fn)); }

std::vector<UpdateStepEntry> UpdateSteps() {
  std::lock_guard lock(RegistryMu());
  return Registry();
}

int UpdateStepPercent(int j) { return static_cast<int>(std::lround(j * 100.0 / kUpdateStepCount)); }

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
  e.Periode = ctx.periode;
  e.PrefixTable = ctx.prefix;
  e.FormCode = form_code;
  e.TableName = table_name;
  e.RecordID = record_id;
  e.FieldName = field_name;
  e.TipePenyesuaian = "PENYESUAIAN_SELISIH";
  e.NilaiAwal = fmt::Sprintf("%.2f", nilai_awal);
  e.NilaiBaru = fmt::Sprintf("%.2f", nilai_baru);
  e.Keterangan = fmt::Sprintf("%s (%+.2f)", keterangan, selisih);
  ctx.LogAudit({e});
}

Status HitungUpdateDataTask(report::Job& job, const report::DbContext& db, std::shared_ptr<AuditService> audit,
                            const std::string& periode, const std::string& prefix) {
  auto conn = report::Connection(db);
  if (!conn) {
    job.Update(kProgressKey, "error", 100, "Gagal mengambil daftar kantor: " + conn.error().Message());
    return Fail(conn.error());
  }

  UpdateDataContext ctx;
  ctx.db = *conn;
  ctx.pelaporan = db.pelaporan_name;
  ctx.periode = periode;
  ctx.prefix = prefix;
  ctx.audit = std::move(audit);
  ctx.cancel = job.Token();
  ctx.clear_audit_before_log = true;

  auto offices = ReadOffices(*ctx.db, ctx.Table("01"), true);
  if (!offices) {
    job.Update(kProgressKey, "error", 100, "Gagal mengambil daftar kantor: " + offices.error().Message());
    return Fail(offices.error());
  }
  ctx.offices = std::move(*offices);
  // Before step 1: the reconciliation of step 3 reads the detail forms per office.
  EnsureUpdateDataIndexes(ctx);

  const auto steps = UpdateSteps();
  for (const auto& step : steps) {
    const int j = step.number;
    if (ctx.Cancelled()) {
      job.Update(kProgressKey, "stopped", 100, kStoppedMessage);
      return Fail(CancelledError());
    }
    const int p = UpdateStepPercent(j);
    job.Update(kProgressKey, "processing", p,
               fmt::Sprintf("⏳ Start [%s] %d%% (%d/%d)", step.label, p, j, kUpdateStepCount));
    if (step.fn) {
      if (auto st = step.fn(ctx); !st) {
        job.Update(kProgressKey, "error", 100, fmt::Sprintf("❌ Error [%s]: %s", step.label, st.error().Message()));
        return st;
      }
    }
    job.Update(kProgressKey, "processing", p,
               fmt::Sprintf("✅ Done [%s] %d%% (%d/%d)", step.label, p, j, kUpdateStepCount));
  }
  job.Update(kProgressKey, "done", 100, "✅ Update Data Lapbul Selesai");
  return {};
}

void RegisterUpdateDataWorker(WorkerService& svc) {
  RegisterUpdateStep(1, UpdateSaldoNominLbi201801_1);
  RegisterUpdateStep(2, ApplyPenyesuaian);
  RegisterUpdateStep(3, PerbaikanDataSelisih);
  RegisterUpdateSteps4To29();
  // The audit service is set after construction; the job reads it at its start.
  svc.RegisterSingle({"updatedata", "update-data"}, [&svc](report::Job& job, const report::DbContext& db,
                                                           const std::string& periode, const std::string& prefix) {
    return HitungUpdateDataTask(job, db, svc.Audit(), periode, prefix);
  });
}

}  // namespace tarvik::service::lapbul
