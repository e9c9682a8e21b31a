// A database made beside the core takes the core's character set and collation.
#include "pkg/database/schema_defaults.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::database {
namespace {

TEST(DefaultsOf, ANewDatabaseTakesTheModelsSetAndCollation) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  const std::string made = dbs.main_name + "_pelaporan";
  for (const char* collation : {"latin1_swedish_ci", "utf8mb4_unicode_ci", "utf8mb4_bin"}) {
    SCOPED_TRACE(collation);
    ASSERT_TRUE(db.Exec("ALTER DATABASE " + Quote(dbs.main_name) + " COLLATE " + collation));
    ASSERT_TRUE(db.Exec("DROP DATABASE IF EXISTS " + Quote(made)));
    ASSERT_TRUE(db.Exec("CREATE DATABASE " + Quote(made) + DefaultsOf(db, dbs.main_name)));
    auto row =
        db.QueryRow("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", made);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((**row)[0].Text(), collation);
  }
  ASSERT_TRUE(db.Exec("DROP DATABASE IF EXISTS " + Quote(made)));
  // A database that is not there gives no clause: the server's default applies.
  EXPECT_EQ(DefaultsOf(db, dbs.main_name + "_none"), "");
}

}  // namespace
}  // namespace tarvik::database
