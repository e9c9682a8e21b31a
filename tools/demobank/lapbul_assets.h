// Foreclosed collateral, written-off loans and the fixed-asset inventory of the
// demo bank for the monthly report's Forms 07, 15, 08 and 17.
#pragma once

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Fixed data at the month end 2024-01-31 (offices "001"/"002" as in
// CreateLapbulData, loan products K01/K02):
//   Form 07: KRD701 foreclosed 100,000,000, 30,000,000 paid by then, two linked
//     collateral items (AGA1 with binding "01" and a master value of 50,000,000;
//     AGA2 without a foreclosure code or address); KRD702 foreclosed twice
//     (40,000,000 + 20,000,000, 10,000,000 paid), one link; KRD703 fully paid;
//     KRD704 foreclosed after the month end; KRD705 without links.
//   Form 15: KRD801 written off 10,000,000 + interest 2,000,000, collected
//     4,000,000 + 500,000, collateral AGF1; KRD802 written off without interest
//     but collecting 300,000 of it; KRD803 collecting 250,000 of 100,000 interest;
//     KRD804 fully collected; KRD-805 with a write-off dated 1899-12-30.
//   Form 08: INV1 (002, kind 102) 10,000,000 less 4,000,000; INV2 (001, 102,
//     status 1) 3,000,000 less 1,000,000; INV3 fully depreciated; INV4 removed;
//     INV5 at office "009", which app_kode_kantor lacks; INV6 status 3; INV7
//     of a kind without regulator code.
//   Form 17: INV8 (001, kind 101) 500,000,000 less 120,000,000; INV9 without kind
//     or address; INV10 bought after the month end; INV11 fully depreciated.
// Adds the internal columns the workers write to the templates of Forms 07, 08,
// 15 and 17. Run after CreateTemplates and CreateLapbulData. Repeatable.
Status CreateLapbulAssetData(database::Executor& main);

}  // namespace tarvik::demobank
