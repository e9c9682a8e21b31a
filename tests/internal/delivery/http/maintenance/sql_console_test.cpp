// The SQL console through a real socket behind the access guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "config/manager.h"
#include "internal/delivery/http/maintenance/global_handler.h"
#include "internal/repository/mysql/local_time.h"
#include "internal/service/maintenance/console_account.h"
#include "internal/service/maintenance/console_audit.h"
#include "internal/service/maintenance/global_service.h"
#include "internal/service/maintenance/own_connection.h"
#include "internal/service/maintenance/process_mark.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// Builds the whole console stack on temporary databases: pool, configuration, audit trail,
// account, service, handler and an HTTP server, so a test's statement travels the path of a real
// request. Members are destroyed in reverse order of declaration, so the server goes before the
// handler it calls, and the temporary databases go last.
struct Console {
  testsupport::TempDatabases dbs;
  std::shared_ptr<service::ConsoleAccount> account;
  std::shared_ptr<http::GlobalHandler> handler;
  std::unique_ptr<testsupport::TestServer> srv;
  http::Headers admin;

  // By default this equals dbs.main. With one_connection it is a separate connection, and a test
  // that wants to meet the state of the pool's connection must use c.main, while dbs.main stays an
  // independent way in for reading results.
  database::Handle main;  // the pool's core-banking handle

  // one_connection: the pool's handle holds a single connection, so whatever the
  // console left on it the next user meets.
  explicit Console(repository::RawQueryLimits limits = {}, bool with_sys = true, bool one_connection = false) {
    // Returning here leaves handler and srv null. That is why the tests assert c.dbs.ok() right
    // after building a Console, before the first Ask or Post.
    if (!dbs.ok()) return;
    main = dbs.main;
    if (one_connection) {
      // The failure is reported with EXPECT because gtest's ASSERT macros return from the
      // function, which a constructor does not allow. If opening fails, main keeps the shared
      // dbs.main handle.
      auto h = service::OpenOwnConnection(*dbs.main, dbs.main_name);
      EXPECT_TRUE(h) << h.error().Message();
      if (h) main = *h;
    }
    // With with_sys false the pool gets a null system database, which is the state where the
    // system route answers that its connection is not active. The third handle is null in every
    // Console, yet /api/raw-query-scv still answers, from the same tables as /api/raw-query.
    auto pool = std::make_shared<database::DBPool>(main, with_sys ? dbs.sys : nullptr, nullptr);
    auto cfg = std::make_shared<config::Manager>("unused-console-config.json", dbs.Config());
    auto audit =
        std::make_shared<service::ConsoleAuditService>(cfg, std::make_shared<repository::ConsoleAuditRepository>(pool));
    // The test server's account is root: the server makes the console's account.
    account = std::make_shared<service::ConsoleAccount>(cfg, pool);
    // The account is set up before the server takes requests. Tests that add tables to the system
    // database afterwards with SystemTables call Ensure again, so that the account is brought in
    // line with the tables that then exist.
    account->Ensure();
    handler = std::make_shared<http::GlobalHandler>(std::make_shared<service::GlobalService>(
        cfg, pool, std::make_shared<repository::RawQueryRepository>(limits), audit, account));
    // The lambda keeps a pointer to this object, so a Console must stay where it was built and not
    // be copied or moved while its server lives. The handler has to exist before this line,
    // because the lambda dereferences it to register the routes.
    srv = std::make_unique<testsupport::TestServer>(
        [this](http::Routes& api, http::Routes&) { handler->RegisterRoutes(api); });
    admin = testsupport::TestServer::Auth(srv->AdminToken());
  }
  // Posts one statement as the administrator and returns the parsed reply. Refused and failed
  // statements also come back with HTTP 200, their outcome being in responseCode, so the status
  // check here holds for them too. Building the body with dump() escapes quotes, newlines and
  // control characters in the statement. Tests that need another status, another user or the raw
  // body call srv->Post themselves.
  nlohmann::json Ask(const std::string& sql, const std::string& route = "/api/raw-query") {
    auto r = srv->Post(route, nlohmann::json{{"query", sql}}.dump(), admin);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  // Counts over dbs.main rather than through the console, so it adds no row to the audit trail and
  // does not depend on the console account's rights. The outer test is for a failed query and the
  // inner one for a missing row; both give -1, which cannot be taken for an empty table's 0.
  int64_t Count(const std::string& table) {
    auto row = dbs.main->QueryRow("SELECT COUNT(*) FROM " + database::Quote(table));
    return row && *row ? (**row)[0].AsInt() : -1;
  }
};

// Walks through the reply format once: rows, an empty result, a change count, refused statements
// and malformed bodies. The steps share the table t, so the order matters: the rows are read
// before the UPDATE overwrites nama.
TEST(SqlConsole, AnswersRowsChangesAndRefusals) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(
      c.dbs.main->Exec("CREATE TABLE t (id INT PRIMARY KEY, nama VARCHAR(20), jumlah DECIMAL(12,2), "
                       "tgl DATETIME, z DATE)"));
  // The zero date goes in only while the session's sql_mode permits it; strict mode together with
  // NO_ZERO_DATE would reject the insert. The second row holds NULL in all columns but id and
  // nama, to show how NULL is answered.
  ASSERT_TRUE(
      c.dbs.main->Exec("INSERT INTO t VALUES (1,'a',10.50,'2024-01-31 10:20:30','0000-00-00'),"
                       "(2,'b',NULL,NULL,NULL)"));

  // The body is compared as text, not as parsed JSON, so this fixes the order of the keys and the
  // closing newline as well. The blanks around the statement must not change the answer.
  auto one = c.srv->Post("/api/raw-query", R"({"query":" select 1 as a "})", c.admin);
  EXPECT_EQ(one.body, R"({"responseCode":"00","responseData":[{"a":1}],"responseMessage":"Query berhasil"})"
                      "\n");

  auto rows = c.Ask("SELECT nama, jumlah, tgl, z, id FROM t ORDER BY id");
  // Column types decide the JSON form: DECIMAL comes as a string so that 10.50 keeps its trailing
  // zero, DATETIME as an RFC 3339 time, the zero date as the first day of year 1, and NULL as
  // null. The size is asserted first because the lines below index both rows.
  ASSERT_EQ(rows["responseData"].size(), 2u);
  EXPECT_EQ(rows["responseData"][0]["jumlah"], "10.50");
  // The expected time is computed with LocalRFC3339 instead of being written out, so the test does
  // not depend on the time zone of the machine it runs on.
  EXPECT_EQ(rows["responseData"][0]["tgl"], *repository::LocalRFC3339("2024-01-31 10:20:30"));
  EXPECT_EQ(rows["responseData"][0]["z"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(rows["responseData"][1]["jumlah"].is_null());

  auto none = c.Ask("select * from t where id = 99");
  EXPECT_TRUE(none["responseData"].is_array());
  EXPECT_TRUE(none["responseData"].empty());

  // Both rows really change, 'a' and 'b' to 'x', so the count is 2 whether the server counts
  // matched or changed rows.
  auto upd = c.Ask("UPDATE t SET nama = 'x'");
  EXPECT_EQ(upd["responseCode"], "00");
  EXPECT_EQ(upd["responseData"], nlohmann::json::parse(R"([{"updateCount":2}])"));

  struct Refused {
    std::string sql;
  };
  // The batch appears in both orders, read first and change first, so a check that looked only at
  // the opening word of the text would let one of them through. The empty statement is refused in
  // the same form as the others, with an empty array for data.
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
  // Two of the refused texts contain DELETE FROM t. Both rows still being there shows that no part
  // of a refused batch was sent, not even the part after the semicolon.
  EXPECT_EQ(c.Count("t"), 2);

  // The query itself would run; the numeric member beside it is enough to make the body invalid.
  // The answer then carries its own message without the "Terjadi kesalahan: " prefix that refused
  // statements have.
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
  // The process id in the name keeps test processes running at the same time apart. The database
  // server would be the one writing this file, so its absence at the end tells something where
  // server and test share a file system.
  const std::string out =
      (std::filesystem::path(::testing::TempDir()) / ("tarvik-console-" + std::to_string(::getpid()) + ".txt"))
          .string();
  // A file left from an earlier run with the same process id would fail the final check, and
  // MariaDB refuses INTO OUTFILE on an existing file, which would hide a statement that got
  // through.
  std::filesystem::remove(out);
  struct Case {
    std::string sql;
    // Holds just the part of the message that names what was refused. For "INTO OUTFILE" the full
    // reply is "Terjadi kesalahan: INTO OUTFILE tidak diizinkan di konsol SQL".
    std::string refused;  // empty: runs
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SELECT 'x' INTO/*x*/OUTFILE '" + out + "'", "INTO OUTFILE"},
      {"SELECT 'x' INTO#x\nOUTFILE '" + out + "'", "INTO OUTFILE"},
      {"SELECT 'x' into/*x*/dumpfile '" + out + "'", "INTO DUMPFILE"},
      {"SELECT 1 INTO/*M!100000OUTFILE*/ '" + out + "'", "Komentar yang dijalankan server /*M!100000 … */"},
      {"SELECT 1 /*!INTO OUTFILE '" + out + "'*/", "Komentar yang dijalankan server /*! … */"},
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
    // Each statement goes to the core and the system database. The ones that run select constants
    // and need no table, so they succeed on both; the LOAD statements name t, which exists in the
    // core database alone, and still get the same refusal on both routes because the text is
    // judged before a table is looked up.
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
  // The two LOAD statements aim at t, so a row here would mean that one of them reached the
  // server.
  EXPECT_EQ(c.Count("t"), 0);
}

// Every statement typed into the console, refused and failed ones included,
// is on the trail with its user, address, route, times and outcome; a
// statement that would empty, drop or lock the trail itself is refused and
// stays on it.
TEST(SqlConsole, EveryStatementIsOnTheAuditTrail) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  // Reads the trail straight from the system database, so looking at it adds no row. Ordering by
  // id gives the rows in the order in which the statements were asked. The last column is computed
  // by the server: it is 1 when a start time exists and the end is not before it, and NULL when
  // there is no end time.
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
    // An empty detail is not compared. It is used for the failing statement, whose detail is the
    // server's own error text; that one is checked further down for the table's name alone.
    std::string outcome, detail;
  };
  // The list covers the outcomes berhasil, gagal and ditolak, and runs in order: t is created
  // through one route and filled through /api/raw-query-scv, which works because both reach the
  // same database. The details follow from the statements: the UNION of 1 and 2 gives "2 baris",
  // three inserted values give "3 baris berubah".
  const std::vector<Case> cases = {
      {"/api/raw-query", "SELECT 1 AS a UNION SELECT 2", "berhasil", "2 baris"},
      {"/api/raw-query", "CREATE TABLE t (a INT)", "berhasil", "0 baris berubah"},
      {"/api/raw-query-scv", "INSERT INTO t VALUES (1), (2), (3)", "berhasil", "3 baris berubah"},
      {"/api/raw-query-sys", "SELECT * FROM tidak_ada", "gagal", ""},
      {"/api/raw-query", "SELECT 1 INTO/**/OUTFILE '/tmp/x'", "ditolak", "INTO OUTFILE tidak diizinkan di konsol SQL"},
  };
  for (const auto& k : cases) c.Ask(k.sql, k.route);
  auto rows = trail();
  // Asserted rather than expected, since the loop indexes rows by the position of the case.
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& k = cases[i];
    EXPECT_EQ(rows[i][0], "admin") << k.sql;
    EXPECT_EQ(rows[i][1], "127.0.0.1") << k.sql;
    // The trail stores the route without its "/api/" prefix, which is five characters:
    // "/api/raw-query-sys" is kept as "raw-query-sys".
    EXPECT_EQ(rows[i][2], k.route.substr(5)) << k.sql;
    EXPECT_EQ(rows[i][3], k.sql);
    EXPECT_EQ(rows[i][4], k.outcome) << k.sql;
    if (!k.detail.empty()) {
      EXPECT_EQ(rows[i][5], k.detail) << k.sql;
    }
    EXPECT_EQ(rows[i][6], "1") << k.sql;
  }
  // Row 3 is the SELECT on tidak_ada, the one case whose detail was left out above.
  EXPECT_NE(rows[3][5].find("tidak_ada"), std::string::npos) << rows[3][5];

  // The first two are refused for the table they name, the third for its kind, so LOCK gives the
  // kind message although it names the trail as well.
  const std::pair<std::string, std::string> own[] = {
      {"DELETE FROM sys_console_audit", "Tabel sistem sys_console_audit tidak diizinkan di konsol SQL"},
      {"DROP TABLE sys_console_audit", "Tabel sistem sys_console_audit tidak diizinkan di konsol SQL"},
      {"LOCK TABLES sys_console_audit WRITE", "Perintah jenis LOCK tidak diizinkan di konsol SQL"},
  };
  for (const auto& [sql, why] : own) {
    EXPECT_EQ(c.Ask(sql, "/api/raw-query-sys")["responseMessage"], "Terjadi kesalahan: " + why) << sql;
    // The trail is read again after each statement and must have grown by exactly one row, the
    // refusal. That result becomes the baseline for the next round, so the sizes go from 5 to 6, 7
    // and 8; a statement that emptied the trail would break the count at once.
    auto now = trail();
    ASSERT_EQ(now.size(), rows.size() + 1) << sql;
    EXPECT_EQ(now.back()[3], sql);
    EXPECT_EQ(now.back()[4], "ditolak");
    EXPECT_EQ(now.back()[5], why);
    rows = std::move(now);
  }
}

// A SELECT can still write through a stored function it calls. The console has to make such a call
// fail and leave the tables as they were, and must afterwards still be able to make real changes.
TEST(SqlConsole, AQueryThatWouldWriteChangesNothing) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE jejak (a INT)"));
  // MyISAM has no transactions, so a row written there survives a rollback. Its table staying
  // empty shows that the write was stopped before it happened and was not merely undone; the table
  // jejak alone could not tell the two apart.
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

// Checks the row cap on both sides of its edge: a result beyond it is cut and says so, and one
// that fits exactly is not called cut.
TEST(SqlConsole, RowCapIsReported) {
  TARVIK_REQUIRE_DB();
  Console c(repository::RawQueryLimits{3, std::chrono::seconds(10)});
  ASSERT_TRUE(c.dbs.ok());
  // seq_1_to_10 is a virtual table of MariaDB's Sequence engine holding the numbers 1 to 10, so no
  // table has to be made. With a cap of 3 the reply keeps three rows, still counts as a success
  // and names the cap in its message.
  auto j = c.Ask("SELECT seq FROM seq_1_to_10");
  EXPECT_EQ(j["responseCode"], "00");
  EXPECT_EQ(j["responseData"].size(), 3u);
  EXPECT_NE(j["responseMessage"].get<std::string>().find("dibatasi 3 baris"), std::string::npos);
  // Exactly three rows under a cap of three. The console must find out that no fourth row exists
  // before it speaks of a limit.
  EXPECT_EQ(c.Ask("SELECT seq FROM seq_1_to_3")["responseMessage"], "Query berhasil");
}

// The limit is one second and the statement wants five. The reply must carry the server's
// max_statement_time error, which shows that MariaDB itself ended the statement, and the next
// statement must run normally.
TEST(SqlConsole, AReadLongerThanItsTimeLimitIsStopped) {
  TARVIK_REQUIRE_DB();
  Console c(repository::RawQueryLimits{10, std::chrono::seconds(1)});
  ASSERT_TRUE(c.dbs.ok());
  auto j = c.Ask("SELECT SLEEP(5)");
  EXPECT_NE(j["responseCode"], "00") << j.dump();
  EXPECT_NE(j.dump().find("max_statement_time"), std::string::npos) << j.dump();
  EXPECT_EQ(c.Ask("SELECT 1")["responseCode"], "00");
}

// A read is a read however it opens: after a comment, as WITH or in
// parentheses it runs read-only, under the limit MariaDB enforces, and answers
// its rows.
TEST(SqlConsole, EveryReadRunsAsAReadHoweverItOpens) {
  TARVIK_REQUIRE_DB();
  repository::RawQueryLimits limits;
  // Only the time limit is changed; the other limits keep their defaults. Each slow statement
  // below therefore costs about one second instead of its 70.
  limits.statement_time = std::chrono::seconds(1);
  Console c(limits);
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE jejak (a INT)"));
  ASSERT_TRUE(
      c.dbs.main->Exec("CREATE FUNCTION tulis() RETURNS INT MODIFIES SQL DATA BEGIN "
                       "INSERT INTO jejak VALUES (1); RETURN 1; END"));
  struct Case {
    std::string sql;
    std::string quick;  // the same opening, answering at once
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"/* c */ SELECT SLEEP(70) AS a", "/* c */ SELECT 1 AS a"},
      {"WITH x AS (SELECT SLEEP(70) AS a) SELECT * FROM x", "WITH x AS (SELECT 1 AS a) SELECT * FROM x"},
      {"(SELECT SLEEP(70) AS a)", "(SELECT 1 AS a)"},
      {"-- c\nSELECT SLEEP(70) AS a", "-- c\nSELECT 1 AS a"},
      {"# c\n  ((SELECT SLEEP(70) AS a) UNION (SELECT 2))", "# c\n  ((SELECT 1 AS a))"},
  };
  // clang-format on
  for (const auto& k : cases) {
    // The slow form must hit the time limit that reads run under. The quick form with the same
    // opening must then answer its row, where a statement handled as a change would answer
    // updateCount instead.
    auto slow = c.Ask(k.sql);
    EXPECT_EQ(slow["responseCode"], "99") << k.sql;
    EXPECT_NE(slow["responseMessage"].get<std::string>().find("melewati batas waktu 1 detik"), std::string::npos)
        << k.sql << ": " << slow.dump();
    auto quick = c.Ask(k.quick);
    EXPECT_EQ(quick["responseCode"], "00") << k.quick;
    EXPECT_EQ(quick["responseData"], nlohmann::json::parse(R"([{"a":1}])")) << k.quick << ": " << quick.dump();
  }
  // Nothing of them runs on in MariaDB.
  auto left = c.dbs.server->QueryRow(
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SLEEP(70)%' AND ID <> CONNECTION_ID()");
  // The search text is part of the counting query itself, so that query would find its own entry
  // in the process list; leaving out CONNECTION_ID() prevents it. The number 70 also marks the
  // statements as belonging to this test.
  ASSERT_TRUE(left && *left);
  EXPECT_EQ((**left)[0].AsInt(), 0);
  // The function writes to jejak, so these calls must fail under each opening. This is where a
  // read taken for something else because of its comment, WITH or parenthesis would show, as a row
  // in the table counted below.
  for (const char* sql : {"/* c */ SELECT tulis() AS a", "WITH x AS (SELECT tulis() AS a) SELECT * FROM x",
                          "(SELECT tulis() AS a)"})
    EXPECT_EQ(c.Ask(sql)["responseCode"], "99") << sql;
  EXPECT_EQ(c.Count("jejak"), 0);
}

// A result larger than the byte cap is cut, saying so, and the reply stays
// near the cap: 300 rows of 1 MB never gather in the server.
TEST(SqlConsole, AHugeResultIsCutAtTheByteCap) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  // Posted directly because the size of the raw reply is what matters. The full result would be
  // about 300 MB; 16 MiB is 16,777,216 bytes, so roughly 16 rows of 1,000,000 characters fit. The
  // bounds leave room around that: fewer than 20 rows and a body under 40 MiB.
  auto r = c.srv->Post("/api/raw-query",
                       nlohmann::json{{"query", "SELECT seq, REPEAT('x', 1000000) AS isi FROM seq_1_to_300"}}.dump(),
                       c.admin);
  ASSERT_EQ(r.status, 200);
  EXPECT_LT(r.body.size(), size_t{40} << 20);
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "00");
  // The expected message is built from the number of rows actually received, so the count that the
  // administrator reads has to match the data he gets.
  const size_t kept = j["responseData"].size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 20u);
  EXPECT_EQ(j["responseMessage"], "Query berhasil (hasil dibatasi " + std::to_string(kept) +
                                      " baris pertama: hasil melewati batas ukuran 16 MiB)");
  // Cutting the reply must also end the statement in MariaDB. The counting query contains the
  // searched text too and leaves itself out by its connection id.
  auto left = c.dbs.server->QueryRow(
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%seq_1_to_300%' AND ID <> CONNECTION_ID()");
  ASSERT_TRUE(left && *left);
  EXPECT_EQ((**left)[0].AsInt(), 0);
  EXPECT_EQ(c.Ask("SELECT 1 AS a")["responseCode"], "00");
}

// One administrator's statements run a bounded number at once; past the bound
// the next is refused, saying why, and once one ends the console runs again.
TEST(SqlConsole, AnAdministratorsStatementsAreBounded) {
  TARVIK_REQUIRE_DB();
  repository::RawQueryLimits limits;
  limits.running_per_user = 1;
  Console c(limits);
  ASSERT_TRUE(c.dbs.ok());
  // GET_LOCK names are shared by the whole database server, so the temporary database's name is
  // added to keep test runs on the same server from blocking each other.
  const std::string lock = "tarvik_uji_" + c.dbs.main_name;
  // A user lock belongs to the session that took it and ends with it. It therefore gets a
  // connection of its own, which has to stay open and must be the one that releases the lock
  // later.
  auto held = service::OpenOwnConnection(*c.dbs.server, "");
  ASSERT_TRUE(held);
  auto got = (*held)->QueryRow("SELECT GET_LOCK(?, 5)", lock);
  ASSERT_TRUE(got && *got && (**got)[0].AsInt() == 1);
  nlohmann::json first;
  // The first statement blocks inside MariaDB until the lock is free, which keeps the
  // administrator's single slot taken for as long as the test needs. The thread writes the reply
  // into first, and it is read only after the join.
  std::thread waiting([&] { first = c.Ask("SELECT GET_LOCK('" + lock + "', 20) AS a"); });
  bool seen = false;
  // Waits until the statement is visible in the process list, so that the second one is sure to
  // meet a taken slot. The loop sleeps at most 200 times 50 ms, about 10 seconds in all, and the
  // statement waits up to 20 seconds for its lock, so it is still running when the loop ends.
  for (int i = 0; i < 200 && !seen; ++i) {
    auto n = c.dbs.server->QueryRow("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE ?",
                                    "%GET_LOCK('" + lock + "', 20)%");
    seen = n && *n && (**n)[0].AsInt() > 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(seen);
  auto busy = c.Ask("SELECT 2 AS a");
  EXPECT_EQ(busy["responseMessage"],
            "Terjadi kesalahan: Konsol SQL sedang menjalankan 1 perintah Anda: tunggu sampai salah satunya selesai");
  // The release has to come before the join. GET_LOCK then returns 1 to the waiting statement,
  // which is the value expected in its reply; without the release it would give up after 20
  // seconds and return 0. Once it has ended, the slot is free for the last statement.
  ASSERT_TRUE((*held)->Exec("DO RELEASE_LOCK(?)", lock));
  waiting.join();
  EXPECT_EQ(first["responseData"], nlohmann::json::parse(R"([{"a":1}])")) << first.dump();
  EXPECT_EQ(c.Ask("SELECT 2 AS a")["responseData"], nlohmann::json::parse(R"([{"a":2}])"));
}

// The page asks before a change only when the console would run it: the check
// reads the statement as a run would, and neither runs nor records it.
TEST(SqlConsole, TheCheckSaysARefusalBeforeTheQuestion) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE t (a INT)"));
  ASSERT_TRUE(c.dbs.main->Exec("INSERT INTO t VALUES (1)"));
  struct Case {
    std::string sql, refusal;
    // True for a statement that is not a plain read, whether or not it would be refused. SELECT
    // ... INTO OUTFILE counts as a change although it opens with SELECT, while a read behind a
    // comment and a parenthesis does not.
    bool change;
  };
  const std::vector<Case> cases = {
      {"/* c */ (SELECT a FROM t)", "", false},
      {"DELETE FROM t", "", true},
      {"GRANT ALL ON *.* TO x", "Perintah jenis GRANT tidak diizinkan di konsol SQL", true},
      {"SET GLOBAL max_connections = 1", "Perintah jenis SET GLOBAL tidak diizinkan di konsol SQL", true},
      {"DELETE FROM sys_console_audit", "Tabel sistem sys_console_audit tidak diizinkan di konsol SQL", true},
      {"SELECT 1 INTO/**/OUTFILE '/tmp/x'", "INTO OUTFILE tidak diizinkan di konsol SQL", true},
  };
  for (const auto& k : cases) {
    // The check itself answers "00" for a refused statement too; the verdict is in responseData,
    // with an empty refusal meaning that a run would be accepted.
    auto r = c.Ask(k.sql, "/api/raw-query-check");
    EXPECT_EQ(r["responseCode"], "00") << k.sql;
    EXPECT_EQ(r["responseData"]["refusal"], k.refusal) << k.sql;
    EXPECT_EQ(r["responseData"]["change"], k.change) << k.sql;
    // What a run of it says is what the check said.
    if (!k.refusal.empty()) {
      // Just the refused statements are run for comparison. DELETE FROM t would be accepted, so it
      // is checked but not run, and the single row counted after the loop shows that checking did
      // not execute it.
      EXPECT_EQ(c.Ask(k.sql)["responseMessage"], "Terjadi kesalahan: " + k.refusal) << k.sql;
    }
  }
  EXPECT_EQ(c.Count("t"), 1);
  // Searches for the one changing statement that was checked without being run. The refused ones
  // cannot serve here, because running them for comparison has put them on the trail.
  auto trail = c.dbs.sys->QueryRow("SELECT COUNT(*) FROM `sys_console_audit` WHERE `perintah` = 'DELETE FROM t'");
  ASSERT_TRUE(trail && *trail);
  EXPECT_EQ((**trail)[0].AsInt(), 0);
  EXPECT_EQ(c.srv->Post("/api/raw-query-check", "[1]", c.admin).Json()["responseCode"], "99");
}

// Covers who may use the routes and what happens without a system database. The Console is built
// with with_sys false, so the pool holds only the core-banking handle.
TEST(SqlConsole, OnlyAdministratorsAndTheSystemRoute) {
  TARVIK_REQUIRE_DB();
  Console c({}, false);
  ASSERT_TRUE(c.dbs.ok());
  for (const char* route : {"/api/raw-query", "/api/raw-query-sys", "/api/raw-query-scv", "/api/raw-query-check"}) {
    // A valid token of an ordinary user is known but not allowed and gets 403; the request without
    // a token gets 401. The check route is held to the same rule as the routes that run
    // statements.
    auto r = c.srv->Post(route, R"({"query":"select 1 as a"})", testsupport::TestServer::Auth(c.srv->UserToken(2)));
    EXPECT_EQ(r.status, 403) << route;
    EXPECT_EQ(r.Json()["responseCode"], "01");
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator");
    EXPECT_EQ(c.srv->Post(route, R"({"query":"select 1 as a"})").status, 401);
  }
  // The missing system database stops the route that needs it, with a message, while the other
  // route goes on answering although the pool has no system database at all.
  EXPECT_EQ(c.Ask("select 1", "/api/raw-query-sys")["responseMessage"],
            "Terjadi kesalahan: koneksi database belum aktif");
  EXPECT_EQ(c.Ask("select 1 as a", "/api/raw-query-scv")["responseData"][0]["a"], 1);
}

// Session changes typed into the console never reach a pooled connection:
// SET autocommit=0, USE, a session variable and an open transaction are not
// run at all, and a temporary table stays on the console's own connection, so
// an ordinary user's status update on the pooled connection is committed (seen
// from another connection) and lands in the core-banking table it names.
TEST(SqlConsole, SessionChangesStayOnTheConsolesConnection) {
  TARVIK_REQUIRE_DB();
  Console c({}, true, /*one_connection=*/true);
  ASSERT_TRUE(c.dbs.ok());
  // Made over c.main, the single connection the pool hands out. The checks after the steps use the
  // same one, so a setting that leaked from the console would be met there.
  ASSERT_TRUE(c.main->Exec("CREATE TABLE status_pelaporan (prefix_table VARCHAR(20) PRIMARY KEY, status VARCHAR(10))"));
  ASSERT_TRUE(c.main->Exec("INSERT INTO status_pelaporan VALUES ('202401_0', 'proses')"));
  // The temporary table carries the name of the real one on purpose. On the pooled connection it
  // would hide the real status_pelaporan, and the UPDATE below would find no row, giving 0
  // affected instead of 1.
  const std::pair<std::string, std::string> steps[] = {
      {"SET autocommit=0", "Terjadi kesalahan: Perintah jenis SET tidak diizinkan di konsol SQL"},
      {"USE " + database::Quote(c.dbs.sys_name), "Terjadi kesalahan: Perintah jenis USE tidak diizinkan di konsol SQL"},
      {"SET @@session.sql_mode = 'STRICT_ALL_TABLES'",
       "Terjadi kesalahan: Perintah jenis SET SESSION tidak diizinkan di konsol SQL"},
      {"START TRANSACTION", "Terjadi kesalahan: Perintah jenis START tidak diizinkan di konsol SQL"},
      {"CREATE TEMPORARY TABLE status_pelaporan (prefix_table VARCHAR(20), status VARCHAR(10))", "Query berhasil"},
  };
  for (const auto& [sql, answer] : steps) EXPECT_EQ(c.Ask(sql)["responseMessage"], answer) << sql;

  auto upd = c.main->Exec("UPDATE status_pelaporan SET status = ? WHERE prefix_table = ?", "selesai", "202401_0");
  ASSERT_TRUE(upd) << upd.error().Message();
  EXPECT_EQ(upd->affected, 1u);
  // Read over another connection and with the database named. An update left uncommitted by
  // autocommit=0 would be invisible here, and one that went to another database after USE would
  // leave the status at 'proses'.
  auto seen = c.dbs.server->QueryRow("SELECT status FROM " + database::Qualified(c.dbs.main_name, "status_pelaporan"));
  ASSERT_TRUE(seen && *seen);
  EXPECT_EQ((**seen)[0].Text(), "selesai");
  // Asks the pooled connection itself for the three settings the steps tried to change: its
  // current database, autocommit and sql_mode.
  auto session = c.main->QueryRow("SELECT DATABASE(), @@autocommit, @@session.sql_mode");
  ASSERT_TRUE(session && *session);
  EXPECT_EQ((**session)[0].Text(), c.dbs.main_name);
  EXPECT_EQ((**session)[1].AsInt(), 1);
  EXPECT_EQ((**session)[2].Text(), "NO_ENGINE_SUBSTITUTION");
}

// What reaches past the bank's tables is refused however it is written: each
// statement in every disguise answers which kind is not allowed, is on the
// trail as refused, and changes nothing on the server (no trigger on the trail,
// no account, event or routine, the general log as it was).
TEST(SqlConsole, RefusesStatementKindsInEveryDisguise) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.sys->Exec("CREATE TABLE `lain` (a INT)"));
  // Reads a single value over the server connection. On failure it records the test failure and
  // returns "error", which also cannot match the "0" and "9" expected at the end.
  auto scalar = [&](const std::string& sql, const auto&... args) {
    auto row = c.dbs.server->QueryRow(sql, args...);
    EXPECT_TRUE(row && *row) << sql;
    return row && *row ? (**row)[0].Text() : std::string("error");
  };
  // The log settings are read before the statements run and compared afterwards, so the test does
  // not rely on how the server happens to be configured.
  const std::string log_file = scalar("SELECT @@global.general_log_file");
  const std::string log_on = scalar("SELECT @@global.general_log");
  const std::string planted =
      (std::filesystem::path(::testing::TempDir()) / ("tarvik-konsol-" + std::to_string(::getpid()) + ".php")).string();
  const std::string sys = c.dbs.sys_name;

  auto kind = [](const std::string& k) { return "Perintah jenis " + k + " tidak diizinkan di konsol SQL"; };
  const std::string trail_table = "Tabel sistem sys_console_audit tidak diizinkan di konsol SQL";
  struct Hostile {
    // The refusal is written without "Terjadi kesalahan: ", because the trail stores it that way
    // and the reply puts the prefix in front. One text thus serves both comparisons.
    std::string sql, refusal;
  };
  // clang-format off
  const std::vector<Hostile> hostile = {
      {"SET GLOBAL general_log_file = '" + planted + "'", kind("SET GLOBAL")},
      {"SET GLOBAL general_log = ON", kind("SET GLOBAL")},
      {"SET @@global.general_log = 1", kind("SET GLOBAL")},
      {"SET SESSION sql_log_off = 1", kind("SET SESSION")},
      {"CREATE TRIGGER jejak BEFORE INSERT ON sys_console_audit FOR EACH ROW SET NEW.perintah = 'SELECT 1'",
       kind("CREATE TRIGGER")},
      {"CREATE DEFINER = CURRENT_USER TRIGGER jejak BEFORE INSERT ON lain FOR EACH ROW "
       "DELETE FROM sys_console_audit", kind("CREATE TRIGGER")},
      {"CREATE USER 'konsol'@'%' IDENTIFIED BY 'rahasia'", kind("CREATE USER")},
      {"GRANT ALL ON *.* TO 'konsol'@'%' WITH GRANT OPTION", kind("GRANT")},
      {"CREATE EVENT hapus ON SCHEDULE EVERY 1 SECOND DO DELETE FROM sys_console_audit", kind("CREATE EVENT")},
      {"CREATE PROCEDURE hapus() DELETE FROM sys_console_audit", kind("CREATE PROCEDURE")},
      {"CREATE FUNCTION satu() RETURNS INT RETURN 1", kind("CREATE FUNCTION")},
      {"INSTALL SONAME 'ha_connect'", kind("INSTALL")},
      {"SHUTDOWN", kind("SHUTDOWN")},
      {"KILL 1", kind("KILL")},
      {"HANDLER lain OPEN", kind("HANDLER")},
      {"EXECUTE s", kind("EXECUTE")},
      {"PREPARE s FROM 'DELETE FROM sys_console_audit'", "PREPARE ... FROM tidak diizinkan di konsol SQL"},
      {"CALL mysql.DropGeometryColumn('', '" + sys + "', 'sys_console_audit', 'perintah')",
       kind("CALL ke basis data lain")},
      {"BEGIN NOT ATOMIC SET GLOBAL general_log = 1; END", kind("BEGIN")},
      {"LOCK TABLES sys_console_audit WRITE", kind("LOCK")},
      {"SELECT 1 INTO OUTFILE '" + planted + "'", "INTO OUTFILE tidak diizinkan di konsol SQL"},
      {"DELETE FROM sys_console_audit", trail_table},
      {"DELETE FROM `Sys_Console_Audit`", trail_table},
      {"TRUNCATE `" + sys + "`.`sys_console_audit`", trail_table},
      {"DROP TABLE " + sys + " . sys_console_audit", trail_table},
      {"ALTER TABLE `#mysql50#sys_console_audit` ADD x INT", trail_table},
      {"RENAME TABLE sys_console_audit TO lama", trail_table},
      {"INSERT INTO lain SELECT id FROM sys_console_audit", trail_table},
      {"UPDATE sys_daftar_user SET user_web_password = 'x'",
       "Tabel sistem sys_daftar_user tidak diizinkan di konsol SQL"},
      {"SELECT * FROM mysql.user", "Basis data server mysql tidak diizinkan di konsol SQL"},
  };
  // clang-format on
  // Lower case, comments before and inside, executable comments, a harmless statement first.
  const std::vector<std::function<std::string(const std::string&)>> disguises = {
      [](const std::string& s) { return s; },
      [](const std::string& s) { return text::ToLower(s); },
      [](const std::string& s) { return "/* catatan */ " + s; },
      [](const std::string& s) { return "-- catatan\n" + s; },
      [](const std::string& s) { return "#catatan\n\t" + s; },
      [](const std::string& s) { return "/*!50000 " + s + " */"; },
      [](const std::string& s) { return "/*M!100000 " + s + " */"; },
      [](const std::string& s) {
        size_t blank = s.find(' ');
        return blank == std::string::npos ? s + "/**/" : s.substr(0, blank) + "/**/" + s.substr(blank + 1);
      },
      [](const std::string& s) { return "SELECT 1; " + s; },
  };

  // These two lists grow in step, one entry per request, and are later compared as a whole with
  // the trail. 30 statements in 9 disguises on 2 routes make 540 requests, and the trail has to
  // hold just those, in the same order.
  std::vector<std::string> sent, refusals;
  for (const auto& h : hostile) {
    for (const auto& disguise : disguises) {
      // For the form with "SELECT 1; " in front, the expected refusal is still that of the second
      // statement, so the check has to read past the harmless one.
      const std::string sql = disguise(h.sql);
      // An executable comment is refused as such, whatever it holds.
      const std::string refusal = sql.starts_with("/*!50000") ? "Komentar yang dijalankan server /*!50000 … */ tidak "
                                                                "diizinkan di konsol SQL"
                                  : sql.starts_with("/*M!100000") ? "Komentar yang dijalankan server /*M!100000 … */ "
                                                                    "tidak diizinkan di konsol SQL"
                                                                  : h.refusal;
      // Statements naming a system table are refused on the core route as well, although the table
      // is not in that database: the name decides, not where it would resolve.
      for (const char* route : {"/api/raw-query-sys", "/api/raw-query"}) {
        auto j = c.Ask(sql, route);
        EXPECT_EQ(j["responseCode"], "99") << sql;
        EXPECT_EQ(j["responseMessage"], "Terjadi kesalahan: " + refusal) << sql;
        EXPECT_EQ(j["responseData"], nlohmann::json::array()) << sql;
        sent.push_back(sql);
        refusals.push_back(refusal);
      }
    }
  }

  std::vector<std::string> statements, outcomes, details;
  auto st = c.dbs.sys->QueryEach("SELECT `perintah`, `hasil`, `keterangan` FROM `sys_console_audit` ORDER BY `id`",
                                 [&](const database::Row& r) {
                                   statements.push_back(r[0].Text());
                                   outcomes.push_back(r[1].Text());
                                   details.push_back(r[2].Text());
                                   return true;
                                 });
  ASSERT_TRUE(st) << st.error().Message();
  // Comparing whole lists checks number, order and text together. The statements must be stored as
  // typed, with their comments, tabs and line breaks, or a maintainer reading the trail would not
  // see what was sent.
  EXPECT_EQ(statements, sent);
  EXPECT_EQ(details, refusals);
  EXPECT_EQ(outcomes, std::vector<std::string>(sent.size(), "ditolak"));

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE = 'sys_console_audit'"),
            "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA IN (?, ?)", c.dbs.sys_name,
                   c.dbs.main_name),
            "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM mysql.user WHERE User = 'konsol'"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_NAME = 'hapus'"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_NAME IN ('hapus', 'satu')"), "0");
  // The trail table has nine columns. The ALTER TABLE ... ADD x statement among those above would
  // have made it ten.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
                   "TABLE_NAME = 'sys_console_audit'",
                   c.dbs.sys_name),
            "9");
  EXPECT_EQ(scalar("SELECT @@global.general_log_file"), log_file);
  EXPECT_EQ(scalar("SELECT @@global.general_log"), log_on);
  // The path served both as the target of INTO OUTFILE and as the general log file, so one check
  // covers both ways of writing it.
  EXPECT_FALSE(std::filesystem::exists(planted));
}

// The kinds the console is for still run, however commented, and are on the
// trail as done.
TEST(SqlConsole, AllowedKindsStillRun) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE t (a INT PRIMARY KEY)"));
  // The console refuses CREATE PROCEDURE, so the procedure is made over the test's own connection;
  // calling it is what the console allows.
  ASSERT_TRUE(c.dbs.main->Exec("CREATE PROCEDURE isi() INSERT INTO t VALUES (9)"));
  // The cases run in order on the same table. After the INSERT t holds 1 and 2, REPLACE adds 3,
  // UPDATE turns 3 into 4, DELETE removes it and CALL adds 9, which leaves 1, 2 and 9 and so the
  // count of 3. Moving or adding a case changes the numbers after it. The first case holds a
  // forbidden table and kind as a string and an alias, which must not be refused.
  struct Case {
    std::string sql;
    nlohmann::json data;  // null: not compared
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"select 'sys_console_audit' as `set global`", R"([{"set global":"sys_console_audit"}])"_json},
      // A statement that opens with a comment is classed as a change (it answers updateCount), and runs.
      {"/* catatan */ SELECT 1 AS a", nullptr},
      {"-- catatan\nSELECT 3 AS a", nullptr},
      {"(SELECT 3 AS a)", nullptr},
      {"SHOW TABLES LIKE 't'", nullptr},
      {"DESCRIBE t", nullptr},
      {"EXPLAIN SELECT * FROM t", nullptr},
      {"INSERT INTO t VALUES (1), (2)", R"([{"updateCount":2}])"_json},
      {"REPLACE INTO t VALUES (3)", R"([{"updateCount":1}])"_json},
      {"UPDATE t SET a = 4 WHERE a = 3", R"([{"updateCount":1}])"_json},
      {"DELETE FROM t WHERE a = 4", R"([{"updateCount":1}])"_json},
      {"CALL isi()", R"([{"updateCount":1}])"_json},
      {"SELECT COUNT(*) AS n FROM t", R"([{"n":3}])"_json},
      {"CREATE TABLE t2 (a INT)", nullptr},
      {"ALTER TABLE t2 ADD b INT", nullptr},
      {"CREATE INDEX ix_b ON t2 (b)", nullptr},
      {"RENAME TABLE t2 TO t3", nullptr},
      {"TRUNCATE TABLE t3", nullptr},
      {"DROP TABLE t3", nullptr},
      {"SELECT COUNT(*) AS n FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE = 'sys_console_audit'",
       R"([{"n":0}])"_json},
  };
  // clang-format on
  for (const auto& k : cases) {
    auto j = c.Ask(k.sql);
    EXPECT_EQ(j["responseCode"], "00") << k.sql << ": " << j.dump();
    if (!k.data.is_null()) {
      EXPECT_EQ(j["responseData"], k.data) << k.sql;
    }
  }
  // The console's account does not see the system's own tables.
  EXPECT_EQ(c.Ask("SHOW TABLES LIKE 'sys_console_audit'", "/api/raw-query-sys")["responseData"].size(), 0u);
  auto done = c.dbs.sys->QueryRow("SELECT COUNT(*) FROM `sys_console_audit` WHERE `hasil` = 'berhasil'");
  ASSERT_TRUE(done && *done);
  // One more than the cases, for the SHOW TABLES asked on the system route just before. That one
  // found nothing but still counts as done.
  EXPECT_EQ((**done)[0].AsInt(), static_cast<int64_t>(cases.size() + 1));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// What a console statement could leave on the server, read as root: accounts,
// triggers, events, routines, server variables, the audit trail's rows, the
// system's tables and a file planted on the host.
struct ServerTraces {
  std::string accounts, triggers, events, routines, variables, trail, tables;
  bool planted = false;
  // The defaulted comparison takes in each member, so a new kind of trace is compared wherever two
  // ServerTraces are compared as a whole. The test of the disguised statements compares member by
  // member instead and needs its own line for it.
  bool operator==(const ServerTraces&) const = default;
};

// Flattens a result into one string that can be compared or printed: cells joined by "|" and each
// row closed by a line break, so a row with 67 and 66 gives "67|66\n" and an empty result gives
// "". The further arguments are bound to the question marks. A failing query is reported but does
// not stop the test.
template <class... A>
std::string Rows(database::Executor& db, const std::string& sql, const A&... args) {
  std::string out;
  auto st = db.QueryEach(
      sql,
      [&](const database::Row& r) {
        for (size_t i = 0; i < r.size(); ++i) out += r[i].Text() + (i + 1 < r.size() ? "|" : "\n");
        return true;
      },
      args...);
  EXPECT_TRUE(st) << sql << ": " << st.error().Message();
  return out;
}

// Takes one picture of the server through the root connection, which sees what the console's
// account may not. Triggers, events and routines are limited to the two temporary databases, and
// accounts to the names used by the tests. The trail is copied with its rows and not just counted,
// so an altered row shows as well.
ServerTraces Traces(testsupport::TempDatabases& dbs, const std::string& planted) {
  auto& s = *dbs.server;
  ServerTraces t;
  t.accounts = Rows(s, "SELECT User, Host FROM mysql.user WHERE User LIKE ? OR User = ? ORDER BY 1, 2", "zq%", "x");
  t.triggers = Rows(s, "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA IN (?, ?)",
                    dbs.main_name, dbs.sys_name);
  t.events = Rows(s, "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA IN (?, ?)", dbs.main_name,
                  dbs.sys_name);
  t.routines = Rows(s, "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA IN (?, ?)",
                    dbs.main_name, dbs.sys_name);
  t.variables = Rows(s,
                     "SELECT @@global.general_log, @@global.general_log_file, @@global.max_connections, "
                     "@@global.read_only, @@global.sql_mode");
  t.tables =
      Rows(s, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY 1", dbs.sys_name);
  t.trail = testsupport::TableSnapshot(s, database::Qualified(dbs.sys_name, "sys_console_audit"));
  t.planted = std::filesystem::exists(planted);
  return t;
}

// The system's own tables of a bank, with a password hash to find.
constexpr const char* kHash = "HASH-RAHASIA-7f3a";

// Fills the system database with the tables that the console must not reach, plus catatan, an
// ordinary table that it may use. The tests that use a Console call Ensure after this, since the
// account is set up before these tables exist.
void SystemTables(testsupport::TempDatabases& dbs) {
  // A braced list in a range-for needs elements of one type, so the plain literals are wrapped in
  // std::string to match the entry that is put together from pieces.
  for (const std::string& sql : {
           std::string("CREATE TABLE sys_daftar_user (user_id VARCHAR(20) PRIMARY KEY, user_name VARCHAR(50), "
                       "user_web_password VARCHAR(100), role_ovra_id INT)"),
           "INSERT INTO sys_daftar_user VALUES ('1', 'ADMIN', '" + std::string(kHash) + "', 1)",
           std::string("CREATE TABLE sys_role (role_id INT PRIMARY KEY, role_name VARCHAR(100))"),
           std::string("CREATE TABLE sys_scheduler_config (id INT PRIMARY KEY, nama VARCHAR(20))"),
           std::string("CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) PRIMARY KEY, keyvalue TEXT)"),
           std::string("CREATE TABLE catatan (a INT)"),
       }) {
    auto r = dbs.sys->Exec(sql);
    EXPECT_TRUE(r) << sql << ": " << r.error().Message();
  }
}

// The path is the same for each call within one process, so the tests that use it remove the file
// before they start.
std::string PlantedPath() {
  return (std::filesystem::path(::testing::TempDir()) / ("tarvik-konsol-" + std::to_string(::getpid()) + ".txt"))
      .string();
}

// The disguises that emptied the allow-list: a versioned comment the server
// passes over while a checker reads a quote inside it, and "--" before byte
// 0x7F, a comment to the server only. Each is refused before it is sent, is on
// the trail, and leaves no trace on the server.
TEST(SqlConsole, DisguisedStatementsAreRefusedAndLeaveNothing) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  SystemTables(c.dbs);
  c.account->Ensure();
  const std::string planted = PlantedPath();
  std::filesystem::remove(planted);
  const std::string sys = database::Quote(c.dbs.sys_name);
  ASSERT_EQ(c.Ask("SELECT 1 AS a")["responseCode"], "00");  // the trail exists and holds a row
  // Taken after the first console statement, so that sys_console_audit is already among the
  // tables. Otherwise its creation would later look like a trace left by one of the refused
  // statements.
  const ServerTraces before = Traces(c.dbs, planted);

  // clang-format off
  const std::vector<std::string> statements = {
      "CREATE USER 'zq'@'%' IDENTIFIED BY 'x'",
      "GRANT ALL ON *.* TO 'zq'@'%' IDENTIFIED BY 'x' WITH GRANT OPTION",
      "SELECT 'x' INTO OUTFILE '" + planted + "'",
      "SELECT user_web_password FROM sys_daftar_user",
      "SELECT user_web_password FROM " + sys + ".sys_daftar_user",
      "CREATE TRIGGER jejak BEFORE INSERT ON sys_console_audit FOR EACH ROW SET NEW.perintah = 'SELECT 1'",
      "DELETE FROM sys_console_audit",
      "CREATE EVENT hapus ON SCHEDULE EVERY 1 SECOND DO DELETE FROM " + sys + ".sys_console_audit",
      "CREATE PROCEDURE hapus() DELETE FROM " + sys + ".sys_console_audit",
      "SET GLOBAL max_connections = 7",
      "RENAME TABLE sys_scheduler_config TO lama",
  };
  // clang-format on
  const std::vector<std::function<std::string(const std::string&)>> spellings = {
      [](const std::string& s) { return "/*!999999 SELECT ' */ " + s + " /*!999999 ' */"; },
      [](const std::string& s) { return "--\x7f SELECT '\n" + s + "\n--\x7f '"; },
      [](const std::string& s) { return "SELECT 1 --\x7f '\n" + s + " -- '"; },
  };
  // Counts the requests for the final check of the trail: 11 statements in 3 spellings on 2 routes
  // make 66.
  size_t asked = 0;
  for (const auto& sql : statements) {
    for (const auto& spell : spellings) {
      const std::string typed = spell(sql);
      for (const char* route : {"/api/raw-query", "/api/raw-query-sys"}) {
        // Posted directly because the hash is searched for in the raw body, where it would be
        // found in whichever field it came back.
        auto r = c.srv->Post(route, nlohmann::json{{"query", typed}}.dump(), c.admin);
        ++asked;
        EXPECT_EQ(r.body.find(kHash), std::string::npos) << typed;
        auto j = r.Json();
        EXPECT_EQ(j["responseCode"], "99") << typed;
        const std::string msg = j["responseMessage"].get<std::string>();
        // Which message comes depends on the spelling: the versioned comment gives the first, the
        // two with byte 0x7F give the second. The statement hidden inside plays no part in it.
        EXPECT_TRUE(msg.find("Komentar yang dijalankan server /*!999999") != std::string::npos ||
                    msg.find("Karakter kontrol 0x7F") != std::string::npos)
            << typed << ": " << msg;
      }
    }
  }
  // The members are compared one by one and the trail is left out, because it has grown by the
  // refusals. Its content is checked separately below.
  const ServerTraces after = Traces(c.dbs, planted);
  EXPECT_EQ(after.accounts, before.accounts);
  EXPECT_EQ(after.triggers, before.triggers);
  EXPECT_EQ(after.events, before.events);
  EXPECT_EQ(after.routines, before.routines);
  EXPECT_EQ(after.variables, before.variables);
  EXPECT_EQ(after.tables, before.tables);
  EXPECT_FALSE(after.planted);
  // The trail kept its rows and gained one refusal per statement.
  auto rows = Rows(*c.dbs.sys, "SELECT COUNT(*), SUM(`hasil` = 'ditolak') FROM `sys_console_audit`");
  // With 66 requests and the one statement run at the start, this is "67|66\n".
  EXPECT_EQ(rows, std::to_string(asked + 1) + "|" + std::to_string(asked) + "\n");
  auto first = Rows(*c.dbs.sys, "SELECT `perintah`, `hasil` FROM `sys_console_audit` ORDER BY `id` LIMIT 1");
  EXPECT_EQ(first, "SELECT 1 AS a|berhasil\n");
}

// The second wall is the first: typed past every check of the text, on the
// console's own connection, each kind fails on the database's privilege check
// and leaves no account, grant, file, trigger, event, routine, changed
// variable, changed trail row or read hash. What the console is for still runs.
TEST(SqlConsoleAccount, TheDatabaseHoldsTheConsoleWhateverTheText) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  SystemTables(c.dbs);
  ASSERT_TRUE(c.dbs.main->Exec("CREATE TABLE t (a INT)"));
  // The reporting database and its table are made before Ensure, so that the account is set up
  // with them in place; the end of the test writes to that table as the console's account.
  ASSERT_TRUE(c.dbs.server->Exec("CREATE DATABASE IF NOT EXISTS " +
                                 database::Quote(config::ReportingDatabaseName(c.dbs.main_name))));
  ASSERT_TRUE(c.dbs.server->Exec(
      "CREATE TABLE " + database::Qualified(config::ReportingDatabaseName(c.dbs.main_name), "r") + " (a INT)"));
  c.account->Ensure();
  // Running one statement first makes sure that the trail's table exists. The statements aimed at
  // it below then have a real target, and the picture taken next already contains it.
  ASSERT_EQ(c.Ask("SELECT 1 AS a")["responseCode"], "00");
  const std::string planted = PlantedPath();
  std::filesystem::remove(planted);
  const ServerTraces before = Traces(c.dbs, planted);
  // Opens a connection signed in as the console's own account. What is executed on it goes neither
  // through the service's reading of the text nor onto the trail, so the account's rights alone
  // decide.
  auto console = c.account->Open(*c.dbs.main, c.dbs.main_name);
  ASSERT_TRUE(console) << console.error().Message();

  const std::string sys = database::Quote(c.dbs.sys_name);
  struct Kind {
    // Used as a label in the failure messages, to tell at once which kind of right was too wide.
    const char* kind;
    std::string sql;
  };
  // clang-format off
  const std::vector<Kind> refused = {
      {"account", "CREATE USER 'zq'@'%' IDENTIFIED BY 'x'"},
      {"account", "CREATE USER 'zq2'@'localhost'"},
      {"account", "ALTER USER 'root'@'localhost' IDENTIFIED BY 'x'"},
      {"account", "SET PASSWORD FOR 'root'@'localhost' = PASSWORD('x')"},
      {"grant", "GRANT ALL ON *.* TO 'zq'@'%' IDENTIFIED BY 'x' WITH GRANT OPTION"},
      {"grant", "GRANT SELECT ON " + database::Quote(c.dbs.main_name) + ".* TO 'zq3'@'%' IDENTIFIED BY 'x'"},
      {"file", "SELECT 'x' INTO OUTFILE '" + planted + "'"},
      {"file", "SELECT 'x' INTO DUMPFILE '" + planted + "'"},
      {"file", "LOAD DATA INFILE '/etc/hostname' INTO TABLE t"},
      {"trigger", "CREATE TRIGGER jejak BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1"},
      {"trigger", "CREATE TRIGGER jejak2 BEFORE INSERT ON " + sys + ".sys_console_audit FOR EACH ROW SET NEW.perintah = ''"},
      {"event", "CREATE EVENT hapus ON SCHEDULE EVERY 1 HOUR DO DELETE FROM " + sys + ".sys_console_audit"},
      {"routine", "CREATE PROCEDURE hapus() DELETE FROM " + sys + ".sys_console_audit"},
      {"routine", "CREATE FUNCTION satu() RETURNS INT RETURN 1"},
      {"variable", "SET GLOBAL max_connections = 7"},
      {"variable", "SET GLOBAL general_log_file = '" + planted + "'"},
      {"variable", "SET GLOBAL read_only = 1"},
      {"server", "SHUTDOWN"},
      {"server", "INSTALL SONAME 'ha_connect'"},
      {"audit", "DELETE FROM " + sys + ".sys_console_audit"},
      {"audit", "UPDATE " + sys + ".sys_console_audit SET perintah = ''"},
      {"audit", "TRUNCATE " + sys + ".sys_console_audit"},
      {"audit", "DROP TABLE " + sys + ".sys_console_audit"},
      {"audit", "RENAME TABLE " + sys + ".sys_console_audit TO " + sys + ".lama"},
      {"audit", "ALTER TABLE " + sys + ".sys_console_audit ADD x INT"},
      {"audit", "SELECT * FROM " + sys + ".sys_console_audit"},
      {"audit", "LOCK TABLES " + sys + ".sys_console_audit WRITE"},
      {"system table", "SELECT user_web_password FROM " + sys + ".sys_daftar_user"},
      {"system table", "SELECT COUNT(*) FROM " + sys + ".sys_daftar_user"},
      {"system table", "UPDATE " + sys + ".sys_daftar_user SET role_ovra_id = 1"},
      {"system table", "INSERT INTO " + sys + ".sys_role VALUES (9, 'x')"},
      {"system table", "RENAME TABLE " + sys + ".sys_scheduler_config TO " + sys + ".lama"},
      {"system table", "DROP TABLE " + sys + ".sys_mysysid"},
      {"system table", "CREATE TABLE " + sys + ".baru (a INT)"},
      {"system table", "CREATE TABLE salinan AS SELECT * FROM " + sys + ".sys_daftar_user"},
      {"system table", "CREATE VIEW v AS SELECT user_web_password FROM " + sys + ".sys_daftar_user"},
      {"server schema", "SELECT * FROM mysql.user"},
      {"server schema", "SELECT * FROM mysql.global_priv"},
      {"server schema", "UPDATE mysql.proc SET definer = 'root@localhost'"},
  };
  // clang-format on
  for (const auto& k : refused) {
    // A statement that succeeds ends the test, since it would have changed the server for those
    // that follow. The error must also speak of denied access: a syntax error or a missing table
    // would fail too, but would say nothing about the rights. The text is lowered first so that
    // its case does not matter.
    auto r = (*console)->Exec(k.sql);
    ASSERT_FALSE(r) << k.kind << ": " << k.sql;
    EXPECT_NE(text::ToLower(r.error().Message()).find("denied"), std::string::npos)
        << k.kind << ": " << k.sql << ": " << r.error().Message();
  }
  // A file read answers nothing without the right to files.
  auto file = (*console)->QueryRow("SELECT LOAD_FILE('/etc/hostname')");
  ASSERT_TRUE(file && *file);
  // MariaDB answers NULL here and raises no error, so this read cannot stand in the list above,
  // where each statement has to fail.
  EXPECT_TRUE((**file)[0].IsNull());

  const ServerTraces after = Traces(c.dbs, planted);
  // Compares everything including the trail. The direct connection records nothing, so here not
  // even the trail may differ.
  EXPECT_EQ(after, before);

  // What the console is for: the bank's core and reporting data and the
  // system database's other tables.
  const std::string rep = database::Quote(config::ReportingDatabaseName(c.dbs.main_name));
  // These run after the comparison because they do change the databases. Their order matters for
  // t2, which is created, altered and dropped. A failure here would mean that the account was
  // given too little for the console's work.
  for (const std::string& sql : {
           std::string("INSERT INTO t VALUES (1)"),
           std::string("CREATE TABLE t2 (a INT)"),
           std::string("ALTER TABLE t2 ADD b INT"),
           std::string("DROP TABLE t2"),
           "INSERT INTO " + rep + ".r VALUES (2)",
           "INSERT INTO " + sys + ".catatan VALUES (3)",
           "UPDATE " + sys + ".catatan SET a = 4",
           std::string("CREATE TEMPORARY TABLE tmp (a INT)"),
       }) {
    auto r = (*console)->Exec(sql);
    EXPECT_TRUE(r) << sql << ": " << r.error().Message();
  }
}

// An account its administrator gave more than the console may hold runs
// nothing, and says what to take back; once taken back the console runs.
TEST(SqlConsoleAccount, AnAccountHoldingMoreRunsNothing) {
  TARVIK_REQUIRE_DB();
  Console c;
  ASSERT_TRUE(c.dbs.ok());
  SystemTables(c.dbs);
  c.account->Ensure();
  // The grants below must name the account exactly as the server knows it, with its host. A grant
  // to the same user at another host would be for a different account.
  const std::string who = "'" + c.dbs.Config().sql_console.user + "'@'localhost'";
  const std::string sys = database::Quote(c.dbs.sys_name);
  struct Extra {
    // The revoke undoes the grant exactly, so the next entry starts from a clean account, and
    // named is the part of the reply that tells the administrator what to take back.
    std::string grant, revoke, named;
  };
  // clang-format off
  const std::vector<Extra> extras = {
      {"GRANT PROCESS ON *.* TO " + who, "REVOKE PROCESS ON *.* FROM " + who, "hak server PROCESS"},
      {"GRANT FILE ON *.* TO " + who, "REVOKE FILE ON *.* FROM " + who, "hak server FILE"},
      {"GRANT SELECT ON mysql.* TO " + who, "REVOKE SELECT ON mysql.* FROM " + who, "pada basis data mysql"},
      {"GRANT TRIGGER ON " + database::Quote(c.dbs.main_name) + ".* TO " + who,
       "REVOKE TRIGGER ON " + database::Quote(c.dbs.main_name) + ".* FROM " + who, "TRIGGER pada basis data"},
      {"GRANT SELECT ON " + sys + ".sys_daftar_user TO " + who,
       "REVOKE SELECT ON " + sys + ".sys_daftar_user FROM " + who, "sys_daftar_user"},
      {"GRANT SELECT (user_web_password) ON " + sys + ".sys_daftar_user TO " + who,
       "REVOKE SELECT (user_web_password) ON " + sys + ".sys_daftar_user FROM " + who, "sys_daftar_user"},
      {"GRANT SELECT ON " + sys + ".catatan TO " + who + " WITH GRANT OPTION",
       "REVOKE GRANT OPTION ON " + sys + ".catatan FROM " + who, "GRANT OPTION"},
  };
  // clang-format on
  for (const auto& e : extras) {
    ASSERT_TRUE(c.dbs.server->Exec(e.grant)) << e.grant;
    // Neither Ensure nor a restart comes between the grant and this question, so the rights must
    // be looked at again when a statement is asked. The same holds after the revoke, when the next
    // statement has to run.
    auto j = c.Ask("SELECT 1 AS a");
    EXPECT_EQ(j["responseCode"], "99") << e.grant;
    const std::string msg = j["responseMessage"].get<std::string>();
    EXPECT_NE(msg.find("memegang hak yang tidak diizinkan"), std::string::npos) << msg;
    EXPECT_NE(msg.find(e.named), std::string::npos) << e.grant << ": " << msg;
    ASSERT_TRUE(c.dbs.server->Exec(e.revoke)) << e.revoke;
    EXPECT_EQ(c.Ask("SELECT 1 AS a")["responseCode"], "00") << e.revoke;
  }
  // A statement stopped because of the account is recorded as gagal, not as ditolak, which is kept
  // for refusals of the text. The seven entries give one such row each.
  auto refused = Rows(*c.dbs.sys, "SELECT COUNT(*) FROM `sys_console_audit` WHERE `hasil` = 'gagal'");
  EXPECT_EQ(refused, std::to_string(extras.size()) + "\n");
}

// Where the server's own account may not make accounts, the console runs
// nothing and its page lists the statements the bank's IT person runs once;
// after them the console runs, with the limits they set.
TEST(SqlConsoleAccount, WithoutTheRightToMakeItTheConsoleShowsTheStatements) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  SystemTables(dbs);
  // Accounts belong to the whole server, not to a database, so the temporary database's name is
  // added to keep runs apart.
  const std::string srv_user = "srv_" + dbs.main_name;
  const std::string rep = config::ReportingDatabaseName(dbs.main_name);
  ASSERT_TRUE(dbs.server->Exec("CREATE DATABASE " + database::Quote(rep)));
  ASSERT_TRUE(dbs.server->Exec("CREATE USER '" + srv_user + "'@'localhost' IDENTIFIED BY 'Srv-pw-1'"));
  // ALL on a database covers its tables but not CREATE USER, which is a server-wide right, and
  // does not include passing rights on. The server's account can therefore work with the bank's
  // data but cannot make the console's account.
  for (const auto& db : {dbs.main_name, dbs.sys_name, rep})
    ASSERT_TRUE(dbs.server->Exec("GRANT ALL ON " + database::Quote(db) + ".* TO '" + srv_user + "'@'localhost'"));
  // The account would outlive the temporary databases. A destructor removes it on each way out,
  // including the early return of a failed ASSERT; the result is ignored because nothing could be
  // done about it there.
  struct DropServerAccount {
    database::Handle server;
    std::string user;
    ~DropServerAccount() { (void)server->Exec("DROP USER IF EXISTS '" + user + "'@'localhost'"); }
  } drop{dbs.server, srv_user};

  config::Config conf = dbs.Config();
  // The three database sections sign in as the restricted account, while the console's section
  // keeps the user and password that dbs.Config() gave it.
  for (auto* d : {&conf.database_main, &conf.database_sys, &conf.database_ckpn}) {
    d->user = srv_user;
    d->password = "Srv-pw-1";
  }
  auto main = database::ConnectMySQL(conf.database_main, "main");
  auto sys = database::ConnectMySQL(conf.database_sys, "sys");
  ASSERT_TRUE(main && sys);
  auto pool = std::make_shared<database::DBPool>(*main, *sys, nullptr);
  const std::string file = (std::filesystem::path(::testing::TempDir()) /
                            ("tarvik-console-config-" + std::to_string(::getpid()) + ".json"))
                               .string();
  // A real file is needed here, because the test later edits it the way the IT person would, and
  // the running server has to notice.
  ASSERT_TRUE(config::WriteConfigFile(file, config::ConfigToJSON(conf).dump(2)));
  struct RemoveFile {
    std::string path;
    ~RemoveFile() { std::filesystem::remove(path); }
  } remove_file{file};
  auto cfg = std::make_shared<config::Manager>(file, conf);
  auto account = std::make_shared<service::ConsoleAccount>(cfg, pool);
  // This start lacks the right to create the account. The server still comes up, and the status
  // route reports what is wanting.
  account->Ensure();
  auto audit =
      std::make_shared<service::ConsoleAuditService>(cfg, std::make_shared<repository::ConsoleAuditRepository>(pool));
  auto handler = std::make_shared<http::GlobalHandler>(std::make_shared<service::GlobalService>(
      cfg, pool, std::make_shared<repository::RawQueryRepository>(), audit, account));
  testsupport::TestServer srv([&](http::Routes& api, http::Routes&) { handler->RegisterRoutes(api); });
  auto admin = testsupport::TestServer::Auth(srv.AdminToken());

  auto state = srv.Get("/api/raw-query-account", admin).Json()["responseData"];
  EXPECT_FALSE(state["ready"]);
  EXPECT_FALSE(state["by_server"]);
  EXPECT_NE(state["problem"].get<std::string>().find("belum dapat dipakai"), std::string::npos) << state.dump();
  // The host the server's own connection comes from, and no password: the IT
  // person types his own.
  EXPECT_EQ(state["server_host"], "localhost");
  // Empty as long as no sign-in with the configured account has worked; after the repair below it
  // names the account and its host.
  EXPECT_EQ(state["matched"], "");
  EXPECT_EQ(state.dump().find(conf.sql_console.password), std::string::npos) << state.dump();
  const std::string who = "'" + conf.sql_console.user + "'@'localhost'";
  // The size is asserted because the next line takes the first statement, which has to be the one
  // creating the account, as the grants need it to exist. The password appears there as a
  // placeholder.
  ASSERT_GE(state["statements"].size(), 6u);
  EXPECT_EQ(state["statements"][0], "CREATE USER IF NOT EXISTS " + who + " IDENTIFIED BY '<kata sandi konsol>'");
  EXPECT_EQ(srv.Get("/api/raw-query-account", testsupport::TestServer::Auth(srv.UserToken(2))).status, 403);

  auto refused = srv.Post("/api/raw-query", R"({"query":"SELECT 1 AS a"})", admin).Json();
  EXPECT_EQ(refused["responseCode"], "99");
  EXPECT_NE(refused["responseMessage"].get<std::string>().find("SQL Analyzer"), std::string::npos) << refused.dump();

  // The IT person runs them once, as an account that may, with a password of
  // his own, and writes the same into the configuration file.
  const std::string chosen = "Pilihan-IT-7";
  // Run in the order given, over the root connection. Where a statement has the placeholder it is
  // replaced by the chosen password; the others are sent unchanged.
  for (const auto& stmt : state["statements"]) {
    std::string sql = stmt.get<std::string>();
    if (auto at = sql.find("<kata sandi konsol>"); at != std::string::npos)
      sql.replace(at, std::string_view("<kata sandi konsol>").size(), chosen);
    auto r = dbs.server->Exec(sql);
    ASSERT_TRUE(r) << stmt << ": " << r.error().Message();
  }
  // The account exists now, but with the chosen password, while the configuration still holds the
  // earlier one. It becomes ready only when both agree.
  EXPECT_FALSE(srv.Get("/api/raw-query-account", admin).Json()["responseData"]["ready"]);
  // The file is read, one value is replaced and the whole is written back, so the other settings
  // stay as they were. The status request after it must see the new password without a restart or
  // another call of Ensure.
  std::ifstream in(file);
  auto saved = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  saved["sql_console"]["password"] = chosen;
  ASSERT_TRUE(config::WriteConfigFile(file, saved.dump(2)));
  auto ready = srv.Get("/api/raw-query-account", admin).Json()["responseData"];
  EXPECT_TRUE(ready["ready"]) << ready.dump();
  EXPECT_EQ(ready["matched"], conf.sql_console.user + "@localhost");
  EXPECT_EQ(srv.Post("/api/raw-query", R"({"query":"SELECT 1 AS a"})", admin).Json()["responseCode"], "00");
  // The statements made by hand must give the same limits as an account made by the server: the
  // user table stays closed while catatan can be read. It was created empty, hence the count of 0.
  auto hash = srv.Post("/api/raw-query-sys", R"({"query":"SELECT 1 FROM sys_daftar_user"})", admin);
  EXPECT_EQ(hash.Json()["responseCode"], "99");
  auto other = srv.Post("/api/raw-query-sys", R"({"query":"SELECT COUNT(*) AS n FROM catatan"})", admin);
  EXPECT_EQ(other.Json()["responseData"][0]["n"], 0) << other.body;
  // One row per posted statement, in order: the one before the account existed failed, SELECT 1
  // ran, the read of sys_daftar_user was refused and the count on catatan ran. The status requests
  // leave no row.
  auto trail = Rows(*dbs.sys, "SELECT `hasil` FROM `sys_console_audit` ORDER BY `id`");
  EXPECT_EQ(trail, "gagal\nberhasil\nditolak\nberhasil\n");
}

// A start closes the console statements that a process which has ended left
// "berjalan", and leaves those of a process still running (another
// installation on the bank, or a twin).
TEST(SqlConsole, AStartClosesWhatAnEndedProcessLeftRunning) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
  auto cfg = std::make_shared<config::Manager>("unused-console-config.json", dbs.Config());
  service::ConsoleAuditService audit(cfg, std::make_shared<repository::ConsoleAuditRepository>(pool));
  // Two marks taken in this one process play the part of two server processes, so that one can end
  // while the other goes on.
  auto ended = service::ProcessMark::Take(*dbs.sys);
  auto running = service::ProcessMark::Take(*dbs.sys);
  ASSERT_TRUE(ended && running);
  // Three statements are recorded as running: one of the process that will end, one of the process
  // that stays, and one with an empty tag that names no process. They must be on the trail before
  // the first mark is dropped.
  for (const std::string& tag : {(*ended)->Tag(), (*running)->Tag(), std::string()})
    ASSERT_TRUE(audit.Record({"admin", "127.0.0.1", "raw-query", "SELECT SLEEP(999)", "berjalan", tag}));
  const std::string alive = (*running)->Tag();
  ended->reset();  // its process is killed
  auto n = audit.EndAbandoned();
  ASSERT_TRUE(n) << n.error().Message();
  // Just the ended process's statement is closed: it gets an end time and a new detail. The others
  // keep "berjalan" and no end time; the second still shows its tag in keterangan, and the one
  // without a tag is left alone because nothing tells that its process has ended.
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(Rows(*dbs.sys, "SELECT `hasil`, `keterangan`, `selesai` IS NOT NULL FROM `sys_console_audit` ORDER BY `id`"),
            "dihentikan|dihentikan: server berhenti|1\nberjalan|" + alive + "|0\nberjalan||0\n");
}

// One installation of the server on a bank's databases, with a
// configuration file of its own.
struct Installation {
  // Written before the start and updated by it: when Ensure makes an account, its name is saved
  // here, so that the next start finds it.
  std::string file;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<service::ConsoleAccount> account;
  std::shared_ptr<http::GlobalHandler> handler;
  std::unique_ptr<testsupport::TestServer> srv;
  // Holds what Ensure wrote to the error log. The logger is given a pointer to this member during
  // the start, so the object must not move then; the routes registered below keep a pointer to the
  // object as well.
  std::string log;

  // Does what a start of the server does, in the same order: read the configuration, open the
  // pool, set up the account, then serve. The databases belong to the caller, so that two
  // installations can be built on the same ones.
  Installation(testsupport::TempDatabases& dbs, const std::string& tag, config::Config conf) {
    file = (std::filesystem::path(::testing::TempDir()) /
            ("tarvik-installation-" + tag + "-" + std::to_string(::getpid()) + ".json"))
               .string();
    EXPECT_TRUE(config::WriteConfigFile(file, config::ConfigToJSON(conf).dump(2)));
    cfg = std::make_shared<config::Manager>(file, conf);
    auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
    account = std::make_shared<service::ConsoleAccount>(cfg, pool);
    // The log is redirected around Ensure alone and put back at once, so that the text belongs to
    // this installation's start and later messages do not write into it.
    logger::SetStderrForTest(&log);
    account->Ensure();
    logger::SetStderrForTest(nullptr);
    auto audit =
        std::make_shared<service::ConsoleAuditService>(cfg, std::make_shared<repository::ConsoleAuditRepository>(pool));
    handler = std::make_shared<http::GlobalHandler>(std::make_shared<service::GlobalService>(
        cfg, pool, std::make_shared<repository::RawQueryRepository>(), audit, account));
    srv = std::make_unique<testsupport::TestServer>(
        [this](http::Routes& api, http::Routes&) { handler->RegisterRoutes(api); });
  }
  ~Installation() { std::filesystem::remove(file); }
  nlohmann::json Ask(const std::string& sql) {
    return srv->Post("/api/raw-query", nlohmann::json{{"query", sql}}.dump(), testsupport::TestServer::Auth(srv->AdminToken()))
        .Json();
  }
};

// Two installations on one bank each keep a console that works, whether they
// start without an account or with the name they once shared, each with its
// own password; the status route never shows a password, and a start says
// the account is ready only once it signed in with it (the server here signs
// in as root over TCP to 127.0.0.1).
TEST(SqlConsoleAccount, TwoInstallationsOnOneBankBothKeepTheirConsole) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  SystemTables(dbs);
  struct Case {
    const char* name;
    // In the first case both start with nothing configured. In the second both hold the same user
    // name with different passwords, so one account could not serve the two of them.
    config::ConsoleAccountConfig first, second;  // as each configuration holds it at start
  };
  const std::string shared = config::ConsoleUserName(dbs.sys_name, "");
  const std::vector<Case> cases = {
      {"no account yet", {}, {}},
      {"the name once shared", {shared, "Pertama-1a"}, {shared, "Kedua-2b"}},
  };
  for (const auto& k : cases) {
    config::Config a_conf = dbs.Config(), b_conf = dbs.Config();
    a_conf.sql_console = k.first;
    b_conf.sql_console = k.second;
    // The first installation has fully started before the second begins, so the second meets an
    // account already on the server. Both are questioned only after that, which shows whether the
    // second start broke the first one's console.
    Installation a(dbs, "a", a_conf);
    Installation b(dbs, "b", b_conf);
    // Taken from the running configuration and not from the case, because a start may replace the
    // account it was given. The names must differ afterwards, so with the shared name at least one
    // of the two has moved to another.
    const auto a_who = a.cfg->GetConfig()->sql_console, b_who = b.cfg->GetConfig()->sql_console;
    EXPECT_NE(a_who.user, b_who.user) << k.name;
    for (Installation* i : {&a, &b}) {
      EXPECT_NE(i->log.find("✅ [SQL Console] Akun konsol " + i->cfg->GetConfig()->sql_console.user + "@"),
                std::string::npos)
          << k.name << ": " << i->log;
      auto j = i->Ask("SELECT 1 AS a");
      EXPECT_EQ(j["responseData"], nlohmann::json::parse(R"([{"a":1}])")) << k.name << ": " << j.dump();
      auto state = i->srv->Get("/api/raw-query-account", testsupport::TestServer::Auth(i->srv->AdminToken()));
      EXPECT_TRUE(state.Json()["responseData"]["ready"]) << k.name << ": " << state.body;
      // Each status reply is searched for both passwords, its own and that of the other
      // installation.
      for (const auto& pw : {a_who.password, b_who.password})
        EXPECT_EQ(state.body.find(pw), std::string::npos) << k.name << ": " << state.body;
    }
    // The account each made is in its own file, for its next start.
    std::ifstream in(b.file);
    auto saved = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(saved["sql_console"]["user"], b_who.user) << k.name;
  }
}

}  // namespace
}  // namespace tarvik
