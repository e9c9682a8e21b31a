// The menu table: the web UI's menu items that roles can be given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/menu.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::repository {
class MenuRepository;
}

namespace tarvik::service {

// Safe for concurrent use. Every operation reads the system database's name from
// the current configuration. Refusals have kind Invalid and the message alone;
// other errors carry the database's text or "database Main tidak tersedia".
class MenuService {
 public:
  MenuService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::MenuRepository> repo);

  Result<std::vector<domain::Menu>> GetMenus();
  // Id and name are trimmed; either empty is refused ("Menu ID dan Nama Menu wajib
  // diisi"). An id in use fails with "Menu ID '%s' sudah ada" (a failure, not a
  // refusal). path, icon and parent_id are stored as sent.
  Status CreateMenu(const domain::CreateMenuRequest& req);
  // Overwrites every column of menu_id (used as given); refuses a name empty after
  // trimming ("Nama Menu wajib diisi").
  Status UpdateMenu(const std::string& menu_id, const domain::UpdateMenuRequest& req);
  // Removes the menu and its role links, all or nothing.
  Status DeleteMenu(const std::string& menu_id);

 private:
  Result<std::string> SysName() const;

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::MenuRepository> repo_;
};

}  // namespace tarvik::service
