// A whole-database restore creates only what a backup of this bank holds: a
// member whose definition reads from or names another database is refused,
// naming it, and nothing is created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "internal/delivery/http/maintenance/backup_handler.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/modules/report_modules.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

constexpr const char* kRestoreHash = "HASH-RAHASIA-9c1e";

std::string ObjectsOf(database::Executor& db, const std::string& schema) {
  std::string out;
  auto st = db.QueryEach(
      "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY 1",
      [&](const database::Row& r) {
        out += r[0].Text() + " " + r[1].Text() + "\n";
        return true;
      },
      schema);
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

TEST(FullRestore, AMemberReachingAnotherDatabaseIsRefusedAndNothingIsCreated) {
  TARVIK_REQUIRE_DB();
  static const std::string tmp = [] {
    auto d = std::filesystem::temp_directory_path() / ("tarvik-restore-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    ::setenv("TMPDIR", d.c_str(), 1);
    return d.string();
  }();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  const std::string rep = config::ReportingDatabaseName(dbs.main_name);
  const std::string sys = database::Quote(dbs.sys_name);
  ASSERT_TRUE(
      dbs.sys->Exec("CREATE TABLE sys_daftar_user (user_id VARCHAR(20) PRIMARY KEY, user_web_password "
                    "VARCHAR(100))"));
  ASSERT_TRUE(dbs.sys->Exec("INSERT INTO sys_daftar_user VALUES ('1', ?)", kRestoreHash));
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE inti (a INT PRIMARY KEY)"));
  ASSERT_TRUE(dbs.server->Exec("CREATE DATABASE " + database::Quote(rep)));
  ASSERT_TRUE(dbs.server->Exec("CREATE TABLE " + database::Qualified(rep, "t") + " (a INT PRIMARY KEY, b VARCHAR(9))"));
  ASSERT_TRUE(dbs.server->Exec("INSERT INTO " + database::Qualified(rep, "t") + " VALUES (1, 'satu')"));
  // A view over the bank's own table: SHOW CREATE VIEW names it with its database.
  ASSERT_TRUE(dbs.server->Exec("CREATE VIEW " + database::Qualified(rep, "v_t") + " AS SELECT a FROM " +
                               database::Qualified(rep, "t")));

  auto svc = std::make_shared<service::BackupService>(dbs.main, dbs.main_name, service::ReportModules(), nullptr);
  auto handler = std::make_shared<http::BackupHandler>(svc);
  testsupport::TestServer srv([&](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
  auto admin = testsupport::TestServer::Auth(srv.AdminToken());
  auto file = srv.Get("/api/backup/dbpelaporan-full-backup", admin);
  ASSERT_EQ(file.status, 200) << file.body;
  const auto backup = nlohmann::json::parse(file.body);
  const std::string before = ObjectsOf(*dbs.server, rep);
  auto restore = [&](const std::string& body) {
    return srv.PostMultipart("/api/backup/dbpelaporan-full-restore",
                             {{"file", body, "f.kx9backup", ""}, {"konfirmasiPrefix", rep}}, admin);
  };

  const std::string main = database::Quote(dbs.main_name);
  const std::string conn = "mysql://root@127.0.0.1/" + dbs.sys_name + "/sys_daftar_user";
  struct Hostile {
    const char* member;
    std::string ddl;
  };
  // clang-format off
  const std::vector<Hostile> hostile = {
      {"salinan", "CREATE TABLE salinan AS SELECT user_web_password FROM " + sys + ".sys_daftar_user"},
      {"salinan", "CREATE TABLE `salinan` (p VARCHAR(100)) SELECT user_web_password AS p FROM " + sys +
                  ".`sys_daftar_user`"},
      {"salinan", "CREATE TABLE salinan SELECT 1 AS a"},
      {"salinan", "CREATE TABLE salinan LIKE " + sys + ".sys_daftar_user"},
      {"salinan", "CREATE TABLE salinan (a INT, FOREIGN KEY (a) REFERENCES " + main + ".`inti` (a))"},
      {"salinan", "CREATE TABLE salinan (p VARCHAR(100)) ENGINE=CONNECT TABLE_TYPE=MYSQL CONNECTION='" + conn + "'"},
      {"salinan", "CREATE TABLE salinan (p VARCHAR(100)) ENGINE=FEDERATED CONNECTION='" + conn + "'"},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE=MRG_MyISAM UNION=(t)"},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE=CSV"},
      {"salinan", "CREATE TABLE salinan (a INT) DATA DIRECTORY='/tmp'"},
      {"salinan", "CREATE TABLE salinan (a INT) /*!999999 ENGINE=CONNECT */"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT user_web_password FROM " + sys + ".sys_daftar_user"},
      {"v_hash", "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v_hash` AS select " +
                 sys + ".`sys_daftar_user`.`user_web_password` AS `p` from " + sys + ".`sys_daftar_user`"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT * FROM mysql.user"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT * FROM information_schema.PROCESSLIST"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT LOAD_FILE('/etc/hostname') AS f"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT a FROM " + main + ".inti"},
  };
  // clang-format on
  for (const auto& h : hostile) {
    auto doc = backup;
    doc[h.member] = nlohmann::json{{"ddl", h.ddl}};
    if (std::string(h.member) == "salinan") doc[h.member]["rows"] = nullptr;
    const std::string why = "definisi objek '" + std::string(h.member) + "' ditolak";
    auto preview =
        srv.PostMultipart("/api/backup/dbpelaporan-restore-preview", {{"file", doc.dump(), "f.kx9backup", ""}}, admin);
    EXPECT_NE(preview.status, 200) << h.ddl;
    EXPECT_NE(preview.body.find(why), std::string::npos) << h.ddl << ": " << preview.body;
    auto r = restore(doc.dump());
    EXPECT_EQ(r.status, 500) << h.ddl << ": " << r.body;
    EXPECT_NE(r.body.find(why), std::string::npos) << h.ddl << ": " << r.body;
    EXPECT_EQ(r.body.find(kRestoreHash), std::string::npos) << h.ddl;
    EXPECT_EQ(ObjectsOf(*dbs.server, rep), before) << h.ddl;
  }
  auto rows = dbs.server->QueryRow("SELECT COUNT(*) FROM " + database::Qualified(rep, "t"));
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ((**rows)[0].AsInt(), 1);

  // The bank's own file, its view naming its own database, still restores.
  auto own = restore(file.body);
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(ObjectsOf(*dbs.server, rep), before);
}

}  // namespace
}  // namespace tarvik
