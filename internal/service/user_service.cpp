/*
 * Lists users and changes their roles through the repository, reading the database names from the
 * configuration on each call. If the names cannot be read, that error is returned and the
 * repository is not reached.
 */
#include "internal/service/user_service.h"

#include "config/manager.h"
#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/user_repo.h"

namespace tarvik::service {

UserService::UserService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::UserRepository> repo)
    : cfg_(std::move(cfg)), repo_(std::move(repo)) {}

Result<std::string> UserService::SysName() const {
  auto names = repository::ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  return names->sys;
}

// Needs the main name as well as the system one, so it reads both directly instead of using
// SysName.
Result<std::vector<domain::UserListItem>> UserService::GetUsers() {
  auto names = repository::ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  return repo_->GetUsers(names->main, names->sys);
}

Status UserService::UpdateUserRole(const std::string& user_id, std::optional<int64_t> role_id) {
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->UpdateUserRole(*sys, user_id, role_id);
}

}  // namespace tarvik::service
