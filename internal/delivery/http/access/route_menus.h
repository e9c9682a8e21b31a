// Which menus of the web UI open which API routes. Every route belongs to one
// right: a family of routes that one page's buttons call (LAPBUL's report
// lifecycle, SLIK's debtor registers …), granted by the menus whose pages use
// it, named by the page path the menu table stores (`sys_ovra_menu.path`).
// Holding one menu of a module grants that menu's rights, never the whole
// module; a route no page uses is the administrator's. The web asks the server
// which rights a session holds (GET /api/auth/my-rights) and hides what it lacks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::http {

struct RouteMenus {
  // The right's name, as the web asks for it ("lapbul.proses").
  std::string_view right;
  // Open to every signed-in user, whatever the role's menus.
  bool shared = false;
  // Open to a role that holds any menu at all (the sidebar's own reads).
  bool any_menu = false;
  // Page paths of the menus that grant it; none: the administrator's alone.
  std::vector<std::string_view> menus;
  // Its writes (every method but GET and HEAD) are the administrator's alone,
  // whatever menus the role holds.
  bool admin_writes = false;
};

// The right of the route registered as `pattern` (e.g. "/api/slik/raw-select")
// for `method`; `params` are the request's path parameters where a route's
// right depends on one (OBOX's entry book is one of its forms). The
// administrator's for a route below a module's prefix ("/api/slik/…") that no
// row lists; null for any other route the table does not list.
const RouteMenus* MenusOfRoute(std::string_view method, std::string_view pattern,
                               const std::map<std::string, std::string>* params = nullptr);

// True when a row of the table lists the route. A module's route without a row
// of its own is still answered (the administrator's) but is not listed.
bool RouteListed(std::string_view method, std::string_view pattern);

// The right of that name; null for a name the table does not hold.
const RouteMenus* FindRight(std::string_view name);

// True when one of `paths` (a role's active menu paths) grants the right.
bool HoldsMenu(const RouteMenus& entry, const std::set<std::string>& paths);

// The names of the rights that `paths` grant (shared ones included), sorted:
// the rights whose every route the role may use, so a right whose writes are
// the administrator's is listed for the administrator alone. `admin`: every right.
std::vector<std::string> RightsOf(const std::set<std::string>& paths, bool admin);

// Every right of the table, in table order.
const std::vector<RouteMenus>& AllRights();

// What a refusal names: "LAPBUL › Proses Laporan" for each menu that grants
// the right, joined by " atau "; empty for an administrator's right.
std::string GrantingMenus(const RouteMenus& entry);

// The menu's name in a refusal ("SLIK › Daftar Debius"); the path itself when
// the table does not name it.
std::string_view MenuLabel(std::string_view path);

}  // namespace tarvik::http
