/*
 * Builds the sorted list of page paths from the menu table once, on first use, and looks paths up
 * in it by binary search.
 */
#include "internal/delivery/http/access/page_paths.h"

#include <algorithm>

#include "internal/service/menus/menu_table.h"

namespace tarvik::http {

const std::vector<std::string_view>& PagePaths() {
  static const std::vector<std::string_view> paths = [] {
    std::vector<std::string_view> out;
    for (const auto& m : menus::kMenus) out.push_back(m.path);
    for (const auto& p : menus::kSubPages) out.push_back(p.path);
    // Several health-rating menus share one page.
    std::sort(out.begin(), out.end());
    // unique drops only neighbouring duplicates, so it has to follow the sort.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return paths;
}

bool IsPagePath(std::string_view path) {
  const auto& p = PagePaths();
  return std::binary_search(p.begin(), p.end(), path);
}

}  // namespace tarvik::http
