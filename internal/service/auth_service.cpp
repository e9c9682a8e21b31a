#include "internal/service/auth_service.h"

#include "internal/repository/mysql/auth_repo.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service {

AuthService::AuthService(std::shared_ptr<repository::AuthRepository> repo, SessionIssuer issue_session)
    : repo_(std::move(repo)), issue_session_(std::move(issue_session)) {}

Result<domain::UserResponse> AuthService::Login(const domain::LoginRequest& req) {
  std::string user = text::Trim(req.username);
  std::string password = text::Trim(req.password);
  if (user.empty() || password.empty()) return Fail("Username dan password wajib diisi", ErrorKind::Invalid);
  auto found = repo_->Authenticate(user, password);
  if (!found) return Fail(fmt::Errorf("database error: %w", found.error()));
  if (!*found) return Fail("Username atau password salah", ErrorKind::Unauthorized);
  domain::UserResponse u = std::move(**found);
  u.token = issue_session_(u.UserIDText(), u.username, u.role_id);
  return u;
}

Result<std::vector<std::string>> AuthService::GetMyMenus(std::optional<int64_t> role_id) {
  if (!role_id) return std::vector<std::string>{};
  return repo_->GetMyMenus(*role_id);
}

}  // namespace tarvik::service
