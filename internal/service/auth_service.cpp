/*
 * Signs users in through the repository and works out the role they act with. Login and
 * CurrentRole both go through EffectiveRole, so a new session and a later lookup follow the same
 * rule. That rule consults the configured administrators first, then the stored role, then whether
 * an administrator exists at all. The two menu lookups take the role from their caller and answer
 * an empty list without a query when it is absent or, for the paths, not positive.
 */
#include "internal/service/auth_service.h"

#include "internal/repository/mysql/auth_repo.h"
#include "internal/service/patch_sys.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service {

AuthService::AuthService(std::shared_ptr<repository::AuthRepository> repo, SessionIssuer issue_session,
                         std::shared_ptr<config::Manager> cfg)
    : repo_(std::move(repo)), issue_session_(std::move(issue_session)), cfg_(std::move(cfg)) {}

// The configured list wins over the stored role and ignores letter case, so a listed user stored
// with role 5 still gets 1.
Result<int64_t> AuthService::EffectiveRole(const std::string& user_name, int64_t stored) {
  if (cfg_) {
    for (const auto& admin : AdminUsers(*cfg_))
      if (text::EqualFold(admin, user_name)) return 1;
  }
  if (stored > 0) return stored;
  // Only the first start of a new installation may hand out the administrator
  // role to a user without one; afterwards such a user has no rights.
  auto has_admin = repo_->HasAdministrator();
  // A failed check has to end here: read as "no administrator yet", it would hand out role 1.
  if (!has_admin) return Fail(has_admin.error());
  return *has_admin ? 0 : 1;
}

Result<std::optional<int64_t>> AuthService::CurrentRole(const std::string& user_name) {
  auto stored = repo_->StoredRole(user_name);
  if (!stored) return Fail(stored.error());
  // A user without a row gets nullopt even when named in admin_users, because the list is
  // consulted only after this point.
  if (!*stored) return std::optional<int64_t>{};
  auto role = EffectiveRole(user_name, **stored);
  if (!role) return Fail(role.error());
  return std::optional<int64_t>(*role);
}

Result<domain::UserResponse> AuthService::Login(const domain::LoginRequest& req) {
  std::string user = text::Trim(req.username);
  std::string password = text::Trim(req.password);
  if (user.empty() || password.empty()) return Fail("Username dan password wajib diisi", ErrorKind::Invalid);
  auto found = repo_->Authenticate(user, password);
  if (!found) return Fail(fmt::Errorf("gagal membaca data pengguna: %w", found.error()));
  if (!*found) return Fail("Username atau password salah", ErrorKind::Unauthorized);
  domain::UserResponse u = std::move(**found);
  auto role = EffectiveRole(u.username, u.role_id);
  if (!role) return Fail(fmt::Errorf("gagal membaca data pengguna: %w", role.error()));
  u.role_id = *role;
  u.token = issue_session_(u.UserIDText(), u.username, u.role_id);
  return u;
}

bool AuthService::NobodyCanSignIn() {
  auto has_admin = repo_->HasAdministrator();
  if (!has_admin) return true;
  if (*has_admin) return false;
  if (cfg_) {
    for (const auto& admin : AdminUsers(*cfg_)) {
      // A listed name counts only when the user table has a row for it; otherwise the next name is
      // tried.
      auto stored = repo_->StoredRole(admin);
      if (!stored) return true;
      if (*stored) return false;  // that user signs in as an administrator
    }
  }
  return true;
}

Result<std::vector<std::string>> AuthService::GetMyMenus(std::optional<int64_t> role_id) {
  if (!role_id) return std::vector<std::string>{};
  return repo_->GetMyMenus(*role_id);
}

Result<std::vector<std::string>> AuthService::MenuPaths(int64_t role_id) {
  if (role_id <= 0) return std::vector<std::string>{};
  return repo_->MenuPaths(role_id);
}

}  // namespace tarvik::service
