// The loans of the demo bank as the monthly report's Forms 06 and 06.1 read them:
// loan master, customers, the month-end loan figures of either core-banking
// generation, the accrual, restructuring, interest-receivable and transaction
// journals, collateral with its links and bindings, CKPN flags, debtor groups
// and the reference tables of the value rules.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

struct LoanOptions {
  std::string period_end = "2024-01-31";  // the month end the figures belong to
  // Second generation: daily history (kredit_history, ph_kredit_pyad). First:
  // the month-end snapshot kredit_YYMMDD, and no kredit_history table at all.
  bool gen2 = true;
  // First generation: the database of the snapshot ("RE Folder"); empty: main.
  std::string snapshot_db;
  // Generated loans besides the hand-checked ones, spread over offices
  // (kode_kantor "B01"…, sandi_cabang "101"…) and products ("P01"…).
  int bulk_loans = 0;
  int bulk_offices = 20;
  int bulk_products = 10;
  uint32_t seed = 7;
};

// Hand-checked loans (offices "001" and "002", products K01 and K02 of
// CreateLapbulData, which it adds when missing):
//   KRD-001/A (001, K01): type 510, limit 100,000,000, balance 60,000,000, kolek
//     "DPK", eir 1.5, usage code 1 with sector 0001 (out of range), accruals
//     1000.4 + 0.3 + 0.3 provision and 2.5 cost, interest receivable 400,000,
//     individual CKPN, group K1, customer id "3201.0101-01/0001".
//   KRD-002 (001, K01): type 510 matured 2024-01-15, kolek "5" since 2021-07-31,
//     restructured three times (last 2022-03-01), reserve 5,000 and deferred
//     interest 2,000; pledges: land (kind 6, binding c, APHT 80,000,000) and a
//     vehicle (kind 5, binding h, fiducia 20,000,000, 50 %).
//   KRD-003 (002, K02): type 100, due before its start, rate 120, method "11"
//     with type_kolek "004", guarantor 75.9 %, no debtor group, bi_sifat 6;
//     pledges: a blocked deposit (binding a, 150, independent value 100, code
//     101) and one with binding "Z " (code 213).
//   KRD-004 (002, K02): zero balance, status 1 (only the snapshot reports it),
//     kolek "dpk".
//   KRD-005 (001, K99): a product outside kre_produk, never reported.
// Each month-end row carries the balance as both baki_debet and saldo_bank.
// Repeatable: the rows are replaced.
Status CreateLapbulLoans(database::Executor& main, const LoanOptions& opts);

// The Form 06 and 06.1 columns the templates lack (ppap_dibentuk,
// kelebihan_ppap, jenis_ckpn, no_rekening_cbs; nilai_yg_dperhtngkan_non_liq,
// ikatan_agunan_detail). Run after CreateTemplates.
Status AddLoanFormColumns(database::Executor& main);

}  // namespace tarvik::demobank
