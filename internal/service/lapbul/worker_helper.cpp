#include "internal/service/lapbul/worker_helper.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/database/generation.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::lapbul {
namespace {

// Answers of the schema probes, kept while the server works on the same
// databases: their schemas do not change often enough to ask twice.
database::GenerationMap<std::string, bool>& ProbeCache() {
  static database::GenerationMap<std::string, bool> cache;
  return cache;
}

// `ask` gives nullopt when the catalogue could not be read (a stopped job, a lost
// connection): that answers "absent" without being kept.
bool Probe(const std::string& key, const std::function<std::optional<bool>()>& ask) {
  if (auto known = ProbeCache().Find(key)) return *known;
  const uint64_t gen = database::Generation();
  std::optional<bool> answer = ask();
  if (!answer) return false;
  ProbeCache().Put(key, *answer, gen);
  return *answer;
}

}  // namespace

bool CheckTableExists(database::Executor& db, std::string_view schema, std::string_view table) {
  std::string key = "tbl:" + std::string(schema) + "." + std::string(table);
  return Probe(key, [&]() -> std::optional<bool> {
    auto row =
        db.QueryRow("SELECT COUNT(*) AS n FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                    schema, database::TableName(schema, table));
    if (!row) return std::nullopt;
    return *row && (**row)["n"].AsInt() > 0;
  });
}

bool CheckTableHasData(database::Executor& db, std::string_view schema, std::string_view table) {
  auto row = db.QueryRow("SELECT 1 AS x FROM " + database::Qualified(schema, table) + " LIMIT 1");
  return row && row->has_value();
}

double ParseAmountText(std::string_view text) {
  std::string s(text::Trim(text));
  if (s.empty()) return 0;
  for (auto& c : s) {
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return 0;
  // strtod also reads hex, "inf" and "nan", which no amount text means.
  for (char c : s) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return 0;
  }
  return v;
}

std::string DigitsDate(std::string_view s) {
  std::string d;
  for (char c : s) {
    if (c < '0' || c > '9') continue;
    d += c;
    if (d.size() == 8) break;
  }
  if (d.size() < 8 || d == "18991230") return "";
  return d;
}

namespace {

// Whether a date text names no day: empty, or in one of the two forms the
// forms write (YYYYMMDD, YYYY-MM-DD with anything after) but no calendar day.
// Any other text is left to the server.
bool NamesNoDay(std::string_view s) {
  if (s.empty()) return true;
  std::string digits;
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-')
    digits = std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2));
  else if (s.size() == 8)
    digits = std::string(s);
  else
    return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return !utils::IsCalendarDay(digits);
}

}  // namespace

DateColumns::DateColumns(std::string_view table, const std::vector<std::string>& columns, size_t first) {
  const auto* def = tablemap::LapbulTableDefs().Find(table);
  if (!def) return;
  for (size_t i = 0; i < columns.size(); ++i)
    for (const auto& c : def->Columns)
      if (c.Type == "date" && text::EqualFold(c.Name, columns[i])) {
        at_.push_back(first + i);
        break;
      }
}

void DateColumns::NullMissing(std::vector<database::Param>& row) const {
  for (size_t i : at_) {
    if (i >= row.size()) continue;
    if (const auto* s = std::get_if<std::string>(&row[i].v); s && NamesNoDay(*s)) row[i] = nullptr;
  }
}

}  // namespace tarvik::service::lapbul
