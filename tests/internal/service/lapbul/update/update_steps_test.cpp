/*
 * Runs three update steps against form tables in a real database and compares the resulting rows
 * and audit log with exact text. Each test seeds rows through the shared report object, takes a
 * context from it, calls one or more steps and reads the tables back. The steps are meant to be
 * repeatable, so the tests that cover them in depth call them a second time on their own output
 * and expect the same figures and no new audit entries. The reconciliation cases are a table of
 * scenarios, which one loop runs both with and without the audit service.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/lapbul/update_data_runner.h"
#include "tests/internal/service/lapbul/update/update_fixture.h"

namespace tarvik::service::lapbul {
namespace {

// googletest builds a new fixture object for each test, so a test starts with its own report and
// shares no C++ state with the others. A test that loops over scenarios gets no such fresh start
// between them and has to reset the report itself.
class UpdateStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    report = std::make_unique<testsupport::UpdateReport>();
    // A fatal failure in SetUp keeps googletest from running the test body. That is why the tests
    // use the report pointer without checking it or its state again.
    ASSERT_TRUE(report->ok());
  }

  // Runs the statements in the order given. The number in braces picks the form table: rows seeded
  // through {11} turn up in the audit entries under lbi_2018_11, and those seeded through {00_7}
  // under lbi_2018_00_7.
  void Seed(const std::vector<std::string>& statements) {
    for (const auto& s : statements) report->Exec(s);
  }

  std::unique_ptr<testsupport::UpdateReport> report;
};

// Office 000 must end up with the whole bank's sums and the other offices with their own.
// Bank-wide, 20 + 5 + 40 gives 65 for loan interest, only B1's 7 counts for placements, and
// written-off principal is 50 + 30 = 80. Written-off interest is 5, because the row with jenis 20
// adds its principal but not its 9 of interest. A NULL longgar_tarik counts as zero, so L1 alone
// makes the 100.
TEST_F(UpdateStepsTest, OffBalancePositionsComeFromLoansPlacementsAndWrittenOffLoans) {
  // The 999 figures are markers: one that survives shows a ledger row the step did not write.
  // Office 004 has no detail row in any of the three forms and keeps its 999. Offices 002 and 003
  // have detail in at least one form, so their listed positions without matching detail drop to 0.
  // Position 6999999999 is not derived from these forms and keeps 42. Office 003 has no row for
  // 6201010200, and none is added although B1 belongs to it; its 7 shows only under office 000.
  Seed({
      "INSERT INTO {06} (sandi_kantor, no_rekening, kualitas, longgar_tarik, pend_bunga_dlm_p, tgk_bunga) VALUES "
      "('002', 'L1', '1', 100, 20, 0), ('002', 'L2', '1', NULL, 5, 0), ('002', 'L3', '3', 0, 7, 40)",
      "INSERT INTO {05} (sandi_kantor, sandi_bank, kualitas, pend_bunga_dlm_penyelesaian) VALUES "
      "('003', 'B1', '1', 7), ('003', 'B2', '2', 100)",
      "INSERT INTO {15} (sandi_kantor, jenis, saldo_pokok, tgk_bunga) VALUES ('003', '10', 50, 5), ('003', '20', 30, "
      "9)",
      "INSERT INTO {01_1} (sandi_kantor, sandi_pos, jumlah, saldo_nomin) VALUES "
      "('000', '6102010000', 999, 999), ('000', '6201010100', 999, 999), ('000', '6201010200', 999, 999), "
      "('000', '6201020100', 999, 999), ('000', '6201020300', 999, 999), "
      "('002', '6102010000', 999, 999), ('002', '6201010100', 999, 999), ('002', '6201010200', 999, 999), "
      "('002', '6201020100', 999, 999), ('002', '6201020300', 999, 999), ('002', '6999999999', 42, 42), "
      "('003', '6102010000', 999, 999), ('003', '6201020100', 999, 999), ('003', '6201020300', 999, 999), "
      "('004', '6102010000', 999, 999)",
  });
  auto ctx = report->Ctx();
  ASSERT_TRUE(UpdateSaldoNominLbi201801_1(ctx));
  // The adjustment step also holds the clean-up that sets L3's pend_bunga_dlm_p from 7 to 40. It
  // comes after the sums, so the expected 65 holds only if the 40 is counted although the row was
  // seeded with 7; taking the seeded value would give 32.
  ASSERT_TRUE(ApplyPenyesuaian(ctx));
  // Loan L3 is non-performing: its interest in settlement counts as its arrears
  // (40), as the clean-up leaves Form 06; the doubtful placement counts nothing.
  const char* want =
      "000|6102010000|100.00|100.00\n"
      "000|6201010100|65.00|65.00\n"
      "000|6201010200|7.00|7.00\n"
      "000|6201020100|80.00|80.00\n"
      "000|6201020300|5.00|5.00\n"
      "002|6102010000|100.00|100.00\n"
      "002|6201010100|65.00|65.00\n"
      "002|6201010200|0.00|0.00\n"
      "002|6201020100|0.00|0.00\n"
      "002|6201020300|0.00|0.00\n"
      "002|6999999999|42.00|42.00\n"
      "003|6102010000|0.00|0.00\n"
      "003|6201020100|80.00|80.00\n"
      "003|6201020300|5.00|5.00\n"
      "004|6102010000|999.00|999.00\n";
  // Both amount columns are read because the step has to set them to the same figure. The sort on
  // office and position makes the dump comparable as one string.
  const std::string dump =
      "SELECT sandi_kantor, sandi_pos, jumlah, saldo_nomin FROM {01_1} ORDER BY sandi_kantor, sandi_pos";
  EXPECT_EQ(report->Dump(dump), want);
  EXPECT_EQ(report->Text("SELECT pend_bunga_dlm_p FROM {06} WHERE no_rekening = 'L3'"), "40.00");

  // This run starts from rows the clean-up has already changed, with 40 stored for L3. It must
  // reach the same 65, so the figure may not depend on whether the clean-up has run yet.
  ASSERT_TRUE(UpdateSaldoNominLbi201801_1(ctx));
  EXPECT_EQ(report->Dump(dump), want);
}

// One pass must apply all the rules side by side. Examples: net debit is 1000 - 10 - 5 = 985 with
// the NULL parts taken as zero; a plafond of 100 under a debit of 120 rises to 120, and the net is
// then 120 - 5 = 115; a blocked amount of 50 on a nominal of 30 is cut to 30. The rows K2, A0 and
// D1's reason show the other side, where a rule must leave a value alone.
TEST_F(UpdateStepsTest, CleanUpRulesClearAndDeriveDetailFields) {
  // All seeds are loaded before the single run, so the cases share their tables. Cases on Form 06
  // therefore pick their rows by account number, while the other reads take the whole table, which
  // works as long as just one case seeds it.
  struct Case {
    const char* seed;
    // CONCAT_WS leaves out NULL arguments without a trace, so a column that may be cleared is
    // wrapped in COALESCE to show as the word null. Without it, "null/40.00" would read as "40.00"
    // and a shifted column could go unnoticed.
    const char* read;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {"INSERT INTO {06} (no_rekening, kualitas, pbyad, tgk_bunga, pend_bunga_dlm_p) VALUES ('K3', '3', 12, 40, 7)",
       "SELECT CONCAT_WS('/', COALESCE(pbyad, 'null'), pend_bunga_dlm_p) FROM {06} WHERE no_rekening = 'K3'",
       "null/40.00"},
      {"INSERT INTO {06} (no_rekening, kualitas, pbyad, tgk_bunga, pend_bunga_dlm_p) VALUES ('K2', '2', 12, 40, 7)",
       "SELECT CONCAT_WS('/', COALESCE(pbyad, 'null'), pend_bunga_dlm_p) FROM {06} WHERE no_rekening = 'K2'",
       "12.00/7.00"},
      {"INSERT INTO {06} (no_rekening, baki_debet, provisi_belum_diamor, biaya_trans_blm_diamor, pend_bunga_ditguhkan, "
       "cad_kerugian_restruk) VALUES ('N1', 1000, 10, NULL, 5, NULL)",
       "SELECT baki_debet_netto FROM {06} WHERE no_rekening = 'N1'", "985.00"},
      {"INSERT INTO {06} (no_rekening, gol_penjamin, bagian_dijamin) VALUES ('G1', '001', 0), ('G0', '000', 50)",
       "SELECT CONCAT_WS('/', (SELECT bagian_dijamin FROM {06} WHERE no_rekening = 'G1'), "
       "(SELECT COALESCE(bagian_dijamin, 'null') FROM {06} WHERE no_rekening = 'G0'))",
       "100.00/null"},
      {"INSERT INTO {06_1} (no_rekening, jenis_agunan, nilai_yg_diperhtngkan_liq, nilai_yg_dperhtngkan_non_liq) VALUES "
       "('A0', NULL, 5, 6), ('A1', '101', 5, 6), ('A2', '201', 5, 6)",
       "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, COALESCE(nilai_yg_diperhtngkan_liq, 'null'), "
       "COALESCE(nilai_yg_dperhtngkan_non_liq, 'null')) ORDER BY no_rekening) FROM {06_1}",
       "A0/5.00/6.00,A1/5.00/null,A2/null/6.00"},
      {"INSERT INTO {00_7} (nomor_cif, baki_debet, plafond, diskonto_belum_diamortisasi) VALUES ('C1', 120, 100, 5)",
       "SELECT CONCAT_WS('/', plafond, baki_debet_netto) FROM {00_7}", "120.00/115.00"},
      {"INSERT INTO {13} (no_rekening, nominal, nominal_yg_diblokir, alasan_diblokir) VALUES ('D1', 30, 50, 'x'), "
       "('D2', 30, 0, 'y')",
       "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, nominal_yg_diblokir, COALESCE(alasan_diblokir, 'null')) "
       "ORDER BY no_rekening) FROM {13}",
       "D1/30.00/x,D2/0.00/null"},
      {"INSERT INTO {00} (audit_kap, audit_nama_kantor, lakupandai, lakupandai_jml_agen) VALUES ('2', 'KAP A', '1', 3)",
       "SELECT CONCAT_WS('/', COALESCE(audit_nama_kantor, 'null'), lakupandai_jml_agen) FROM {00}", "null/3.00"},
  };
  // clang-format on
  for (const auto& c : cases) report->Exec(c.seed);
  auto ctx = report->Ctx();
  ASSERT_TRUE(ApplyPenyesuaian(ctx));
  for (const auto& c : cases) EXPECT_EQ(report->Text(c.read), c.want) << c.seed;
  // The second pass works on values that are already derived. A rule that took its own result as
  // input would drift here: subtracting the 15 from N1's net amount again would give 970 instead
  // of 985.
  ASSERT_TRUE(ApplyPenyesuaian(ctx));
  for (const auto& c : cases) EXPECT_EQ(report->Text(c.read), c.want) << "second run: " << c.seed;
}

// An adjustment is added to jumlah, after which the old amount is kept in saldo_temp, the
// adjustment in penyesuaian_temp, and penyesuaian is set to 0. For the row in Form 10 that is
// 1000.00 - 250.50 = 749.50. A NULL amount counts as zero, so Kas goes from NULL to 10.00 with
// 0.00 as its old amount. Rows with a NULL or zero adjustment keep their amount and get no audit
// entry.
TEST_F(UpdateStepsTest, AdjustmentsAreAppliedOnceAndAudited) {
  Seed({
      "INSERT INTO {10} (id, sandi_kantor, sandi_pos, deskripsi, jumlah, penyesuaian) VALUES "
      "(7, '001', '2101030000', 'Giro lainnya', 1000.00, -250.50)",
      "INSERT INTO {01} (id, sandi_kantor, sandi_pos, deskripsi, jumlah, penyesuaian) VALUES "
      "(3, '002', '1100000000', 'Kas', NULL, 10), (4, '002', '1200000000', 'Penempatan', 500, NULL), "
      "(5, '002', '1300000000', 'Kredit', 500, 0)",
  });
  auto ctx = report->Ctx();
  ASSERT_TRUE(ApplyPenyesuaian(ctx));

  // The ORDER BY applies to the whole union, so the row of Form 10 sorts in with those of Form 01.
  // COALESCE keeps apart the NULL adjustment, which stays NULL, and the used one, which becomes
  // 0.00.
  const std::string rows =
      "SELECT sandi_pos, jumlah, saldo_temp, penyesuaian_temp, COALESCE(penyesuaian, 'null') FROM {01} "
      "UNION ALL SELECT sandi_pos, jumlah, saldo_temp, penyesuaian_temp, penyesuaian FROM {10} ORDER BY sandi_pos";
  const char* want =
      "1100000000|10.00|0.00|10.00|0.00\n"
      "1200000000|500.00|0.00|0.00|null\n"
      "1300000000|500.00|0.00|0.00|0.00\n"
      "2101030000|749.50|1000.00|-250.50|0.00\n";
  EXPECT_EQ(report->Dump(rows), want);
  // An entry lists the form code, table, row reference, column, action, old value, new value and
  // description, separated by bars. The text is compared exactly, including the sign in front of
  // the amount. The form code is written without a prefix here, while most reconciliation entries
  // have "form" in front of it.
  const std::vector<std::string> entries = {
      "0100|lbi_2018_01|id:3, pos:1100000000, ktr:002|jumlah|APPLY_PENYESUAIAN|0.00|10.00|"
      "Penerapan nilai penyesuaian +10.00 pada pos 1100000000 Kas",
      "1000|lbi_2018_10|id:7, pos:2101030000, ktr:001|jumlah|APPLY_PENYESUAIAN|1000.00|749.50|"
      "Penerapan nilai penyesuaian -250.50 pada pos 2101030000 Giro lainnya",
  };
  EXPECT_EQ(report->AuditEntries(), entries);

  // Only the zeroed penyesuaian stops the amount from being adjusted again; a repeat would turn
  // 749.50 into 499.00. The two temp columns must also survive this run, since they still hold the
  // old amount and the adjustment that was applied.
  ASSERT_TRUE(ApplyPenyesuaian(ctx));
  EXPECT_EQ(report->Dump(rows), want);
  EXPECT_EQ(report->AuditEntries(), entries);
}

TEST_F(UpdateStepsTest, AdjustmentsWithoutAuditServiceAreStillApplied) {
  Seed({"INSERT INTO {14} (sandi_kantor, sandi_pos, jumlah, penyesuaian) VALUES ('001', '2299990000', 10, 5)"});
  // The false argument gives a context without the audit service. The step must still return true
  // and book 10 + 5 = 15, so writing the log may not be a condition for changing the data.
  auto ctx = report->Ctx(false);
  ASSERT_TRUE(ApplyPenyesuaian(ctx));
  EXPECT_EQ(report->Text("SELECT jumlah FROM {14}"), "15.00");
  EXPECT_TRUE(report->AuditEntries().empty());
}

// Each case starts from empty forms, runs the reconciliation step twice and
// checks the tables and the audit log after each run: the second run finds
// nothing left to book.
struct ReconCase {
  // Goes into the trace message, so a failed check inside the shared loop can be matched to its
  // scenario.
  const char* name;
  std::vector<std::string> seed;
  // A booking can touch more than one table or column, so a case may need several queries. An
  // example is Form 09's fixed row and the matching Lainnya row in Form 09.1. Several cases also
  // show rows that must stay as they were.
  std::vector<std::pair<std::string, std::string>> reads;  // query, expected text
  // The complete log in the expected order, not just a sample; an empty list means nothing may be
  // logged. Follow-up changes have no entry of their own: the Lainnya rows, the consolidated
  // office's side of the inter-office pair, and recomputed plafonds, collateral and net values
  // show up only in the queries.
  std::vector<std::string> audit;
};

// In most cases the difference is the reference position less the detail sum, booked per office on
// one row. For savings, 1000 - (600 + 300) = 100 goes to A, the largest account. Loans prefer one
// below its plafond, so L8 with 800 of 1000 is chosen before the larger L9. Other assets need the
// fixed row 1299990000: office 004 lacks it, so its difference of 40 stays unbooked and its
// Lainnya row unchanged. Form 00_7 and the capital row are compared with office 000's positions
// for the whole bank.
TEST_F(UpdateStepsTest, ReconciliationBooksEachDifferenceOnce) {
  // The savings cases share this text; each adds its own signed difference. Borrowing costs work
  // differently, as they are spread: 42 - 30 = 12 gives three rows 4 each. With 38 - 50 = -12 over
  // five rows, C2 to C5 take -3 each, which uses up the whole difference, so C1's share is 0 and
  // it gets no entry. A position of 0 clears all rows under one entry, while a position that
  // office 000 does not have leaves the figures alone.
  const std::string note11 = "Perbaikan Giro nominal (2102010100): selisih Form 01 vs Form 11";
  // clang-format off
  const std::vector<ReconCase> cases = {
      {"savings: the largest account takes the difference; balanced, empty and consolidated offices untouched",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '2102010100', 1000), "
        "('003', '2102010100', 500), ('004', '2102010100', 250), ('000', '2102010100', 9999)",
        "INSERT INTO {11} (sandi_kantor, no_rekening, nominal) VALUES ('002', 'A', 600), ('002', 'B', 300), "
        "('003', 'C', 500), ('000', 'Z', 1)"},
       {{"SELECT GROUP_CONCAT(CONCAT(no_rekening, '=', nominal) ORDER BY no_rekening) FROM {11}",
         "A=700.00,B=300.00,C=500.00,Z=1.00"}},
       {"form1100|lbi_2018_11|rek:A, ktr:002|nominal|PENYESUAIAN_SELISIH|600.00|700.00|" + note11 + " (+100.00)"}},
      {"savings over two offices: each office's largest account takes its own difference",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '2102010100', 1000), "
        "('003', '2102010100', 400)",
        "INSERT INTO {11} (sandi_kantor, no_rekening, nominal) VALUES ('002', 'A', 600), ('002', 'B', 300), "
        "('003', 'C', 100), ('003', 'D', 250)"},
       {{"SELECT GROUP_CONCAT(CONCAT(no_rekening, '=', nominal) ORDER BY no_rekening) FROM {11}",
         "A=700.00,B=300.00,C=100.00,D=300.00"}},
       {"form1100|lbi_2018_11|rek:A, ktr:002|nominal|PENYESUAIAN_SELISIH|600.00|700.00|" + note11 + " (+100.00)",
        "form1100|lbi_2018_11|rek:D, ktr:003|nominal|PENYESUAIAN_SELISIH|250.00|300.00|" + note11 + " (+50.00)"}},
      {"negative difference larger than every value still goes to the largest row",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '2103020000', -35)",
        "INSERT INTO {13} (sandi_kantor, no_rekening, nominal, biaya_transaksi) VALUES ('002', 'D1', 100, 10), "
        "('002', 'D2', 100, 5)"},
       {{"SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, biaya_transaksi, jumlah) ORDER BY no_rekening) FROM {13}",
         "D1/-40.00/140.00,D2/5.00/95.00"}},
       {"form1300|lbi_2018_13|rek:D1, ktr:002|biaya_transaksi|PENYESUAIAN_SELISIH|10.00|-40.00|"
        "Perbaikan Deposito biaya transaksi (2103020000): selisih Form 01 vs Form 13 (-50.00)"}},
      {"other assets: the fixed row and the Lainnya rows of Form 09.1",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299000000', 300)",
        "INSERT INTO {09} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299010000', 100), "
        "('002', '1299990000', 0)",
        "INSERT INTO {09_1} (sandi_kantor, uraian, jumlah) VALUES ('002', 'Lainnya', 5), ('002', 'Sewa', 50)"},
       {{"SELECT GROUP_CONCAT(CONCAT(sandi_pos, '=', jumlah) ORDER BY sandi_pos) FROM {09}",
         "1299010000=100.00,1299990000=200.00"},
        {"SELECT GROUP_CONCAT(CONCAT(uraian, '=', jumlah) ORDER BY uraian) FROM {09_1}", "Lainnya=205.00,Sewa=50.00"}},
       {"form0900|lbi_2018_09|pos:1299990000, ktr:002|jumlah|PENYESUAIAN_SELISIH|0.00|200.00|"
        "Perbaikan Aset Lain-lain (1299000000): selisih Form 01 vs Form 09 (+200.00)"}},
      {"other assets over several offices: each its own difference, Lainnya rows of the booked offices only",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299000000', 300), "
        "('003', '1299000000', 10), ('004', '1299000000', 70), ('005', '1299000000', 100)",
        "INSERT INTO {09} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299010000', 100), "
        "('002', '1299990000', 10), ('003', '1299990000', 20), ('004', '1299010000', 30), ('005', '1299010000', 100)",
        "INSERT INTO {09_1} (sandi_kantor, uraian, jumlah) VALUES ('002', 'Lainnya', 5), ('003', 'Lainnya', 1), "
        "('004', 'Lainnya', 2), ('005', 'Lainnya', 3)"},
       {{"SELECT GROUP_CONCAT(CONCAT(sandi_kantor, '/', sandi_pos, '=', jumlah) ORDER BY id) FROM {09}",
         "002/1299010000=100.00,002/1299990000=200.00,003/1299990000=10.00,004/1299010000=30.00,"
         "005/1299010000=100.00"},
        {"SELECT GROUP_CONCAT(CONCAT(sandi_kantor, '=', jumlah) ORDER BY sandi_kantor) FROM {09_1}",
         "002=195.00,003=-9.00,004=2.00,005=3.00"}},
       {"form0900|lbi_2018_09|pos:1299990000, ktr:002|jumlah|PENYESUAIAN_SELISIH|10.00|200.00|"
        "Perbaikan Aset Lain-lain (1299000000): selisih Form 01 vs Form 09 (+190.00)",
        "form0900|lbi_2018_09|pos:1299990000, ktr:003|jumlah|PENYESUAIAN_SELISIH|20.00|10.00|"
        "Perbaikan Aset Lain-lain (1299000000): selisih Form 01 vs Form 09 (-10.00)"}},
      {"other assets without the fixed row: nothing booked, nothing logged",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299000000', 300)",
        "INSERT INTO {09} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299010000', 100)",
        "INSERT INTO {09_1} (sandi_kantor, uraian, jumlah) VALUES ('002', 'Lainnya', 5)"},
       {{"SELECT GROUP_CONCAT(CONCAT(uraian, '=', jumlah)) FROM {09_1}", "Lainnya=5.00"}},
       {}},
      {"inter-office pair: the head office and the consolidated office take the difference",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('001', '1204000000', 200), "
        "('002', '1204000000', 300), ('000', '1204000000', 500), ('001', '2203000000', 100), "
        "('002', '2203000000', 200), ('000', '2203000000', 300)"},
       {{"SELECT GROUP_CONCAT(CONCAT(sandi_kantor, '=', jumlah) ORDER BY sandi_kantor) FROM {01} "
         "WHERE sandi_pos = '2203000000'",
         "000=500.00,001=300.00,002=200.00"}},
       {"form0100|lbi_2018_01|pos:2203000000, ktr:001|jumlah|PENYESUAIAN_SELISIH|100.00|300.00|"
        "Perbaikan Neraca Antar Kantor: selisih Pos 1204000000 vs Pos 2203000000 (+200.00)"}},
      {"loans: a loan below its plafond goes first; plafond and collateral recomputed",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1104010100', 1800)",
        "INSERT INTO {06} (sandi_kantor, no_rekening, baki_debet, plafond_awal, nilai_agun_liquid, "
        "nilai_agun_non_liquid) VALUES ('002', 'L9', 900, 900, 1, 1), ('002', 'L8', 800, 1000, 2, 2), "
        "('003', 'L0', 50, 0, 7, 7)",
        "INSERT INTO {06_1} (no_rekening, nilai_yg_diperhtngkan_liq, nilai_yg_dperhtngkan_non_liq) VALUES "
        "('L0', 10, NULL), ('L0', 15, 3)"},
       {{"SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, baki_debet, plafond_awal, nilai_agun_liquid, "
         "nilai_agun_non_liquid) ORDER BY no_rekening) FROM {06}",
         "L0/50.00/50.00/25.00/3.00,L8/900.00/1000.00/2.00/2.00,L9/900.00/900.00/1.00/1.00"}},
       {"form0600|lbi_2018_06|rek:L8, ktr:002|baki_debet|PENYESUAIAN_SELISIH|800.00|900.00|"
        "Perbaikan Kredit baki debet (1104010100): selisih Form 01 vs Form 06 (+100.00)"}},
      {"loans: none below its plafond, the largest loan",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1104010100', 1800)",
        "INSERT INTO {06} (sandi_kantor, no_rekening, baki_debet, plafond_awal) VALUES ('002', 'L9', 900, 900), "
        "('002', 'L8', 800, 800)"},
       {{"SELECT GROUP_CONCAT(CONCAT(no_rekening, '=', baki_debet) ORDER BY no_rekening) FROM {06}",
         "L8=800.00,L9=1000.00"}},
       {"form0600|lbi_2018_06|rek:L9, ktr:002|baki_debet|PENYESUAIAN_SELISIH|900.00|1000.00|"
        "Perbaikan Kredit baki debet (1104010100): selisih Form 01 vs Form 06 (+100.00)"}},
      {"borrowing costs spread over the largest rows",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('000', '2201020000', 42)",
        "INSERT INTO {00_7} (nomor_cif, biaya_trans_belum_diamort) VALUES ('C1', 12), ('C2', 10), ('C3', 8)"},
       {{"SELECT GROUP_CONCAT(CONCAT(nomor_cif, '=', biaya_trans_belum_diamort) ORDER BY nomor_cif) FROM {00_7}",
         "C1=16.00,C2=14.00,C3=12.00"}},
       {"form0007|lbi_2018_00_7|cif:C1|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|12.00|16.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (+4.00)",
        "form0007|lbi_2018_00_7|cif:C2|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|10.00|14.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (+4.00)",
        "form0007|lbi_2018_00_7|cif:C3|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|8.00|12.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (+4.00)"}},
      {"borrowing costs: negative difference over five rows, the first share absorbing the rest",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('000', '2201020000', 38)",
        "INSERT INTO {00_7} (nomor_cif, biaya_trans_belum_diamort) VALUES ('C1', 14), ('C2', 12), ('C3', 10), "
        "('C4', 8), ('C5', 6)"},
       {{"SELECT GROUP_CONCAT(CONCAT(nomor_cif, '=', biaya_trans_belum_diamort) ORDER BY nomor_cif) FROM {00_7}",
         "C1=14.00,C2=9.00,C3=7.00,C4=5.00,C5=3.00"}},
       {"form0007|lbi_2018_00_7|cif:C2|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|12.00|9.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (-3.00)",
        "form0007|lbi_2018_00_7|cif:C3|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|10.00|7.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (-3.00)",
        "form0007|lbi_2018_00_7|cif:C4|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|8.00|5.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (-3.00)",
        "form0007|lbi_2018_00_7|cif:C5|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|6.00|3.00|"
        "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7 (-3.00)"}},
      {"borrowing costs reset when the balance sheet holds none",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('000', '2201020000', 0)",
        "INSERT INTO {00_7} (nomor_cif, biaya_trans_belum_diamort) VALUES ('C1', 50), ('C2', 25)"},
       {{"SELECT GROUP_CONCAT(CONCAT(nomor_cif, '=', biaya_trans_belum_diamort) ORDER BY nomor_cif) FROM {00_7}",
         "C1=0.00,C2=0.00"}},
       {"form0007|lbi_2018_00_7|all|biaya_trans_belum_diamort|PENYESUAIAN_SELISIH|75.00|0.00|"
        "Reset biaya transaksi belum diamortisasi Form 00_7 karena Form 01 bernilai 0 (-75.00)"}},
      {"the whole bank without the positions in Form 01: borrowings and capital keep their figures",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('001', '2201010000', 10), "
        "('001', '2201020000', 0), ('001', '2201030000', 0), ('001', '3101010000', 100), ('000', '3101020000', 20)",
        "INSERT INTO {00_7} (nomor_cif, baki_debet, biaya_trans_belum_diamort, diskonto_belum_diamortisasi) VALUES "
        "('C1', 80000000, 12, 3), ('C2', 5000000, 0, 0)",
        "INSERT INTO {00_6} (jenis_modal, jumlah) VALUES ('01', 500)"},
       {{"SELECT GROUP_CONCAT(CONCAT_WS('/', nomor_cif, baki_debet, biaya_trans_belum_diamort, "
         "diskonto_belum_diamortisasi) ORDER BY nomor_cif) FROM {00_7}",
         "C1/80000000.00/12.00/3.00,C2/5000000.00/0.00/0.00"},
        {"SELECT GROUP_CONCAT(CONCAT(jenis_modal, '=', jumlah)) FROM {00_6}", "01=500.00"}},
       {}},
      {"the whole bank's borrowings against its Form 01 positions",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('000', '2201010000', 85000000), "
        "('000', '2201030000', 0)",
        "INSERT INTO {00_7} (nomor_cif, baki_debet, diskonto_belum_diamortisasi) VALUES ('C1', 80000000, 3), "
        "('C2', 5000000, 0), ('C3', 1000000, 0)"},
       {{"SELECT GROUP_CONCAT(CONCAT_WS('/', nomor_cif, baki_debet, diskonto_belum_diamortisasi) ORDER BY nomor_cif) "
         "FROM {00_7}",
         "C1/79000000.00/0.00,C2/5000000.00/0.00,C3/1000000.00/0.00"}},
       {"form0007|lbi_2018_00_7|cif:C1|baki_debet|PENYESUAIAN_SELISIH|80000000.00|79000000.00|"
        "Perbaikan Simpanan dari Bank Lain baki debet (2201010000): selisih Form 01 vs Form 00_7 (-1000000.00)",
        "form0007|lbi_2018_00_7|cif:C1|diskonto_belum_diamortisasi|PENYESUAIAN_SELISIH|3.00|0.00|"
        "Perbaikan Simpanan diskonto belum diamortisasi (2201030000): selisih Form 01 vs Form 00_7 (-3.00)"}},
      {"capital row takes paid-up capital",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('000', '3101010000', 1000), "
        "('000', '3101020000', 200)",
        "INSERT INTO {00_6} (jenis_modal, jumlah) VALUES ('01', 500), ('02', 300)"},
       {{"SELECT GROUP_CONCAT(CONCAT(jenis_modal, '=', jumlah) ORDER BY jenis_modal) FROM {00_6}",
         "01=800.00,02=300.00"}},
       {"form0006|lbi_2018_00_6|jenis_modal:01|jumlah|PENYESUAIAN_SELISIH|500.00|800.00|"
        "Perbaikan Modal Dasar dikurangi Modal Belum Disetor (Form 01 vs Form 00_6) (+300.00)"}},
      {"capital without a capital row: nothing changed, nothing logged",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('000', '3101010000', 1000)",
        "INSERT INTO {00_6} (jenis_modal, jumlah) VALUES ('02', 300)"},
       {{"SELECT GROUP_CONCAT(CONCAT(jenis_modal, '=', jumlah)) FROM {00_6}", "02=300.00"}},
       {}},
      {"accrued interest on placements goes to the row the entry shows",
       {"INSERT INTO {09} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1299010100', 100)",
        "INSERT INTO {05} (sandi_kantor, sandi_bank, jenis, pbyad) VALUES ('002', 'B1', '1', 30), "
        "('002', 'B1', '2', 50)"},
       {{"SELECT GROUP_CONCAT(CONCAT(jenis, '=', pbyad) ORDER BY jenis) FROM {05}", "1=30.00,2=70.00"}},
       {"0500|lbi_2018_05|bank:B1, ktr:002|pbyad|PENYESUAIAN_SELISIH|50.00|70.00|"
        "Perbaikan PYAD Penempatan (1299010100): selisih Form 09 vs Form 05 (+20.00)"}},
      {"foreclosed collateral: net realisable value follows the amount",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1201000000', 100)",
        "INSERT INTO {07} (sandi_kantor, jenis_agunan, alamat_agunan, jumlah, nilai_bersih_yg_direalisasikan) VALUES "
        "('002', 'J1', 'Jl A', 60, 1), ('002', 'J2', NULL, 30, 2)"},
       {{"SELECT GROUP_CONCAT(CONCAT_WS('/', jenis_agunan, jumlah, nilai_bersih_yg_direalisasikan) "
         "ORDER BY jenis_agunan) FROM {07}",
         "J1/70.00/70.00,J2/30.00/30.00"}},
       {"form0700|lbi_2018_07|agunan:J1, ktr:002|jumlah|PENYESUAIAN_SELISIH|60.00|70.00|"
        "Perbaikan AYDA nilai pengakuan awal (1201000000): selisih Form 01 vs Form 07 (+10.00)"}},
      {"fixed assets: group 1 only, carrying amounts recomputed",
       {"INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '1202010000', 1000)",
        "INSERT INTO {08} (sandi_kantor, jenis_aset, biaya_perolehan, akum_penyusutan) VALUES "
        "('002', '101', 600, 100), ('002', '102', 300, 50), ('002', '201', 5000, NULL)"},
       {{"SELECT GROUP_CONCAT(CONCAT_WS('/', jenis_aset, biaya_perolehan, nilai_tercatat) ORDER BY jenis_aset) "
         "FROM {08}",
         "101/700.00/600.00,102/300.00/250.00,201/5000.00/5000.00"}},
       {"form0800|lbi_2018_08|aset:101, ktr:002|biaya_perolehan|PENYESUAIAN_SELISIH|600.00|700.00|"
        "Perbaikan Aset Tetap biaya perolehan (1202010000): selisih Form 01 vs Form 08 (+100.00)"}},
  };
  // clang-format on

  for (bool with_audit : {true, false}) {
    // The outer loop repeats every scenario without the audit service and with the same expected
    // tables, so a booking that depended on the log would fail in the second round.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_audit ? "" : " (no audit service)"));
      // The scenarios reuse the same offices, positions and account numbers, so rows left from the
      // one before would change the sums. The log has to start empty as well, since it is compared
      // as a whole.
      report->Reset();
      for (const auto& s : c.seed) report->Exec(s);
      // One context serves both runs of a case, so whatever the first run leaves in it is still
      // there for the second.
      auto ctx = report->Ctx(with_audit);
      for (int run = 1; run <= 2; ++run) {
        // A failed step ends the whole test, because the checks after it would only report
        // follow-on errors. The checks below use EXPECT, so a wrong figure in one scenario does
        // not hide the results of the others.
        ASSERT_TRUE(PerbaikanDataSelisih(ctx));
        for (const auto& [query, want] : c.reads) EXPECT_EQ(report->Text(query), want) << "run " << run;
        // The log is not emptied between the runs, so the same list is expected both times: the
        // second run must add nothing to what the first wrote. Without the audit service the
        // expected list is empty, whatever the case names.
        EXPECT_EQ(report->AuditEntries(), with_audit ? c.audit : std::vector<std::string>{}) << "run " << run;
      }
    }
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
