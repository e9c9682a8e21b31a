// The documents (README.md, docs/*.md) name files, scripts, folders and API
// routes; a reader who follows one to nothing has lost the thread. Every path a
// document names must exist in the tree, and every route must be one the server
// registers (the router, as the server builds it, is the single list).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "pkg/database/pool.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The tree's top-level entries a document path may start with. Paths under
// build/, build-windows/, .local/ or a user's folder are made by a run, not kept.
const std::set<std::string>& TreeRoots() {
  static const std::set<std::string> roots = {"bench", "cmake",   "cmd",   "config", "docs", "internal",
                                              "pkg",   "scripts", "tests", "tools",  "web",  ".ci"};
  return roots;
}

// Headers of the libraries the code map names; not files of this tree.
const std::set<std::string>& LibraryFiles() {
  static const std::set<std::string> names = {"httplib.h", "mysql.h"};
  return names;
}

struct Mention {
  std::string doc;
  int line;
  std::string text;
};

// A document as read: its path, its path from the tree's root, its text.
struct Document {
  fs::path path;
  std::string rel, text;
};

// The documents: the README and every Markdown file under docs/.
std::vector<Document> Documents(const fs::path& root) {
  std::vector<fs::path> paths = {root / "README.md"};
  if (fs::is_directory(root / "docs"))
    for (const auto& e : fs::directory_iterator(root / "docs"))
      if (e.path().extension() == ".md") paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  std::vector<Document> out;
  for (const auto& p : paths) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    out.push_back({p, fs::relative(p, root).generic_string(), text.str()});
  }
  return out;
}

// The code a document quotes: `spans` in its text and the lines of its
// indented blocks (commands), each with its line.
std::vector<Mention> QuotedCode(const std::string& doc, const std::string& text) {
  std::vector<Mention> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.starts_with("    ") && line.find_first_not_of(' ') != std::string::npos &&
        line.find('`') == std::string::npos) {
      out.push_back({doc, n, line});
      continue;
    }
    for (size_t open = line.find('`'); open != std::string::npos;) {
      size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      out.push_back({doc, n, line.substr(open + 1, close - open - 1)});
      open = line.find('`', close + 1);
    }
  }
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A word without the punctuation of the sentence around it.
std::string Trimmed(std::string w) {
  while (!w.empty() && std::string(",;:)(\"'").find(w.back()) != std::string::npos) w.pop_back();
  while (!w.empty() && std::string("(\"'").find(w.front()) != std::string::npos) w.erase(0, 1);
  return w;
}

// <name>, {name}, * and … stand for a name the reader fills in.
bool IsPlaceholder(const std::string& segment) {
  return segment.find_first_of("<*{") != std::string::npos || segment.find("…") != std::string::npos;
}

// A document segment as a pattern: <name>, {name} and * stand for any text.
std::regex SegmentPattern(const std::string& segment) {
  std::string re;
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '<' || c == '{') {
      size_t end = segment.find(c == '<' ? '>' : '}', i);
      if (end == std::string::npos) end = segment.size() - 1;
      re += ".+";
      i = end;
    } else if (c == '*') {
      re += ".*";
    } else if (segment.compare(i, std::string("…").size(), "…") == 0) {
      re += ".*";
      i += std::string("…").size() - 1;
    } else {
      if (std::string(".^$|()[]+?\\").find(c) != std::string::npos) re += '\\';
      re += c;
    }
  }
  return std::regex(re);
}

// Whether `path` (a document's, its placeholders standing for any name) names
// something in the tree under `dir`.
bool ExistsUnder(const fs::path& dir, const std::vector<std::string>& segments, size_t at) {
  if (at == segments.size()) return true;
  const std::string& s = segments[at];
  if (!IsPlaceholder(s)) {
    fs::path next = dir / s;
    return fs::exists(next) && ExistsUnder(next, segments, at + 1);
  }
  if (!fs::is_directory(dir)) return false;
  const std::regex re = SegmentPattern(s);
  for (const auto& e : fs::directory_iterator(dir))
    if (std::regex_match(e.path().filename().string(), re) && ExistsUnder(e.path(), segments, at + 1)) return true;
  return false;
}

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/'))
    if (!part.empty()) out.push_back(part);
  return out;
}

// The repository path a word names, or empty when it names none: a path under
// one of the tree's roots, or a web path the UI's documents write from web/
// (`src/lib/menus.ts`).
std::string TreePath(const std::string& word) {
  std::string w = Trimmed(word);
  if (w.find("://") != std::string::npos || w.find("..") != std::string::npos) return "";
  if (w.ends_with("…") || w.ends_with("...")) return "";
  if (w.starts_with("src/") && w.size() > 4) return "web/" + w;
  const size_t slash = w.find('/');
  if (slash == std::string::npos || slash == 0) return "";
  if (!TreeRoots().count(w.substr(0, slash))) return "";
  // What the web build and npm make inside the tree is ignored by git, not kept.
  if (w.starts_with("web/dist") || w.starts_with("web/node_modules")) return "";
  return w;
}

// A source file named alone (`form_registry.cpp`): it must exist somewhere in
// the tree.
bool IsSourceName(const std::string& w) {
  static const std::regex kSource(R"re([A-Za-z0-9_.-]+\.(cpp|h|ts|tsx|mjs|sh|cmake|py))re");
  return std::regex_match(w, kSource) && !IsPlaceholder(w);
}

// Every file name of the tree, outside what builds and installs make.
std::set<std::string> FileNames(const fs::path& root) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name == "node_modules" || name.starts_with("build") || name == ".git" || name == ".local" || name == "dist")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) names.insert(name);
  }
  return names;
}

TEST(DocsPaths, EveryPathADocumentNamesExists) {
  const fs::path root = TARVIK_SOURCE_DIR;
  const std::set<std::string> names = FileNames(root);
  size_t checked = 0;
  for (const auto& doc : Documents(root)) {
    for (const auto& m : QuotedCode(doc.rel, doc.text)) {
      for (const auto& word : Words(m.text)) {
        const std::string w = Trimmed(word);
        if (std::string path = TreePath(w); !path.empty()) {
          ++checked;
          EXPECT_TRUE(ExistsUnder(root, Segments(path), 0))
              << m.doc << ":" << m.line << " names " << path << ", which is not in the tree";
        } else if (IsSourceName(w) && !LibraryFiles().count(w)) {
          ++checked;
          EXPECT_TRUE(names.count(w)) << m.doc << ":" << m.line << " names the file " << w
                                      << ", which no folder of the tree holds";
        }
      }
    }
    // A document that links another document links one that is there.
    static const std::regex kLink(R"re(\]\(([^)#:]+\.md)(#[^)]*)?\))re");
    for (std::sregex_iterator it(doc.text.begin(), doc.text.end(), kLink), end; it != end; ++it) {
      ++checked;
      EXPECT_TRUE(fs::exists(doc.path.parent_path() / (*it)[1].str()))
          << doc.rel << " links " << (*it)[1].str() << ", which is not there";
    }
  }
  // A moved tree or a renamed folder would otherwise pass by reading nothing.
  EXPECT_GT(checked, 100u);
}

// A route a document names: its method when given, the path without its query,
// and whether it names a family (`/api/backup/...`, `/api/auth/*`).
struct DocRoute {
  std::string method, path;
  bool family = false;
};

std::vector<DocRoute> RoutesIn(const std::string& span) {
  std::vector<DocRoute> out;
  const std::vector<std::string> words = Words(span);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = Trimmed(words[i]);
    if (!w.starts_with("/api/")) continue;
    DocRoute r;
    if (i > 0) {
      const std::string m = Trimmed(words[i - 1]);
      if (m == "GET" || m == "POST" || m == "PUT" || m == "DELETE") r.method = m;
    }
    if (size_t q = w.find('?'); q != std::string::npos) w.erase(q);
    for (const char* tail : {"/*", "/...", "/…", "/"})
      if (w.ends_with(tail)) {
        w.erase(w.size() - std::string(tail).size());
        r.family = true;
      }
    r.path = w;
    out.push_back(r);
  }
  return out;
}

// Whether the registered pattern (`/api/obox/{formCode}/distinct`) serves the
// document's route. A document's placeholder matches any segment of the
// pattern, a pattern's parameter any segment of the document.
bool Serves(const std::string& method, const std::string& pattern, const DocRoute& r) {
  if (!r.method.empty() && !method.empty() && method != r.method) return false;
  const std::vector<std::string> p = Segments(pattern), d = Segments(r.path);
  if (r.family ? p.size() < d.size() : p.size() != d.size()) return false;
  for (size_t i = 0; i < d.size(); ++i) {
    // A pattern's parameter filled with a sample value, as a request would.
    std::string sample = std::regex_replace(p[i], std::regex(R"(\{[^}]*\})"), "x1");
    if (std::regex_match(d[i], SegmentPattern(p[i]))) continue;
    if (IsPlaceholder(d[i]) && std::regex_match(sample, SegmentPattern(d[i]))) continue;
    return false;
  }
  return true;
}

TEST(DocsPaths, EveryRouteADocumentNamesIsRegistered) {
  const fs::path root = TARVIK_SOURCE_DIR;
  auto dir = fs::temp_directory_path() / ("tarvik-docs-routes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto cfg = std::make_shared<config::Manager>((dir / "config.json").string(), config::DefaultConfig());
  auto router = http::NewRouter(cfg, std::make_shared<database::DBPool>(nullptr, nullptr, nullptr));
  const auto registered = router->RegisteredRoutes();
  ASSERT_FALSE(registered.empty());
  size_t checked = 0;
  for (const auto& doc : Documents(root))
    for (const auto& m : QuotedCode(doc.rel, doc.text))
      for (const auto& r : RoutesIn(m.text)) {
        ++checked;
        const bool served = std::any_of(registered.begin(), registered.end(),
                                        [&](const auto& reg) { return Serves(reg.first, reg.second, r); });
        EXPECT_TRUE(served) << m.doc << ":" << m.line << " names " << (r.method.empty() ? "" : r.method + " ") << r.path
                            << (r.family ? "/…" : "") << ", which the server does not register";
      }
  EXPECT_GT(checked, 20u);
  fs::remove_all(dir);
}

// The readers above, on lines as documents write them.
TEST(DocsPaths, ReadsPathsAndRoutesAsWritten) {
  EXPECT_EQ(TreePath("`scripts/run.sh`,"), "");  // a backtick is no part of a path: spans come without them
  EXPECT_EQ(TreePath("scripts/run.sh,"), "scripts/run.sh");
  EXPECT_EQ(TreePath("src/lib/menus.ts"), "web/src/lib/menus.ts");
  EXPECT_EQ(TreePath("build/web-dist/"), "");
  EXPECT_EQ(TreePath("https://example.org/x"), "");
  EXPECT_EQ(TreePath("internal/service/obox/…"), "");
  EXPECT_EQ(TreePath("web/dist/"), "");
  EXPECT_TRUE(IsSourceName("form_registry.cpp"));
  EXPECT_FALSE(IsSourceName("tarvik.log"));

  const fs::path root = TARVIK_SOURCE_DIR;
  EXPECT_TRUE(ExistsUnder(root, Segments("web/src/modules/<module>/pages.ts"), 0));
  EXPECT_TRUE(ExistsUnder(root, Segments("tests/internal/delivery/http/road_invariants_*.cpp"), 0));
  EXPECT_TRUE(ExistsUnder(root, Segments("internal/delivery/http/…_handler.h"), 0));
  EXPECT_FALSE(ExistsUnder(root, Segments("scripts/no-such-script.sh"), 0));
  EXPECT_FALSE(ExistsUnder(root, Segments("web/src/modules/<module>/no-such-file.ts"), 0));

  struct Case {
    const char* span;
    const char* method;
    const char* pattern;
    bool serves;
  };
  const Case cases[] = {
      {"GET /api/reports?kode=LAPBUL", "GET", "/api/reports", true},
      {"POST /api/reports", "GET", "/api/reports", false},
      {"/api/backup/...", "POST", "/api/backup/{type}-restore", true},
      {"POST /api/backup/{type}-restore-preview", "POST", "/api/backup/{type}-restore-preview", true},
      {"GET /api/backup/saved/{name}", "GET", "/api/backup/saved/{file}", true},
      {"PUT /api/users/{id}", "PUT", "/api/users/{id}", true},
      {"/api/lapbul/hitung/*", "", "/api/lapbul/hitung/{code}/progress", true},
      {"GET /api/lapbul/resume-selisih", "GET", "/api/lapbul/resume", false},
      {"GET /api/made-up", "GET", "/api/reports", false},
  };
  for (const auto& c : cases) {
    const auto routes = RoutesIn(c.span);
    ASSERT_EQ(routes.size(), 1u) << c.span;
    EXPECT_EQ(Serves(c.method, c.pattern, routes[0]), c.serves) << c.span << " against " << c.pattern;
  }
}

}  // namespace
}  // namespace tarvik
