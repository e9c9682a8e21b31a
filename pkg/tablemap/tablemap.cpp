/*
 * Finds report layouts by key, table name or file code and lines their columns up with those of a
 * row. A TableDefMap keeps its entries as listed and sorts a separate index of positions, so a
 * walk gives the listed order while Find does a binary search. The SLIK and SCV finders walk the
 * maps instead, because they compare table names as well as keys or must map a name back to its
 * key.
 */
#include "pkg/tablemap/tablemap.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace tarvik::tablemap {

namespace {

// Column and table names are ASCII; MySQL matches them without regard to case.
using text::EqualFold;

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFold(s.substr(0, prefix.size()), prefix);
}

}  // namespace

const ColumnDef* TableDef::FindColumn(std::string_view name) const {
  for (const ColumnDef& c : Columns) {
    if (EqualFold(c.Name, name)) return &c;
  }
  return nullptr;
}

bool ColumnDef::ComparedByValue() const {
  return Amount || Type == kTypeNumber || Type == kTypeDecimal || Type == kTypeDecimal2 || Type == kTypeDecimalKoma;
}

std::optional<int> ColumnDef::FileDecimals() const {
  if (Type == kTypeNumber) return 0;
  if (Type == kTypeDecimal || Type == kTypeDecimal2 || Type == kTypeDecimalKoma) return 2;
  return std::nullopt;
}

void to_json(nlohmann::json& j, const ColumnDef& c) { j = nlohmann::json{{"name", c.Name}, {"type", c.Type}}; }

void from_json(const nlohmann::json& j, ColumnDef& c) {
  // A missing key makes at() throw. Key, Tracked and Amount are not in the JSON, so they keep
  // whatever values c had.
  j.at("name").get_to(c.Name);
  j.at("type").get_to(c.Type);
}

void to_json(nlohmann::json& j, const TableDef& t) { j = nlohmann::json{{"table", t.Table}, {"columns", t.Columns}}; }

void from_json(const nlohmann::json& j, TableDef& t) {
  j.at("table").get_to(t.Table);
  j.at("columns").get_to(t.Columns);
}

std::vector<std::optional<std::size_t>> MatchColumns(const TableDef& def, std::span<const std::string> row_columns) {
  std::vector<std::optional<std::size_t>> out;
  out.reserve(def.Columns.size());
  for (const ColumnDef& c : def.Columns) {
    // Stays empty when no row column matches, so the result has one slot per layout column and
    // positions line up with def.Columns.
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < row_columns.size(); ++i) {
      if (EqualFold(c.Name, row_columns[i])) {
        at = i;
        break;
      }
    }
    out.push_back(at);
  }
  return out;
}

TableDefMap::TableDefMap(std::vector<Entry> entries) : entries_(std::move(entries)) {
  by_key_.resize(entries_.size());
  for (std::size_t i = 0; i < by_key_.size(); ++i) by_key_[i] = i;
  // Sorts positions, not entries, which leaves the listed order intact. Find searches with the
  // same byte order and depends on this sort.
  std::sort(by_key_.begin(), by_key_.end(),
            [this](std::size_t a, std::size_t b) { return entries_[a].first < entries_[b].first; });
}

const TableDef* TableDefMap::Find(std::string_view key) const {
  auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key, [this](std::size_t i, std::string_view k) {
    return std::string_view(entries_[i].first) < k;
  });
  // lower_bound gives the first key not less than the wanted one, which may be a different key,
  // hence the equality test.
  if (it == by_key_.end() || entries_[*it].first != key) return nullptr;
  return &entries_[*it].second;
}

std::pair<const TableDef&, bool> TableDefMap::Lookup(std::string_view key) const {
  // Static, so the reference handed out for an absent key stays valid after the return.
  static const TableDef kEmpty;
  const TableDef* def = Find(key);
  if (def == nullptr) return {kEmpty, false};
  return {*def, true};
}

const TableDef* FindSlikLayoutForTable(std::string_view table) {
  std::string_view code = table;
  if (HasPrefixFold(code, "slik_")) code.remove_prefix(5);
  for (const auto& [key, def] : SlikTableDefs()) {
    if (EqualFold(def.Table, table) || EqualFold(key, code)) return &def;
  }
  return nullptr;
}

std::string SlikSegmentCode(std::string_view table) {
  // Unlike FindSlikLayoutForTable, the prefix must be in small letters here: "SLIK_F01" comes back
  // whole.
  if (table.starts_with("slik_")) table.remove_prefix(5);
  std::string code(table);
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

std::string_view ScvFileCode(std::string_view table) {
  for (const auto& [code, def] : ScvTableDefs()) {
    if (def.Table == table) return code;
  }
  return {};
}

}  // namespace tarvik::tablemap
