// The monthly report's part of the demo bank: position rows of the ledger
// templates with a few office rows that a new report must not inherit, the loan
// and savings product tables and two offices. Runs after CreateTemplates.
#pragma once

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Offices "001" (head office) and "002"; products K01, K02 (kre_produk) and
// T01 (tab_produk); position rows of Forms 01, 01_1, 02, 09, 10 and 14, each
// form also with a row of office 001 and of office 002 carrying amounts. Kept
// idempotent: a second call adds nothing.
Status CreateLapbulData(database::Executor& main);

}  // namespace tarvik::demobank
