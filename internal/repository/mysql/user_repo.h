// SQL of the user list and role assignment. The users belong to the core-banking
// system: only their role column is written here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

inline constexpr const char* kMsgLastAdministrator =
    "Pengguna ini satu-satunya administrator: role administratornya tidak dapat dicabut atau dihapus. Jadikan "
    "pengguna lain administrator lebih dulu.";

// Safe for concurrent use. Each operation takes the main connection once and
// fails with kMsgMainUnavailable (access_names.h) when the pool has none; otherwise
// errors carry the database's text. `sys` is the system database's name, `main`
// the core-banking one's.
class UserRepository {
 public:
  explicit UserRepository(std::shared_ptr<database::DBPool> pool);

  // Every user by user_name, with the stored role, its name and the office name.
  // Needs the role column: fails on a user table not yet patched.
  Result<std::vector<domain::UserListItem>> GetUsers(const std::string& main, const std::string& sys);
  // Sets (or clears, with nullopt) the user's role; an unknown user is not an
  // error. The only user with the administrator role (1) keeps it: taking it
  // away fails with kMsgLastAdministrator (ErrorKind::Invalid).
  Status UpdateUserRole(const std::string& sys, const std::string& user_id, std::optional<int64_t> role_id);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
