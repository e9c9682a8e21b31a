// Head groups, the consolidated office and the profit-and-loss roll-ups and
// eliminations.
#include <gtest/gtest.h>

#include <functional>

#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

// Each head line is rebuilt from the detail rows that share its first digit. What it held before
// (777, 5 and 9 here) plays no part in the result.
TEST_F(UpdateStepsTest, HeadGroupsAreSignedSumsOfTheirGroup) {
  Ledger("01", "001", "1000000000", 777, "ASET");
  Ledger("01", "001", "1100000000", 1000);
  Ledger("01", "001", "1200000000", 300);
  // The -/- in the description makes this row count against the group: 1000 + 300 - 200 = 1100.
  Ledger("01", "001", "1300000000", 200, "Cadangan -/-");
  Ledger("01", "001", "2000000000", 5, "LIABILITAS");
  Ledger("01", "001", "2100000000", 50);
  // Written by hand because Ledger takes the description as a string and cannot store NULL. If
  // this row were counted, 2000000000 would not come to 50.
  Exec("INSERT INTO " + T("01") +
       " (sandi_kantor, sandi_pos, deskripsi, jumlah) VALUES ('001', '2200000000', NULL, 1000)");
  Ledger("01", "001", "3000000000", 9, "EKUITAS");
  ASSERT_TRUE(RekapHeadGroup123(ctx));
  EXPECT_EQ(Jumlah("01", "001", "1000000000"), 1100);
  EXPECT_EQ(Jumlah("01", "001", "2000000000"), 50);  // no description: in neither sum
  // A group without detail rows is set to 0, so the seeded 9 does not survive.
  // RekapEliminasiLbi01, tested below, keeps the old amount in that situation.
  EXPECT_EQ(Jumlah("01", "001", "3000000000"), 0);
}

// The aggregate first replaces the amounts of "000" with those of the branches, then clears the
// pair 4204000000 and 5203000000 if the two agree. A difference of 0.40 still counts as agreeing
// and a difference of 1 does not. An income that rounds to 0 leaves both amounts as they are,
// cents included.
TEST_F(UpdateStepsTest, Form02AggregateEliminatesInterOfficePairThatAgrees) {
  struct Case {
    double income, expense;
    double want_income, want_expense;
  };
  const Case cases[] = {
      {5000000.40, 5000000.00, 0, 0},
      {5000001, 5000000, 5000001, 5000000},  // differs by exactly 1
      {0.40, 0.30, 0.40, 0.30},              // income rounds to 0
  };
  for (const auto& c : cases) {
    // Jumlah reads the first row it finds for an office and position, so rows left from the
    // previous case would hide the result of this one.
    Exec("DELETE FROM " + T("02"));
    Ledger("02", "001", "4204000000", c.income);
    Ledger("02", "001", "5203000000", c.expense);
    // The 1 differs from every expected result, so it shows both that the call for "001" wrote
    // nothing and that the call for "000" did.
    Ledger("02", "000", "4204000000", 1);
    Ledger("02", "000", "5203000000", 1);
    ASSERT_TRUE(Lbi201802AggregateElimination(ctx, "001"));  // any other office: nothing
    EXPECT_EQ(Jumlah("02", "000", "4204000000"), 1);
    ASSERT_TRUE(Lbi201802AggregateElimination(ctx, "000"));
    EXPECT_EQ(Jumlah("02", "000", "4204000000"), c.want_income) << c.income;
    EXPECT_EQ(Jumlah("02", "000", "5203000000"), c.want_expense) << c.income;
  }
}

// For 1100000000 the result is 10 + 20 = 30: the old amount of "000" is replaced, not added to,
// and the 1000 of the row with the empty office stays out.
TEST_F(UpdateStepsTest, KantorGabunganSumsBranchesPerPosition) {
  for (const char* f : {"01", "01_1", "02"}) {
    Ledger(f, "001", "1100000000", 10);
    Ledger(f, "002", "1100000000", 20);
    Ledger(f, "000", "1100000000", 0);
    Ledger(f, "000", "1200000000", 7);  // only "000" holds it
    // The only branch row is null, so the sum is null and it overwrites the 4 of "000". This
    // differs from 1200000000, where no branch row exists and the 7 is kept.
    Ledger(f, "001", "1300000000", std::nullopt);
    Ledger(f, "000", "1300000000", 4);
    Ledger(f, "", "1100000000", 1000);  // template row
  }
  ASSERT_TRUE(SetKantorGabungan(ctx));
  for (const char* f : {"01", "01_1", "02"}) {
    EXPECT_EQ(Jumlah(f, "000", "1100000000"), 30) << f;
    EXPECT_EQ(Jumlah(f, "000", "1200000000"), 7) << f;
    EXPECT_EQ(Jumlah(f, "000", "1300000000"), std::nullopt) << f;
  }
  // The Form 02 aggregate takes an all-null sum as 0.
  ASSERT_TRUE(Lbi201802AggregateElimination(ctx, "000"));
  EXPECT_EQ(Jumlah("02", "000", "1300000000"), 0);
}

class RollupTest : public UpdateStepsTest {
 protected:
  // Puts the total and profit rows in place at 0, so that the roll-up has rows to write to and
  // Jumlah finds one to read.
  void Targets(const std::string& office) { PLTargets(office); }
};

// In office 002 the three 41 rows add up to 1150 but the total is 950, so 4100000000 is not their
// plain sum. 5201020000 counts in 5100000000 (300 + 40 = 340) and leaves 5200000000 at 0. In
// office 003 the operating profit is 500 + 300 = 800, and 800 - 100 + 20 - 10 = 710 is the result
// after the 53, 44 and 54 lines.
TEST_F(RollupTest, OfficeRollupRebuildsTotalsAndProfit) {
  Targets("002");
  Ledger("02", "002", "4101010100", 1000);
  Ledger("02", "002", "4101030201", 100);
  Ledger("02", "002", "4102990000", 50);
  Ledger("02", "002", "5106060000", 300);
  Ledger("02", "002", "5201020000", 40);
  Targets("003");
  Ledger("02", "003", "4101010100", 500);
  Ledger("02", "003", "4201010000", 300);
  Ledger("02", "003", "5300000000", 100);
  Ledger("02", "003", "4400000000", 20);
  Ledger("02", "003", "5400000000", 10);
  Targets("000");
  Ledger("02", "000", "5106060000", 1);
  // The old profits 5 and 7 differ from what the pass computes, so the 12 at "000" can only be
  // their sum. Had office 003 been rolled up before "000", its 710 would be in that sum in place
  // of the 7.
  Exec("UPDATE " + T("01") + " SET jumlah = 5 WHERE sandi_kantor = '002' AND sandi_pos = '3105020000'");
  Exec("UPDATE " + T("01") + " SET jumlah = 7 WHERE sandi_kantor = '003' AND sandi_pos = '3105020000'");

  auto st = RunKantorJob(ctx, T("02"), [&](const std::string& k) { return Lbi201802ComplexRekap(ctx, k); });
  ASSERT_TRUE(st);

  struct Case {
    const char* form;
    const char* office;
    const char* pos;
    double want;
  };
  const Case cases[] = {
      {"02", "002", "4100000000", 950},
      {"02", "002", "5100000000", 340},
      {"02", "002", "5200000000", 0},
      {"02", "003", "3104040300", 800},
      {"02", "003", "3104040400", 710},
      {"02", "003", "3104040600", 710},
      {"01", "003", "3105020000", 710},
      // "000" runs first: the branches' Form 01 profit from before this pass.
      {"01", "000", "3105020000", 12},
      {"02", "000", "5106060000", 300},
  };
  for (const auto& c : cases) EXPECT_EQ(Jumlah(c.form, c.office, c.pos), c.want) << c.office << " " << c.pos;
  // The profit goes into saldo_nomin as well as jumlah, so the two columns of the Form 01 row must
  // stay equal.
  EXPECT_EQ(Nomin("003", "3105020000"), 710);
}

// A bank's template may lack a total line or hold it twice: the profit still
// counts what the total stands for, once.
TEST_F(RollupTest, ProfitCountsATotalWithoutARowOrWithSeveral) {
  // Both passes get the same rows and must reach the same profit, so a change to how one of them
  // reads the totals has to hold for the other.
  struct Pass {
    const char* name;
    std::function<Status()> run;
  };
  // clang-format off
  const Pass passes[] = {
      {"office roll-up", [&] { return Lbi201802ComplexRekap(ctx, "002"); }},
      {"consolidation",
       [&] {
         // The office list is read from Form 01, so it can be built only after the loop below has
         // seeded that table. Here it holds just "002".
         ReadOffices();
         return RekapKonsolidasiLbi02(ctx);
       }},
  };
  // clang-format on
  for (const auto& pass : passes) {
    Exec("DELETE FROM " + T("01"));
    Exec("DELETE FROM " + T("02"));
    // No 4100000000 or 4200000000 row; 5100000000 twice.
    Ledger("02", "002", "4101010100", 1000);
    Ledger("02", "002", "4201010000", 300);
    Ledger("02", "002", "5106060000", 100);
    // Counting this total once gives 1000 - 100 = 900; adding up both rows would take off 200 and
    // give 800. The missing 4200000000 still counts as 300, so the profit is 900 + 300 = 1200.
    Ledger("02", "002", "5100000000", 0, "Total");
    Ledger("02", "002", "5100000000", 0, "Total");
    for (const char* pos : {"3104040100", "3104040200", "3104040300", "3104040400"}) Ledger("02", "002", pos, 0);
    Ledger("01", "002", "3105020000", 0);
    ASSERT_TRUE(pass.run()) << pass.name;

    EXPECT_EQ(Jumlah("02", "002", "3104040100"), 900) << pass.name;
    EXPECT_EQ(Jumlah("02", "002", "3104040200"), 300) << pass.name;
    EXPECT_EQ(Jumlah("02", "002", "3104040400"), 1200) << pass.name;
    EXPECT_EQ(Jumlah("01", "002", "3105020000"), 1200) << pass.name;
    // Jumlah would show one of the two rows only. The joined text proves that both received the
    // rebuilt total.
    EXPECT_EQ(Text(*bank->dbs.main, "SELECT GROUP_CONCAT(jumlah) FROM " + T("02") + " WHERE sandi_pos = '5100000000'"),
              "100.00,100.00")
        << pass.name;
  }
}

TEST_F(RollupTest, IncomeExpenseEliminationAtPusat) {
  struct Case {
    double income, expense;
    double want_income, want_4200;
  };
  // This step clears the pair although the two amounts lie 100000 apart, a gap at which the Form
  // 02 aggregate leaves them standing. An income of 0.40 is kept, and 4200000000 becomes 100 +
  // 0.40.
  const Case cases[] = {{0.40, 0, 0.40, 100.40}, {2500000, 2400000, 0, 100}};
  for (const auto& c : cases) {
    Exec("DELETE FROM " + T("02"));
    Targets("000");
    Ledger("02", "000", "4204000000", c.income);
    Ledger("02", "000", "5203000000", c.expense);
    Ledger("02", "000", "4201010000", 100);
    Ledger("02", "000", "5204000000", 30);
    ASSERT_TRUE(EliminasiPendapatanBeban(ctx));
    EXPECT_EQ(Jumlah("02", "000", "4204000000"), c.want_income) << c.income;
    EXPECT_EQ(Jumlah("02", "000", "4200000000"), c.want_4200) << c.income;
    // An expected income of 0 marks the case where the pair was cleared, and then its expense must
    // be gone from the total too, leaving the 30 of 5204000000.
    EXPECT_EQ(Jumlah("02", "000", "5200000000"), 30 + (c.want_income ? c.expense : 0)) << c.income;
    EXPECT_EQ(Jumlah("02", "000", "3104040200"),
              *Jumlah("02", "000", "4200000000") - *Jumlah("02", "000", "5200000000"));
  }
}

TEST_F(RollupTest, BalanceSheetRollupEliminatesInterOfficeAtPusat) {
  struct Case {
    double branch;       // 001 at 1204000000
    double want_branch;  // after the pass
    double want_pusat;
  };
  // 1000.60 is rounded to 1001 at the branch and cleared at "000". 0.40 would round to 0, so it is
  // left unrounded at the branch and is carried to "000" uncleared.
  const Case cases[] = {{1000.60, 1001, 0}, {0.40, 0.40, 0.40}};
  for (const auto& c : cases) {
    Exec("DELETE FROM " + T("01"));
    Exec("DELETE FROM " + T("09"));
    Ledger("01", "001", "1000000000", 0, "ASET");
    Ledger("01", "001", "1204000000", c.branch);
    Ledger("01", "001", "1299000000", 0, "Aset lain", 3);
    Ledger("01", "001", "2000000000", 0, "LIABILITAS");
    Exec("INSERT INTO " + T("01") +
         " (sandi_kantor, sandi_pos, deskripsi, jumlah) VALUES ('001', '2100000000', NULL, 40)");
    Ledger("01", "001", "3000000000", 55, "EKUITAS");
    Ledger("01", "000", "1204000000", 0);
    Ledger("01", "000", "1000000000", 0, "ASET");
    // The Form 09 amounts end up in saldo_nomin of 1299000000 in Form 01: 10 + 20 = 30 replaces
    // the seeded 3.
    Ledger("09", "001", "1299010000", 10);
    Ledger("09", "001", "1299020000", 20);
    ASSERT_TRUE(RekapEliminasiLbi01(ctx));
    EXPECT_EQ(Jumlah("01", "001", "1204000000"), c.want_branch) << c.branch;
    EXPECT_EQ(Jumlah("01", "000", "1204000000"), c.want_pusat) << c.branch;
    // The head line is summed after the elimination, so it shows 0 once the inter-office amount
    // has been cleared.
    EXPECT_EQ(Jumlah("01", "000", "1000000000"), c.want_pusat) << c.branch;
    EXPECT_EQ(Jumlah("01", "001", "1000000000"), c.want_branch) << c.branch;
    EXPECT_EQ(Jumlah("01", "001", "2000000000"), 40);  // no description counts here
    EXPECT_EQ(Jumlah("01", "001", "3000000000"), 55);  // no group rows: kept
    EXPECT_EQ(Nomin("001", "1299000000"), 30);
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
