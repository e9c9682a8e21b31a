/*
 * Checks role requests and hands them to the repository together with the system database's name.
 * Checks that need only the arguments come first, then SysName, then the repository calls, and the
 * first error ends the operation. The rules for role 1 are spread over UpdateRole, DeleteRole and
 * SaveRolePermissions, so a new way to change roles needs its own check.
 */
#include "internal/service/role_service.h"

#include "config/manager.h"
#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/role_repo.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service {

RoleService::RoleService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::RoleRepository> repo)
    : cfg_(std::move(cfg)), repo_(std::move(repo)) {}

Result<std::string> RoleService::SysName() const {
  auto names = repository::ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  return names->sys;
}

Result<std::vector<domain::Role>> RoleService::GetRoles() {
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->GetRoles(*sys);
}

Status RoleService::CreateRole(const std::string& name, const std::optional<std::string>& note) {
  std::string n = text::Trim(name);
  if (n.empty()) return Fail("Nama Role wajib diisi", ErrorKind::Invalid);
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  // Counts the trimmed name, the same text that is stored, so " Editor " collides with "Editor".
  auto count = repo_->CountRoleName(*sys, n);
  if (!count) return Fail(count.error());
  if (*count > 0) return Fail(fmt::Sprintf("Nama Role '%s' sudah digunakan", n), ErrorKind::Invalid);
  return repo_->CreateRole(*sys, n, note);
}

Status RoleService::UpdateRole(int64_t role_id, const std::string& name, const std::optional<std::string>& note) {
  std::string n = text::Trim(name);
  if (n.empty()) return Fail("Nama Role wajib diisi", ErrorKind::Invalid);
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  // The stored name is read for role 1 alone; other roles go straight to the update. The
  // comparison uses the trimmed name, so extra spaces around the current name are no change. If
  // the list holds no role 1, nothing is refused here.
  if (role_id == 1) {
    // Its name is how every page and log knows the administrators' role.
    auto roles = repo_->GetRoles(*sys);
    if (!roles) return Fail(roles.error());
    for (const auto& r : *roles)
      if (r.role_id == 1 && r.role_name != n)
        return Fail("Nama role Administrator bawaan tidak boleh diubah", ErrorKind::Invalid);
  }
  return repo_->UpdateRole(*sys, role_id, n, note);
}

Status RoleService::DeleteRole(int64_t role_id) {
  // Tested before the configuration is read, so this refusal comes even when the database name
  // cannot be had.
  if (role_id == 1) return Fail("Role Administrator bawaan tidak boleh dihapus", ErrorKind::Invalid);
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->DeleteRole(*sys, role_id);
}

Result<std::vector<std::string>> RoleService::GetRolePermissions(int64_t role_id) {
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->GetRolePermissions(*sys, role_id);
}

Status RoleService::SaveRolePermissions(int64_t role_id, const std::vector<std::string>& menu_ids) {
  if (role_id == 1)
    return Fail("Matriks izin Administrator bawaan bersifat absolut dan tidak boleh diubah", ErrorKind::Invalid);
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  // The list replaces the whole matrix, so callers must pass every menu the role keeps, not just
  // the changed ones.
  return repo_->SaveRolePermissions(*sys, role_id, menu_ids);
}

}  // namespace tarvik::service
