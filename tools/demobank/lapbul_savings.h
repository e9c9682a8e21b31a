// Savings and time deposits of the demo bank for the monthly report's Forms 11
// and 12: masters, customers, month-end balances, costs and fees, pledges of
// deposits for loans, rollover history and the regency/city reference.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

struct SavingsOptions {
  std::string tanggal = "2024-01-31";  // the month end the balances belong to
  // Second generation: balances in tabung_history / deposito_history (and loan
  // balances in kredit_history). First: in the month-end snapshot tables
  // tabung_YYMMDD, deposito_YYMMDD and kredit_YYMMDD of the core database only.
  bool gen2 = true;
  // Generated accounts besides the fixed ones (benchmarks), spread over offices
  // "B01" … and the products T01 and T02.
  int bulk_savings = 0;
  int bulk_deposits = 0;
  int bulk_offices = 20;
};

// Fixed accounts at the month end (offices "001"/"002" as in CreateLapbulData):
//   TAB001 (001, T01): balance 1,000,000.4, blocked 250.6, relation "3", owner
//     "871", risk "sedang", customer kind "1" with an NPWP; costs 800 + 150.
//   TAB-002 (002, T01): balance 500,000; no identity, group or risk.
//   TAB003 (001, T02): balance 0.
//   DEP001 (001): 10,000,000, pledged for 4,000,000.4 to loan KRD900 (balance
//     5,000,000) whose collateral's latest code is "01"; fees 100 − 30 + 20; city
//     "0391" (in the reference).
//   DEP002 (002): 2,000,000, status_aktif 3, city "9998" (not in the reference).
//   DEP003 (001): 1,000,000, blocked 5,000,000; started 2024-02-15 after a
//     rollover, its term in force 2023-11-15 … 2024-02-15.
//   DEP004 (002): 3,000,000, pledged for 1,000,000 with latest code "05".
// Adds the optional columns status_data to lbi_2018_11 and no_rekening_cbs to
// lbi_2018_12 of the templates. Run after CreateTemplates and CreateLapbulData.
// Repeatable: a second call leaves the same rows.
Status CreateLapbulSavingsData(database::Executor& main, const SavingsOptions& opts = {});

}  // namespace tarvik::demobank
