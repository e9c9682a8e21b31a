// Interbank placements and borrowings (module tables and the interbank list) and
// counterparty customers of the demo bank, for Forms 05, 13, 00.07, 00.15 and
// 00.16.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// The bank's own code in the demo (LBI_SANDI_BANK).
inline constexpr const char* kDemoSandiBank = "600999";

// The columns the forms write that the regulator layouts lack, added to the
// templates in `main` where missing. Runs after CreateTemplates; idempotent.
Status AddInterbankColumns(database::Executor& main);

// The core-banking tables of placements, borrowings, the interbank list and the
// customer columns the counterparty form reads; created or widened, idempotent.
Status CreateInterbankCore(database::Executor& main);

struct InterbankOptions {
  std::string period_end = "2024-01-31";  // balances and history rows at this date
  bool placements = true;                 // aba/abatrans, abp/abptrans and lbi_antarbank rows
  int customers = 0;                      // customers with savings; every 5th a deposit, every 3rd a loan
  int offices = 2;                        // customers spread over offices 001..N
  bool gen2 = true;                       // history tables at period_end, else snapshot tables
};

// CreateInterbankCore, then the data. Placement and borrowing rows are a fixed
// small set; customers are numbered C000001 …
Status CreateInterbankData(database::Executor& main, const InterbankOptions& o);

// LBI_SANDI_BANK in the system parameters.
Status SetInterbankParams(database::Executor& sys);

}  // namespace tarvik::demobank
