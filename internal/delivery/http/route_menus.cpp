#include "internal/delivery/http/route_menus.h"

namespace tarvik::http {

namespace {

struct Row {
  std::string_view method;  // empty: every method
  std::string_view prefix;  // the route pattern itself, or a group above it
  RouteMenus menus;
};

constexpr std::string_view kLapbul = "/app/lapbul-bpr/*";
constexpr std::string_view kSlik = "/app/slik/*";
constexpr std::string_view kScv = "/app/scv/*";
constexpr std::string_view kScvGroup = "/app/scv-lps/*";
constexpr std::string_view kObox = "/app/obox/*";
constexpr std::string_view kLtbpr = "/app/ltbpr/*";
// The application settings page; the parameter, log, audit and database pages
// sit under it without menu rows of their own.
constexpr std::string_view kSettings = "/app/pengaturan";

// Longest prefix wins; at equal length a row of the request's method wins.
const std::vector<Row>& Table() {
  // clang-format off
  static const std::vector<Row> rows = {
      // What every page needs: the session, the sidebar, product facts, the
      // report lists and reference pickers.
      {"", "/api/auth", {.shared = true}},
      {"GET", "/api/menus", {.shared = true}},
      {"", "/api/health", {.shared = true}},
      {"", "/api/about", {.shared = true}},
      {"", "/api/tarvik/info", {.shared = true}},
      // Whether the databases must be set up first: the page before the login asks.
      {"GET", "/api/config/setup", {.shared = true}},
      {"GET", "/api/reports", {.shared = true}},
      {"GET", "/api/perkiraan", {.shared = true}},
      {"GET", "/api/nasabah", {.shared = true}},
      {"GET", "/api/aba", {.shared = true}},

      // The report modules, each to every menu of its own.
      {"", "/api/lapbul", {.menus = {kLapbul}}},
      {"", "/api/slik", {.menus = {kSlik}}},
      {"", "/api/scv", {.menus = {kScv, kScvGroup}}},
      {"", "/api/setting-parameter-scv", {.menus = {kScv, kScvGroup}}},
      {"", "/api/obox", {.menus = {kObox}}},
      {"", "/api/uploads/unstructured", {.menus = {kObox}}},
      {"", "/uploads/unstructured", {.menus = {kObox}}},
      {"", "/api/ltbpr", {.menus = {kLtbpr}}},
      {"", "/api/upload-pdf", {.menus = {kLtbpr}}},
      {"", "/api/uploads/pdf", {.menus = {kLtbpr}}},
      {"", "/uploads/pdf", {.menus = {kLtbpr}}},

      // Home.
      {"", "/api/dashboard", {.menus = {"/app"}}},

      // Administration, each to the page that calls it.
      {"", "/api/users", {.menus = {"/app/pengaturan/user"}, .admin_writes = true}},
      {"", "/api/roles", {.menus = {"/app/pengaturan/role", "/app/pengaturan/user"}, .admin_writes = true}},
      {"", "/api/menus", {.menus = {"/app/pengaturan/menu"}, .admin_writes = true}},
      {"", "/config", {.menus = {kSettings}, .admin_writes = true}},
      {"", "/api/config", {.menus = {kSettings}, .admin_writes = true}},
      {"POST", "/api/config/test", {.menus = {kSettings}}},
      {"", "/api/setting-parameter", {.menus = {kSettings}, .admin_writes = true}},
      {"", "/api/setting-parameter-slik", {.menus = {kSettings}, .admin_writes = true}},
      {"GET", "/api/setting-parameter-pilihan", {.menus = {kSettings}}},
      {"", "/api/audit", {.menus = {kSettings}}},
      {"", "/api/api/audit", {.menus = {kSettings}}},
      {"", "/api/api/api/audit", {.menus = {kSettings}}},
      {"", "/api/adjustments", {.menus = {kSettings}}},
      {"POST", "/api/admin/refresh-sysparam", {.menus = {kSettings}}},
      {"", "/api/system/logs", {.menus = {kSettings}, .admin_writes = true}},
      {"", "/api/logs", {.menus = {kSettings}, .admin_writes = true}},
      {"", "/api/scheduler/config", {.menus = {"/app/utility/scheduler"}, .admin_writes = true}},
      {"", "/api/patch-aplikasi", {.menus = {"/app/patch-aplikasi"}, .admin_writes = true}},
      {"", "/api/raw-query", {.menus = {"/app/sql-analyzer"}, .admin_writes = true}},
      {"", "/api/raw-query-sys", {.menus = {"/app/sql-analyzer"}, .admin_writes = true}},
      {"", "/api/raw-query-scv", {.menus = {"/app/sql-analyzer"}, .admin_writes = true}},
      {"", "/api/compare", {.menus = {"/app/sql-analyzer"}}},
      {"", "/api/backup", {.menus = {"/app/backup"}}},
      {"", "/api/updater", {.menus = {"/app/about"}, .admin_writes = true}},
  };
  // clang-format on
  return rows;
}

bool Under(std::string_view pattern, std::string_view prefix) {
  return pattern == prefix || (pattern.starts_with(prefix) && pattern[prefix.size()] == '/');
}

bool Names(std::string_view menu, const std::string& path) {
  if (!menu.ends_with("/*")) return path == menu;
  std::string_view page = menu.substr(0, menu.size() - 2);
  return path == page || (path.starts_with(page) && path[page.size()] == '/');
}

}  // namespace

const RouteMenus* MenusOfRoute(std::string_view method, std::string_view pattern) {
  bool read = method == "GET" || method == "HEAD";
  const Row* best = nullptr;
  for (const auto& row : Table()) {
    if (!row.method.empty() && !(row.method == method || (row.method == "GET" && read))) continue;
    if (!Under(pattern, row.prefix)) continue;
    if (!best || row.prefix.size() > best->prefix.size() ||
        (row.prefix.size() == best->prefix.size() && !row.method.empty()))
      best = &row;
  }
  return best ? &best->menus : nullptr;
}

bool HoldsMenu(const RouteMenus& entry, const std::set<std::string>& paths) {
  for (std::string_view menu : entry.menus) {
    for (const auto& path : paths)
      if (Names(menu, path)) return true;
  }
  return false;
}

}  // namespace tarvik::http
