// The users of the core-banking system and their roles. Users themselves are not
// created or changed here; only their role is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::repository {
class UserRepository;
}

namespace tarvik::service {

// Safe for concurrent use. Every operation reads the system database's name from
// the current configuration; errors carry the database's text or "database Main
// tidak tersedia".
class UserService {
 public:
  UserService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::UserRepository> repo);

  // Every user with the stored role (null when none, although login reads that as role 1).
  Result<std::vector<domain::UserListItem>> GetUsers();
  // Sets or clears (nullopt) the user's role. Neither the user nor the role needs to exist.
  Status UpdateUserRole(const std::string& user_id, std::optional<int64_t> role_id);

 private:
  Result<std::string> SysName() const;

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::UserRepository> repo_;
};

}  // namespace tarvik::service
