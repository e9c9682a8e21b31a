// The report modules share code only through the foundation (report/ and the
// layers below), so a change inside one module never reaches another's. A
// module's services and handlers include no other module's headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

const char* const kModules[] = {"lapbul", "slik", "obox", "scv", "ltbpr"};
const char* const kModuleLayers[] = {"internal/service", "internal/delivery/http"};

// The module a path inside a module's folder of either layer belongs to, or "".
std::string ModuleOf(const std::string& path) {
  for (const char* layer : kModuleLayers)
    for (const char* m : kModules)
      if (path.starts_with(std::string(layer) + "/" + m + "/")) return m;
  return "";
}

TEST(ModuleIncludes, NoReportModuleIncludesAnother) {
  const fs::path root = TARVIK_SOURCE_DIR;
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
      size_t files = 0;
  for (const char* layer : kModuleLayers)
    for (const auto& e : fs::recursive_directory_iterator(root / layer)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), root).generic_string();
      const std::string own = ModuleOf(rel);
      if (own.empty()) continue;
      ++files;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, kInclude)) continue;
        const std::string other = ModuleOf(m[1]);
        if (!other.empty() && other != own)
          ADD_FAILURE() << rel << ":" << n << ": the " << own << " module includes " << m[1] << " of the " << other
                        << " module; move what both need to report/";
      }
    }
  // A moved tree would otherwise pass by reading nothing.
  EXPECT_GT(files, 0u);
}

TEST(ModuleIncludes, ModuleOfNamesTheFolder) {
  struct Case {
    const char* path;
    const char* module;
  };
  const Case cases[] = {
      {"internal/service/slik/segment_row.h", "slik"},
      {"internal/delivery/http/obox/obox_handler.h", "obox"},
      {"internal/service/report/job_runner.h", ""},
      {"internal/service/slik_extra/x.h", ""},
      {"pkg/tablemap/slik_layouts.h", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleOf(c.path), c.module) << c.path;
}

}  // namespace
}  // namespace tarvik
