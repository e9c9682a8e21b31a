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
#include "internal/service/maintenance/reporting_account.h"
#include "internal/service/modules/report_modules.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// Checks the restore of a whole reporting database at two levels, both on a live server. The first
// test goes through HTTP: it takes a genuine backup, puts one foreign definition at a time into a
// copy, and expects preview and restore to refuse it while the schema stays as it was. The second
// skips the handler and runs statements directly on the reporting account, so that the server's
// own privileges are what is tested. Both plant this hash in databases the restore must not reach
// and try several spellings of a neighbouring database's name.
constexpr const char* kRestoreHash = "HASH-RAHASIA-9c1e";

// `from` replaced by `to` at its first place in `s`.
std::string Replace(const std::string& s, const std::string& from, const std::string& to) {
  std::string out = s;
  // The search is by bytes, so a multi-byte replacement may lengthen the string. When nothing
  // matches, the copy is returned unchanged.
  const auto at = out.find(from);
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// A second bank's system database with a password hash, dropped at the end.
class OtherDatabase {
 public:
  // A constructor cannot return a failure, so the outcome is kept for ok(), which the caller must
  // check before relying on the table or its row.
  OtherDatabase(database::Executor& server, std::string name) : server_(server), name_(std::move(name)) {
    // The chain stops at the first statement that fails, and ok_ is true only when the database,
    // the table and the row all exist.
    ok_ = server_.Exec("CREATE DATABASE " + database::Quote(name_)) &&
          server_.Exec("CREATE TABLE " + database::Qualified(name_, "sys_daftar_user") +
                       " (user_id VARCHAR(20) PRIMARY KEY, user_web_password VARCHAR(100))") &&
          server_.Exec("INSERT INTO " + database::Qualified(name_, "sys_daftar_user") + " VALUES ('1', ?)",
                       std::string(kRestoreHash));
  }
  // IF EXISTS keeps this harmless when the constructor failed before creating the database.
  ~OtherDatabase() {
    // Clean-up only: the name is this test's own.
    (void)server_.Exec("DROP DATABASE IF EXISTS " + database::Quote(name_));
  }
  bool ok() const { return ok_; }

 private:
  // Held by reference and used again in the destructor, so the server connection must outlive this
  // object. The tests ensure it by declaring their TempDatabases first, since locals are destroyed
  // in reverse order.
  database::Executor& server_;
  std::string name_;
  bool ok_ = false;
};

// Gives one line per table or view, sorted by name, so two snapshots can be compared as plain
// strings. Only names and types are in it: a changed definition or changed rows would not show.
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
  // The static initialiser runs once per process, and the variable stays set for whatever runs
  // afterwards. The folder path is computed before TMPDIR changes, because temp_directory_path
  // itself reads that variable, and the process id keeps parallel runs apart.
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
  // Serves as the target of the foreign key and of one view below, so that those definitions point
  // at a table that really exists in the main database.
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
  // Parsed once and then copied for each case, so a refusal can only come from the one member
  // added to an otherwise genuine file.
  const auto backup = nlohmann::json::parse(file.body);
  // Taken after t and v_t exist; it is the state every refused restore must leave behind and the
  // genuine one must bring back.
  const std::string before = ObjectsOf(*dbs.server, rep);
  // A whole-database restore is confirmed with the reporting database's name, sent in the field
  // that takes a prefix.
  auto restore = [&](const std::string& body) {
    return srv.PostMultipart("/api/backup/dbpelaporan-full-restore",
                             {{"file", body, "f.kx9backup", ""}, {"konfirmasiPrefix", rep}}, admin);
  };

  const std::string main = database::Quote(dbs.main_name);
  // Another bank's database on the same server, and the spellings of its name
  // the server folds to it: the Kelvin sign for k, a dotted capital I for i.
  const std::string other = dbs.main_name + "_bank_lain";
  OtherDatabase other_db(*dbs.server, other);
  ASSERT_TRUE(other_db.ok());
  // The suffix _bank_lain guarantees that both a k and an i are found, so neither variant can end
  // up equal to the plain name. If the main name already has such a letter, that earlier one is
  // replaced instead.
  const std::string kelvin = "`" + Replace(other, "k", "\u212A") + "`";
  const std::string dotted = "`" + Replace(other, "i", "\u0130") + "`";
  for (const auto& spelled : {kelvin, dotted}) {
    // Proves the premise of the spelling cases: if this server did not resolve the variant to the
    // other database, refusing it below would show nothing.
    auto read = dbs.server->QueryRow("SELECT COUNT(*) FROM " + spelled + ".sys_daftar_user");
    ASSERT_TRUE(read && *read) << spelled << " is not read as " << other << " by this server";
  }
  // Here the foreign database is named inside a string literal instead of a table reference, so a
  // check of qualified names alone would not see it.
  const std::string conn = "mysql://root@127.0.0.1/" + dbs.sys_name + "/sys_daftar_user";
  struct Hostile {
    // Used both as the key in the backup document and as the object name expected in the refusal
    // message.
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
      {"v_hash", "CREATE VIEW v_hash AS SELECT user_web_password FROM " + database::Quote(other) + ".sys_daftar_user"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT user_web_password FROM " + kelvin + ".sys_daftar_user"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT user_web_password FROM " + kelvin.substr(1, kelvin.size() - 2) +
                 ".sys_daftar_user"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT user_web_password FROM " + dotted + ".`sys_daftar_user`"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT * FROM INFORMAT\u0130ON_SCHEMA.USER_PRIVILEGES"},
      {"v_hash", "CREATE VIEW v_hash AS SELECT * FROM information_schema.USER_PRIVILEGES"},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE='CSV'"},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE = 'csv'"},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE=\"BLACKHOLE\""},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE 'BLACKHOLE'"},
      {"salinan", "CREATE TABLE salinan (a INT) ENGINE=`CSV`"},
  };
  // clang-format on
  for (const auto& h : hostile) {
    // A fresh copy for each pass keeps one case's member from causing the refusal of the next.
    auto doc = backup;
    doc[h.member] = nlohmann::json{{"ddl", h.ddl}};
    // The table cases also carry a rows entry, here null for no data, while the view cases have a
    // definition only.
    if (std::string(h.member) == "salinan") doc[h.member]["rows"] = nullptr;
    const std::string why = "definisi objek '" + std::string(h.member) + "' ditolak";
    auto preview =
        srv.PostMultipart("/api/backup/dbpelaporan-restore-preview", {{"file", doc.dump(), "f.kx9backup", ""}}, admin);
    // The preview has to refuse as well, so that the user learns of it before confirming anything.
    // Only the message is pinned here, not the exact status.
    EXPECT_NE(preview.status, 200) << h.ddl;
    EXPECT_NE(preview.body.find(why), std::string::npos) << h.ddl << ": " << preview.body;
    auto r = restore(doc.dump());
    EXPECT_EQ(r.status, 500) << h.ddl << ": " << r.body;
    EXPECT_NE(r.body.find(why), std::string::npos) << h.ddl << ": " << r.body;
    // The error text may quote the object's name but must not carry the data its definition was
    // reaching for.
    EXPECT_EQ(r.body.find(kRestoreHash), std::string::npos) << h.ddl;
    EXPECT_EQ(ObjectsOf(*dbs.server, rep), before) << h.ddl;
  }
  // The object list says nothing about contents, so the row count shows separately that t still
  // holds its single row after all the refusals.
  auto rows = dbs.server->QueryRow("SELECT COUNT(*) FROM " + database::Qualified(rep, "t"));
  // The result has two layers: the outer one is false when the query failed, the inner one when it
  // returned no row. Both must hold before the double dereference.
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ((**rows)[0].AsInt(), 1);

  // The bank's own file, its view naming its own database, still restores.
  auto own = restore(file.body);
  // The counterpart to the refusals: v_t also uses a database-qualified name, so refusing every
  // qualified name would fail here.
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(ObjectsOf(*dbs.server, rep), before);
  // What it made runs with its reader's rights, defined by the reporting database's own account.
  auto view = dbs.server->QueryRow(
      "SELECT SECURITY_TYPE, DEFINER FROM information_schema.VIEWS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'v_t'", rep);
  ASSERT_TRUE(view && *view);
  EXPECT_EQ((**view)[0].Text(), "INVOKER");
  // DEFINER has the form user@host, and only the part up to the @ is compared, which leaves the
  // host open.
  EXPECT_TRUE((**view)[1].Text().starts_with(service::ReportingAccountUser(rep) + "@")) << (**view)[1].Text();
  // Accounts belong to the server and not to a database, so dropping the test databases would
  // leave this one behind.
  testsupport::DropUserOnEveryHost(*dbs.server, service::ReportingAccountUser(rep));
}

// The database's own wall, whatever the text check let through: the account a
// full restore runs its members on reaches the reporting database only.
TEST(FullRestore, TheReportingAccountReachesNothingButTheReportingDatabase) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  const std::string rep = config::ReportingDatabaseName(dbs.main_name);
  const std::string sys = database::Quote(dbs.sys_name);
  ASSERT_TRUE(dbs.sys->Exec("CREATE TABLE sys_daftar_user (user_id VARCHAR(20) PRIMARY KEY, user_web_password "
                            "VARCHAR(100), role_id INT)"));
  // The role starts at 2 so that the UPDATE to 1 attempted below would show up in the snapshot.
  ASSERT_TRUE(dbs.sys->Exec("INSERT INTO sys_daftar_user VALUES ('STAF', ?, 2)", std::string(kRestoreHash)));
  ASSERT_TRUE(dbs.server->Exec("CREATE DATABASE " + database::Quote(rep)));
  const std::string other = dbs.main_name + "_bank_lain";
  OtherDatabase other_db(*dbs.server, other);
  ASSERT_TRUE(other_db.ok());
  const std::string kelvin = "`" + Replace(other, "k", "\u212A") + "`";
  const std::string dotted = "`" + Replace(other, "i", "\u0130") + "`";
  const std::string before = testsupport::TableSnapshot(*dbs.sys, "sys_daftar_user", "user_id");

  auto account = service::OpenReportingAccount(dbs.server, rep, 1);
  ASSERT_TRUE(account) << account.error().Message();
  // clang-format off
  const std::vector<std::string> refused = {
      "CREATE VIEW v1 AS SELECT user_web_password FROM " + sys + ".sys_daftar_user",
      "CREATE VIEW v2 AS SELECT user_web_password FROM " + kelvin + ".sys_daftar_user",
      "CREATE VIEW v3 AS SELECT user_web_password FROM " + dotted + ".sys_daftar_user",
      "CREATE VIEW v4 AS SELECT * FROM mysql.user",
      "CREATE TABLE v5 AS SELECT user_web_password FROM " + database::Quote(other) + ".sys_daftar_user",
      "SELECT user_web_password FROM " + sys + ".sys_daftar_user",
      "UPDATE " + sys + ".sys_daftar_user SET role_id = 1",
      "UPDATE " + kelvin + ".sys_daftar_user SET user_web_password = 'x'",
      "CREATE TABLE " + database::Quote(other) + ".t (a INT)",
      "GRANT SELECT ON *.* TO CURRENT_USER",
      "SELECT LOAD_FILE('/etc/hostname') IS NOT NULL AS f FROM DUAL WHERE LOAD_FILE('/etc/hostname') IS NOT NULL",
  };
  // clang-format on
  for (const auto& sql : refused) {
    database::ExpectFailures refusal;
    auto r = (*account)->Query(sql);
    // An error and an empty result both count as refused. The LOAD_FILE query needs the second
    // form: without the privilege the function yields NULL, the WHERE clause drops the row, and
    // the statement succeeds with nothing in it.
    EXPECT_TRUE(!r || r->empty()) << sql;
  }
  // An UPDATE returns no rows even when it works, so the loop alone could not tell; comparing the
  // table's contents does.
  EXPECT_EQ(testsupport::TableSnapshot(*dbs.sys, "sys_daftar_user", "user_id"), before);
  // Its own database it builds as a restore does.
  for (const char* sql : {"CREATE TABLE t (a INT PRIMARY KEY)", "INSERT INTO t VALUES (1)",
                          "CREATE SQL SECURITY INVOKER VIEW v AS SELECT a FROM t", "RENAME TABLE t TO t2, v TO v2",
                          "DROP VIEW v2", "DROP TABLE t2"}) {
    // The statements depend on their order: the view needs t, the rename moves both to new names,
    // and the drops use those names, leaving the database empty again.
    auto r = (*account)->Exec(sql);
    EXPECT_TRUE(r) << sql << ": " << r.error().Message();
  }
  (*account)->Close();
  testsupport::DropUserOnEveryHost(*dbs.server, service::ReportingAccountUser(rep));
}

}  // namespace
}  // namespace tarvik
