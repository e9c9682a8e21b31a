/*
 * Lists the users with their role and office, and changes a user's role without ever taking away
 * the last administrator. GetUsers joins users to roles in the system database, then looks the
 * office names up separately in the core database and merges them by office code. UpdateUserRole
 * does its check and its write in one transaction, because the check holds only while the
 * administrators' rows stay locked.
 */
#include "internal/repository/mysql/user_repo.h"

#include <algorithm>

#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/office_names.h"
#include "pkg/database/pool.h"

namespace tarvik::repository {

UserRepository::UserRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Result<std::vector<domain::UserListItem>> UserRepository::GetUsers(const std::string& main, const std::string& sys) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  // The LEFT JOIN keeps users without a role, and those whose role id matches no role: they get a
  // role_id but no role_name.
  auto rows = db->Query(
      "SELECT u.user_id, u.user_name, u.nama_lengkap, u.unit_kerja, u.role_ovra_id AS role_id, r.role_name FROM " +
      TableIn(sys, "sys_daftar_user") + " u LEFT JOIN " + TableIn(sys, "sys_role") +
      " r ON u.role_ovra_id = r.role_id ORDER BY u.user_name");
  if (!rows) return Fail(rows.error());
  // The office names come from the core database, by value, and are left out
  // when that table cannot be read.
  std::vector<std::string> codes;
  for (const auto& row : *rows) codes.push_back(row["unit_kerja"].Text());
  const auto offices = ReadOfficeNames(*db, main, codes);
  std::vector<domain::UserListItem> out;
  for (const auto& row : *rows) {
    domain::UserListItem u;
    u.user_id = row["user_id"].Text();
    u.user_name = row["user_name"].Text();
    u.nama_lengkap = row["nama_lengkap"].Text();
    u.unit_kerja = row["unit_kerja"].Text();
    if (!row["role_id"].IsNull()) u.role_id = row["role_id"].AsInt();
    if (!row["role_name"].IsNull()) u.role_name = row["role_name"].Text();
    // A code with no office found leaves nama_kantor as it was constructed; the user is still
    // listed.
    if (auto it = offices.find(u.unit_kerja); it != offices.end()) u.nama_kantor = it->second.nama_kantor;
    out.push_back(std::move(u));
  }
  return out;
}

Status UserRepository::UpdateUserRole(const std::string& sys, const std::string& user_id,
                                      std::optional<int64_t> role_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  const std::string users = TableIn(sys, "sys_daftar_user");
  auto tx = db->Begin();
  if (!tx) return Fail(tx.error());
  // The administrators' rows stay locked until the change is committed: of two
  // demotions at once, the second sees what the first left.
  auto admins = (*tx)->Query("SELECT user_id FROM " + users + " WHERE role_ovra_id = 1 FOR UPDATE");
  if (!admins) return Fail(admins.error());
  const bool target_is_admin =
      std::any_of(admins->begin(), admins->end(), [&](const database::Row& r) { return r[0].Text() == user_id; });
  // With a single administrator, role 2 or nullopt for that user is refused, as an empty optional
  // also differs from 1; setting role 1 again passes. With two administrators either may be
  // demoted. Users outside the list are not held back by this test.
  if (target_is_admin && role_id != 1 && admins->size() == 1)
    return Fail(Error(kMsgLastAdministrator).WithKind(ErrorKind::Invalid));
  // Without a role id the column is set to NULL, which GetUsers answers as no role.
  database::Param role = role_id ? database::Param(*role_id) : database::Param(nullptr);
  auto r = (*tx)->Exec("UPDATE " + users + " SET role_ovra_id = ? WHERE user_id = ?", role, user_id);
  if (!r) return Fail(r.error());
  return (*tx)->Commit();
}

}  // namespace tarvik::repository
