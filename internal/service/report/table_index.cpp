/*
 * Compares the indexes a statement wants with those the catalogue lists and adds the ones nothing
 * serves. EnsureIndexes reads columns and indexes once, then decides each wanted index in memory,
 * and the set it returns tells the caller which ones it can count on. EnsureAccountIndex is the
 * same call for one fixed index, with the answer dropped because its readers run either way.
 */
#include "internal/service/report/table_index.h"

#include <algorithm>
#include <map>

#include "pkg/database/table_names.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

std::set<std::string> EnsureIndexes(database::Executor& db, const TableRef& t, const std::vector<WantedIndex>& wanted,
                                    std::string_view tag, std::string_view purpose) {
  std::set<std::string> serving;
  const std::string spelled = database::TableName(t.schema, t.table);
  auto columns =
      db.Query("SELECT COLUMN_NAME AS c FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
               t.schema, spelled);
  if (!columns || columns->empty()) return serving;
  std::set<std::string> have;
  for (const auto& r : *columns) have.insert(text::ToLower(r["c"].Text()));
  auto idx = db.Query(
      "SELECT INDEX_NAME AS i, COLUMN_NAME AS c FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND "
      "TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX",
      t.schema, spelled);
  // Index name to its columns in index order, which the ORDER BY guarantees and the prefix test
  // below relies on. If that query failed the map stays empty and ALTER is tried for each wanted
  // index.
  std::map<std::string, std::vector<std::string>> by;
  if (idx)
    for (const auto& r : *idx) by[text::ToLower(r["i"].Text())].push_back(text::ToLower(r["c"].Text()));
  // List order matters: once (a, b) is added, a later wanted (a) is served by it, while the
  // reverse order adds both.
  for (const auto& w : wanted) {
    std::vector<std::string> cols;
    for (const auto& c : w.columns) cols.push_back(text::ToLower(c));
    // A wanted index on a column the table lacks is left out of the result without a log line.
    if (!std::all_of(cols.begin(), cols.end(), [&](const std::string& c) { return have.count(c) > 0; })) continue;
    // An index on (a, b) serves a wanted (a), but one on (b, a) does not. An index of the wanted
    // name counts whatever its columns are.
    const bool served =
        by.count(text::ToLower(w.name)) > 0 || std::any_of(by.begin(), by.end(), [&](const auto& e) {
          return e.second.size() >= cols.size() && std::equal(cols.begin(), cols.end(), e.second.begin());
        });
    if (served) {
      serving.insert(w.name);
      continue;
    }
    std::string list;
    for (const auto& c : cols) list += (list.empty() ? "" : ", ") + database::Quote(c);
    database::ExpectFailures alter_may_be_denied;
    auto r = db.Exec("ALTER TABLE " + t.Qualified() + " ADD INDEX " + database::Quote(w.name) + " (" + list + ")");
    if (!r) {
      if (!tag.empty())
        logger::Printf("⚠️ [%s] gagal menambah index %s pada %s: %v", std::string(tag), w.name, t.table, r.error());
      continue;
    }
    by[text::ToLower(w.name)] = cols;
    serving.insert(w.name);
    if (!tag.empty())
      logger::Printf("➕ [%s] index %s (%s) ditambahkan pada %s.%s untuk %s", std::string(tag), w.name, list, t.schema,
                     t.table, std::string(purpose));
  }
  return serving;
}

void EnsureAccountIndex(database::Executor& db, const TableRef& snapshot, std::string_view module,
                        std::string_view reader) {
  (void)EnsureIndexes(db, snapshot, {{"idx_ovra_snapshot_rek", {"no_rekening"}}}, module,
                      std::string(module) + " " + std::string(reader));
}

}  // namespace tarvik::service::report
