// The next month end of the demo bank's loans, savings and deposits: every
// part of the demo writes its month-end rows for one date, and a monthly report
// of the month after needs its own.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Gives every account that has a month-end row on `from` (YYYY-MM-DD) and none on
// `to` a row on `to`, with all its columns, in kredit_history, tabung_history and
// deposito_history of `main` (its default database; a missing table is passed
// over): loans repaid by 2 % (whole units), savings grown by 1 % (cents),
// deposits unchanged. The individual-impairment flags of `from` in the CKPN
// database `<main>_ckpn` (when it holds ckpn_detail) are carried the same way.
// Run after every part that writes month-end rows and before the ledger takes
// its books from them; a second call adds nothing.
Status CarryMonthEnd(database::Executor& main, const std::string& from, const std::string& to);

}  // namespace tarvik::demobank
