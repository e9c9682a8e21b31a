// The demo bank's SLIK report of February 2024 (202402_0), made for the exchange
// files and the segment grid: 120 facilities, some held back from sending.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

inline constexpr const char* kSlikPrefixFeb = "202402_0";

// Registers 202402_0 under "SLIK" (status_pelaporan must exist; run after
// CreateSlikTemplates and CreateSlikCore) and fills its tables. Known answers:
//   F01: 120 rows FEB0001 … FEB0120 (cif CF0001 …), suku_bunga 12.5, kode_kondisi
//        "00" but every 15th "01"; status_kirim 0 on every 10th row (12), so 108 are sent
//   D01: CF0001 … CF0100 named "DEBITUR 0001" …; the customer table names CF0101 …
//        CF0110 by id and CF0111 … CF0115 by no_cif_slik; CF0116 … CF0120 have no name
//   P01: guarantors of FEB0001 (sent), FEB0010 (held back) and FEB9999 (no facility)
//   A01: collateral KR001 of FEB0002 (sent) and KR002 of FEB0020 (held back)
// Repeatable: tables made again, the registry row kept.
Status CreateSlikExchangeReport(database::Executor& main, const std::string& main_name);

}  // namespace tarvik::demobank
