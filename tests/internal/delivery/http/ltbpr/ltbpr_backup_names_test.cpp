// The "ltbpr" backup group must name the annual report's templates as they are
// spelled, or a server that compares table names by case skips them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pkg/database/database.h"
#include "pkg/tablemap/backup_groups.h"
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

// A throwaway server with lower_case_table_names=0 on port 33532.
class CaseSensitiveServer {
 public:
  CaseSensitiveServer() {
    dir_ = fs::temp_directory_path() / ("tarvik_lctn0_" + std::to_string(::getpid()));
    std::string cmd = "TARVIK_LOWER_CASE_TABLE_NAMES=0 bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' start '" +
                      dir_.string() + "' 33532 >/dev/null 2>&1";
    started_ = std::system(cmd.c_str()) == 0;
  }
  ~CaseSensitiveServer() {
    std::string cmd = "bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' stop '" + dir_.string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool started() const { return started_; }
  // The server's own log, to say why it did not start.
  std::string Log() const {
    std::ifstream in(dir_ / "mysqld.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }

 private:
  fs::path dir_;
  bool started_ = false;
};

TEST(LtbprBackupGroup, NamesFindTheTemplatesWhenNamesKeepCase) {
  CaseSensitiveServer srv;
  if (!srv.started()) GTEST_SKIP() << "no throwaway MariaDB with lower_case_table_names=0 could start:\n" << srv.Log();
  database::ConnectOptions o;
  o.host = "127.0.0.1";
  o.port = 33532;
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
