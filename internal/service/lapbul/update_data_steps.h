// Steps 4 to 29 of the update-data phase: the nominal balances of Form 01 from
// the detail forms, the head-group totals, the consolidated office "000", the
// profit-and-loss roll-ups and eliminations, the balance check and the
// difference columns. Each works on the report's tables through the context of
// one run (update_data_runner.h) and commits statement by statement unless said
// otherwise. A failed statement is counted by the context and ends the phase "error" after its step.
#pragma once

#include <string>

#include "internal/service/lapbul/update_data_runner.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

// Puts steps 4 to 29 into the step table. Idempotent.
void RegisterUpdateSteps4To29();

// Adds the indexes that the phase's per-office and per-position statements need
// to the report's ledger and detail tables, where missing. Failures are passed
// over (a missing table, a lacking column): the statements then only run slower.
void EnsureUpdateDataIndexes(UpdateDataContext& ctx);

// Step 4: the Form 14.1 "Lainnya" rows from Form 14 position 2299990000; "000"
// gets the sum of the other offices. Fails only when Form 14 cannot be read.
Status EliminasiLainnya(UpdateDataContext& ctx);
// Step 5: saldo_nomin of 24 Form 01 positions from the detail forms, per office
// and for "000" (sum of the offices); recomputes the net amounts of Forms 06
// and 00.07. Failed statements are counted.
Status BulkUpdateSaldoNominForm01All(UpdateDataContext& ctx);
// Step 6: saldo_nomin of "000" at 2101000000 = sum of the branches' jumlah.
// Fails when its update fails.
Status AggregatePusat2101(UpdateDataContext& ctx);
// Step 7: saldo_nomin of the four fixed-asset positions from Form 08, per
// office of the office list. Fails only when the job is stopped.
Status UpdateAsetTetap(UpdateDataContext& ctx);
// Step 8: saldo_nomin of "000" at 3105010000 = sum of jumlah over every row of
// that position. Fails when its update fails.
Status Update3105010000(UpdateDataContext& ctx);

// Head positions 1000000000 / 2000000000 / 3000000000 of every office (or of
// `office` when not empty) = signed sum of their group, written for all offices
// in one transaction. Fails, changing nothing, on any failed statement.
Status RekapHeadGroup123(UpdateDataContext& ctx, const std::string& office = "");
// Form 02 "000" = sum of the branches (null sums as 0), then the inter-office
// pair 4204000000 / 5203000000 zeroed when it agrees within 1. Does nothing for
// an office other than "000". Failed statements are counted.
Status Lbi201802AggregateElimination(UpdateDataContext& ctx, const std::string& office);
// "000" of Forms 01, 01_1 and 02 = sum of the branches, position by position.
// Fails with the first failed table update.
Status SetKantorGabungan(UpdateDataContext& ctx);

// The Form 02 totals and profit positions of one office, and its Form 01
// current-year profit 3105020000. Failed statements are counted.
Status Lbi201802ComplexRekap(UpdateDataContext& ctx, const std::string& office);
// The same for every office of Form 02 in code order, the offices' values
// written together. Returns what RunKantorJob returns.
Status Lbi201802ComplexRekapAll(UpdateDataContext& ctx);
// Inter-office income and expense removed from Form 02 "000" and its totals
// rebuilt. Failed statements are counted.
Status EliminasiPendapatanBeban(UpdateDataContext& ctx);
// Form 01: "000" = sum of the branches, inter-office 1204000000 / 2203000000
// eliminated, 1299000000 nominal from Form 09, head totals. Failed statements are counted.
Status RekapEliminasiLbi01(UpdateDataContext& ctx);

// The office roll-up in whole numbers, offices of the office list in order
// ("000" last: it sums the branches). Fails only when the job is stopped.
Status RekapKonsolidasiLbi02(UpdateDataContext& ctx);
// Books assets − (liabilities + equity) of each office above 0.0001 to Form 02
// 4102990000, audited. Fails only when Form 01 cannot be read.
Status CekSelisihNeraca(UpdateDataContext& ctx);
// selisih and saldo_temp of the ledger forms, the "000" nominal balances of
// Form 01 and the net amounts of Form 06. Failed statements are counted.
Status UpdateSelisihSaldoTemp(UpdateDataContext& ctx);
// Step 29: empty detail flags of Forms 06.2 and 19 become "D01". Failed statements are counted.
Status EnsureFlagDetailD01(UpdateDataContext& ctx);

}  // namespace tarvik::service::lapbul
