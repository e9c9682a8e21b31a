/*
 * Turns report tables into sorted tab-separated text and compares a set of named texts with the
 * golden files stored for a road. DumpTables builds such a map from the database, and
 * CompareWithGolden either rewrites the road's folder from the map it is given or rebuilds the
 * full expected set and diffs against it. A road other than the base is stored as an overlay on
 * the base's folder, so its expected set changes whenever the base's files do. Problems are
 * recorded as non-fatal test failures, so the caller keeps running after them.
 */
#include "tests/internal/delivery/http/road_figures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tarvik::road {
namespace {

namespace fs = std::filesystem;

// A shape keeps only the files that differ from the base road's, whole, and
// lists the base's files it does not produce, so that a change every shape
// shares is reviewed once.
constexpr const char* kBaseRoad = "AsGenerated";
// Holds one file name per line and sits beside the golden files, so it must be taken out of the
// set before names are compared.
constexpr const char* kAbsentList = "absent.txt";

// Columns that say when or by which run a row was written, not what it holds.
bool RunColumn(const std::string& column) {
  static const std::set<std::string> names = {
      "id",         "created_at",   "updated_at", "tanggal_dibuat", "tanggal_update",
      "tgl_update", "waktu_proses", "tgl_proses", "last_update",    "diterjemahkan"};
  return names.count(column) > 0;
}

// One value as one field of a tab-separated line.
std::string Field(const database::Value& v) {
  // A NULL gives \N, while a text that really holds \N gives \\N because backslashes are doubled,
  // so the two never look alike.
  if (v.IsNull()) return "\\N";
  std::string out;
  for (char c : v.Text()) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under `dir` by its name relative to it; nothing when it is missing.
Texts ReadTree(const fs::path& dir) {
  // Keys use forward slashes, to match names such as "tables/x.tsv" that DumpTables gives.
  Texts out;
  if (fs::exists(dir))
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = ReadFile(e.path());
  return out;
}

void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// `diff -u` of two texts, at most `max_lines` lines of it.
std::string Difference(const fs::path& work, const std::string& name, const std::string& want, const std::string& got,
                       size_t max_lines = 60) {
  const fs::path a = work / "golden" / name, b = work / "actual" / name;
  WriteFile(a, want);
  WriteFile(b, got);
  const std::string cmd =
      "diff -u --label golden/" + name + " --label actual/" + name + " '" + a.string() + "' '" + b.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t lines = 0;
    while (fgets(buf.data(), buf.size(), p)) {
      // Counted per fgets call, so a line longer than the buffer uses up several of the allowed
      // lines.
      if (++lines > max_lines) {
        out += "…\n";
        break;
      }
      out += buf.data();
    }
    ::pclose(p);
  }
  return out;
}

}  // namespace

Texts DumpTables(database::Executor& db, const std::string& schema, const std::vector<std::string>& prefixes) {
  Texts out;
  auto tables =
      db.Query("SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY 1", schema);
  if (!tables) {
    ADD_FAILURE() << tables.error().Message();
    return out;
  }
  for (const auto& t : *tables) {
    const std::string table = t["t"].Text();
    // A prefix must match from the first character, case included; an empty prefix list selects no
    // table.
    if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return table.rfind(p, 0) == 0; }))
      continue;
    auto cols = db.Query(
        "SELECT COLUMN_NAME AS c FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
        "ORDER BY ORDINAL_POSITION",
        schema, table);
    if (!cols) {
      ADD_FAILURE() << table << ": " << cols.error().Message();
      continue;
    }
    std::string header, select;
    for (const auto& c : *cols) {
      const std::string name = c["c"].Text();
      if (RunColumn(name)) continue;
      header += (header.empty() ? "" : "\t") + name;
      // Built in step with the header, so the i-th field of a row belongs to the i-th name. A NULL
      // stays NULL through the cast.
      select += (select.empty() ? "" : ", ") + std::string("CAST(") + database::Quote(name) + " AS CHAR)";
    }
    std::vector<std::string> lines;
    // A table with nothing but run columns is not queried and gives an empty header line.
    if (!select.empty()) {
      auto rows = db.Query("SELECT " + select + " FROM " + database::Qualified(schema, table));
      if (!rows) {
        ADD_FAILURE() << table << ": " << rows.error().Message();
        continue;
      }
      for (const auto& r : *rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) line += (i ? "\t" : "") + Field(r[i]);
        lines.push_back(std::move(line));
      }
    }
    // Byte order, not the server's collation: the same rows give the same text.
    std::sort(lines.begin(), lines.end());
    std::string text = header + "\n";
    // Identical rows stay as repeated lines, so a row written twice shows as a difference.
    for (const auto& l : lines) text += l + "\n";
    out["tables/" + table + ".tsv"] = std::move(text);
  }
  return out;
}

void CompareWithGolden(const std::string& road, const Texts& actual) {
  const fs::path golden = GoldenDir(road);
  const bool base = road == kBaseRoad;
  const Texts base_texts = base ? Texts{} : ReadTree(GoldenDir(kBaseRoad));
  const char* update = std::getenv("TARVIK_GOLDEN_UPDATE");
  // The base is read from disk here too, so regenerate it before the other roads: their files are
  // chosen by comparison with it.
  if (update && std::string(update) == "1") {
    // Cleared first, or files that are no longer produced would linger and be expected next time.
    fs::remove_all(golden);
    std::string absent;
    for (const auto& [name, content] : actual) {
      const auto it = base_texts.find(name);
      if (base || it == base_texts.end() || it->second != content) WriteFile(golden / name, content);
    }
    for (const auto& [name, content] : base_texts)
      if (!actual.count(name)) absent += name + "\n";
    if (!absent.empty()) WriteFile(golden / kAbsentList, absent);
    return;
  }
  // The full expected set: for another road, the base's files less those listed as absent, then
  // overlaid with the road's own.
  Texts kept = base ? ReadTree(golden) : base_texts;
  std::string report;
  size_t differing = 0;
  if (!base) {
    Texts own = ReadTree(golden);
    const auto list = own.find(kAbsentList);
    if (list != own.end()) {
      std::istringstream lines(list->second);
      for (std::string name; std::getline(lines, name);) kept.erase(name);
      own.erase(list);
    }
    for (auto& [name, content] : own) {
      const auto it = kept.find(name);
      // An own file equal to the base's counts as a difference, which keeps the overlay minimal;
      // this can arise when the base is regenerated and the road is not.
      if (it != kept.end() && it->second == content) {
        report += "kept in " + road + " though equal to " + kBaseRoad + "'s: " + name + "\n";
        ++differing;
      }
      kept[name] = std::move(content);
    }
  }
  const fs::path work = fs::temp_directory_path() / ("tarvik-golden-" + std::to_string(::getpid()));
  for (const auto& [name, content] : actual) {
    const auto it = kept.find(name);
    if (it == kept.end()) {
      report += "new file, not in the golden results: " + name + "\n";
      ++differing;
      continue;
    }
    const std::string want = std::move(it->second);
    // Erased whether or not the texts match, so what remains after the loop is exactly the files
    // that were expected but not produced.
    kept.erase(it);
    if (want == content) continue;
    // The counter is shared with new files and redundant copies: after three of those, only five
    // diffs are printed, though every difference is still counted.
    if (++differing <= 8) report += Difference(work, name, want, content);
  }
  for (const auto& [name, content] : kept) {
    report += "golden file not produced: " + name + "\n";
    ++differing;
  }
  fs::remove_all(work);
  if (differing)
    ADD_FAILURE() << differing << " file(s) differ from the golden results of " << road << " (" << golden.string()
                  << (base ? "" : std::string(" over ") + kBaseRoad)
                  << "; a deliberate change regenerates them with `bash scripts/golden.sh`):\n"
                  << report;
}

// An update deletes this folder whole, so keep nothing in it but generated files.
fs::path GoldenDir(const std::string& road) { return fs::path(TARVIK_GOLDEN_DIR) / road; }

}  // namespace tarvik::road
