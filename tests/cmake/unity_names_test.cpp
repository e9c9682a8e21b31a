// A library's files are compiled together (the unity build), so two files of
// one folder that define a file-local helper of the same name either fail to
// compile or, with different parameters, let a call bind to the other file's
// overload without a word. Each file-local name of a folder's files is defined
// in one file only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Names defined at the top level of the file's anonymous namespaces: functions,
// variables and types (aliases may repeat: they name the same type).
std::set<std::string> FileLocalNames(const fs::path& file) {
  static const std::regex kType(R"(^(?:struct|class|enum class|enum) (\w+))");
  static const std::regex kDefinition(
      R"(^(?:static |inline |constexpr |const |thread_local )*[\w:<>,\*& ]+?[ \*&](\w+)\s*(?:\(|=|\{|;|\[))");
  std::set<std::string> names;
  std::ifstream in(file);
  std::string line;
  bool local = false;
  while (std::getline(in, line)) {
    if (line == "namespace {") {
      local = true;
      continue;
    }
    if (line.starts_with("}  // namespace")) local = false;
    if (!local || line.empty() || line[0] == ' ' || line[0] == '}' || line[0] == '#' || line.starts_with("//") ||
        line.starts_with("using ") || line.starts_with("template") || line.starts_with("return"))
      continue;
    std::smatch m;
    if (std::regex_search(line, m, kType) || std::regex_search(line, m, kDefinition)) names.insert(m[1]);
  }
  return names;
}

TEST(UnityNames, FileLocalNamesAreDistinctWithinAFolder) {
  const fs::path root = TARVIK_SOURCE_DIR;
  std::vector<fs::path> dirs;
  for (const char* top : {"config", "pkg", "internal", "tools", "cmd"}) {
    dirs.push_back(root / top);
    for (const auto& e : fs::recursive_directory_iterator(root / top))
      if (e.is_directory()) dirs.push_back(e.path());
  }
  for (const auto& dir : dirs) {
    std::map<std::string, std::vector<std::string>> defined;
    for (const auto& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".cpp")
        for (const auto& n : FileLocalNames(f.path())) defined[n].push_back(f.path().filename().string());
    for (const auto& [name, files] : defined) {
      if (files.size() < 2) continue;
      std::string list;
      for (const auto& f : files) list += " " + f;
      ADD_FAILURE() << fs::relative(dir, root).string() << ": `" << name << "` is file-local in" << list;
    }
  }
}

}  // namespace
}  // namespace tarvik
