// Which generation of the core-banking system the bank runs.
#pragma once

#include <string>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::utils {

// True when a variant text (trimmed, any case) contains "gen 2" or "gen2", or
// when the core-banking database has a kredit_history or tabung_history table.
// `db` may be null and `core_db` empty; a failing query counts as the first
// generation.
bool IsPQAGen2(database::Executor* db, const std::string& core_db, const std::vector<std::string>& variants);

}  // namespace tarvik::utils
