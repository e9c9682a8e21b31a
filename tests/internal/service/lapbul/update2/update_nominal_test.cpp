// Steps 4 to 8: Form 14.1 "Lainnya" rows and the nominal balances of Form 01.
#include <gtest/gtest.h>

#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

// Head office must end at 40, the Form 14 amount of 001. Its own Form 14 row of 90 is left out,
// and so is the 9 that 002 holds only in Form 14.1, which shows that the sum is read from Form 14.
TEST_F(UpdateStepsTest, LainnyaRowsTakeForm14AndPusatGetsTheBranchesOnly) {
  Ledger("14", "001", "2299990000", 40);
  Ledger("14", "000", "2299990000", 90);
  // Office 002 has a Form 14 row but on another position, so its "Lainnya" row finds no source and
  // keeps 9.
  Ledger("14", "002", "2201000000", 7);
  // The 'Lain' row guards the match on the description: it has to be exact, not by prefix, or the
  // 3 would change.
  Exec("INSERT INTO " + T("14_1") +
       " (sandi_kantor, uraian, jumlah) VALUES ('001', 'Lainnya', 0), ('000', 'Lainnya', 5),"
       " ('002', 'Lainnya', 9), ('001', 'Lain', 3)");
  ASSERT_TRUE(EliminasiLainnya(ctx));

  const std::pair<const char*, double> want[] = {{"001", 40}, {"000", 40}, {"002", 9}};
  for (const auto& [office, v] : want) {
    auto row = bank->dbs.main->QueryRow(
        "SELECT jumlah FROM " + T("14_1") + " WHERE sandi_kantor = ? AND uraian = 'Lainnya'", office);
    ASSERT_TRUE(row && *row);
    EXPECT_DOUBLE_EQ((**row)[0].AsDouble(), v) << office;
  }
  auto other = bank->dbs.main->QueryRow("SELECT jumlah FROM " + T("14_1") + " WHERE uraian = 'Lain'");
  EXPECT_DOUBLE_EQ((**other)[0].AsDouble(), 3);
}

TEST_F(UpdateStepsTest, NominalBalancesComeFromTheDetailFormsPerOffice) {
  // The nominal of 11 is a marker: where it is still there afterwards, the step found no source
  // for that office and wrote nothing, which is different from writing 0.
  for (const char* k : {"003", "002", "001", "000"}) {
    Ledger("01", k, "1104010100", 0, "Baki debet", 11);
    Ledger("01", k, "2201010000", 0, "Pinjaman", 11);
    Ledger("01", k, "3102020000", 0, "Modal", 11);
  }
  // Office 001 sums to 100 + 50 = 150 and head office to 150 + 30 = 180; the 999 stored under
  // "000" itself would show at once if it were counted.
  Exec("INSERT INTO " + T("06") +
       " (sandi_kantor, baki_debet, provisi_belum_diamor, biaya_trans_blm_diamor) VALUES"
       " ('001', 100, 10, 5), ('001', 50, NULL, NULL), ('002', 30, NULL, NULL), ('000', 999, NULL, NULL)");
  // Rows with an empty or null office belong to no branch and stay out of the head office sum as
  // well, which is 70 and not 81.
  Exec("INSERT INTO " + T("00_7") + " (kode_kantor, baki_debet) VALUES ('001', 70), ('', 5), (NULL, 6)");
  // Only kind '02' feeds 3102020000, giving 200 + 300 = 500. The table has no office column in
  // this insert, and the amount is expected at 001 and "000" while 002 keeps its 11.
  Exec("INSERT INTO " + T("00_6") + " (jenis_modal, jumlah) VALUES ('02', 200), ('02', 300), ('03', 1)");
  Exec("INSERT INTO " + T("11") + " (sandi_kantor, nominal, biaya_transaksi) VALUES ('001', 100, 2.5)");
  ReadOffices();
  ASSERT_TRUE(BulkUpdateSaldoNominForm01All(ctx));

  struct Case {
    const char* office;
    const char* pos;
    double want;
  };
  const Case cases[] = {
      {"001", "1104010100", 150}, {"002", "1104010100", 30},  {"003", "1104010100", 11},  // no loans: kept
      {"000", "1104010100", 180},                                                         // "000" rows ignored
      {"001", "2201010000", 70},  {"000", "2201010000", 70},  {"002", "2201010000", 11},
      {"000", "3102020000", 500}, {"001", "3102020000", 500}, {"002", "3102020000", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(Nomin(c.office, c.pos), c.want) << c.office << " " << c.pos;

  // The same step also refreshes net amounts in the detail forms: 100 - 10 + 5 = 95 for the loan,
  // and 100 - 2.5 = 97.5 for the Form 11 row.
  auto netto = bank->dbs.main->QueryRow("SELECT baki_debet_netto FROM " + T("06") + " WHERE baki_debet = 100");
  EXPECT_DOUBLE_EQ((**netto)[0].AsDouble(), 95);
  auto tab = bank->dbs.main->QueryRow("SELECT jumlah FROM " + T("11"));
  EXPECT_DOUBLE_EQ((**tab)[0].AsDouble(), 97.5);
}

// Form 06's sums are read in one statement; without one of its columns the
// others are still read and only that column's position stays.
TEST_F(UpdateStepsTest, NominalBalancesOfAFormSurviveAMissingColumn) {
  // The first position is fed by the loan balance, the second by the column dropped below, so one
  // must change to 150 and the other keep its 11.
  for (const char* pos : {"1104010100", "1104010200"}) Ledger("01", "001", pos, 0, "Kredit", 11);
  Exec("ALTER TABLE " + T("06") + " DROP COLUMN provisi_belum_diamor");
  Exec("INSERT INTO " + T("06") + " (sandi_kantor, baki_debet) VALUES ('001', 100), ('001', 50)");
  ReadOffices();
  // The missing column's failed read is the run's to count; this case checks only what is still written.
  (void)BulkUpdateSaldoNominForm01All(ctx);
  EXPECT_EQ(Nomin("001", "1104010100"), 150);
  EXPECT_EQ(Nomin("001", "1104010200"), 11);
}

// Both positions get the same rows and differ only in whether head office counts itself: 100 + 200
// = 300 for the first, 100 + 200 + 300 = 600 for the second.
TEST_F(UpdateStepsTest, PusatNominalOfGiroSumsBranchesAndOf3105010000SumsEveryRow) {
  for (const char* pos : {"2101000000", "3105010000"}) {
    Ledger("01", "001", pos, 100);
    Ledger("01", "002", pos, 200);
    Ledger("01", "000", pos, 300);
  }
  ASSERT_TRUE(AggregatePusat2101(ctx));
  ASSERT_TRUE(Update3105010000(ctx));
  EXPECT_EQ(Nomin("000", "2101000000"), 300);
  EXPECT_EQ(Nomin("000", "3105010000"), 600);
}

TEST_F(UpdateStepsTest, FixedAssetsComeFromForm08ByAssetClass) {
  for (const char* k : {"001", "002", "000"}) {
    for (const char* pos : {"1202010000", "1202020000", "1203010000", "1203020000"}) Ledger("01", k, pos, 0);
  }
  // Classes '101' and '102' go to the 1202 positions and '201' to the 1203 ones; '305' belongs to
  // neither, so its 9999 must not appear. The second position of each pair takes depreciation plus
  // impairment, 100 + 50 = 150 for 001. With a null impairment the expected sum is 0, not 40.
  Exec("INSERT INTO " + T("08") +
       " (sandi_kantor, jenis_aset, biaya_perolehan, akum_penyusutan, akum_kerugian_penurunan_nilai) VALUES"
       " ('001', '101', 1000, 100, 50), ('001', '201', 400, 40, NULL), ('002', '102', 500, 10, 0),"
       " ('001', '305', 9999, 9, 9)");
  ReadOffices();
  ASSERT_TRUE(UpdateAsetTetap(ctx));

  struct Case {
    const char* office;
    double want[4];
  };
  // Head office is the sum of the branches, column by column: 1000 + 500 = 1500 and 150 + 10 =
  // 160.
  const Case cases[] = {{"001", {1000, 150, 400, 0}}, {"002", {500, 10, 0, 0}}, {"000", {1500, 160, 400, 0}}};
  // The order has to match the columns of want, since both are read with the same index.
  const char* pos[4] = {"1202010000", "1202020000", "1203010000", "1203020000"};
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Nomin(c.office, pos[i]), c.want[i]) << c.office << " " << pos[i];
  }
}

// The nominal starts at 5 so that a write made after the stop would be visible.
TEST_F(UpdateStepsTest, FixedAssetsStopWhenTheJobIsStopped) {
  Ledger("01", "001", "1202010000", 0, "Aset", 5);
  ReadOffices();
  ctx.cancel.Cancel();
  auto st = UpdateAsetTetap(ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrorKind::Cancelled));
  EXPECT_EQ(Nomin("001", "1202010000"), 5);
}

}  // namespace
}  // namespace tarvik::service::lapbul
