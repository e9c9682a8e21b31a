/*
 * Runs the build statements of the demo bank and turns their failures into a Status. A table
 * definition is executed first and then taken apart, so that each plain column in it can be added
 * to a table that already existed. The parsing is textual and relies on balanced parentheses and
 * the exact opening words of the statement. Bulk rows are cut into batches, each sent as its own
 * statement.
 */
#include "tools/demobank/table_ddl.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

// Compared letter for letter, so a definition in lower case or with other spacing is run but not
// extended.
constexpr std::string_view kHead = "CREATE TABLE IF NOT EXISTS ";

// Only `s` is raised to upper case, so `word` must be given in capitals. A letter or digit right
// after it rules out a match: "KEY (a)" matches KEY, "KEYWORD" does not.
bool StartsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  }
  return s.size() == word.size() || !std::isalnum(static_cast<unsigned char>(s[word.size()]));
}

// The comma-separated entries of the outermost parenthesised list.
std::vector<std::string> Entries(std::string_view body) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : body) {
    if (c == '(') depth++;
    if (c == ')') depth--;
    // A comma inside parentheses belongs to the entry: "a DECIMAL(22,2), b INT" gives two entries,
    // not three.
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) out.push_back(cur);
  // Leading blanks must go because the keyword test looks at the first character; an entry of
  // blanks becomes empty and is skipped by the caller.
  for (auto& e : out) {
    size_t a = e.find_first_not_of(" \t\n");
    e = a == std::string::npos ? "" : e.substr(a);
  }
  return out;
}

}  // namespace

Status CreateOrExtend(database::Executor& db, std::string_view ddl) {
  if (auto r = db.Exec(ddl); !r) return Fail(r.error());
  if (ddl.substr(0, kHead.size()) != kHead) return {};
  std::string_view rest = ddl.substr(kHead.size());
  size_t open = rest.find('(');
  if (open == std::string_view::npos) return {};
  std::string table(rest.substr(0, open));
  while (!table.empty() && table.back() == ' ') table.pop_back();
  int depth = 0;
  size_t close = std::string_view::npos;
  // Finds the parenthesis that closes the column list, passing over inner pairs such as
  // VARCHAR(20), so table options behind it are not read as columns.
  for (size_t i = open; i < rest.size(); ++i) {
    if (rest[i] == '(') depth++;
    if (rest[i] == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return {};
  for (const auto& e : Entries(rest.substr(open + 1, close - open - 1))) {
    std::string_view v(e);
    if (v.empty()) continue;
    bool key = false;
    for (auto w : {"PRIMARY", "KEY", "UNIQUE", "INDEX", "CONSTRAINT", "FOREIGN", "FULLTEXT"})
      key = key || StartsWithWord(v, w);
    // A key column already comes with the table, and adding a second primary key would fail.
    if (key || v.find("PRIMARY KEY") != std::string_view::npos || v.find("AUTO_INCREMENT") != std::string_view::npos) {
      continue;
    }
    // A column that exists keeps its present type and default, even if this definition differs.
    if (auto r = db.Exec("ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + e); !r) return Fail(r.error());
  }
  return {};
}

Status Run(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args) {
  if (auto r = db.ExecV(sql, args); !r) return Fail(fmt::Errorf("demobank: %s: %w", sql.substr(0, 80), r.error()));
  return {};
}

// `width` must not be zero, and `values` holds the rows one after another. With 1,200 rows the
// statements carry 500, 500 and 200; a failure stops the batches still to come.
Status InsertValues(database::Executor& db, const std::string& head, size_t width,
                    const std::vector<database::Param>& values) {
  const size_t per = 500;
  const size_t rows = values.size() / width;
  std::string tuple = "(";
  for (size_t i = 0; i < width; ++i) tuple += i ? ",?" : "?";
  tuple += ")";
  for (size_t start = 0; start < rows; start += per) {
    const size_t n = std::min(per, rows - start);
    std::string sql = head + " VALUES ";
    for (size_t i = 0; i < n; ++i) sql += (i ? "," : "") + tuple;
    std::vector<database::Param> chunk(values.begin() + start * width, values.begin() + (start + n) * width);
    if (auto st = Run(db, sql, chunk); !st) return st;
  }
  return {};
}

// CreateOrExtend takes no parameters, so a statement with arguments can only go to Run. Errors get
// the same prefix either way.
Status RunExtending(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args) {
  if (!args.empty()) return Run(db, sql, args);
  if (auto st = CreateOrExtend(db, sql); !st)
    return Fail(fmt::Errorf("demobank: %s: %w", sql.substr(0, 80), st.error()));
  return {};
}

}  // namespace tarvik::demobank
