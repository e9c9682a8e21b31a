#include "internal/service/lapbul/packed_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/testdb.h"

namespace tarvik::service::lapbul {
namespace {

// A history of three days: the month's end in the middle, 16 rows 10,000 ids
// apart; the days around it few and far away in ids.
void FillHistory(database::Executor& db, bool date_index) {
  ASSERT_TRUE(db.Exec(std::string("CREATE TABLE hist (id BIGINT PRIMARY KEY, no_rekening VARCHAR(30), tanggal "
                                  "DATE, KEY idx_rek (no_rekening)") +
                      (date_index ? ", KEY idx_tgl (tanggal, no_rekening)" : "") + ")"));
  ASSERT_TRUE(db.Exec("INSERT INTO hist SELECT seq, CONCAT('A', seq), '2024-01-30' FROM seq_1_to_5"));
  ASSERT_TRUE(
      db.Exec("INSERT INTO hist SELECT 1000000 + seq * 10000, CONCAT('A', seq), '2024-01-31' FROM "
              "seq_0_to_15"));
  ASSERT_TRUE(db.Exec("INSERT INTO hist SELECT 2000000 + seq, CONCAT('A', seq), '2024-02-01' FROM seq_1_to_5"));
}

// The day's rows each range gives, in the ranges' order.
std::vector<int64_t> RowsPerRange(database::Executor& db, const std::string& schema, const std::string& date) {
  std::vector<int64_t> out;
  for (const auto& range : HistoryIdRanges(db, schema, "hist", "h", date, 16)) {
    std::vector<database::Param> args = {date};
    args.insert(args.end(), range.bounds.begin(), range.bounds.end());
    auto r = db.QueryRowV("SELECT COUNT(*) FROM hist h WHERE h.tanggal = ?" + range.condition, args);
    if (!r || !*r) {
      ADD_FAILURE() << (r ? "no row" : r.error().Message());
      return out;
    }
    out.push_back((**r)[0].AsInt());
  }
  return out;
}

// Ranges cut from the day's own ids where an index leads with the date (every
// range then reads a sixteenth of the day), from the whole table's otherwise;
// either way each of the day's rows is read exactly once.
TEST(HistoryIdRanges, CutFromTheDaysOwnSpanWhereTheDateIsIndexed) {
  TARVIK_REQUIRE_DB();
  struct Case {
    const char* name;
    bool date_index;
    std::string date;
    std::vector<int64_t> want;  // the day's rows per range
  };
  const std::vector<int64_t> one_each(16, 1);
  std::vector<int64_t> whole_span(16, 0);  // 16 ranges of 125,001 ids over 1 to 2,000,005
  whole_span[7] = 1;                       // 1,000,000
  whole_span[8] = 12;                      // 1,010,000 to 1,120,000
  whole_span[9] = 3;                       // 1,130,000 to 1,150,000
  const Case cases[] = {
      {"date indexed", true, "2024-01-31", one_each},
      {"no date index", false, "2024-01-31", whole_span},
      {"a narrow day", true, "2024-01-30", {5}},
      {"a day without rows", true, "2024-01-29", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDatabases dbs;
    ASSERT_TRUE(dbs.ok());
    FillHistory(*dbs.main, c.date_index);
    EXPECT_EQ(RowsPerRange(*dbs.main, dbs.main_name, c.date), c.want);
  }
}

// A history keyed by id is read in id order, whatever index the server walks
// (here one that gives the accounts' order: A0, A1, A10, …); a table keyed
// otherwise, or missing, is read in the server's order.
TEST(HistoryIdRanges, ReadInIdOrderWhereKeyedById) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  FillHistory(db, true);
  std::vector<int64_t> ids;
  for (const auto& range : HistoryIdRanges(db, dbs.main_name, "hist", "h", "2024-01-31", 4)) {
    EXPECT_EQ(range.order, " ORDER BY h.id");
    std::vector<database::Param> args = {"2024-01-31"};
    args.insert(args.end(), range.bounds.begin(), range.bounds.end());
    auto st = db.QueryEachV(
        "SELECT h.id FROM hist h FORCE INDEX (idx_tgl) WHERE h.tanggal = ?" + range.condition + range.order, args,
        [&](const database::Row& r) {
          ids.push_back(r[0].AsInt());
          return true;
        });
    ASSERT_TRUE(st) << st.error().Message();
  }
  ASSERT_EQ(ids.size(), 16u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  ASSERT_TRUE(db.Exec("CREATE TABLE snap (no_rekening VARCHAR(30) PRIMARY KEY, id BIGINT)"));
  EXPECT_EQ(IdOrder(db, dbs.main_name, "hist", "a"), " ORDER BY a.id");
  EXPECT_EQ(IdOrder(db, dbs.main_name, "snap", "a"), "");
  EXPECT_EQ(IdOrder(db, dbs.main_name, "missing", "a"), "");
}

}  // namespace
}  // namespace tarvik::service::lapbul
