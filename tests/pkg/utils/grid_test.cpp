/*
 * Runs QueryGrid against a small table in a temporary database and checks which ids come back, in
 * what order, and with what total. The fixture creates four rows of report R1 and one of R2. Ids
 * keeps the order of the page, so one comparison covers filtering, sorting and paging together.
 * The second test checks that a filter or sort naming no column of the table ends in an error.
 */
#include "pkg/utils/grid.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::utils {
namespace {

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    ASSERT_TRUE(dbs_.main->Exec("CREATE TABLE g (id INT, kode_laporan VARCHAR(10), nama VARCHAR(20), nilai INT)"));
    ASSERT_TRUE(dbs_.main->Exec(
        "INSERT INTO g VALUES (1,'R1','ani',10),(2,'R1','budi',20),(3,'R1','bani',30),(4,'R1','cici',40),"
        "(5,'R2','ani',50)"));
  }
  std::vector<int64_t> Ids(const GridPage& p) {
    std::vector<int64_t> ids;
    for (const auto& r : p.rows) ids.push_back(r["id"].AsInt());
    return ids;
  }
  testsupport::TempDatabases dbs_;
};

TEST_F(GridTest, FiltersSortAndPagesWithinTheReport) {
  // Row 5 of R2 also has "an" in its name and a nilai above 20, so without this condition the
  // two-filter case would return 3 and 5.
  SQLCondition report{"`kode_laporan` = ?", {"R1"}};
  struct Case {
    const char* name;
    GridRequest req;
    std::vector<int64_t> ids;
    // Counts the matches before paging: nilai descending is 40, 30, 20, 10, so page two of size
    // two holds ids 2 and 1 while the total stays 4.
    int64_t total;
  } cases[] = {
      {"all of the report", {}, {1, 2, 3, 4}, 4},
      {"two filters", {{{"NAMA", "an"}, {"nilai", ">= 20"}}, ""}, {3}, 1},
      {"sorted, second page", {{}, "nilai", true, 2, 2}, {2, 1}, 4},
      {"empty filter ignored", {{{"nama", "  "}}, "id", false, 1, 3}, {1, 2, 3}, 4},
  };
  for (const auto& c : cases) {
    auto page = QueryGrid(*dbs_.main, dbs_.main_name, "g", c.req, report);
    ASSERT_TRUE(page.has_value()) << c.name << ": " << page.error().Message();
    EXPECT_EQ(Ids(*page), c.ids) << c.name;
    EXPECT_EQ(page->total, c.total) << c.name;
  }
}

TEST_F(GridTest, UnknownColumnsAreRefused) {
  // The whole string is looked up as a column name, and the table has no such column.
  GridRequest filter{{{"nama` = '' OR 1=1 -- ", "x"}}, ""};
  auto a = QueryGrid(*dbs_.main, dbs_.main_name, "g", filter);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().Kind(), ErrorKind::Invalid);
  GridRequest sort;
  sort.sort_column = "nilai DESC, (SELECT 1)";
  auto b = QueryGrid(*dbs_.main, dbs_.main_name, "g", sort);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "kolom tidak dikenal: nilai DESC, (SELECT 1)");
}

}  // namespace
}  // namespace tarvik::utils
