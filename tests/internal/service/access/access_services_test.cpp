/*
 * Runs the auth, role, menu and user services over the MySQL repositories on a temporary demo
 * bank, and checks both what they return and the rows left in the system database. Services passes
 * the bank's pool and configuration to the repositories in its constructor, so a test prepares the
 * bank first and builds Services after it. The expected values rest on the demo bank's own rows:
 * ADMIN is user 1 with role 1, STAF holds role 2. Refused calls are followed by a second look at
 * the tables, to show that nothing was changed.
 */
#include <gtest/gtest.h>

#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/auth_repo.h"
#include "internal/repository/mysql/menu_repo.h"
#include "internal/repository/mysql/role_repo.h"
#include "internal/repository/mysql/user_repo.h"
#include "internal/service/auth_service.h"
#include "internal/service/menu_service.h"
#include "internal/service/role_service.h"
#include "internal/service/user_service.h"
#include "tests/internal/service/access/access_fixture.h"

using namespace tarvik;
using testsupport::AccessBank;

namespace {

// The login callback holds this pointer, so an object of this type must stay where it was built
// and not be copied or moved. Its issued list is declared before auth because members are built in
// declaration order and the callback writes to that list.
struct Services {
  explicit Services(AccessBank& b)
      : auth(std::make_shared<repository::AuthRepository>(b.pool, b.cfg),
             [this](const std::string& id, const std::string& name, int64_t role) {
               // Pushed before the count is taken, so the first session gets "token-1" and a
               // second would get "token-2".
               issued.push_back(id + "|" + name + "|" + std::to_string(role));
               return "token-" + std::to_string(issued.size());
             }),
        roles(b.cfg, std::make_shared<repository::RoleRepository>(b.pool)),
        menus(b.cfg, std::make_shared<repository::MenuRepository>(b.pool)),
        users(b.cfg, std::make_shared<repository::UserRepository>(b.pool)) {}
  std::vector<std::string> issued;
  service::AuthService auth;
  service::RoleService roles;
  service::MenuService menus;
  service::UserService users;
};

}  // namespace

// The good login comes first in the table and the refusals after it, so the final check on issued
// also shows that no refusal started a session. The password is compared as its SHA-1 text: the
// plain word "admin" is refused.
TEST(AuthService, LoginTrimsAndRefuses) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  struct Case {
    std::string user, password;
    ErrorKind kind;  // Internal: success expected
    std::string message;
  } cases[] = {
      {" ADMIN ", std::string("\t") + demobank::kDemoPasswordSha1 + " ", ErrorKind::Internal, ""},
      {"ADMIN", "  ", ErrorKind::Invalid, "Username dan password wajib diisi"},
      {"", "x", ErrorKind::Invalid, "Username dan password wajib diisi"},
      {"ADMIN", "admin", ErrorKind::Unauthorized, "Username atau password salah"},
  };
  for (const auto& c : cases) {
    // Both fields are trimmed before they are checked. The tab and the blank around the hash
    // vanish, and a password of two blanks becomes empty and is refused as missing, not as wrong.
    auto r = s.auth.Login({c.user, c.password});
    // The empty message marks the success case. The kind in that row is only a filler and is not
    // compared.
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->username, "ADMIN");
      EXPECT_EQ(r->token, "token-1");
      continue;
    }
    ASSERT_FALSE(r) << c.user;
    EXPECT_EQ(r.error().Kind(), c.kind) << c.user;
    EXPECT_EQ(r.error().Message(), c.message) << c.user;
  }
  // A session was started once, for the one good login, with the user's role.
  EXPECT_EQ(s.issued, std::vector<std::string>{"1|ADMIN|1"});
}

// The system connection stays valid here, so the failure shows that a login needs the main
// database as well.
TEST(AuthService, DatabaseFailureIsWrapped) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  // The pool is swapped before Services is built, since the repositories receive it in the
  // constructor.
  b.pool = std::make_shared<database::DBPool>(nullptr, b.dbs.sys, nullptr);
  Services s(b);
  auto r = s.auth.Login({"ADMIN", "x"});
  ASSERT_FALSE(r);
  // The service puts its own text in front of the repository's message, and the caller sees both.
  EXPECT_EQ(r.error().Message(), std::string("gagal membaca data pengguna: ") + repository::kMsgMainUnavailable);
  auto m = s.auth.GetMyMenus(std::nullopt);  // no role: no database needed
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->empty());
}

TEST(RoleService, BuiltInAdministratorIsProtected) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  // Taken before the refused calls, so that the matrix can be compared row by row afterwards.
  auto before = b.SysRows("SELECT role_id, menu_id FROM sys_ovra_role_menu WHERE role_id = 1 ORDER BY menu_id");

  auto del = s.roles.DeleteRole(1);
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Kind(), ErrorKind::Invalid);
  EXPECT_EQ(del.error().Message(), "Role Administrator bawaan tidak boleh dihapus");
  // Menu 1 exists, so the refusal is about the role and not about the list that was sent.
  auto save = s.roles.SaveRolePermissions(1, {"1"});
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error().Message(), "Matriks izin Administrator bawaan bersifat absolut dan tidak boleh diubah");
  EXPECT_EQ(b.SysRows("SELECT role_id, menu_id FROM sys_ovra_role_menu WHERE role_id = 1 ORDER BY menu_id"), before);
  EXPECT_EQ(b.SysValue("SELECT role_name FROM sys_role WHERE role_id = 1"), "admin");

  // Its name stays; its note may change.
  for (const char* name : {" Administrator ", "ADMIN", "x"}) {
    // The name is compared with "admin" after trimming and with regard to case, so "ADMIN" counts
    // as a rename too.
    auto renamed = s.roles.UpdateRole(1, name, std::nullopt);
    ASSERT_FALSE(renamed) << name;
    EXPECT_EQ(renamed.error().Kind(), ErrorKind::Invalid);
    EXPECT_EQ(renamed.error().Message(), "Nama role Administrator bawaan tidak boleh diubah");
  }
  // Trimmed, this is the stored name, so it is no rename and the note gets through.
  ASSERT_TRUE(s.roles.UpdateRole(1, " admin ", std::string("Pengelola sistem")));
  EXPECT_EQ(b.SysRows("SELECT role_name, keterangan FROM sys_role WHERE role_id = 1"),
            std::vector<std::string>{"admin|Pengelola sistem"});
}

// Names are trimmed before the checks: " operator " meets the existing role and the message quotes
// it without the blanks. Notes are not trimmed.
TEST(RoleService, CreateChecksTheName) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  struct Case {
    std::string name;
    std::optional<std::string> note;
    std::string refusal;  // empty: created
  } cases[] = {
      {"  ", std::nullopt, "Nama Role wajib diisi"},
      {" operator ", "x", "Nama Role 'operator' sudah digunakan"},
      {" Auditor ", "", ""},
      {"Pemeriksa", "  ", ""},
  };
  for (const auto& c : cases) {
    auto r = s.roles.CreateRole(c.name, c.note);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Kind(), ErrorKind::Invalid);
      EXPECT_EQ(r.error().Message(), c.refusal);
    }
  }
  auto roles = s.roles.GetRoles();
  ASSERT_TRUE(roles);
  // The bank's two roles plus Auditor and Pemeriksa; the two refused names added no row.
  ASSERT_EQ(roles->size(), 4u);
  EXPECT_EQ((*roles)[2].role_name, "Auditor");
  EXPECT_FALSE((*roles)[2].keterangan.has_value());  // an empty note is stored as NULL
  // Only a note of length zero turns into NULL. Two blanks are kept as they are.
  EXPECT_EQ((*roles)[3].keterangan, "  ");
  // Update has no check of its own: the unique key refuses a name in use.
  auto dup = s.roles.UpdateRole((*roles)[3].role_id, "Auditor", std::nullopt);
  ASSERT_FALSE(dup);
  // The database error comes through as Internal, where CreateRole answers the same clash with
  // Invalid and a message of its own.
  EXPECT_EQ(dup.error().Kind(), ErrorKind::Internal);
}

// A save replaces the whole matrix of a role or leaves it as it was.
TEST(RoleService, SaveWithARepeatedMenuKeepsTheOldMatrix) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  ASSERT_TRUE(s.roles.SaveRolePermissions(2, {"2", "3-1"}));
  auto saved = s.roles.GetRolePermissions(2);
  ASSERT_TRUE(saved);
  // Sorted here so that the check does not depend on the order in which the service returns the
  // ids.
  std::sort(saved->begin(), saved->end());
  EXPECT_EQ(*saved, (std::vector<std::string>{"2", "3-1"}));

  // The second "4" makes the save fail. Neither 4 nor 5 may remain, and the earlier pairs 2 and
  // 3-1 must still be there.
  auto r = s.roles.SaveRolePermissions(2, {"4", "5", "4"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind(), ErrorKind::Internal);
  // The rows also show what a saved id grants: can_view is 1 while can_add stays 0.
  EXPECT_EQ(b.SysRows("SELECT menu_id, can_view, can_add FROM sys_ovra_role_menu WHERE role_id = 2 ORDER BY menu_id"),
            (std::vector<std::string>{"2|1|0", "3-1|1|0"}));

  // An empty list is a valid matrix: it removes the role's pairs instead of being ignored.
  ASSERT_TRUE(s.roles.SaveRolePermissions(2, {}));
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_role_menu WHERE role_id = 2"), "0");
}

TEST(RoleService, DeleteLeavesItsUsersWithoutRole) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  ASSERT_TRUE(s.roles.DeleteRole(demobank::kDemoStaffRole));
  // The user row survives the role; only its reference is set to NULL.
  EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_name = 'STAF'"), "NULL");
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_role_menu WHERE role_id = 2"), "0");
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_role WHERE role_id = 2"), "0");
  // Signs in without rights from now on: the installation has an administrator.
  auto u = s.auth.Login({demobank::kDemoStaffUser, demobank::kDemoStaffPasswordSha1});
  ASSERT_TRUE(u);
  // A NULL role in the table reaches the caller of Login as 0.
  EXPECT_EQ(u->role_id, 0);
  // Deleting an id that does not exist counts as success.
  EXPECT_TRUE(s.roles.DeleteRole(999));
}

TEST(RoleService, DeleteIsAllOrNothing) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  // The last statement of the delete fails; the earlier ones must be undone.
  ASSERT_TRUE(
      b.dbs.sys->Exec("CREATE TABLE blocker (role_id INT, FOREIGN KEY (role_id) REFERENCES sys_role (role_id))"));
  // This row refers to role 2, so the foreign key refuses the delete from sys_role.
  ASSERT_TRUE(b.dbs.sys->Exec("INSERT INTO blocker VALUES (2)"));
  ASSERT_FALSE(s.roles.DeleteRole(2));
  EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_name = 'STAF'"), "2");
  // The five pairs are menus 7 and 7-1 to 7-4, which the patch gives to every role. Without the
  // rollback the count would be 0.
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_role_menu WHERE role_id = 2"), "5");
}

TEST(MenuService, CreateUpdateDelete) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);

  domain::CreateMenuRequest blank;
  // A single blank is trimmed to nothing and counts as missing, although the name is filled in.
  blank.menu_id = " ";
  blank.menu_name = "x";
  auto r = s.menus.CreateMenu(blank);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind(), ErrorKind::Invalid);
  EXPECT_EQ(r.error().Message(), "Menu ID dan Nama Menu wajib diisi");

  domain::CreateMenuRequest dup;
  // Trimmed to 99, which the seeded menu already uses.
  dup.menu_id = " 99 ";
  dup.menu_name = "Lagi";
  r = s.menus.CreateMenu(dup);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Kind(), ErrorKind::Invalid);  // answered as a failure, not a refusal
  EXPECT_EQ(r.error().Message(), "Menu ID '99' sudah ada");

  domain::CreateMenuRequest add;
  add.menu_id = " 8 ";
  add.menu_name = " Baru ";
  add.path = " /app/baru";
  add.parent_id = "";
  add.order_num = 2;
  ASSERT_TRUE(s.menus.CreateMenu(add));
  // Id and name are trimmed, but the path keeps its leading blank. The icon was not set and is
  // stored as NULL, while the empty parent is stored as an empty string. A new menu is active.
  EXPECT_EQ(b.SysRows("SELECT menu_id, menu_name, path, icon, parent_id, order_num, aktif FROM sys_ovra_menu "
                      "WHERE menu_id = '8'"),
            std::vector<std::string>{"8|Baru| /app/baru|NULL||2|1"});

  domain::UpdateMenuRequest only_name;
  only_name.menu_name = "Nama saja";
  // An update writes the full row, not just the fields that were set: the path, icon and parent of
  // 2-2 become NULL and its order falls to 0. A caller that wants to keep them must send them
  // again.
  ASSERT_TRUE(s.menus.UpdateMenu("2-2", only_name));
  EXPECT_EQ(b.SysRows("SELECT menu_name, path, icon, parent_id, order_num, aktif FROM sys_ovra_menu "
                      "WHERE menu_id = '2-2'"),
            std::vector<std::string>{"Nama saja|NULL|NULL|NULL|0|1"});
  only_name.menu_name = " ";
  EXPECT_EQ(s.menus.UpdateMenu("2-2", only_name).error().Message(), "Nama Menu wajib diisi");
  // An unknown id matches no row, and that is still a success.
  EXPECT_TRUE(s.menus.UpdateMenu("nope", add));

  // Deleting a parent removes its links and the row; the children stay.
  ASSERT_TRUE(s.menus.DeleteMenu("3"));
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_menu WHERE menu_id = '3'"), "0");
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_role_menu WHERE menu_id = '3'"), "0");
  // The children 3-1 to 3-9 still name the deleted menu as their parent.
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_menu WHERE parent_id = '3'"), "9");
}

TEST(MenuService, ListsByOrderThenIdAsText) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  ASSERT_TRUE(b.dbs.sys->Exec("DELETE FROM sys_ovra_menu"));
  // Menu 1 has order 0 and comes first. The other two share order 1, so the id decides, and as
  // text "10" sorts before "2"; as numbers they would be the other way round.
  ASSERT_TRUE(
      b.dbs.sys->Exec("INSERT INTO sys_ovra_menu (menu_id, menu_name, order_num, aktif) VALUES "
                      "('2', 'b', 1, 1), ('10', 'a', 1, 0), ('1', 'c', 0, 1)"));
  auto menus = s.menus.GetMenus();
  ASSERT_TRUE(menus);
  std::vector<std::string> ids;
  for (const auto& m : *menus) ids.push_back(m.menu_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "10", "2"}));
  // Inactive menus are listed too, so that they can be managed.
  EXPECT_EQ((*menus)[1].aktif, 0);
  EXPECT_FALSE((*menus)[1].path.has_value());
}

TEST(UserService, ListsStoredRolesAndAssigns) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  Services s(b);
  ASSERT_TRUE(
      b.dbs.sys->Exec("INSERT INTO sys_daftar_user (user_id, user_name, unit_kerja, role_ovra_id) VALUES "
                      "('5', 'HILANG', '777', 9), ('6', 'TANPA', NULL, NULL)"));
  auto users = s.users.GetUsers();
  ASSERT_TRUE(users);
  // ADMIN and STAF from the demo bank plus the two added above. The list is in order of name:
  // ADMIN, HILANG, STAF, TANPA.
  ASSERT_EQ(users->size(), 4u);
  EXPECT_EQ((*users)[0].user_name, "ADMIN");
  EXPECT_EQ((*users)[0].role_name, "admin");
  EXPECT_TRUE((*users)[0].nama_kantor.has_value());
  const auto& gone = (*users)[1];  // HILANG: a role that no longer exists, an unknown office
  EXPECT_EQ(gone.role_id, 9);
  // The stored id 9 is still reported when no role matches it, and the user is not dropped from
  // the list.
  EXPECT_FALSE(gone.role_name.has_value());
  EXPECT_FALSE(gone.nama_kantor.has_value());
  const auto& none = (*users)[3];  // TANPA
  EXPECT_FALSE(none.role_id.has_value());
  EXPECT_EQ(none.unit_kerja, "");

  // The only administrator keeps the role, whether given another or none.
  for (std::optional<int64_t> role : {std::optional<int64_t>(2), std::optional<int64_t>()}) {
    auto kept = s.users.UpdateUserRole("1", role);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().Message(), repository::kMsgLastAdministrator);
    EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_id = '1'"), "1");
  }
  // The order matters: user 6 becomes an administrator first, and only then may user 1 give the
  // role up.
  ASSERT_TRUE(s.users.UpdateUserRole("6", 1));
  ASSERT_TRUE(s.users.UpdateUserRole("1", 2));
  EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_id = '1'"), "2");
  ASSERT_TRUE(s.users.UpdateUserRole("1", std::nullopt));
  EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_id = '1'"), "NULL");
  // User 6 is now the only administrator, so the refusal follows the current holders and is not
  // tied to user 1.
  EXPECT_FALSE(s.users.UpdateUserRole("6", 2));
  EXPECT_TRUE(s.users.UpdateUserRole("6", 1));  // an administrator made one again
  EXPECT_TRUE(s.users.UpdateUserRole("nobody", 2));
}
