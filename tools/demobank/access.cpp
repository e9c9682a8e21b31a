/*
 * Gives the demo users their roles on the system database and the ordinary role its menus. Roles
 * come first: the column and role rows are put in place, then the users are pointed at them, and
 * the menu grants refer to the same role number. Both functions stop at the first failing
 * statement and return its error, leaving earlier statements in effect.
 */
#include "tools/demobank/access.h"

#include "pkg/database/column_probe.h"
#include "tools/demobank/demobank.h"

namespace tarvik::demobank {

// The column is looked up first because adding one that exists is an error, which would make a
// second run fail.
Status CreateUserRoles(database::Executor& sys) {
  auto has = database::ColumnExistsNow(sys, "DATABASE()", "sys_daftar_user", "role_ovra_id");
  if (!has) return Fail(has.error());
  if (!*has) {
    if (auto r = sys.Exec("ALTER TABLE sys_daftar_user ADD COLUMN role_ovra_id INT DEFAULT NULL"); !r)
      return Fail(r.error());
  }
  // An existing role keeps its name and description, since IGNORE drops a row whose id or name is
  // taken.
  const char* stmts[] = {
      "CREATE TABLE IF NOT EXISTS sys_role (role_id INT NOT NULL AUTO_INCREMENT, role_name VARCHAR(100) NOT NULL, "
      "keterangan VARCHAR(255), PRIMARY KEY (role_id), UNIQUE KEY role_name (role_name)) "
      "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "INSERT IGNORE INTO sys_role (role_id, role_name, keterangan) VALUES (1, 'admin', 'Administrator Sistem'), "
      "(2, 'operator', 'Staf pelaporan')",
  };
  for (const char* s : stmts) {
    if (auto r = sys.Exec(s); !r) return Fail(r.error());
  }
  // An unknown user name matches no row and raises no error, so both users must already be in the
  // table.
  if (auto r = sys.Exec("UPDATE sys_daftar_user SET role_ovra_id = 1 WHERE user_name = ?", kDemoUser); !r)
    return Fail(r.error());
  if (auto r =
          sys.Exec("UPDATE sys_daftar_user SET role_ovra_id = ? WHERE user_name = ?", kDemoStaffRole, kDemoStaffUser);
      !r)
    return Fail(r.error());
  return {};
}

Status GrantStaffMenus(database::Executor& sys) {
  // Ids are text because entries such as 2-2 stand beside 2, and both levels are granted.
  static const char* const kMenus[] = {"1",   "2",   "2-2", "2-3", "3",   "3-1", "3-8", "3-2", "3-3", "3-4",
                                       "3-5", "3-7", "3-9", "4",   "4-1", "4-2", "5",   "6",   "6-1", "6-2"};
  for (const char* m : kMenus) {
    if (auto r = sys.Exec("INSERT IGNORE INTO sys_ovra_role_menu (role_id, menu_id, can_view, can_add, can_edit, "
                          "can_delete) VALUES (?, ?, 1, 1, 1, 1)",
                          kDemoStaffRole, m);
        !r)
      return Fail(r.error());
  }
  return {};
}

}  // namespace tarvik::demobank
