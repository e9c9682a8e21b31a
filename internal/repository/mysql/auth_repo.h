// SQL of the login: the core-banking user table and the role menus.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/auth.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Shares nothing mutable: safe for concurrent use. Every call takes the main
// connection from the pool and the database names from the current configuration.
class AuthRepository {
 public:
  AuthRepository(std::shared_ptr<database::DBPool> pool, std::shared_ptr<config::Manager> cfg);

  // The user whose user_name matches and whose stored web credential equals the
  // password (letter case aside), with office and stored role (a missing, NULL
  // or non-positive role reads as 0: no role). nullopt when no user matches (not
  // an error).
  // Fails with kMsgMainUnavailable (access_names.h) or the database's error.
  Result<std::optional<domain::UserResponse>> Authenticate(const std::string& user_name, const std::string& password);

  // The stored role of the user named user_name: 0 for NULL or non-positive (or
  // an unpatched table without the role column); nullopt when no such user exists.
  Result<std::optional<int64_t>> StoredRole(const std::string& user_name);

  // True when some user of the system database holds role 1. False on an
  // unpatched table without the role column.
  Result<bool> HasAdministrator();

  // Menu ids the role may see: every active menu for role 1, else the active
  // menus linked with can_view 1. Rows with an empty id are skipped.
  Result<std::vector<std::string>> GetMyMenus(int64_t role_id);

  // Paths (the web UI's page addresses) of the active menus linked to the role
  // with can_view 1; menus without a path are left out. The server opens its
  // routes by these, as the UI opens its pages.
  Result<std::vector<std::string>> MenuPaths(int64_t role_id);

 private:
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<config::Manager> cfg_;
};

// Compares a credential with the stored one without regard to ASCII letter case,
// in time that depends only on the lengths.
bool CredentialMatches(std::string_view stored, std::string_view given);

}  // namespace tarvik::repository
