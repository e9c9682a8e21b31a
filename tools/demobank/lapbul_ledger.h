// The demo bank's general ledger for the monthly report's ledger forms: balances
// that make a balanced balance sheet and profit and loss at the previous year end
// and at two month ends, over two or more offices, the same in the ledger
// history, the journal and (through CreateSnapshotTables) the daily snapshot
// tables; the template account lists of Forms 01, 02, 09, 14, 00.08 and 00.18
// with subtraction and deduction rows; and the ratio history. The group accounts
// (101 … 203 and the top levels 1 to 5 and 9) carry the sum of their accounts in
// the history and the snapshot tables, as core banking keeps them; the journal
// posts to the detail accounts only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Balances the ledger takes as given instead of drawing them, by office
// (kode_kantor), date (YYYY-MM-DD) and account.
using LedgerBook = std::map<std::tuple<std::string, std::string, std::string>, int64_t>;

struct LedgerOptions {
  std::string first_periode = "202401";  // YYYYMM of the first of the two month ends
  int offices = 3;                       // 2 to 9: head office "001", then "002", "003" …
  uint32_t seed = 7;
  // Given balances; cash takes what they move, so the books stay closed and the
  // equity stays as drawn.
  LedgerBook book;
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

// The month-end books of the placement, loan, savings and deposit forms on the
// ledger's dates, per office of the ledger, as the ledger's accounts: 10201 the
// current accounts and 10202 the other placements with other banks (Form 05 from
// the placement module), 10301 and 10302 the balances of the loans of every
// listed product but K02 and of K02, 10399 minus their impairment (both as Form
// 06 reports them: a balance above 0, a customer, an office and a product the
// bank lists), 20101 the savings with a balance of a listed product and office
// (Form 11), 20201 the deposits with a balance, a customer and an office (Form
// 12). Read from the second generation's history tables; an office without
// accounts gets 0.
Result<LedgerBook> LapbulBooks(database::Executor& main, const LedgerOptions& opts);

// Moves the position rows of the Form 01 and Form 02 templates from the demo's
// short codes (1300000000 …) to the regulator's (1104010100 …) wherever the
// cross-form rules, the summary or the update-data phase read a position, as a
// bank's own templates carry them: placements, loans and their impairment,
// other assets, savings, deposits, immediate and other liabilities, capital,
// retained and current-year profit, and the profit and loss on the
// sub-positions the update-data phase rolls up. The head office's rows of
// Forms 09, 10 and 14 become the breakdowns of other assets, immediate and other
// liabilities. Kas keeps 1100000000, the deferred interest 1310000000. Run
// after CreateLapbulData and CreateLapbulLedger; a second call changes nothing.
Status UseRegulatorPositions(database::Executor& main);

}  // namespace tarvik::demobank
