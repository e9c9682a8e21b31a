// Columns of the monthly report's detail templates that the bank's tables carry
// besides the regulator layout, and that the month-end update-data phase reads
// and writes.
#pragma once

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Adds them to the templates in `main` (its default database) where missing:
// Form 06.1 nilai_yg_dperhtngkan_non_liq, Form 07 nilai_bersih_yg_direalisasikan,
// Form 13 jumlah, Form 00.06 jumlah, Form 00.07 kode_kantor and
// baki_debet_netto. Runs after CreateTemplates; idempotent.
Status AddLapbulDetailColumns(database::Executor& main);

}  // namespace tarvik::demobank
