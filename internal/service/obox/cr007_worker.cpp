// Form CR007: the loans topped up in the 14 days up to the report date, with
// plafond and balance before and after.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_index.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// A loan's figures, each selected under its name and read by it (besides the
// balances kBakiSebelum and kBakiSesudah).
// The disbursements ("Pencairan") before the top-up day and up to it.
constexpr std::string_view kCairSebelum = "pencairan_sebelum";
constexpr std::string_view kCairSesudah = "pencairan_sesudah";

class Cr007Worker : public StoppableTask {
 public:
  explicit Cr007Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    const CrStart start = StartCrForm(tc_, job, writes);
    const auto& [target, twin] = start.tables;
    const PeriodeDate s = AddDays(start.d, -13);
    auto sql = CandidatesSql(start, s);
    if (!sql) return Fail(fmt::Errorf("%s: %w", tc_.Name(), sql.error()));
    auto read = ReadRows(db, job, *sql, "query cr_007 failed: %w");
    if (!read) return Fail(read.error());
    const std::vector<database::Row>& rows = *read;
    job.Update("processing", 30, fmt::Sprintf("🔄 Memproses %d rekening...", rows.size()));
    const Figures figures = ReadFigures(rows);
    if (auto st = WriteRows(job, writes, twin, rows, figures); !st) return st;
    CopyToForm(db, writes, target, twin, start.cfg.n);
    job.Update("processing", 90, "🔄 Memperbarui jumlah rekening per CIF...");
    UpdateJmlRek(db, writes, target, s, start.d);
    if (auto res = writes.Result(); !res) return res;
    ReportFinished(tc_, job, substitutes_);
    return {};
  }

 private:
  // The loans topped up in the window [s, d], the largest sums first, with
  // their customer's columns and the day's balance from the snapshot: in the
  // first generation the day's, or, on a day without one, the business day
  // before's (LoanSnapshots); the second generation has none and joins the
  // live loan table in its place.
  Result<std::string> CandidatesSql(const CrStart& start, const PeriodeDate& s) {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    const auto& d = start.d;
    const auto& cfg = start.cfg;
    const bool chanelling = start.chanelling;
    const bool hanya80 = IsOn(params, "OBX_REK_TOP_UP_HANYA_KODE_80");
    const bool rc_droping = IsOn(params, "OBX_RC_DROPING_MASUK_CR007");
    report::TableRef snap{tc_.db.main_name, "kredit"};
    if (!cfg.gen2) {
      const LoanSnapshots snapshots(db, tc_.db.main_name, cfg.metode, d, d);
      auto day = snapshots.For(d);
      if (!day) return Fail(day.error());
      snap = *day;
      substitutes_ = snapshots.Substitutes({d});
    }
    // Each loan's figures of the day are looked up in the snapshot by account.
    report::EnsureAccountIndex(db, snap, "OBOX", "CR007");
    const std::string snapshot = snap.Qualified();
    // The snapshot may lie in another database, in another collation.
    const std::string snap_key =
        report::InKeySetOf(db, {tc_.db.main_name, "kredit"}, "no_rekening", snap, "no_rekening", "d.no_rekening");
    auto opt = GetCrFallbackColumns(db, tc_.db.main_name);

    std::string sql = "SELECT b.kode_kantor, c.nama_nasabah, " + opt[6] + ", " + opt[5] + ", " + opt[4] +
                      ", c.nasabah_id, " + opt[0] + ", c.no_id, a.no_rekening, " + opt[1] +
                      ", MAX(a.tgl_trans) AS tgl_trans, b.jml_pinjaman, d.baki_debet, b.bi_gol_debitur";
    const std::string left = " FROM " + tc_.Core("kretrans") + " a LEFT JOIN " + tc_.Core("kredit") +
                             " b ON a.no_rekening = b.no_rekening LEFT JOIN " + tc_.Core("nasabah") +
                             " c ON b.nasabah_id = c.nasabah_id LEFT JOIN " + snapshot +
                             " d ON b.no_rekening = " + snap_key + " WHERE ";
    if (rc_droping) {
      sql += left +
             "((a.my_kode_trans IN (80, 60, 10) AND b.type_kredit <> '500') OR (a.my_kode_trans = '100' AND "
             "b.type_kredit = '500')) AND a.pokok > 0";
    } else if (cfg.gen2) {
      sql +=
          " FROM " + tc_.Core("kretrans") + " a, " + tc_.Core("kredit") + " b, " + tc_.Core("nasabah") + " c, " +
          tc_.Core("kredit_history") +
          " d WHERE a.no_rekening = b.no_rekening AND b.nasabah_id = c.nasabah_id AND b.no_rekening = d.no_rekening AND d.tanggal = '" +
          d.iso + "' AND " + (hanya80 ? "a.my_kode_trans = 80" : "a.my_kode_trans IN (80, 60, 10)") +
          " AND a.pokok > 0";
    } else {
      sql += left + "a.my_kode_trans IN (80, 60, 10) AND a.pokok > 0";
    }
    sql += " AND a.tgl_trans BETWEEN '" + s.iso + "' AND '" + d.iso + "'";
    if (chanelling) sql += " AND b.kode_chanelling = '000'";
    // Equal sums in account order: the work rows are numbered as read.
    sql += " GROUP BY a.no_rekening ORDER BY SUM(a.pokok) DESC, a.no_rekening LIMIT " +
           std::to_string(std::max<int64_t>(3 * cfg.n, 300));
    return sql;
  }

  // Each candidate's last top-up day, then its sums up to that day and the top-up's.
  struct Figures {
    std::vector<LoanCuts> loans;  // the candidates', in their order
    std::vector<std::string> tgl_topups;
    std::unordered_map<std::string, database::Row> sums;
  };
  Figures ReadFigures(const std::vector<database::Row>& rows) {
    auto& db = *tc_.db.db;
    // Each candidate's figures from two reads of the loans' transactions: the
    // last top-up day of each, then the sums up to that day and the top-up's.
    Figures out;
    auto& loans = out.loans;
    auto& tgl_topups = out.tgl_topups;
    std::vector<std::string> row_dates;
    for (const auto& r : rows) {
      std::string row_date, tgl_topup;
      if (auto pd = ParseDateAny(r["tgl_trans"])) {
        row_date = pd->iso;
        tgl_topup = pd->ymd;
      } else {
        row_date = StrVal(r["tgl_trans"]);
        tgl_topup = CleanIDNumber(row_date).substr(0, 8);
      }
      row_dates.push_back(row_date);
      tgl_topups.push_back(tgl_topup);
      loans.push_back({StrVal(r["no_rekening"]), {}});
    }
    const auto lasts = LoanFigures(db, tc_.db.main_name, loans, NamedFigures({{kTambahTerakhir, "MAX(t.tgl_trans)"}}),
                                   "t.kode_trans IN ('060', '061', '062', '069', '080')", false);
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string last = row_dates[i];
      if (auto it = lasts.find(CollationKey(loans[i].no_rekening));
          it != lasts.end() && !StrVal(it->second[kTambahTerakhir]).empty())
        last = StrVal(it->second[kTambahTerakhir]);
      loans[i].cuts = {last, row_dates[i]};
    }
    const std::string pencairan =
        "t.my_kode_trans = 100 AND t.kode_trans = '140' AND LEFT(t.keterangan, 9) = 'Pencairan'";
    // cut0 is the last top-up day, cut1 the row's day of the window.
    out.sums = LoanFigures(
        db, tc_.db.main_name, loans,
        NamedFigures({
            {kCairSebelum, "SUM(CASE WHEN t.tgl_trans < t.cut0 AND " + pencairan + " THEN t.pokok END)"},
            {kCairSesudah, "SUM(CASE WHEN t.tgl_trans <= t.cut1 AND " + pencairan + " THEN t.pokok END)"},
            // The balance before the row's day and on it.
            {kBakiSebelum, OutstandingPrincipal(Upto{1, false}, Upto{1, false})},
            {kBakiSesudah, OutstandingPrincipal(Upto{1, true}, Upto{1, true})},
        }),
        "", false);
    return out;
  }

  // A row per candidate into the twin.
  Status WriteRows(report::Job& job, report::JobWrites& writes, const std::string& twin,
                   const std::vector<database::Row>& rows, const Figures& figs) {
    auto& db = *tc_.db.db;
    auto kelompok = LoadKelompokDebitur(db, tc_.db.main_name);
    const OfficeCodes offices(db, tc_.db.main_name);
    const FormInsert insert(tc_.Code(), twin);
    FormBatch batch(insert, db, writes, "simpan rekening");
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      DebtorTexts t = ReadDebtorTexts(r, kelompok);
      const std::string& tgl_topup = figs.tgl_topups[i];
      auto it = figs.sums.find(CollationKey(figs.loans[i].no_rekening));
      auto sum = [&](std::string_view name) { return it == figs.sums.end() ? 0 : FloatVal(it->second[name]); };
      double plafon = FloatVal(r["jml_pinjaman"]);
      double s1 = sum(kCairSebelum), s2 = sum(kCairSesudah), b1 = sum(kBakiSebelum), b2 = sum(kBakiSesudah);
      database::Param topup = tgl_topup.empty() ? database::Param(nullptr) : database::Param(tgl_topup);
      FormRow row = DebtorRow(insert, offices, r, t);
      row.Set("tgl_topup", topup)
          .Set("plafon_sebelum", plafon + s1)
          .Set("plafon_sesudah", plafon + s2)
          .Set("selisih_plafon", 0)
          .Set("baki_debet_sebelum", RoundHalfAway(b1))
          .Set("baki_debet_sesudah", RoundHalfAway(b2))
          .Set("selisih_baki_debet", 0)
          .Set("jml_rek_sebelum", 0)
          .Set("jml_rek", 0);
      if (auto st = batch.Add(row); !st) return st;
      if ((i + 1) % 50 == 0 || i + 1 == rows.size())
        job.Update("processing", Step(30, 40, i + 1, rows.size()),
                   fmt::Sprintf("🔄 Memproses rekening... (%d/%d)", i + 1, rows.size()));
    }
    batch.Flush();
    return {};
  }

  // The largest raises of the form's size, one row per account, from the twin into the form.
  void CopyToForm(database::Executor& db, report::JobWrites& writes, const std::string& target, const std::string& twin,
                  int64_t n) {
    const bool plafon_dari_baki = IsOn(*tc_.sys_param, "OBX_UPDATE_PLAFON_SEBELUM_DAN_SESUDAH");
    if (plafon_dari_baki)
      writes.Exec(db, "plafon dari baki debet",
                  "UPDATE " + twin + " SET plafon_sebelum = baki_debet_sebelum, plafon_sesudah = baki_debet_sesudah");
    writes.Exec(db, "hitung selisih",
                "UPDATE " + twin +
                    " SET selisih_plafon = plafon_sesudah - plafon_sebelum, selisih_baki_debet = baki_debet_sesudah - "
                    "baki_debet_sebelum");
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target + " SELECT * FROM " + twin +
                    " WHERE selisih_plafon > 0 GROUP BY no_rekening ORDER BY selisih_plafon DESC, MIN(id) LIMIT " +
                    std::to_string(n));
  }

  // Per form row: the customer's form accounts with principal outstanding
  // before the window and at the report date.
  void UpdateJmlRek(database::Executor& db, report::JobWrites& writes, const std::string& target, const PeriodeDate& s,
                    const PeriodeDate& d) {
    auto rows = db.Query("SELECT no_rekening, no_cif FROM " + target);
    if (!rows) return;
    std::vector<LoanCuts> loans;
    for (const auto& r : *rows) loans.push_back({StrVal(r["no_rekening"]), {s.iso, d.iso}});
    // Every disbursement, less the repayments before the window (cut0) and up
    // to the report date (cut1).
    const auto figures = LoanFigures(db, tc_.db.main_name, loans,
                                     NamedFigures({{kBakiSebelum, OutstandingPrincipal(std::nullopt, Upto{0, false})},
                                                   {kBakiSesudah, OutstandingPrincipal(std::nullopt, Upto{1, true})}}),
                                     "", true);
    std::vector<std::pair<std::string, int64_t>> before, after;
    for (const auto& r : *rows) {
      auto f = figures.find(CollationKey(StrVal(r["no_rekening"])));
      const bool had = f != figures.end() && FloatVal(f->second[kBakiSebelum]) > 0;
      const bool has = f != figures.end() && FloatVal(f->second[kBakiSesudah]) > 0;
      before.emplace_back(StrVal(r["no_cif"]), had ? 1 : 0);
      after.emplace_back(StrVal(r["no_cif"]), has ? 1 : 0);
    }
    AddCifCounts(db, writes, target, "jml_rek_sebelum", before);
    AddCifCounts(db, writes, target, "jml_rek", after);
  }

  TaskContext tc_;
  std::string substitutes_;  // the days read in another's place (SnapshotDays::Substitutes)
};

}  // namespace

std::unique_ptr<StoppableTask> NewCr007Worker(const TaskContext& tc) { return std::make_unique<Cr007Worker>(tc); }

}  // namespace tarvik::service::obox
