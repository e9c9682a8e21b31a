// Sign-in against the core-banking user table, and the menus of a role.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/auth.h"
#include "pkg/errors/error.h"

namespace tarvik::repository {
class AuthRepository;
}

namespace tarvik::service {

// Starts a session for a signed-in user and returns its token.
using SessionIssuer =
    std::function<std::string(const std::string& user_id, const std::string& user_name, int64_t role_id)>;

// Safe for concurrent use; holds only its references.
class AuthService {
 public:
  AuthService(std::shared_ptr<repository::AuthRepository> repo, SessionIssuer issue_session);

  // The user with a new session's token. Fails with kind Invalid "Username dan
  // password wajib diisi" when either is empty after trimming, kind Unauthorized
  // "Username atau password salah" when no user matches, or "database error: …".
  // Never logs the credential or the token.
  Result<domain::UserResponse> Login(const domain::LoginRequest& req);

  // Menu ids of the role; an empty list without touching the database when no role is given.
  Result<std::vector<std::string>> GetMyMenus(std::optional<int64_t> role_id);

 private:
  std::shared_ptr<repository::AuthRepository> repo_;
  SessionIssuer issue_session_;
};

}  // namespace tarvik::service
