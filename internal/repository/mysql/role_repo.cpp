/*
 * Reads and writes the roles and the menu links that give them their permissions, in tables
 * qualified with the caller's system database name. Work that fits one statement runs straight on
 * the main connection. DeleteRole and SaveRolePermissions need several, so they open a transaction
 * and commit as the last step; a return on error before that leaves the stored data as it was.
 * GetRolePermissions reads back what SaveRolePermissions stores.
 */
#include "internal/repository/mysql/role_repo.h"

#include "internal/repository/mysql/access_names.h"
#include "pkg/database/pool.h"

namespace tarvik::repository {

namespace {
// An absent note and an empty one are both stored as NULL, so GetRoles later answers either with
// keterangan unset.
database::Param NoteParam(const std::optional<std::string>& note) {
  if (!note || note->empty()) return database::Param(nullptr);
  return database::Param(*note);
}
}  // namespace

RoleRepository::RoleRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Result<std::vector<domain::Role>> RoleRepository::GetRoles(const std::string& sys) {
  // A null pool is answered like a pool without a main connection.
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto rows = db->Query("SELECT role_id, role_name, keterangan FROM " + TableIn(sys, "sys_role") + " ORDER BY role_id");
  if (!rows) return Fail(rows.error());
  std::vector<domain::Role> out;
  for (const auto& row : *rows) {
    domain::Role r;
    r.role_id = row["role_id"].AsInt();
    r.role_name = row["role_name"].Text();
    if (!row["keterangan"].IsNull()) r.keterangan = row["keterangan"].Text();
    out.push_back(std::move(r));
  }
  return out;
}

// Neither CreateRole nor UpdateRole calls this; comparing names beforehand is up to the caller.
Result<int64_t> RoleRepository::CountRoleName(const std::string& sys, const std::string& name) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto row = db->QueryRow("SELECT COUNT(*) FROM " + TableIn(sys, "sys_role") + " WHERE role_name = ?", name);
  if (!row) return Fail(row.error());
  return *row ? (**row)[0].AsInt() : 0;
}

Status RoleRepository::CreateRole(const std::string& sys, const std::string& name,
                                  const std::optional<std::string>& note) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto r = db->Exec("INSERT INTO " + TableIn(sys, "sys_role") + " (role_name, keterangan) VALUES (?, ?)", name,
                    NoteParam(note));
  if (!r) return Fail(r.error());
  return {};
}

Status RoleRepository::UpdateRole(const std::string& sys, int64_t role_id, const std::string& name,
                                  const std::optional<std::string>& note) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  // The note is rewritten on each update: leaving it out clears the stored one instead of keeping
  // it.
  auto r = db->Exec("UPDATE " + TableIn(sys, "sys_role") + " SET role_name = ?, keterangan = ? WHERE role_id = ?", name,
                    NoteParam(note), role_id);
  if (!r) return Fail(r.error());
  return {};
}

Status RoleRepository::DeleteRole(const std::string& sys, int64_t role_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto tx = db->Begin();
  if (!tx) return Fail(tx.error());
  // What refers to the role goes first and the role row last, so no user or link points at a role
  // already gone. Each statement has exactly one placeholder, because the loop binds role_id and
  // nothing else.
  const std::string stmts[] = {
      "UPDATE " + TableIn(sys, "sys_daftar_user") + " SET role_ovra_id = NULL WHERE role_ovra_id = ?",
      "DELETE FROM " + TableIn(sys, "sys_ovra_role_menu") + " WHERE role_id = ?",
      "DELETE FROM " + TableIn(sys, "sys_role") + " WHERE role_id = ?",
  };
  for (const auto& s : stmts) {
    if (auto r = (*tx)->Exec(s, role_id); !r) return Fail(r.error());
  }
  return (*tx)->Commit();
}

Result<std::vector<std::string>> RoleRepository::GetRolePermissions(const std::string& sys, int64_t role_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  // A link whose can_view is 0 is answered as if it did not exist.
  auto rows = db->Query(
      "SELECT menu_id FROM " + TableIn(sys, "sys_ovra_role_menu") + " WHERE role_id = ? AND can_view = 1", role_id);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> ids;
  for (const auto& row : *rows) ids.push_back(row[0].Text());
  return ids;
}

Status RoleRepository::SaveRolePermissions(const std::string& sys, int64_t role_id,
                                           const std::vector<std::string>& menu_ids) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto tx = db->Begin();
  if (!tx) return Fail(tx.error());
  std::string table = TableIn(sys, "sys_ovra_role_menu");
  // The old links go first, since an id kept from the old set would otherwise be inserted a second
  // time. With an empty `menu_ids` this is the only change, and the role ends with no links.
  if (auto r = (*tx)->Exec("DELETE FROM " + table + " WHERE role_id = ?", role_id); !r) return Fail(r.error());
  // Add, edit and delete flags are written as 0, so a save also drops such rights from links that
  // had them.
  std::string insert =
      "INSERT INTO " + table + " (role_id, menu_id, can_view, can_add, can_edit, can_delete) VALUES (?, ?, 1, 0, 0, 0)";
  for (const auto& id : menu_ids) {
    if (auto r = (*tx)->Exec(insert, role_id, id); !r) return Fail(r.error());
  }
  return (*tx)->Commit();
}

}  // namespace tarvik::repository
