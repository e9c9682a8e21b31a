// Whether a column exists in a bank's table. Real banks keep tables with more
// or fewer columns than the demo bank, and optional columns are read only
// where they exist; every module asks through this one probe.
#pragma once

#include <string_view>

#include "pkg/errors/error.h"

namespace tarvik::database {

class Executor;

// Whether `schema`.`table` has `column` (the table as the catalogue spells it).
// An empty schema or "DATABASE()" is the connection's current database. The
// probe is expected to fail on a server that denies the catalogue: a failure
// answers "no". Nothing is kept: a column the bank or the server adds, or a
// report table made again with other columns, is answered as it is now. One
// catalogue read per call, so a job asks once, not per row. Safe for
// concurrent use.
bool ColumnExists(Executor& db, std::string_view schema, std::string_view table, std::string_view column);

// The same read where a failure is the caller's error (not run as expected):
// the system patch, sign-in and rights checks, which must not take a denied
// catalogue for a missing column.
Result<bool> ColumnExistsNow(Executor& db, std::string_view schema, std::string_view table, std::string_view column);

}  // namespace tarvik::database
