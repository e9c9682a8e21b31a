// Values written by key through a work table: the rows end as one UPDATE per
// row, one after the other, would have left them.
#include "internal/service/slik/keyed_update.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::service::slik {
namespace {

// Takes any executor, so the same helper reads through the database or from inside an open
// transaction. A failed query or an empty result gives "?".
std::string Text(database::Executor& db, const std::string& sql) {
  auto r = db.QueryRow(sql);
  EXPECT_TRUE(r) << sql;
  return r && *r ? (**r)[0].Text() : "?";
}

// Two rows share the key A2, so one written key can set several rows, and B1 starts with NULLs.
// GoogleTest builds the fixture anew for each test, so no test sees another's rows.
class KeyedUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs.ok());
    // The key in a case-blind latin1 collation, values that may not be NULL.
    ASSERT_TRUE(dbs.main->Exec(
        "CREATE TABLE `t` (`id` INT NOT NULL PRIMARY KEY, `rek` VARCHAR(20) CHARACTER SET latin1 COLLATE "
        "latin1_general_ci NOT NULL, `tgl` DATE DEFAULT NULL, `n` INT NOT NULL DEFAULT 0, `akad` VARCHAR(8) "
        "DEFAULT NULL, KEY (`rek`)) DEFAULT CHARSET=utf8mb4"));
    ASSERT_TRUE(dbs.main->Exec(
        "INSERT INTO `t` VALUES (1, 'A1', '2020-01-01', 1, 'x'), (2, 'A2', '2020-01-02', 2, 'y'), (3, 'A2', "
        "'2020-01-03', 3, 'z'), (4, 'B1', NULL, 4, NULL)"));
  }
  testsupport::TempDatabases dbs;
  // Target table, work table, key columns, value columns. The rows given to Apply follow this
  // order, key first: {"A2", "2024-01-31", 7, "new"} sets tgl, n and akad where rek is A2.
  const KeyedUpdate update{"`t`", "`t_kerja`", {"rek"}, {"tgl", "n", "akad"}};
};

TEST_F(KeyedUpdateTest, SetsTheRowsOneUpdatePerRowWould) {
  // The key "a1 " finds A1 because the column's collation ignores case and trailing blanks. A NULL
  // for n ends as its default 0, while tgl and akad become NULL, which the query shows as empty:
  // "1:/0/". "too long for it" is cut to the 8 characters akad holds.
  struct Case {
    const char* name;
    std::vector<std::vector<database::Param>> rows;
    const char* want;  // id:tgl/n/akad in id order
  };
  // clang-format off
  const Case cases[] = {
      {"one key, every row of it", {{"A2", "2024-01-31", 7, "new"}},
       "1:2020-01-01/1/x,2:2024-01-31/7/new,3:2024-01-31/7/new,4:/4/"},
      {"keys compare as the column does", {{"a1 ", "2024-02-01", 8, "ci"}},
       "1:2024-02-01/8/ci,2:2020-01-02/2/y,3:2020-01-03/3/z,4:/4/"},
      {"the later row of a key wins", {{"B1", "2024-03-01", 9, "first"}, {"b1", "2024-03-02", 10, "last"}},
       "1:2020-01-01/1/x,2:2020-01-02/2/y,3:2020-01-03/3/z,4:2024-03-02/10/last"},
      {"NULL sets NULL, or the column's default where it may not be NULL", {{"A1", nullptr, nullptr, nullptr}},
       "1:/0/,2:2020-01-02/2/y,3:2020-01-03/3/z,4:/4/"},
      {"values converted and cut as the column takes them", {{"A1", "2024-04-05", "12", "too long for it"}},
       "1:2024-04-05/12/too long,2:2020-01-02/2/y,3:2020-01-03/3/z,4:/4/"},
      {"a NULL or unknown key finds nothing", {{nullptr, "2024-05-01", 1, "n"}, {"ZZ", "2024-05-01", 1, "n"}},
       "1:2020-01-01/1/x,2:2020-01-02/2/y,3:2020-01-03/3/z,4:/4/"},
  };
  // clang-format on
  const std::string all =
      "SELECT GROUP_CONCAT(CONCAT(id, ':', COALESCE(tgl, ''), '/', n, '/', COALESCE(akad, '')) ORDER BY id) FROM `t`";
  const std::string before = Text(*dbs.main, all);
  for (const auto& c : cases) {
    // Runs again for each case without a Drop between them, so Prepare has to cope with a work
    // table that already exists.
    ASSERT_TRUE(update.Prepare(*dbs.main)) << c.name;
    ASSERT_TRUE(update.Apply(*dbs.main, c.rows)) << c.name;
    EXPECT_EQ(Text(*dbs.main, all), c.want) << c.name;
    // Apply must leave the work table empty but in place; rows left over would be written again by
    // the next Apply.
    EXPECT_EQ(Text(*dbs.main, "SELECT COUNT(*) FROM `t_kerja`"), "0") << c.name;
    // Put the rows back for the next case.
    ASSERT_TRUE(dbs.main->Exec("DELETE FROM `t`"));
    ASSERT_TRUE(dbs.main->Exec(
        "INSERT INTO `t` VALUES (1, 'A1', '2020-01-01', 1, 'x'), (2, 'A2', '2020-01-02', 2, 'y'), (3, 'A2', "
        "'2020-01-03', 3, 'z'), (4, 'B1', NULL, 4, NULL)"));
    // Stops the test if the reset failed, since each expected text assumes the starting rows.
    ASSERT_EQ(Text(*dbs.main, all), before);
  }
}

// More rows than one insert takes: every row is set, in order.
TEST_F(KeyedUpdateTest, WritesEveryBatchOfALargeSet) {
  // Ids 101 to 12100 with n at 0, clear of the fixture's four rows; the numbers come from
  // MariaDB's sequence tables.
  ASSERT_TRUE(dbs.main->Exec("INSERT INTO `t` (id, rek, n) SELECT 100 + seq, CONCAT('K', seq), 0 FROM seq_1_to_12000"));
  std::vector<std::vector<database::Param>> rows;
  // Each key gets its own number as n, so n = id - 100 below exposes a row that was given another
  // key's values.
  for (int i = 1; i <= 12000; ++i) rows.push_back({"K" + std::to_string(i), "2024-01-31", i, "r"});
  // K12000 a second time, at the very end: the later row must win across the whole set, not just
  // within one batch.
  rows.push_back({"K12000", "2024-01-31", 5, "last"});
  ASSERT_TRUE(update.Prepare(*dbs.main));
  ASSERT_TRUE(update.Apply(*dbs.main, rows));
  ASSERT_TRUE(update.Drop(*dbs.main));
  // 11999, not 12000, because K12000 now holds 5.
  EXPECT_EQ(Text(*dbs.main, "SELECT COUNT(*) FROM `t` WHERE rek LIKE 'K%' AND n = id - 100 AND tgl = '2024-01-31'"),
            "11999");
  EXPECT_EQ(Text(*dbs.main, "SELECT CONCAT(n, akad) FROM `t` WHERE rek = 'K12000'"), "5last");
  EXPECT_EQ(Text(*dbs.main,
                 "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                 "table_name = 't_kerja'"),
            "0");
}

// Inside a transaction that is rolled back, nothing of it stays.
TEST_F(KeyedUpdateTest, ApplyInATransactionIsUndoneWithIt) {
  // Prepared before the transaction begins, because creating a table commits an open transaction
  // in MariaDB and the rollback below would then undo nothing. Apply must avoid such statements
  // for the same reason.
  ASSERT_TRUE(update.Prepare(*dbs.main));
  auto tx = dbs.main->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(update.Apply(**tx, {{"A1", "2024-01-31", 99, "gone"}}));
  // Read through the transaction itself, which sees its own uncommitted 99; this proves the write
  // happened before it is undone.
  EXPECT_EQ(Text(**tx, "SELECT n FROM `t` WHERE id = 1"), "99");
  tx->reset();  // rolled back unless committed
  EXPECT_EQ(Text(*dbs.main, "SELECT CONCAT(tgl, '/', n, '/', akad) FROM `t` WHERE id = 1"), "2020-01-01/1/x");
}

}  // namespace
}  // namespace tarvik::service::slik
