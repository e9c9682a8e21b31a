// The demo bank's month ends: the next month end carried from the one before,
// and a ledger whose groups sum their accounts and whose given balances keep the
// books closed.
#include "tools/demobank/month_end.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "tests/support/testdb.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_ledger.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

// First column -> second column, as text.
std::map<std::string, std::string> TextPairs(database::Executor& db, const std::string& sql) {
  std::map<std::string, std::string> out;
  auto rows = db.Query(sql);
  if (!rows) {
    ADD_FAILURE() << sql << ": " << rows.error().Message();
    return out;
  }
  // A key that occurs twice keeps the value of its last row, so a query should give one row per
  // key.
  for (const auto& r : *rows) out[r[0].Text()] = r[1].Text();
  return out;
}

// Each account is a case of its own: A has a January row and no February one, so it is carried; B
// already has its February row, which must stay; C has only a December row, so there is nothing at
// the source date to carry.
TEST(DemoBankMonthEnd, CarriesAccountsWithoutANextRowOnceAndKeepsTheOthers) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  const std::string ckpn = database::Quote(dbs.main_name + "_ckpn");
  for (const std::string& sql : {
           std::string("CREATE TABLE kredit_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
                       "tanggal DATE, baki_debet DECIMAL(20,2), saldo_bank DECIMAL(20,2), kolektibilitas VARCHAR(2))"),
           std::string("INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, saldo_bank, kolektibilitas) "
                       "VALUES ('A', '2024-01-31', 1000050, 1000050, '2'), ('B', '2024-01-31', 500, 500, '1'), "
                       "('B', '2024-02-29', 70, 70, '3'), ('C', '2023-12-31', 9, 9, '1')"),
           // No key column: the table of another part of the demo.
           std::string("CREATE TABLE tabung_history (no_rekening VARCHAR(30), tanggal DATE, saldo_akhir "
                       "DECIMAL(20,2))"),
           std::string("INSERT INTO tabung_history VALUES ('T', '2024-01-31', 10.05)"),
           "CREATE DATABASE " + ckpn,
           "CREATE TABLE " + ckpn + ".ckpn_detail (no_rekening VARCHAR(30), tanggal_periode DATE, is_individu INT)",
           "INSERT INTO " + ckpn + ".ckpn_detail VALUES ('A', '2024-01-31', 1)",
       }) {
    auto r = db.Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  // deposito_history is missing: passed over.
  ASSERT_TRUE(demobank::CarryMonthEnd(db, "2024-01-31", "2024-02-29"));
  // The repeat finds the February rows already there and must neither add to them nor change them;
  // otherwise A would count three rows below and its balance would move again.
  ASSERT_TRUE(demobank::CarryMonthEnd(db, "2024-01-31", "2024-02-29"));

  // A's new balance is 98 percent of the old one: 1000050 * 0.98 = 980049. B keeps its own 70 and
  // class 3 and takes nothing from its January row of 500.
  const std::map<std::string, std::string> loans = {{"A", "980049.00|980049.00|2"}, {"B", "70.00|70.00|3"}};
  EXPECT_EQ(TextPairs(db,
                      "SELECT no_rekening, CONCAT_WS('|', baki_debet, saldo_bank, kolektibilitas) FROM "
                      "kredit_history WHERE tanggal = '2024-02-29'"),
            loans);
  EXPECT_EQ(TextPairs(db, "SELECT no_rekening, COUNT(*) FROM kredit_history GROUP BY no_rekening"),
            (std::map<std::string, std::string>{{"A", "2"}, {"B", "2"}, {"C", "1"}}));
  // The expected balance is one percent above January's, rounded to cents: 10.05 * 1.01 = 10.1505,
  // stored as 10.15.
  EXPECT_EQ(TextPairs(db, "SELECT no_rekening, saldo_akhir FROM tabung_history WHERE tanggal = '2024-02-29'"),
            (std::map<std::string, std::string>{{"T", "10.15"}}));
  EXPECT_EQ(TextPairs(db, "SELECT no_rekening, COUNT(*) FROM " + ckpn +
                              ".ckpn_detail WHERE tanggal_periode = '2024-02-29' GROUP BY no_rekening"),
            (std::map<std::string, std::string>{{"A", "1"}}));
}

// Prepares the templates and the Lapbul data and leaves the ledger to each test, which calls
// CreateLapbulLedger with its own options.
class DemoBankLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs.ok());
    ASSERT_TRUE(demobank::CreateTemplates(*dbs.main));
    ASSERT_TRUE(demobank::CreateLapbulData(*dbs.main));
  }
  // (office, date, account) -> balance of the ledger history.
  static std::map<std::tuple<std::string, std::string, std::string>, double> History(database::Executor& db) {
    // Several rows for the same office, date and account are added up into one balance.
    // DATE_FORMAT fixes the date as text, so that it matches the strings from LedgerDates used as
    // keys.
    std::map<std::tuple<std::string, std::string, std::string>, double> out;
    auto rows = db.Query(
        "SELECT kode_kantor, DATE_FORMAT(tanggal, '%Y-%m-%d'), kode_perk, SUM(saldo_akhir) FROM acc_history "
        "GROUP BY 1, 2, 3");
    if (!rows)
      ADD_FAILURE() << rows.error().Message();
    else
      for (const auto& r : *rows) out[{r[0].Text(), r[1].Text(), r[2].Text()}] = r[3].AsDouble();
    return out;
  }
  testsupport::TempDatabases dbs;
};

// Draws one ledger with two given balances and one without, then compares them. This relies on
// equal options drawing equal figures, so that what differs comes from the given balances alone.
TEST_F(DemoBankLedger, GroupsSumTheirAccountsAndGivenBalancesKeepTheBooksClosed) {
  demobank::LedgerOptions lo;
  lo.offices = 4;
  const auto dates = demobank::LedgerDates(lo);
  // Keys are office, date and account. The second entry gives a balance of zero, which must be
  // taken as a given figure and not as no entry.
  lo.book = {{{"001", dates[1], "10301"}, 1000}, {{"004", dates[2], "20101"}, 0}};
  ASSERT_TRUE(demobank::CreateLapbulLedger(*dbs.main, lo));
  const auto given = History(*dbs.main);

  // The same ledger drawn without the given balances.
  testsupport::TempDatabases plain;
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(demobank::CreateTemplates(*plain.main));
  // Only the given balances are cleared; the four offices stay, so both histories have the same
  // keys.
  lo.book.clear();
  ASSERT_TRUE(demobank::CreateLapbulLedger(*plain.main, lo));
  const auto drawn = History(*plain.main);

  int checked = 0;
  for (const char* office : {"001", "002", "003", "004"}) {
    for (const auto& d : dates) {
      SCOPED_TRACE(std::string(office) + " " + d);
      // Uses at(), which throws for a missing key, so an account absent from the ledger fails the
      // test and is not read as zero.
      auto at = [&](const char* kode) { return given.at({office, d, kode}); };
      // Assets are liabilities, equity and the year's profit.
      EXPECT_DOUBLE_EQ(at("1"), at("2") + at("3") + at("4") - at("5"));
      // Account 10309 counts against its group: it is subtracted where the others are added.
      EXPECT_DOUBLE_EQ(at("103"), at("10301") + at("10302") - at("10309") + at("10399"));
      // Same figure in both ledgers, so the given balances may not be evened out through this
      // account.
      EXPECT_DOUBLE_EQ(at("30201"), drawn.at({office, d, "30201"}));
      ++checked;
    }
  }
  // Four offices by three dates, which shows that the checks in the loop really ran.
  EXPECT_EQ(checked, 12);
  EXPECT_DOUBLE_EQ(given.at({"001", dates[1], "10301"}), 1000);
  EXPECT_DOUBLE_EQ(given.at({"004", dates[2], "20101"}), 0);
  // Cash takes what the given balances move.
  EXPECT_DOUBLE_EQ(given.at({"001", dates[1], "10101"}) - drawn.at({"001", dates[1], "10101"}),
                   drawn.at({"001", dates[1], "10301"}) - 1000);
  // The sign turns because 20101 is on the liability side. If its drawn balance were 500, setting
  // it to 0 would take 500 from that side, and cash would have to fall by 500. For the asset
  // above, a drawn 1500 set to 1000 would raise cash by 500.
  EXPECT_DOUBLE_EQ(given.at({"004", dates[2], "10101"}) - drawn.at({"004", dates[2], "10101"}),
                   -drawn.at({"004", dates[2], "20101"}));
  // Office 002 has no given balance, so its cash must be exactly the drawn one.
  EXPECT_EQ(given.at({"002", dates[1], "10101"}), drawn.at({"002", dates[1], "10101"}));
}

// Saves the positions of both forms after the first replacement and expects the same ones after a
// second.
TEST_F(DemoBankLedger, RegulatorPositionsReplaceTheShortCodesOnce) {
  ASSERT_TRUE(demobank::CreateLapbulLedger(*dbs.main, {}));
  // Takes only lines that belong to no office, whether sandi_kantor is null or empty. Lines with
  // an empty position are left out, as they would all fall under one key.
  auto positions = [&](const char* table) {
    return TextPairs(*dbs.main, std::string("SELECT sandi_pos, kode_perk FROM ") + table +
                                    " WHERE COALESCE(sandi_kantor, '') = '' AND sandi_pos <> ''");
  };
  ASSERT_TRUE(demobank::UseRegulatorPositions(*dbs.main));
  const auto f01 = positions("lbi_2018_01"), f02 = positions("lbi_2018_02");
  ASSERT_TRUE(demobank::UseRegulatorPositions(*dbs.main));
  EXPECT_EQ(positions("lbi_2018_01"), f01);
  EXPECT_EQ(positions("lbi_2018_02"), f02);
  // The lines the cross-form rules read carry the demo's accounts.
  EXPECT_EQ(f01.at("1104010100"), "10301;10302");
  EXPECT_EQ(f01.at("2101000000"), "20301");
  EXPECT_EQ(f01.at("2299000000"), "20302");
  // Compared as stored text, spaces and doubled semicolon included; the line of lbi_2018_02 below
  // lists the same accounts without them.
  EXPECT_EQ(f01.at("3105020000"), "40101; 40102;; -50101; -50201");
  EXPECT_EQ(f02.at("3104040400"), "40101;40102;-50101;-50201");
  EXPECT_FALSE(f01.count("1300000000"));
  // These lines belong to an office, so positions() would leave them out. Comparing the whole map
  // also rules out any other position for office 001.
  EXPECT_EQ(TextPairs(*dbs.main, "SELECT sandi_pos, kode_perk FROM lbi_2018_14 WHERE sandi_kantor = '001'"),
            (std::map<std::string, std::string>{{"2299990000", "20302"}}));
}

}  // namespace
}  // namespace tarvik
