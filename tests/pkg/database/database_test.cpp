#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/database/database.h"
#include "pkg/database/pool.h"
#include "pkg/database/server_errors.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "tests/support/testdb.h"

using namespace tarvik;
using database::Param;
using database::Value;

TEST(Bind, PlaceholdersOutsideQuotesAndCommentsOnly) {
  struct Case {
    std::string sql;
    std::vector<Param> args;
    std::string want;
  };
  std::vector<Case> cases = {
      {"SELECT ?, ?, ?, ?", {nullptr, 5, 1.5, true}, "SELECT NULL, 5, 1.5, 1"},
      {"SELECT ? -- what?\n", {"a'b\\c"}, "SELECT 'a\\'b\\\\c' -- what?\n"},
      {"SELECT '?', `?`, \"?\", /* ? */ ?", {"x"}, "SELECT '?', `?`, \"?\", /* ? */ 'x'"},
      {"SELECT 'it\\'s ?', ?", {1}, "SELECT 'it\\'s ?', 1"},
      {"SELECT ?", {std::string("a\0b\n", 4)}, "SELECT 'a\\0b\\n'"},
      {"SELECT ?, ?, ?", {"\"ab\r", "\x1a", "plain"}, "SELECT '\\\"ab\\r', '\\Z', 'plain'"},
  };
  for (const auto& c : cases) {
    Status st;
    EXPECT_EQ(database::BindStatement(c.sql, c.args, &st), c.want) << c.sql;
    EXPECT_TRUE(st) << c.sql;
  }
  Status st;
  database::BindStatement("SELECT ?, ?", {1}, &st);
  EXPECT_FALSE(st);
}

// Whole numbers take a quicker path than printf: every double must still read
// as "%.17g" writes it.
TEST(Bind, DoublesAsPrintfWritesThem) {
  for (double x : {0.0, -0.0, 1.0, -7.0, 1000000.0, 123456789012.0, 99999999999999984.0, 1e17, -1e17, 2.5, 0.1, 1e300,
                   -123.0000001, 9007199254740993.0, 4503599627370495.5}) {
    char want[40];
    std::snprintf(want, sizeof want, "%.17g", x);
    EXPECT_EQ(database::BindStatement("?", {x}, nullptr), want) << want;
  }
}

TEST(Quote, DoublesBackticks) { EXPECT_EQ(database::Quote("a`b"), "`a``b`"); }

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { TARVIK_REQUIRE_DB(); }
};

TEST_F(DatabaseTest, ValuesKeepTheirKindAndDecimalsTheirExactText) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(
      dbs.main->Exec("CREATE TABLE t (i INT, u INT UNSIGNED, d DECIMAL(20,2), f DOUBLE, s VARCHAR(20), "
                     "b VARBINARY(4), dt DATETIME, dd DATE)"));
  ASSERT_TRUE(dbs.main->Exec("INSERT INTO t VALUES (?,?,?,?,?,?,?,?)", -3, 4u, "12345678901234567.89", 0.25, "héllo",
                             "\x01\x02", "2026-10-31 13:45:00", "2026-10-31"));
  ASSERT_TRUE(dbs.main->Exec("INSERT INTO t (i) VALUES (NULL)"));
  auto rows = dbs.main->Query("SELECT * FROM t ORDER BY i IS NULL, i");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 2u);
  const auto& r = rows->rows[0];
  EXPECT_EQ(r["i"].type(), Value::Type::Int);
  EXPECT_EQ(r["I"].AsInt(), -3);  // names compare without case
  EXPECT_EQ(r["u"].type(), Value::Type::Uint);
  EXPECT_EQ(r["d"].type(), Value::Type::Decimal);
  EXPECT_EQ(r["d"].Text(), "12345678901234567.89");
  EXPECT_EQ(r["f"].AsDouble(), 0.25);
  EXPECT_EQ(r["s"].Text(), "héllo");
  EXPECT_EQ(r["b"].type(), Value::Type::Bytes);
  EXPECT_EQ(r["dt"].Text(), "2026-10-31 13:45:00");
  EXPECT_EQ(r["dd"].type(), Value::Type::Date);
  EXPECT_TRUE(rows->rows[1]["s"].IsNull());
  EXPECT_TRUE(r["missing"].IsNull());
}

TEST_F(DatabaseTest, SessionIsLenientUtf8mb4) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto row = dbs.main->QueryRow("SELECT @@SESSION.sql_mode, @@character_set_client");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)[0].Text(), "NO_ENGINE_SUBSTITUTION");
  EXPECT_EQ((**row)[1].Text(), "utf8mb4");
  // Not strict: an over-long text is cut with a warning, not refused.
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE s (v VARCHAR(2))"));
  EXPECT_TRUE(dbs.main->Exec("INSERT INTO s VALUES ('abc')"));
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE t (v INT) ENGINE=InnoDB"));
  {
    auto tx = dbs.main->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->Exec("INSERT INTO t VALUES (1)"));
  }
  {
    auto tx = dbs.main->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->Exec("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE((*tx)->Commit());
  }
  auto rows = dbs.main->Query("SELECT v FROM t");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->rows[0][0].AsInt(), 2);
}

// Callers act on the server's error number, also when a layer wrapped the error
// in words of its own.
TEST_F(DatabaseTest, ServerErrorsAreRecognisedByNumberThroughWrapping) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE t (k INT PRIMARY KEY)"));
  ASSERT_TRUE(dbs.main->Exec("INSERT INTO t VALUES (1)"));
  database::ExpectFailures expected;
  auto missing = dbs.main->Exec("SELECT * FROM no_such_table");
  auto duplicate = dbs.main->Exec("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(missing);
  ASSERT_FALSE(duplicate);
  Error wrapped = fmt::Errorf("membaca tabel: %w", missing.error());
  EXPECT_TRUE(database::IsMissingTable(wrapped));
  EXPECT_FALSE(database::IsDuplicateKey(wrapped));
  EXPECT_TRUE(database::IsDuplicateKey(duplicate.error()));
  EXPECT_FALSE(database::IsMissingTable(duplicate.error()));
  EXPECT_FALSE(database::IsMissingTable(Error("Error 1146 (42S02): written by hand")));
}

TEST_F(DatabaseTest, QueryEachStreamsAndStopsEarly) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE t (v INT)"));
  ASSERT_TRUE(dbs.main->Exec("INSERT INTO t VALUES (1),(2),(3),(4)"));
  int seen = 0;
  auto st = dbs.main->QueryEach(
      "SELECT v FROM t WHERE v > ?", [&](const database::Row& r) { return ++seen < 2; }, 0);
  ASSERT_TRUE(st);
  EXPECT_EQ(seen, 2);
  // The connection is usable afterwards.
  EXPECT_TRUE(dbs.main->Query("SELECT 1"));
  auto bad = dbs.main->Query("SELECT * FROM nope");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("Error 1146"), std::string::npos) << bad.error().Message();
}

TEST_F(DatabaseTest, PoolWaitsAtItsLimitInsteadOfFailing) {
  auto o = *testsupport::ServerOptions();
  o.max_open = 2;
  auto db = database::DB::Open(o);
  ASSERT_TRUE(db);
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i) {
    ts.emplace_back([&] {
      if ((*db)->Query("SELECT SLEEP(0.05)")) ++ok;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 6);
}

// A pooled connection the server dropped while it sat idle (a restart, a
// time-out) is replaced before use instead of failing the next request.
TEST_F(DatabaseTest, DeadIdleConnectionsAreReplacedBeforeUse) {
  auto db = database::DB::Open(*testsupport::ServerOptions());
  ASSERT_TRUE(db);
  auto id = (*db)->QueryRow("SELECT CONNECTION_ID() AS id");
  ASSERT_TRUE(id && *id);
  const int64_t first = (**id)["id"].AsInt();
  auto other = database::DB::Open(*testsupport::ServerOptions());
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->Exec("KILL CONNECTION " + std::to_string(first)));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  for (int i = 0; i < 2; ++i) {
    auto again = (*db)->QueryRow("SELECT CONNECTION_ID() AS id");
    ASSERT_TRUE(again) << i << ": " << again.error().Message();
    EXPECT_NE((**again)["id"].AsInt(), first);
  }
}

TEST_F(DatabaseTest, ReconnectKeepsOldHandlesUsableByTheirHolders) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto cfg = dbs.Config();
  auto pool = database::DBPool::InitDatabases(cfg);
  ASSERT_TRUE(pool->GetMain());
  database::Handle held = pool->GetMain();  // a running job's handle
  int calls = 0;
  pool->OnReconnect([&](const database::Handle& m, const database::Handle& s, const database::Handle& c) {
    ++calls;
    EXPECT_TRUE(m && s && c);
  });

  // Wrong main: nothing changes, no listener.
  auto bad = cfg;
  bad.database_main.port = 1;
  auto r = pool->Reconnect(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("database utama gagal terhubung: ", 0), 0u);
  EXPECT_EQ(pool->GetMain(), held);
  EXPECT_EQ(calls, 0);

  // Good main, wrong system host: main replaced, system kept.
  auto partial = cfg;
  partial.database_sys.port = 1;
  auto oldSys = pool->GetSys();
  ASSERT_TRUE(pool->Reconnect(partial));
  EXPECT_EQ(calls, 1);
  EXPECT_NE(pool->GetMain(), held);
  EXPECT_EQ(pool->GetSys(), oldSys);
  EXPECT_TRUE(held->Query("SELECT 1")) << "a replaced handle must still serve its holder";
  pool->Close();
  EXPECT_FALSE(pool->GetMain()->Query("SELECT 1"));
}

TEST_F(DatabaseTest, ConnectAndTestConnectionMessages) {
  auto o = *testsupport::ServerOptions();
  config::DatabaseConfig c{o.host, o.port, "", o.user, o.password};
  auto h = database::ConnectMySQL(c, database::kLabelMain);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().Message(), "konfigurasi database MAIN (Core Banking) belum lengkap");
  EXPECT_TRUE(database::TestConnection(c).ok);  // no name needed to test

  c.port = 1;
  c.name = "x";
  h = database::ConnectMySQL(c, database::kLabelSys);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().Message().rfind("gagal terhubung ke database SYS (Sistem Pelaporan) (" + o.host + ":1/x): ", 0),
            0u)
      << h.error().Message();
  auto t = database::TestConnection(c);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.message, "Koneksi gagal: server database " + o.host +
                           ":1 tidak menjawab; periksa host dan port, dan bahwa MariaDB/MySQL berjalan");
}

// A probe killed mid-way answered nothing: its failure counts although the
// thread expected probes to fail, so the job cannot take a fallback for a fact.
TEST_F(DatabaseTest, KilledProbeCountsAsAFailure) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE probed (k INT)"));
  auto holder = dbs.main->Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES probed WRITE"));
  auto watch = std::make_shared<database::StatementWatch>();
  Result<database::Rows> probed = Fail("not run");
  std::thread t([&] {
    database::WatchScope scope(watch);
    database::ExpectFailures probe;
    probed = dbs.main->Query("SELECT k FROM probed");
  });
  auto killed = testsupport::KillQueryMatching(*dbs.main, "SELECT k FROM probed");
  ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
  t.join();
  ASSERT_TRUE(killed);
  EXPECT_FALSE(probed);
  EXPECT_EQ(watch->Failures(), 1);
}

// A watch's Cancel kills the statement its thread runs and fails every later one
// at once; its failures are counted, except those a thread declared expected.
TEST_F(DatabaseTest, WatchKillsRunningStatementsAndCountsFailures) {
  auto db = database::DB::Open(*testsupport::ServerOptions());
  ASSERT_TRUE(db);
  auto watch = std::make_shared<database::StatementWatch>();
  std::atomic<bool> started{false};
  Result<database::Rows> slept = Fail("not run");
  Result<database::ExecResult> later = Fail("not run");
  std::thread t([&] {
    database::WatchScope scope(watch);
    {
      database::ExpectFailures probe;
      EXPECT_FALSE((*db)->Exec("SELECT * FROM no_such_database_x.no_such_table"));
    }
    EXPECT_EQ(watch->Failures(), 0);
    started = true;
    slept = (*db)->Query("SELECT SLEEP(30)");
    later = (*db)->Exec("SELECT 1");
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool running = false;
  for (int i = 0; i < 400 && !running; ++i) {
    auto row = (*db)->QueryRow("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)'");
    running = row && *row && (**row)[0].AsInt() > 0;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(running);
  const auto at = std::chrono::steady_clock::now();
  watch->Cancel();
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - at, std::chrono::seconds(20));  // not the 30 s sleep
  // A killed SLEEP ends early: MariaDB answers it with 1 or with an error.
  if (slept) {
    EXPECT_EQ((*slept).rows.front()[0].AsInt(), 1);
  }
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().Is(ErrorKind::Cancelled)) << later.error().Message();
  EXPECT_TRUE(watch->Cancelled());
  EXPECT_EQ((*db)->Exec("SELECT 1").has_value(), true);  // threads without the watch go on
}

// Each way of starting a thread carries its starter's watch, so the threads'
// failures count for the job; a detached thread outside any job carries none.
TEST_F(DatabaseTest, ThreadFormsCarryTheStartersWatch) {
  auto db = database::DB::Open(*testsupport::ServerOptions());
  ASSERT_TRUE(db);
  auto fail = [&] { return (*db)->Exec("SELECT * FROM no_such_database_x.no_such_table").has_value(); };
  auto watch = std::make_shared<database::StatementWatch>();
  std::promise<bool> detached;
  {
    database::WatchScope scope(watch);
    database::WatchedThread([&] { EXPECT_FALSE(fail()); }).join();
    std::vector<int> ran(3, 0);
    database::WatchedThreads(3, [&](int i) {
      ran[static_cast<size_t>(i)] = 1;
      EXPECT_FALSE(fail());
    }).Join();
    EXPECT_EQ(ran, std::vector<int>(3, 1));
    EXPECT_FALSE(database::WatchedAsync(fail).get());
    database::DetachedThread([&] { detached.set_value(fail()); });
  }
  EXPECT_FALSE(detached.get_future().get());
  EXPECT_EQ(watch->Failures(), 5);
}

// Rows sent in binary (bulk execution) are stored exactly as the statement text
// would store them, whatever the value kinds and column types; a batch with a
// double the text writes in exponent form goes as text.
TEST_F(DatabaseTest, InsertRowsStoresWhatTheStatementTextStores) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  const char* columns =
      " (k INT PRIMARY KEY, i INT, u BIGINT UNSIGNED, d DECIMAL(6,2), f DOUBLE, s VARCHAR(4), dt DATE, "
      "mixed VARCHAR(30), b TINYINT)";
  for (const char* t : {"bulk", "text"}) ASSERT_TRUE(dbs.main->Exec(std::string("CREATE TABLE ") + t + columns));
  using Rows = std::vector<std::vector<Param>>;
  const std::vector<Rows> batches = {
      {{1, -3, 4u, 2.675, 0.1, "it's", "20240131", nullptr, true},
       {2, nullptr, nullptr, 1234.5, -2.5, "a\\b\"", "2024-02-29", 7, false},
       {3, 9, 18446744073709551615ull, "12.345", "1e3", "héllo!", "", "tab\there", nullptr},
       {4, 0, 0u, nullptr, nullptr, "", "0000-00-00", 2.5, 1}},
      {{5, 1, 1u, 1e-5, 1e300, "x", "20240101", 1e-7, 0}},  // exponent form: as text
  };
  for (const auto& rows : batches) {
    auto conn = (*dbs.main).Acquire();
    ASSERT_TRUE(conn);
    auto bulk = (*conn)->InsertRows("INSERT INTO bulk (k,i,u,d,f,s,dt,mixed,b) VALUES ", rows);
    ASSERT_TRUE(bulk) << bulk.error().Message();
    EXPECT_EQ(bulk->affected, rows.size());
    auto text = (*conn)->Executor::InsertRows("INSERT INTO text (k,i,u,d,f,s,dt,mixed,b) VALUES ", rows);
    ASSERT_TRUE(text) << text.error().Message();
  }
  auto a = dbs.main->Query("SELECT * FROM bulk ORDER BY k"), b = dbs.main->Query("SELECT * FROM text ORDER BY k");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 5u);
  ASSERT_EQ(b->size(), 5u);
  for (size_t r = 0; r < a->size(); ++r)
    for (size_t c = 0; c < a->rows[r].size(); ++c)
      EXPECT_EQ(a->rows[r][c], b->rows[r][c]) << "row " << r << " column " << a->ColumnNames()[c];
  EXPECT_EQ(a->rows[0]["d"].Text(), "2.67");  // the double's text, not its nearest 15 digits
  EXPECT_EQ(a->rows[0]["s"].Text(), "it's");
  EXPECT_TRUE(a->rows[1]["i"].IsNull());

  // A failed batch is one failed statement: nothing of it is stored.
  auto dup = dbs.main->InsertRows("INSERT INTO bulk (k,i) VALUES ", {{6, 1}, {1, 2}});
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().Message().find("Error 1062"), std::string::npos) << dup.error().Message();
  auto six = dbs.main->QueryRow("SELECT COUNT(*) FROM bulk WHERE k = 6");
  ASSERT_TRUE(six && *six);
  EXPECT_EQ((**six)[0].AsInt(), 0);
  // Rows of different widths are refused before anything is sent.
  EXPECT_FALSE(dbs.main->InsertRows("INSERT INTO bulk (k,i) VALUES ", {{7, 1}, {8}}));
  // In a transaction, the rows go with it.
  {
    auto tx = dbs.main->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->InsertRows("INSERT INTO bulk (k,i) VALUES ", {{9, 1}, {10, 2}}));
  }
  auto rolled = dbs.main->QueryRow("SELECT COUNT(*) FROM bulk WHERE k >= 9");
  ASSERT_TRUE(rolled && *rolled);
  EXPECT_EQ((**rolled)[0].AsInt(), 0);
}

// A writer's batches of one head, of any size, go through the statement
// prepared at its first: one prepare for the run, each batch one execution,
// and the rows stored as one-off inserts store them. A failed batch does not
// keep the next from being written.
TEST_F(DatabaseTest, PreparedInsertsPrepareEachHeadOnce) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  for (const char* t : {"a", "b"})
    ASSERT_TRUE(dbs.main->Exec(std::string("CREATE TABLE ") + t + " (k INT PRIMARY KEY, s VARCHAR(10), d DATE)"));
  auto conn = dbs.main->Acquire();
  ASSERT_TRUE(conn);
  auto status = [&](const char* name) {
    auto r = (*conn)->QueryRow(std::string("SHOW SESSION STATUS LIKE '") + name + "'");
    return r && *r ? (**r)[1].AsInt() : -1;
  };
  const int64_t prepared = status("Com_stmt_prepare"), executed = status("Com_stmt_execute");
  using Rows = std::vector<std::vector<Param>>;
  struct Batch {
    const char* head;
    Rows rows;
    bool ok;
  } batches[] = {
      {"INSERT INTO a (k,s,d) VALUES ", {{1, "x", "20240131"}, {2, nullptr, nullptr}, {3, "z", ""}}, true},
      {"INSERT INTO b (k,s,d) VALUES ", {{1, "b", "2024-02-29"}}, true},
      {"INSERT INTO a (k,s,d) VALUES ", {{4, 7, "20240101"}, {5, "five", nullptr}}, true},
      {"INSERT INTO a (k,s,d) VALUES ", {{6, "dup", nullptr}, {1, "dup", nullptr}}, false},
      {"INSERT INTO a (k,s,d) VALUES ", {{6, "six", nullptr}}, true},
  };
  {
    database::PreparedInserts ins(**conn);
    for (size_t i = 0; i < std::size(batches); ++i) {
      auto r = ins.InsertRows(batches[i].head, batches[i].rows);
      ASSERT_EQ(r.has_value(), batches[i].ok) << "batch " << i;
      if (r) {
        EXPECT_EQ(r->affected, batches[i].rows.size()) << "batch " << i;
      }
    }
  }
  // Prepared: a, b, and a again after its failed batch.
  EXPECT_EQ(status("Com_stmt_prepare") - prepared, 3);
  EXPECT_EQ(status("Com_stmt_execute") - executed, 5);
  auto rows = dbs.main->Query("SELECT k, s, d FROM a ORDER BY k");
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(r[0].Text() + "|" + r[1].Text() + "|" + r[2].Text());
  EXPECT_EQ(got, (std::vector<std::string>{"1|x|2024-01-31", "2||", "3|z|0000-00-00", "4|7|2024-01-01", "5|five|",
                                           "6|six|"}));
}

// Rows written through a prepared statement with expressions in their group and
// an ON DUPLICATE KEY UPDATE tail take effect one after the other, as the
// multi-row statement text applies them: a later row on a key updates the
// earlier one, within a batch and across batches, and the tables end alike.
TEST_F(DatabaseTest, PreparedInsertsKeepGroupAndTail) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  for (const char* t : {"bulk", "text"})
    ASSERT_TRUE(dbs.main->Exec(std::string("CREATE TABLE ") + t +
                               " (id INT PRIMARY KEY, k VARCHAR(8), v VARCHAR(10), d DATE, UNIQUE KEY uk (k))"));
  const std::string group = "?,?,?,NULLIF(?, '')", tail = " ON DUPLICATE KEY UPDATE v = VALUES(v), d = VALUES(d)";
  using Rows = std::vector<std::vector<Param>>;
  const std::vector<Rows> batches = {
      {{1, "a", "first", "20240131"}, {2, "b", "x", ""}, {3, "a", "second", ""}},
      {{4, "b", "later", "2024-02-29"}, {5, "c", nullptr, "20240101"}},
  };
  auto conn = dbs.main->Acquire();
  ASSERT_TRUE(conn);
  {
    database::PreparedInserts ins(**conn);
    for (const auto& rows : batches) {
      auto r = ins.InsertRows("INSERT INTO bulk (id, k, v, d) VALUES ", group, tail, rows);
      ASSERT_TRUE(r) << r.error().Message();
      std::vector<Param> args;
      for (const auto& row : rows) args.insert(args.end(), row.begin(), row.end());
      std::string sql = "INSERT INTO text (id, k, v, d) VALUES ";
      for (size_t i = 0; i < rows.size(); ++i) sql += (i ? ",(" : "(") + group + ")";
      ASSERT_TRUE(dbs.main->ExecV(sql + tail, args));
    }
    // A group whose marks do not match the rows' values is refused.
    EXPECT_FALSE(ins.InsertRows("INSERT INTO bulk (id, k, v, d) VALUES ", "?,?,?", tail, batches[1]));
  }
  auto a = dbs.main->Query("SELECT id, k, v, d FROM bulk ORDER BY id");
  auto b = dbs.main->Query("SELECT id, k, v, d FROM text ORDER BY id");
  ASSERT_TRUE(a && b);
  std::vector<std::string> got, want;
  for (const auto& r : *a) got.push_back(r[0].Text() + "|" + r[1].Text() + "|" + r[2].Text() + "|" + r[3].Text());
  for (const auto& r : *b) want.push_back(r[0].Text() + "|" + r[1].Text() + "|" + r[2].Text() + "|" + r[3].Text());
  EXPECT_EQ(got, want);
  EXPECT_EQ(got, (std::vector<std::string>{"1|a|second|", "2|b|later|2024-02-29", "5|c||2024-01-01"}));
}

// One PreparedInserts keeps its bind arrays from batch to batch: a batch of
// other size or other kinds of value in a column binds its own values only
// (no NULL mark or number of an earlier batch left behind), numbers written
// as text stay where their pointers lead however many there are, a batch that
// goes as statement text (a double in exponent form) leaves the next one
// whole, and rows bound behind a leading value store what they hold.
TEST_F(DatabaseTest, PreparedInsertsBindEachBatchAfreshOverKeptArrays) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE mix (id INT PRIMARY KEY, v VARCHAR(30), n BIGINT)"));
  using Row = std::vector<Param>;
  struct Batch {
    int64_t first_id;
    std::vector<Row> rows;  // v, n
  };
  std::vector<Batch> batches(5);
  for (int i = 0; i < 300; ++i) batches[0].rows.push_back({i + 0.25, nullptr});
  batches[0].first_id = 1;
  batches[1] = {1001, {{"t", 7}, {nullptr, 8}, {"u", nullptr}}};
  batches[2] = {2001, {{9, -1}, {2.5, uint64_t{5}}}};
  batches[3] = {4001, {{"y", 3}, {1e-30, 12}}};
  batches[4] = {3001, {{"w", 10}}};
  auto conn = dbs.main->Acquire();
  ASSERT_TRUE(conn);
  std::vector<std::string> want;
  {
    database::PreparedInserts ins(**conn);
    for (const auto& b : batches) {
      std::vector<database::LedRow> led;
      for (size_t i = 0; i < b.rows.size(); ++i) led.push_back({b.first_id + static_cast<int64_t>(i), &b.rows[i]});
      auto r = ins.InsertRows("INSERT INTO mix (id, v, n) VALUES ", "?,?,?", "", led);
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->affected, b.rows.size());
    }
    // Rows of different widths are refused.
    const Row narrow = {"x"};
    EXPECT_FALSE(ins.InsertRows("INSERT INTO mix (id, v, n) VALUES ", "?,?,?", "",
                                std::vector<database::LedRow>{{9001, &batches[4].rows[0]}, {9002, &narrow}}));
  }
  for (int i = 0; i < 300; ++i) want.push_back(fmt::Sprintf("%d|%d.25|", i + 1, i));
  for (const char* r :
       {"1001|t|7", "1002||8", "1003|u|", "2001|9|-1", "2002|2.5|5", "3001|w|10", "4001|y|3", "4002|1e-30|12"})
    want.push_back(r);
  auto rows = dbs.main->Query("SELECT id, v, n FROM mix ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(r[0].Text() + "|" + r[1].Text() + "|" + r[2].Text());
  EXPECT_EQ(got, want);
}

// Wide results are looked up by hash: every name must be found where a scan of
// the names finds it, letter case ignored, a repeated name at its first place.
TEST_F(DatabaseTest, ColumnsAreFoundByNameInNarrowAndWideResults) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  for (int width : {3, 15, 16, 70}) {
    std::string sql = "SELECT 'first' AS Dup";
    for (int i = 0; i < width; ++i) sql += fmt::Sprintf(", %d AS col_%d", i, i);
    sql += ", 'second' AS dUP, 'kode' AS `Kode_Kantor`";
    auto rows = dbs.main->Query(sql);
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->size(), 1u);
    const database::Row& r = rows->rows[0];
    EXPECT_EQ(r["dup"].Text(), "first") << width;
    EXPECT_EQ(r["DUP"].Text(), "first") << width;
    EXPECT_EQ(r["kode_kantor"].Text(), "kode") << width;
    EXPECT_EQ(r["KODE_KANTOR"].Text(), "kode") << width;
    EXPECT_FALSE(r.Has("kode_kantor_")) << width;
    EXPECT_FALSE(r.Has("")) << width;
    for (int i = 0; i < width; ++i) {
      EXPECT_EQ(r[fmt::Sprintf("COL_%d", i)].AsInt(), i) << width;
      EXPECT_EQ(rows->columns->Find(fmt::Sprintf("col_%d", i)), std::optional<size_t>(i + 1)) << width;
    }
    EXPECT_FALSE(r.Has(fmt::Sprintf("col_%d", width))) << width;
  }
}

// A list of names resolved once gives each row's value where the name gives
// it: letter case ignored, a repeated name at its first place, a name the
// result lacks as null; rows of columns resolved for another list, or none,
// are read by the name.
TEST_F(DatabaseTest, ListedColumnsReadAsTheirNames) {
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  static constexpr std::string_view kList[] = {"dup", "KODE_KANTOR", "absent", "col_2"};
  static constexpr std::string_view kOther[] = {"col_2"};
  for (int width : {3, 70}) {
    std::string sql = "SELECT 'first' AS Dup";
    for (int i = 0; i < width; ++i) sql += fmt::Sprintf(", %d AS col_%d", i, i);
    sql += ", 'second' AS dUP, 'kode' AS `Kode_Kantor`";
    auto rows = dbs.main->Query(sql);
    ASSERT_TRUE(rows) << rows.error().Message();
    const database::Row& plain = rows->rows[0];
    auto cols = std::make_shared<database::Columns>(*rows->columns);
    cols->Index();
    cols->Resolve(kList, kList);
    const database::Row resolved(cols, plain.Values());
    auto other = std::make_shared<database::Columns>(*rows->columns);
    other->Resolve(kOther, kOther);
    const database::Row elsewhere(other, plain.Values());
    for (size_t k = 0; k < std::size(kList); ++k) {
      for (const database::Row* r : {&plain, &resolved, &elsewhere}) {
        const database::Value& v = r->Listed(kList, k, kList[k]);
        EXPECT_EQ(v, plain[kList[k]]) << width << " " << kList[k];
      }
    }
    EXPECT_EQ(resolved.Listed(kList, 0, "dup").Text(), "first");
    EXPECT_TRUE(resolved.Listed(kList, 2, "absent").IsNull());
    EXPECT_EQ(resolved.Listed(kList, 3, "col_2").AsInt(), 2);
  }
}
