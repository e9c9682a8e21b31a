// Forms 01 (Neraca), 02 (Laba Rugi) and 01_1 (Rekening Administratif): every
// position of the core template evaluated for the whole bank ("000") and for each
// branch.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/update_laba_rugi.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"

namespace tarvik::service::lapbul {
namespace {

struct RowPos {
  int64_t id = 0;
  std::string kode_perk, sandi_pos, deskripsi;
};

enum class Absolute { Deduction, DeductionOrProfitPos, Never };

// What sets the three forms apart. RunLedgerForm, BuildOffices and Build take the differences from
// here instead of testing for a form.
struct FormPlan {
  std::string key;   // progress key
  std::string tmpl;  // template and form table
  std::string name;  // as the messages name the form
  int first_pct;
  std::string first_msg;
  bool zero_adjustments;  // 01_1 also zeroes the difference and adjustment columns
  bool preload_msg;       // 01 and 02 announce the balance load
  bool early_end;         // a template without positions ends at once
  int office_pct;
  std::string office_msg;
  Absolute absolute;
  bool progress_per_row;  // 01_1 reports per finished branch
  std::string done_msg;
};

const FormPlan& Plan01() {
  static const FormPlan p{.key = "01",
                          .tmpl = "lbi_2018_01",
                          .name = "01",
                          .first_pct = 5,
                          .first_msg = "Inisialisasi tabel Form 01...",
                          .zero_adjustments = false,
                          .preload_msg = true,
                          .early_end = true,
                          .office_pct = 20,
                          .office_msg = "Memproses kantor Pusat (000)...",
                          .absolute = Absolute::Deduction,
                          .progress_per_row = true,
                          .done_msg = "✅ Form 01 (Neraca) selesai dihitung."};
  return p;
}

const FormPlan& Plan02() {
  static const FormPlan p{.key = "02",
                          .tmpl = "lbi_2018_02",
                          .name = "02",
                          .first_pct = 5,
                          .first_msg = "Inisialisasi tabel Form 02...",
                          .zero_adjustments = false,
                          .preload_msg = true,
                          .early_end = true,
                          .office_pct = 20,
                          .office_msg = "Memproses kantor Pusat (000)...",
                          .absolute = Absolute::DeductionOrProfitPos,
                          .progress_per_row = true,
                          .done_msg = "✅ Form 02 (Laba Rugi) selesai dihitung."};
  return p;
}

// Without early_end an empty template takes the full path, which has no rows to write but still
// resets the table.
const FormPlan& Plan011() {
  static const FormPlan p{.key = "011",
                          .tmpl = "lbi_2018_01_1",
                          .name = "01.1",
                          .first_pct = 10,
                          .first_msg = "Reset data Form 01_1...",
                          .zero_adjustments = true,
                          .preload_msg = false,
                          .early_end = false,
                          .office_pct = 30,
                          .office_msg = "Menghitung posisi saldo Form 01_1...",
                          .absolute = Absolute::Never,
                          .progress_per_row = false,
                          .done_msg = "✅ Form 01.1 selesai dihitung."};
  return p;
}

// ReadPositions already leaves out rows without a sandi_pos, so here the description decides. A
// row that fails gives no output but still counts as progress.
bool Evaluated(const RowPos& r) { return !r.sandi_pos.empty() && !r.deskripsi.empty(); }

// Keeps the figure in both forms: a balance of -750 on a line reported unsigned gives 750 and then
// -750, on any other line -750 twice. The id is left for RunLedgerForm, which numbers the rows
// once all offices are done.
LedgerRow Build(const FormPlan& plan, const SaldoSnapshot& saldo, const RowPos& pos, const std::string& office) {
  double value = HitungSaldoMultipleAcc(saldo, pos.kode_perk, office, 0);
  bool abs = false;
  switch (plan.absolute) {
    case Absolute::Deduction:
      abs = ledger::IsDeduction(pos.deskripsi);
      break;
    case Absolute::DeductionOrProfitPos:
      // Reported unsigned whatever their description, as the regulator reads them.
      abs = ledger::IsDeduction(pos.deskripsi) ||
            std::ranges::find(updstep::PengurangPendapatanOperasional(), pos.sandi_pos) !=
                updstep::PengurangPendapatanOperasional().end();
      break;
    case Absolute::Never:
      break;
  }
  return LedgerRow{office, pos.sandi_pos, pos.deskripsi, abs ? std::abs(value) : value, value};
}

// Removes the computed rows and zeroes the positions. Rows go by office code, not
// by id: templates number their positions differently, and a cut-off by id either
// drops positions or keeps the previous run's rows.
Status Reset(database::Executor& db, const std::string& table, bool zero_adjustments) {
  // A row counts as computed when it carries an office and as a position row when it does not.
  // FirstComputedId tests the exact opposite, so the two conditions have to change together.
  if (auto r = db.Exec("DELETE FROM " + table + " WHERE sandi_kantor IS NOT NULL AND sandi_kantor <> ''"); !r)
    return Fail(r.error());
  std::string set = "jumlah = 0, saldo_nomin = 0, saldo_real = 0";
  if (zero_adjustments) set += ", selisih = 0, penyesuaian = 0, saldo_temp = 0";
  if (auto r = db.Exec("UPDATE " + table + " SET " + set + " WHERE sandi_pos IS NOT NULL AND sandi_pos <> ''"); !r)
    return Fail(r.error());
  return {};
}

// The id the first computed row gets: after the position rows, as a numbering
// restarted behind them would give it.
Result<int64_t> FirstComputedId(database::Executor& db, const std::string& table) {
  // Computed rows of the previous run are left out of the MAX, so the numbering does not climb
  // from run to run: position rows up to id 120 give 121 each time. Without such rows the result
  // is 1.
  auto next = db.QueryRow("SELECT COALESCE(MAX(id), 0) + 1 AS n FROM " + table +
                          " WHERE sandi_kantor IS NULL OR sandi_kantor = ''");
  if (!next) return Fail(next.error());
  int64_t n = *next ? (**next)["n"].AsInt() : 1;
  return n < 1 ? 1 : n;
}

// The form emptied and refilled in one transaction: a failed or killed write
// (a stop, a shutdown) leaves the previous figures, never a half-made form.
Status Rewrite(database::DB& db, const std::string& table, bool zero_adjustments,
               const std::vector<std::vector<LedgerRow>>& parts) {
  // Reset and the flushes have to run on this transaction, not on db, to be undone together. MySQL
  // commits implicitly on ALTER TABLE and TRUNCATE, so neither fits in here; the rows bring their
  // own ids instead of needing a restarted counter. With empty parts only the reset is committed.
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  if (auto st = Reset(**tx, table, zero_adjustments); !st) return st;
  for (const auto& rows : parts) {
    if (auto st = FlushBatchForm01_02(**tx, table, rows); !st) return st;
  }
  return (*tx)->Commit();
}

// The order by id carries through to the output: the rows of an office follow the template and get
// rising ids.
Result<std::vector<RowPos>> ReadPositions(database::Executor& db, const std::string& tmpl) {
  auto rows = db.Query(
      "SELECT id, COALESCE(kode_perk, '') AS kode_perk, COALESCE(sandi_pos, '') AS sandi_pos, "
      "COALESCE(deskripsi, '') AS deskripsi FROM " +
      tmpl +
      " WHERE sandi_pos IS NOT NULL AND sandi_pos <> '' AND (sandi_kantor IS NULL OR sandi_kantor = '') "
      "ORDER BY id");
  if (!rows) return Fail(rows.error());
  std::vector<RowPos> out;
  out.reserve(rows->size());
  for (const auto& r : *rows)
    out.push_back({r["id"].AsInt(), r["kode_perk"].Text(), r["sandi_pos"].Text(), r["deskripsi"].Text()});
  return out;
}

// The rows of every office: parts[0] the head office's, parts[i + 1] branch
// i's, the branches computed four at a time with the job's progress from 40
// towards 95.
std::vector<std::vector<LedgerRow>> BuildOffices(const FormPlan& plan, report::Job& job, const SaldoSnapshot& snap,
                                                 const std::vector<RowPos>& positions,
                                                 const std::vector<std::string>& branches, int64_t total_work) {
  const std::string& key = plan.key;
  // Sized for all offices before the threads start, so it never reallocates. Each task appends
  // only to its own element, which is why no lock is needed.
  std::vector<std::vector<LedgerRow>> parts(branches.size() + 1);
  for (const auto& p : positions)
    if (Evaluated(p)) parts[0].push_back(Build(plan, snap, p, "000"));

  // In per-row counting the head office's positions, built above, count as done already. With 10
  // positions and 4 branches, work is 50 and the count starts at 10, so the first tick gives 40 +
  // round(12.1) = 52 and the last 95. Counted per branch, 4 branches give 40 + round(13.75) = 54
  // after the first.
  std::atomic<int64_t> done{plan.progress_per_row ? static_cast<int64_t>(positions.size()) : 0};
  std::atomic<int64_t> last_pct{40};
  const int64_t work = plan.progress_per_row ? total_work : static_cast<int64_t>(branches.size());
  auto tick = [&](const std::string& branch) {
    int64_t n = ++done;
    // work cannot be zero here: without branches, or without positions in per-row counting, tick
    // is never called.
    int64_t pct = 40 + static_cast<int64_t>(RoundHalfAway(static_cast<double>(n) * 55.0 / static_cast<double>(work)));
    int64_t prev = last_pct.load();
    while (pct > prev) {
      // On failure compare_exchange_weak reloads prev, so the loop ends once another thread has
      // recorded the same or a higher percentage. Only the thread that raises last_pct sends an
      // update, at most one per percentage.
      if (last_pct.compare_exchange_weak(prev, pct)) {
        job.Update(key, "processing", pct, fmt::Sprintf("Cabang %s (%d%%)", branch, pct));
        break;
      }
    }
  };

  std::counting_semaphore<4> slots(4);
  database::WatchedThreads tasks;
  for (size_t i = 0; i < branches.size(); ++i) {
    // Keeps further branches from being started; those already running finish their rows.
    if (job.Cancelled()) break;
    slots.acquire();
    // The index is copied because the loop goes on changing it. Everything else is captured by
    // reference, which holds only because Join runs before this function returns.
    tasks.Add([&, i] {
      const std::string& branch = branches[i];
      for (const auto& p : positions) {
        if (Evaluated(p)) parts[i + 1].push_back(Build(plan, snap, p, branch));
        if (plan.progress_per_row) tick(branch);
      }
      if (!plan.progress_per_row) tick(branch);
      slots.release();
    });
  }
  tasks.Join();
  return parts;
}

// Works in three stages: read positions, branches and balances, compute all rows in memory, then
// replace the table's contents in one transaction.
Status RunLedgerForm(const FormPlan& plan, WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                     const report::Period& period, const std::string& prefix) {
  const std::string& key = plan.key;
  auto run = ledger::OpenRun(ctx, prefix, plan.tmpl);
  if (!run) return Fail(run.error());
  database::DB& db = *run->db;
  const std::string& table = run->table;
  const std::string& tmpl = run->tmpl;

  job.Update(key, "processing", plan.first_pct, plan.first_msg);

  // Everything is read before the table is reset, so a failed read leaves the
  // previous figures in place instead of an emptied or zeroed form.
  auto positions = ReadPositions(db, tmpl);
  if (!positions) {
    job.Update(key, "error", 100,
               fmt::Sprintf("Gagal membaca template Form %s: %s", plan.name, positions.error().Message()));
    return Fail(positions.error());
  }
  auto branches = ledger::BranchList(db, ctx);
  if (!branches) return Fail(fmt::Errorf("Gagal membaca daftar kantor: %w", branches.error()));
  if (plan.preload_msg) job.Update(key, "processing", 15, "Preload saldo buku besar...");
  auto saldo = ledger::LoadSaldo(job, key, ws.Acc().get(), period.ymd);
  if (!saldo) return Fail(saldo.error());
  if (job.Cancelled()) return ledger::Stopped();

  const int64_t total_work = static_cast<int64_t>(positions->size()) * static_cast<int64_t>(branches->size() + 1);
  // The head office adds one to the branch count, so the product is zero only when the template
  // has no positions. The rewrite without rows still clears the figures of the previous run.
  if (plan.early_end && total_work == 0) {
    if (auto st = Rewrite(db, table, plan.zero_adjustments, {}); !st)
      return Fail(fmt::Errorf("Gagal reset tabel Form %s: %w", plan.name, st.error()));
    job.Update(key, "done", 100, fmt::Sprintf("✅ Form %s selesai (tidak ada data konfigurasi).", plan.name));
    return {};
  }

  job.Update(key, "processing", plan.office_pct, plan.office_msg);
  auto parts = BuildOffices(plan, job, **saldo, *positions, *branches, total_work);
  // After a stop some branches may be missing from parts, and writing them would replace a full
  // form with a partial one.
  if (job.Cancelled()) return ledger::Stopped();

  auto first_id = FirstComputedId(db, table);
  if (!first_id) return Fail(fmt::Errorf("Gagal reset tabel Form %s: %w", plan.name, first_id.error()));
  int64_t id = *first_id;
  // Numbers the head office first and then the branches in list order, whichever thread finished
  // first. With a first id of 121 and 3 head office rows, the first branch starts at 124. Rows of
  // the previous run may hold these ids until Rewrite deletes them.
  for (auto& rows : parts)
    for (auto& r : rows) r.id = id++;
  if (auto st = Rewrite(db, table, plan.zero_adjustments, parts); !st) {
    // A write that fails once the job is cancelled is reported as a stop, not as a failed save.
    if (job.Cancelled()) return ledger::Stopped();
    return Fail(fmt::Errorf("Gagal menyimpan Form %s: %w", plan.name, st.error()));
  }
  job.Update(key, "done", 100, plan.done_msg);
  return {};
}

}  // namespace

Status HitungForm01Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  return RunLedgerForm(Plan01(), ws, job, ctx, period, prefix);
}

Status HitungForm02Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  return RunLedgerForm(Plan02(), ws, job, ctx, period, prefix);
}

Status HitungForm011Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                         const report::Period& period, const std::string& prefix) {
  return RunLedgerForm(Plan011(), ws, job, ctx, period, prefix);
}

}  // namespace tarvik::service::lapbul
