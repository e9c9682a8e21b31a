// The menu routes under /api/menus.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class MenuService;
}

namespace tarvik::http {

// Holds only its references; safe to share between request threads. Writes are
// for administrators only (403 "01" otherwise). Refusals answer 400 "02" with the
// message alone, failures 500 "99" with the route's message and the error.
class MenuHandler {
 public:
  explicit MenuHandler(std::shared_ptr<service::MenuService> svc);

  // Mounts GET and POST /menus, PUT and DELETE /menus/{menuId} on the /api group.
  void RegisterRoutes(Routes& api);

  void GetMenus(Request& req, Response& res);
  void CreateMenu(Request& req, Response& res);
  void UpdateMenu(Request& req, Response& res);
  void DeleteMenu(Request& req, Response& res);

 private:
  std::shared_ptr<service::MenuService> menu_service_;
};

}  // namespace tarvik::http
