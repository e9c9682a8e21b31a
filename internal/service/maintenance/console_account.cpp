#include "internal/service/maintenance/console_account.h"

#include <algorithm>
#include <vector>

#include <openssl/rand.h>

#include "config/manager.h"
#include "internal/service/maintenance/database_account.h"
#include "internal/service/maintenance/system_tables.h"
#include "pkg/database/pool.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

// On the core and reporting databases: reading and mending the bank's data and
// tables, temporary tables, the bank's own procedures. No TRIGGER, EVENT,
// CREATE ROUTINE or ALTER ROUTINE.
constexpr const char* kDatabasePrivileges =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX, CREATE TEMPORARY TABLES, EXECUTE, SHOW VIEW";
// On each of the system database's tables the console may touch.
constexpr const char* kTablePrivileges = "SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX";
// On the system database as a whole: only what lets the console take it as its
// default database; a temporary table lives in the console's own session.
constexpr std::string_view kSystemDatabasePrivilege = "CREATE TEMPORARY TABLES";
// What the console account may never hold, wherever it is granted.
constexpr std::string_view kNeverGranted[] = {"TRIGGER", "EVENT", "CREATE ROUTINE", "ALTER ROUTINE"};

constexpr const char* kWhereStatements =
    "jalankan sekali pernyataan yang tertera di halaman SQL Analyzer sebagai administrator database (lihat README, "
    "\"Akun database konsol SQL\")";

// What the page shows for the password: the IT person types one of his own,
// and the same in the configuration file.
constexpr std::string_view kPasswordPlaceholder = "<kata sandi konsol>";

// Lower-case letters and digits: the part of the account's name that is this
// installation's own.
std::string RandomMark(size_t n) {
  static constexpr std::string_view kChars = "abcdefghijkmnpqrstuvwxyz23456789";
  std::vector<unsigned char> raw(n);
  if (RAND_bytes(raw.data(), static_cast<int>(n)) != 1) return {};
  std::string out;
  for (unsigned char c : raw) out += kChars[c % kChars.size()];
  return out;
}

bool SameDatabase(std::string_view a, std::string_view b) { return text::EqualFold(a, b); }

std::string ServerOf(const config::DatabaseConfig& d) { return d.host + ":" + std::to_string(d.port.value); }

}  // namespace

struct ConsoleAccount::Plan {
  std::string host;            // where the server's connection comes from
  std::string server_account;  // the entry MariaDB matched for it
  std::string account;
  std::vector<std::string> statements;
  size_t sys_tables = 0;
};

ConsoleAccount::ConsoleAccount(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool)
    : cfg_(std::move(cfg)), pool_(std::move(pool)) {}

Result<ConsoleAccount::Plan> ConsoleAccount::PlanOn(database::DB& server, const config::Config& c,
                                                    std::string_view password) {
  const auto& who = c.sql_console;
  if (who.user.empty() || who.password.empty()) return Fail("akun konsol belum ada di konfigurasi");
  // The console connects from where the server does.
  auto me = ServerSignInOf(server);
  if (!me) return Fail(me.error());
  const std::string host = me->host;

  const std::string& main = c.database_main.name;
  const std::string& sys = c.database_sys.name;
  const std::string reporting = config::ReportingDatabaseName(main);
  Plan p;
  p.host = host;
  p.server_account = me->matched;
  p.account = AccountLiteral(who.user) + "@" + AccountLiteral(host);
  p.statements = {
      "CREATE USER IF NOT EXISTS " + p.account + " IDENTIFIED BY " + AccountLiteral(password),
      "ALTER USER " + p.account + " IDENTIFIED BY " + AccountLiteral(password),
      "REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + p.account,
  };
  // A database that is also the system one holds the system's own tables: it
  // takes the table grants below instead.
  for (const std::string& db : {main, reporting}) {
    if (!db.empty() && !SameDatabase(db, sys))
      p.statements.push_back(std::string("GRANT ") + kDatabasePrivileges + " ON " + GrantDatabase(db) + ".* TO " +
                             p.account);
  }
  if (!sys.empty())
    p.statements.push_back("GRANT " + std::string(kSystemDatabasePrivilege) + " ON " + GrantDatabase(sys) + ".* TO " +
                           p.account);
  // Base tables only: a view of the system database may read its own tables
  // with its definer's rights.
  std::vector<std::string> tables;
  auto st = server.QueryEach(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' ORDER BY 1",
      [&](const database::Row& r) {
        tables.push_back(r[0].Text());
        return true;
      },
      sys);
  if (!st) return Fail(st.error());
  for (const auto& t : tables) {
    if (IsSystemOwnTable(t)) continue;
    p.statements.push_back(std::string("GRANT ") + kTablePrivileges + " ON " + database::Quote(sys) + "." +
                           database::Quote(t) + " TO " + p.account);
    ++p.sys_tables;
  }
  return p;
}

void ConsoleAccount::Ensure() {
  std::lock_guard lock(mu_);
  by_server_ = false;
  database::Handle main = pool_ ? pool_->GetMain() : nullptr;
  database::Handle sys = pool_ ? pool_->GetSys() : nullptr;
  if (!main && !sys) return;  // the next reconnect tries again
  auto c = cfg_->GetConfig();
  const std::string shared_name = config::ConsoleUserName(c->database_sys.name, "");
  bool fresh = c->sql_console.user.empty() || c->sql_console.password.empty();
  if (!fresh && c->sql_console.user == shared_name) {
    // The name every installation on the bank once shared: another one may
    // have set its own password on it since. Kept while it signs in; otherwise
    // this installation takes an account of its own.
    database::ExpectFailures probe;
    auto h = SignIn(main ? *main : *sys, "", *c);
    if (h)
      (*h)->Close();
    else
      fresh = h.error().ServerCode() == ER_ACCESS_DENIED_ERROR;
  }
  if (fresh) {
    const std::string mark = RandomMark(6);
    config::ConsoleAccountConfig made{config::ConsoleUserName(c->database_sys.name, mark), RandomPassword()};
    if (mark.empty() || made.password.empty()) {
      logger::Print("⚠️ [SQL Console] Sumber acak aman tidak tersedia: akun konsol belum dibuat");
      return;
    }
    if (auto st = cfg_->SetConsoleAccount(made); !st)
      logger::Printf(
          "⚠️ [SQL Console] Akun konsol tidak tersimpan di konfigurasi (%v): dibuat lagi pada start berikutnya",
          st.error());
    c = cfg_->GetConfig();
  }
  // Each database server the console reaches; one when both databases share it.
  std::vector<std::pair<database::Handle, std::string>> servers;
  if (main) servers.emplace_back(main, c->database_main.name);
  if (sys && (!main || ServerOf(c->database_sys) != ServerOf(c->database_main)))
    servers.emplace_back(sys, c->database_sys.name);
  bool all = true;
  for (const auto& [server, database] : servers) {
    database::ExpectFailures may_not;  // an account without the right is told, not counted
    auto plan = PlanOn(*server, *c, c->sql_console.password);
    Status st = plan ? Status{} : Status(Fail(plan.error()));
    for (size_t i = 0; st && i < plan->statements.size(); ++i)
      if (auto r = server->Exec(plan->statements[i]); !r) st = Fail(r.error());
    if (!st) {
      all = false;
      logger::Printf(
          "⚠️ [SQL Console] Akun konsol %s tidak dapat disiapkan oleh akun server di %s (%v): konsol SQL tidak "
          "menjalankan apa pun sampai administrator database menjalankan pernyataan di halaman SQL Analyzer",
          plan ? plan->account : c->sql_console.user, server->Options().host, st.error());
      continue;
    }
    // Ready only once it signs in: MariaDB may match another entry than the
    // one just made.
    auto matched = Matched(*server, database);
    if (!matched) {
      all = false;
      logger::Printf("⚠️ [SQL Console] Akun konsol %s dibuat di %s tetapi belum dapat dipakai: %v", plan->account,
                     server->Options().host, matched.error());
      continue;
    }
    logger::Printf("✅ [SQL Console] Akun konsol %s siap di %s: hak pada %s, %s dan %d tabel %s", *matched,
                   server->Options().host, c->database_main.name, config::ReportingDatabaseName(c->database_main.name),
                   plan->sys_tables, c->database_sys.name);
  }
  by_server_ = all && !servers.empty();
}

Result<database::Handle> ConsoleAccount::SignIn(const database::DB& like, std::string_view database,
                                                const config::Config& c) {
  database::ConnectOptions o = like.Options();
  o.user = c.sql_console.user;
  o.password = c.sql_console.password;
  o.database = std::string(database);
  // One runs the statement; the other may stop it.
  o.max_open = 2;
  o.max_idle = 2;
  return database::DB::Open(o);
}

Result<std::string> ConsoleAccount::Matched(const database::DB& like, std::string_view database) {
  auto h = Open(like, database);
  if (!h) return Fail(h.error());
  auto me = (*h)->QueryRow("SELECT CURRENT_USER()");
  (*h)->Close();
  if (!me) return Fail(me.error());
  if (!*me) return Fail("akun konsol tidak terbaca");
  return (**me)[0].Text();
}

Result<database::Handle> ConsoleAccount::Open(const database::DB& like, std::string_view database) {
  auto c = cfg_->GetConfig();
  if (c->sql_console.user.empty() || c->sql_console.password.empty())
    return Fail(std::string("akun database konsol SQL belum disiapkan: ") + kWhereStatements);
  auto db = SignIn(like, database, *c);
  // The IT person who made the account writes the password he chose into the
  // configuration file: read it again before telling him it failed.
  if (!db && db.error().ServerCode() == ER_ACCESS_DENIED_ERROR && cfg_->ReloadConsoleAccount()) {
    c = cfg_->GetConfig();
    db = SignIn(like, database, *c);
  }
  const auto& who = c->sql_console;
  if (!db)
    return Fail(fmt::Sprintf("akun database konsol SQL %s belum dapat dipakai (%v): %s", who.user, db.error(),
                             kWhereStatements));
  std::string excess = ConsoleAccountExcess(**db, c->database_main.name,
                                            config::ReportingDatabaseName(c->database_main.name), c->database_sys.name);
  if (!excess.empty()) {
    (*db)->Close();
    logger::Printf("⛔ [SQL Console] Akun konsol %s memegang hak yang tidak diizinkan: %s", who.user, excess);
    return Fail(fmt::Sprintf(
        "akun database konsol SQL %s memegang hak yang tidak diizinkan (%s): konsol tidak menjalankan apa pun sampai "
        "hak itu dicabut; %s",
        who.user, excess, kWhereStatements));
  }
  return *db;
}

ConsoleAccountState ConsoleAccount::State() {
  ConsoleAccountState s;
  auto c = cfg_->GetConfig();
  database::Handle main = pool_ ? pool_->GetMain() : nullptr;
  database::Handle sys = pool_ ? pool_->GetSys() : nullptr;
  {
    std::lock_guard lock(mu_);
    s.by_server = by_server_;
  }
  database::ExpectFailures read_only_probe;
  for (const auto& server : {main, sys}) {
    if (!server) continue;
    if (server == sys && main && ServerOf(c->database_sys) == ServerOf(c->database_main)) break;
    auto plan = PlanOn(*server, *c, kPasswordPlaceholder);
    if (!plan) {
      if (s.problem.empty()) s.problem = plan.error().Message();
      continue;
    }
    if (s.account.empty()) {
      s.account = plan->account;
      s.server_host = plan->host;
      s.server_account = plan->server_account;
    }
    if (server == sys && main) s.statements.push_back("-- di server database sistem " + ServerOf(c->database_sys));
    s.statements.insert(s.statements.end(), plan->statements.begin(), plan->statements.end());
  }
  if (!main && !sys) s.problem = "database belum terhubung";
  if (s.problem.empty()) {
    for (const auto& [server, name] : {std::pair{main, c->database_main.name}, std::pair{sys, c->database_sys.name}}) {
      if (!server) continue;
      auto m = Matched(*server, name);
      if (!m) {
        s.problem = m.error().Message();
        break;
      }
      if (s.matched.empty()) s.matched = *m;
    }
  }
  s.ready = s.problem.empty();
  return s;
}

std::string ConsoleAccountExcess(database::Executor& console, std::string_view main, std::string_view reporting,
                                 std::string_view sys) {
  auto never = [](std::string_view type) {
    return std::find(std::begin(kNeverGranted), std::end(kNeverGranted), type) != std::end(kNeverGranted);
  };
  // The databases the console may hold grants on as a whole.
  auto whole = [&](std::string_view db) {
    return !SameDatabase(db, sys) && (SameDatabase(db, main) || SameDatabase(db, reporting));
  };
  return AccountExcess(
      console,
      {.schema =
           [&](std::string_view db, bool pattern, std::string_view type) {
             const bool system_default = SameDatabase(db, sys) && type == kSystemDatabasePrivilege;
             return !pattern && (whole(db) || system_default) && !never(type);
           },
       .table =
           [&](std::string_view db, std::string_view table, std::string_view type) {
             return (SameDatabase(db, sys) ? !IsSystemOwnTable(table) : whole(db)) && !never(type);
           }});
}

}  // namespace tarvik::service
