/*
 * Renders the server's menu table as a TypeScript module: MENUS from kMenus, then SUB_PAGES from
 * kSubPages, each with a type of its keys. Both keep the table's order.
 */
#include "tools/webmenus/web_menus.h"

#include <nlohmann/json.hpp>

#include "internal/service/menus/menu_table.h"

namespace tarvik::webmenus {
namespace {

// A JSON string is also a valid TypeScript literal, so dump does the escaping; it throws on text
// that is not UTF-8.
std::string Quoted(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// Linear search by id; an unknown id gives an empty path.
std::string_view PathOfMenu(std::string_view id) {
  for (const auto& m : menus::kMenus)
    if (m.id == id) return m.path;
  return {};
}

}  // namespace

std::string Render() {
  std::string out =
      "// The server's menu table: the menus it seeds and the pages without menu rows of\n"
      "// their own. Written by the build from internal/service/menus/menu_table.h\n"
      "// (tools/webmenus): change them there, never here.\n"
      "export const MENUS = {\n";
  for (const auto& m : menus::kMenus) {
    out += "  " + Quoted(m.id) + ": { label: " + Quoted(m.label) + ", path: " + Quoted(m.path) +
           ", icon: " + Quoted(m.icon) + ", parent: " + Quoted(m.parent) + ", order: " + std::to_string(m.order) +
           " },\n";
  }
  out += "} as const;\n\nexport type MenuId = keyof typeof MENUS;\n\nexport const SUB_PAGES = {\n";
  for (const auto& p : menus::kSubPages) {
    // The table's under is a menu id, but the module gets that menu's path.
    out += "  " + Quoted(p.key) + ": { title: " + Quoted(p.title) + ", path: " + Quoted(p.path) +
           ", icon: " + Quoted(p.icon) + ", under: " + Quoted(PathOfMenu(p.under)) + " },\n";
  }
  out += "} as const;\n\nexport type SubPageKey = keyof typeof SUB_PAGES;\n";
  return out;
}

}  // namespace tarvik::webmenus
