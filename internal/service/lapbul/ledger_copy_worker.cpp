// Forms 09, 10 and 14: the head office's rows ("001") carry the positions; each
// branch gets a copy with its own amounts. Forms 09 and 14 then break their
// remainder position down in Forms 09.1 and 14.1.
#include <cctype>
#include <cmath>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

// One position as ReadCopyPositions returns it. The id is the template's or the form table's,
// depending on CopySource, which matters where RunCopyForm updates by id.
struct MasterItem {
  int64_t id = 0;
  std::string kode_perk, sandi_pos, deskripsi;
};

// Where the positions come from: the template's head office rows, the same rows of the form table
// itself, or the template's rows with the form table filling in an empty kode_perk.
enum class CopySource { Template, FormTable, TemplateJoinForm };

// Holds everything in which the three forms differ, so that RunCopyForm has one path for all of
// them. ResetCopy and ReadCopyPositions read their switches from here too. The key is both the
// progress key and the form's name in the error messages.
struct CopyPlan {
  std::string key;
  std::string tmpl;
  std::string init_msg, calc_msg;
  bool reset_counter;   // Form 14 starts its copies after the kept rows
  bool zero_head_only;  // Form 14 zeroes only the head office's rows
  CopySource source;
  bool head_alone;     // Form 14 without branches computes the head office
  bool update_by_pos;  // Form 14 updates by position and rewrites the list
  std::string detail;  // detail form table, "" for none
  std::string done_msg;
};

const CopyPlan& Plan09() {
  static const CopyPlan p{.key = "09",
                          .tmpl = "lbi_2018_09",
                          .init_msg = "Inisialisasi tabel Form 09...",
                          .calc_msg = "Menghitung saldo perkiraan Form 09...",
                          .reset_counter = false,
                          .zero_head_only = false,
                          .source = CopySource::Template,
                          .head_alone = false,
                          .update_by_pos = false,
                          .detail = "lbi_2018_09_1",
                          .done_msg = "✅ Form 09 & 09.1 selesai dihitung dan disimpan."};
  return p;
}

const CopyPlan& Plan10() {
  static const CopyPlan p{.key = "10",
                          .tmpl = "lbi_2018_10",
                          .init_msg = "Inisialisasi tabel Form 10...",
                          .calc_msg = "Menghitung saldo perkiraan Form 10...",
                          .reset_counter = false,
                          .zero_head_only = false,
                          .source = CopySource::FormTable,
                          .head_alone = false,
                          .update_by_pos = false,
                          .detail = "",
                          .done_msg = "✅ Form 10 selesai dihitung dan disimpan."};
  return p;
}

// With update_by_pos the template's ids play no part in the update, so its numbering may differ
// from that of the form table.
const CopyPlan& Plan14() {
  static const CopyPlan p{.key = "14",
                          .tmpl = "lbi_2018_14",
                          .init_msg = "Inisialisasi tabel Form 14...",
                          .calc_msg = "Menghitung saldo perkiraan Form 14...",
                          .reset_counter = true,
                          .zero_head_only = true,
                          .source = CopySource::TemplateJoinForm,
                          .head_alone = true,
                          .update_by_pos = true,
                          .detail = "lbi_2018_14_1",
                          .done_msg = "✅ Form 14 & 14.1 selesai dihitung."};
  return p;
}

struct DetailPlan {
  std::string label;      // "09.1"
  std::string remainder;  // remainder position of the parent form
  std::string param;      // system parameter that turns the account breakdown on
};

// Any name other than lbi_2018_09_1 gets the plan of Form 14.1, an empty one too, so RunCopyForm
// asks only when its plan has a detail table. A third detail form would need its own test here.
const DetailPlan& Detail(const std::string& table) {
  static const DetailPlan d09{"09.1", kPosAsetLainnyaLainLain, "APP_SETTING_DAFTAR_ASET_LAINNYA_RINCI"};
  static const DetailPlan d14{"14.1", kPosLiabilitasLainnyaLainLain, "APP_SETTING_LIABILITAS_LAINNYA_RINCI"};
  return table == "lbi_2018_09_1" ? d09 : d14;
}

// Removes the branch copies and zeroes the head office's figures. Copies go by
// office code, not by id: a template numbered otherwise must neither lose its
// positions nor keep the previous run's copies.
Status ResetCopy(database::Executor& db, const CopyPlan& plan, const std::string& table, const std::string& detail) {
  // Rows whose sandi_kantor is NULL survive, because NULL <> '001' is not true in SQL. The UPDATE
  // further down zeroes them as well, unless zero_head_only is set.
  if (auto r = db.Exec("DELETE FROM " + table + " WHERE sandi_kantor <> '001'"); !r) return Fail(r.error());
  if (plan.reset_counter) {
    // Read after the DELETE, so that only the kept rows count: a highest id of 40 gives 41, an
    // empty table gives 1. MySQL commits implicitly on ALTER TABLE and TRUNCATE, so putting this
    // reset in a transaction would not make it undoable.
    auto next = db.QueryRow("SELECT COALESCE(MAX(id), 0) + 1 AS n FROM " + table);
    if (!next) return Fail(next.error());
    int64_t n = *next ? (**next)["n"].AsInt() : 1;
    if (auto r = db.Exec("ALTER TABLE " + table + " AUTO_INCREMENT = " + std::to_string(n < 1 ? 1 : n)); !r)
      return Fail(r.error());
    if (!detail.empty()) {
      if (auto r = db.Exec("TRUNCATE TABLE " + detail); !r) return Fail(r.error());
    }
  }
  std::string sql = "UPDATE " + table +
                    " SET jumlah = 0, saldo_nomin = 0, selisih = 0, penyesuaian = 0, saldo_temp = 0, "
                    "penyesuaian_temp = 0";
  if (plan.zero_head_only) sql += " WHERE sandi_kantor = '001'";
  if (auto r = db.Exec(sql); !r) return Fail(r.error());
  return {};
}

Result<std::vector<MasterItem>> ReadCopyPositions(database::Executor& db, const CopyPlan& plan, const std::string& tmpl,
                                                  const std::string& table) {
  std::string sql;
  switch (plan.source) {
    case CopySource::Template:
      sql =
          "SELECT id, COALESCE(kode_perk, '') AS kode_perk, COALESCE(sandi_pos, '') AS sandi_pos, "
          "COALESCE(deskripsi, '') AS deskripsi FROM " +
          tmpl + " WHERE sandi_kantor = '001' AND sandi_pos IS NOT NULL AND sandi_pos <> ''";
      break;
    case CopySource::FormTable:
      sql =
          "SELECT id, COALESCE(kode_perk, '') AS kode_perk, COALESCE(sandi_pos, '') AS sandi_pos, "
          "COALESCE(deskripsi, '') AS deskripsi FROM " +
          table + " WHERE sandi_kantor = '001' AND sandi_pos IS NOT NULL AND sandi_pos <> ''";
      break;
    case CopySource::TemplateJoinForm:
      // The template's kode_perk wins, then that of the form table's head office row for the same
      // position, then an empty text. The LEFT JOIN keeps template positions that have no row in
      // the form table.
      sql =
          "SELECT t.id, COALESCE(NULLIF(t.kode_perk, ''), f.kode_perk, '') AS kode_perk, "
          "COALESCE(t.sandi_pos, '') AS sandi_pos, COALESCE(t.deskripsi, '') AS deskripsi FROM " +
          tmpl + " t LEFT JOIN " + table +
          " f ON f.sandi_kantor = '001' AND f.sandi_pos = t.sandi_pos "
          "WHERE t.sandi_kantor = '001' AND t.sandi_pos IS NOT NULL AND t.sandi_pos <> '' ORDER BY t.id";
      break;
  }
  auto rows = db.Query(sql);
  if (!rows) return Fail(rows.error());
  std::vector<MasterItem> out;
  out.reserve(rows->size());
  for (const auto& r : *rows)
    out.push_back({r["id"].AsInt(), r["kode_perk"].Text(), r["sandi_pos"].Text(), r["deskripsi"].Text()});
  return out;
}

// Forms 09.1 / 14.1: per office of the parent form, its remainder position
// broken down into the detail accounts of its list, or one "Lainnya" row.
Status CreateRincianDetail(WorkerService& ws, database::Executor& db, const report::DbContext& ctx,
                           const SaldoSnapshot& saldo, const std::string& parent, const std::string& detail,
                           const DetailPlan& plan) {
  // Emptied before the offices are looked at, so an office that no longer qualifies has no row
  // left from the previous run.
  if (auto r = db.Exec("TRUNCATE TABLE " + detail); !r) return Fail(r.error());
  // The breakdown needs the parameter set to YA, in any case and with blanks around it allowed.
  // Without a parameter service it is off, and each office that qualifies gets a single Lainnya
  // row.
  bool rinci = ws.SysParam() && text::EqualFold(text::Trim(ws.SysParam()->GetVal(plan.param)), "YA");

  // One kode_kantor per office even when several offices share a branch code,
  // so each form row counts once in the office's total.
  auto offices =
      db.Query("SELECT f.sandi_kantor AS sandi_kantor, COALESCE((SELECT a.kode_kantor FROM " +
               database::Qualified(ctx.main_name, "app_kode_kantor") +
               " a WHERE a.sandi_cabang = f.sandi_kantor ORDER BY a.kode_kantor LIMIT 1), '') AS kode_kantor, "
               "COALESCE(SUM(f.jumlah), 0) AS total FROM " +
               parent + " f GROUP BY f.sandi_kantor ORDER BY f.sandi_kantor");
  if (!offices) return Fail(offices.error());

  const std::string insert =
      "INSERT INTO " + detail + " (flag_detail, sandi_kantor, uraian, jumlah) VALUES ('D01', ?, ?, ?)";
  const std::string perkiraan = database::Qualified(ctx.main_name, "perkiraan");
  for (const auto& o : *offices) {
    std::string sandi = text::Trim(o["sandi_kantor"].Text());
    if (sandi.empty()) continue;
    std::string kode_kantor = o["kode_kantor"].Text();
    double total = o["total"].AsDouble();

    auto rem = db.QueryRow("SELECT jumlah, COALESCE(kode_perk, '') AS kode_perk FROM " + parent +
                               " WHERE sandi_kantor = ? AND sandi_pos = ? ORDER BY id LIMIT 1",
                           sandi, plan.remainder);
    if (!rem) return Fail(rem.error());
    if (!*rem || (**rem)["jumlah"].IsNull()) continue;
    double amount = RoundHalfAway((**rem)["jumlah"].AsDouble());
    // An office is detailed only when its rounded remainder is positive and at least a quarter of
    // the form's total for that office. With a total of 1000, a remainder of 250 gets rows and one
    // of 249 gets none.
    if (amount < total / 4.0 || amount <= 0) continue;
    std::string list = text::Trim((**rem)["kode_perk"].Text());

    bool listed = false;
    if (rinci && !list.empty()) {
      auto accounts = db.Query("SELECT kode_perk, nama_perk FROM " + perkiraan +
                                   " WHERE kode_perk LIKE CONCAT(?, '%') AND g_or_d = 'd' ORDER BY kode_perk",
                               list);
      if (!accounts) return Fail(accounts.error());
      for (const auto& a : *accounts) {
        if (a["nama_perk"].IsNull()) continue;
        // The balance is looked up under kode_kantor, not under the sandi_kantor that is written
        // to the row. The rounded balance is what gets tested, so an account that rounds to 0 has
        // no row.
        double bal = RoundHalfAway(saldo.GetSaldo(a["kode_perk"].Text(), kode_kantor));
        if (bal <= 0) continue;
        std::string nama(text::CutToBytes(a["nama_perk"].Text(), 30));
        if (auto r = db.Exec(insert, sandi, nama, bal); !r) return Fail(r.error());
        listed = true;
      }
    }
    // Also reached when accounts were read but none had a positive balance, so an office that
    // passed the quarter test gets at least one row.
    if (!listed) {
      if (auto r = db.Exec(insert, sandi, "Lainnya", amount); !r) return Fail(r.error());
    }
  }
  return {};
}

// Loads balances and offices, resets the table, reads the positions and then computes each office
// for each position. Head office amounts go straight into their existing rows, while branch
// amounts are collected and handed over in one call after the loop. The detail form comes last
// because it sums the rows stored by then.
Status RunCopyForm(const CopyPlan& plan, WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                   const report::Period& period, const std::string& prefix) {
  const std::string& key = plan.key;
  auto run = ledger::OpenRun(ctx, prefix, plan.tmpl);
  if (!run) return Fail(run.error());
  database::DB& db = *run->db;
  const std::string& table = run->table;
  const std::string& tmpl = run->tmpl;
  const std::string detail = plan.detail.empty() ? "" : LapbulLifecycle().ReportTable(ctx, prefix, plan.detail);

  job.Update(key, "processing", 5, plan.init_msg);
  // The balances come first: a date that cannot be loaded leaves the form as it was.
  auto saldo = ledger::LoadSaldo(job, key, ws.Acc().get(), period.ymd);
  if (!saldo) return Fail(saldo.error());
  auto branches = ledger::BranchList(db, ctx);
  if (!branches) return Fail(fmt::Errorf("Gagal membaca daftar kantor: %w", branches.error()));
  // Without this entry the loop below would not run, and the head office's rows would stay at the
  // zeros ResetCopy sets.
  if (branches->empty() && plan.head_alone) branches->push_back("001");
  // The last check for a stop before the stored figures are deleted and zeroed.
  if (job.Cancelled()) return ledger::Stopped();

  if (auto st = ResetCopy(db, plan, table, detail); !st)
    return Fail(fmt::Errorf("Gagal reset tabel Form %s: %w", key, st.error()));
  // Form 10 reads its positions from its own rows, so only after the reset.
  auto positions = ReadCopyPositions(db, plan, tmpl, table);
  if (!positions) return Fail(fmt::Errorf("Gagal membaca posisi Form %s: %w", key, positions.error()));

  job.Update(key, "processing", 30, plan.calc_msg);
  const SaldoSnapshot& snap = **saldo;
  std::vector<CopiedRow> copies;
  for (const auto& office : *branches) {
    if (job.Cancelled()) return ledger::Stopped();
    for (const auto& p : *positions) {
      double value = HitungSaldoMultipleAcc(snap, p.kode_perk, office, 0);
      // A balance of -500 becomes 500 on a deduction line and stays -500 on any other.
      double amount = ledger::IsDeduction(p.deskripsi) ? std::abs(value) : value;
      // ResetCopy deleted the rows of the other offices, so those are gathered as new rows; only
      // 001 still has rows to update.
      if (office != "001") {
        copies.push_back({office, p.sandi_pos, p.deskripsi, p.kode_perk, amount});
        continue;
      }
      Result<database::ExecResult> r;
      if (plan.update_by_pos) {
        // Also writes back the kode_perk that ReadCopyPositions settled on. CreateRincianDetail
        // later reads it from the remainder row of this table, not from the template.
        r = db.Exec("UPDATE " + table +
                        " SET jumlah = ?, saldo_nomin = ?, kode_perk = ? WHERE sandi_pos = ? AND sandi_kantor = '001'",
                    amount, amount, p.kode_perk, p.sandi_pos);
      } else {
        // The id is the template's for Form 09 and the form table's own for Form 10. Form 09
        // therefore depends on its table keeping the template's ids; an UPDATE that matches no row
        // is not an error in SQL.
        r = db.Exec("UPDATE " + table + " SET jumlah = ?, saldo_nomin = ? WHERE id = ? AND sandi_kantor = '001'",
                    amount, amount, p.id);
      }
      if (!r) return Fail(fmt::Errorf("Gagal menyimpan Form %s kantor 001: %w", key, r.error()));
    }
  }
  if (auto st = FlushBatchForm09_10(db, table, copies); !st)
    return Fail(fmt::Errorf("Gagal menyimpan Form %s: %w", key, st.error()));

  if (!detail.empty()) {
    const auto& d = Detail(plan.detail);
    if (auto st = CreateRincianDetail(ws, db, ctx, snap, table, detail, d); !st) {
      // The job is set to error here so that the message names the detail form by its label, which
      // the returned error does not add.
      job.Update(key, "error", 100, fmt::Sprintf("Error rincian Form %s: %s", d.label, st.error().Message()));
      return Fail(st.error());
    }
  }
  job.Update(key, "done", 100, plan.done_msg);
  return {};
}

}  // namespace

Status HitungForm09Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  return RunCopyForm(Plan09(), ws, job, ctx, period, prefix);
}

Status HitungForm10Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  return RunCopyForm(Plan10(), ws, job, ctx, period, prefix);
}

// Form 14.1 is filled in the same run, so both tables are written when this returns success.
Status HitungForm14Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  return RunCopyForm(Plan14(), ws, job, ctx, period, prefix);
}

}  // namespace tarvik::service::lapbul
