// Form LQ005: the cash ratio on the report date and a week before.
#include <map>
#include <string>
#include <vector>

#include "internal/service/acc_service.h"
#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/liquidity_common.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// Computes a cash ratio, liquid assets over current liabilities in percent, for the report date
// and, with two dates configured, for the day a week earlier. Run clears the form table, has
// WritePeriod insert one row of balances per date, then has FillTotals derive the sums and the
// ratio in SQL. Rows must therefore all be in place before the totals run. Failures of writes
// gather in one JobWrites, whose result decides whether the run is reported as finished.
class Lq005Worker : public StoppableTask {
 public:
  explicit Lq005Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    const std::string target = ClearFormTable(tc_, job, writes);
    const FormInsert insert(tc_.Code(), target);

    job.Update("processing", 15, "🔄 Membaca parameter sistem...");
    LiquiditySettings cfg = ReadLiquiditySettings(params, db, tc_.db.main_name);
    const bool dep_abp = IsOn(params, "OBX_SETTING_LQ005_HITUNG_DEPOSITO_ABP");
    PeriodeDate d = tc_.date;
    std::vector<PeriodeDate> dates;
    // Newest first: with two dates and a report date of the 31st this holds the 31st and the 24th.
    // The range passed to LiquidityDays below therefore runs from back() to front().
    for (int i = 0; i < cfg.dates; ++i) dates.push_back(AddDays(d, -7 * i));
    const LiquidityDays days(db, tc_.db.main_name, cfg, false, dates.back(), dates.front());

    // `d` steps back in pace with `dates`, so pass i handles dates[i - 1].
    for (int i = 1; i <= cfg.dates; ++i, d = AddDays(d, -7)) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      // Progress stays between the 15 before and the 75 after the loop: two dates give 20 and 45,
      // a single one gives 20.
      job.Update("processing", (i * 50 - 50) / cfg.dates + 20,
                 fmt::Sprintf("🔄 Menghitung periode %d dari %d...", i, cfg.dates));
      // The balances of the date, or of the business day before a holiday.
      auto read = days.For(d);
      if (!read) return Fail(fmt::Errorf("%s: %w", tc_.Name(), read.error()));
      if (auto st = WritePeriod(writes, insert, cfg, dep_abp, d, *read); !st) return st;
    }

    FillTotals(job, writes, target);
    if (auto r = writes.Result(); !r) return r;
    ReportFinished(tc_, job, days.Substitutes(dates));
    return {};
  }

 private:
  // The row of date `d`, its balances those of the day `read`.
  Status WritePeriod(report::JobWrites& writes, const FormInsert& insert, const LiquiditySettings& cfg, bool dep_abp,
                     const PeriodeDate& d, const PeriodeDate& read) {
    auto& db = *tc_.db.db;
    // Position code -> rounded total; a later row of the same code wins.
    std::map<std::string, double> pos;
    if (auto rows = db.Query("SELECT kode_perk, kode_sandi FROM " + tc_.Core("obx_mapping") +
                             " WHERE kode_group = 'LQ005' ORDER BY id"))
      for (const auto& r : *rows) {
        // A row lacking its account list or its code is skipped, so it cannot replace an earlier
        // total of the same code.
        if (r[0].IsNull() || r[1].IsNull()) continue;
        // Trimmed because the lookups below use exact keys such as "001". The list is summed
        // unrounded and rounded once at the end.
        pos[text::Trim(StrVal(r[1]))] = RoundHalfAway(SaldoList(tc_.acc.get(), StrVal(r[0]), read, false));
      }
    // A code without a mapping row counts as 0; the check keeps the lookup from adding an empty
    // entry to the map.
    auto at = [&](const char* k) { return pos.count(k) ? pos[k] : 0.0; };
    // Net savings balance for one kind of bank, built from all transactions up to and including
    // `d` itself, not `read`. Codes 100 to 199 add and 200 to 299 subtract: 500 under code 100 and
    // 120 under code 215 leave 380. No matching transactions make the SUM NULL, which becomes 0.
    auto tab_pokok = [&](const char* jenis_bank) {
      return RoundHalfAway(SumOrZero(
          db,
          "SELECT SUM(CASE WHEN FLOOR(t.my_kode_trans/100) = 1 THEN t.tab_pokok ELSE 0 END) - SUM(CASE WHEN "
          "FLOOR(t.my_kode_trans/100) = 2 THEN t.tab_pokok ELSE 0 END) FROM " +
              tc_.Core("abptrans") + " t JOIN " + tc_.Core("abp") +
              " a ON a.no_rekening = t.no_rekening WHERE a.jenis_bank = ? AND a.jenis IN (20, 25) AND t.tgl_trans <= ?",
          {jenis_bank, d.iso}));
    };
    double deposito = RoundHalfAway(HistoryTotal(db, tc_.db.main_name, cfg, "deposito", read));
    // Interbank deposits are netted in the same way, but over every kind of bank, and rounded
    // separately before being added.
    if (dep_abp)
      deposito += RoundHalfAway(
          SumOrZero(db,
                    "SELECT SUM(CASE WHEN FLOOR(t.my_kode_trans/100) = 1 THEN t.dep_pokok ELSE 0 END) - SUM(CASE WHEN "
                    "FLOOR(t.my_kode_trans/100) = 2 THEN t.dep_pokok ELSE 0 END) FROM " +
                        tc_.Core("abptrans") + " t JOIN " + tc_.Core("abp") +
                        " a ON a.no_rekening = t.no_rekening WHERE a.jenis IN (30, 35) AND t.tgl_trans <= ?",
                    {d.iso}));
    // The sums and the ratio follow from these rows in SQL (FillTotals).
    FormRow row = insert.Row();
    // The four columns set to a literal 0 are placeholders that FillTotals overwrites.
    row.Set("flag_detail", "D")
        .Set("periode_data", d.iso)
        .Set("kas", at("001"))
        .Set("giro", at("002"))
        .Set("selisih_lebih_tab_antar_bank", 0)
        .Set("tab_pada_bank_lain", at("003"))
        .Set("tab_bank_umum", tab_pokok("700"))
        .Set("tab_bpr", tab_pokok("600"))
        .Set("jml_alat_liquid", 0)
        .Set("kewajiban_segera", at("004"))
        .Set("tabungan", RoundHalfAway(HistoryTotal(db, tc_.db.main_name, cfg, "tabung", read)))
        .Set("deposito_berjangka", deposito)
        .Set("jml_kewajiban_lancar", 0)
        .Set("cash_ratio", 0);
    return insert.Insert(db, writes, "simpan periode", row);
  }

  // The interbank surplus, the liquid assets, the current liabilities and the
  // ratio of every row, in SQL.
  void FillTotals(report::Job& job, report::JobWrites& writes, const std::string& target) {
    // The statements have no WHERE and touch every row of the table, and their order matters:
    // liquid assets need the surplus, and the ratio needs both sums.
    auto& db = *tc_.db.db;
    job.Update("processing", 75, "🔄 Menghitung selisih tabungan antar bank...");
    const bool hanya_umum = IsOn(*tc_.sys_param, "OBX_SETTING_ABP_LQ005_HANYA_TAB_BANK_UMUM");
    writes.Exec(
        db, "selisih tabungan antar bank",
        "UPDATE " + target +
            " SET selisih_lebih_tab_antar_bank = IF(tab_pada_bank_lain - tab_bank_umum - tab_bpr < 0, 0, " +
            (hanya_umum ? "tab_pada_bank_lain - tab_bank_umum" : "tab_pada_bank_lain - tab_bank_umum - tab_bpr") + ")");
    job.Update("processing", 85, "🔄 Menghitung jumlah alat liquid & kewajiban lancar...");
    writes.Exec(db, "alat liquid",
                "UPDATE " + target + " SET jml_alat_liquid = kas + giro + selisih_lebih_tab_antar_bank");
    writes.Exec(db, "kewajiban lancar",
                "UPDATE " + target + " SET jml_kewajiban_lancar = kewajiban_segera + tabungan + deposito_berjangka");
    // With kas 100, giro 200 and surplus 50 the liquid assets are 350; against liabilities of 700
    // the ratio is 50. Liabilities of zero or less give 0 instead of a division.
    writes.Exec(db, "cash ratio",
                "UPDATE " + target +
                    " SET cash_ratio = IF(jml_kewajiban_lancar > 0, jml_alat_liquid / jml_kewajiban_lancar * 100, 0)");
  }

  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewLq005Worker(const TaskContext& tc) { return std::make_unique<Lq005Worker>(tc); }

}  // namespace tarvik::service::obox
