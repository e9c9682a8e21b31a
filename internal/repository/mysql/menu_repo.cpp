/*
 * Maps menu records to rows of sys_ovra_menu and back. Each method takes the pool's main handle
 * and names the table through TableIn, since the connection's own database is not the system one.
 * Values are bound as parameters; only table names are joined into the SQL text. DeleteMenu alone
 * touches a second table and therefore runs in a transaction.
 */
#include "internal/repository/mysql/menu_repo.h"

#include "internal/repository/mysql/access_names.h"
#include "pkg/database/pool.h"

namespace tarvik::repository {

namespace {
// An absent text is bound as SQL NULL, while an empty one stays an empty string, so the two remain
// distinct in the table.
database::Param Opt(const std::optional<std::string>& v) { return v ? database::Param(*v) : database::Param(nullptr); }
}  // namespace

MenuRepository::MenuRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Result<std::vector<domain::Menu>> MenuRepository::GetMenus(const std::string& sys) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  // menu_id breaks ties, so menus sharing an order_num come back in the same order on each read.
  auto rows = db->Query("SELECT menu_id, menu_name, path, icon, parent_id, order_num, aktif FROM " +
                        TableIn(sys, "sys_ovra_menu") + " ORDER BY order_num, menu_id");
  if (!rows) return Fail(rows.error());
  std::vector<domain::Menu> out;
  for (const auto& row : *rows) {
    domain::Menu m;
    m.menu_id = row["menu_id"].Text();
    m.menu_name = row["menu_name"].Text();
    m.path = row["path"].OptionalText();
    m.icon = row["icon"].OptionalText();
    m.parent_id = row["parent_id"].OptionalText();
    m.order_num = row["order_num"].AsInt();
    m.aktif = row["aktif"].AsInt();
    out.push_back(std::move(m));
  }
  return out;
}

Result<int64_t> MenuRepository::CountMenu(const std::string& sys, const std::string& menu_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto row = db->QueryRow("SELECT COUNT(*) FROM " + TableIn(sys, "sys_ovra_menu") + " WHERE menu_id = ?", menu_id);
  if (!row) return Fail(row.error());
  return *row ? (**row)[0].AsInt() : 0;
}

Status MenuRepository::CreateMenu(const std::string& sys, const domain::Menu& m) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  // The values are bound by position and must follow the column list; a new column needs its name,
  // its placeholder and its argument at the same place.
  auto r = db->Exec("INSERT INTO " + TableIn(sys, "sys_ovra_menu") +
                        " (menu_id, menu_name, path, icon, parent_id, order_num, aktif) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    m.menu_id, m.menu_name, Opt(m.path), Opt(m.icon), Opt(m.parent_id), m.order_num, m.aktif);
  if (!r) return Fail(r.error());
  return {};
}

Status MenuRepository::UpdateMenu(const std::string& sys, const domain::Menu& m) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  // menu_id only selects the row and is bound last, so this statement cannot rename a menu. An
  // absent path, icon or parent in m overwrites the stored one with NULL.
  auto r =
      db->Exec("UPDATE " + TableIn(sys, "sys_ovra_menu") +
                   " SET menu_name = ?, path = ?, icon = ?, parent_id = ?, order_num = ?, aktif = ? WHERE menu_id = ?",
               m.menu_name, Opt(m.path), Opt(m.icon), Opt(m.parent_id), m.order_num, m.aktif, m.menu_id);
  if (!r) return Fail(r.error());
  return {};
}

Status MenuRepository::DeleteMenu(const std::string& sys, const std::string& menu_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto tx = db->Begin();
  if (!tx) return Fail(tx.error());
  // Commit is reached only after both deletes have succeeded; a failure in either one returns
  // before it, so links are not removed for a menu that stays.
  for (const char* table : {"sys_ovra_role_menu", "sys_ovra_menu"}) {
    if (auto r = (*tx)->Exec("DELETE FROM " + TableIn(sys, table) + " WHERE menu_id = ?", menu_id); !r)
      return Fail(r.error());
  }
  return (*tx)->Commit();
}

}  // namespace tarvik::repository
