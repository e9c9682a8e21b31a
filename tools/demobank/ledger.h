// Daily balance snapshot tables (acc_YYMMDD) of the demo bank, as core banking of
// the first generation keeps them, in the main and in the snapshot database.
#pragma once

#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Copies the ledger history of each date (YYYY-MM-DD) into acc_YYMMDD of the
// main database (main's default database) and of snapshot_db (created when
// missing; "" skips it). Run after CreateCore; the tables hold the same balances
// as acc_history, so every balance source agrees on those dates.
Status CreateSnapshotTables(database::Executor& main, const std::string& snapshot_db,
                            const std::vector<std::string>& dates);

}  // namespace tarvik::demobank
