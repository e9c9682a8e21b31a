// The liquidity forms on the demo bank.
#include "tests/internal/service/obox/obox_worker_fixture.h"

namespace tarvik::testsupport {
namespace {

using LqWorkers = OboxWorkerFixture;

TEST_F(LqWorkers, Lq003SumsEachDepositorAcrossSources) {
  ASSERT_EQ(Run("lq003").status, "done");
  // Customer 1: savings 9,000,000 and a deposit of 10,000,000 in the window.
  auto r = Row("obx_lq_003", "no_cif = 'SLIK0001'");
  EXPECT_EQ(r["nominal"], "19000000.00");
  EXPECT_EQ(r["jenis_dpk"], "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_003") + " WHERE no_cif = 'SLIK0001'"), 1);
}

TEST_F(LqWorkers, Lq003ChoosesTheTenAfterSumming) {
  Exec("DELETE FROM tabtrans");
  Exec("DELETE FROM deptrans");
  // Ten savers and ten depositors of 10,000,000 each; one customer with 9,000,000
  // of each is eleventh in both sources but first in total.
  for (int i = 0; i < 21; ++i) {
    std::string cif = "OBXZ" + std::to_string(100 + i);
    Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id) VALUES ('" + cif + "', 'Z', '0', '" + cif + "')");
    bool both = i == 20, saver = i < 10 || both, depositor = i >= 10 || both;
    std::string amount = both ? "9000000" : "10000000";
    if (saver) {
      Exec("INSERT INTO tabung (no_rekening, nasabah_id) VALUES ('OBXT" + cif + "', '" + cif + "')");
      Exec("INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES ('OBXT" + cif +
           "', '2025-01-31', 100, '100', " + amount + ")");
    }
    if (depositor) {
      Exec("INSERT INTO deposito (no_rekening, nasabah_id) VALUES ('OBXD" + cif + "', '" + cif + "')");
      Exec("INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES ('OBXD" + cif +
           "', '2025-01-20', 100, '100', " + amount + ")");
    }
  }
  // A deposit exactly 14 days before the report date is outside the window.
  Exec("INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES ('OBXDOBXZ120', "
       "'2025-01-17', 100, '100', 50000000)");
  // Savings of a customer the core does not know are not counted.
  Exec("INSERT INTO tabung (no_rekening, nasabah_id) VALUES ('OBXTNONE', 'OBXNONE')");
  Exec("INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES ('OBXTNONE', "
       "'2025-01-31', 100, '100', 90000000)");
  ASSERT_EQ(Run("lq003").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_003")), 10);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_003") + " WHERE nominal >= 90000000"), 0);
  auto top = Row("obx_lq_003", "no_cif = 'OBXZ120'");
  EXPECT_EQ(top["nominal"], "18000000.00");
}

TEST_F(LqWorkers, Lq004CountsWithdrawals) {
  ASSERT_EQ(Run("lq004").status, "done");
  // Customer 1: three savings withdrawals of 5,600,000 and a deposit withdrawal of 40,000,000.
  auto r = Row("obx_lq_004", "no_cif = 'SLIK0001'");
  EXPECT_EQ(r["nominal"], "56800000.00");
  EXPECT_EQ(r["jenis_dpk"], "2");
}

// Accounts and customers met as the core's collation sees them (case, trailing
// blanks), sums to the cent, a depositor whose only flow is NULL, and an
// interbank savings account; the twin keeps every candidate.
TEST_F(LqWorkers, Lq003AndLq004CandidatesAndTotals) {
  Exec("DELETE FROM tabtrans");
  Exec("DELETE FROM deptrans");
  Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, no_cif_slik) VALUES "
       "('OBXQ1', 'Q satu', '0', '3201.0001', NULL), ('OBXQ2', 'Q dua', '0', '3201-0002', 'Q2.SLIK-9'), "
       "('OBXQ3', 'Q tiga', '0', '3201/0003', ''), ('OBXQ4', 'Q empat', '0', '32010004', NULL)");
  Exec("INSERT INTO tabung (no_rekening, nasabah_id, abp) VALUES ('OBXTQ1A', 'OBXQ1', 0), ('OBXTQ1B', 'obxq1 ', NULL), "
       "('OBXTQ2', 'OBXQ2', 0), ('OBXTQ3', 'OBXQ3', 0), ('OBXTQ4', 'OBXQ4', 1)");
  Exec("INSERT INTO deposito (no_rekening, nasabah_id) VALUES ('OBXDQ2', 'OBXQ2')");
  Exec("INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES "
       "('obxtq1a ', '2025-01-31', 100, '100', 1000000.50), ('OBXTQ1B', '2025-01-20', 100, '100', 2000000.25), "
       "('OBXTQ1B', '2025-01-17', 100, '100', 9000000), ('OBXTQ2', '2025-01-22', 100, '100', 3000000), "
       "('OBXTQ3', '2025-01-22', 100, '100', NULL), ('OBXTQ4', '2025-01-22', 100, '100', 500000), "
       "('OBXTQ1A', '2025-01-30', 200, '200', 1500000), ('OBXTQ1B', '2025-01-19', 200, '203', 500000.10), "
       "('OBXTQ2', '2025-01-19', 200, '200', 250000), ('OBXTQ4', '2025-01-25', 200, '200', 90000000)");
  Exec("INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES "
       "('OBXDQ2', '2025-01-25', 100, '100', 4000000), ('OBXDQ2', '2025-01-26', 200, '200', 100000)");
  struct Want {
    const char *no_cif, *nominal, *jenis, *nama, *no_id;
  };
  struct Case {
    const char *form, *table;
    std::vector<Want> rows;
    const char* absent;
    int64_t twin;  // savings and deposit candidates
  };
  for (const auto& c : std::vector<Case>{
           {"lq003", "obx_lq_003",
            {{"Q2SLIK9", "7000000.00", "2", "Q dua", "32010002"},
             {"OBXQ1", "3000000.75", "1", "Q satu", "32010001"},
             {"OBXQ4", "500000.00", "1", "Q empat", "32010004"}},
            "'OBXQ3'",
            // Q1 to Q4 (Q3's NULL flow as 0) from savings, Q2 from deposits.
            5},
           {"lq004", "obx_lq_004",
            // Q1's two accounts are one number; Q4's interbank account stays out.
            {{"OBXQ1", "2000000.10", "1", "Q satu", "32010001"}, {"Q2SLIK9", "350000.00", "1", "Q dua", "32010002"}},
            "'OBXQ3', 'OBXQ4'",
            4}}) {
    auto p = Run(c.form);
    ASSERT_EQ(p.status, "done") << c.form << " " << p.message;
    for (const auto& w : c.rows) {
      auto r = Row(c.table, std::string("no_cif = '") + w.no_cif + "'");
      EXPECT_EQ(r["nominal"], w.nominal) << c.form << " " << w.no_cif;
      EXPECT_EQ(r["jenis_dpk"], w.jenis) << c.form << " " << w.no_cif;
      EXPECT_EQ(r["nama_nasabah"], w.nama) << c.form << " " << w.no_cif;
      EXPECT_EQ(r["no_id"], w.no_id) << c.form << " " << w.no_cif;
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table(c.table) + " WHERE no_cif IN (" + c.absent + ")"), 0) << c.form;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table(std::string(c.table) + "_temp") + " WHERE jenis_dpk IN ('1', '2')"),
              c.twin)
        << c.form;
  }
}

TEST_F(LqWorkers, Lq005RowsForTheReportDateAndAWeekBefore) {
  SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
  // A later mapping row of the same position wins.
  Exec("INSERT INTO obx_mapping (id, kode_group, kode_sandi, deskripsi, kode_perk, bobot) VALUES "
       "(100, 'LQ005', ' 001 ', 'Kas', '101;101', 0)");
  Exec("DELETE FROM tabung_history WHERE tanggal = '2025-01-24'");
  Exec("DELETE FROM deposito_history WHERE tanggal = '2025-01-24'");
  auto p = Run("lq005");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_005")), 2);
  int64_t kas = Scalar("SELECT ROUND(SUM(saldo_akhir)) FROM acc_history WHERE kode_perk = '101' AND tanggal = '2025-01-31'");
  auto now = Row("obx_lq_005", "periode_data = '2025-01-31'");
  EXPECT_EQ(now["kas"], std::to_string(2 * kas) + ".00");
  int64_t tab = Scalar("SELECT SUM(saldo_akhir) FROM tabung_history WHERE tanggal = '2025-01-31'");
  int64_t dep = Scalar("SELECT SUM(saldo_akhir) FROM deposito_history WHERE tanggal = '2025-01-31'");
  EXPECT_EQ(now["jml_kewajiban_lancar"], std::to_string(tab + dep) + ".00");
  EXPECT_NE(now["cash_ratio"], "0.00");
  auto week = Row("obx_lq_005", "periode_data = '2025-01-24'");
  EXPECT_EQ(week["jml_kewajiban_lancar"], "0.00");
  EXPECT_EQ(week["cash_ratio"], "0.00");
}

TEST_F(LqWorkers, Lq006CoreCapital) {
  SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
  SetParam("OBX_LQ005_LQ006_HANYA_TGL_PELAPORAN", "ya ");
  Exec("DELETE FROM acc_history WHERE kode_perk IN ('301', '30103', '30107', '30105', '30301', '30302', '3040102', "
       "'30303', '30402')");
  Exec("UPDATE obx_mapping SET bobot = 50 WHERE id = 14");
  Exec("INSERT INTO acc_history (kode_kantor, kode_perk, tanggal, saldo_akhir) VALUES ('001', '30402', '2025-01-31', 1000)");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_006")), 1);
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "500.00");

  // Land taken over 1,100 days before the report date, 2,000 of it written
  // down: deducted once, in the 3-to-5-year bracket.
  Exec("INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
       "('OBXK00001', DATE_SUB('2025-01-31', INTERVAL 1100 DAY), 700, '700', 10000, 'AYDA'), "
       "('OBXK00001', '2024-06-01', 711, '711', 2000, 'Penyusutan AYDA')");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "-7500.00");
  // The same asset as a vehicle (collateral kind 6): deducted once, over two years.
  Exec("UPDATE kre_agunan SET jenis_agunan_detail = '6' WHERE agunan_id = 'OBXAG001'");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "-7500.00");
  // Two primary collateral links of the loan: the asset is still deducted once.
  Exec("INSERT INTO kre_agunan_relasi (no_rekening, agunan_id, primer) VALUES ('OBXK00001', 'OBXAG001', 1), "
       "('OBXK00001', 'OBXAG002', 1)");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "-7500.00");
}

}  // namespace
}  // namespace tarvik::testsupport
