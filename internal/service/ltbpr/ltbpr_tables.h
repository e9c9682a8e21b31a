// The annual report's tables and names: the twenty-nine forms in their order,
// the seven attachment forms, the form ids of the routes, and the lifecycle
// engine configured for the module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/column_value.h"
#include "internal/service/report/final_results.h"
#include "internal/service/report/lifecycle.h"

namespace tarvik::service::ltbpr {

inline constexpr const char* kKodeLtbpr = "LTBPR";

// The 29 templates in creation, sheet and text-file order ("ltbpr_A0301" …).
const std::vector<std::string>& LtbprTables();
// The eleven code tables ("ltbpr_ref_komite" …) in the patch's order: the code
// lists of the forms' coded columns.
const std::vector<std::string>& LtbprCodeTables();
// Whether the table is one of the seven forms that hold only a PDF path.
bool IsAttachmentForm(std::string_view table);
// Exactly one of the 29 names (letter case as listed).
bool IsLtbprTable(std::string_view table);

// The annual report's text file a form table goes to (ltbpr_A0301, any letter
// case); no layout for a table without one.
report::FileLayout LtbprFileLayout(std::string_view table);
// The table of a form id ("forma0301" -> "ltbpr_A0301"), the id lower-cased
// first; "" when the id names no form.
std::string FormTable(std::string_view form_id);
// "A0301" of "ltbpr_A0301".
std::string FormCode(std::string_view table);

// Code "LTBPR", the 29 tables, prefixes of a six-digit period and "_0".
const report::Lifecycle& LtbprLifecycle();

// What a report's outputs need: its forms are filled by hand and from the
// templates when it is made, none by a run of this version, so every form
// counts as final.
const report::FinalRule& OutputRule();

// The last day of a month; a month outside 1..12 rolls into the neighbouring year.
int DaysInMonth(int year, int month);

}  // namespace tarvik::service::ltbpr
