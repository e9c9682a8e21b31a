// The demo bank's general ledger for the monthly report's ledger forms: balances
// that make a balanced balance sheet and profit and loss at the previous year end
// and at two month ends, over two or three offices, the same in the ledger
// history, the journal and (through CreateSnapshotTables) the daily snapshot
// tables; the template account lists of Forms 01, 02, 09, 14, 00.08 and 00.18
// with subtraction and deduction rows; and the ratio history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

struct LedgerOptions {
  std::string first_periode = "202401";  // YYYYMM of the first of the two month ends
  int offices = 3;                       // 2 or 3: head office "001", then "002", "003"
  uint32_t seed = 7;
};

// The three dates as YYYY-MM-DD: the 31 December before the first period, its
// month end and the next month end.
std::vector<std::string> LedgerDates(const LedgerOptions& opts);

// Run after CreateTemplates (and CreateLapbulData, when used) and before a report
// is created, on a ledger that holds no rows on or before these dates. Offices
// use their branch code as kode_kantor, so every balance source keys them alike.
// Adds the columns kode_perk and jumlah_tahun_sebelumnya to
// lbi_2018_00_18 and nilai_rasio to lbi_2018_00_8. A second call adds nothing.
Status CreateLapbulLedger(database::Executor& main, const LedgerOptions& opts);

}  // namespace tarvik::demobank
