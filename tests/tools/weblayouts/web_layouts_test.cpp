#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/weblayouts/web_layouts.h"

namespace tarvik::weblayouts {
namespace {

// The committed module is what the build writes: `npm run build` and Vitest run
// from web/ alone read the same layouts the server writes its files by.
TEST(WebLayouts, CommittedModuleEqualsTheRendering) {
  std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/web/src/lib/layouts.ts", std::ios::binary);
  ASSERT_TRUE(in) << "web/src/lib/layouts.ts missing";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), Render()) << "run the build (tarvik-web-layouts web/src/lib/layouts.ts) and commit the file";
}

}  // namespace
}  // namespace tarvik::weblayouts
