// Which menus of the web UI open which API routes. Each route group belongs to
// the menus whose pages call it, named by the page path the menu table stores
// (`sys_ovra_menu.path`), so the server opens to a role exactly what the UI
// shows it. Routes every page needs are shared by every signed-in user; a route
// the table does not list is the administrator's alone.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::http {

struct RouteMenus {
  // Open to every signed-in user, whatever the role's menus.
  bool shared = false;
  // Page paths of the menus that open the group; one ending in "/*" names that
  // page and every page below it ("/app/slik/*": "/app/slik", "/app/slik/proses").
  std::vector<std::string_view> menus;
  // Its writes (every method but GET and HEAD) are the administrator's alone,
  // whatever menus the role holds.
  bool admin_writes = false;
};

// The entry of the route registered as `pattern` (e.g. "/api/slik/raw-select")
// for `method`; null when the table lists no such route.
const RouteMenus* MenusOfRoute(std::string_view method, std::string_view pattern);

// True when one of `paths` (a role's menu paths) is one of the entry's menus.
bool HoldsMenu(const RouteMenus& entry, const std::set<std::string>& paths);

}  // namespace tarvik::http
