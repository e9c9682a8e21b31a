// The SQL console through a real socket behind the access guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/manager.h"
#include "internal/delivery/http/maintenance/global_handler.h"
#include "internal/repository/mysql/local_time.h"
#include "internal/service/maintenance/console_audit.h"
#include "internal/service/maintenance/global_service.h"
#include "internal/service/maintenance/own_connection.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

struct Console {
  testsupport::TempDatabases dbs;
  std::shared_ptr<http::GlobalHandler> handler;
  std::unique_ptr<testsupport::TestServer> srv;
  http::Headers admin;

  database::Handle main;  // the pool's core-banking handle

  // one_connection: the pool's handle holds a single connection, so whatever the
  // console left on it the next user meets.
  explicit Console(repository::RawQueryLimits limits = {}, bool with_sys = true, bool one_connection = false) {
    if (!dbs.ok()) return;
    main = dbs.main;
    if (one_connection) {
      auto h = service::OpenOwnConnection(*dbs.main, dbs.main_name);
      EXPECT_TRUE(h) << h.error().Message();
      if (h) main = *h;
    }
    auto pool = std::make_shared<database::DBPool>(main, with_sys ? dbs.sys : nullptr, nullptr);
    auto cfg = std::make_shared<config::Manager>("unused-console-config.json", dbs.Config());
    auto audit =
        std::make_shared<service::ConsoleAuditService>(cfg, std::make_shared<repository::ConsoleAuditRepository>(pool));
    handler = std::make_shared<http::GlobalHandler>(std::make_shared<service::GlobalService>(
        cfg, pool, std::make_shared<repository::RawQueryRepository>(limits), audit));
    srv = std::make_unique<testsupport::TestServer>(
        [this](http::Routes& api, http::Routes&) { handler->RegisterRoutes(api); });
    admin = testsupport::TestServer::Auth(srv->AdminToken());
  }
  nlohmann::json Ask(const std::string& sql, const std::string& route = "/api/raw-query") {
    auto r = srv->Post(route, nlohmann::json{{"query", sql}}.dump(), admin);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  int64_t Count(const std::string& table) {
    auto row = dbs.main->QueryRow("SELECT COUNT(*) FROM " + database::Quote(table));
    return row && *row ? (**row)[0].AsInt() : -1;
  }
};

TEST(SqlConsole, AnswersRowsChangesAndRefusals) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(
      c.dbs.main->Exec("CREATE TABLE t (id INT PRIMARY KEY, nama VARCHAR(20), jumlah DECIMAL(12,2), "
                       "tgl DATETIME, z DATE)"));
  ASSERT_TRUE(
      c.dbs.main->Exec("INSERT INTO t VALUES (1,'a',10.50,'2024-01-31 10:20:30','0000-00-00'),"
                       "(2,'b',NULL,NULL,NULL)"));

  auto one = c.srv->Post("/api/raw-query", R"({"query":" select 1 as a "})", c.admin);
  EXPECT_EQ(one.body, R"({"responseCode":"00","responseData":[{"a":1}],"responseMessage":"Query berhasil"})"
                      "\n");

  auto rows = c.Ask("SELECT nama, jumlah, tgl, z, id FROM t ORDER BY id");
  ASSERT_EQ(rows["responseData"].size(), 2u);
  EXPECT_EQ(rows["responseData"][0]["jumlah"], "10.50");
  EXPECT_EQ(rows["responseData"][0]["tgl"], *repository::LocalRFC3339("2024-01-31 10:20:30"));
  EXPECT_EQ(rows["responseData"][0]["z"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(rows["responseData"][1]["jumlah"].is_null());

  auto none = c.Ask("select * from t where id = 99");
  EXPECT_TRUE(none["responseData"].is_array());
  EXPECT_TRUE(none["responseData"].empty());

  auto upd = c.Ask("UPDATE t SET nama = 'x'");
  EXPECT_EQ(upd["responseCode"], "00");
  EXPECT_EQ(upd["responseData"], nlohmann::json::parse(R"([{"updateCount":2}])"));

  struct Refused {
    std::string sql;
  };
  for (const Refused& r : std::vector<Refused>{
           {"SELECT * FROM t INTO OUTFILE '/tmp/x.txt'"},
           {"select nama from t into/**/dumpfile '/tmp/y'"},
           {"SELECT LOAD_FILE('/etc/passwd')"},
           {"SELECT 1; DELETE FROM t"},
           {"DELETE FROM t; SELECT 1"},
           {""},
       }) {
    auto j = c.Ask(r.sql);
    EXPECT_EQ(j["responseCode"], "99") << r.sql;
    EXPECT_EQ(j["responseData"], nlohmann::json::array()) << r.sql;
    EXPECT_TRUE(j["responseMessage"].get<std::string>().starts_with("Terjadi kesalahan: ")) << r.sql;
  }
  EXPECT_EQ(c.Count("t"), 2);

  auto bad = c.srv->Post("/api/raw-query", R"({"query":"select 1","n":5})", c.admin);
  EXPECT_EQ(bad.Json()["responseMessage"], "Format query tidak valid");
  EXPECT_EQ(c.srv->Post("/api/raw-query", "not json", c.admin).Json()["responseCode"], "99");
}

// Statements that would write or read a file on the database host are refused
// however they are commented or cased; the same words in a string, a quoted
// name or a plain comment are no file access and run.
TEST(SqlConsole, FileAccessIsRefusedAsTheServerReadsTheStatement) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE t (a VARCHAR(200))"));
  const std::string out =
      (std::filesystem::path(::testing::TempDir()) / ("tarvik-console-" + std::to_string(::getpid()) + ".txt"))
          .string();
  std::filesystem::remove(out);
  struct Case {
    std::string sql;
    std::string refused;  // empty: runs
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SELECT 'x' INTO/*x*/OUTFILE '" + out + "'", "INTO OUTFILE"},
      {"SELECT 'x' INTO#x\nOUTFILE '" + out + "'", "INTO OUTFILE"},
      {"SELECT 'x' into/*x*/dumpfile '" + out + "'", "INTO DUMPFILE"},
      {"SELECT 1 INTO/*M!100000OUTFILE*/ '" + out + "'", "INTO OUTFILE"},
      {"SELECT 1 /*!INTO OUTFILE '" + out + "'*/", "INTO OUTFILE"},
      {"LOAD DATA INFILE '/etc/hostname' INTO TABLE t", "LOAD DATA"},
      {"load/**/xml infile '/etc/hostname' into table t", "LOAD XML"},
      {"SELECT `load_file`('/etc/hostname')", "LOAD_FILE"},
      {"EXECUTE IMMEDIATE CONCAT('SELECT 1 INTO OUT', 'FILE ''" + out + "''')", "EXECUTE IMMEDIATE"},
      {"SELECT 'INTO OUTFILE' AS a", ""},
      {"SELECT 1 AS `load_file`, 'LOAD DATA' AS b", ""},
      {"SELECT 1 AS a -- INTO OUTFILE '" + out + "'", ""},
      {"SELECT 1 AS a /* INTO DUMPFILE '" + out + "' */", ""},
  };
  // clang-format on
  for (const auto& k : cases) {
    for (const char* route : {"/api/raw-query", "/api/raw-query-sys"}) {
      auto j = c.Ask(k.sql, route);
      if (k.refused.empty()) {
        EXPECT_EQ(j["responseCode"], "00") << k.sql << ": " << j.dump();
        continue;
      }
      EXPECT_EQ(j["responseCode"], "99") << k.sql;
      EXPECT_EQ(j["responseMessage"], "Terjadi kesalahan: " + k.refused + " tidak diizinkan di konsol SQL") << k.sql;
      EXPECT_EQ(j["responseData"], nlohmann::json::array()) << k.sql;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(c.Count("t"), 0);
}

// Every statement typed into the console, refused and failed ones included,
// is on the trail with its user, address, route, times and outcome; a
// statement that empties or drops the trail itself stays on it, and one that
// locks it does not hold its own entry.
TEST(SqlConsole, EveryStatementIsOnTheAuditTrail) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  auto trail = [&] {
    std::vector<std::vector<std::string>> rows;
    auto st = c.dbs.sys->QueryEach(
        "SELECT `user_name`, `alamat`, `rute`, `perintah`, `hasil`, `keterangan`, "
        "`waktu` IS NOT NULL AND `selesai` >= `waktu` FROM `sys_console_audit` ORDER BY `id`",
        [&](const database::Row& r) {
          std::vector<std::string> row;
          for (size_t i = 0; i < r.size(); ++i) row.push_back(r[i].Text());
          rows.push_back(std::move(row));
          return true;
        });
    EXPECT_TRUE(st) << st.error().Message();
    return rows;
  };

  struct Case {
    std::string route, sql;
    std::string outcome, detail;
  };
  const std::vector<Case> cases = {
      {"/api/raw-query", "SELECT 1 AS a UNION SELECT 2", "berhasil", "2 baris"},
      {"/api/raw-query", "CREATE TABLE t (a INT)", "berhasil", "0 baris berubah"},
      {"/api/raw-query-scv", "INSERT INTO t VALUES (1), (2), (3)", "berhasil", "3 baris berubah"},
      {"/api/raw-query-sys", "SELECT * FROM tidak_ada", "gagal", ""},
      {"/api/raw-query", "SELECT 1 INTO/**/OUTFILE '/tmp/x'", "ditolak", "INTO OUTFILE tidak diizinkan di konsol SQL"},
  };
  for (const auto& k : cases) c.Ask(k.sql, k.route);
  auto rows = trail();
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& k = cases[i];
    EXPECT_EQ(rows[i][0], "admin") << k.sql;
    EXPECT_EQ(rows[i][1], "127.0.0.1") << k.sql;
    EXPECT_EQ(rows[i][2], k.route.substr(5)) << k.sql;
    EXPECT_EQ(rows[i][3], k.sql);
    EXPECT_EQ(rows[i][4], k.outcome) << k.sql;
    if (!k.detail.empty()) {
      EXPECT_EQ(rows[i][5], k.detail) << k.sql;
    }
    EXPECT_EQ(rows[i][6], "1") << k.sql;
  }
  EXPECT_NE(rows[3][5].find("tidak_ada"), std::string::npos) << rows[3][5];

  for (const std::string sql : {"DELETE FROM sys_console_audit", "DROP TABLE sys_console_audit"}) {
    EXPECT_EQ(c.Ask(sql, "/api/raw-query-sys")["responseCode"], "00") << sql;
    rows = trail();
    ASSERT_EQ(rows.size(), 1u) << sql;
    EXPECT_EQ(rows[0][3], sql);
    EXPECT_EQ(rows[0][4], "berhasil");
  }

  // The console's own connection holds the lock and is gone before the entry is finished.
  EXPECT_EQ(c.Ask("LOCK TABLES sys_console_audit WRITE", "/api/raw-query-sys")["responseCode"], "00");
  rows = trail();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][4], "berhasil");
}

TEST(SqlConsole, AQueryThatWouldWriteChangesNothing) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE jejak (a INT)"));
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE jejak_m (a INT) ENGINE=MyISAM"));
  ASSERT_TRUE(
      c.dbs.main->Exec("CREATE FUNCTION tulis() RETURNS INT MODIFIES SQL DATA BEGIN "
                       "INSERT INTO jejak VALUES (1); RETURN 1; END"));
  ASSERT_TRUE(
      c.dbs.main->Exec("CREATE FUNCTION tulis_m() RETURNS INT MODIFIES SQL DATA BEGIN "
                       "INSERT INTO jejak_m VALUES (1); RETURN 1; END"));
  EXPECT_EQ(c.Ask("SELECT tulis()")["responseCode"], "99");
  EXPECT_EQ(c.Ask("select tulis_m() as x")["responseCode"], "99");
  EXPECT_EQ(c.Count("jejak"), 0);
  EXPECT_EQ(c.Count("jejak_m"), 0);
  // The same connection goes back to the pool able to write.
  EXPECT_EQ(c.Ask("INSERT INTO jejak VALUES (5)")["responseData"][0]["updateCount"], 1);
  EXPECT_EQ(c.Count("jejak"), 1);
}

TEST(SqlConsole, RowCapIsReported) {
  TARVIK_REQUIRE_DB();
  Console c(repository::RawQueryLimits{3, std::chrono::seconds(10)});
  ASSERT_TRUE(c.dbs.ok());
  auto j = c.Ask("SELECT seq FROM seq_1_to_10");
  EXPECT_EQ(j["responseCode"], "00");
  EXPECT_EQ(j["responseData"].size(), 3u);
  EXPECT_NE(j["responseMessage"].get<std::string>().find("dibatasi 3 baris"), std::string::npos);
  EXPECT_EQ(c.Ask("SELECT seq FROM seq_1_to_3")["responseMessage"], "Query berhasil");
}

TEST(SqlConsole, OnlyAdministratorsAndTheSystemRoute) {
  TARVIK_REQUIRE_DB();
  Console c({}, false);
  ASSERT_TRUE(c.dbs.ok());
  for (const char* route : {"/api/raw-query", "/api/raw-query-sys", "/api/raw-query-scv"}) {
    auto r = c.srv->Post(route, R"({"query":"select 1 as a"})", testsupport::TestServer::Auth(c.srv->UserToken(2)));
    EXPECT_EQ(r.status, 403) << route;
    EXPECT_EQ(r.Json()["responseCode"], "01");
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator");
    EXPECT_EQ(c.srv->Post(route, R"({"query":"select 1 as a"})").status, 401);
  }
  EXPECT_EQ(c.Ask("select 1", "/api/raw-query-sys")["responseMessage"],
            "Terjadi kesalahan: koneksi database belum aktif");
  EXPECT_EQ(c.Ask("select 1 as a", "/api/raw-query-scv")["responseData"][0]["a"], 1);
}

// Session changes typed into the console stay on its own connection: after an
// administrator's SET autocommit=0 and USE, an ordinary user's status update on
// the pooled connection is committed (seen from another connection) and lands
// in the core-banking database.
TEST(SqlConsole, SessionChangesStayOnTheConsolesConnection) {
  TARVIK_REQUIRE_DB();
  Console c({}, true, /*one_connection=*/true);
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.main->Exec("CREATE TABLE status_pelaporan (prefix_table VARCHAR(20) PRIMARY KEY, status VARCHAR(10))"));
  ASSERT_TRUE(c.main->Exec("INSERT INTO status_pelaporan VALUES ('202401_0', 'proses')"));
  for (const std::string& sql :
       {std::string("SET autocommit=0"), "USE " + database::Quote(c.dbs.sys_name),
        std::string("SET @@session.sql_mode = 'STRICT_ALL_TABLES'"), std::string("START TRANSACTION")})
    EXPECT_EQ(c.Ask(sql)["responseCode"], "00") << sql;

  auto upd = c.main->Exec("UPDATE status_pelaporan SET status = ? WHERE prefix_table = ?", "selesai", "202401_0");
  ASSERT_TRUE(upd) << upd.error().Message();
  EXPECT_EQ(upd->affected, 1u);
  auto seen = c.dbs.server->QueryRow("SELECT status FROM " + database::Qualified(c.dbs.main_name, "status_pelaporan"));
  ASSERT_TRUE(seen && *seen);
  EXPECT_EQ((**seen)[0].Text(), "selesai");
  auto session = c.main->QueryRow("SELECT DATABASE(), @@autocommit, @@session.sql_mode");
  ASSERT_TRUE(session && *session);
  EXPECT_EQ((**session)[0].Text(), c.dbs.main_name);
  EXPECT_EQ((**session)[1].AsInt(), 1);
  EXPECT_EQ((**session)[2].Text(), "NO_ENGINE_SUBSTITUTION");
}

}  // namespace
}  // namespace tarvik
