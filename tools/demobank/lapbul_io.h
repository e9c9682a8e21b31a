// The demo bank's data for the monthly report's grids and exports: customers
// reachable by each of the three name lookups, Form 05 and Form 06 rows, and
// attachment paths of Form 00.19 (one of them pointing outside the upload folder).
#pragma once

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// In `main` (its default database), after CreateTemplates: the customer table
// with no_cif_slik, the account tables kredit, tabung and deposito, the column
// no_rekening_cbs of the four customer forms, and template rows that every new
// report copies. Idempotent.
Status CreateLapbulIoData(database::Executor& main);

// The stored attachment names of Form 00.19: "demo_lampiran.pdf" (to be placed
// in the upload folder by whoever needs it copied) and "../x.pdf".
inline constexpr const char* kDemoAttachment = "demo_lampiran.pdf";

}  // namespace tarvik::demobank
