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
    Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id) VALUES ('" + cif + "', 'Z', '0', '" +
         cif + "')");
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
  Exec(
      "INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES ('OBXDOBXZ120', "
      "'2025-01-17', 100, '100', 50000000)");
  // Savings of a customer the core does not know are not counted.
  Exec("INSERT INTO tabung (no_rekening, nasabah_id) VALUES ('OBXTNONE', 'OBXNONE')");
  Exec(
      "INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES ('OBXTNONE', "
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
  Exec(
      "INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, no_cif_slik) VALUES "
      "('OBXQ1', 'Q satu', '0', '3201.0001', NULL), ('OBXQ2', 'Q dua', '0', '3201-0002', 'Q2.SLIK-9'), "
      "('OBXQ3', 'Q tiga', '0', '3201/0003', ''), ('OBXQ4', 'Q empat', '0', '32010004', NULL)");
  Exec(
      "INSERT INTO tabung (no_rekening, nasabah_id, abp) VALUES ('OBXTQ1A', 'OBXQ1', 0), ('OBXTQ1B', 'obxq1 ', NULL), "
      "('OBXTQ2', 'OBXQ2', 0), ('OBXTQ3', 'OBXQ3', 0), ('OBXTQ4', 'OBXQ4', 1)");
  Exec("INSERT INTO deposito (no_rekening, nasabah_id) VALUES ('OBXDQ2', 'OBXQ2')");
  Exec(
      "INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES "
      "('obxtq1a ', '2025-01-31', 100, '100', 1000000.50), ('OBXTQ1B', '2025-01-20', 100, '100', 2000000.25), "
      "('OBXTQ1B', '2025-01-17', 100, '100', 9000000), ('OBXTQ2', '2025-01-22', 100, '100', 3000000), "
      "('OBXTQ3', '2025-01-22', 100, '100', NULL), ('OBXTQ4', '2025-01-22', 100, '100', 500000), "
      "('OBXTQ1A', '2025-01-30', 200, '200', 1500000), ('OBXTQ1B', '2025-01-19', 200, '203', 500000.10), "
      "('OBXTQ2', '2025-01-19', 200, '200', 250000), ('OBXTQ4', '2025-01-25', 200, '200', 90000000)");
  Exec(
      "INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES "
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
           {"lq003",
            "obx_lq_003",
            {{"Q2SLIK9", "7000000.00", "2", "Q dua", "32010002"},
             {"OBXQ1", "3000000.75", "1", "Q satu", "32010001"},
             {"OBXQ4", "500000.00", "1", "Q empat", "32010004"}},
            "'OBXQ3'",
            // Q1 to Q4 (Q3's NULL flow as 0) from savings, Q2 from deposits.
            5},
           {"lq004",
            "obx_lq_004",
            // Q1's two accounts are one number; Q4's interbank account stays out.
            {{"OBXQ1", "2000000.10", "1", "Q satu", "32010001"}, {"Q2SLIK9", "350000.00", "1", "Q dua", "32010002"}},
            "'OBXQ3', 'OBXQ4'",
            // Q1's two accounts, Q2's savings and deposit.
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
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM " + Table(std::string(c.table) + "_temp") + " WHERE jenis_dpk IN ('1', '2')"),
        c.twin)
        << c.form;
  }
}

// The ten numbers and their values as the form's steps give them from the
// twin: each number's positive candidates summed, the texts of its first, the
// kind of its largest (the first of equal ones), ties at the tenth place to the
// first read; numbers met as the core's collation sees them (case, a blank left
// at the end of the twin's 20 characters); identity numbers cut at 25
// characters, not bytes, and only blanks trimmed. The twin keeps every
// candidate in the order found, savings first.
TEST_F(LqWorkers, Lq003ChosenNumbersAndTheirCandidates) {
  Exec("DELETE FROM tabtrans");
  Exec("DELETE FROM deptrans");
  // Interbank in the window: OBXP001 12,000,000; OBXP002 20,000,000, numbered
  // so that its cut number meets customer C's.
  Exec("UPDATE abp SET no_alternatif = '1234567890123456789 Z' WHERE no_rekening = 'OBXP002'");
  Exec(
      "INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, no_cif_slik) VALUES "
      "('OBXRA', 'R A', '0', 'ID-A', 'kz-7'), ('OBXRB', 'R B', '0', 'ID-B', 'KZ.7 '), "
      "('OBXRC', 'R C', '0', 'ID-C', '1234567890123456789'), ('OBXRD', 'R D', '0', 'ID-D', NULL), "
      "('OBXRE', 'R E', '0', 'ID-E', NULL), ('OBXRF1', 'R F1', '0', 'ééééééééééééé-ééééééé.éééééé.é ', NULL), "
      "('OBXRF2', 'R F2', '0', ' ID-F2\t ', NULL), ('OBXRF3', 'R F3', '0', 'ID-F3', NULL), "
      "('OBXRF4', 'R F4', '0', 'ID-F4', NULL), ('OBXRG1', 'R G1', '0', 'ID-G1', NULL), "
      "('OBXRG2', 'R G2', '0', 'ID-G2', NULL)");
  std::string tabung, tabtrans, deposito, deptrans;
  auto add = [](std::string& list, const std::string& row) { list += (list.empty() ? "" : ", ") + row; };
  auto saves = [&](const std::string& who, const std::string& amount) {
    add(tabung, "('OBXT" + who + "', 'OBXR" + who + "', 0)");
    add(tabtrans, "('OBXT" + who + "', '2025-01-30', 100, '100', " + amount + ")");
  };
  auto deposits = [&](const std::string& who, const std::string& amount) {
    add(deposito, "('OBXD" + who + "', 'OBXR" + who + "')");
    add(deptrans, "('OBXD" + who + "', '2025-01-29', 100, '100', " + amount + ")");
  };
  saves("A", "4000000.10");
  deposits("B", "6000000");
  saves("C", "3000000");
  saves("D", "5000000");
  deposits("D", "5000000");
  saves("E", "2000000");
  deposits("E", "-500000");
  saves("F1", "1500000");
  saves("F2", "1400000");
  saves("F3", "1300000");
  saves("F4", "1200000");
  saves("G1", "1000000");
  saves("G2", "1000000");
  Exec("INSERT INTO tabung (no_rekening, nasabah_id, abp) VALUES " + tabung);
  Exec("INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES " + tabtrans);
  Exec("INSERT INTO deposito (no_rekening, nasabah_id) VALUES " + deposito);
  Exec("INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES " + deptrans);
  auto p = Run("lq003");
  ASSERT_EQ(p.status, "done") << p.message;

  auto lines = [&](const std::string& sql) {
    std::vector<std::string> out;
    auto rows = dbs->main->Query(sql);
    EXPECT_TRUE(rows) << sql;
    if (rows)
      for (const auto& r : *rows) out.push_back(r[0].Text());
    return out;
  };
  std::string e25;
  for (int i = 0; i < 25; ++i) e25 += "é";
  const std::string row = "SELECT CONCAT_WS('|', no_cif, nama_nasabah, no_id, jenis_dpk, nominal) FROM ";
  EXPECT_EQ(lines(row + Table("obx_lq_003") + " ORDER BY nominal DESC, no_cif"),
            (std::vector<std::string>{
                "1234567890123456789|R C|IDC|3|23000000.00", "9876500001|Bank Umum Tiga|9876500001|3|12000000.00",
                "kz7|R A|IDA|2|10000000.10", "OBXRD|R D|IDD|1|10000000.00", "OBXRE|R E|IDE|1|2000000.00",
                "OBXRF1|R F1|" + e25 + "|1|1500000.00", "OBXRF2|R F2|IDF2\t|1|1400000.00",
                "OBXRF3|R F3|IDF3|1|1300000.00", "OBXRF4|R F4|IDF4|1|1200000.00", "OBXRG1|R G1|IDG1|1|1000000.00"}));
  EXPECT_EQ(lines(row + Table("obx_lq_003_temp") + " ORDER BY id"),
            (std::vector<std::string>{
                "kz7|R A|IDA|1|4000000.10", "1234567890123456789|R C|IDC|1|3000000.00", "OBXRD|R D|IDD|1|5000000.00",
                "OBXRE|R E|IDE|1|2000000.00", "OBXRF1|R F1|" + e25 + "|1|1500000.00", "OBXRF2|R F2|IDF2\t|1|1400000.00",
                "OBXRF3|R F3|IDF3|1|1300000.00", "OBXRF4|R F4|IDF4|1|1200000.00", "OBXRG1|R G1|IDG1|1|1000000.00",
                "OBXRG2|R G2|IDG2|1|1000000.00", "KZ7|R B|IDB|2|6000000.00", "OBXRD|R D|IDD|2|5000000.00",
                "OBXRE|R E|IDE|2|-500000.00", "9876500001|Bank Umum Tiga|9876500001|3|12000000.00",
                "1234567890123456789 |BPR Mitra|1234567890123456789 Z|3|20000000.00"}));
  // The twin's positive rows summed per number give the form's ten, then G2's tie.
  auto sums = lines("SELECT SUM(nominal) FROM " + Table("obx_lq_003_temp") +
                    " WHERE nominal > 0 GROUP BY no_cif ORDER BY SUM(nominal) DESC");
  ASSERT_EQ(sums.size(), 11u);
  sums.pop_back();
  EXPECT_EQ(sums, lines("SELECT nominal FROM " + Table("obx_lq_003") + " ORDER BY nominal DESC"));
}

// Every interbank liability's own window, from the interbank module or from
// the ledger: accounts met as the core compares them (case, a blank at the
// end), the kind of funds choosing the module's amount, halves rounded away
// from zero, movements outside the window, of another direction or of a
// journal without a cash line left out, kinds from 50 up not reported.
TEST_F(LqWorkers, Lq003AndLq004InterbankLiabilitiesEachTheirOwnWindow) {
  Exec(
      "INSERT INTO abp (no_rekening, nama_bank, no_alternatif, jenis, jenis_bank, jkw) VALUES "
      "('OBXP003', 'Bank Giro', '5550003', 10, '700', 0), ('OBXP004', 'BPR Deposito', '5550004', 40, '600', 6), "
      "('OBXP005', 'Bank Lain', '5550005', 50, '700', 0)");
  Exec(
      "INSERT INTO abptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, giro_pokok, tab_pokok, dep_pokok) "
      "VALUES ('obxp003 ', '2025-01-25', 100, '100', 1000000.40, 999, 999), "
      "('OBXP003', '2025-01-31', 100, '100', 2000000, 0, 0), ('OBXP003', '2025-01-17', 100, '100', 50000000, 0, 0), "
      "('OBXP003', '2025-01-22', 200, '200', 1500000, 0, 0), ('OBXP004', '2025-01-20', 100, '100', 0, 0, 7000000.50), "
      "('OBXP004', '2025-01-21', 200, '203', 0, 0, 3000000), ('OBXP005', '2025-01-22', 100, '100', 0, 0, 9000000)");
  // The ledger: the cash accounts of the users, the liabilities' codes, and journals.
  Exec("CREATE TABLE sys_daftar_user (user_id VARCHAR(20) PRIMARY KEY, kode_perk_kas VARCHAR(20))");
  Exec("INSERT INTO sys_daftar_user VALUES ('1', '10101'), ('2', '10102'), ('3', NULL)");
  Exec(
      "INSERT INTO lbi_antarbank (aba_or_abp, no_rekening, no_rekening_bank, nama_bank, kode_perk, jenis, jkw) "
      "VALUES ('ABP', 'OBXP006', '5550006', 'BPR Antar', '20203', 40, 3), "
      "('ABP', 'OBXP007', '5550007', 'Bank Lain', '20204', 50, 0)");
  Exec("DELETE FROM transaksi_detail");
  Exec("DELETE FROM transaksi_master");
  Exec(
      "INSERT INTO transaksi_master (trans_id, kode_kantor, tgl_trans, kode_jurnal) VALUES (1, '001', '2025-01-25', "
      "'GL'), (2, '001', '2025-01-31', 'GL'), (3, '001', '2025-01-17', 'GL'), (4, '001', '2025-01-26', 'GL')");
  Exec(
      "INSERT INTO transaksi_detail (master_id, kode_perk, debet, kredit) VALUES (1, '10101', 5000000.40, 0), "
      "(1, '20201', 0, 5000000.40), (2, '10102', 0, 3500000), (2, '20202', 1000000, 0), (2, '20203 ', 0, 2500000), "
      "(3, '10101', 9000000, 0), (3, '20201', 0, 9000000), (4, '30000', 700000, 0), (4, '20201', 0, 700000), "
      "(4, '20204', 0, 700000)");
  struct Case {
    const char* form;
    bool ledger;
    std::vector<std::string> rows;  // no_cif|nominal of the interbank candidates, in order
  };
  for (const auto& c : std::vector<Case>{
           {"lq003",
            false,
            {"9876500001|12000000.00", "9876500002|20000000.00", "5550003|3000000.00", "5550004|7000001.00"}},
           {"lq004", false, {"9876500001|0.00", "9876500002|0.00", "5550003|1500000.00", "5550004|3000000.00"}},
           {"lq003", true, {"9876500001|5000000.00", "9876500002|0.00", "5550006|2500000.00"}},
           {"lq004", true, {"9876500001|0.00", "9876500002|1000000.00", "5550006|0.00"}}}) {
    SCOPED_TRACE(std::string(c.form) + (c.ledger ? " ledger" : " module"));
    SetParam("OBX_SETTING_ABA_ABP_NON_MODUL", c.ledger ? "YA" : "TIDAK");
    auto p = Run(c.form);
    ASSERT_EQ(p.status, "done") << p.message;
    std::vector<std::string> got;
    auto rows =
        dbs->main->Query("SELECT CONCAT_WS('|', no_cif, nominal) FROM " +
                         Table(std::string(c.form == std::string("lq003") ? "obx_lq_003" : "obx_lq_004") + "_temp") +
                         " WHERE jenis_dpk = '3' ORDER BY id");
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) got.push_back(r[0].Text());
    EXPECT_EQ(got, c.rows);
  }
}

TEST_F(LqWorkers, Lq005RowsForTheReportDateAndAWeekBefore) {
  SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
  // A later mapping row of the same position wins.
  Exec(
      "INSERT INTO obx_mapping (id, kode_group, kode_sandi, deskripsi, kode_perk, bobot) VALUES "
      "(100, 'LQ005', ' 001 ', 'Kas', '101;101', 0)");
  Exec("DELETE FROM tabung_history WHERE tanggal = '2025-01-24'");
  Exec("DELETE FROM deposito_history WHERE tanggal = '2025-01-24'");
  auto p = Run("lq005");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_005")), 2);
  int64_t kas =
      Scalar("SELECT ROUND(SUM(saldo_akhir)) FROM acc_history WHERE kode_perk = '101' AND tanggal = '2025-01-31'");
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
  Exec(
      "DELETE FROM acc_history WHERE kode_perk IN ('301', '30103', '30107', '30105', '30301', '30302', '3040102', "
      "'30303', '30402')");
  Exec("UPDATE obx_mapping SET bobot = 50 WHERE id = 14");
  Exec(
      "INSERT INTO acc_history (kode_kantor, kode_perk, tanggal, saldo_akhir) VALUES ('001', '30402', '2025-01-31', 1000)");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_lq_006")), 1);
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "500.00");

  // Land taken over 1,100 days before the report date, 2,000 of it written
  // down: deducted once, in the 3-to-5-year bracket.
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00001', DATE_SUB('2025-01-31', INTERVAL 1100 DAY), 700, '700', 10000, 'AYDA'), "
      "('OBXK00001', '2024-06-01', 711, '711', 2000, 'Penyusutan AYDA')");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "-7500.00");
  // The same asset as a vehicle (collateral kind 6): deducted once, over two years.
  Exec("UPDATE kre_agunan SET jenis_agunan_detail = '6' WHERE agunan_id = 'OBXAG001'");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "-7500.00");
  // Two primary collateral links of the loan: the asset is still deducted once.
  Exec(
      "INSERT INTO kre_agunan_relasi (no_rekening, agunan_id, primer) VALUES ('OBXK00001', 'OBXAG001', 1), "
      "('OBXK00001', 'OBXAG002', 1)");
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], "-7500.00");
}

// Foreclosed assets, one in each age bracket of each kind, each bracket with a
// weight of its own: every asset is deducted once, at its own bracket's weight,
// never again in the brackets of other ages or of the other kind.
TEST_F(LqWorkers, Lq006DeductsEachForeclosedAssetOnceInItsOwnBracket) {
  SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
  SetParam("OBX_LQ005_LQ006_HANYA_TGL_PELAPORAN", "ya ");
  Exec(
      "DELETE FROM acc_history WHERE kode_perk IN ('301', '30103', '30107', '30105', '30301', '30302', '3040102', "
      "'30303', '30402')");
  struct Bracket {
    int mapping_id;  // its row of obx_mapping
    int weight;
  };
  // Land 1-3, 3-5 and over 5 years; vehicles 1-2 and over 2 years.
  for (auto [id, weight] : {Bracket{20, 25}, Bracket{21, 50}, Bracket{22, 100}, Bracket{24, 50}, Bracket{25, 100}})
    Exec("UPDATE obx_mapping SET bobot = " + std::to_string(weight) + " WHERE id = " + std::to_string(id));
  struct Asset {
    const char* loan;
    const char* collateral;
    const char* kind;  // "6" a vehicle, else land and buildings
    int age_days;
    int64_t value;
    int64_t deducted;  // its value at its own bracket's weight
  };
  const Asset assets[] = {
      {"OBXK00001", "OBXAG001", "5", 500, 40000, 10000},   // land, 1 to 3 years: 25 %
      {"OBXK00002", "OBXAG002", "5", 1200, 20000, 10000},  // land, 3 to 5 years: 50 %
      {"OBXK00003", "OBXAG003", "1", 2000, 10000, 10000},  // land, over 5 years: 100 %
      {"OBXK00004", "OBXAG004", "6", 400, 160000, 80000},  // vehicle, 1 to 2 years: 50 %
      {"OBXK00005", "OBXAG005", "6", 800, 80000, 80000},   // vehicle, over 2 years: 100 %
  };
  int64_t deducted = 0;
  for (const auto& a : assets) {
    Exec("UPDATE kre_agunan SET jenis_agunan_detail = '" + std::string(a.kind) + "' WHERE agunan_id = '" +
         a.collateral + "'");
    Exec("INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES ('" +
         std::string(a.loan) + "', DATE_SUB('2025-01-31', INTERVAL " + std::to_string(a.age_days) +
         " DAY), 700, "
         "'700', " +
         std::to_string(a.value) + ", 'AYDA')");
    deducted += a.deducted;
  }
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], std::to_string(-deducted) + ".00");

  // Losses (711) and sales (710) count under the account as the core compares
  // it (case and trailing blanks ignored), up to the report's date only: the
  // land loses 8,000 of its 40,000 (25 % of 32,000), and the sold vehicle
  // leaves its bracket.
  const char* moves[] = {
      "('obxk00001 ', '2025-01-10', 711, '711', 8000, 'rugi')",
      "('OBXK00001', '2025-02-10', 711, '711', 4000, 'rugi sesudah tanggal laporan')",
      "('OBXK00005  ', '2025-01-15', 710, '710', 1, 'terjual')",
  };
  for (const char* m : moves)
    Exec(std::string("INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
                     "VALUES ") +
         m);
  deducted += -10000 + 8000 - 80000;
  ASSERT_EQ(Run("lq006").status, "done");
  EXPECT_EQ(Row("obx_lq_006", "1")["modal_inti"], std::to_string(-deducted) + ".00");
}

}  // namespace
}  // namespace tarvik::testsupport
