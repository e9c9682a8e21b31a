// The operational forms and the update-data step on the demo bank.
#include "tests/internal/service/obox/obox_worker_fixture.h"

#include "pkg/logger/logger.h"
#include "tools/demobank/shapes.h"

namespace tarvik::testsupport {
namespace {

using OpWorkers = OboxWorkerFixture;

TEST_F(OpWorkers, Op001DailyCashPerOfficeAndMerged) {
  Exec(
      "DELETE FROM app_kode_kantor WHERE kode_kantor NOT IN (SELECT * FROM (SELECT kode_kantor FROM app_kode_kantor "
      "ORDER BY kode_kantor LIMIT 3) k)");
  ASSERT_EQ(Scalar("SELECT COUNT(*) FROM app_kode_kantor"), 3);
  ASSERT_EQ(Run("op001").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001")), 42);
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT tanggal) FROM " + Table("obx_op_001")), 14);
  int64_t total =
      Scalar("SELECT ROUND(SUM(saldo_akhir_hari)) FROM " + Table("obx_op_001") + " WHERE tanggal = '2025-01-31'");
  // Closing = opening + debits - credits on every row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001") +
                   " WHERE saldo_akhir_hari <> saldo_awal_hari + debit - kredit"),
            0);

  SetParam("OBX_OP001_KANTOR_KAS_GABUNG_KE_KANTOR_UTAMA", " ya");
  ASSERT_EQ(Run("op001").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001")), 14);
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT sandi_kantor) FROM " + Table("obx_op_001")), 1);
  EXPECT_EQ(Scalar("SELECT ROUND(saldo_akhir_hari) FROM " + Table("obx_op_001") + " WHERE tanggal = '2025-01-31'"),
            total);
}

// Each office's own day, whichever generation keeps it: the office met as the
// core compares codes (a blank at the end), halves rounded away from zero,
// another account's row on the same day left out, a day without a row (and the
// first generation's holiday without a table: the day before's closing, no movement) as zeros.
TEST_F(OpWorkers, Op001EachOfficeItsOwnDay) {
  Exec(
      "DELETE FROM app_kode_kantor WHERE kode_kantor NOT IN (SELECT * FROM (SELECT kode_kantor FROM app_kode_kantor "
      "ORDER BY kode_kantor LIMIT 3) k)");
  Exec("UPDATE app_kode_kantor SET sandi_cabang = CONCAT('K', RIGHT(kode_kantor, 2))");
  ASSERT_EQ(Scalar("SELECT COUNT(*) FROM app_kode_kantor WHERE kode_kantor IN ('001', '002', '003')"), 3);
  auto set = [&](const std::string& office, const std::string& day, const std::string& values) {
    Exec("UPDATE acc_history SET " + values + " WHERE kode_perk = '101' AND kode_kantor = '" + office +
         "' AND tanggal = '" + day + "'");
  };
  set("001", "2025-01-31", "saldo_awal = 700000, debet = 50000, kredit = 20000");
  set("002", "2025-01-30", "saldo_awal = 1000.5, debet = 200.4, kredit = 100, kode_kantor = '002 '");
  set("002", "2025-01-18", "saldo_awal = -10.5, debet = 0, kredit = 0");
  set("003", "2025-01-24", "saldo_awal = 123, debet = 4, kredit = 5");
  Exec("DELETE FROM acc_history WHERE kode_perk = '101' AND kode_kantor = '003' AND tanggal = '2025-01-25'");
  Exec(
      "INSERT INTO acc_history (kode_kantor, kode_perk, tanggal, saldo_awal, debet, kredit, saldo_akhir) VALUES "
      "('001', '1010', '2025-01-31', 9, 9, 9, 9), ('001', '101', '2025-01-17', 8, 8, 8, 8)");
  const std::string holiday = "2025-01-24";
  struct Want {
    std::string sandi, day, row;  // opening|debits|credits|closing
  };
  const std::vector<Want> common = {{"K01", "2025-01-31", "700000.00|50000.00|20000.00|730000.00"},
                                    {"K02", "2025-01-30", "1001.00|200.00|100.00|1101.00"},
                                    {"K02", "2025-01-18", "-11.00|0.00|0.00|-11.00"},
                                    {"K03", "2025-01-25", "0.00|0.00|0.00|0.00"}};
  // The closing of the business day before the holiday, which the first generation carries over it.
  const int64_t before = Scalar(
      "SELECT ROUND(saldo_awal + debet - kredit) FROM acc_history WHERE kode_perk = '101' AND kode_kantor = '003' AND "
      "tanggal = '2025-01-23'");
  const std::string carried = std::to_string(before) + ".00|0.00|0.00|" + std::to_string(before) + ".00";
  for (bool first_generation : {false, true}) {
    SCOPED_TRACE(first_generation ? "first generation" : "second generation");
    if (first_generation) {
      auto st = demobank::MakeFirstGeneration(*dbs->main, *dbs->sys, dbs->main_name, holiday);
      ASSERT_TRUE(st) << st.error().Message();
    }
    auto p = Run("op001");
    ASSERT_EQ(p.status, "done") << p.message;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001")), 42);
    auto wants = common;
    wants.push_back({"K03", holiday, first_generation ? carried : "123.00|4.00|5.00|122.00"});
    if (first_generation) {
      EXPECT_NE(p.message.find("tanggal 24-01-2025 tanpa tabel harian (hari libur), memakai data 23-01-2025"),
                std::string::npos)
          << p.message;
    }
    for (const auto& w : wants) {
      auto r = Row("obx_op_001", "sandi_kantor = '" + w.sandi + "' AND tanggal = '" + w.day + "'");
      EXPECT_EQ(r["saldo_awal_hari"] + "|" + r["debit"] + "|" + r["kredit"] + "|" + r["saldo_akhir_hari"], w.row)
          << w.sandi << " " << w.day;
    }
  }
}

TEST_F(OpWorkers, Op002TopThreePlacements) {
  // Two more placements: a small current account and one of an unknown kind.
  Exec(
      "INSERT INTO aba (no_rekening, nama_bank, no_alternatif, sandi_bank, sandi_bpr, lokasi_bank, jenis) VALUES "
      "('OBXA005', 'Bank Kecil', '12.345-6/7', '', '6001234', '0391', 10), ('OBXA006', 'Bank Lain', '1234500006', "
      "'010', '', '0391', 45)");
  Exec(
      "INSERT INTO abatrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, giro_pokok, tab_pokok, dep_pokok, "
      "kre_pokok) VALUES ('OBXA005', '2025-01-18', 100, '100', 1000000, 0, 0, 0), ('OBXA006', '2025-01-20', 100, "
      "'100', 999000000, 999000000, 999000000, 0)");
  Exec("UPDATE obx_mapping SET kode_perk = '' WHERE kode_group = 'OP002'");
  ASSERT_EQ(Run("op002").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_002_temp")), 5);
  auto small = dbs->main->QueryRow("SELECT no_cif, saldo_awal, debit, saldo_akhir FROM " + Table("obx_op_002_temp") +
                                   " WHERE no_rekening = '12.345-6/7'");
  ASSERT_TRUE(small && *small);
  // No bank code: the first six characters of the rural-bank code; the window's first day is a movement.
  EXPECT_EQ((**small)[0].Text(), "600123");
  EXPECT_EQ((**small)[1].Text(), "0.00");
  EXPECT_EQ((**small)[2].Text(), "1000000.00");
  EXPECT_EQ(Scalar("SELECT saldo_akhir FROM " + Table("obx_op_002_temp") + " WHERE no_rekening = '1234500006'"), 0);

  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_002")), 3);
  EXPECT_EQ(Scalar("SELECT MIN(saldo_akhir) FROM " + Table("obx_op_002")), 61500000);
  EXPECT_EQ(Scalar("SELECT MAX(saldo_akhir) FROM " + Table("obx_op_002")), 100000000);

  // The module mapping names two accounts: only they are reported.
  Exec("UPDATE obx_mapping SET kode_perk = 'OBXA001,OBXA002' WHERE id = 28");
  ASSERT_EQ(Run("op002").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_002")), 2);
  EXPECT_EQ(Scalar("SELECT MAX(saldo_akhir) FROM " + Table("obx_op_002")), 82000000);
}

TEST_F(OpWorkers, Op003LatestEntryPerOfficeKindAndDay) {
  // A later entry for the same office, kind and day replaces the earlier one;
  // one exactly 14 days before the report date stays out.
  Exec(
      "INSERT INTO obx_entry_buku (jenis, sandi_kantor, tanggal, jml_stok_awal, tambahan_stok, jml_digunakan, "
      "jml_rusak, jml_hilang, jml_stok_akhir) VALUES ('1', '001', '2025-01-31', 90, 0, 5, 2.99, 0, 82.01), "
      "('1', '001', '2025-01-17', 1, 1, 1, 1, 1, 1)");
  int64_t entries = Scalar(
      "SELECT COUNT(DISTINCT sandi_kantor, jenis, tanggal) FROM obx_entry_buku WHERE tanggal > "
      "'2025-01-17' AND tanggal <= '2025-01-31'");
  ASSERT_EQ(Run("op003").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_003")), entries);
  auto r = dbs->main->QueryRow(
      "SELECT jml_stok_awal, jml_rusak FROM " + Table("obx_op_003") +
      " WHERE jenis = '1' AND tanggal = '2025-01-31' AND sandi_kantor = (SELECT "
      "COALESCE(NULLIF(TRIM(sandi_cabang), ''), '001') FROM app_kode_kantor WHERE kode_kantor = '001')");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((**r)[0].Text(), "90.00");
  EXPECT_EQ((**r)[1].Text(), "2.00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_003") + " WHERE tanggal = '2025-01-17'"), 0);

  // No stock in the window: an empty form, still done, after the worker said so.
  Exec("DELETE FROM obx_entry_buku");
  std::string log;
  logger::SetStderrForTest(&log);
  auto p = Run("op003");
  logger::SetStderrForTest(nullptr);
  EXPECT_EQ(p.status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_003")), 0);
  EXPECT_NE(log.find("[PROSES OP003] 100% - ✅ Form OP003 selesai (tidak ada data)."), std::string::npos) << log;
}

TEST_F(OpWorkers, UpdateDataAndEveryFormEndDoneOnTheDemoBank) {
  auto p = Run("updatedata");
  EXPECT_EQ(p.status, "done");
  // It checks and changes nothing in this version, and says so.
  EXPECT_EQ(p.message, "Update Data OBOX tidak dihitung pada versi ini: tidak ada data yang diperiksa atau diubah.");
  for (const auto& form : service::obox::Forms()) {
    auto s = Run(form.code);
    EXPECT_EQ(s.status, "done") << form.code << ": " << s.message;
    if (!form.table.empty() && form.code != "op003") {
      EXPECT_GT(Scalar("SELECT COUNT(*) FROM " + Table(form.table)), 0) << form.code;
    }
  }
}

// A first-generation bank keeps dated daily tables, and a holiday has none:
// the daily forms read the business day before it, within a week, and say so;
// LQ006 reads its assets without kre_agunan_relasi.
TEST_F(OpWorkers, FirstGenerationReadsTheBusinessDayBeforeAHoliday) {
  const std::string holiday = "2025-01-24";  // a week before the report date: LQ005's second row
  auto st = demobank::MakeFirstGeneration(*dbs->main, *dbs->sys, dbs->main_name, holiday);
  ASSERT_TRUE(st) << st.error().Message();
  Exec("DROP TABLE kre_agunan_relasi");
  const std::string re = "`" + dbs->main_name + "_re`.";
  for (const char* code : {"cr009", "op001", "lq005", "lq006"}) {
    auto p = Run(code);
    EXPECT_EQ(p.status, "done") << code << ": " << p.message;
    if (std::string(code) != "cr009") {
      EXPECT_NE(p.message.find("tanggal 24-01-2025 tanpa tabel harian (hari libur), memakai data 23-01-2025"),
                std::string::npos)
          << code << ": " << p.message;
    }
  }
  // Each office's cash on the holiday is its closing of the 23rd, without movement.
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001") +
             " f JOIN app_kode_kantor k ON COALESCE(NULLIF(TRIM(k.sandi_cabang), ''), k.kode_kantor) = f.sandi_kantor "
             "JOIN " +
             re + "`acc_250123` a ON a.kode_perk = '101' AND a.kode_kantor = k.kode_kantor WHERE f.tanggal = '" +
             holiday +
             "' AND f.saldo_awal_hari = ROUND(a.saldo_awal + a.debet - a.kredit) AND f.debit = 0 AND "
             "f.kredit = 0 AND f.saldo_akhir_hari = f.saldo_awal_hari"),
      Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001") + " WHERE tanggal = '" + holiday + "'"));
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001") + " WHERE tanggal = '" + holiday +
                   "' AND saldo_akhir_hari <> 0"),
            0);
  // LQ005 and LQ006 carry the 23rd's savings, deposits and loans on the holiday's row.
  auto sum = [&](const std::string& table, const std::string& column) {
    return std::to_string(Scalar("SELECT ROUND(SUM(" + column + ")) FROM " + re + "`" + table + "`")) + ".00";
  };
  auto week = Row("obx_lq_005", "periode_data = '" + holiday + "'");
  EXPECT_EQ(week["tabungan"], sum("tabung_250123", "saldo_akhir"));
  EXPECT_EQ(week["deposito_berjangka"], sum("deposito_250123", "saldo_akhir"));
  EXPECT_NE(week["kas"], "0.00");
  auto ldr = Row("obx_lq_006", "periode_data = '" + holiday + "'");
  EXPECT_EQ(ldr["kredit_kpd_pihak_ketiga"], sum("kredit_250123", "saldo_bank"));
  EXPECT_NE(ldr["simp_pihak_ketiga"], "0.00");
  EXPECT_NE(Row("obx_lq_005", "periode_data = '2025-01-31'")["jml_kewajiban_lancar"], "0.00");

  // Without a table within the week before the holiday, each daily form ends
  // "error" naming the day, and CR009 without its earlier day says it has no
  // data to compare with.
  for (int day = 10; day <= 23; ++day)
    for (const char* base : {"acc", "tabung", "deposito", "kredit"})
      if (day >= 17 || std::string(base) == "kredit")  // CR009's earlier day is the 17th
        Exec("DROP TABLE IF EXISTS " + re + "`" + base + "_2501" + std::to_string(day) + "`");
  for (const char* code : {"op001", "lq005", "lq006"}) {
    auto p = Run(code);
    EXPECT_EQ(p.status, "error") << code << ": " << p.message;
    EXPECT_NE(p.message.find("tanggal 24-01-2025 tidak ada, juga pada 7 hari sebelumnya"), std::string::npos)
        << code << ": " << p.message;
  }
  auto p = Run("cr009");
  EXPECT_EQ(p.status, "done") << p.message;
  EXPECT_NE(p.message.find("tanpa data pembanding"), std::string::npos) << p.message;
  EXPECT_NE(p.message.find("17-01-2025"), std::string::npos) << p.message;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_cr_009")), 0);
}

TEST_F(OpWorkers, AStopEndsStopped) {
  cfg = std::make_shared<config::Manager>("", dbs->Config());
  pool = std::make_shared<database::DBPool>(dbs->main, dbs->sys, nullptr);
  params = std::make_shared<service::SysParamService>(cfg, pool);
  ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
  worker = service::obox::NewWorkerService(cfg, pool, params, nullptr, ctx);
  ASSERT_TRUE(worker->Start("updatedata", "20250131", kPrefix));
  worker->Stop("updatedata");
  worker->Runner().WaitIdle();
  EXPECT_EQ(worker->GetProgress("updatedata").status, "stopped");
}

// A form fills a work copy and puts it in place only when it ends "done": a
// failed or stopped run leaves the previous rows, a grid edit included, and
// their checksum as they were; the next done run replaces them.
TEST_F(OpWorkers, AFailedOrStoppedFormKeepsThePreviousRows) {
  ASSERT_EQ(Run("op002").status, "done");
  ASSERT_EQ(Run("cr006").status, "done");
  const int64_t placements = Scalar("SELECT COUNT(*) FROM " + Table("obx_op_002"));
  Exec("UPDATE " + Table("obx_op_002") + " SET no_rekening = 'DIEDIT' ORDER BY id LIMIT 1");
  auto report = [&] {
    return TableSnapshot(*dbs->main, Table("obx_op_002")) + TableSnapshot(*dbs->main, Table("obx_cr_006"));
  };
  const std::string before = report();
  ASSERT_NE(before.find("DIEDIT"), std::string::npos);
  ASSERT_GT(Scalar("SELECT COUNT(*) FROM " + Table("obx_cr_006")), 0);
  struct Case {
    std::string code, source;  // the source is renamed away (fails) or locked (stopped)
    bool stopped;
    std::string said = "";  // what a failure's message names
  };
  for (const auto& c : std::vector<Case>{{"op002", "abatrans", false},
                                         {"cr006", "kretrans", false},
                                         {"op001", "acc_history", false, "baca kas kantor"},
                                         {"op002", "abatrans", true},
                                         {"cr006", "kretrans", true}}) {
    SCOPED_TRACE(c.code + (c.stopped ? " stopped" : " fails"));
    if (!c.stopped) {
      Exec("RENAME TABLE " + c.source + " TO " + c.source + "_lama");
      auto end = Run(c.code);
      Exec("RENAME TABLE " + c.source + "_lama TO " + c.source);
      EXPECT_EQ(end.status, "error") << end.message;
      EXPECT_NE(end.message.find(c.said), std::string::npos) << end.message;
    } else {
      auto holder = dbs->main->Acquire();
      ASSERT_TRUE(holder);
      ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + c.source + " WRITE"));
      Begin(c.code);
      bool waited = StatementSeen(*dbs->main, c.source);
      worker->Stop(c.code);
      worker->Runner().WaitIdle();
      ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
      EXPECT_TRUE(waited) << "the run never read " << c.source;
      EXPECT_EQ(worker->GetProgress(c.code).status, "stopped");
    }
    EXPECT_EQ(report(), before);
    EXPECT_EQ(WorkCopiesLeft(*dbs->main, Pelaporan()), std::vector<std::string>{});
  }
  ASSERT_EQ(Run("op002").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_002") + " WHERE no_rekening = 'DIEDIT'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_002")), placements);
}

}  // namespace
}  // namespace tarvik::testsupport
