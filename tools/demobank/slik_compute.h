// The core-banking data the SLIK segment computation reads: loans with every
// slik_* column, customers with the identity block, collaterals with their
// links, guarantors, financial statements, owners, write-off, repayment and
// restructuring transactions and the month-end balances of December 2023 and
// January 2024 (history table for the second generation, kredit_YYMMDD
// snapshots for the first).
#pragma once

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

struct SlikComputeOptions {
  int loans = 60;
  int customers = 40;  // every tenth an entity (jenis_debitur "1")
  bool gen2 = true;
  int other_facility_every = 0;  // every n-th loan of credit type P01 (F06); 0: none
};

// Loans SKR0000001 …, customers SN000001 … (loan i belongs to customer
// ((i-1) mod customers)+1). Known answers for loan i:
//   January balance 1,000,000 + 1,000·i; December 900,000 + 1,000·i;
//   collectability cycles L, DP, KL, D, M by i mod 5 (L for 0);
//   arrears days: principal i mod 50, interest (i mod 50)+35; arrears only when i mod 4 = 0;
//   every 20th loan: write-off 1,000 in October 2023 and repayment 400 (charged-off
//     balance 600); the whole bank takes its balances off from then (AgreeAccounts);
//   every 3rd loan a guarantor; one collateral per loan (every 2nd linked through kre_agunan_relasi);
//   every entity two owners or managers (slik_pemilik).
// Repeatable. Needs the SLIK templates (CreateSlikTemplates) for slik_keuangan.
Status CreateSlikComputeData(database::Executor& main, const SlikComputeOptions& opts);

// Turns on the computation of M01 from slik_pemilik (system parameter SLIK_INSERT_M01).
Status SetSlikParams(database::Executor& sys);

}  // namespace tarvik::demobank
