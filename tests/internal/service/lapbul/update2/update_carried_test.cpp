// A whole run reads the loan and savings forms once for the sums of several
// steps: what a step changed on a row must still reach the sums of the steps
// after it.
#include <gtest/gtest.h>

#include <string>

#include "internal/service/lapbul/update_carried.h"
#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

TEST_F(UpdateStepsTest, CarriedLoanSumsFollowTheWritesOfEachStep) {
  // Loan A: the clean-up clears its accrued interest (non-performing) and the
  // reconciliation books the balance sheet's extra 500 onto it (below its
  // plafond). Loan B's net amount is stale from the start. Before the second
  // run the balance sheet grows by 100, which only the reconciliation books:
  // the clean-up then has nothing to change.
  for (const char* office : {"001", "000"}) {
    for (const char* pos : {"1104010100", "1104010200", "1104010300", "1104010400", "1104010500", "1104020000"}) {
      const std::string p = pos;
      Ledger("01", office, pos, p == "1104010100" ? 1500 : p == "1104010500" ? 30 : 0);
    }
  }
  Exec("INSERT INTO " + T("06") +
       " (sandi_kantor, no_rekening, kualitas, pbyad, baki_debet, plafond_awal, cad_kerugian_restruk,"
       " cad_kerugian_penurunan, baki_debet_netto) VALUES"
       " ('001', 'A', 3, 5, 600, 2000, 30, 0, 570), ('001', 'B', 1, NULL, 400, 1000, 0, 0, 7)");
  // Savings account S: the reconciliation books 100 onto it, and its amount
  // (nominal less costs) is stale from the start.
  Ledger("01", "001", "2102010100", 300);
  Ledger("01", "000", "2102010100", 0);
  Exec("INSERT INTO " + T("11") +
       " (sandi_kantor, no_rekening, nominal, biaya_transaksi, jumlah) VALUES ('001', 'S', 200, 0, 150)");
  ReadOffices();
  ctx.carry_figures = true;
  auto& db = *bank->dbs.main;
  struct Run {
    double position;
    const char* loans;
  };
  const Run runs[] = {{1500, "A/1100.00/null/1070.00,B/400.00/null/400.00"},
                      {1600, "A/1200.00/null/1170.00,B/400.00/null/400.00"}};
  for (const auto& run : runs) {
    Exec("UPDATE " + T("01") + " SET jumlah = " + std::to_string(run.position) +
         " WHERE sandi_kantor = '001' AND sandi_pos = '1104010100'");
    ctx.carried.clear();
    ASSERT_TRUE(UpdateSaldoNominLbi201801_1(ctx));
    EXPECT_TRUE(ctx.carried.count("06")) << run.position << ": the loans' figures are carried";
    ASSERT_TRUE(ApplyPenyesuaian(ctx));
    ASSERT_TRUE(PerbaikanDataSelisih(ctx));
    ASSERT_TRUE(BulkUpdateSaldoNominForm01All(ctx));
    ASSERT_TRUE(UpdateSelisihSaldoTemp(ctx));
    ASSERT_FALSE(ctx.db.Writes().Failed()) << ctx.db.Writes().Summary();
    for (const char* office : {"001", "000"}) {
      EXPECT_EQ(Nomin(office, "1104010100"), run.position) << office;
      EXPECT_EQ(Nomin(office, "1104010500"), 30) << office;
      EXPECT_EQ(Nomin(office, "2102010100"), 300) << office;
    }
    EXPECT_EQ(Text(db, "SELECT CONCAT_WS('/', nominal, jumlah) FROM " + T("11")), "300.00/300.00") << run.position;
    EXPECT_EQ(Text(db,
                   "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, baki_debet, "
                   "COALESCE(pbyad, 'null'), baki_debet_netto) ORDER BY no_rekening) FROM " +
                       T("06")),
              run.loans)
        << run.position;
  }
}

TEST_F(UpdateStepsTest, SavingsFiguresReadBeforeTheCleanUpHoldThroughTheNominalStep) {
  // Office 001's account S has a stale amount, a blocked part over its
  // nominal and a reason to clear; office 002's T has no costs, so its amount
  // is null. The first run's balance sheet matches the form: nothing booked,
  // the figures read before the clean-up serve every later step. The second
  // run's sheet holds 60 more for 001, booked onto S: its nominal, amount and
  // the carried sum then follow the booking.
  struct Run {
    double position_001;
    const char* rows;  // no_rekening/nominal/jumlah/nominal_yg_diblokir/alasan_diblokir
  };
  const Run runs[] = {{200, "S/200.00/190.00/200.00/x,T/50.00/null/0.00/null"},
                      {260, "S/260.00/250.00/200.00/x,T/50.00/null/0.00/null"}};
  for (const auto& run : runs) {
    Exec("DELETE FROM " + T("01"));
    Exec("DELETE FROM " + T("11"));
    Ledger("01", "001", "2102010100", run.position_001);
    Ledger("01", "001", "2102010200", 10);
    Ledger("01", "002", "2102010100", 50);
    Ledger("01", "000", "2102010100", 0);
    Exec("INSERT INTO " + T("11") +
         " (sandi_kantor, no_rekening, nominal, biaya_transaksi, jumlah, nominal_yg_diblokir, alasan_diblokir)"
         " VALUES ('001', 'S', 200, 10, 150, 900, 'x'), ('002', 'T', 50, NULL, 7, 0, 'y')");
    ReadOffices();
    ctx.carry_figures = true;
    ctx.carried.clear();
    ASSERT_TRUE(UpdateSaldoNominLbi201801_1(ctx));
    ASSERT_TRUE(ApplyPenyesuaian(ctx));
    EXPECT_EQ(updstep::CarriedTotal(ctx, "11", updstep::StaleSavings()), 0.0)
        << run.position_001 << ": the clean-up made every amount current";
    ASSERT_TRUE(PerbaikanDataSelisih(ctx));
    EXPECT_EQ(updstep::CarriedTotal(ctx, "11", "SUM(`nominal`)"), run.position_001 + 50)
        << "the sum follows the booking";
    ASSERT_TRUE(BulkUpdateSaldoNominForm01All(ctx));
    ASSERT_FALSE(ctx.db.Writes().Failed()) << ctx.db.Writes().Summary();
    EXPECT_EQ(Nomin("001", "2102010100"), run.position_001);
    EXPECT_EQ(Nomin("001", "2102010200"), 10);
    EXPECT_EQ(Nomin("002", "2102010100"), 50);
    EXPECT_EQ(Nomin("000", "2102010100"), run.position_001 + 50);
    EXPECT_EQ(Text(*bank->dbs.main,
                   "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, nominal, COALESCE(jumlah, 'null'), "
                   "nominal_yg_diblokir, COALESCE(alasan_diblokir, 'null')) ORDER BY no_rekening) FROM " +
                       T("11")),
              run.rows)
        << run.position_001;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
