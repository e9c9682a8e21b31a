// The SCV reference code maps: which core-banking values stand for which
// regulator code (by value), and each customer's or account's code through the
// core-banking table a reference table names (by key). Safe for concurrent use.
#pragma once

#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::scv {

using CodeMap = std::map<std::string, std::string>;

class RefMappingManager {
 public:
  explicit RefMappingManager(database::Handle db) : db_(std::move(db)) {}

  // The next lookup reloads from the new handle.
  void SetDB(database::Handle db);
  // Rebuilds both kinds of map; marks them loaded only when both loads succeed.
  Status Reload();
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
  CodeMap LoadAll(std::string_view table);

 private:
  // (table, column) of the tables, both lower-cased.
  std::set<std::pair<std::string, std::string>> ColumnsOf(database::DB& db, const std::vector<std::string>& tables);
  Result<std::vector<std::string>> ListTables(database::DB& db);
  CodeMap ValueMap(database::DB& db, const std::string& table);

  mutable std::shared_mutex mu_;
  database::Handle db_;
  std::map<std::string, CodeMap> value_only_;
  std::map<std::string, CodeMap> table_ref_;
  bool initialized_ = false;
};

}  // namespace tarvik::service::scv
