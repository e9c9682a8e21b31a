// Form OP001: the cash account's daily position per office over the 14 days up
// to the report date, optionally merged into the head office.
#include "internal/service/obox/form_row.h"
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

class Op001Worker : public StoppableTask {
 public:
  explicit Op001Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    const std::string target = tc_.Target("obx_op_001");
    // One connection for the whole run: the merge's temporary table lives on it.
    auto conn = tc_.db.db->Acquire();
    if (!conn) return Fail(fmt::Errorf("koneksi database: %w", conn.error()));
    auto& db = **conn;

    job.Update("processing", 10, "🔄 Membersihkan tabel...");
    writes.Exec(db, "kosongkan tabel", "TRUNCATE TABLE " + target);
    job.Update("processing", 15, "🔄 Membaca kode perkiraan kas...");
    std::string kas;
    if (auto r = db.QueryRow("SELECT kode_perk FROM " + tc_.Core("obx_mapping") +
                             " WHERE kode_group = 'OP001' AND kode_sandi = '001' LIMIT 1");
        r && *r)
      kas = text::Trim(StrVal((**r)[0]));
    if (kas.empty()) kas = text::Trim(params.GetVal("OBX_KODE_PERK_KAS"));
    if (kas.empty()) kas = "101";

    job.Update("processing", 20, "🔄 Membaca data kantor...");
    auto offices =
        db.Query("SELECT kode_kantor, sandi_cabang FROM " + tc_.Core("app_kode_kantor") + " ORDER BY kode_kantor");
    if (!offices) return Fail(fmt::Errorf("gagal membaca data kantor: %w", offices.error()));
    const bool gen2 = utils::IsPQAGen2(
        &db, tc_.db.main_name,
        {params.GetVal("LBI_VARIAN_PQA"), params.GetVal("SYS_KODE_VARIAN_PQA"), params.GetVal("OBX_VARIAN_PQA")});
    const std::string metode = params.GetVal("LBI_METODE_PERHITUNGAN");
    const bool gabung = IsOn(params, "OBX_OP001_KANTOR_KAS_GABUNG_KE_KANTOR_UTAMA");
    const PeriodeDate d = ParsePeriodeDate(tc_.periode);
    const FormInsert insert("op001", target);
    const size_t n = offices->size();
    size_t j = 0;
    for (const auto& o : *offices) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      std::string kode = StrVal(o[0]);
      std::string sandi(text::Trim(StrVal(o[1])));
      if (sandi.empty()) sandi = kode;
      for (int back = 13; back >= 0; --back) {
        PeriodeDate day = AddDays(d, -back);
        Result<std::optional<database::Row>> r;
        if (gen2)
          r = db.QueryRow("SELECT saldo_awal, debet, kredit FROM " + tc_.Core("acc_history") +
                              " WHERE kode_perk = ? AND tanggal = ? AND kode_kantor = ? LIMIT 1",
                          kas, day.iso, kode);
        else {
          // A holiday has no dated ledger table: that day counts as zeros.
          database::ExpectFailures day_table_may_be_missing;
          std::string table = text::EqualFold(metode, "RE Gabung")
                                  ? tc_.Core("acc_" + Yymmdd(day))
                                  : database::Qualified(tc_.db.main_name + "_re", "acc_" + Yymmdd(day));
          r = db.QueryRow(
              "SELECT saldo_awal, debet, kredit FROM " + table + " WHERE kode_perk = ? AND kode_kantor = ? LIMIT 1",
              kas, kode);
        }
        double awal = 0, debet = 0, kredit = 0;
        if (r && *r) {
          awal = FloatVal((**r)[0]);
          debet = FloatVal((**r)[1]);
          kredit = FloatVal((**r)[2]);
        }
        FormRow row = insert.Row();
        row.Set("flag_detail", "D")
            .Set("sandi_kantor", sandi)
            .Set("tanggal", day.iso)
            .Set("saldo_awal_hari", RoundHalfAway(awal))
            .Set("debit", RoundHalfAway(debet))
            .Set("kredit", RoundHalfAway(kredit))
            .Set("saldo_akhir_hari", RoundHalfAway(awal + debet - kredit));
        if (auto st = insert.Insert(db, writes, "simpan posisi kas", row); !st) return st;
      }
      ++j;
      job.Update("processing", Step(25, 55, j, n), fmt::Sprintf("🔄 Memproses kantor %d/%d...", j, n));
    }

    if (gabung) {
      job.Update("processing", 85, "🔄 Menggabungkan kas ke kantor utama...");
      std::string pusat = "001";
      if (auto r = db.QueryRow("SELECT sandi_cabang FROM " + tc_.Core("app_kode_kantor") +
                               " WHERE kode_kantor = '001' LIMIT 1");
          r && *r) {
        std::string s(text::Trim(StrVal((**r)[0])));
        if (!s.empty()) pusat = s;
      }
      const std::string agg = FormTable(tc_.db.pelaporan_name, tc_.prefix, "obx_op_001_agg");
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
    if (auto r = writes.Result(); !r) return r;
    job.Update("processing", 100, "✅ Form OP001 selesai.");
    return {};
  }

 private:
  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewOp001Worker(const TaskContext& tc) { return std::make_unique<Op001Worker>(tc); }

}  // namespace tarvik::service::obox
