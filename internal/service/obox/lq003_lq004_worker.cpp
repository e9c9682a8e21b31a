// Forms LQ003 and LQ004: the ten depositors with the largest fund inflows
// (outflows) over savings, time deposits and interbank liabilities in the 14
// days up to the report date. Amounts are summed per depositor across all three
// sources before the ten are chosen, so nobody is cut out by a per-source limit.
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// What tells the inflow form from the outflow form.
struct FlowForm {
  const char* table;
  const char* code;
  const char* msg_tab;
  const char* msg_dep;
  const char* msg_abp;
  const char* msg_done;
  int my_kode;               // savings and deposits: 100 or 200
  const char* tab_kode;      // kode_trans, transfer setting off
  const char* tab_kode_aba;  // kode_trans, transfer setting on
  const char* dep_kode;
  const char* dep_kode_aba;
  bool outflow;
};

const FlowForm kLq003{"obx_lq_003", "LQ003", "🔄 Memproses tabungan...", "🔄 Memproses deposito...",
                      "🔄 Memproses ABP...", "✅ Form LQ003 selesai.", 100, "'100'", "'100', '115'", "'100'",
                      "'100', '115'", false};
const FlowForm kLq004{"obx_lq_004", "LQ004", "🔄 Memproses penarikan tabungan...",
                      "🔄 Memproses penarikan deposito...", "🔄 Memproses penarikan ABP...", "✅ Form LQ004 selesai.",
                      200, "'200', '203'", "'200', '203', '215'", "'200'", "'200', '215'", true};

// cleanIDNumber in SQL.
std::string CleanSql(const std::string& e) {
  return "LEFT(TRIM(REPLACE(REPLACE(REPLACE(REPLACE(IFNULL(" + e + ", ''), ',', ''), '.', ''), '-', ''), '/', '')), 25)";
}

class FlowWorker : public StoppableTask {
 public:
  FlowWorker(const TaskContext& tc, const FlowForm& f) : tc_(tc), f_(f) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    const auto [target, twin] = ClearFormTables(tc_, job, writes, f_.table);
    const PeriodeDate d = ParsePeriodeDate(tc_.periode);
    const PeriodeDate start = AddDays(d, -14);

    job.Update("processing", 15, "🔄 Membaca parameter sistem...");
    const bool non_modul = IsOn(params, "OBX_SETTING_ABA_ABP_NON_MODUL");
    const bool qavi = IsOn(params, "OBX_SETTING_NO_REKENING_ABA_QAVI");
    const bool via_aba = IsOn(params, "OBX_TRANSAKSI_VIA_ABA_MASUK_LQ003_LQ004");
    const bool id_no_id = IsOn(params, "OBX_ID_BADAN_USAHA_MENGACU_KE_NO_ID");
    auto lq = GetLqFallbackColumns(db, tc_.db.main_name);
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);

    // Savings and deposits: one candidate per depositor (per account for the
    // outflows), every one of them, straight into the work table.
    auto candidates = [&](const std::string& acc, const std::string& trans, const std::string& amount,
                          const char* kode, const char* kode_aba, const char* jenis) {
      std::string group = f_.outflow ? acc + ".no_rekening" : acc + ".nasabah_id";
      // Summed per depositor (or account) first and named after: the groups
      // then stay narrow enough for memory at any bank size.
      std::string sums = "SELECT " + acc + ".nasabah_id AS nid, SUM(" + trans + "." + amount + ") AS total FROM " +
                         trans + " JOIN " + acc + " ON " + trans + ".no_rekening = " + acc + ".no_rekening WHERE " +
                         trans + ".tgl_trans > '" + start.iso + "' AND " + trans + ".tgl_trans <= '" + d.iso +
                         "' AND " + trans + ".my_kode_trans = " + std::to_string(f_.my_kode) + " AND " + trans +
                         ".kode_trans IN (" + (via_aba ? kode_aba : kode) + ")";
      if (f_.outflow && acc == "tabung") sums += " AND (tabung.abp = 0 OR tabung.abp IS NULL)";
      sums += " GROUP BY " + group;
      std::string inner = "SELECT s.nid, " + lq[0] + ", " + lq[1] + ", " + lq[2] +
                          ", nasabah.nama_nasabah AS nama, nasabah.no_id AS nid_no, s.total FROM (" + sums +
                          ") s JOIN nasabah ON s.nid = nasabah.nasabah_id";
      std::string cif = CleanSql("IF(TRIM(IFNULL(x.no_cif_slik, '')) <> '', x.no_cif_slik, x.nid)");
      std::string id = id_no_id ? CleanSql("x.nid_no")
                                : CleanSql("IF(IFNULL(x.jenis_debitur, '') <> '0', x.slik_npwp, x.nid_no)");
      writes.Exec(db, std::string("kandidat ") + jenis,
                  "INSERT INTO " + twin + " (flag_detail, no_cif, nama_nasabah, no_id, jenis_dpk, nominal) SELECT 'D', " +
                      cif + ", x.nama, " + id + ", '" + jenis + "', IFNULL(x.total, 0) FROM (" + inner + ") x");
    };
    job.Update("processing", 25, f_.msg_tab);
    candidates("tabung", "tabtrans", "pokok", f_.tab_kode, f_.tab_kode_aba, "1");
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    job.Update("processing", 45, f_.msg_dep);
    candidates("deposito", "deptrans", "pokok_trans", f_.dep_kode, f_.dep_kode_aba, "2");
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    job.Update("processing", 65, f_.msg_abp);
    if (non_modul)
      AbpLedger(db, writes, twin, start, d, qavi);
    else
      AbpModule(db, writes, twin, start, d, qavi);
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);

    job.Update("processing", 85, "🔄 Menyimpan data ke tabel utama...");
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target +
                    " (flag_detail, no_cif, nama_nasabah, no_id, jenis_dpk, nominal) SELECT flag_detail, no_cif, "
                    "nama_nasabah, no_id, jenis_dpk, SUM(nominal) AS total FROM " +
                    twin + " WHERE nominal > 0 GROUP BY no_cif ORDER BY total DESC LIMIT 10");
    job.Update("processing", 95, "🔄 Update jenis DPK...");
    // The kind of funds that contributed most to each depositor's total.
    writes.Exec(db, "jenis dpk",
                "UPDATE " + target + " t SET t.jenis_dpk = (SELECT w.jenis_dpk FROM " + twin +
                    " w WHERE w.no_cif = t.no_cif ORDER BY w.nominal DESC LIMIT 1)");
    if (auto r = writes.Result(); !r) return r;
    job.Update("processing", 100, f_.msg_done);
    return {};
  }

 private:
  void Insert(database::Executor& db, report::JobWrites& writes, const std::string& twin, const std::string& bank_no,
              const std::string& nama, double nominal) {
    std::string no = CleanIDNumber(bank_no);
    if (nama.empty() && no.empty()) return;
    writes.Exec(db, "kandidat ABP",
                "INSERT INTO " + twin +
                    " (flag_detail, no_cif, nama_nasabah, no_id, jenis_dpk, nominal) VALUES ('D', ?, ?, ?, '3', ?)",
                no, nama, no, nominal);
  }

  void AbpModule(database::Executor& db, report::JobWrites& writes, const std::string& twin, const PeriodeDate& start,
                 const PeriodeDate& d, bool qavi) {
    std::string col = "''";
    if (!qavi && CheckColumnExists(db, tc_.db.main_name, "abp", "no_alternatif"))
      col = "no_alternatif";
    else if (CheckColumnExists(db, tc_.db.main_name, "abp", "no_rekening"))
      col = "no_rekening";
    auto rows = db.Query("SELECT no_rekening, nama_bank, " + col + " AS bank_no, jenis FROM abp WHERE jenis < 50");
    if (!rows) return;
    const std::string kode = f_.outflow ? "kode_trans IN (200, 203)" : "kode_trans = 100";
    const int grp = f_.outflow ? 2 : 1;
    for (const auto& r : *rows) {
      auto s = db.QueryRow("SELECT SUM(giro_pokok), SUM(tab_pokok), SUM(dep_pokok) FROM abptrans WHERE no_rekening = ? "
                           "AND FLOOR(my_kode_trans/100) = ? AND tgl_trans > ? AND tgl_trans <= ? AND " +
                               kode,
                           StrVal(r[0]), grp, start.iso, d.iso);
      std::string jenis = StrVal(r[3]);
      double amount = 0;
      if (s && *s) {
        if (jenis == "10") amount = FloatVal((**s)[0]);
        else if (jenis == "20" || jenis == "25") amount = FloatVal((**s)[1]);
        else if (jenis == "30" || jenis == "35" || jenis == "40") amount = FloatVal((**s)[2]);
      }
      Insert(db, writes, twin, StrVal(r[2]), StrVal(r[1]), RoundHalfAway(amount));
    }
  }

  void AbpLedger(database::Executor& db, report::JobWrites& writes, const std::string& twin, const PeriodeDate& start,
                 const PeriodeDate& d, bool qavi) {
    std::string kas;
    if (auto rows = db.Query("SELECT DISTINCT kode_perk_kas FROM sys_daftar_user WHERE kode_perk_kas IS NOT NULL AND "
                             "kode_perk_kas <> '' ORDER BY kode_perk_kas"))
      for (const auto& r : *rows) kas += StrVal(r[0]) + "_";
    std::string col = "''";
    if (!qavi && CheckColumnExists(db, tc_.db.main_name, "lbi_antarbank", "no_rekening_bank"))
      col = "no_rekening_bank";
    else if (CheckColumnExists(db, tc_.db.main_name, "lbi_antarbank", "no_rekening"))
      col = "no_rekening";
    auto rows = db.Query("SELECT " + col + " AS bank_no, nama_bank, kode_perk, jenis FROM lbi_antarbank WHERE "
                         "aba_or_abp = 'ABP' AND jenis < 50 AND kode_perk IS NOT NULL AND kode_perk <> '' GROUP BY kode_perk");
    if (!rows) return;
    const std::string side = f_.outflow ? "debet" : "kredit";
    for (const auto& r : *rows) {
      auto s = db.QueryRow("SELECT SUM(td." + side +
                               ") FROM transaksi_detail td WHERE td.kode_perk = ? AND td.master_id IN (SELECT DISTINCT "
                               "d2.master_id FROM transaksi_detail d2 JOIN transaksi_master m ON m.trans_id = d2.master_id "
                               "WHERE m.tgl_trans > ? AND m.tgl_trans <= ? AND INSTR(?, d2.kode_perk) > 0)",
                           StrVal(r[2]), start.iso, d.iso, kas);
      Insert(db, writes, twin, StrVal(r[0]), StrVal(r[1]), RoundHalfAway(s && *s ? FloatVal((**s)[0]) : 0));
    }
  }

  TaskContext tc_;
  const FlowForm& f_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewLq003Worker(const TaskContext& tc) { return std::make_unique<FlowWorker>(tc, kLq003); }
std::unique_ptr<StoppableTask> NewLq004Worker(const TaskContext& tc) { return std::make_unique<FlowWorker>(tc, kLq004); }

}  // namespace tarvik::service::obox
