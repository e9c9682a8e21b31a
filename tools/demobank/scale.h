// A demo bank of realistic size for trying the pages at scale: the small bank's
// customers, loans, savings and deposits repeated under new keys, with every
// row that hangs on them, so the scaled rows reach every report as the small
// bank's do.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

struct ScaleOptions {
  int loans = 0;    // loans wanted at the month end `tanggal` (0: loans are not repeated)
  int savings = 0;  // savings accounts wanted at `tanggal` (0: savings and deposits are not repeated)
  std::string tanggal = "2024-01-31";
};

// How many times each family is repeated besides its own rows.
struct ScaleCopies {
  int loans = 0;
  int savings = 0;
};

// Repeats every loan of the bank in `main` (its default database, with
// `<main>_re` and `<main>_ckpn` where they exist) as often as it takes to hold
// about `loans` loans with a row at `tanggal`, with its history, month-end and
// dated rows, transactions, accruals, impairment, restructurings, write-offs
// and collateral (a shared collateral stays shared within its copy); the
// savings accounts and deposits likewise to about `savings` savings accounts;
// and each customer once per copy of an account it owns (or jointly owns). A
// copied loan or savings account whose product the bank does not list gets a
// listed one, so that the copies reach the forms that count listed products.
// Copy n of a key is the key followed by "Z" and n, zero-padded, so keys keep
// their form and copies sort beside their original. Run once, after every part
// that writes account rows and before the ledger takes its books from them, so
// the ledger agrees with the detail forms at that size. Set-based on the
// server's sequence tables: a million accounts take a minute, not a million
// statements.
Result<ScaleCopies> AddScale(database::Executor& main, const ScaleOptions& opts);

}  // namespace tarvik::demobank
