// The fixed groups of report tables that the backup service copies together.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace tarvik::tablemap {

// The group of LAPBUL's report tables, every form's. Its name on the wire, in
// stored files' names and in their records is "full", though it is not the
// whole reporting database (that is the type "dbpelaporan").
inline constexpr std::string_view kLapbulTablesGroup = "full";

// The template table names of a backup group (kLapbulTablesGroup, "mapping",
// "pokok", "slik", "scv", "ltbpr"), in backup order. OBOX's group ("obox") is
// read from its form registry by the backup service. The name is lower-cased
// before it is compared ("FULL" selects LAPBUL's) and is otherwise taken as
// given: blanks are not trimmed. The span views the group's own list, which lives for the whole process
// and is never changed. Any other name, the empty one included, gives an Invalid
// error "tipe backup tidak dikenal: <name as given>".
Result<std::span<const std::string>> BackupTablesByType(std::string_view name);

}  // namespace tarvik::tablemap
