/*
 * Checks how the access repositories read users, roles, menus and office names from real temporary
 * databases. A database test builds its own AccessBank, changes rows or tables through its sys or
 * main connection, and then calls a repository built on the same pool. Results come in two layers:
 * the outer one tells whether the read worked, and for a user or a role an optional inside tells
 * whether one was found. The bank's flag decides whether the user table starts with the role
 * column, so both table shapes are covered.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/auth_repo.h"
#include "internal/repository/mysql/user_repo.h"
#include "tests/internal/service/access/access_fixture.h"

using namespace tarvik;
using testsupport::AccessBank;

// Letter case is ignored, but length is not: a value one character short fails whichever side it
// is on. Two empty strings match here, so this comparison alone does not refuse an empty password.
// The last pair checks that a control character is not folded into a letter.
TEST(CredentialMatches, ComparesWithoutRegardToLetterCase) {
  struct Case {
    const char* stored;
    const char* given;
    bool want;
    // clang-format off
  } cases[] = {
      {"D033E22AE348AEB5660FC2140AEC35850C4DA997", "D033E22AE348AEB5660FC2140AEC35850C4DA997", true},
      {"D033E22AE348AEB5660FC2140AEC35850C4DA997", "d033e22ae348aeb5660fc2140aec35850c4da997", true},
      {"D033E22AE348AEB5660FC2140AEC35850C4DA997", "D033E22AE348AEB5660FC2140AEC35850C4DA99", false},
      {"D033E22AE348AEB5660FC2140AEC35850C4DA99", "D033E22AE348AEB5660FC2140AEC35850C4DA997", false},
      {"D033E22AE348AEB5660FC2140AEC35850C4DA997", "D033E22AE348AEB5660FC2140AEC35850C4DA998", false},
      {"", "", true},
      {"abc", "ab\x01", false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(repository::CredentialMatches(c.stored, c.given), c.want) << c.given;
}

TEST(AuthRepository, AuthenticateReadsTheUserWithOfficeAndRole) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  // Each row holds one edge: role 0 with no full name, a negative role, a NULL role with a NULL
  // office, and a NULL password.
  ASSERT_TRUE(b.dbs.sys->Exec(
      "INSERT INTO sys_daftar_user (user_id, user_name, user_web_password, nama_lengkap, unit_kerja, role_ovra_id) "
      "VALUES ('10', 'NOLROLE', 'AB', NULL, '999', 0), ('11', 'NEG', 'AB', 'Neg', '001', -3), "
      "('12', 'NULLROLE', 'AB', 'Kosong', NULL, NULL), ('13', 'NOPASS', NULL, 'x', '001', 2)"));
  repository::AuthRepository repo(b.pool, b.cfg);

  struct Case {
    std::string user, password;
    bool found;
    // The defaults let a case that finds no user stop after three values. The office name stays
    // empty in the table because the loop below fills it in.
    std::string user_name = "", nama_lengkap = "", unit_kerja = "", nama_kantor = "";
    // A NULL role and the stored -3 are both expected back as 0.
    int64_t role = 0;
    // clang-format off
  } cases[] = {
      {"ADMIN", demobank::kDemoPasswordSha1, true, "ADMIN", "Administrator Demo", "001", "", 1},
      {"admin", "d033e22ae348aeb5660fc2140aec35850c4da997", true, "ADMIN", "Administrator Demo", "001", "", 1},
      {"STAF", demobank::kDemoStaffPasswordSha1, true, "STAF", "Staf Pelaporan", "002", "", 2},
      {"ADMIN", demobank::kDemoStaffPasswordSha1, false},
      {"NOBODY", demobank::kDemoPasswordSha1, false},
      {"NOPASS", "", false},
      // The stored role as it is: what a role-less user may do is the service's rule.
      {"NOLROLE", "ab", true, "NOLROLE", "", "999", "", 0},
      {"NEG", "AB", true, "NEG", "Neg", "001", "", 0},
      {"NULLROLE", "AB", true, "NULLROLE", "Kosong", "", "", 0},
  };
  // clang-format on
  auto offices = b.dbs.main->Query("SELECT kode_kantor, nama_kantor FROM app_kode_kantor");
  ASSERT_TRUE(offices);
  // Not const, because the loop writes the expected office name into the case.
  for (auto& c : cases) {
    // The expected name comes from the office table itself, so the test does not repeat seeded
    // text. A code without an office row, or an empty one, keeps the expected name empty.
    for (const auto& o : *offices)
      if (o["kode_kantor"].Text() == c.unit_kerja) c.nama_kantor = o["nama_kantor"].Text();
    auto r = repo.Authenticate(c.user, c.password);
    ASSERT_TRUE(r) << r.error().Message();
    // A wrong password and an unknown user both give a successful read with an empty optional, not
    // an error.
    ASSERT_EQ(r->has_value(), c.found) << c.user;
    if (!c.found) continue;
    // The first star opens the result, the second the optional; the continue above keeps an empty
    // one from getting here.
    const auto& u = **r;
    EXPECT_EQ(u.username, c.user_name) << c.user;
    EXPECT_EQ(u.nama_lengkap, c.nama_lengkap) << c.user;
    EXPECT_EQ(u.unit_kerja, c.unit_kerja) << c.user;
    EXPECT_EQ(u.nama_kantor, c.nama_kantor) << c.user;
    EXPECT_EQ(u.role_id, c.role) << c.user;
  }
  // If no office row matched, the loop would compare empty with empty and pass. This check makes
  // sure that a name is really read.
  EXPECT_FALSE((*repo.Authenticate("ADMIN", demobank::kDemoPasswordSha1))->nama_kantor.empty());
}

// Without the role column a user still signs in, with role 0, and the administrator question is
// answered with no instead of an error. StoredRole keeps two cases apart: 0 for a user who exists,
// an empty optional for a name that does not.
TEST(AuthRepository, UnpatchedUserTableHasNoRolesAndNoAdministrator) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  repository::AuthRepository repo(b.pool, b.cfg);
  auto r = repo.Authenticate(demobank::kDemoStaffUser, demobank::kDemoStaffPasswordSha1);
  // The message reads error() only when the result failed; a successful read without a user has no
  // error to print.
  ASSERT_TRUE(r && *r) << (r ? "no user" : r.error().Message());
  EXPECT_EQ((*r)->role_id, 0);
  auto has = repo.HasAdministrator();
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);
  auto role = repo.StoredRole(demobank::kDemoStaffUser);
  ASSERT_TRUE(role && *role);
  EXPECT_EQ(**role, 0);
  EXPECT_FALSE(*repo.StoredRole("NOBODY"));
  EXPECT_EQ((*r)->user_id, "2");  // a text id column gives a JSON text
}

// The system patch adds the role column while the server runs: the sign-in
// after it reads the roles, whatever the one before it found.
TEST(AuthRepository, RoleColumnAddedWhileRunningCountsAtTheNextSignIn) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  // One repository serves both sign-ins, so a remembered "no such column" from the first would
  // show up as role 0 in the second.
  repository::AuthRepository repo(b.pool, b.cfg);
  auto before = repo.Authenticate(demobank::kDemoStaffUser, demobank::kDemoStaffPasswordSha1);
  ASSERT_TRUE(before && *before) << (before ? "no user" : before.error().Message());
  EXPECT_EQ((*before)->role_id, 0);
  // The new column starts as NULL, which reads as role 0, so the update below is needed to see a
  // change.
  ASSERT_TRUE(b.dbs.sys->Exec("ALTER TABLE sys_daftar_user ADD COLUMN role_ovra_id INT DEFAULT NULL"));
  ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = 2 WHERE user_name = ?",
                              std::string(demobank::kDemoStaffUser)));
  auto after = repo.Authenticate(demobank::kDemoStaffUser, demobank::kDemoStaffPasswordSha1);
  ASSERT_TRUE(after && *after) << (after ? "no user" : after.error().Message());
  EXPECT_EQ((*after)->role_id, 2);
}

TEST(AuthRepository, IntegerUserIdIsAJsonNumber) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.sys->Exec("ALTER TABLE sys_daftar_user MODIFY user_id INT NOT NULL"));
  repository::AuthRepository repo(b.pool, b.cfg);
  auto r = repo.Authenticate(demobank::kDemoUser, demobank::kDemoPasswordSha1);
  ASSERT_TRUE(r && *r);
  // A JSON number never equals a JSON text, so this checks the type as well as the value: "1"
  // would fail.
  EXPECT_EQ((*r)->user_id, nlohmann::json(1));
}

TEST(AuthRepository, GetMyMenusFollowsRoleLinksAndActiveFlag) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  // Role 2 holds the health-rating menus from the patch; add one visible, one
  // hidden by can_view and one whose menu is inactive.
  ASSERT_TRUE(b.dbs.sys->Exec("DELETE FROM sys_ovra_role_menu WHERE role_id = 2"));
  ASSERT_TRUE(
      b.dbs.sys->Exec("INSERT INTO sys_ovra_role_menu (role_id, menu_id, can_view) VALUES "
                      "(2, '2', 1), (2, '3', 0), (2, '4', 1)"));
  // Menu 4 is linked to role 2 with can_view 1, so this flag alone must keep it out. Menu 99-9
  // matters for the administrator's count.
  ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_ovra_menu SET aktif = 0 WHERE menu_id IN ('4', '99-9')"));
  ASSERT_TRUE(b.dbs.sys->Exec("INSERT INTO sys_ovra_menu (menu_id, menu_name) VALUES ('X', 'Tanpa link')"));
  repository::AuthRepository repo(b.pool, b.cfg);

  // Of three links one is left: 3 falls to can_view and 4 to the inactive flag.
  auto staff = repo.GetMyMenus(2);
  ASSERT_TRUE(staff);
  EXPECT_EQ(*staff, std::vector<std::string>{"2"});

  // Role 1 does not depend on links: menu X has none and is still listed, while the inactive menu
  // 4 is missing here too.
  auto admin = repo.GetMyMenus(1);
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->size(), 37u);  // 38 seeded, two switched off, one added without links
  EXPECT_NE(std::find(admin->begin(), admin->end(), "X"), admin->end());
  EXPECT_EQ(std::find(admin->begin(), admin->end(), "4"), admin->end());

  // A role without links gives an empty list, not a failure.
  auto none = repo.GetMyMenus(77);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(AccessRepositories, FailWithoutMainConnection) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  // The system connection works and only the main one is missing. Both calls must report that,
  // even the menu read, whose tables were changed through the system connection above.
  auto pool = std::make_shared<database::DBPool>(nullptr, b.dbs.sys, nullptr);
  repository::AuthRepository repo(pool, b.cfg);
  auto r = repo.Authenticate("ADMIN", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), std::string(repository::kMsgMainUnavailable));
  auto m = repo.GetMyMenus(1);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), std::string(repository::kMsgMainUnavailable));
}

// The office name is decoration read from the core: an office table in
// another collation than the system database's, or none, never stops the login
// or the user list.
TEST(AuthRepository, SignInAndUserListDoNotDependOnTheCoreOfficeTable) {
  TARVIK_REQUIRE_DB();
  struct Case {
    const char* name;
    const char* change;  // on the core database; empty: as created
    bool named;          // the office keeps its name
    // clang-format off
  } cases[] = {
      {"as created", "", true},
      {"unicode_ci", "ALTER TABLE app_kode_kantor CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", true},
      {"unicode_520_ci",
       "ALTER TABLE app_kode_kantor CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci", true},
      {"bin", "ALTER TABLE app_kode_kantor CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", true},
      {"latin1", "ALTER TABLE app_kode_kantor CONVERT TO CHARACTER SET latin1 COLLATE latin1_swedish_ci", true},
      {"missing", "DROP TABLE app_kode_kantor", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bank for each case, because the change alters or drops the office table for good.
    AccessBank b;
    ASSERT_TRUE(b.dbs.ok());
    // Read before the change, since the last case drops the table and the name could not be
    // fetched afterwards.
    auto office = b.dbs.main->QueryRow("SELECT nama_kantor FROM app_kode_kantor WHERE kode_kantor = '001'");
    ASSERT_TRUE(office && *office);
    const std::string name = (**office)[0].Text();
    ASSERT_FALSE(name.empty());
    // Tests the first character, so an empty statement is not sent.
    if (*c.change) {
      ASSERT_TRUE(b.dbs.main->Exec(c.change));
    }

    repository::AuthRepository auth(b.pool, b.cfg);
    auto u = auth.Authenticate("ADMIN", demobank::kDemoPasswordSha1);
    ASSERT_TRUE(u) << u.error().Message();
    ASSERT_TRUE(u->has_value());
    EXPECT_EQ((*u)->unit_kerja, "001");
    // A missing office name is an empty string here but an empty optional in the user list below.
    EXPECT_EQ((*u)->nama_kantor, c.named ? name : "");
    EXPECT_EQ((*u)->role_id, 1);

    repository::UserRepository users(b.pool);
    auto list = users.GetUsers(b.dbs.main_name, b.dbs.sys_name);
    ASSERT_TRUE(list) << list.error().Message();
    auto admin = std::find_if(list->begin(), list->end(), [](const auto& i) { return i.user_name == "ADMIN"; });
    ASSERT_NE(admin, list->end());
    EXPECT_EQ(admin->nama_kantor, c.named ? std::optional<std::string>(name) : std::nullopt);
    // The role name must survive even when the office table is gone.
    EXPECT_EQ(admin->role_name.has_value(), true);
  }
}
