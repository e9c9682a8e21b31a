#include "internal/service/scv/ref_mapping_manager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "pkg/database/column_probe.h"
#include "pkg/database/table_names.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::scv {
namespace {

constexpr const char* kDibatalkanMuat = "pemuatan peta kode referensi dihentikan";

std::string Key(std::string_view v) { return text::ToLower(text::Trim(v)); }

Result<std::string> CoreDatabaseName(database::DB& db) {
  database::ExpectFailures tolerated;  // the computations go on with empty maps
  auto r = db.QueryRow("SELECT DATABASE()");
  if (!r) return std::unexpected(r.error());
  if (!*r || (**r)[0].IsNull()) return Fail("database utama belum dipilih");
  return (**r)[0].Text();
}

// Where a by-key reference table maps from: a column of a core table and the
// column that keys its rows.
struct RefSource {
  std::string table, field, key;
};

// The source its first complete row names. The three names come from editable
// rows: they name SQL only when the core-banking database really has that
// table with those columns.
std::optional<RefSource> SourceOfRef(database::DB& db, const std::string& core, const std::string& t) {
  RefSource s;
  {
    database::ExpectFailures optional;
    auto r = db.QueryRow("SELECT tabel_pqa, field_pqa, key_value_pqa FROM " + database::Qualified(core, t) +
                         " WHERE tabel_pqa IS NOT NULL AND field_pqa IS NOT NULL AND key_value_pqa IS NOT NULL "
                         "LIMIT 1");
    if (!r || !*r) return std::nullopt;
    s.table = (**r)[0].Text();
    s.field = (**r)[1].Text();
    s.key = (**r)[2].Text();
  }
  auto is_col = [&](const std::string& col) { return database::ColumnExists(db, core, s.table, col); };
  if (s.table.empty() || s.field.empty() || s.key.empty() || !is_col(s.field) || !is_col(s.key)) return std::nullopt;
  return s;
}

struct KeyedRef {
  std::string table, field;
  CodeMap values;
};

// Each source table is read once for all the maps keyed on the same column
// (the customers hold several): one pass instead of one per reference table.
// With `wanted`, only the rows of those keys; a failed read leaves the maps out.
void ReadKeyedSource(database::DB& db, const std::string& core, const std::string& src, const std::string& key,
                     const std::vector<KeyedRef>& refs, const std::set<std::string>* wanted, RefMaps* out) {
  std::string cols = database::Quote(key);
  for (const auto& r : refs) cols += ", " + database::Quote(r.field);
  std::vector<KeyCodes> keys(refs.size(), KeyCodes(std::make_shared<KeySet>()));
  auto row = [&](const database::Row& r) {
    if (r[0].IsNull()) return true;
    if (wanted && !wanted->count(r[0].Text())) return true;
    for (size_t i = 0; i < refs.size(); ++i) {
      if (r[i + 1].IsNull()) continue;
      if (auto it = refs[i].values.find(Key(r[i + 1].Text())); it != refs[i].values.end())
        keys[i].Set(r[0].Text(), it->second);
    }
    return true;
  };
  database::ExpectFailures optional;
  const std::string sql = "SELECT " + cols + " FROM " + database::Qualified(core, src);
  Status st;
  if (!wanted) {
    st = db.QueryEach(sql, row);
  } else {
    // Each key in one read only, so the rows of a key keep their order.
    constexpr size_t kChunk = 1000;
    std::vector<database::Param> args;
    auto flush = [&]() -> Status {
      if (args.empty()) return {};
      std::string marks;
      marks += database::Placeholders(args.size());
      auto r = db.QueryEachV(sql + " WHERE " + database::Quote(key) + " IN (" + marks + ")", args, row);
      args.clear();
      return r;
    };
    for (const auto& k : *wanted) {
      args.emplace_back(k);
      if (args.size() >= kChunk && st) st = flush();
    }
    if (st) st = flush();
  }
  if (!st) return;
  for (size_t i = 0; i < refs.size(); ++i)
    if (!keys[i].empty()) out->table_ref[refs[i].table] = std::move(keys[i]);
}

}  // namespace

void RefMappingManager::SetDB(database::Handle db) {
  std::unique_lock lock(mu_);
  db_ = std::move(db);
  initialized_ = false;
}

std::set<std::pair<std::string, std::string>> RefMappingManager::ColumnsOf(database::DB& db, const std::string& core,
                                                                           const std::vector<std::string>& tables) {
  // One read for all the tables (the probes of every table and column added up
  // to most of a computation's start); names compared as the server does.
  std::set<std::pair<std::string, std::string>> out;
  if (tables.empty()) return out;
  const std::string marks = database::Placeholders(tables.size());
  std::vector<database::Param> args;
  for (const auto& t : tables) args.emplace_back(database::TableName(core, t));
  database::ExpectFailures probe;
  // An unreadable schema means "absent": the tables then give no maps.
  (void)db.QueryEachV(
      "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.columns WHERE table_name IN (" + marks + ")", args,
      [&](const database::Row& r) {
        out.emplace(text::ToLower(r[0].Text()), text::ToLower(r[1].Text()));
        return true;
      });
  return out;
}

Result<std::vector<std::string>> RefMappingManager::ListTables(database::DB& db) {
  database::ExpectFailures tolerated;  // the computations go on with empty maps
  // Listed whatever their case: a server that compares names by case keeps the core's own spelling.
  auto rows = db.Query(
      "SELECT TABLE_NAME FROM information_schema.tables WHERE table_schema = DATABASE() AND LOWER(TABLE_NAME) LIKE "
      "'scv_ref_%' ORDER BY TABLE_NAME");
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows)
    if (r.size() > 0 && !r[0].IsNull()) out.push_back(text::ToLower(r[0].Text()));
  return out;
}

CodeMap RefMappingManager::ValueMap(database::DB& db, const std::string& core, const std::string& table) {
  CodeMap m;
  database::ExpectFailures optional;  // a table whose rows cannot be read has no map
  auto rows = db.Query("SELECT kode, value_pqa FROM " + database::Qualified(core, table) +
                       " WHERE value_pqa IS NOT NULL ORDER BY id");
  if (!rows) return m;
  for (const auto& r : *rows) {
    if (r[0].IsNull() || r[1].IsNull()) continue;
    std::string_view list = r[1].Text();
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string piece = Key(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
      if (!piece.empty()) m[piece] = r[0].Text();
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return m;
}

Status RefMappingManager::Build(database::DB& db, const RefNeeds* only, RefMaps* out) {
  auto core = CoreDatabaseName(db);  // the core tables are written in it as the core spells them
  if (!core) return std::unexpected(core.error());
  auto listed = ListTables(db);
  if (!listed) return std::unexpected(listed.error());
  // Names in lower case, as the lookups give them.
  auto named = [&](const std::vector<std::string>& list, const std::string& t) {
    return !only || std::find(list.begin(), list.end(), t) != list.end();
  };
  std::vector<std::string> tables;  // the listed tables a map of this load comes from
  for (const auto& t : *listed)
    if (!only || named(only->by_value, t) || named(only->by_key, t)) tables.push_back(t);
  const auto columns = ColumnsOf(db, *core, tables);
  auto has = [&](const std::string& t, const char* c) { return columns.count({text::ToLower(t), c}) > 0; };
  // A table's value list is read once, for its by-value and its by-key map.
  std::map<std::string, CodeMap> lists;
  auto value_map = [&](const std::string& t) -> const CodeMap& {
    auto it = lists.find(t);
    if (it == lists.end()) it = lists.emplace(t, ValueMap(db, *core, t)).first;
    return it->second;
  };
  for (const auto& t : tables) {
    if (only && !named(only->by_value, t)) continue;
    if (!has(t, "kode") || !has(t, "value_pqa")) continue;
    const auto& m = value_map(t);
    if (!m.empty()) out->value_only[t] = m;
  }
  std::map<std::pair<std::string, std::string>, std::vector<KeyedRef>> by_source;  // (table, key column) -> maps
  for (const auto& t : tables) {
    if (only && !named(only->by_key, t)) continue;
    bool ok = true;
    for (const char* c : {"tabel_pqa", "field_pqa", "key_value_pqa", "value_pqa", "kode"}) ok = ok && has(t, c);
    if (!ok) continue;
    auto source = SourceOfRef(db, *core, t);
    if (!source) continue;
    const auto& values = value_map(t);
    if (values.empty()) continue;
    by_source[{source->table, source->key}].push_back({t, source->field, values});
  }
  // Only the keys asked for: the source rows are read by them (a key is found
  // only by its exact text, so rows the comparison of the database adds are
  // passed over).
  std::set<std::string> wanted;
  if (only && only->keys)
    for (const auto& k : *only->keys)
      if (!k.empty()) wanted.insert(k);
  const bool keyed = only && only->keys;
  for (const auto& [source, refs] : by_source)
    ReadKeyedSource(db, *core, source.first, source.second, refs, keyed ? &wanted : nullptr, out);
  // A load cut short by a stopped job is not kept: the next run loads again.
  if (auto w = database::CurrentWatch(); w && w->Cancelled()) return Fail(kDibatalkanMuat);
  return {};
}

Status RefMappingManager::Reload() {
  std::unique_lock lock(mu_);
  value_only_.clear();
  table_ref_.clear();
  if (!db_) return Fail("koneksi database utama tidak tersedia");
  RefMaps maps;
  Status st = Build(*db_, nullptr, &maps);
  value_only_ = std::move(maps.value_only);
  table_ref_ = std::move(maps.table_ref);
  if (!st) return st;
  initialized_ = true;
  return {};
}

Status RefMappingManager::Load(const RefNeeds& needs, RefMaps* out) {
  database::Handle db;
  {
    std::shared_lock lock(mu_);
    db = db_;
  }
  if (!db) return Fail("koneksi database utama tidak tersedia");
  return Build(*db, &needs, out);
}

void RefMappingManager::Release() {
  std::unique_lock lock(mu_);
  value_only_.clear();
  table_ref_.clear();
  initialized_ = false;
}

Status RefMappingManager::EnsureInitialized() {
  {
    std::shared_lock lock(mu_);
    if (initialized_) return {};
  }
  return Reload();
}

std::pair<std::string, bool> RefMappingManager::GetKodeByValueOnly(std::string_view table,
                                                                   std::string_view value) const {
  std::shared_lock lock(mu_);
  auto t = value_only_.find(std::string(table));
  if (t == value_only_.end()) return {"", false};
  auto it = t->second.find(Key(value));
  if (it == t->second.end()) return {"", false};
  return {it->second, true};
}

std::pair<std::string, bool> RefMappingManager::GetKodeFromTableRef(std::string_view table,
                                                                    std::string_view key) const {
  std::shared_lock lock(mu_);
  auto t = table_ref_.find(std::string(table));
  if (t == table_ref_.end()) return {"", false};
  auto code = t->second.Find(text::Trim(key));
  if (!code) return {"", false};
  return {std::string(*code), true};
}

std::string RefMappingManager::GetKodeByVal(std::string_view table, std::string_view value) {
  // Not loaded: every lookup answers "not found"
  (void)EnsureInitialized();
  return GetKodeByValueOnly(table, value).first;
}

std::string RefMappingManager::GetKodeFromRef(std::string_view table, std::string_view key) {
  // Not loaded: every lookup answers "not found"
  (void)EnsureInitialized();
  return GetKodeFromTableRef(table, key).first;
}

CodeMap RefMappingManager::LoadAllValueOnly(std::string_view table) {
  // Not loaded: the table's map is empty
  (void)EnsureInitialized();
  std::shared_lock lock(mu_);
  auto t = value_only_.find(std::string(table));
  return t == value_only_.end() ? CodeMap{} : t->second;
}

KeyCodes RefMappingManager::LoadAll(std::string_view table) {
  // Not loaded: the table's map is empty
  (void)EnsureInitialized();
  std::shared_lock lock(mu_);
  auto t = table_ref_.find(std::string(table));
  return t == table_ref_.end() ? KeyCodes{} : t->second;
}

namespace {
template <typename Map>
const Map* MapOf(const std::map<std::string, Map>& maps, std::string_view table) {
  auto t = maps.find(std::string(table));
  return t == maps.end() ? nullptr : &t->second;
}
std::string CodeOf(const CodeMap* m, const std::string& key) {
  if (!m) return "";
  auto it = m->find(key);
  return it == m->end() ? "" : it->second;
}
template <typename Map>
Map Take(std::map<std::string, Map>& maps, std::string_view table) {
  auto t = maps.find(std::string(table));
  if (t == maps.end()) return {};
  Map out = std::move(t->second);
  maps.erase(t);
  return out;
}
}  // namespace

std::string RefMaps::ByValue(std::string_view table, std::string_view value) const {
  return CodeOf(MapOf(value_only, table), Key(value));
}
std::string RefMaps::ByKey(std::string_view table, std::string_view key) const {
  const KeyCodes* m = MapOf(table_ref, table);
  auto code = m ? m->Find(text::Trim(key)) : std::nullopt;
  return code ? std::string(*code) : "";
}
CodeMap RefMaps::TakeValueOnly(std::string_view table) { return Take(value_only, table); }
KeyCodes RefMaps::TakeKeyed(std::string_view table) { return Take(table_ref, table); }

}  // namespace tarvik::service::scv
