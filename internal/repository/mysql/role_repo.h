// SQL of the roles and their permission matrix (system database, reached over
// the main connection and qualified with the system database's name).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/role.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Safe for concurrent use. Each operation takes the main connection once and
// fails with kMsgMainUnavailable (access_names.h) when the pool has none; otherwise
// errors carry the database's text. `sys` is the system database's name.
class RoleRepository {
 public:
  explicit RoleRepository(std::shared_ptr<database::DBPool> pool);

  // Every role by role_id.
  Result<std::vector<domain::Role>> GetRoles(const std::string& sys);
  // Number of roles with this name (the column's collation decides letter case).
  Result<int64_t> CountRoleName(const std::string& sys, const std::string& name);
  Status CreateRole(const std::string& sys, const std::string& name, const std::optional<std::string>& note);
  // An id that names no role changes nothing and is not an error.
  Status UpdateRole(const std::string& sys, int64_t role_id, const std::string& name,
                    const std::optional<std::string>& note);
  // In one transaction: the role's users lose their role, its links and the role
  // go. All or nothing.
  Status DeleteRole(const std::string& sys, int64_t role_id);
  // Menu ids linked with can_view 1, in the order the database yields them.
  Result<std::vector<std::string>> GetRolePermissions(const std::string& sys, int64_t role_id);
  // Replaces the role's links by the ids (view only) in one transaction; a
  // repeated id fails the whole save and keeps the old links.
  Status SaveRolePermissions(const std::string& sys, int64_t role_id, const std::vector<std::string>& menu_ids);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
