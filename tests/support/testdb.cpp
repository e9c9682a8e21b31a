#include "tests/support/testdb.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include <unistd.h>

namespace tarvik::testsupport {

std::optional<database::ConnectOptions> ServerOptions() {
  const char* host = std::getenv("TARVIK_TEST_DB_HOST");
  if (!host || !*host) return std::nullopt;
  database::ConnectOptions o;
  o.host = host;
  if (const char* p = std::getenv("TARVIK_TEST_DB_PORT")) o.port = std::atoi(p);
  if (const char* u = std::getenv("TARVIK_TEST_DB_USER"))
    o.user = u;
  else
    o.user = "root";
  if (const char* pw = std::getenv("TARVIK_TEST_DB_PASSWORD")) o.password = pw;
  return o;
}

namespace {
// Every database this test process makes begins with it.
std::string ProcessTag() { return "t" + std::to_string(getpid()) + "_"; }

std::string UniqueName() {
  static std::atomic<int> n{0};
  std::random_device rd;
  return ProcessTag() + std::to_string(n++) + "_" + std::to_string(rd() % 100000);
}

// Test processes share one server and the same table names: a statement is
// this process's own when its default database or its text names one of this
// process's databases. Two placeholders, both ProcessTag().
constexpr const char* kOwnStatement = "(LEFT(IFNULL(DB, ''), CHAR_LENGTH(?)) = ? OR INSTR(INFO, ?) > 0)";
}  // namespace

TempDatabases::TempDatabases() {
  auto o = ServerOptions();
  if (!o) return;
  auto srv = database::DB::Open(*o);
  if (!srv) {
    ADD_FAILURE() << "test database: " << srv.error().Message();
    return;
  }
  server = *srv;
  main_name = UniqueName();
  sys_name = main_name + "_sys";
  for (auto& n : {main_name, sys_name}) {
    auto r = server->Exec("CREATE DATABASE " + database::Quote(n) + " CHARACTER SET utf8mb4");
    if (!r) ADD_FAILURE() << r.error().Message();
  }
  auto mo = *o;
  mo.database = main_name;
  auto so = *o;
  so.database = sys_name;
  auto m = database::DB::Open(mo);
  auto s = database::DB::Open(so);
  if (m && s) {
    main = *m;
    sys = *s;
  } else {
    ADD_FAILURE() << "test database open failed";
  }
}

TempDatabases::~TempDatabases() {
  if (!server) return;
  main.reset();
  sys.reset();
  for (auto& suffix : {"", "_sys", "_pelaporan", "_re", "_ckpn"}) {
    // Clean-up only: each test's databases have names of their own, so one left behind disturbs no other.
    (void)server->Exec("DROP DATABASE IF EXISTS " + database::Quote(main_name + suffix));
  }
  // The SQL console's accounts servers made for these databases (named after them).
  const std::string console = config::ConsoleUserName(sys_name, "");
  std::vector<std::string> users;
  auto st = server->QueryEach(
      "SELECT DISTINCT User FROM mysql.user WHERE User = ? OR LEFT(User, ?) = ?",
      [&](const database::Row& r) {
        users.push_back(r[0].Text());
        return true;
      },
      console, console.size() + 1, console + "_");
  (void)st;  // an account left behind holds grants on databases that are gone
  for (const auto& u : users) DropUserOnEveryHost(*server, u);
}

void DropUserOnEveryHost(database::Executor& server, const std::string& user) {
  std::vector<std::string> hosts;
  auto st = server.QueryEach(
      "SELECT Host FROM mysql.user WHERE User = ?",
      [&](const database::Row& r) {
        hosts.push_back(r[0].Text());
        return true;
      },
      user);
  for (const auto& h : hosts)
    // Clean-up only: the account is named after a test's own databases.
    (void)server.Exec("DROP USER IF EXISTS '" + user + "'@'" + h + "'");
  (void)st;  // an account left behind holds grants on databases that are gone
}

config::Config TempDatabases::Config() const {
  config::Config c = config::DefaultConfig();
  auto o = ServerOptions();
  if (!o) return c;
  auto fill = [&](config::DatabaseConfig& d, const std::string& name) {
    d.host = o->host;
    d.port = o->port;
    d.user = o->user;
    d.password = o->password;
    d.name = name;
  };
  fill(c.database_main, main_name);
  fill(c.database_sys, sys_name);
  fill(c.database_ckpn, main_name);
  // The SQL console's account, as a server gives it to a configuration without one.
  c.sql_console = {config::ConsoleUserName(sys_name, "uji"), "Konsol-" + main_name};
  return c;
}

std::optional<int64_t> KillQueryMatching(database::Executor& db, const std::string& fragment,
                                         const std::string& state_prefix) {
  for (int i = 0; i < 400; ++i) {
    auto row = db.QueryRow(
        std::string("SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND COMMAND = 'Query' "
                    "AND INSTR(INFO, ?) > 0 AND INFO NOT LIKE '%PROCESSLIST%' AND LEFT(STATE, ?) = ? AND ") +
            kOwnStatement + " ORDER BY ID LIMIT 1",
        fragment, static_cast<int64_t>(state_prefix.size()), state_prefix, ProcessTag(), ProcessTag(), ProcessTag());
    if (row && *row) {
      int64_t id = (**row)[0].AsInt();
      if (!db.Exec("KILL QUERY " + std::to_string(id))) continue;
      // A lock released before the killed statement woke up lets it go on as
      // if never killed: wait until it has left the state it was killed in.
      for (int j = 0; j < 200; ++j) {
        auto still = db.QueryRow(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? AND INSTR(INFO, ?) > 0 AND "
            "LEFT(STATE, ?) = ?",
            id, fragment, static_cast<int64_t>(state_prefix.size()), state_prefix);
        if (!still || !*still || (**still)[0].AsInt() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::vector<std::string> TablesUnderPrefix(database::Executor& db, const std::string& schema,
                                           const std::string& prefix) {
  std::vector<std::string> out;
  auto rows = db.Query(
      "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND LEFT(TABLE_NAME, ?) = ? "
      "ORDER BY TABLE_NAME",
      schema, static_cast<int64_t>(prefix.size() + 1), prefix + "_");
  if (!rows)
    ADD_FAILURE() << rows.error().Message();
  else
    for (const auto& r : *rows) out.push_back(r["t"].Text());
  return out;
}

namespace {
// How many statements of other connections of this test process hold
// `fragment` and are waiting, running or being killed; -1 when unreadable.
int64_t OwnStatementsHolding(database::Executor& db, const std::string& fragment) {
  auto row = db.QueryRow(
      std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND IN ('Query', 'Killed') AND "
                  "ID <> CONNECTION_ID() AND INSTR(INFO, ?) > 0 AND INFO NOT LIKE '%PROCESSLIST%' AND ") +
          kOwnStatement,
      fragment, ProcessTag(), ProcessTag(), ProcessTag());
  return row && *row ? (**row)[0].AsInt() : -1;
}
}  // namespace

bool StatementSeen(database::Executor& db, const std::string& fragment) {
  for (int i = 0; i < 400; ++i) {
    if (OwnStatementsHolding(db, fragment) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool StatementGone(database::Executor& db, const std::string& fragment) {
  for (int i = 0; i < 200; ++i) {
    if (OwnStatementsHolding(db, fragment) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TableSnapshot(database::Executor& db, const std::string& qualified, const std::string& order_by) {
  auto rows = db.Query("SELECT * FROM " + qualified + " ORDER BY " + order_by);
  if (!rows) return "<" + rows.error().Message() + ">";
  std::string out;
  for (const auto& r : *rows) {
    for (size_t i = 0; i < r.size(); ++i) out += (r[i].IsNull() ? std::string("<null>") : r[i].Text()) + "|";
    out += "\n";
  }
  auto sum = db.QueryRow("CHECKSUM TABLE " + qualified);
  if (!sum || !*sum) return out + "<no checksum>";
  return out + "checksum " + (**sum)[1].Text();
}

std::vector<std::string> WorkCopiesLeft(database::Executor& db, const std::string& schema) {
  std::vector<std::string> out;
  auto rows = db.Query(
      "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND (RIGHT(TABLE_NAME, 6) = "
      "'__work' OR RIGHT(TABLE_NAME, 5) = '__old') ORDER BY TABLE_NAME",
      schema);
  if (!rows)
    ADD_FAILURE() << rows.error().Message();
  else
    for (const auto& r : *rows) out.push_back(r["t"].Text());
  return out;
}

}  // namespace tarvik::testsupport
