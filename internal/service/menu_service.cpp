/*
 * Carries out the menu operations by passing each one to the repository under the system
 * database's name, which SysName looks up afresh for every call, so a changed configuration counts
 * from the next call on. Input is checked before that lookup, and a failed lookup ends the
 * operation before the repository is reached. The service holds nothing but its two shared
 * pointers.
 */
#include "internal/service/menu_service.h"

#include "config/manager.h"
#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/menu_repo.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {
// The id and name come from the caller, already trimmed or taken from elsewhere, so the request's
// own menu_id and menu_name are not read. UpdateMenu passes its request here too.
domain::Menu FromRequest(std::string id, std::string name, const domain::CreateMenuRequest& req) {
  domain::Menu m;
  m.menu_id = std::move(id);
  m.menu_name = std::move(name);
  m.path = req.path;
  m.icon = req.icon;
  m.parent_id = req.parent_id;
  m.order_num = req.order_num;
  m.aktif = req.aktif;
  return m;
}
}  // namespace

MenuService::MenuService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::MenuRepository> repo)
    : cfg_(std::move(cfg)), repo_(std::move(repo)) {}

Result<std::string> MenuService::SysName() const {
  auto names = repository::ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  return names->sys;
}

Result<std::vector<domain::Menu>> MenuService::GetMenus() {
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->GetMenus(*sys);
}

Status MenuService::CreateMenu(const domain::CreateMenuRequest& req) {
  std::string id = text::Trim(req.menu_id);
  std::string name = text::Trim(req.menu_name);
  if (id.empty() || name.empty()) return Fail("Menu ID dan Nama Menu wajib diisi", ErrorKind::Invalid);
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  // Counted under the trimmed id, the one that is stored: " 2-2 " collides with an existing "2-2".
  auto count = repo_->CountMenu(*sys, id);
  if (!count) return Fail(count.error());
  if (*count > 0) return Fail(fmt::Sprintf("Menu ID '%s' sudah ada", id), ErrorKind::Conflict);
  return repo_->CreateMenu(*sys, FromRequest(id, name, req));
}

Status MenuService::UpdateMenu(const std::string& menu_id, const domain::UpdateMenuRequest& req) {
  std::string name = text::Trim(req.menu_name);
  if (name.empty()) return Fail("Nama Menu wajib diisi", ErrorKind::Invalid);
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->UpdateMenu(*sys, FromRequest(menu_id, name, req));
}

Status MenuService::DeleteMenu(const std::string& menu_id) {
  auto sys = SysName();
  if (!sys) return Fail(sys.error());
  return repo_->DeleteMenu(*sys, menu_id);
}

}  // namespace tarvik::service
