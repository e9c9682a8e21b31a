// The demo bank's hand-checked loans as a core bank records them.
#include "tools/demobank/lapbul_loans.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// The month-end figures of either generation hold the bank's balance of each
// loan (`saldo_bank`) beside its outstanding balance: the first generation's
// dated tables are copies of the daily history, and the loan form reads its
// balance from `saldo_bank` there.
TEST(DemoBankLoans, EachMonthEndRowHoldsTheBanksBalanceOfTheLoan) {
  TARVIK_REQUIRE_DB();
  for (bool gen2 : {true, false}) {
    SCOPED_TRACE(gen2 ? "daily history" : "month-end snapshot");
    testsupport::TempDatabases dbs;
    ASSERT_TRUE(dbs.ok());
    auto& db = *dbs.main;
    ASSERT_TRUE(demobank::CreateLapbulLoans(db, {.gen2 = gen2}));
    const std::string source = gen2 ? "kredit_history WHERE tanggal = '2024-01-31' AND" : "kredit_240131 WHERE";
    auto row = db.QueryRow(
        "SELECT GROUP_CONCAT(CONCAT(no_rekening, '=', saldo_bank) ORDER BY no_rekening), "
        "SUM(saldo_bank <=> baki_debet) = COUNT(*) FROM " +
        source + " no_rekening LIKE 'KRD-%'");
    ASSERT_TRUE(row && *row) << (row ? "no row" : row.error().Message());
    EXPECT_EQ((**row)[0].Text(),
              "KRD-001/A=60000000.00,KRD-002=60000000.00,KRD-003=5000000.00,KRD-004=0.00,KRD-005=3000000.00");
    EXPECT_EQ((**row)[1].AsInt(), 1);
  }
}

}  // namespace
}  // namespace tarvik
