// The page paths of the web UI: what a menu row's `path` may name.
#pragma once

#include <string_view>
#include <vector>

namespace tarvik::http {

// Every path the web UI has a page for ("/app/slik/proses" …), the pages of
// modules this version does not carry ("not available") included: the menus'
// pages and the pages under them (internal/service/menus/menu_table.h), sorted.
// The UI's page registry (web/src/modules/*/pages.ts) is kept equal to it by its test.
const std::vector<std::string_view>& PagePaths();
bool IsPagePath(std::string_view path);

}  // namespace tarvik::http
