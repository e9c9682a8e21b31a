// The "ltbpr" backup group must name the annual report's templates as they are
// spelled, or a server that compares table names by case skips them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A port the kernel had free a moment ago: a fixed one collides with the same
// test run from another checkout, or with a server a killed run left behind.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof(a);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A throwaway server with lower_case_table_names=0 on a free port.
class CaseSensitiveServer {
 public:
  CaseSensitiveServer() {
    std::string name = "tarvik_lctn0_" + std::to_string(::getpid());
    dir_ = fs::temp_directory_path() / name;
    // The server's socket lives in the folder, and a socket path has at most 107 bytes.
    if ((dir_ / "mysqld.sock").string().size() > 100) dir_ = fs::path("/tmp") / name;
    // Another process may take the port between the probe and the bind: try anew.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
      port_ = FreePort();
      if (port_ == 0) continue;
      std::string cmd = "TARVIK_LOWER_CASE_TABLE_NAMES=0 bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' start '" +
                        dir_.string() + "' " + std::to_string(port_) + " >>'" + (dir_.string() + ".start.log") +
                        "' 2>&1";
      started_ = std::system(cmd.c_str()) == 0;
      if (!started_ && Tail(dir_ / "mysqld.log").find("Address already in use") == std::string::npos) break;
    }
  }
  ~CaseSensitiveServer() {
    std::string cmd = "bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' stop '" + dir_.string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::remove(dir_.string() + ".start.log", ec);
  }
  bool started() const { return started_; }
  int port() const { return port_; }
  // What the start script and the server said, to tell why it did not start.
  std::string Log() const {
    std::string text = Tail(dir_.string() + ".start.log") + Tail(dir_ / "install.log") + Tail(dir_ / "mysqld.log");
    return text.empty() ? "(no log written)" : text;
  }

 private:
  static std::string Tail(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty()) return "";
    return "--- " + file.filename().string() + "\n" + (text.size() > 2000 ? text.substr(text.size() - 2000) : text);
  }

  fs::path dir_;
  int port_ = 0;
  bool started_ = false;
};

TEST(LtbprBackupGroup, NamesFindTheTemplatesWhenNamesKeepCase) {
  // Runs wherever the database tests run; a server that cannot start is a failure to look at, not a skip.
  TARVIK_REQUIRE_DB();
  CaseSensitiveServer srv;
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
