/*
 * Vets the CREATE statement of one backup member and rewrites it without its definer. CheckDdl
 * moves one cursor through the text, shared with the small readers: keywords are matched in an
 * upper-cased copy, names and values are taken from the original. It returns the statement whole
 * and also split around the object's name. CheckDdlStaysHome then works on tokens of the part
 * after the name and refuses other databases and, for tables, options that reach outside the
 * table. It relies on that split, so CheckDdl has to run first.
 */
#include "internal/service/maintenance/backup_ddl.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "internal/service/maintenance/sql_tokens.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// True when `word` stands at pos followed by a blank or the end.
bool WordAt(const std::string& u, size_t pos, std::string_view word) {
  // `u` must already be in upper case. pos may equal u.size(), which simply fails to match, but
  // compare throws when pos lies beyond it.
  if (u.compare(pos, word.size(), word) != 0) return false;
  size_t e = pos + word.size();
  // A backtick or '=' also ends a word, so VIEW`v` and DEFINER=x match, while TABLES does not
  // match TABLE.
  return e == u.size() || IsSpace(u[e]) || u[e] == '`' || u[e] == '=';
}

void SkipSpace(std::string_view s, size_t& pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
}

// Reads a `quoted` or bare user/host part of a DEFINER value.
void SkipAccountPart(std::string_view s, size_t& pos) {
  if (pos < s.size() && (s[pos] == '`' || s[pos] == '\'' || s[pos] == '"')) {
    char q = s[pos++];
    while (pos < s.size()) {
      if (s[pos] == q) {
        // A doubled quote belongs to the name: in 'a''b' the cursor passes both inner quotes and
        // stops after the last one.
        if (pos + 1 < s.size() && s[pos + 1] == q) {
          pos += 2;
          continue;
        }
        ++pos;
        return;
      }
      ++pos;
    }
    // An unclosed quote leaves pos at the end of the text, where neither TABLE nor VIEW can match,
    // so CheckDdl refuses the statement.
    return;
  }
  while (pos < s.size() && !IsSpace(s[pos]) && s[pos] != '@') ++pos;
}

// True when a ';' stands outside quotes and comments (a second statement).
bool HasSecondStatement(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) {
        // A backslash escapes the next character in string literals but is an ordinary character
        // between backticks. Doubled quotes need no case here: the first closes a literal and the
        // second opens another.
        if (s[j] == '\\' && c != '`') ++j;
        ++j;
      }
      i = j;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t j = s.find("*/", i + 2);
      if (j == std::string_view::npos) return true;
      // Leaves i on the closing '/', which the loop's own increment then passes.
      i = j + 1;
    } else if (c == '#' || (c == '-' && i + 1 < s.size() && s[i + 1] == '-')) {
      return true;  // a comment could hide the rest from this check
    } else if (c == ';') {
      return true;
    }
  }
  return false;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The clauses between CREATE and TABLE or VIEW: ALGORITHM is kept in `sql`;
// DEFINER and SQL SECURITY are dropped (the restoring account defines the
// object, and a view runs with its reader's rights).
// Answers why a clause is refused, "" when they all read.
std::string ReadCreateClauses(std::string_view s, const std::string& u, size_t& pos, std::string& sql) {
  // Clauses may come in any order. The first word that is none of them ends the loop with "" and
  // pos on that word, and the caller decides whether it is acceptable.
  for (;;) {
    SkipSpace(s, pos);
    if (WordAt(u, pos, "ALGORITHM")) {
      size_t start = pos;
      while (pos < s.size() && !IsSpace(s[pos])) ++pos;
      // The value has to be attached: ALGORITHM=MERGE is copied whole, but in "ALGORITHM = MERGE"
      // only the keyword is taken, the next round stops at '=', and CheckDdl refuses the
      // statement.
      sql += " " + std::string(s.substr(start, pos - start));
      continue;
    }
    if (WordAt(u, pos, "DEFINER")) {
      pos += 7;
      SkipSpace(s, pos);
      if (pos >= s.size() || s[pos] != '=') return "DEFINER tidak terbaca";
      ++pos;
      SkipSpace(s, pos);
      SkipAccountPart(s, pos);
      // The host is optional, as in DEFINER=CURRENT_USER.
      if (pos < s.size() && s[pos] == '@') {
        ++pos;
        SkipAccountPart(s, pos);
      }
      continue;
    }
    if (WordAt(u, pos, "SQL")) {
      pos += 3;
      SkipSpace(s, pos);
      if (!WordAt(u, pos, "SECURITY")) return "klausa SQL tidak dikenal";
      pos += 8;
      SkipSpace(s, pos);
      if (WordAt(u, pos, "DEFINER"))
        pos += 7;
      else if (WordAt(u, pos, "INVOKER"))
        pos += 7;
      else
        return "SQL SECURITY tidak dikenal";
      continue;
    }
    return "";
  }
}

// The object's name at `pos`, quoted or bare; nullopt when its quote is not closed.
std::optional<std::string> ReadObjectName(std::string_view s, size_t& pos) {
  std::string name;
  if (pos < s.size() && s[pos] == '`') {
    ++pos;
    while (pos < s.size()) {
      if (s[pos] == '`') {
        if (pos + 1 < s.size() && s[pos + 1] == '`') {
          name += '`';
          pos += 2;
          continue;
        }
        break;
      }
      name += s[pos++];
    }
    // The loop leaves pos on the closing backtick, so reaching the end means there was none.
    if (pos >= s.size()) return std::nullopt;
    ++pos;
  } else {
    while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_' || s[pos] == '$'))
      name += s[pos++];
  }
  // May be empty when a bare name starts with another character; the comparison with the member's
  // name then decides.
  return name;
}

}  // namespace

Result<CheckedDdl> CheckDdl(std::string_view member, std::string_view ddl) {
  auto refuse = [&](const std::string& why) {
    return Fail("definisi objek '" + std::string(member) + "' ditolak: " + why);
  };
  // Trailing semicolons must go first, because HasSecondStatement counts any ';' outside quotes
  // and comments, even a final one.
  std::string_view s = ddl;
  while (!s.empty() && (IsSpace(s.back()) || s.back() == ';')) s.remove_suffix(1);
  size_t pos = 0;
  SkipSpace(s, pos);
  // Positions are shared between `u` and `s`, so the upper-casing must keep every byte at its
  // index.
  const std::string u = text::ToUpper(s);
  if (!WordAt(u, pos, "CREATE")) return refuse("bukan CREATE TABLE atau CREATE VIEW");
  if (HasSecondStatement(s)) return refuse("lebih dari satu pernyataan");
  CheckedDdl out;
  out.sql = "CREATE";
  pos += 6;
  if (auto why = ReadCreateClauses(s, u, pos, out.sql); !why.empty()) return refuse(why);
  if (WordAt(u, pos, "TABLE")) {
    pos += 5;
  } else if (WordAt(u, pos, "VIEW")) {
    pos += 4;
    out.is_view = true;
  } else {
    return refuse("bukan CREATE TABLE atau CREATE VIEW");
  }
  // For member v, "CREATE DEFINER=`a`@`%` VIEW `v` AS SELECT 1" gives head "CREATE SQL SECURITY
  // INVOKER VIEW" and rest " AS SELECT 1". Named puts another name between the two.
  out.sql += out.is_view ? " SQL SECURITY INVOKER VIEW" : " TABLE";
  SkipSpace(s, pos);
  size_t name_start = pos;
  auto name = ReadObjectName(s, pos);
  if (!name) return refuse("nama tidak tertutup");
  // This also turns away IF NOT EXISTS, since IF is read as the name, unless the member itself is
  // called that.
  if (!SameName(*name, member)) return refuse("nama objek bukan '" + std::string(member) + "'");
  // Looks ahead with a copy, so that `rest` keeps the blanks that follow the name.
  size_t after = pos;
  SkipSpace(s, after);
  if (after < s.size() && s[after] == '.') return refuse("nama database tidak diizinkan");
  if (!out.is_view && (u.find("DATA DIRECTORY") != std::string::npos || u.find("INDEX DIRECTORY") != std::string::npos))
    return refuse("DATA/INDEX DIRECTORY tidak diizinkan");
  out.head = out.sql;
  out.rest = std::string(s.substr(pos));
  out.sql += " " + std::string(s.substr(name_start));
  return out;
}

Status CheckDdlStaysHome(std::string_view member, const CheckedDdl& d, std::string_view own,
                         const std::vector<std::string>& databases, const SameDatabaseName& same) {
  auto refuse = [&](const std::string& why) {
    return Fail("definisi objek '" + std::string(member) + "' ditolak: " + why);
  };
  if (auto t = RefusedText(d.sql); !t.empty()) return refuse(t + " tidak diizinkan");
  if (auto c = RefusedConstruct(d.sql); !c.empty()) return refuse(c + " tidak diizinkan");
  using Kind = SqlToken::Kind;
  // `rest` begins after the object's name, so token 0 is the first thing following it.
  const auto tokens = TokenizeSql(d.rest);
  auto word = [&](size_t i, std::string_view w) {
    return i < tokens.size() && tokens[i].kind == Kind::Word && tokens[i].text == w;
  };
  auto names_database = [&](std::string_view upper) {
    static constexpr std::string_view kServerSchemas[] = {"MYSQL", "INFORMATION_SCHEMA", "PERFORMANCE_SCHEMA", "SYS"};
    for (auto s : kServerSchemas)
      if (same(upper, s)) return true;
    return std::any_of(databases.begin(), databases.end(), [&](const std::string& db) { return same(db, upper); });
  };
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto& t = tokens[i];
    // A word of digits before a dot is a number such as 10.5, not a qualifier.
    const bool name = t.kind == Kind::QuotedName || (t.kind == Kind::Word && !text::AllDigits(t.text));
    if (!name || tokens[i + 1].kind != Kind::Other || tokens[i + 1].text != "." || same(t.text, own)) continue;
    // A view names its own tables' columns as table.column; a table's
    // definition qualifies nothing but another database's table.
    if (!d.is_view || names_database(t.text)) return refuse("menyebut database lain (" + text::ToLower(t.text) + ")");
  }
  // The checks below are for tables only; SELECT and UNION are ordinary parts of a view.
  if (d.is_view) return {};
  // Only these two positions make LIKE copy another table, as in "t LIKE x" or "t (LIKE x)";
  // elsewhere it can be an operator.
  if (word(0, "LIKE") || (!tokens.empty() && tokens[0].text == "(" && word(1, "LIKE")))
    return refuse("CREATE TABLE ... LIKE tidak diizinkan");
  static constexpr std::string_view kEngines[] = {"INNODB", "MYISAM", "ARIA", "MEMORY", "HEAP"};
  // Runs through all tokens instead of stopping at the first engine, so one named later, for a
  // partition say, is checked too.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (word(i, "SELECT")) return refuse("CREATE TABLE ... SELECT tidak diizinkan");
    if (word(i, "CONNECTION") || word(i, "UNION")) return refuse(tokens[i].text + " tidak diizinkan");
    if (!word(i, "ENGINE") && !word(i, "TYPE")) continue;
    size_t e = i + 1;
    // The '=' is optional: "ENGINE=InnoDB" and "ENGINE InnoDB" lead to the same token.
    if (e < tokens.size() && tokens[e].kind == Kind::Other && tokens[e].text == "=") ++e;
    if (e >= tokens.size() || tokens[e].kind == Kind::Other) continue;
    if (word(i, "TYPE") && e == i + 1) continue;  // a column's name or type word, not the table option
    // The server takes the engine's name bare, quoted or as a string.
    const std::string engine = tokens[e].kind == Kind::String ? text::ToUpper(tokens[e].text) : tokens[e].text;
    if (std::find(std::begin(kEngines), std::end(kEngines), engine) == std::end(kEngines))
      return refuse("ENGINE=" + engine + " tidak diizinkan");
  }
  return {};
}

}  // namespace tarvik::service
