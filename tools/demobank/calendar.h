// The demo bank's calendar: one day without business in the OBOX window.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// A holiday a week before the OBOX report date: no office opens, nothing moves.
inline constexpr const char* kHoliday = "2025-01-24";

// In `main` (its default database; a missing table is passed over), makes
// `holiday` (YYYY-MM-DD) a day without movement, as a bank's books show it:
// - every transaction dated that day (a table with `tgl_trans`), and a loan's
//   realisation, moves to the next day;
// - each account's daily balance (kredit, tabung, deposito history) is the day
//   before's; an account without one that day has none on the holiday;
// - each ledger account's daily movement moves to the next day's row, so the
//   holiday closes at its opening, the day before's closing;
// - the entry book's use that day moves to the next day.
// Run after every part that writes dated rows.
Status RestOnHoliday(database::Executor& main, const std::string& holiday);

}  // namespace tarvik::demobank
