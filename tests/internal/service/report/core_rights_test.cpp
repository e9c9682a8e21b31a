// The account's grants against the writes some jobs make to the core.
#include "internal/service/report/core_rights.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

// One question put to a list of SHOW GRANTS lines: may the account use right on schema.table? The
// name is used just to label a failed case.
struct GrantCase {
  const char* name;
  std::vector<std::string> lines;
  const char* right;
  const char* schema;
  const char* table;
  bool allowed;
};

// The parsed grants are asked about one table at a time. In the SQL text the pattern reads bpr\_%,
// so it covers bpr_arthaguna but not bprxa: the escaped underscore stands for itself, while %
// takes whatever follows. A right limited to columns counts as no right on the table, though ALTER
// listed beside such a right in the same line still counts.
TEST(Grants, ReadsTheLinesOfShowGrants) {
  // The same grantee ends each line, so the cases differ just in their rights and in what follows
  // ON.
  const std::string to = " TO `ro`@`%`";
  // clang-format off
  const std::vector<GrantCase> cases = {
      {"everything everywhere", {"GRANT ALL PRIVILEGES ON *.*" + to + " WITH GRANT OPTION"}, "UPDATE", "bpr", "aba",
       true},
      {"usage is no right", {"GRANT USAGE ON *.*" + to}, "UPDATE", "bpr", "aba", false},
      {"select on the core", {"GRANT USAGE ON *.*" + to, "GRANT SELECT ON `bpr`.*" + to}, "UPDATE", "bpr", "aba",
       false},
      {"update on the core database", {"GRANT SELECT, UPDATE ON `bpr`.*" + to}, "UPDATE", "bpr", "aba", true},
      {"another database", {"GRANT ALL PRIVILEGES ON `bpr_pelaporan`.*" + to}, "UPDATE", "bpr", "aba", false},
      {"the table", {"GRANT SELECT, UPDATE ON `bpr`.`aba`" + to}, "UPDATE", "bpr", "aba", true},
      {"the table spelled in capitals", {"GRANT UPDATE ON `bpr`.`ABA`" + to}, "UPDATE", "bpr", "aba", true},
      {"another table", {"GRANT ALL PRIVILEGES ON `bpr`.`status_pelaporan`" + to}, "UPDATE", "bpr", "aba", false},
      {"some columns only", {"GRANT SELECT, UPDATE (`tgl_register`) ON `bpr`.`aba`" + to}, "UPDATE", "bpr", "aba",
       false},
      {"columns beside a table right", {"GRANT UPDATE (`a`, `b`), ALTER ON `bpr`.`aba`" + to}, "ALTER", "bpr", "aba",
       true},
      {"a database pattern", {"GRANT UPDATE ON `bpr\\_%`.*" + to}, "UPDATE", "bpr_arthaguna", "aba", true},
      {"an escaped underscore is no wildcard", {"GRANT UPDATE ON `bpr\\_%`.*" + to}, "UPDATE", "bprxa", "aba", false},
      {"a backtick in a name", {"GRANT UPDATE ON `b``pr`.*" + to}, "UPDATE", "b`pr", "aba", true},
      {"a role is not followed", {"GRANT `reporting`" + to}, "UPDATE", "bpr", "aba", false},
      {"a routine is no table", {"GRANT EXECUTE, ALTER ROUTINE ON PROCEDURE `bpr`.`p`" + to}, "ALTER", "bpr", "p",
       false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Grants::Parse(c.lines).Allows(c.right, c.schema, c.table), c.allowed) << c.name;
}

// Runs the check as a restricted account on a real server. The account may read the whole database
// but update nasabah alone, so one write comes out allowed and another refused.
TEST(CoreWrites, ReadTheAccountsGrantsOnce) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  // Made without tgl_register, so Form 05 has to add the column and its ALTER counts as needed
  // until the test adds it further down.
  ASSERT_TRUE(db.Exec("CREATE TABLE aba (no_rekening VARCHAR(20), tgl_mulai DATE)"));
  ASSERT_TRUE(db.Exec("CREATE TABLE nasabah (nasabah_id VARCHAR(20))"));
  const std::string user = dbs.main_name + "_cw";
  // The server picks an account by user and host together. Both hosts get the same grants, so the
  // verdicts don't depend on how the connection reaches the server.
  for (const char* host : {"%", "localhost"}) {
    const std::string account = database::Quote(user) + "@" + database::Quote(host);
    // The password bound here has to match o.password below, or the restricted connection will not
    // open.
    ASSERT_TRUE(dbs.server->Exec("CREATE USER " + account + " IDENTIFIED BY ?", std::string("x")));
    ASSERT_TRUE(dbs.server->Exec("GRANT SELECT ON " + database::Quote(dbs.main_name) + ".* TO " + account));
    ASSERT_TRUE(
        dbs.server->Exec("GRANT UPDATE ON " + database::Qualified(dbs.main_name, "nasabah") + " TO " + account));
  }
  // Starts from the test server's options and changes the login, so the grants read are those of
  // the new account and not of the one that made the tables.
  database::ConnectOptions o = *testsupport::ServerOptions();
  o.user = user;
  o.password = "x";
  o.database = dbs.main_name;
  auto ro = database::DB::Open(o);
  ASSERT_TRUE(ro) << ro.error().Message();

  // Repeats the whole check on each call, so a lookup after the ALTER sees the new column. The
  // matching entry is returned by value because the list ends with the call; nullopt means the
  // check failed or has no such write.
  auto verdict = [&](const char* job, const char* right, const char* table) -> std::optional<WriteVerdict> {
    auto all = CheckCoreWrites(**ro, dbs.main_name);
    EXPECT_TRUE(all) << all.error().Message();
    if (!all) return std::nullopt;
    for (const auto& v : *all)
      if (std::string(v.write.job) == job && std::string(v.write.right) == right && std::string(v.write.table) == table)
        return v;
    return std::nullopt;
  };
  auto form05_alter = verdict("LAPBUL Form 05", "ALTER", "aba");
  ASSERT_TRUE(form05_alter);
  EXPECT_TRUE(form05_alter->needed);
  EXPECT_FALSE(form05_alter->allowed);
  auto defaults = verdict("SLIK Update Data Default", "UPDATE", "nasabah");
  ASSERT_TRUE(defaults);
  // Allowed through the grant on the single table, as the database grant gives SELECT alone.
  EXPECT_TRUE(defaults->allowed);
  // With the column there, Form 05 needs no ALTER.
  ASSERT_TRUE(db.Exec("ALTER TABLE aba ADD COLUMN tgl_register DATE NULL"));
  form05_alter = verdict("LAPBUL Form 05", "ALTER", "aba");
  ASSERT_TRUE(form05_alter);
  // The grants are unchanged; the write is no longer needed because the column now exists.
  EXPECT_FALSE(form05_alter->needed);

  // Accounts belong to the server and not to a database, so they would outlast the temporary
  // databases if not dropped here.
  for (const char* host : {"%", "localhost"}) {
    // Clean-up only: the user's name is this test's own.
    (void)dbs.server->Exec("DROP USER IF EXISTS " + database::Quote(user) + "@" + database::Quote(host));
  }
}

}  // namespace
}  // namespace tarvik::service::report
