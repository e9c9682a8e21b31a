// The SCV reference code maps: which core-banking values stand for which
// regulator code (by value), and each customer's or account's code through the
// core-banking table a reference table names (by key). Safe for concurrent use.
#pragma once

#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/scv/key_set.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::scv {

using CodeMap = std::map<std::string, std::string>;

// The maps one computation looks up, by reference table name. With `keys`
// set, a by-key map holds only those keys (its source rows read by them).
struct RefNeeds {
  std::vector<std::string> by_value, by_key;
  const std::vector<std::string>* keys = nullptr;
};

// A computation's own maps, loaded for it at its start.
struct RefMaps {
  std::map<std::string, CodeMap> value_only;
  std::map<std::string, KeyCodes> table_ref;

  // Looked up as in the shared maps: the value trimmed and lower-cased, the
  // key trimmed; empty text when not found.
  std::string ByValue(std::string_view table, std::string_view value) const;
  std::string ByKey(std::string_view table, std::string_view key) const;
  // The table's map handed over (empty when it has none).
  CodeMap TakeValueOnly(std::string_view table);
  KeyCodes TakeKeyed(std::string_view table);
};

class RefMappingManager {
 public:
  explicit RefMappingManager(database::Handle db) : db_(std::move(db)) {}

  // The next lookup reloads from the new handle.
  void SetDB(database::Handle db);
  // Rebuilds both kinds of map; marks them loaded only when both loads succeed.
  Status Reload();
  // Only the maps named, for the caller alone (the shared maps stay as they
  // are): a computation reads no source table it looks nothing up in. A
  // failure leaves what loaded; a stopped load fails.
  Status Load(const RefNeeds& needs, RefMaps* out);
  Status EnsureInitialized();
  // Lets the maps go (one entry per customer and account); the next lookup loads again.
  void Release();

  // Value trimmed and lower-cased; (empty, false) when the table has no map.
  std::pair<std::string, bool> GetKodeByValueOnly(std::string_view table, std::string_view value) const;
  // Key trimmed, case kept.
  std::pair<std::string, bool> GetKodeFromTableRef(std::string_view table, std::string_view key) const;
  // The two lookups after EnsureInitialized; empty text when not found.
  std::string GetKodeByVal(std::string_view table, std::string_view value);
  std::string GetKodeFromRef(std::string_view table, std::string_view key);
  // Copies owned by the caller.
  CodeMap LoadAllValueOnly(std::string_view table);
  KeyCodes LoadAll(std::string_view table);

 private:
  // `core` is the connection's database, whose tables are written as the core
  // spells them; the tables are named in lower case, as the lookups name them.
  // (table, column) of the tables, both lower-cased.
  std::set<std::pair<std::string, std::string>> ColumnsOf(database::DB& db, const std::string& core,
                                                          const std::vector<std::string>& tables);
  Result<std::vector<std::string>> ListTables(database::DB& db);
  CodeMap ValueMap(database::DB& db, const std::string& core, const std::string& table);
  // Both loads into out; `only` null loads every map.
  Status Build(database::DB& db, const RefNeeds* only, RefMaps* out);

  mutable std::shared_mutex mu_;
  database::Handle db_;
  std::map<std::string, CodeMap> value_only_;
  std::map<std::string, KeyCodes> table_ref_;
  bool initialized_ = false;
};

}  // namespace tarvik::service::scv
