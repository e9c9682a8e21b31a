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
