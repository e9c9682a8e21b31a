// What OBOX reads of the demo bank: its templates, the account mapping and the
// entry book, and a few rows of a report so the grids and exports show data.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Creates, in `main`, the OBOX templates, obx_entry_buku and obx_mapping with
// its 28 seed rows, as the database patch leaves them. Idempotent.
Status CreateOboxTemplates(database::Executor& main);

}  // namespace tarvik::demobank
