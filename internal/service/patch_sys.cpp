/*
 * Creates the system tables and then fills them in the order they depend on each other: the role
 * column, role 1, the users who hold it, the menus, the rights on those menus and the scheduler
 * tasks. A failed statement does not stop the ones after it; outcomes worth showing go into the
 * caller's result list. Repeated runs add no second copy of a seed row, because the seeds use
 * INSERT IGNORE against the keys declared in CreateStatements. AdminUsers stands apart and reads a
 * list of names from the configuration file, in the form PatchSysDatabase takes.
 */
#include "internal/service/patch_sys.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/manager.h"
#include "internal/repository/mysql/access_names.h"
#include "internal/service/menus/menu_table.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/database.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/text/text.h"

namespace tarvik::service {

using repository::TableIn;

namespace {

// IF NOT EXISTS leaves an existing table exactly as it is, so a column added to one of these texts
// reaches new installations only; an existing table needs its own ALTER, as role_ovra_id has
// below. The primary and unique keys carry the seeding: INSERT IGNORE skips a row only when it
// collides with one of them. Without the unique key on task_name, for example, every run would add
// the four scheduler tasks again.
std::vector<std::string> CreateStatements(const std::string& s) {
  return {
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_role") +
          " (`role_id` INT NOT NULL AUTO_INCREMENT, `role_name` VARCHAR(100) NOT NULL, `keterangan` VARCHAR(255), "
          "PRIMARY KEY (`role_id`), UNIQUE KEY `role_name` (`role_name`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_role_menu") +
          " (`role_id` INT NOT NULL, `menu_id` INT NOT NULL, `can_view` TINYINT(1) NOT NULL DEFAULT 1, "
          "`can_add` TINYINT(1) NOT NULL DEFAULT 0, `can_edit` TINYINT(1) NOT NULL DEFAULT 0, "
          "`can_delete` TINYINT(1) NOT NULL DEFAULT 0, PRIMARY KEY (`role_id`, `menu_id`)) "
          "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_role_report") +
          " (`id` BIGINT NOT NULL AUTO_INCREMENT, `role_id` INT NOT NULL, `report_id` BIGINT NOT NULL, "
          "`can_view` TINYINT(1) DEFAULT 1, `can_export` TINYINT(1) DEFAULT 1, `can_access_all` TINYINT(1) DEFAULT 1, "
          "PRIMARY KEY (`id`), UNIQUE KEY `uq_role_report` (`role_id`, `report_id`)) "
          "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_ovra_menu") +
          " (`menu_id` VARCHAR(50) NOT NULL, `menu_name` VARCHAR(150) NOT NULL, `path` VARCHAR(150), "
          "`icon` VARCHAR(50), `parent_id` VARCHAR(50) DEFAULT NULL, `order_num` INT DEFAULT 0, "
          "`aktif` TINYINT(1) NOT NULL DEFAULT 1, PRIMARY KEY (`menu_id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_ovra_role_menu") +
          " (`role_id` INT NOT NULL, `menu_id` VARCHAR(50) NOT NULL, `can_view` TINYINT(1) NOT NULL DEFAULT 1, "
          "`can_add` TINYINT(1) NOT NULL DEFAULT 0, `can_edit` TINYINT(1) NOT NULL DEFAULT 0, "
          "`can_delete` TINYINT(1) NOT NULL DEFAULT 0, PRIMARY KEY (`role_id`, `menu_id`)) "
          "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_scheduler_config") +
          " (`id` INT NOT NULL AUTO_INCREMENT, `task_name` VARCHAR(50) NOT NULL, `description` VARCHAR(255) NOT NULL, "
          "`enabled` TINYINT(1) NOT NULL DEFAULT 0, `schedule_type` VARCHAR(20) NOT NULL DEFAULT 'monthly', "
          "`day_of_month` INT NOT NULL DEFAULT 1, `hour` INT NOT NULL DEFAULT 0, `minute` INT NOT NULL DEFAULT 0, "
          "`period_mode` VARCHAR(20) NOT NULL DEFAULT 'PREVIOUS_MONTH', `last_run` DATETIME DEFAULT NULL, "
          "`last_status` VARCHAR(50) DEFAULT NULL, `last_error` TEXT DEFAULT NULL, PRIMARY KEY (`id`), "
          "UNIQUE KEY `task_name` (`task_name`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_custom_pelaporan") +
          " (`id` INT NOT NULL AUTO_INCREMENT, `nama_laporan` VARCHAR(150) NOT NULL, `periode` VARCHAR(50) NOT NULL, "
          "`tipe` VARCHAR(50) NOT NULL, `tgl_mulai` DATE NULL, `tgl_selesai` DATE NULL, "
          "`status` VARCHAR(20) DEFAULT 'Draft', `created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
          "PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_pelaporan_status") +
          " (`id` INT NOT NULL AUTO_INCREMENT, `modul` VARCHAR(50) NOT NULL, `status` VARCHAR(50) NOT NULL, "
          "`last_updated` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
          "PRIMARY KEY (`id`), UNIQUE KEY `uq_modul` (`modul`)) ENGINE=InnoDB DEFAULT CHARSET=utf8",
      "CREATE TABLE IF NOT EXISTS " + TableIn(s, "sys_audit_adjustment") +
          " (`id` BIGINT NOT NULL AUTO_INCREMENT, `modul` VARCHAR(50) NOT NULL, `periode` VARCHAR(20) NOT NULL, "
          "`prefix_table` VARCHAR(50) NOT NULL, `form_code` VARCHAR(50) NOT NULL, `table_name` VARCHAR(100) NOT NULL, "
          "`record_id` VARCHAR(100) NOT NULL, `field_name` VARCHAR(100) NOT NULL, "
          "`tipe_penyesuaian` VARCHAR(100) NOT NULL, `nilai_awal` TEXT, `nilai_baru` TEXT, `keterangan` TEXT, "
          "`created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (`id`), "
          "KEY `idx_modul_periode` (`modul`, `periode`), KEY `idx_record` (`record_id`)) "
          "ENGINE=InnoDB DEFAULT CHARSET=utf8",
  };
}

void InsertMenu(database::Executor& db, const std::string& s, const menus::Menu& m) {
  // A top-level menu has an empty parent in the table and is stored with parent_id NULL, not with
  // an empty text.
  database::Param parent = m.parent.empty() ? database::Param(nullptr) : database::Param(std::string(m.parent));
  // A seed row: IGNORE keeps the bank's own row; a missing menu table was already
  // reported by its CREATE above, and every start seeds again.
  (void)db.Exec("INSERT IGNORE INTO " + TableIn(s, "sys_ovra_menu") +
                    " (menu_id, menu_name, path, icon, parent_id, order_num, aktif) VALUES (?, ?, ?, ?, ?, ?, 1)",
                std::string(m.id), std::string(m.label), std::string(m.path), std::string(m.icon), parent, m.order);
}

}  // namespace

// The order of the steps matters. The role column must exist before users are searched by it, and
// the menu rows must be in place before the administrator's rights are selected from them. Results
// are appended, so whatever the caller already holds in the list stays.
void PatchSysDatabase(database::Executor& db, const std::string& s, const std::vector<std::string>& admin_users,
                      std::vector<PatchResult>& results) {
  // Each outcome is recorded and the loop goes on after a failure, so one refused table does not
  // keep the others from being created.
  for (const auto& stmt : CreateStatements(s)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    auto r = db.Exec(stmt);
    results.push_back({stmt, r.has_value(), r ? "" : r.error().Message(), ""});
  }

  std::string users = TableIn(s, "sys_daftar_user");
  auto has_role = database::ColumnExistsNow(db, s, "sys_daftar_user", "role_ovra_id");
  // A probe that gave no answer is treated like a missing column. If the column is there after
  // all, the server refuses the ALTER as a duplicate, and since only a success is recorded, that
  // refusal leaves no trace in the results.
  if (!has_role || !*has_role) {
    std::string alter = "ALTER TABLE " + users + " ADD COLUMN role_ovra_id INT DEFAULT NULL";
    if (db.Exec(alter)) {
      logger::Printf("➕ [DB] %s", alter);
      results.push_back({alter, true, "", ""});
    }
  }

  // The built-in administrator role, seeded as the menus are (IGNORE keeps the bank's row).
  (void)db.Exec("INSERT IGNORE INTO " + TableIn(s, "sys_role") +
                " (role_id, role_name, keterangan) VALUES (1, 'admin', 'Administrator Sistem')");

  // Users without a role become administrators only on a new installation
  // that has none yet; later they stay without rights until given a role.
  auto has_admin = db.QueryRow("SELECT 1 FROM " + users + " WHERE role_ovra_id = 1 LIMIT 1");
  // True only when the query ran and found no row. A failed query leaves it false, so an
  // unreadable user table never turns every user without a role into an administrator.
  bool promote_roleless = has_admin && !*has_admin;
  std::vector<database::Param> names;
  for (const auto& n : admin_users) names.emplace_back(n);
  // The condition is kept apart from the UPDATE so that an empty one can be recognised: without
  // names and without promotion nothing is sent. Both parts are joined by OR, so a new
  // installation with two names updates the users with a NULL, zero or negative role and also the
  // two named ones.
  std::string grant = "UPDATE " + users + " SET role_ovra_id = 1 WHERE ";
  std::string where;
  if (promote_roleless) where = "role_ovra_id IS NULL OR role_ovra_id <= 0";
  // The named users are matched whatever role they hold now, so someone in the list who was given
  // another role returns to role 1 on the next run. The names travel as parameters, one
  // placeholder each.
  if (!names.empty()) {
    where += (where.empty() ? "user_name IN (" : " OR user_name IN (") + database::Placeholders(names.size()) + ")";
  }
  // A failure leaves every user's role as it was (no one gains rights); the
  // next start grants again.
  if (!where.empty()) (void)db.ExecV(grant + where, names);

  std::string menus = TableIn(s, "sys_ovra_menu");
  auto count = db.QueryRow("SELECT COUNT(*) FROM " + menus);
  // Taken before the loop, so the first inserted row does not change the decision for the rest. A
  // failed count also reads as empty; the inserts are then tried for every menu, and IGNORE still
  // keeps the rows that exist.
  bool empty = !count || !*count || (**count)[0].AsInt() == 0;
  // On a filled table only the kEveryStart menus are offered again. A menu of another kind that
  // was deleted by hand therefore stays deleted, unless the whole table is emptied.
  for (const auto& m : menus::kMenus)
    if (empty || m.seed == menus::Seed::kEveryStart) InsertMenu(db, s, m);
  if (empty) results.push_back({"Seeding default sys_ovra_menu", true, "", ""});

  // The seed rights below may fail harmlessly as InsertMenu's do: IGNORE keeps
  // the bank's rights, a missing table was reported by its CREATE, and every
  // start seeds again. The administrator holds every menu row, the bank's own too.
  (void)db.Exec("INSERT IGNORE INTO " + TableIn(s, "sys_ovra_role_menu") +
                " (role_id, menu_id, can_view, can_add, can_edit, can_delete) SELECT 1, menu_id, 1, 1, 1, 1 FROM " +
                menus);
  // The SELECT yields one row per role, so with three roles a kEveryRole menu gets up to three
  // rights rows. Role 1 usually has its row from the statement above and is skipped. A role
  // created later receives these menus on the next run, and a rights row that was edited keeps its
  // values.
  for (const auto& m : menus::kMenus) {
    if (m.grant != menus::Grant::kEveryRole) continue;
    (void)db.Exec(
        "INSERT IGNORE INTO " + TableIn(s, "sys_ovra_role_menu") +
            " (role_id, menu_id, can_view, can_add, can_edit, can_delete) SELECT role_id, ?, 1, 1, 1, 1 FROM " +
            TableIn(s, "sys_role"),
        std::string(m.id));
  }

  // Seed rows as InsertMenu's: IGNORE keeps the bank's own settings; a missing table was
  // reported by its CREATE above.
  (void)db.Exec("INSERT IGNORE INTO " + TableIn(s, "sys_scheduler_config") +
                " (task_name, description, enabled, schedule_type, day_of_month, `hour`, `minute`, period_mode) VALUES "
                "('LAPBUL', 'Laporan Bulanan BPR', 0, 'monthly', 1, 1, 0, 'PREVIOUS_MONTH'), "
                "('SLIK', 'SLIK OJK', 0, 'monthly', 1, 2, 0, 'PREVIOUS_MONTH'), "
                "('SLIK_LUNAS', 'SLIK Lunas', 0, 'monthly', 1, 3, 0, 'PREVIOUS_MONTH'), "
                "('SCV', 'SCV LPS', 0, 'monthly', 1, 4, 0, 'PREVIOUS_MONTH')");
}

// Reads the configuration file directly, and every problem on the way ends in an empty list
// without an error. For PatchSysDatabase an empty list means that no user is granted role 1 by
// name.
std::vector<std::string> AdminUsers(const config::Manager& cfg) {
  std::vector<std::string> out;
  std::ifstream in(osx::Path(cfg.GetFilePath()), std::ios::binary);
  if (!in) return out;
  std::stringstream ss;
  ss << in.rdbuf();
  // The last argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next line tests.
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  auto it = j.find("admin_users");
  // The value must be an array even for one user; a plain text under the key gives an empty list.
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    // An entry of the wrong type is passed over without losing the others: [" kasir1 ", 7, ""]
    // gives just kasir1.
    if (!v.is_string()) continue;
    std::string name = text::Trim(v.get<std::string>());
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

}  // namespace tarvik::service
