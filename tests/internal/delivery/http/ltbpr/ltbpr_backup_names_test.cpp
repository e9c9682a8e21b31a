// The "ltbpr" backup group must name the annual report's templates as they are
// spelled, or a server that compares table names by case skips them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pkg/database/database.h"
#include "pkg/tablemap/backup_groups.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"
#include "tools/demobank/ltbpr.h"

namespace tarvik::testsupport {
namespace {

namespace fs = std::filesystem;

// Every name of the group reads a table of `db` (whose default database holds the templates).
void ExpectGroupResolves(database::Executor& db) {
  auto names = tablemap::BackupTablesByType("ltbpr");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 29u);
  for (const auto& n : *names)
    EXPECT_TRUE(db.Query("SELECT 1 FROM " + database::Quote(n) + " LIMIT 0").has_value()) << n;
}

TEST(LtbprBackupGroup, NamesFindTheTemplatesWhenNamesIgnoreCase) {
  TARVIK_REQUIRE_DB();
  TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(demobank::CreateLtbprTemplates(*dbs.main));
  ExpectGroupResolves(*dbs.main);
}

TEST(LtbprBackupGroup, NamesFindTheTemplatesWhenNamesKeepCase) {
  // Runs wherever the database tests run; a server that cannot start is a failure to look at, not a skip.
  TARVIK_REQUIRE_DB();
  PrivateMariaDB srv("lctn0", /*case_sensitive_names=*/true);
  ASSERT_TRUE(srv.started()) << "no throwaway MariaDB with lower_case_table_names=0 could start:\n" << srv.Log();
  database::ConnectOptions o;
  o.host = "127.0.0.1";
  o.port = srv.port();
  o.user = "root";
  auto server = database::DB::Open(o);
  ASSERT_TRUE(server) << server.error().Message();
  auto lc = (*server)->QueryRow("SELECT @@lower_case_table_names");
  ASSERT_TRUE(lc && *lc);
  ASSERT_EQ((**lc)[0].AsInt(), 0);
  ASSERT_TRUE((*server)->Exec("CREATE DATABASE IF NOT EXISTS `ltbpr_case`"));
  o.database = "ltbpr_case";
  auto db = database::DB::Open(o);
  ASSERT_TRUE(db) << db.error().Message();
  ASSERT_TRUE(demobank::CreateLtbprTemplates(**db));
  ExpectGroupResolves(**db);
  // The lower-case spelling the group once held names nothing here.
  EXPECT_FALSE((*db)->Query("SELECT 1 FROM `ltbpr_a0301` LIMIT 0").has_value());
}

}  // namespace
}  // namespace tarvik::testsupport
