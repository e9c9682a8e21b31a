/*
 * Runs PatchSysDatabase on system databases in different states and checks the recorded result
 * lines as well as the rows. The cases are an empty database, one patched before and then edited
 * by a user, one with a menu table already filled, and one without a user table. The central rule
 * is that a run adds what is missing and keeps what the bank changed, apart from certain
 * permission pairs that come back each time. The last test covers AdminUsers, which reads from the
 * configuration file the kind of list that the patch takes as its administrators.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "internal/service/patch_sys.h"
#include "tests/internal/service/access/access_fixture.h"

using namespace tarvik;
using testsupport::AccessBank;

namespace {

// The nine tables the patch creates. The same nine return in the result counts below, so a new
// table changes those numbers too.
const char* kTables[] = {"sys_role",
                         "sys_role_menu",
                         "sys_role_report",
                         "sys_ovra_menu",
                         "sys_ovra_role_menu",
                         "sys_scheduler_config",
                         "sys_custom_pelaporan",
                         "sys_pelaporan_status",
                         "sys_audit_adjustment"};

// Looks for a part of the text, since the lines hold whole statements and also plain notes such as
// "Seeding default sys_ovra_menu".
bool HasQuery(const std::vector<service::PatchResult>& rs, const std::string& part) {
  return std::any_of(rs.begin(), rs.end(), [&](const auto& r) { return r.query.find(part) != std::string::npos; });
}

// Everything the step writes, so that two runs can be compared.
std::vector<std::string> Snapshot(AccessBank& b) {
  // Rows of all queries go into one flat list without the table's name. A row is recognised by its
  // content alone.
  std::vector<std::string> all;
  for (const char* q : {"SELECT * FROM sys_role ORDER BY role_id", "SELECT * FROM sys_ovra_menu ORDER BY menu_id",
                        "SELECT * FROM sys_ovra_role_menu ORDER BY role_id, menu_id",
                        "SELECT id, task_name, description, enabled, schedule_type, day_of_month, `hour`, `minute`, "
                        "period_mode FROM sys_scheduler_config ORDER BY task_name",
                        "SELECT user_id, role_ovra_id FROM sys_daftar_user ORDER BY user_id"}) {
    auto rows = b.SysRows(q);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

}  // namespace

TEST(PatchSysDatabase, SetsUpAnEmptySystemDatabase) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  // Users: ADMIN and STAF from the demo bank (no role column yet), plus one named
  // in the administrator list.
  ASSERT_TRUE(b.dbs.sys->Exec("INSERT INTO sys_daftar_user (user_id, user_name) VALUES ('9', 'BOS')"));

  std::vector<service::PatchResult> results;
  service::PatchSysDatabase(*b.dbs.sys, b.dbs.sys_name, {"BOS"}, results);

  for (const char* t : kTables) {
    // The backticks close the name, so `sys_role` is not found by way of `sys_role_menu`.
    EXPECT_TRUE(HasQuery(results, std::string("`") + t + "`")) << t;
    EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                         "AND table_name = '" +
                         std::string(t) + "'"),
              "1")
        << t;
  }
  for (const auto& r : results) EXPECT_TRUE(r.success) << r.query << ": " << r.error;
  EXPECT_TRUE(HasQuery(results, "ADD COLUMN role_ovra_id"));
  EXPECT_TRUE(HasQuery(results, "Seeding default sys_ovra_menu"));
  EXPECT_EQ(b.SysRows("SELECT role_id, role_name, keterangan FROM sys_role"),
            std::vector<std::string>{"1|admin|Administrator Sistem"});
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_menu"), "38");
  // Role 1 receives each of the 38 menus with all four rights.
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_role_menu WHERE role_id = 1 AND can_view = 1 AND can_add = 1 "
                       "AND can_edit = 1 AND can_delete = 1"),
            "38");
  // Home has an empty parent in the menu table of the program and is stored with NULL. Menu 7-2
  // shows that the rows added on every run are part of the first seeding as well.
  EXPECT_EQ(b.SysRows("SELECT menu_id, menu_name, path, icon, parent_id, order_num, aktif FROM sys_ovra_menu "
                      "WHERE menu_id IN ('1', '3-8', '7-2') ORDER BY menu_id"),
            (std::vector<std::string>{"1|Home|/app|LayoutDashboard|NULL|1|1",
                                      "3-8|Pelaporan Lunas|/app/slik/lunas|CheckSquare|3|2|1",
                                      "7-2|Profil Risiko|/app/tks|ShieldAlert|7|2|1"}));
  // The tasks start out disabled, each at its own hour from 1 to 4.
  EXPECT_EQ(b.SysRows("SELECT task_name, enabled, `hour`, day_of_month, period_mode FROM sys_scheduler_config "
                      "ORDER BY `hour`"),
            (std::vector<std::string>{"LAPBUL|0|1|1|PREVIOUS_MONTH", "SLIK|0|2|1|PREVIOUS_MONTH",
                                      "SLIK_LUNAS|0|3|1|PREVIOUS_MONTH", "SCV|0|4|1|PREVIOUS_MONTH"}));
  // Only BOS is on the list, yet all three become administrators: no user held role 1 before the
  // run, so users without a role receive it. Once somebody holds it, this no longer happens.
  EXPECT_EQ(b.SysRows("SELECT user_name, role_ovra_id FROM sys_daftar_user ORDER BY user_name"),
            (std::vector<std::string>{"ADMIN|1", "BOS|1", "STAF|1"}));
}

TEST(PatchSysDatabase, SecondRunAddsOnlyWhatIsMissing) {
  TARVIK_REQUIRE_DB();
  AccessBank b;  // patched once, STAF holds role 2
  ASSERT_TRUE(b.dbs.ok());
  // Changes a user makes, which a run must keep...
  ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_scheduler_config SET enabled = 1, `hour` = 22 WHERE task_name = 'SLIK'"));
  ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_ovra_menu SET menu_name = 'Beranda', aktif = 0 WHERE menu_id = '1'"));
  // A menu the bank deleted stays deleted, because 6-2 is inserted only when the table is empty.
  ASSERT_TRUE(b.dbs.sys->Exec("DELETE FROM sys_ovra_menu WHERE menu_id = '6-2'"));
  // A role without any pairs, to show which ones a run gives it.
  ASSERT_TRUE(b.dbs.sys->Exec("INSERT INTO sys_role (role_id, role_name) VALUES (3, 'auditor')"));
  // Taken from role 1 on purpose; this pair has to come back.
  ASSERT_TRUE(b.dbs.sys->Exec("DELETE FROM sys_ovra_role_menu WHERE role_id = 1 AND menu_id = '2'"));
  auto before = Snapshot(b);

  std::vector<service::PatchResult> results;
  service::PatchSysDatabase(*b.dbs.sys, b.dbs.sys_name, {}, results);

  // A CREATE TABLE line is recorded even when the table exists. The permission pairs that are
  // restored leave no line.
  EXPECT_EQ(results.size(), 9u);  // the nine CREATE TABLE lines, nothing seeded
  EXPECT_FALSE(HasQuery(results, "Seeding"));
  EXPECT_FALSE(HasQuery(results, "ADD COLUMN"));
  auto after = Snapshot(b);
  // set_difference needs both ranges sorted the same way, and the snapshots are ordered per query
  // only.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<std::string> added;
  // The result is in text order, where "-" sorts before "|", so "3|7-1|..." comes ahead of
  // "3|7|...". Each entry reads role, menu and the four rights.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::vector<std::string> lost;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
  // ...except the pairs that always come back: role 1 with every menu, every
  // role with the health-rating menus.
  EXPECT_EQ(added, (std::vector<std::string>{"1|2|1|1|1|1", "3|7-1|1|1|1|1", "3|7-2|1|1|1|1", "3|7-3|1|1|1|1",
                                             "3|7-4|1|1|1|1", "3|7|1|1|1|1"}));
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(lost.empty()) << lost.front();
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_role_menu WHERE role_id = 3"), "5");
}

TEST(PatchSysDatabase, FilledMenuTableGetsOnlyTheMenusAddedOnEveryRun) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.sys->Exec(
      "CREATE TABLE sys_ovra_menu (menu_id VARCHAR(50) NOT NULL PRIMARY KEY, menu_name VARCHAR(150) NOT NULL, "
      "path VARCHAR(150), icon VARCHAR(50), parent_id VARCHAR(50) DEFAULT NULL, order_num INT DEFAULT 0, "
      "aktif TINYINT(1) NOT NULL DEFAULT 1)"));
  // One row is enough for the table to count as filled.
  ASSERT_TRUE(b.dbs.sys->Exec("INSERT INTO sys_ovra_menu (menu_id, menu_name) VALUES ('1', 'Rumah')"));

  std::vector<service::PatchResult> results;
  service::PatchSysDatabase(*b.dbs.sys, b.dbs.sys_name, {}, results);

  EXPECT_FALSE(HasQuery(results, "Seeding"));
  // Seven menus join the bank's own row. Others, such as 2 or 6-1, belong to the first seeding
  // only and stay out. The order is that of text, so 99-7 follows 7-4.
  EXPECT_EQ(b.SysRows("SELECT menu_id FROM sys_ovra_menu ORDER BY menu_id"),
            (std::vector<std::string>{"1", "3-9", "7", "7-1", "7-2", "7-3", "7-4", "99-7"}));
  EXPECT_EQ(b.SysValue("SELECT menu_name FROM sys_ovra_menu WHERE menu_id = '1'"), "Rumah");
}

// ADMIN already holds role 1, so users without a role stay without one unless
// the administrator list names them.
TEST(PatchSysDatabase, AdministratorListDecidesWhoElseBecomesAdministrator) {
  TARVIK_REQUIRE_DB();
  struct Case {
    std::vector<std::string> admins;
    std::string staf_role;
    std::string roleless;  // NOL and KOSONG
  } cases[] = {{{}, "2", "0|NULL"}, {{"STAF"}, "1", "0|NULL"}, {{"NOBODY", "STAF", "KOSONG"}, "1", "0|1"}};
  // STAF already has role 2 and is still raised to 1 when listed. NOBODY matches no user and does
  // no harm to the names after it. In the third case KOSONG goes from NULL to 1, while NOL, not
  // listed, keeps its 0.
  for (const auto& c : cases) {
    // A new bank for each case, since a run changes the roles that the next case starts from.
    AccessBank b;  // STAF has role 2
    ASSERT_TRUE(b.dbs.ok());
    ASSERT_TRUE(
        b.dbs.sys->Exec("INSERT INTO sys_daftar_user (user_id, user_name, role_ovra_id) VALUES "
                        "('7', 'NOL', 0), ('8', 'KOSONG', NULL)"));
    std::vector<service::PatchResult> results;
    service::PatchSysDatabase(*b.dbs.sys, b.dbs.sys_name, c.admins, results);
    EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_name = 'STAF'"), c.staf_role)
        << c.admins.size();
    EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_name = 'ADMIN'"), "1");
    EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_name = 'NOL'") + "|" +
                  b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_name = 'KOSONG'"),
              c.roleless)
        << c.admins.size();
  }
}

TEST(PatchSysDatabase, MissingUserTableLeavesNoLineAndStillSeeds) {
  TARVIK_REQUIRE_DB();
  // No demo bank is created here, so the system database has no sys_daftar_user.
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  std::vector<service::PatchResult> results;
  service::PatchSysDatabase(*dbs.sys, dbs.sys_name, {"ADMIN"}, results);
  // The role column cannot be added without the user table, and that is passed over without a
  // failed line; 9 + 1 gives 10.
  EXPECT_EQ(results.size(), 10u);  // nine tables and the seeding line
  EXPECT_FALSE(HasQuery(results, "ADD COLUMN"));
  auto n = dbs.sys->QueryRow("SELECT COUNT(*) FROM sys_ovra_menu");
  // The first test covers the query, the second whether it returned a row.
  ASSERT_TRUE(n && *n);
  EXPECT_EQ((**n)[0].Text(), "38");
}

TEST(AdminUsers, ReadsTheListFromTheConfigurationFile) {
  struct Case {
    std::string doc;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"admin_users": [" ADMIN ", "", 5, "KABAG"]})", {"ADMIN", "KABAG"}},
      {R"({"server": {}})", {}},
      {R"({"admin_users": "ADMIN"})", {}},
      {"not json", {}},
  };
  // The random part keeps test runs that share the temporary directory from writing to the same
  // file.
  auto path = (std::filesystem::temp_directory_path() /
               ("tarvik-admin-users-" + std::to_string(std::random_device{}()) + ".json"))
                  .string();
  for (const auto& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the manager opens the file.
    std::ofstream(path) << c.doc;
    config::Manager m(path, config::DefaultConfig());
    // Names are trimmed; empty entries and the number 5 are dropped without spoiling the rest. A
    // missing key, a string in place of the list and a file that is not JSON all give an empty
    // list.
    EXPECT_EQ(service::AdminUsers(m), c.want) << c.doc;
  }
  std::filesystem::remove(path);
  // The file was removed just before, so this covers a path with nothing behind it.
  config::Manager missing(path, config::DefaultConfig());
  EXPECT_TRUE(service::AdminUsers(missing).empty());
}
