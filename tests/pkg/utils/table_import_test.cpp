/*
 * Checks ImportTable, which replaces the rows picked by a delete condition with the rows of a
 * sheet. The fixture fills a table with two rows of R1 and one of R2, Base prepares an import that
 * replaces R1, and Dump turns the table into sorted lines for comparison. The tests cover cell
 * conversion, rollback after failed rows and an import too large for one statement.
 */
#include "pkg/utils/table_import.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::utils {
namespace {

class TableImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    ASSERT_TRUE(dbs_.main->Exec(
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, kode_laporan VARCHAR(10), no_rek VARCHAR(20), "
        "tgl DATE NULL, saldo DECIMAL(15,2) NULL, jumlah INT NULL, UNIQUE KEY (kode_laporan, no_rek))"));
    ASSERT_TRUE(dbs_.main->Exec(
        "INSERT INTO t (kode_laporan, no_rek, saldo) VALUES ('R1','old1',1), ('R1','old2',2), ('R2','keep',3)"));
  }
  std::vector<std::string> Dump() {
    std::vector<std::string> out;
    // CONCAT_WS skips NULL arguments, so IFNULL is needed to keep each column in its place. A NULL
    // no_rek would shorten the line, while an empty one shows as "R1||".
    auto rows = dbs_.main->Query(
        "SELECT CONCAT_WS('|', kode_laporan, no_rek, IFNULL(tgl,'NULL'), IFNULL(saldo,'NULL'), IFNULL(jumlah,'NULL')) "
        "FROM t ORDER BY kode_laporan, no_rek");
    EXPECT_TRUE(rows.has_value());
    if (rows)
      for (const auto& r : *rows) out.push_back(r[0].Text());
    return out;
  }
  TableImport Base() {
    TableImport in;
    in.schema = dbs_.main_name;
    in.table = "t";
    // The ids 97 to 99 in the sheet are therefore not imported, and the table numbers the rows
    // itself.
    in.skip_columns = {"id"};
    in.delete_where = "`kode_laporan` = ?";
    in.delete_args = {"R1"};
    return in;
  }
  testsupport::TempDatabases dbs_;
};

TEST_F(TableImportTest, ReplacesTheReportRowsAndKeepsEmptyCellsNull) {
  TableImport in = Base();
  in.header = {"ID", "Kode_Laporan", "NO_REK", "tgl", "saldo", "jumlah", "tidak_ada"};
  // Headings match columns whatever their case, and tidak_ada has no column. Rows may be shorter
  // than the header. Missing or empty cells become NULL in the date and number columns, while an
  // empty no_rek stays an empty text.
  in.rows = {{"99", "R1", "00123", "2024-01-31", "1500.25", "7", "x"},
             {"98", "R1", "", "", "", ""},
             {"97", "R1", "short"}};
  auto got = ImportTable(*dbs_.main, in);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->deleted, 2);
  EXPECT_EQ(got->inserted, 3);
  EXPECT_EQ(Dump(), (std::vector<std::string>{"R1||NULL|NULL|NULL", "R1|00123|2024-01-31|1500.25|7",
                                              "R1|short|NULL|NULL|NULL", "R2|keep|NULL|3.00|NULL"}));
}

TEST_F(TableImportTest, AnyFailedRowRollsEverythingBack) {
  TableImport in = Base();
  in.header = {"kode_laporan", "no_rek"};
  // Data row 3 repeats the key of row 1, and the last row collides with the R2 row that the delete
  // leaves in place, which makes 2 failures in 5.
  in.rows = {{"R1", "a"}, {"R1", "b"}, {"R1", "a"}, {"R1", "c"}, {"R2", "keep"}};
  auto before = Dump();
  auto got = ImportTable(*dbs_.main, in);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Message().starts_with("2 dari 5 baris gagal diimpor ke t: baris data 3: "))
      << got.error().Message();
  EXPECT_NE(got.error().Message().find("Duplicate"), std::string::npos);
  // The two old R1 rows are back as well, so the delete belongs to the same transaction as the
  // inserts.
  EXPECT_EQ(Dump(), before);
}

TEST_F(TableImportTest, LargeSheetsAreSplitIntoStatementsWithinTheLimits) {
  TableImport in = Base();
  in.header = {"kode_laporan", "no_rek", "tgl", "saldo", "jumlah"};
  // Five values a row: 13,107 rows fill one statement's 65,535 placeholders.
  const int n = 30000;
  // 30,000 rows of five values are 150,000 placeholders, which takes at least three statements.
  for (int i = 0; i < n; ++i) in.rows.push_back({"R1", std::to_string(i), "2024-01-31", "1", std::to_string(i)});
  auto got = ImportTable(*dbs_.main, in);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  auto sum = dbs_.main->QueryRow("SELECT COUNT(*), SUM(jumlah) FROM t WHERE kode_laporan = 'R1'");
  ASSERT_TRUE(sum && sum->has_value());
  EXPECT_EQ((**sum)[0].AsInt(), n);
  // The values 0 to 29,999 add up to 449,985,000; count and sum together would show a row lost or
  // written twice at a statement boundary.
  EXPECT_EQ((**sum)[1].AsInt(), int64_t{n} * (n - 1) / 2);
}

}  // namespace
}  // namespace tarvik::utils
