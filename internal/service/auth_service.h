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

namespace tarvik::config {
class Manager;
}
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
  // cfg, when given, names the configuration's `admin_users`.
  AuthService(std::shared_ptr<repository::AuthRepository> repo, SessionIssuer issue_session,
              std::shared_ptr<config::Manager> cfg = nullptr);

  // The user with a new session's token. Fails with kind Invalid "Username dan
  // password wajib diisi" when either is empty after trimming, kind Unauthorized
  // "Username atau password salah" when no user matches, or "gagal membaca data pengguna: …".
  // Never logs the credential or the token.
  Result<domain::UserResponse> Login(const domain::LoginRequest& req);

  // The role the user acts with now: 1 for a user named in `admin_users`; the
  // stored role when positive; for a user without a role, 1 while no user of the
  // system database holds role 1 (a new installation) and 0 (no rights, no
  // menus) afterwards. nullopt when the user no longer exists; the database's
  // error when it cannot be read.
  Result<std::optional<int64_t>> CurrentRole(const std::string& user_name);

  // True while nobody can sign in as an administrator: the system database's
  // user table cannot be read (no main connection, no such database or table),
  // or it holds no user of role 1 and none named in `admin_users`. The
  // configuration is open to the server machine only then.
  bool NobodyCanSignIn();

  // Menu ids of the role; an empty list without touching the database when no role is given.
  Result<std::vector<std::string>> GetMyMenus(std::optional<int64_t> role_id);

  // Page paths of the role's active menus: empty for a role of 0 or below (no
  // rights) without touching the database; the database's error when unreadable.
  Result<std::vector<std::string>> MenuPaths(int64_t role_id);

 private:
  std::shared_ptr<repository::AuthRepository> repo_;
  SessionIssuer issue_session_;
  std::shared_ptr<config::Manager> cfg_;

  Result<int64_t> EffectiveRole(const std::string& user_name, int64_t stored);
};

}  // namespace tarvik::service
