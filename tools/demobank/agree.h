// The demo bank's accounts as a real bank keeps them. Each part of the demo
// writes the loans, savings and deposits its own module needs; a real bank's
// every account carries a product of its product table, a customer, and a
// month-end row whose bank balance is its outstanding, so its monthly report
// lists every account and its summary agrees with the core.
#pragma once

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// In `main` (its default database; a missing table is passed over):
// - a loan written off (a transaction of class 8 in kretrans) has no balance or
//   arrears in the history from the day of its first write-off on, and in
//   kredit no balance and a status other than open (1);
// - every loan without a product of kre_produk gets one (K02 for consumption
//   loans, else K01), every savings account without one of tab_produk T01;
// - a loan with an outstanding at a month end gets a customer when it has none;
// - the daily loan history's outstanding and bank balance agree (the one the
//   other part wrote stands for both), and its interest receivable is the
//   interest-receivable journal's (ph_kredit_pyad gets the entries that make
//   up a balance the history holds without them).
// Run after every part that writes accounts and before the ledger and the
// copies of a large bank take them.
Status AgreeAccounts(database::Executor& main);

}  // namespace tarvik::demobank
