/*
 * Checks how TextFileWriter turns database rows into separated lines ending in CR LF. Write
 * streams the fixture table through a writer and returns the text. The options decide the columns:
 * a layout with columns sets their order and types, and otherwise the row's own columns are used,
 * optionally filtered.
 */
#include "pkg/utils/text_writer.h"

#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::utils {
namespace {

// Puts the type name before each value and shows NULL as "-", so the expected lines also reveal
// which type the writer passed for each column.
std::string Tagged(const database::Value& v, std::string_view type, std::string_view) {
  return std::string(type) + ":" + (v.IsNull() ? "-" : v.Text());
}

class TextWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    ASSERT_TRUE(dbs_.main->Exec(
        "CREATE TABLE f (id INT, NO_REK VARCHAR(10), saldo INT NULL, deskripsi VARCHAR(5), kode_CBS VARCHAR(5))"));
    ASSERT_TRUE(dbs_.main->Exec("INSERT INTO f VALUES (1, 'A|1', 10, 'x', 'y'), (2, 'B', NULL, 'x', 'y')"));
  }
  std::string Write(TextLineOptions opts) {
    std::ostringstream out;
    TextFileWriter w(out, std::move(opts), Tagged);
    auto st = dbs_.main->QueryEach("SELECT * FROM f ORDER BY id", [&](const database::Row& r) {
      w.WriteLine(r);
      return true;
    });
    EXPECT_TRUE(st.has_value());
    return out.str();
  }
  testsupport::TempDatabases dbs_;
};

TEST_F(TextWriterTest, LayoutColumnsInLayoutOrderWhateverTheirCase) {
  // The table has no tgl_lapor; the column still gets its place in the line, with a null value.
  tablemap::TableDef layout{"f", {{"saldo", "number"}, {"no_rek", "string"}, {"tgl_lapor", "date"}}};
  TextLineOptions opts;
  opts.layout = &layout;
  EXPECT_EQ(Write(opts), "number:10|string:A|1|date:-\r\nnumber:-|string:B|date:-\r\n");
}

TEST_F(TextWriterTest, WithoutLayoutTheRowsOwnColumnsLessTheInternalOnes) {
  tablemap::TableDef empty{"f", {}};
  TextLineOptions opts;
  opts.layout = &empty;
  // From this table it leaves out id, deskripsi and kode_CBS.
  opts.fallback_include = IsDefaultTextColumn;
  EXPECT_EQ(Write(opts), "string:A|1|string:10\r\nstring:B|string:-\r\n");

  // With neither layout nor filter, each column is written in table order with the type "string".
  TextLineOptions all;
  all.separator = ";";
  EXPECT_EQ(Write(all),
            "string:1;string:A|1;string:10;string:x;string:y\r\n"
            "string:2;string:B;string:-;string:x;string:y\r\n");
}

}  // namespace
}  // namespace tarvik::utils
