// A column added while the server runs (by the bank, or by the server itself)
// is answered as the catalogue has it now, under either spelling of the schema.
#include "pkg/database/column_probe.h"

#include <gtest/gtest.h>

#include "pkg/database/database.h"
#include "tests/support/testdb.h"

namespace tarvik::database {
namespace {

TEST(ColumnProbe, AnswersTheCatalogueAsItIsNow) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(db.Exec("CREATE TABLE probed (a INT)"));
  for (const std::string& schema : {dbs.main_name, std::string("DATABASE()")}) {
    const std::string column = schema == "DATABASE()" ? "c" : "b";
    EXPECT_FALSE(ColumnExists(db, schema, "probed", column)) << schema;
    ASSERT_TRUE(db.Exec("ALTER TABLE probed ADD COLUMN " + Quote(column) + " INT"));
    EXPECT_TRUE(ColumnExists(db, schema, "probed", column)) << schema << ": nothing is kept";
    auto now = ColumnExistsNow(db, schema, "probed", column);
    ASSERT_TRUE(now) << now.error().Message();
    EXPECT_TRUE(*now) << schema;
    EXPECT_TRUE(ColumnExists(db, schema, "probed", "a")) << schema;
  }
  EXPECT_FALSE(ColumnExists(db, dbs.main_name, "no_such_table", "a"));
}

}  // namespace
}  // namespace tarvik::database
