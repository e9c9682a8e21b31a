/*
 * Reads a table's columns from information_schema, turns row values into JSON and posted JSON into
 * bound parameters, and words key comparisons so that two databases' collations can meet. The row
 * functions all go through GridValue, which alone decides how a value looks. The comparison
 * functions go through CollationOf, whose answers sit in one process-wide map behind a mutex until
 * ForgetKeyCollations empties it.
 */
#include "internal/service/report/table_access.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "pkg/database/schema_defaults.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::report {

bool InCoreBanking(const DbContext& ctx, const TableRef& t) {
  // Database names compare without case: the bank's server folds them.
  return t.schema.empty() || text::EqualFold(t.schema, ctx.main_name);
}

// A table that does not exist yields no rows and so an empty list, not an error; only a failed
// query is passed on. Types and the EXTRA text are lowered here because GridType and the
// auto_increment search match lower-case words. The file layout fields stay unset.
Result<std::vector<LiveColumn>> LiveColumns(database::Executor& db, const TableRef& t) {
  auto rows = db.Query(
      "SELECT COLUMN_NAME AS n, COLUMN_TYPE AS t, IS_NULLABLE AS nl, EXTRA AS x FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      t.schema, database::TableName(t.schema, t.table));
  if (!rows) return std::unexpected(rows.error());
  std::vector<LiveColumn> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    if (r[0].IsNull()) continue;
    out.push_back({r[0].Text(), text::ToLower(r[1].Text()), r[2].Text() != "NO",
                   text::ToLower(r[3].Text()).find("auto_increment") != std::string::npos});
  }
  return out;
}

std::optional<std::string> FindColumn(const std::vector<LiveColumn>& cols, std::string_view name) {
  std::string want = text::ToLower(name);
  for (const auto& c : cols)
    if (text::ToLower(c.name) == want) return c.name;
  return std::nullopt;
}

// The exact comparison means a name in another letter case gives nullopt; a spelling returned by
// FindColumn always matches.
std::optional<std::string> ColumnType(const std::vector<LiveColumn>& cols, std::string_view name) {
  for (const auto& c : cols)
    if (c.name == name) return c.type;
  return std::nullopt;
}

nlohmann::ordered_json GridValue(const database::Value& v, DateForm dates) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return nullptr;
    case T::Int:
      return v.AsInt();
    case T::Uint:
      // Parsed from the text as unsigned, so a value above the signed 64-bit range keeps its size.
      // Empty text becomes "0" because stoull throws on it.
      return static_cast<uint64_t>(std::stoull(v.Text().empty() ? "0" : v.Text()));
    case T::Double:
      return v.AsDouble();
    case T::Date:
    case T::DateTime: {
      // Cutting the text needs no valid calendar date, so a zero date comes out as 0000-00-00
      // here.
      if (dates == DateForm::kDay) return v.Text().substr(0, 10);
      if (dates == DateForm::kStored) {
        if (v.type() == T::DateTime) return v.Text();
        // Works on the text as well: 2024-02-29 becomes 20240229.
        std::string d;
        for (char c : v.Text().substr(0, 10))
          if (c != '-') d += c;
        return d;
      }
      auto dt = utils::DateTimeOf(v);
      // A value that gives no date-time is shown as its text, in the compact form too, so a reader
      // of that form can still meet dashes.
      if (!dt) return v.Text();
      if (dates == DateForm::kCompact) return dt->Ymd();
      std::string out =
          fmt::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second);
      int off = dt->offset_seconds;
      if (off == 0) return out + "Z";
      // The sign is taken before the absolute value, so that hours and minutes both format as
      // positive numbers: an offset of -12600 seconds gives 12600 / 3600 = 3 and 1800 / 60 = 30,
      // written -03:30.
      char sign = off < 0 ? '-' : '+';
      off = std::abs(off);
      return out + fmt::Sprintf("%c%02d:%02d", sign, off / 3600, (off % 3600) / 60);
    }
    default:
      return v.Text();
  }
}

nlohmann::json ValueJSON(const database::Value& v) { return nlohmann::json(GridValue(v, DateForm::kRfc3339)); }

nlohmann::ordered_json RowJSONAs(const database::Row& row, DateForm dates) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  const auto& names = row.ColumnNames();
  // Stops at the shorter of values and names. When two result columns share a name, the later
  // value replaces the earlier one in the earlier one's place, so a join needs aliases to show
  // both.
  for (size_t i = 0; i < row.size() && i < names.size(); ++i) o[names[i]] = GridValue(row[i], dates);
  return o;
}

nlohmann::ordered_json RowJSON(const database::Row& row) { return RowJSONAs(row, DateForm::kRfc3339); }

nlohmann::ordered_json RowJSONDays(const database::Row& row) { return RowJSONAs(row, DateForm::kDay); }

database::Param JSONParam(const nlohmann::json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>();
  return v.dump();
}

namespace {

// Both fields are filled together or not at all, so testing `set` alone is enough.
struct KeyCollation {
  std::string set, collation;  // both empty for a column that is not text
};

struct KnownCollations {
  std::mutex mu;
  std::map<std::string, KeyCollation> columns;  // "schema.table.column"
};
KnownCollations& Known() {
  static KnownCollations k;
  return k;
}

// The catalogue's character set and collation of a column, read once per
// column and connection set; nullopt while the catalogue does not answer (tried
// again next time).
std::optional<KeyCollation> CollationOf(database::Executor& db, const TableRef& t, const std::string& column) {
  auto& known = Known();
  const std::string key = t.schema + "." + t.table + "." + column;
  {
    // The lock covers only the lookup and is released before the query, so a slow catalogue does
    // not hold up threads asking for other columns. Two threads may then probe the same column at
    // once; the later answer simply overwrites the earlier.
    std::lock_guard lock(known.mu);
    if (auto it = known.columns.find(key); it != known.columns.end()) return it->second;
  }
  database::ExpectFailures probe;
  auto r = db.QueryRow(
      "SELECT CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
      "TABLE_NAME = ? AND COLUMN_NAME = ?",
      t.schema, database::TableName(t.schema, t.table), column);
  // A failed query and a column that is not found both leave the map untouched.
  if (!r || !*r) return std::nullopt;
  KeyCollation c;
  // These names are later joined into SQL text, where they cannot be bound, so both must pass
  // IsCharsetName. Otherwise the pair stays empty and is kept as that of a non-text column.
  if (!(**r)[0].IsNull() && database::IsCharsetName((**r)[0].Text()) && database::IsCharsetName((**r)[1].Text()))
    c = {(**r)[0].Text(), (**r)[1].Text()};
  std::lock_guard lock(known.mu);
  known.columns[key] = c;
  return c;
}

}  // namespace

void ForgetKeyCollations() {
  auto& known = Known();
  std::lock_guard lock(known.mu);
  known.columns.clear();
}

std::string InKeySet(database::Executor& db, const TableRef& core, const std::string& column, const std::string& expr) {
  // The collation is stated even within utf8mb4: two databases in utf8mb4_general_ci and
  // utf8mb4_unicode_ci cannot be compared implicitly (error 1267).
  auto c = CollationOf(db, core, column);
  if (!c || c->set.empty()) return expr;
  // For a latin1 column in latin1_swedish_ci, the expression h.no_rekening becomes
  // CONVERT(h.no_rekening USING latin1) COLLATE latin1_swedish_ci. The expression goes in as it
  // stands, so it must already be quoted.
  return "CONVERT(" + expr + " USING " + c->set + ") COLLATE " + c->collation;
}

std::string InKeySetOf(database::Executor& db, const TableRef& core, const std::string& column, const TableRef& other,
                       const std::string& other_column, const std::string& expr) {
  // The same collation on both sides compares as written, so both indexes keep serving.
  if (SameCollation(db, core, column, other, other_column)) return expr;
  return InKeySet(db, core, column, expr);
}

bool SameCollation(database::Executor& db, const TableRef& a, const std::string& a_column, const TableRef& b,
                   const std::string& b_column) {
  auto x = CollationOf(db, a, a_column);
  auto y = CollationOf(db, b, b_column);
  // An unanswered probe counts as different, which sends InKeySetOf to InKeySet; that in turn
  // leaves the expression unchanged if the core column is still unknown.
  return x && y && x->set == y->set && x->collation == y->collation;
}

std::string GridType(std::string_view sql_type) {
  std::string t = text::ToLower(sql_type);
  for (const char* p : {"decimal", "numeric", "double", "float", "real"})
    if (t.starts_with(p)) return "decimal";
  // Must come before the plain "date" test, since "datetime(6)" starts with "date" too and would
  // lose its time.
  if (t.starts_with("datetime") || t.starts_with("timestamp")) return "datetime";
  if (t.starts_with("date")) return "date";
  return "string";
}

std::string GridTypeOf(const std::vector<LiveColumn>& cols, std::string_view name) {
  for (const auto& c : cols)
    if (text::ToLower(c.name) == text::ToLower(name)) return GridType(c.type);
  return "string";
}

}  // namespace tarvik::service::report
