// Form LQ006: the loan-to-deposit ratio on the report date and a week before.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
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

std::string Upper(SysParamService& params, const char* key) { return text::ToUpper(text::Trim(params.GetVal(key))); }

// The settings that shape the form.
struct Switches {
  bool non_modul;     // interbank figures from the ledger, not the modules
  bool dep_abp;       // deposits and loans of other banks counted
  bool modal;         // core capital counted
  bool hanya_simp;    // the funds are the third-party savings alone
  bool tambah_modal;  // the funds include core capital
};
Switches ReadSwitches(SysParamService& params) {
  // A braced list is evaluated left to right: the settings are read in this order.
  return {Upper(params, "OBX_SETTING_ABA_ABP_NON_MODUL") == "YA",
          Upper(params, "OBX_SETTING_LQ006_HITUNG_DEPOSITO_ABP") != "TIDAK",
          Upper(params, "OBX_SETTING_LQ006_DENGAN_MODAL_INTI") != "TIDAK",
          Upper(params, "OBX_LQ006_JML_KOMPONEN_DANA_SAMA_DGN_SIMP_KETIGA") == "YA",
          Upper(params, "OBX_SETTING_LQ006_KOMPONEN_DANA_TAMBAH_MODAL_INTI") == "YA"};
}

// An age bracket of the foreclosed assets: the weight's description, the age
// in days from which an asset falls in it, and the assets' net value.
struct AydaBracket {
  const char* pattern;
  int days;
  double total = 0;
};

// What each asset has lost (711) and sold (710), rounded, by CollationKey.
using AydaMoved = std::unordered_map<std::string, std::pair<double, double>>;

// An asset's value less what it has lost and sold; nullopt for a vehicle with
// a sale, which no longer counts.
std::optional<double> AydaNet(const database::Row& a, bool is_vehicle, const AydaMoved& moved) {
  const auto m = moved.find(CollationKey(StrVal(a[0])));
  const double akum = m == moved.end() ? 0 : m->second.first;
  const double jual = m == moved.end() ? 0 : m->second.second;
  if (is_vehicle) {
    if (jual != 0) return std::nullopt;
    return FloatVal(a[1]) - akum;
  }
  return FloatVal(a[1]) - RoundHalfAway(akum + jual);
}

class Lq006Worker : public StoppableTask {
 public:
  explicit Lq006Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    const std::string target = ClearFormTable(tc_, job, writes);
    const FormInsert insert(tc_.Code(), target);

    job.Update("processing", 12, "🔄 Membaca parameter sistem...");
    LiquiditySettings cfg = ReadLiquiditySettings(params, db, tc_.db.main_name);
    const Switches on = ReadSwitches(params);
    PeriodeDate d = tc_.date;
    std::vector<PeriodeDate> dates;
    for (int i = 0; i < cfg.dates; ++i) dates.push_back(AddDays(d, -7 * i));
    const LiquidityDays days(db, tc_.db.main_name, cfg, true, dates.back(), dates.front());

    for (int i = 1; i <= cfg.dates; ++i, d = AddDays(d, -7)) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      job.Update("processing", (i * 50 - 50) / cfg.dates + 15,
                 fmt::Sprintf("🔄 Menghitung periode %d dari %d...", i, cfg.dates));
      // The balances of the date, or of the business day before a holiday;
      // transactions are summed up to the date itself.
      auto read_day = days.For(d);
      if (!read_day) return Fail(fmt::Errorf("%s: %w", tc_.Name(), read_day.error()));
      if (auto st = WritePeriod(writes, insert, cfg, on, d, *read_day); !st) return st;
    }

    FillTotals(job, writes, target, on);
    if (auto r = writes.Result(); !r) return r;
    ReportFinished(tc_, job, days.Substitutes(dates));
    return {};
  }

 private:
  // An interbank figure: the module's running sum up to `d`, or the ledger
  // balances on `read` of the accounts lbi_antarbank names.
  double Interbank(bool non_modul, const PeriodeDate& d, const PeriodeDate& read, const char* side, const char* table,
                   const char* jenis, const char* col) {
    auto& db = *tc_.db.db;
    if (non_modul) {
      double total = 0;
      if (auto rows = db.Query("SELECT DISTINCT kode_perk FROM " + tc_.Core("lbi_antarbank") +
                                   " WHERE aba_or_abp = ? AND jenis IN (" + jenis +
                                   ") AND jkw > 3 AND kode_perk IS NOT NULL AND kode_perk <> ''",
                               side))
        for (const auto& r : *rows)
          total += RoundHalfAway(tc_.acc ? tc_.acc->GetSaldo(StrVal(r[0]), read.ymd, "000") : 0);
      return total;
    }
    std::string c(col);
    return RoundHalfAway(SumOrZero(db,
                                   "SELECT SUM(CASE WHEN FLOOR(t.my_kode_trans/100) = 1 THEN t." + c +
                                       " ELSE 0 END) - SUM(CASE WHEN "
                                       "FLOOR(t.my_kode_trans/100) = 2 THEN t." +
                                       c + " ELSE 0 END) FROM " + tc_.Core(std::string(table) + "trans") + " t JOIN " +
                                       tc_.Core(table) + " a ON a.no_rekening = t.no_rekening WHERE a.jenis IN (" +
                                       jenis + ") AND a.jkw > 3 AND t.tgl_trans <= ?",
                                   {d.iso}));
  }

  // The row of date `d`, its balances those of the day `read`.
  Status WritePeriod(report::JobWrites& writes, const FormInsert& insert, const LiquiditySettings& cfg,
                     const Switches& on, const PeriodeDate& d, const PeriodeDate& read) {
    auto& db = *tc_.db.db;
    auto interbank = [&](const char* side, const char* table, const char* jenis, const char* col) {
      return Interbank(on.non_modul, d, read, side, table, jenis, col);
    };
    double bank_lain = interbank("ABA", "aba", "50, 55", "kre_pokok");
    double pihak_ketiga = RoundHalfAway(HistoryTotal(db, tc_.db.main_name, cfg, "kredit", read, "saldo_bank"));
    double simp = RoundHalfAway(HistoryTotal(db, tc_.db.main_name, cfg, "tabung", read)) +
                  RoundHalfAway(HistoryTotal(db, tc_.db.main_name, cfg, "deposito", read));
    double dep_bank = on.dep_abp ? interbank("ABP", "abp", "30, 35", "dep_pokok") : 0;
    double pinjaman_bank = on.dep_abp ? interbank("ABP", "abp", "50, 55", "kre_pokok") : 0;
    double diterima = interbank("ABP", "abp", "59", "kre_pokok");
    double diperhitungkan = 0;
    if (auto rows =
            db.Query("SELECT kode_perk FROM " + tc_.Core("obx_mapping") + " WHERE kode_group = 'LQ00601' ORDER BY id"))
      for (const auto& r : *rows)
        if (!r[0].IsNull()) diperhitungkan += SaldoList(tc_.acc.get(), StrVal(r[0]), read, true);
    double modal_inti = on.modal ? ModalInti(db, d, read) : 0;
    // The totals and the ratio follow from these rows in SQL (FillTotals).
    FormRow row = insert.Row();
    row.Set("flag_detail", "D")
        .Set("periode_data", d.iso)
        .Set("kredit_kpd_bank_lain", bank_lain)
        .Set("kredit_kpd_pihak_ketiga", pihak_ketiga)
        .Set("jml_kredit_yg_diberikan", 0)
        .Set("simp_pihak_ketiga", simp)
        .Set("pinjaman_dr_bi", 0)
        .Set("dep_dr_bank_lain", dep_bank)
        .Set("pinjaman_dr_bank_lain", pinjaman_bank)
        .Set("pinjaman_yg_diterima", diterima)
        .Set("pinjaman_yg_diperhitungkan", diperhitungkan)
        .Set("modal_inti", modal_inti)
        .Set("jml_komponen_dana", 0)
        .Set("ldr", 0);
    return insert.Insert(db, writes, "simpan periode", row);
  }

  // The loans given, the funds and the ratio of every row, in SQL.
  void FillTotals(report::Job& job, report::JobWrites& writes, const std::string& target, const Switches& on) {
    auto& db = *tc_.db.db;
    job.Update("processing", 70, "🔄 Menghitung total kredit yang diberikan...");
    writes.Exec(db, "kredit yang diberikan",
                "UPDATE " + target + " SET jml_kredit_yg_diberikan = kredit_kpd_bank_lain + kredit_kpd_pihak_ketiga");
    job.Update("processing", 80, "🔄 Menghitung komponen dana...");
    std::string dana = on.hanya_simp
                           ? "simp_pihak_ketiga"
                           : std::string(
                                 "simp_pihak_ketiga + pinjaman_dr_bi + dep_dr_bank_lain + "
                                 "pinjaman_dr_bank_lain + pinjaman_yg_diterima + pinjaman_yg_diperhitungkan") +
                                 (on.tambah_modal ? " + modal_inti" : "");
    writes.Exec(db, "komponen dana", "UPDATE " + target + " SET jml_komponen_dana = " + dana);
    job.Update("processing", 90, "🔄 Menghitung LDR...");
    writes.Exec(db, "ldr",
                "UPDATE " + target +
                    " SET ldr = IF(jml_komponen_dana > 0, jml_kredit_yg_diberikan / jml_komponen_dana * 100, 0)");
  }

  double Bobot(database::Executor& db, const char* pattern) {
    return SumOrZero(
        db,
        "SELECT bobot FROM " + tc_.Core("obx_mapping") + " WHERE kode_group = 'LQ00602' AND deskripsi LIKE ? LIMIT 1",
        {pattern});
  }

  // Core capital: weighted capital positions, less the foreclosed assets held
  // too long at `d`, plus the current year's result (a profit weighted); the
  // ledger's balances of the day `read`.
  double ModalInti(database::Executor& db, const PeriodeDate& d, const PeriodeDate& read) {
    double total = 0;
    if (auto rows = db.Query(
            "SELECT kode_perk, bobot FROM " + tc_.Core("obx_mapping") +
            " WHERE kode_group = 'LQ00602' AND deskripsi IS NOT NULL AND deskripsi NOT LIKE '%tahun berjalan%' AND deskripsi NOT LIKE '%jangka waktu%' AND "
            "deskripsi NOT LIKE 'AYDA%' ORDER BY id"))
      for (const auto& r : *rows) {
        if (r[0].IsNull()) continue;
        // Each term weighted and rounded before it is added.
        total += SaldoList(tc_.acc.get(), StrVal(r[0]), read, true, FloatVal(r[1]));
      }
    total -= Ayda(db, d);
    if (auto row = db.QueryRow("SELECT kode_perk, bobot FROM " + tc_.Core("obx_mapping") +
                               " WHERE kode_group = 'LQ00602' AND deskripsi LIKE '%tahun berjalan%' LIMIT 1");
        row && *row && !(**row)[0].IsNull() && !StrVal((**row)[0]).empty()) {
      double laba = RoundHalfAway(tc_.acc ? tc_.acc->GetSaldo(StrVal((**row)[0]), read.ymd, "000") : 0);
      if (laba > 0) laba = RoundHalfAway(laba * FloatVal((**row)[1]) / 100);
      total += laba;
    }
    return RoundHalfAway(total);
  }

  // The foreclosed-asset deductions. Every asset counts once: in the bracket of
  // its own age and of its own kind (vehicles where the loan's collateral is of
  // kind "6", land and buildings otherwise). A loan with several primary
  // collateral links takes its kind from one of them, so its asset is not read twice.
  double Ayda(database::Executor& db, const PeriodeDate& d) {
    // Oldest first within each kind.
    AydaBracket land[] = {{"%jangka waktu 5 tahun sejak%", 1800}, {"%3%5%", 1080}, {"%1%3%", 360}};
    AydaBracket vehicle[] = {{"%jangka waktu 2 tahun sejak%", 720}, {"%jangka waktu 1%2 tahun%", 360}};
    auto assets = AydaAssets(db, AddDays(d, -360));
    if (!assets) return 0;
    const AydaMoved moved = AydaMovements(db, d);
    for (const auto& a : *assets) {
      if (a[0].IsNull() || a[1].IsNull() || a[2].IsNull()) continue;
      auto taken = ParseDateAny(a[2]);
      if (!taken) continue;
      bool is_vehicle = text::Trim(StrVal(a[3])) == "6";
      const auto net = AydaNet(a, is_vehicle, moved);
      if (!net) continue;
      for (auto& b : is_vehicle ? std::span<AydaBracket>(vehicle) : std::span<AydaBracket>(land))
        if (taken->iso <= AddDays(d, -b.days).iso) {
          b.total += *net;
          break;
        }
    }
    double out = 0;
    for (auto set : {std::span<AydaBracket>(land), std::span<AydaBracket>(vehicle)})
      for (const auto& b : set) out += RoundHalfAway(std::max(0.0, b.total) * Bobot(db, b.pattern) / 100);
    return out;
  }

  // The foreclosed assets taken up to `youngest` (account, value, day, kind of
  // the loan's collateral), or none on a failed read.
  Result<database::Rows> AydaAssets(database::Executor& db, const PeriodeDate& youngest) {
    Result<database::Rows> assets = std::unexpected(Error(""));
    {
      // A bank without kre_agunan_relasi (or kredit.agunan_id1) reads the assets without their kind.
      database::ExpectFailures collateral_tables_may_be_missing;
      assets = db.Query(
          "SELECT a.no_rekening, a.pokok, a.tgl_trans, COALESCE(g.jenis_agunan_detail, g2.jenis_agunan_detail, '') AS "
          "jenis FROM " +
              tc_.Core("kretrans") + " a LEFT JOIN " + tc_.Core("kredit") +
              " b ON b.no_rekening = a.no_rekening LEFT JOIN " + tc_.Core("kre_agunan") +
              " g ON g.agunan_id = b.agunan_id1 LEFT JOIN (SELECT rp.no_rekening, MIN(rp.agunan_id) AS agunan_id FROM " +
              tc_.Core("kre_agunan_relasi") +
              " rp WHERE rp.primer = 1 GROUP BY rp.no_rekening) r ON r.no_rekening = "
              "a.no_rekening LEFT JOIN " +
              tc_.Core("kre_agunan") +
              " g2 ON g2.agunan_id = r.agunan_id WHERE a.my_kode_trans = 700 AND a.tgl_trans <= ?",
          youngest.iso);
    }
    if (!assets)
      assets = db.Query("SELECT no_rekening, pokok, tgl_trans, '' AS jenis FROM " + tc_.Core("kretrans") +
                            " WHERE my_kode_trans = 700 AND tgl_trans <= ?",
                        youngest.iso);
    return assets;
  }

  // What each asset has lost and sold by the date, in one grouped read: the
  // group follows the core's collation, as a per-account lookup would.
  AydaMoved AydaMovements(database::Executor& db, const PeriodeDate& d) {
    AydaMoved moved;
    if (auto sums = db.Query(
            "SELECT no_rekening, SUM(CASE WHEN my_kode_trans = 711 THEN pokok ELSE 0 END), SUM(CASE WHEN my_kode_trans "
            "= 710 THEN pokok ELSE 0 END) FROM " +
                tc_.Core("kretrans") + " WHERE my_kode_trans IN (710, 711) AND tgl_trans <= ? GROUP BY no_rekening",
            d.iso))
      for (const auto& r : *sums)
        if (!r[0].IsNull())
          moved[CollationKey(StrVal(r[0]))] = {RoundHalfAway(FloatVal(r[1])), RoundHalfAway(FloatVal(r[2]))};
    return moved;
  }

  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewLq006Worker(const TaskContext& tc) { return std::make_unique<Lq006Worker>(tc); }

}  // namespace tarvik::service::obox
