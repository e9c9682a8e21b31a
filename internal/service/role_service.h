// Roles and their permission matrix. Role 1 is the built-in administrator: it
// cannot be deleted and its matrix cannot be changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/role.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::repository {
class RoleRepository;
}

namespace tarvik::service {

// Safe for concurrent use. Every operation reads the system database's name from
// the current configuration. Refusals have kind Invalid and the message alone;
// other errors carry the database's text or "database Main tidak tersedia".
class RoleService {
 public:
  RoleService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::RoleRepository> repo);

  Result<std::vector<domain::Role>> GetRoles();
  // Refuses a name empty after trimming ("Nama Role wajib diisi") or already
  // used ("Nama Role '%s' sudah digunakan"). An empty note is stored as NULL.
  Status CreateRole(const std::string& name, const std::optional<std::string>& note);
  // A name that another role has fails on the table's unique key. Role 1, the
  // built-in administrator, keeps its name: another fails Invalid "Nama role
  // Administrator bawaan tidak boleh diubah" (its note may change).
  Status UpdateRole(int64_t role_id, const std::string& name, const std::optional<std::string>& note);
  // Refuses role 1; the role's users are left without a role (signing in as role 1).
  Status DeleteRole(int64_t role_id);
  Result<std::vector<std::string>> GetRolePermissions(int64_t role_id);
  // Refuses role 1; otherwise replaces the matrix all or nothing.
  Status SaveRolePermissions(int64_t role_id, const std::vector<std::string>& menu_ids);

 private:
  Result<std::string> SysName() const;

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::RoleRepository> repo_;
};

}  // namespace tarvik::service
