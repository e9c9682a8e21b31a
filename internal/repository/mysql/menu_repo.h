// SQL of the menu table (system database, reached over the main connection and
// qualified with the system database's name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/menu.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Safe for concurrent use. Each operation takes the main connection once and
// fails with kMsgMainUnavailable (access_names.h) when the pool has none; otherwise
// errors carry the database's text. `sys` is the system database's name.
class MenuRepository {
 public:
  explicit MenuRepository(std::shared_ptr<database::DBPool> pool);

  // Every menu, active or not, by order_num then menu_id (as text).
  Result<std::vector<domain::Menu>> GetMenus(const std::string& sys);
  Result<int64_t> CountMenu(const std::string& sys, const std::string& menu_id);
  // Stores the record as given (null texts as NULL).
  Status CreateMenu(const std::string& sys, const domain::Menu& m);
  // Overwrites every column of the menu m.menu_id; no such menu is not an error.
  Status UpdateMenu(const std::string& sys, const domain::Menu& m);
  // Removes the menu's role links and the menu in one transaction. Child menus
  // stay as they are.
  Status DeleteMenu(const std::string& sys, const std::string& menu_id);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
