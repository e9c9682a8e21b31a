/*
 * Checks how the filter text a user types into a grid column becomes an SQL condition, first as
 * text and then by the rows it selects in a temporary database. A column name goes through
 * CheckColumn against the real table, BuildSQLFilter turns name and filter into SQL with
 * placeholders, and the typed values travel separately as bound arguments. The list of distinct
 * values offered for a column is tested on the same database.
 */
#include "pkg/utils/grid_filter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pkg/errors/format.h"
#include "tests/support/testdb.h"

namespace tarvik::utils {
namespace {

// Characters that cannot belong to a name are dropped from the column, so kode-perk; becomes
// kodeperk; when nothing remains, as with --;, there is no condition at all. A filter of spaces
// alone gives none either.
TEST(GridFilterTest, BuildSQLFilterRules) {
  // The entries of args must match the question marks in sql in number and order, since they are
  // bound by position.
  struct Case {
    std::string column, filter, sql;
    std::vector<std::string> args;
    // clang-format off
  } cases[] = {
      {"kode-perk;", "x", "`kodeperk` LIKE ?", {"%x%"}},
      {"--;", "x", "", {}},
      {"c", "   ", "", {}},
      {"c", "(BLANKS)", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "[Empty]", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "blanks", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "[NOT_EMPTY]", "(`c` IS NOT NULL AND `c` <> '')", {}},
      {"c", "BETWEEN:100..200", "`c` BETWEEN ? AND ?", {"100", "200"}},
      {"c", "BETWEEN: 1 .. 2 ", "`c` BETWEEN ? AND ?", {"1", "2"}},
      {"c", "between:100..200", "`c` LIKE ?", {"%between:100..200%"}},
      {"c", "BETWEEN:1..2..3", "`c` LIKE ?", {"%BETWEEN:1..2..3%"}},
      {"c", "BETWEEN:1,2", "`c` IN (?, ?)", {"BETWEEN:1", "2"}},
      {"c", "!: x", "(`c` NOT LIKE ? OR `c` IS NULL)", {"% x%"}},
      {"c", "^:ab", "`c` LIKE ?", {"ab%"}},
      {"c", "$:ab", "`c` LIKE ?", {"%ab"}},
      {"c", ">= 100", "`c` >= ?", {"100"}},
      {"c", "<>5", "`c` <> ?", {"5"}},
      {"c", "!=", "(`c` IS NOT NULL AND `c` <> '')", {}},
      {"c", "=", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "= (blanks)", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "=[empty]", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "=[EMPTY]", "`c` = ?", {"[EMPTY]"}},
      {"c", "<", "`c` < ?", {""}},
      {"c", "> [empty]", "`c` > ?", {"[empty]"}},
      {"c", "a, ,b", "(`c` IN (?, ?) OR `c` IS NULL OR `c` = '')", {"a", "b"}},
      {"c", "a,b,a", "`c` IN (?, ?, ?)", {"a", "b", "a"}},
      {"c", ",", "(`c` IS NULL OR `c` = '')", {}},
      {"c", "a,[EMPTY]", "(`c` IN (?) OR `c` IS NULL OR `c` = '')", {"a"}},
      {"c", "=a,b", "`c` = ?", {"a,b"}},
      {"c", "50%", "`c` LIKE ?", {"%50%%"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Text that misses a special form falls through to the next rule. BETWEEN:1..2..3 is no range
    // and becomes a LIKE, while BETWEEN:1,2 is split as a list. A list such as "a, ,b" binds a and
    // b, and its blank piece adds the test for NULL or empty. A leading operator wins over the
    // comma, so =a,b looks for the single value a,b.
    SQLCondition got = BuildSQLFilter(c.column, c.filter);
    EXPECT_EQ(got.sql, c.sql) << c.filter;
    EXPECT_EQ(got.args, c.args) << c.filter;
  }
}

class GridFilterDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    // Both columns allow NULL, so that blank filters meet real NULLs beside the empty string in
    // row 9.
    ASSERT_TRUE(dbs_.main->Exec("CREATE TABLE t (id INT PRIMARY KEY, nama VARCHAR(50) NULL, nilai INT NULL)"));
    ASSERT_TRUE(dbs_.main->Exec(
        "INSERT INTO t VALUES (1, 'O''Brien', 10), (2, 'a`b', 20), (3, '50%', 30), (4, '5x0', 40), "
        "(5, 'a_b', 50), (6, 'axb', 60), (7, 'DROP TABLE t', 70), (8, NULL, NULL), (9, '', NULL), (10, NULL, 5)"));
  }

  // Ids that the filter selects, through the condition as a grid joins it.
  std::vector<int64_t> Ids(const std::string& column, const std::string& filter) {
    auto checked = CheckColumn(*dbs_.main, dbs_.main_name, "t", column);
    // The fatal ASSERT macros return without a value and cannot be used in a function that returns
    // one, so failures are recorded with EXPECT.
    EXPECT_TRUE(checked.has_value());
    SQLCondition c = BuildSQLFilter(*checked, filter);
    std::vector<database::Param> args(c.args.begin(), c.args.end());
    // An empty condition must leave out WHERE as well, or the statement would not parse. The ORDER
    // BY makes the ids comparable with a fixed list.
    auto rows = dbs_.main->QueryV("SELECT id FROM t" + (c.empty() ? "" : " WHERE " + c.sql) + " ORDER BY id", args);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().Message());
    std::vector<int64_t> ids;
    if (rows)
      for (const auto& r : *rows) ids.push_back(r[0].AsInt());
    return ids;
  }

  testsupport::TempDatabases dbs_;
};

// The filter !:a shows two rules at once. Rows 2, 5, 6 and 7 drop out, row 7 through the capital A
// in TABLE because the comparison ignores case. Rows 8 and 10 stay only because of the added IS
// NULL, as NOT LIKE on a NULL is not true.
TEST_F(GridFilterDBTest, FilterTextIsBoundAndMatchesOnlyItsRows) {
  struct Case {
    std::string column, filter;
    std::vector<int64_t> want;
    // clang-format off
  } cases[] = {
      {"nama", "O'Brien", {1}},
      {"nama", "a`b", {2}},
      {"nama", "' OR 1=1 --", {}},
      {"nama", "DROP TABLE", {7}},
      {"nama", "50%", {3}},        // the user's % is a wildcard: 50 then anything
      {"nama", "a_b", {2, 5, 6}},  // and so is _
      {"nama", "=a`b", {2}},
      {"nama", "(blanks)", {8, 9, 10}},
      {"nama", "[not_empty]", {1, 2, 3, 4, 5, 6, 7}},
      {"nama", "!:a", {1, 3, 4, 8, 9, 10}},
      {"nama", "axb, ,O'Brien", {1, 6, 8, 9, 10}},
      {"NILAI", "BETWEEN:20..40", {2, 3, 4}},
      {"nilai", ">= 60", {6, 7}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Ids(c.column, c.filter), c.want) << c.filter;
  // The table is still there after the keyword filter.
  EXPECT_TRUE(dbs_.main->Query("SELECT 1 FROM t LIMIT 1").has_value());
}

// Two refusals are told apart: a well-formed name the table lacks is repeated in the message,
// while a text without a single usable character is called an invalid name.
TEST_F(GridFilterDBTest, UnknownColumnIsRefused) {
  auto checked = CheckColumn(*dbs_.main, dbs_.main_name, "t", "nama`; DROP TABLE t; --");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().Kind(), ErrorKind::Invalid);
  auto distinct = FetchDistinctValues(*dbs_.main, dbs_.main_name, "t", "tidak_ada", 0);
  ASSERT_FALSE(distinct.has_value());
  EXPECT_EQ(distinct.error().Message(), "kolom tidak dikenal: tidak_ada");
  auto bad = FetchDistinctValues(*dbs_.main, dbs_.main_name, "t", "`;--", 0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "nama kolom tidak valid");
  EXPECT_FALSE(FetchDistinctValues(*dbs_.main, dbs_.main_name, "no_table", "nama", 0).has_value());
}

TEST_F(GridFilterDBTest, DistinctValuesKeepNullAndEmptyApart) {
  ASSERT_TRUE(dbs_.main->Exec("CREATE TABLE d (k VARCHAR(5) NULL, n INT NULL)"));
  ASSERT_TRUE(dbs_.main->Exec(
      "INSERT INTO d VALUES (NULL, 10), (NULL, 9), (NULL, 100), ('', 2), ('', 2), ('b', 2), ('a', 100)"));
  // A negative limit does not cut the list: all four groups come back.
  auto got = FetchDistinctValues(*dbs_.main, dbs_.main_name, "d", "k", -5);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  nlohmann::json j = *got;
  // NULL and the empty string share value and label, so only the counts tell them apart: three
  // NULLs come first, then two empty strings.
  const char* want = R"j([
    {"value":"","label":"(Blanks)","count":3},
    {"value":"","label":"(Blanks)","count":2},
    {"value":"a","label":"a","count":1},
    {"value":"b","label":"b","count":1}])j";
  // Comparing parsed JSON ignores spacing and key order but still checks the order of the groups.
  EXPECT_EQ(j, nlohmann::json::parse(want));
  // Numbers are ordered as numbers, and the limit cuts the groups.
  auto nums = FetchDistinctValues(*dbs_.main, dbs_.main_name, "d", "n", 2);
  ASSERT_TRUE(nums.has_value());
  // As text the order would start 10, 100; as numbers it starts 2, 9, and the limit of 2 leaves
  // out 10 and 100. The value 2 occurs in three rows.
  ASSERT_EQ(nums->size(), 2u);
  EXPECT_EQ((*nums)[0].value, "2");
  EXPECT_EQ((*nums)[0].count, 3);
  EXPECT_EQ((*nums)[1].value, "9");
}

}  // namespace
}  // namespace tarvik::utils
