#include "internal/service/report/table_access.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::report {

bool InCoreBanking(const DbContext& ctx, const TableRef& t) {
  // Database names compare without case: the bank's server folds them.
  return t.schema.empty() || text::EqualFold(t.schema, ctx.main_name);
}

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

std::optional<std::string> ColumnType(const std::vector<LiveColumn>& cols, std::string_view name) {
  for (const auto& c : cols)
    if (c.name == name) return c.type;
  return std::nullopt;
}

nlohmann::json ValueJSON(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return nullptr;
    case T::Int:
      return v.AsInt();
    case T::Uint:
      return static_cast<uint64_t>(std::stoull(v.Text().empty() ? "0" : v.Text()));
    case T::Double:
      return v.AsDouble();
    case T::Date:
    case T::DateTime: {
      auto dt = utils::DateTimeOf(v);
      if (!dt) return v.Text();
      std::string out = fmt::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", dt->year, dt->month, dt->day, dt->hour,
                                     dt->minute, dt->second);
      int off = dt->offset_seconds;
      if (off == 0) return out + "Z";
      char sign = off < 0 ? '-' : '+';
      off = std::abs(off);
      return out + fmt::Sprintf("%c%02d:%02d", sign, off / 3600, (off % 3600) / 60);
    }
    default:
      return v.Text();
  }
}

nlohmann::ordered_json RowJSON(const database::Row& row) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  const auto& names = row.ColumnNames();
  for (size_t i = 0; i < row.size() && i < names.size(); ++i) o[names[i]] = ValueJSON(row[i]);
  return o;
}

nlohmann::ordered_json RowJSONDays(const database::Row& row) {
  using T = database::Value::Type;
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  const auto& names = row.ColumnNames();
  for (size_t i = 0; i < row.size() && i < names.size(); ++i) {
    const auto& v = row[i];
    if (v.type() == T::Date || v.type() == T::DateTime) o[names[i]] = v.Text().substr(0, 10);
    else o[names[i]] = ValueJSON(v);
  }
  return o;
}

database::Param JSONParam(const nlohmann::json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>();
  return v.dump();
}

namespace {

bool SafeName(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::string InKeySet(database::Executor& db, const TableRef& core, const std::string& column, const std::string& expr) {
  // The conversion found for a column is kept; a failed probe is tried again.
  static std::mutex mu;
  static std::map<std::string, std::string> known;  // key -> "CONVERT(%s ...)" pattern, or "" for none
  const std::string key = core.schema + "." + core.table + "." + column;
  std::string pattern;
  bool found = false;
  {
    std::lock_guard lock(mu);
    if (auto it = known.find(key); it != known.end()) pattern = it->second, found = true;
  }
  if (!found) {
    database::ExpectFailures probe;
    auto r = db.QueryRow(
        "SELECT CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
        "TABLE_NAME = ? AND COLUMN_NAME = ?",
        core.schema, database::TableName(core.schema, core.table), column);
    if (!r || !*r) return expr;
    std::string set = (**r)[0].Text(), collation = (**r)[1].Text();
    if (!(**r)[0].IsNull() && set != "utf8mb4" && SafeName(set) && SafeName(collation))
      pattern = " USING " + set + ") COLLATE " + collation;
    std::lock_guard lock(mu);
    known[key] = pattern;
  }
  return pattern.empty() ? expr : "CONVERT(" + expr + pattern;
}

}  // namespace tarvik::service::report
