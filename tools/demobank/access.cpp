#include "tools/demobank/access.h"

#include "tools/demobank/demobank.h"

namespace tarvik::demobank {

Status CreateUserRoles(database::Executor& sys) {
  auto has = sys.QueryRow(
      "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() "
      "AND table_name = 'sys_daftar_user' AND column_name = 'role_ovra_id'");
  if (!has) return Fail(has.error());
  if (!*has || (**has)[0].AsInt() == 0) {
    if (auto r = sys.Exec("ALTER TABLE sys_daftar_user ADD COLUMN role_ovra_id INT DEFAULT NULL"); !r)
      return Fail(r.error());
  }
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
  if (auto r = sys.Exec("UPDATE sys_daftar_user SET role_ovra_id = 1 WHERE user_name = ?", kDemoUser); !r)
    return Fail(r.error());
  if (auto r = sys.Exec("UPDATE sys_daftar_user SET role_ovra_id = ? WHERE user_name = ?", kDemoStaffRole,
                        kDemoStaffUser);
      !r)
    return Fail(r.error());
  return {};
}

}  // namespace tarvik::demobank
