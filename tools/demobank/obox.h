// What OBOX reads of the demo bank: its templates, the account mapping and the
// entry book, and a few rows of a report so the grids and exports show data.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Creates, in `main`, the OBOX templates, obx_entry_buku and obx_mapping with
// its 28 seed rows, as the database patch leaves them. Idempotent.
Status CreateOboxTemplates(database::Executor& main);

// The core-banking rows the OBOX forms read around `report_date` (YYYY-MM-DD):
// loans with their daily history, disbursements and top-ups, loan types, debtor
// groups and collateral; savings and deposit transactions; interbank placements
// (aba, abatrans) and liabilities (abp, abptrans, lbi_antarbank); daily cash
// balances of the offices (acc_history) and the entry book of blank forms.
// Creates the tables or adds the columns they lack; needs the offices and the
// offices of CreateCore and the templates of CreateOboxTemplates. Its own rows
// (marked OBX) are replaced on a second run; the entry book and the cash
// account's balances in the window are rewritten.
Status CreateOboxData(database::Executor& main, const std::string& report_date = "2025-01-31");

}  // namespace tarvik::demobank
