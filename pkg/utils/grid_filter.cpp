/*
 * Translates the filter texts typed into a grid into SQL conditions, and reads the column names
 * and distinct values the grid offers. A filter is tried against the blank marks, the prefixed
 * forms, the comparisons and the comma list in that order, and what matches none becomes a
 * "contains" search. Column names are written into the SQL text, which is why they are cleaned or
 * checked against the table first; filter values are bound.
 */
#include "pkg/utils/grid_filter.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::utils {

namespace {

using text::EqualFold;

bool IsBlankMark(std::string_view s) {
  return EqualFold(s, "[empty]") || EqualFold(s, "(blanks)") || EqualFold(s, "blanks");
}

// Keeps empty parts, so "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// views point into `s`, and `sep` must not be empty or the loop would never advance.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

SQLCondition IsBlank(const std::string& c) { return {fmt::Sprintf("(`%s` IS NULL OR `%s` = '')", c, c), {}}; }
SQLCondition NotBlank(const std::string& c) { return {fmt::Sprintf("(`%s` IS NOT NULL AND `%s` <> '')", c, c), {}}; }

bool IsFilterSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// "<op> value": the operator, blanks, then a rest without line breaks.
bool Comparison(std::string_view f, std::string* op, std::string* value) {
  // Two-character operators stand before their one-character beginnings; otherwise ">= 5" would be
  // read as ">" with the value "= 5".
  static constexpr std::string_view kOps[] = {">=", "<=", "<>", "!=", ">", "<", "="};
  for (auto candidate : kOps) {
    if (!f.starts_with(candidate)) continue;
    std::string_view rest = f.substr(candidate.size());
    while (!rest.empty() && IsFilterSpace(rest.front())) rest.remove_prefix(1);
    // With a line break inside the value the text is no comparison, and the caller goes on to the
    // list and "contains" forms.
    if (rest.find('\n') != std::string_view::npos) return false;
    *op = candidate == "!=" ? "<>" : std::string(candidate);
    *value = std::string(TrimSpace(rest));
    return true;
  }
  return false;
}

}  // namespace

std::string CleanColumnName(std::string_view column) {
  std::string out;
  for (char ch : column) {
    // std::isalnum is undefined for negative values, which a plain char may hold for bytes above
    // 127.
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '_') out += ch;
  }
  return out;
}

SQLCondition BuildSQLFilter(std::string_view column, std::string_view filter) {
  std::string c = CleanColumnName(column);
  if (c.empty()) return {};
  std::string_view f = TrimSpace(filter);
  if (f.empty()) return {};

  if (IsBlankMark(f)) return IsBlank(c);
  if (EqualFold(f, "[not_empty]")) return NotBlank(c);
  if (f.starts_with("BETWEEN:")) {
    auto parts = Split(f.substr(8), "..");
    // "BETWEEN:10..20" binds "10" and "20". With one part, or three as in "BETWEEN:1..2..3", the
    // text falls through to the later forms.
    if (parts.size() == 2)
      return {fmt::Sprintf("`%s` BETWEEN ? AND ?", c),
              {std::string(TrimSpace(parts[0])), std::string(TrimSpace(parts[1]))}};
  }
  // NOT LIKE yields NULL for a null column, which would drop the row, so nulls are let in
  // explicitly.
  if (f.starts_with("!:"))
    return {fmt::Sprintf("(`%s` NOT LIKE ? OR `%s` IS NULL)", c, c), {"%" + std::string(f.substr(2)) + "%"}};
  if (f.starts_with("^:")) return {fmt::Sprintf("`%s` LIKE ?", c), {std::string(f.substr(2)) + "%"}};
  if (f.starts_with("$:")) return {fmt::Sprintf("`%s` LIKE ?", c), {"%" + std::string(f.substr(2))}};

  std::string op, value;
  // Tested before the comma list, so ">= 1,000" stays one comparison with the value "1,000".
  if (Comparison(f, &op, &value)) {
    // "=" alone asks for blanks and "<>" alone for non-blanks; the other operators compare with
    // the value as typed.
    if (value.empty() || value == "[empty]" || EqualFold(value, "(blanks)")) {
      if (op == "=") return IsBlank(c);
      if (op == "<>") return NotBlank(c);
    }
    return {fmt::Sprintf("`%s` %s ?", c, op), {value}};
  }

  if (f.find(',') != std::string_view::npos) {
    std::vector<std::string> values;
    bool blanks = false;
    // "a, b," gives the values "a" and "b", and its empty last part sets `blanks`, so null and
    // empty rows match too.
    for (auto part : Split(f, ",")) {
      part = TrimSpace(part);
      if (part.empty() || EqualFold(part, "(blanks)") || EqualFold(part, "[empty]")) {
        blanks = true;
      } else {
        values.emplace_back(part);
      }
    }
    // A list of nothing but blanks, such as ",", would leave IN () without a value, which is not
    // valid SQL.
    if (values.empty()) return IsBlank(c);
    const std::string marks = database::Placeholders(values.size());
    if (blanks) return {fmt::Sprintf("(`%s` IN (%s) OR `%s` IS NULL OR `%s` = '')", c, marks, c, c), values};
    return {fmt::Sprintf("`%s` IN (%s)", c, marks), values};
  }

  return {fmt::Sprintf("`%s` LIKE ?", c), {"%" + std::string(f) + "%"}};
}

Result<std::vector<std::string>> ColumnsOf(database::Executor& db, std::string_view schema, std::string_view table) {
  auto rows = db.Query(
      "SELECT column_name FROM information_schema.columns WHERE table_schema = ? AND table_name = ? "
      "ORDER BY ordinal_position",
      schema, table);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(r[0].Text());
  return out;
}

Result<std::string> CheckColumn(database::Executor& db, std::string_view schema, std::string_view table,
                                std::string_view column) {
  auto cols = ColumnsOf(db, schema, table);
  if (!cols) return std::unexpected(cols.error());
  for (const auto& c : *cols)
    if (EqualFold(c, column)) return c;
  return Fail(fmt::Sprintf("kolom tidak dikenal: %s", column), ErrorKind::Invalid);
}

void to_json(nlohmann::json& j, const DistinctValue& v) {
  j = nlohmann::json{{"value", v.value}, {"label", v.label}, {"count", v.count}};
}

Result<std::vector<DistinctValue>> FetchDistinctValues(database::Executor& db, std::string_view schema,
                                                       std::string_view table, std::string_view column, int limit) {
  std::string c = CleanColumnName(column);
  if (c.empty()) return Fail("nama kolom tidak valid", ErrorKind::Invalid);
  // From here on the table's own spelling is used, not the caller's.
  auto checked = CheckColumn(db, schema, table, c);
  if (!checked) return std::unexpected(checked.error());
  if (limit <= 0) limit = 100000;
  if (limit > 200000) limit = 200000;
  std::string q = database::Quote(*checked);
  // Groups and sorts by the column itself and casts only the output, so a numeric column lists 2
  // before 10.
  auto rows =
      db.Query(fmt::Sprintf("SELECT COALESCE(CAST(%s AS CHAR), '') AS val, COUNT(*) AS cnt FROM %s "
                            "GROUP BY %s ORDER BY %s ASC LIMIT %d",
                            q, database::Qualified(schema, table), q, q, limit));
  if (!rows) return std::unexpected(rows.error());
  std::vector<DistinctValue> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    DistinctValue d;
    d.value = r["val"].Text();
    // BuildSQLFilter also accepts this label as a blank mark, whatever its case.
    d.label = d.value.empty() ? "(Blanks)" : d.value;
    d.count = r["cnt"].AsInt();
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tarvik::utils
