#include "internal/service/maintenance/console_statements.h"

#include <algorithm>
#include <span>
#include <vector>

#include "internal/service/maintenance/sql_tokens.h"
#include "internal/service/maintenance/system_tables.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

using Kind = SqlToken::Kind;
using Tokens = std::span<const SqlToken>;

constexpr std::string_view kServerSchemas[] = {"MYSQL", "PERFORMANCE_SCHEMA", "SYS"};

constexpr std::string_view kReads[] = {"SELECT", "WITH", "SHOW", "DESC", "DESCRIBE", "EXPLAIN"};
constexpr std::string_view kChanges[] = {"INSERT", "UPDATE", "DELETE", "REPLACE", "TRUNCATE"};
// What may stand between CREATE, ALTER or DROP and TABLE or INDEX.
constexpr std::string_view kTableModifiers[] = {"OR",      "REPLACE", "TEMPORARY", "UNIQUE", "FULLTEXT",
                                                "SPATIAL", "ONLINE",  "OFFLINE",   "IGNORE"};
// The objects CREATE, ALTER and DROP name, for the refusal's wording.
constexpr std::string_view kObjects[] = {"TRIGGER",  "EVENT",   "PROCEDURE",  "FUNCTION", "USER",
                                         "ROLE",     "SERVER",  "DATABASE",   "SCHEMA",   "VIEW",
                                         "SEQUENCE", "PACKAGE", "TABLESPACE", "LOGFILE"};
constexpr std::string_view kSetScopes[] = {"GLOBAL",   "SESSION",   "LOCAL",      "PERSIST", "PERSIST_ONLY",
                                           "PASSWORD", "ROLE",      "DEFAULT",    "NAMES",   "CHARACTER",
                                           "CHARSET",  "STATEMENT", "TRANSACTION"};

template <size_t N>
bool OneOf(std::string_view w, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), w) != std::end(set);
}

bool IsWord(Tokens t, size_t i) { return i < t.size() && t[i].kind == Kind::Word; }
bool IsWord(Tokens t, size_t i, std::string_view w) { return IsWord(t, i) && t[i].text == w; }
bool IsPunct(Tokens t, size_t i, std::string_view p) {
  return i < t.size() && t[i].kind == Kind::Other && t[i].text == p;
}
bool IsName(Tokens t, size_t i) { return i < t.size() && (t[i].kind == Kind::Word || t[i].kind == Kind::QuotedName); }

// A quoted name may carry the server's "#mysql50#" prefix, which names the
// same table by its file name.
std::string_view NameOf(const SqlToken& t) {
  std::string_view n = t.text;
  if (t.kind == Kind::QuotedName && n.starts_with("#MYSQL50#")) n.remove_prefix(9);
  return n;
}

// The kind of CREATE, ALTER or DROP at t[i]; empty when it acts on a table or
// an index.
std::string RefusedDefinition(Tokens t, size_t i) {
  size_t j = i + 1;
  while (IsWord(t, j) && OneOf(t[j].text, kTableModifiers)) ++j;
  if (IsWord(t, j, "TABLE") || IsWord(t, j, "INDEX")) return {};
  for (size_t k = i + 1; k < t.size(); ++k)
    if (IsWord(t, k) && OneOf(t[k].text, kObjects)) return t[i].text + " " + t[k].text;
  return IsWord(t, j) ? t[i].text + " " + t[j].text : t[i].text;
}

std::string RefusedSet(Tokens t, size_t i) {
  if (IsWord(t, i + 1) && OneOf(t[i + 1].text, kSetScopes)) return "SET " + t[i + 1].text;
  if (IsPunct(t, i + 1, "@") && IsPunct(t, i + 2, "@")) {
    bool scoped = IsWord(t, i + 3) && IsPunct(t, i + 4, ".");
    return "SET " + (scoped ? t[i + 3].text : std::string("SESSION"));
  }
  return "SET";
}

// The kind of one statement that the console does not run; empty when it runs.
std::string RefusedKind(Tokens t) {
  size_t i = 0;
  while (IsPunct(t, i, "(")) ++i;
  if (i == t.size()) return {};  // the server's own complaint says more
  if (!IsWord(t, i)) return std::string(text::CutToChars(t[i].text, 40));
  const std::string& w = t[i].text;
  if (w == "SHOW") {
    if (IsWord(t, i + 1, "GRANTS")) return "SHOW GRANTS";
    if (IsWord(t, i + 1, "CREATE") && IsWord(t, i + 2, "USER")) return "SHOW CREATE USER";
    return {};
  }
  if (OneOf(w, kReads) || OneOf(w, kChanges)) return {};
  // A procedure named with a database may be one of the server's own.
  if (w == "CALL") return IsPunct(t, i + 2, ".") ? "CALL ke basis data lain" : "";
  if (w == "RENAME") return IsWord(t, i + 1, "TABLE") || IsWord(t, i + 1, "TABLES") ? "" : RefusedDefinition(t, i);
  if (w == "CREATE" || w == "ALTER" || w == "DROP") return RefusedDefinition(t, i);
  if (w == "SET") return RefusedSet(t, i);
  return w;
}

// Whether the statement is a read: its first word past any parentheses.
bool IsRead(Tokens t) {
  size_t i = 0;
  while (IsPunct(t, i, "(")) ++i;
  return IsWord(t, i) && OneOf(t[i].text, kReads);
}

}  // namespace

ConsoleReading ReadConsoleStatement(std::string_view sql) {
  ConsoleReading out;
  auto refuse = [&](std::string why) {
    out.refusal = std::move(why);
    return out;
  };
  if (std::string t = RefusedText(sql); !t.empty()) return refuse(t + " tidak diizinkan di konsol SQL");
  if (std::string c = RefusedConstruct(sql); !c.empty()) return refuse(c + " tidak diizinkan di konsol SQL");
  const std::vector<SqlToken> all = TokenizeSql(sql);
  const Tokens tokens(all);
  // The client sends one statement, but the text is checked as the server
  // would split it, should it ever run several. It is a read only when each
  // statement is.
  bool reads = true, any = false;
  for (size_t start = 0; start <= tokens.size();) {
    size_t end = start;
    while (end < tokens.size() && !IsPunct(tokens, end, ";")) ++end;
    Tokens stmt = tokens.subspan(start, end - start);
    start = end + 1;
    if (stmt.empty()) continue;
    any = true;
    reads = reads && IsRead(stmt);
    if (std::string kind = RefusedKind(stmt); !kind.empty())
      return refuse("Perintah jenis " + kind + " tidak diizinkan di konsol SQL");
    for (size_t i = 0; i < stmt.size(); ++i) {
      if (!IsName(stmt, i)) continue;
      std::string_view name = NameOf(stmt[i]);
      if (IsSystemOwnTable(name))
        return refuse("Tabel sistem " + text::ToLower(name) + " tidak diizinkan di konsol SQL");
      if (OneOf(name, kServerSchemas) && IsPunct(stmt, i + 1, "."))
        return refuse("Basis data server " + text::ToLower(name) + " tidak diizinkan di konsol SQL");
    }
  }
  out.kind = any && reads ? repository::StatementKind::kRead : repository::StatementKind::kChange;
  return out;
}

std::string ConsoleRefusal(std::string_view sql) { return ReadConsoleStatement(sql).refusal; }

}  // namespace tarvik::service
