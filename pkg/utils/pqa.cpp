/*
 * Looks for the generation in the variant texts first and asks information_schema only when none
 * of them settles it, so a matching text needs no database.
 */
#include "pkg/utils/pqa.h"

#include <algorithm>
#include <cctype>

#include "pkg/database/table_names.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::utils {

bool IsPQAGen2(database::Executor* db, const std::string& core_db, const std::vector<std::string>& variants) {
  for (const auto& v : variants) {
    std::string s = text::ToLower(TrimSpace(v));
    if (s.find("gen 2") != std::string::npos || s.find("gen2") != std::string::npos) return true;
  }
  if (db == nullptr || core_db.empty()) return false;
  // COUNT(*) gives a row even when nothing matches, so the count decides; either table alone is
  // enough.
  auto row = db->QueryRow(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ? AND table_name IN (?, ?)", core_db,
      database::TableName(core_db, "kredit_history"), database::TableName(core_db, "tabung_history"));
  if (!row || !row->has_value()) return false;
  return (**row)[0].AsInt() > 0;
}

}  // namespace tarvik::utils
