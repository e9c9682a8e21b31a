// The credit forms on the demo bank, with one hand-checked loan per rule.
#include <string>
#include <utility>
#include <vector>

#include "internal/service/obox/worker_helpers.h"
#include "tests/internal/service/obox/obox_worker_fixture.h"
#include "tools/demobank/shapes.h"

namespace tarvik::testsupport {
namespace {

using CrWorkers = OboxWorkerFixture;

TEST_F(CrWorkers, Cr006KeepsTheLargestDisbursementsOfTheWindow) {
  SetParam("OBX_JUMLAH_DATA", "2");
  // A bigger loan disbursed the day after the report date stays out.
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, tgl_jatuh_tempo, type_kredit, "
      "jml_pinjaman, type_kolek, kode_chanelling) VALUES ('OBXK00090', 'OBX0001', '001', '1', '2025-02-01', NULL, '101', "
      "900000000, '001', '000')");
  Exec(
      "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, kolektibilitas, my_kolek_number) VALUES "
      "('OBXK00090', '2025-01-31', 900000000, 900000000, 'L', 1)");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00090', '2025-02-01', 100, '100', 900000000, 'Pencairan kredit')");
  // Loan 7: collateral kind 5 with binding Z; its maturity date is empty.
  Exec("UPDATE kre_agunan SET jenis_agunan_detail = '5', ikatan_agunan_detail = 'Z' WHERE agunan_id = 'OBXAG007'");
  Exec("UPDATE kredit SET tgl_jatuh_tempo = NULL WHERE no_rekening = 'OBXK00007'");

  auto p = Run("cr006");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_cr_006")), 2);
  // Loan 8 (type 512) is larger but left out; 7 and 6 are the two largest.
  auto r7 = Row("obx_cr_006", "no_rekening = 'OBXK00007'");
  EXPECT_EQ(r7["plafon_awal"], "175000000.00");
  EXPECT_EQ(r7["jenis_agunan"], "299");
  EXPECT_EQ(r7["tgl_mulai"], "2025-01-24");
  EXPECT_EQ(r7["tgl_jt"], "");
  EXPECT_EQ(r7["jenis"], "01");
  EXPECT_EQ(r7["no_cif"], "SLIK0007");
  EXPECT_EQ(r7["kode_kelompok_kredit"], "UMKM");
  EXPECT_EQ(Row("obx_cr_006", "no_rekening = 'OBXK00006'")["plafon_awal"], "150000000.00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("obx_cr_006") + " WHERE no_rekening = 'OBXK00090'"), 0);
}

TEST_F(CrWorkers, Cr006CollateralFlagTurnsKindFiveWithoutBindingInto213) {
  SetParam("APP_SETTING_JENIS_AGUNAN_5_TANPA_IKATAN_213", "ya");
  Exec("UPDATE kre_agunan SET jenis_agunan_detail = '5', ikatan_agunan_detail = 'Z' WHERE agunan_id = 'OBXAG007'");
  ASSERT_EQ(Run("cr006").status, "done");
  EXPECT_EQ(Row("obx_cr_006", "no_rekening = 'OBXK00007'")["jenis_agunan"], "213");
  // Kind 6 (loan 3) with binding H: "205".
  EXPECT_EQ(Row("obx_cr_006", "no_rekening = 'OBXK00003'")["jenis_agunan"], "205");
}

TEST_F(CrWorkers, Cr007TopUpOfTheWindow) {
  // A code-80 top-up and its disbursement of 5,000,000 on the same day.
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, tgl_jatuh_tempo, type_kredit, "
      "jml_pinjaman, type_kolek, kode_chanelling, bi_gol_debitur) VALUES ('OBXK00091', 'OBX0002', '001', '1', "
      "'2024-06-01', '2027-06-01', '101', 20000000, '001', '000', '874')");
  Exec(
      "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, kolektibilitas, my_kolek_number) VALUES "
      "('OBXK00091', '2025-01-31', 20000000, 25000000, 'L', 1)");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00091', '2024-06-01', 100, '100', 20000000, 'Pencairan kredit'), "
      "('OBXK00091', '2024-12-01', 300, '300', 3000000, 'Angsuran pokok'), "
      "('OBXK00091', '2025-01-27', 80, '080', 5000000, 'Top up'), "
      "('OBXK00091', '2025-01-27', 100, '140', 5000000, 'Pencairan top up')");
  auto p = Run("cr007");
  ASSERT_EQ(p.status, "done") << p.message;
  auto r = Row("obx_cr_007", "no_rekening = 'OBXK00091'");
  EXPECT_EQ(r["selisih_plafon"], "5000000.00");
  EXPECT_EQ(r["plafon_sebelum"], "20000000.00");
  EXPECT_EQ(r["tgl_topup"], "2025-01-27");
  EXPECT_EQ(r["baki_debet_sebelum"], "17000000.00");
  EXPECT_EQ(r["baki_debet_sesudah"], "22000000.00");
  EXPECT_EQ(r["jml_rek_sebelum"], "1.00");
  EXPECT_EQ(r["jml_rek"], "1.00");
}

TEST_F(CrWorkers, Cr008CauseOfTheDecrease) {
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, tgl_realisasi, tgl_jatuh_tempo, type_kredit, "
      "jml_pinjaman, kode_chanelling) VALUES "
      "('OBXK00092', 'OBX0003', '001', '2024-01-10', '2026-01-10', '101', 10000000, '000'), "
      "('OBXK00093', 'OBX0004', '001', '2024-01-10', '2026-01-10', '101', 8000000, '000')");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00092', '2024-01-10', 100, '100', 10000000, 'Pencairan kredit'), "
      "('OBXK00092', '2025-01-25', 300, '300', 4000000, 'Pelunasan Sebagian'), "
      "('OBXK00093', '2024-01-10', 100, '100', 8000000, 'Pencairan kredit'), "
      "('OBXK00093', '2025-01-26', 300, '300', 8000000, 'Pelunasan')");
  auto p = Run("cr008");
  ASSERT_EQ(p.status, "done") << p.message;
  auto partial = Row("obx_cr_008", "no_rekening = 'OBXK00092'");
  EXPECT_EQ(partial["penyebab_penurunan"], "1");
  EXPECT_EQ(partial["baki_debet_sebelum"], "10000000.00");
  EXPECT_EQ(partial["baki_debet_sesudah"], "6000000.00");
  EXPECT_EQ(partial["selisih_baki_debet"], "4000000.00");
  auto early = Row("obx_cr_008", "no_rekening = 'OBXK00093'");
  EXPECT_EQ(early["penyebab_penurunan"], "2");
  EXPECT_EQ(early["selisih_baki_debet"], "8000000.00");
  EXPECT_EQ(early["plafon_sebelum"], "8000000.00");
}

// Several repayments of one loan in the window: the row date is the first of
// them, whatever order the rows were written in; the cause reads the last
// day's text, the largest of that day's when there are several.
TEST_F(CrWorkers, Cr008RowDateAndTextOfSeveralRepayments) {
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, tgl_realisasi, tgl_jatuh_tempo, type_kredit, "
      "jml_pinjaman, kode_chanelling) VALUES "
      "('OBXK00081', 'OBX0003', '001', '2024-01-10', '2026-01-10', '101', 10000000, '000'), "
      "('OBXK00082', 'OBX0004', '001', '2024-01-10', '2026-01-10', '101', 10000000, '000')");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00081', '2024-01-10', 100, '100', 10000000, 'Pencairan kredit'), "
      "('OBXK00081', '2025-01-27', 300, '300', 3000000, 'Angsuran pokok'), "
      "('OBXK00081', '2025-01-20', 300, '300', 2000000, 'Angsuran pokok'), "
      "('OBXK00082', '2024-01-10', 100, '100', 10000000, 'Pencairan kredit'), "
      "('OBXK00082', '2025-01-27', 300, '300', 2000000, 'Angsuran Pelunasan Sebagian'), "
      "('OBXK00082', '2025-01-27', 300, '300', 1000000, 'Titipan angsuran'), "
      "('OBXK00082', '2025-01-21', 300, '300', 500000, 'Pelunasan Sebagian')");
  auto p = Run("cr008");
  ASSERT_EQ(p.status, "done") << p.message;
  struct Case {
    const char *rek, *cause, *baki_sebelum, *baki_sesudah, *selisih;
  };
  for (const auto& c : std::vector<Case>{// Before the repayment of the 20th, not the 27th's (written first).
                                         {"OBXK00081", "6", "10000000.00", "5000000.00", "5000000.00"},
                                         // The 27th's largest text is not a partial payoff.
                                         {"OBXK00082", "6", "10000000.00", "6500000.00", "3500000.00"}}) {
    auto r = Row("obx_cr_008", std::string("no_rekening = '") + c.rek + "'");
    EXPECT_EQ(r["penyebab_penurunan"], c.cause) << c.rek;
    EXPECT_EQ(r["baki_debet_sebelum"], c.baki_sebelum) << c.rek;
    EXPECT_EQ(r["baki_debet_sesudah"], c.baki_sesudah) << c.rek;
    EXPECT_EQ(r["selisih_baki_debet"], c.selisih) << c.rek;
  }
}

// Two candidates whose own days (top-up, last top-up code, repayment) differ,
// each with transactions on both sides of them and of the window: every sum
// cuts each loan at its own days.
TEST_F(CrWorkers, Cr007AndCr008CutEachLoanAtItsOwnDays) {
  Exec(
      "INSERT INTO nasabah (nasabah_id, nama_nasabah) VALUES ('OBX0091', 'Debitur A'), ('OBX0092', 'Debitur B'), "
      "('OBX0093', 'Debitur C'), ('OBX0094', 'Debitur D')");
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, tgl_realisasi, tgl_jatuh_tempo, type_kredit, "
      "jml_pinjaman, kode_chanelling) VALUES "
      "('OBXK00095', 'OBX0091', '001', '2024-06-01', '2027-06-01', '101', 20000000, '000'), "
      "('OBXK00096', 'OBX0092', '001', '2024-03-01', '2027-03-01', '101', 10000000, '000'), "
      "('OBXK00097', 'OBX0093', '001', '2024-02-01', '2026-02-01', '101', 12000000, '000'), "
      "('OBXK00098', 'OBX0094', '001', '2024-05-01', '2026-06-01', '101', 6000000, '000')");
  Exec(
      "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, kolektibilitas, my_kolek_number) VALUES "
      "('OBXK00095', '2025-01-31', 23000000, 26000000, 'L', 1), ('OBXK00096', '2025-01-31', 13500000, 25000000, 'L', 1)");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      // A: top-up (code 80) on the 20th; its last top-up code is that day.
      "('OBXK00095', '2024-06-01', 100, '100', 20000000, 'Pencairan kredit'), "
      "('OBXK00095', '2025-01-10', 300, '300', 2000000, 'Angsuran pokok'), "
      "('OBXK00095', '2025-01-20', 80, '080', 6000000, 'Top up'), "
      "('OBXK00095', '2025-01-20', 100, '140', 6000000, 'Pencairan top up'), "
      "('OBXK00095', '2025-01-25', 300, '300', 1000000, 'Angsuran pokok'), "
      "('OBXK00095', '2025-02-03', 300, '300', 500000, 'Angsuran pokok'), "
      // B: top-up (code 10) on the 28th; its last top-up code a restructuring in September.
      "('OBXK00096', '2024-03-01', 100, '140', 10000000, 'Pencairan kredit'), "
      "('OBXK00096', '2024-09-01', 60, '060', 0, 'Restrukturisasi'), "
      "('OBXK00096', '2024-10-01', 100, '140', 2000000, 'Pencairan tambahan'), "
      "('OBXK00096', '2025-01-22', 300, '300', 1000000, 'Angsuran pokok'), "
      "('OBXK00096', '2025-01-28', 10, '010', 3000000, 'Suplesi'), "
      "('OBXK00096', '2025-01-28', 100, '140', 3000000, 'Pencairan suplesi'), "
      "('OBXK00096', '2025-01-29', 300, '300', 500000, 'Angsuran pokok'), "
      // C: partly repaid on the 24th, topped up in August, repaid again after the report date.
      "('OBXK00097', '2024-02-01', 100, '100', 12000000, 'Pencairan kredit'), "
      "('OBXK00097', '2024-08-01', 80, '080', 4000000, 'Top up'), "
      "('OBXK00097', '2024-08-01', 100, '140', 4000000, 'Pencairan top up'), "
      "('OBXK00097', '2024-12-01', 300, '300', 2000000, 'Angsuran pokok'), "
      "('OBXK00097', '2025-01-24', 300, '300', 3000000, 'Pelunasan Sebagian'), "
      "('OBXK00097', '2025-02-05', 300, '300', 1000000, 'Angsuran pokok'), "
      // D: paid off on the 19th before its due date, after an adjustment.
      "('OBXK00098', '2024-05-01', 100, '100', 6000000, 'Pencairan kredit'), "
      "('OBXK00098', '2025-01-05', 300, '300', 500000, 'Angsuran penyesuaian'), "
      "('OBXK00098', '2025-01-19', 300, '300', 5500000, 'Pelunasan')");

  auto p = Run("cr007");
  ASSERT_EQ(p.status, "done") << p.message;
  struct Cr007Case {
    const char* rek;
    const char *tgl_topup, *plafon_sebelum, *plafon_sesudah, *baki_sebelum, *baki_sesudah;
  };
  for (const auto& c : std::vector<Cr007Case>{
           {"OBXK00095", "2025-01-20", "20000000.00", "26000000.00", "18000000.00", "24000000.00"},
           {"OBXK00096", "2025-01-28", "20000000.00", "25000000.00", "11000000.00", "14000000.00"}}) {
    auto r = Row("obx_cr_007", std::string("no_rekening = '") + c.rek + "'");
    EXPECT_EQ(r["tgl_topup"], c.tgl_topup) << c.rek;
    EXPECT_EQ(r["plafon_sebelum"], c.plafon_sebelum) << c.rek;
    EXPECT_EQ(r["plafon_sesudah"], c.plafon_sesudah) << c.rek;
    EXPECT_EQ(r["baki_debet_sebelum"], c.baki_sebelum) << c.rek;
    EXPECT_EQ(r["baki_debet_sesudah"], c.baki_sesudah) << c.rek;
    EXPECT_EQ(r["jml_rek_sebelum"], "1.00") << c.rek;
    EXPECT_EQ(r["jml_rek"], "1.00") << c.rek;
  }

  p = Run("cr008");
  ASSERT_EQ(p.status, "done") << p.message;
  struct Cr008Case {
    const char* rek;
    const char *cause, *plafon_sebelum, *plafon_sesudah, *baki_sebelum, *baki_sesudah, *jml_rek;
  };
  for (const auto& c : std::vector<Cr008Case>{
           // The plafond from the balances around the August top-up; the text of the 24th's repayment.
           {"OBXK00097", "1", "12000000.00", "16000000.00", "14000000.00", "11000000.00", "1.00"},
           {"OBXK00098", "2", "6000000.00", "6000000.00", "5500000.00", "0.00", "0.00"}}) {
    auto r = Row("obx_cr_008", std::string("no_rekening = '") + c.rek + "'");
    EXPECT_EQ(r["penyebab_penurunan"], c.cause) << c.rek;
    EXPECT_EQ(r["plafon_sebelum"], c.plafon_sebelum) << c.rek;
    EXPECT_EQ(r["plafon_sesudah"], c.plafon_sesudah) << c.rek;
    EXPECT_EQ(r["baki_debet_sebelum"], c.baki_sebelum) << c.rek;
    EXPECT_EQ(r["baki_debet_sesudah"], c.baki_sesudah) << c.rek;
    EXPECT_EQ(r["jml_rek_sebelum"], "1.00") << c.rek;
    EXPECT_EQ(r["jml_rek"], c.jml_rek) << c.rek;
  }
}

TEST_F(CrWorkers, Cr009QualityChanges) {
  // 3 -> 1 with a restructuring (code 60) in the window.
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, type_kredit, jml_pinjaman, "
      "kode_chanelling, gol_kredit) VALUES ('OBXK00094', 'OBX0005', '001', '2', '2024-01-10', '101', 30000000, '000', '20')");
  Exec(
      "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, kolektibilitas, my_kolek_number) VALUES "
      "('OBXK00094', '2025-01-17', 20000000, 30000000, 'KL', 3), ('OBXK00094', '2025-01-31', 19000000, 30000000, 'L', 1)");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00094', '2024-01-10', 100, '100', 30000000, 'Pencairan'), ('OBXK00094', '2025-01-28', 60, '060', 0, 'Restrukturisasi')");
  // Customer OBX0012 holds eleven more loans with principal outstanding: the count is whole, not cut.
  for (int i = 0; i < 11; ++i) {
    std::string rek = "OBXK0070" + std::to_string(i);
    Exec("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor) VALUES ('" + rek + "', 'OBX0012', '001')");
    Exec("INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES ('" + rek +
         "', '2024-05-01', 100, '100', 1000000, 'Pencairan')");
  }
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
      "('OBXK00012', '2024-05-01', 100, '100', 300000000, 'Pencairan')");
  auto p = Run("cr009");
  ASSERT_EQ(p.status, "done") << p.message;
  auto kl = Row("obx_cr_009", "no_rekening = 'OBXK00012'");
  EXPECT_EQ(kl["perubahan_kualitas"], "02");
  EXPECT_EQ(kl["penyebab_perubahan_kualitas"], "20");
  EXPECT_EQ(kl["kualitas_lama"], "1");
  EXPECT_EQ(kl["kualitas_baru"], "3");
  EXPECT_EQ(kl["tgl_perubahan_kualitas"], "2025-01-29");
  EXPECT_EQ(kl["jml_rekening"], "12.00");
  auto up = Row("obx_cr_009", "no_rekening = 'OBXK00094'");
  EXPECT_EQ(up["perubahan_kualitas"], "01");
  EXPECT_EQ(up["penyebab_perubahan_kualitas"], "10");
  EXPECT_EQ(up["kualitas_lama"], "3");
  EXPECT_EQ(up["kualitas_baru"], "1");
  EXPECT_EQ(up["tgl_perubahan_kualitas"], "2025-01-31");
  EXPECT_EQ(up["jenis_penggunaan"], "02");
  EXPECT_EQ(up["kategori_usaha"], "2");
  // Loan 11 slipped from L to DPK.
  EXPECT_EQ(Row("obx_cr_009", "no_rekening = 'OBXK00011'")["kualitas_baru"], "2");
}

// Each changed loan walks back from the report date over its own days, all
// loans read together: the walk stops at the first day whose quality differs,
// is NULL or has no row for the loan, and never goes past 13 days.
TEST_F(CrWorkers, Cr009EachLoanWalksBackOverItsOwnDays) {
  struct Case {
    const char* rek;
    std::vector<std::pair<int, const char*>> days;  // days before 31 January 2025, quality (nullptr: NULL)
    const char* since;
  };
  const std::vector<Case> cases = {
      {"OBXW00001", {{1, "L"}, {2, "L"}, {3, "L"}, {4, "L"}, {5, "L"}, {6, "KL"}, {7, "L"}}, "2025-01-26"},
      {"OBXW00002", {{1, "L "}, {2, "L"}, {3, nullptr}, {4, "L"}}, "2025-01-29"},
      {"OBXW00003", {{2, "L"}, {3, "L"}}, "2025-01-31"},
      {"OBXW00004",
       {{1, "L"},
        {2, "L"},
        {3, "L"},
        {4, "L"},
        {5, "L"},
        {6, "L"},
        {7, "L"},
        {8, "L"},
        {9, "L"},
        {10, "L"},
        {11, "L"},
        {12, "L"},
        {13, "L"},
        {14, "KL"}},
       "2025-01-18"},
  };
  const auto d = service::obox::ParsePeriodeDate("20250131");
  for (const auto& c : cases) {
    Exec(std::string("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, type_kredit, "
                     "jml_pinjaman, kode_chanelling, gol_kredit) VALUES ('") +
         c.rek + "', 'OBX0005', '001', '2', '2024-01-10', '101', 900000000, '000', '20')");
    std::string values = std::string("('") + c.rek + "', '2025-01-31', 900000000, 900000000, 'L', 1)";
    for (const auto& [back, q] : c.days)
      values += std::string(", ('") + c.rek + "', '" + service::obox::AddDays(d, -back).iso +
                "', 900000000, 900000000, " + (q ? "'" + std::string(q) + "'" : "NULL") + ", " +
                (back == 14 ? "3" : "1") + ")";
    // The quality 14 days before: a slip from KL to L.
    if (c.days.back().first != 14)
      values += std::string(", ('") + c.rek + "', '2025-01-17', 900000000, 900000000, 'KL', 3)";
    Exec(
        "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, kolektibilitas, my_kolek_number) "
        "VALUES " +
        values);
  }
  auto p = Run("cr009");
  ASSERT_EQ(p.status, "done") << p.message;
  for (const auto& c : cases) {
    auto row = Row("obx_cr_009", std::string("no_rekening = '") + c.rek + "'");
    EXPECT_EQ(row["tgl_perubahan_kualitas"], c.since) << c.rek;
    EXPECT_EQ(row["kualitas_lama"], "3") << c.rek;
    EXPECT_EQ(row["kualitas_baru"], "1") << c.rek;
  }
}

// A first-generation report date without its loan snapshot (a holiday): every
// credit form reads the business day before's snapshot and says so; without
// one within the week each ends "error" naming the day.
TEST_F(CrWorkers, FirstGenerationHolidayReadsTheBusinessDayBefore) {
  auto st = demobank::MakeFirstGeneration(*dbs->main, *dbs->sys, dbs->main_name, "2025-01-31");
  ASSERT_TRUE(st) << st.error().Message();
  const std::string re = "`" + dbs->main_name + "_re`.";
  for (const char* code : {"cr006", "cr007", "cr009"}) {
    auto p = Run(code);
    EXPECT_EQ(p.status, "done") << code << ": " << p.message;
    EXPECT_NE(p.message.find("tanggal 31-01-2025 tanpa tabel harian (hari libur), memakai data 30-01-2025"),
              std::string::npos)
        << code << ": " << p.message;
  }
  // The balances are the 30th's.
  for (const char* form : {"obx_cr_006", "obx_cr_009"}) {
    const int64_t rows = Scalar("SELECT COUNT(*) FROM " + Table(form));
    EXPECT_GT(rows, 0) << form;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table(form) + " f JOIN " + re +
                     "`kredit_250130` k ON k.no_rekening = f.no_rekening WHERE f.baki_debet = ROUND(k.baki_debet)"),
              rows)
        << form;
  }
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM " + Table("obx_cr_007")), 0);
  // Loan 11 slipped from L to DPK by the 30th.
  EXPECT_EQ(Row("obx_cr_009", "no_rekening = 'OBXK00011'")["kualitas_baru"], "2");

  for (int day = 24; day <= 30; ++day) Exec("DROP TABLE IF EXISTS " + re + "`kredit_2501" + std::to_string(day) + "`");
  for (const char* code : {"cr006", "cr007", "cr009"}) {
    auto p = Run(code);
    EXPECT_EQ(p.status, "error") << code << ": " << p.message;
    EXPECT_NE(p.message.find("kredit_250131 tanggal 31-01-2025 tidak ada, juga pada 7 hari sebelumnya"),
              std::string::npos)
        << code << ": " << p.message;
  }
}

TEST_F(CrWorkers, AFailedWriteEndsTheJobInError) {
  struct Case {
    std::string broken, message;
  };
  for (const auto& c :
       std::vector<Case>{{"ALTER TABLE " + Table("obx_cr_006") + " DROP COLUMN plafon_efektif", "statement gagal"},
                         {"DROP TABLE " + Table("obx_cr_006"), "Gagal menyiapkan tabel 20250131_0_obx_cr_006"}}) {
    SCOPED_TRACE(c.broken);
    Exec(c.broken);
    auto p = Run("cr006");
    EXPECT_EQ(p.status, "error");
    EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
  }
}

}  // namespace
}  // namespace tarvik::testsupport

namespace tarvik::testsupport {
namespace {

// The demo bank carries one loan per decrease and improvement rule.
TEST_F(CrWorkers, DemoBankRuleCases) {
  ASSERT_EQ(Run("cr008").status, "done");
  EXPECT_EQ(Row("obx_cr_008", "no_rekening = 'OBXK00013'")["penyebab_penurunan"], "1");
  EXPECT_EQ(Row("obx_cr_008", "no_rekening = 'OBXK00014'")["penyebab_penurunan"], "2");
  ASSERT_EQ(Run("cr009").status, "done");
  auto up = Row("obx_cr_009", "no_rekening = 'OBXK00015'");
  EXPECT_EQ(up["perubahan_kualitas"], "01");
  EXPECT_EQ(up["penyebab_perubahan_kualitas"], "10");
  EXPECT_EQ(up["tgl_perubahan_kualitas"], "2025-01-25");
  ASSERT_EQ(Run("cr007").status, "done");
  EXPECT_EQ(Row("obx_cr_007", "no_rekening = 'OBXK00010'")["selisih_plafon"], "50000000.00");
}

}  // namespace
}  // namespace tarvik::testsupport
