// The fixed statement lists of the database patch, kept as data beside the code.
// Every list is built once and never changed, so any thread may read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::service::patch {

// Placeholder for the main database's name in the master statements.
inline constexpr std::string_view kTargetDB = "__TARGET_DB__";

// Always run first: the reporting database, the older registry form with its three
// added columns, the LAPBUL template changes and the four OBOX credit forms (29).
const std::vector<std::string_view>& BaseStatements();
// The OBOX credit forms' templates, the tail of BaseStatements (8).
const std::vector<std::string_view>& OboxCreditFormStatements();
// The OBOX entry book (1); the patch runs it when the table is missing.
const std::vector<std::string_view>& EntryBookStatements();
// The OBOX liquidity and operations forms and the attachment table (16). A new
// OBOX form's template joins this list.
const std::vector<std::string_view>& OboxFormStatements();
// obx_mapping and its 28 seed rows (30); run when the table is missing.
const std::vector<std::string_view>& MappingStatements();
// The annual report's templates, seed tables and code tables (155).
const std::vector<std::string_view>& LtbprStatements();
// The single customer view's templates and reference tables (972).
const std::vector<std::string_view>& ScvStatements();

// Every OBOX statement: credit forms, entry book, other forms, mapping (55).
std::vector<std::string_view> OboxStatements();

// LTBPR, then every OBOX statement again (credit forms, entry book, other forms,
// mapping: 55), then SCV: 1,182 statements, always run.
std::vector<std::string_view> ModuleTemplateStatements();

// The master list of one run: base, entry book (only without obx_entry_buku),
// OBOX forms, mapping (only without obx_mapping), module templates; each
// statement with every "__TARGET_DB__" replaced by `main_db`, trimmed, empty
// ones dropped. 1,227 statements with both tables present, 1,258 with neither.
std::vector<std::string> MasterStatements(std::string_view main_db, bool has_entry_buku, bool has_mapping);

}  // namespace tarvik::service::patch
