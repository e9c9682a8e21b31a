// The account expressions of the ledger templates (kode_perk) and the savings and
// deposit transaction codes of Form 00.15, read and edited in the core-banking
// templates themselves: an edit holds for every report made or computed after it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

// A mapping tab: its key and its template table.
struct MappingTab {
  const char* key;
  const char* table;
};

// The ten tabs that the listing reads, in order.
const std::vector<MappingTab>& MappingTabs();
// The template of a tab key: the ten tabs and "00" (lbi_2018_00); nullopt for any
// other key.
std::optional<std::string> MappingTabTable(std::string_view key);
// Whether the table is one of the eleven mapping templates.
bool IsMappingTable(std::string_view table);

// Safe for concurrent use; keeps no state besides the shared context holder.
class LapbulMappingService {
 public:
  explicit LapbulMappingService(std::shared_ptr<report::ContextHolder> ctx);

  // Every tab's rows: an object with one member per tab key, its rows as objects
  // (text as text, integers as numbers, NULL as null). A tab without rows is
  // null; a tab whose listing fails is an empty list. Never fails.
  nlohmann::ordered_json GetMapping();

  // Rows id, kode_perk, sandi_pos, deskripsi of one mapping template by
  // sandi_pos (null texts as ""; rows without id skipped); null when there are
  // none. Fails Invalid for a table that is no mapping template (no SQL runs),
  // else with the database's error.
  Result<nlohmann::ordered_json> GetMappingTable(std::string_view table);

  // Saves a tab's rows in one transaction: Form 00.15 rows by `sandi` set
  // kode_trans_tab and kode_trans_dep, any other tab's rows by `id` set kode_perk
  // (a row without id is skipped). Values are bound as they arrive; null or a
  // missing member is NULL. Fails Invalid for an unknown tab; when any row's
  // statement fails nothing is kept and the error names how many rows failed and
  // the first error.
  Status SaveMappingRows(std::string_view tab, const nlohmann::json& rows);

  // Sets kode_perk of one row of a mapping template. Fails Invalid for a table
  // that is no mapping template; else the database's error.
  Status SaveMappingRow(std::string_view table, int64_t id, const std::string& kode_perk);

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
};

}  // namespace tarvik::service::lapbul
