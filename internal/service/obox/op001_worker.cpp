// Form OP001: the cash account's daily position per office over the 14 days up
// to the report date, optionally merged into the head office.
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::obox {
namespace {

// The days of the form: the report date and the 13 before it.
constexpr int kDays = 14;

// The cash account's position of one office on one day; zeros when it has no row.
struct Cash {
  double awal = 0, debet = 0, kredit = 0;
  bool found = false;
};

// The positions of each office, by the office as the core compares codes.
using CashOfOffices = std::unordered_map<std::string, std::array<Cash, kDays>>;

// The position of a read row's office (its first column) on day `at` of the
// form while no row has set it; null for a NULL office, which is no office's,
// or a day outside the form. `key` is reused: no allocation per row.
Cash* UnsetCash(CashOfOffices& out, std::string& key, const database::Row& r, int64_t at) {
  if (r[0].IsNull() || at < 0 || at >= kDays) return nullptr;
  CollationKeyInto(r[0].Text(), key);
  Cash& c = out[key][at];
  return c.found ? nullptr : &c;
}

// Keeps the opening, debit and credit of a read row, from its column `from`,
// as the office's position on day `at`.
void KeepCash(CashOfOffices& out, std::string& key, const database::Row& r, int64_t at, size_t from) {
  if (Cash* c = UnsetCash(out, key, r, at))
    *c = {FloatVal(r[from]), FloatVal(r[from + 1]), FloatVal(r[from + 2]), true};
}

class Op001Worker : public StoppableTask {
 public:
  explicit Op001Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    const std::string target = tc_.Target();
    // One connection for the whole run: the merge's temporary table lives on it.
    auto conn = tc_.db.db->Acquire();
    if (!conn) return Fail(fmt::Errorf("koneksi database: %w", conn.error()));
    auto& db = **conn;

    job.Update("processing", 10, "🔄 Membersihkan tabel...");
    if (tc_.work.empty()) writes.Exec(db, "kosongkan tabel", "TRUNCATE TABLE " + target);
    job.Update("processing", 15, "🔄 Membaca kode perkiraan kas...");
    const std::string kas = KasAccount(db);

    job.Update("processing", 20, "🔄 Membaca data kantor...");
    auto offices =
        db.Query("SELECT kode_kantor, sandi_cabang FROM " + tc_.Core("app_kode_kantor") + " ORDER BY kode_kantor");
    if (!offices) return Fail(fmt::Errorf("gagal membaca data kantor: %w", offices.error()));
    const bool gen2 = utils::IsPQAGen2(
        &db, tc_.db.main_name,
        {params.GetVal("LBI_VARIAN_PQA"), params.GetVal("SYS_KODE_VARIAN_PQA"), params.GetVal("OBX_VARIAN_PQA")});
    const std::string metode = params.GetVal("LBI_METODE_PERHITUNGAN");
    const bool gabung = IsOn(params, "OBX_OP001_KANTOR_KAS_GABUNG_KE_KANTOR_UTAMA");
    const PeriodeDate d = tc_.date;
    std::string substitutes;
    auto read = ReadCash(db, kas, gen2, metode, d, substitutes);
    if (!read) return Fail(fmt::Errorf("%s: %w", tc_.Name(), read.error()));
    if (auto st = WriteRows(job, db, writes, target, *offices, *read, d); !st) return st;

    if (gabung) {
      job.Update("processing", 85, "🔄 Menggabungkan kas ke kantor utama...");
      MergeIntoHeadOffice(db, writes, target);
    }
    if (auto r = writes.Result(); !r) return r;
    ReportFinished(tc_, job, substitutes);
    return {};
  }

 private:
  // The cash account: the one the form's mapping names, else
  // OBX_KODE_PERK_KAS, else "101".
  std::string KasAccount(database::Executor& db) {
    std::string kas;
    if (auto r = db.QueryRow("SELECT kode_perk FROM " + tc_.Core("obx_mapping") +
                             " WHERE kode_group = 'OP001' AND kode_sandi = '001' LIMIT 1");
        r && *r)
      kas = text::Trim(StrVal((**r)[0]));
    if (kas.empty()) kas = text::Trim(tc_.sys_param->GetVal("OBX_KODE_PERK_KAS"));
    if (kas.empty()) kas = "101";
    return kas;
  }

  // A row per office and day, the days in date order, into the form.
  Status WriteRows(report::Job& job, database::Executor& db, report::JobWrites& writes, const std::string& target,
                   const database::Rows& offices, const CashOfOffices& cash, const PeriodeDate& d) {
    const FormInsert insert(tc_.Code(), target);
    FormBatch batch(insert, db, writes, "simpan posisi kas");
    const size_t n = offices.size();
    size_t j = 0;
    for (const auto& o : offices) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      std::string kode = StrVal(o[0]);
      std::string sandi(text::Trim(StrVal(o[1])));
      if (sandi.empty()) sandi = kode;
      const auto of_office = cash.find(CollationKey(kode));
      for (int back = kDays - 1; back >= 0; --back) {
        PeriodeDate day = AddDays(d, -back);
        const Cash c = of_office == cash.end() ? Cash{} : of_office->second[kDays - 1 - back];
        const double awal = c.awal, debet = c.debet, kredit = c.kredit;
        FormRow row = insert.Row();
        row.Set("flag_detail", "D")
            .Set("sandi_kantor", sandi)
            .Set("tanggal", day.iso)
            .Set("saldo_awal_hari", RoundHalfAway(awal))
            .Set("debit", RoundHalfAway(debet))
            .Set("kredit", RoundHalfAway(kredit))
            .Set("saldo_akhir_hari", RoundHalfAway(awal + debet - kredit));
        if (auto st = batch.Add(row); !st) return st;
      }
      ++j;
      job.Update("processing", Step(25, 55, j, n), fmt::Sprintf("🔄 Memproses kantor %d/%d...", j, n));
    }
    batch.Flush();
    return {};
  }

  // Every office's rows summed per day under the head office's branch code,
  // through a temporary table on the run's connection.
  void MergeIntoHeadOffice(database::Executor& db, report::JobWrites& writes, const std::string& target) {
    std::string pusat = "001";
    if (auto r = db.QueryRow("SELECT sandi_cabang FROM " + tc_.Core("app_kode_kantor") +
                             " WHERE kode_kantor = '001' LIMIT 1");
        r && *r) {
      std::string s(text::Trim(StrVal((**r)[0])));
      if (!s.empty()) pusat = s;
    }
    const std::string agg = tc_.Beside("_agg");
    writes.Exec(db, "gabung kantor", "CREATE TEMPORARY TABLE IF NOT EXISTS " + agg + " LIKE " + target);
    writes.Exec(db, "gabung kantor", "TRUNCATE TABLE " + agg);
    writes.Exec(
        db, "gabung kantor",
        "INSERT INTO " + agg +
            " (flag_detail, sandi_kantor, tanggal, saldo_awal_hari, debit, kredit, saldo_akhir_hari) SELECT 'D', "
            "?, tanggal, SUM(saldo_awal_hari), SUM(debit), SUM(kredit), SUM(saldo_akhir_hari) FROM " +
            target + " GROUP BY tanggal ORDER BY tanggal",
        pusat);
    writes.Exec(db, "gabung kantor", "TRUNCATE TABLE " + target);
    writes.Exec(db, "gabung kantor",
                "INSERT INTO " + target +
                    " (flag_detail, sandi_kantor, tanggal, saldo_awal_hari, debit, kredit, saldo_akhir_hari) SELECT "
                    "flag_detail, sandi_kantor, tanggal, saldo_awal_hari, debit, kredit, saldo_akhir_hari FROM " +
                    agg + " ORDER BY tanggal");
    writes.Exec(db, "gabung kantor", "DROP TEMPORARY TABLE IF EXISTS " + agg);
  }

  // The cash account's positions of every office over the days, by the office
  // as the core compares codes, a day's first row kept: one read of the
  // history (second generation) or one of each day's table (first), however
  // many offices there are. A first-generation day without its table (a
  // holiday) holds the closing position of the business day before it, without
  // movement, and `substitutes` says so; none within kSnapshotDaysBack fails.
  Result<CashOfOffices> ReadCash(database::Executor& db, const std::string& kas, bool gen2, const std::string& metode,
                                 const PeriodeDate& d, std::string& substitutes) {
    std::vector<PeriodeDate> days;
    for (int i = 0; i < kDays; ++i) days.push_back(AddDays(d, i - (kDays - 1)));
    if (gen2) return CashFromHistory(db, kas, days);
    return CashFromSnapshots(db, kas, metode, days, substitutes);
  }

  // Second generation: every day in one read, each row's day by the same
  // comparison as the filter's.
  Result<CashOfOffices> CashFromHistory(database::Executor& db, const std::string& kas,
                                        const std::vector<PeriodeDate>& days) {
    CashOfOffices out;
    std::string key;
    std::vector<database::Param> args;
    const std::string which = DayNumbers(days, 0, args);
    args.emplace_back(kas);
    const std::string in = DayList(days, args);
    Status st = db.QueryEachV("SELECT kode_kantor, " + which + ", saldo_awal, debet, kredit FROM " +
                                  tc_.Core("acc_history") + " WHERE kode_perk = ? AND tanggal IN (" + in + ")",
                              args, [&](const database::Row& r) {
                                KeepCash(out, key, r, r[1].AsInt(), 2);
                                return true;
                              });
    if (!st) return Fail(fmt::Errorf("baca kas kantor: %w", st.error()));
    return out;
  }

  // First generation: the table of each day read once, for every day of the
  // form it stands for.
  Result<CashOfOffices> CashFromSnapshots(database::Executor& db, const std::string& kas, const std::string& metode,
                                          const std::vector<PeriodeDate>& days, std::string& substitutes) {
    const std::string schema = SnapshotSchema(tc_.db.main_name, metode);
    const SnapshotDays snapshots(db, schema, {"acc"}, days.front(), days.back());
    // The day read for each day of the form, by the day read.
    std::map<std::string, std::pair<PeriodeDate, std::vector<int>>> read;
    for (int i = 0; i < kDays; ++i) {
      auto used = snapshots.For(days[i]);
      if (!used) return Fail(used.error());
      auto& at = read[used->ymd];
      at.first = *used;
      at.second.push_back(i);
    }
    CashOfOffices out;
    std::string key;
    for (const auto& [ymd, at] : read) {
      const auto& [used, indexes] = at;
      Status st = db.QueryEach(
          "SELECT kode_kantor, saldo_awal, debet, kredit FROM " + database::Qualified(schema, "acc_" + Yymmdd(used)) +
              " WHERE kode_perk = ?",
          [&](const database::Row& r) {
            for (int i : indexes) {
              if (days[i].ymd == ymd)
                KeepCash(out, key, r, i, 1);
              else if (Cash* c = UnsetCash(out, key, r, i))
                *c = {FloatVal(r[1]) + FloatVal(r[2]) - FloatVal(r[3]), 0, 0, true};
            }
            return true;
          },
          kas);
      if (!st) return Fail(fmt::Errorf("baca kas kantor %s: %w", ymd, st.error()));
    }
    substitutes = snapshots.Substitutes(days);
    return out;
  }

  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewOp001Worker(const TaskContext& tc) { return std::make_unique<Op001Worker>(tc); }

}  // namespace tarvik::service::obox
