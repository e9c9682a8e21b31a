#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/service/menus/menu_table.h"
#include "tools/webmenus/web_menus.h"

namespace tarvik::webmenus {
namespace {

// The committed module is what the build writes: `npm run build` and Vitest run
// from web/ alone read the same menus the server seeds and checks paths by.
TEST(WebMenus, CommittedModuleEqualsTheRendering) {
  std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/web/src/lib/menus.ts", std::ios::binary);
  ASSERT_TRUE(in) << "web/src/lib/menus.ts missing";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), Render()) << "run the build (tarvik-web-menus web/src/lib/menus.ts) and commit the file";
}

// A fault here would pass the build unseen: the seed's IGNORE drops a second row
// of one id, a missing parent leaves a menu out of the sidebar, and a refusal
// would name only the first menu of a shared page.
TEST(MenuTable, IdsPathsAndParentsHoldTogether) {
  std::set<std::string_view> ids, named, pages;
  for (const auto& m : menus::kMenus) {
    EXPECT_TRUE(ids.insert(m.id).second) << "second menu " << m.id;
    EXPECT_TRUE(m.path.starts_with("/app")) << m.id;
    if (!m.refusal.empty()) EXPECT_TRUE(named.insert(m.path).second) << "second named menu of " << m.path;
    pages.insert(m.path);
  }
  for (const auto& m : menus::kMenus)
    if (!m.parent.empty()) EXPECT_TRUE(ids.contains(m.parent)) << m.id << " under " << m.parent;
  for (const auto& p : menus::kSubPages) {
    EXPECT_TRUE(ids.contains(p.under)) << p.key;
    EXPECT_TRUE(pages.insert(p.path).second) << "a page under a menu with a row of its own: " << p.path;
  }
}

}  // namespace
}  // namespace tarvik::webmenus
