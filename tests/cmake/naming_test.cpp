// The names the style guide asks for, kept by the machine: types (classes,
// structs, enums, aliases) and free functions (namespace scope, anonymous
// namespaces and `static` included) are CamelCase, and constants (every
// constexpr, and every const at namespace scope) are kCamelCase.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// An underscore may join two numbers, as the regulators number their forms (Form 01.1, Forms 09 and 10).
bool CamelCase(const std::string& name) {
  return std::regex_match(name, std::regex("[A-Z][A-Za-z0-9]*(_[0-9][A-Za-z0-9]*)*"));
}
bool ConstantName(const std::string& name) { return std::regex_match(name, std::regex("k[A-Z][A-Za-z0-9]*")); }

// The names a declaration `line` introduces that break the convention, each
// with what it should have been.
std::vector<std::string> Violations(const std::string& line) {
  // A definition or declaration of a type: `struct Name {`, `class Name : …`,
  // `enum class Name : uint8_t {`, `struct Name;` (not `struct stat st {}`).
  static const std::regex kType(
      R"(^\s*(?:struct|class|enum class|enum struct|enum)\s+(\w+)\s*(?:final\b\s*)?(?:\{|:(?!:)|;|$))");
  static const std::regex kAlias(R"(^\s*using\s+(\w+)\s*=)");
  static const std::regex kConstexpr(
      R"(^\s*(?:static\s+|inline\s+)*constexpr\s+[^=(;]*?[\s\*&](\w+)\s*(?:\[[^\]]*\])?\s*(?:=|\{))");
  // Column 0 is namespace scope: the tree does not indent namespaces.
  static const std::regex kNamespaceConst(
      R"(^(?:static\s+|inline\s+)*const\s+[^=(;]*?[\s\*&](\w+)\s*(?:\[[^\]]*\])?\s*(?:=|\{))");
  // A free function: a return type, then an unqualified name and its
  // parameters, at column 0 (members are indented, out-of-line members are
  // qualified). `static std::atomic<int> g_n(0);` is a variable: its first
  // argument is a literal.
  static const std::regex kFunction(
      R"(^(?:(?:static|inline|constexpr|consteval|extern|\[\[\w+\]\])\s+)*(?:[\w:]+(?:<[^;={}]*>)?[\s\*&]+)+(\w+)\s*\((?![\d"'-]))");
  static const std::regex kNamespaceConstStart(R"(^(?:static\s+|inline\s+)*const\s)");
  // Names a library's protocol requires.
  static const std::set<std::string> kLibraryNames = {"json", "ordered_json", "is_transparent"};
  static const std::set<std::string> kLibraryFunctions = {"main", "to_json", "from_json", "begin",
                                                          "end",  "swap",    "hash"};
  std::vector<std::string> out;
  std::smatch m;
  if ((std::regex_search(line, m, kType) || std::regex_search(line, m, kAlias)) && !CamelCase(m[1]) &&
      !kLibraryNames.count(m[1]))
    out.push_back("type `" + m[1].str() + "` is not CamelCase");
  if ((std::regex_search(line, m, kConstexpr) || std::regex_search(line, m, kNamespaceConst)) && !ConstantName(m[1]))
    out.push_back("constant `" + m[1].str() + "` is not kCamelCase");
  // `const std::set<std::string> kNames(a, b);` is a constant built in place.
  if (std::regex_search(line, m, kFunction) && !CamelCase(m[1]) && !kLibraryFunctions.count(m[1]) &&
      m[1] != "operator" && !(ConstantName(m[1]) && std::regex_search(line, kNamespaceConstStart)))
    out.push_back("function `" + m[1].str() + "` is not CamelCase");
  return out;
}

TEST(Naming, DeclarationsFollowTheConventions) {
  struct Case {
    const char* line;
    size_t violations;
  };
  const Case cases[] = {
      {"struct RowUpdate {", 0},
      {"  struct rowUpdate {", 1},
      {"class segmentShape : public Base {", 1},
      {"enum class Mode : uint8_t { kA, kB };", 0},
      {"enum class mode : uint8_t {", 1},
      {"struct Forward;", 0},
      {"  struct stat st {};", 0},
      {"using Texts = std::map<std::string, std::string>;", 0},
      {"using texts = std::map<std::string, std::string>;", 1},
      {"using json = nlohmann::json;", 0},
      {"constexpr int kBatchRows = 500;", 0},
      {"  static constexpr const char* kName = \"x\";", 0},
      {"constexpr int batch_rows = 500;", 1},
      {"  static constexpr std::string_view names[] = {\"a\"};", 1},
      {"constexpr bool Ready(int x) { return x > 0; }", 0},
      {"const std::set<std::string> kSections = {\"a\"};", 0},
      {"const std::set<std::string> sections = {\"a\"};", 1},
      {"  const std::string name = Row();", 0},
      {"const std::string& Name() const;", 0},
      {"  if constexpr (std::is_same_v<T, int>) {", 0},
      {"Status WriteRows(Db& db);", 0},
      {"Status writeRows(Db& db);", 1},
      {"Status FlushBatchForm09_10(Db& db);", 0},
      {"Status Flush_Batch(Db& db);", 1},
      {"static std::string cleanName(const std::string& s) {", 1},
      {"inline void to_json(nlohmann::json& j, const Item& c) {", 0},
      {"void from_json(const nlohmann::json& j, Item& c);", 0},
      {"int main(int argc, char** argv) {", 0},
      {"Result<std::vector<std::pair<std::string, int>>> loadPairs(Db& db, int n) {", 1},
      {"std::shared_ptr<const Config> current_config();", 1},
      {"const std::vector<FormDef>& forms();", 1},
      {"[[nodiscard]] Status persist(const Row& r);", 1},
      {"long long asSeconds(const std::tm& tm) {", 1},
      {"LRESULT CALLBACK OnMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {", 0},
      {"Status Store::save(const Row& r) {", 0},
      {"Store::Store(Db& db) : db_(db) {}", 0},
      {"bool operator==(const Key& a, const Key& b) { return a.id == b.id; }", 0},
      {"  void writeRows(Db& db);", 0},
      {"  auto add = [](int a, int b) { return a + b; };", 0},
      {"std::function<void(const std::string&)> g_sink;", 0},
      {"HANDLE g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);", 0},
      {"static std::atomic<int> g_count(0);", 0},
      {"const std::set<std::string> kFirstStart(std::begin(kSections), std::end(kSections));", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Violations(c.line).size(), c.violations) << c.line;
}

TEST(Naming, TheTreeFollowsTheConventions) {
  const fs::path root = TARVIK_SOURCE_DIR;
  for (const char* top : {"config", "pkg", "internal", "tools", "cmd"})
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(e.path(), root).generic_string();
      std::ifstream in(e.path());
      std::string line;
      bool raw = false;  // inside a raw string (SQL, a template)
      for (int n = 1; std::getline(in, line); ++n) {
        const size_t opens = line.find("R\"("), closes = line.rfind(")\"");
        if (!raw && opens != std::string::npos) {
          raw = closes == std::string::npos || closes < opens;
          continue;
        }
        if (raw) {
          raw = line.find(")\"") == std::string::npos;
          continue;
        }
        for (const auto& v : Violations(line)) ADD_FAILURE() << file << ":" << n << ": " << v;
      }
    }
}

}  // namespace
}  // namespace tarvik
