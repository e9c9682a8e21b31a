// The web UI's menus module (web/src/lib/menus.ts): the menu table of
// internal/service/menus/menu_table.h as TypeScript, for the pages' paths and titles.
#pragma once

#include <string>

namespace tarvik::webmenus {

std::string Render();

}  // namespace tarvik::webmenus
