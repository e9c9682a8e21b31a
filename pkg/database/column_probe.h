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
// answers "no" and is not kept, so the next call asks again. Answers are kept
// while the server works on the same databases. Safe for concurrent use.
bool ColumnExists(Executor& db, std::string_view schema, std::string_view table, std::string_view column);

// The catalogue's answer now, whatever ColumnExists keeps; nothing is kept. For
// a column the server itself adds (the system patch, a job's ALTER) and a read
// that follows the table as it is now, where a kept answer would be stale. A
// failed probe is the caller's error (not run as expected).
Result<bool> ColumnExistsNow(Executor& db, std::string_view schema, std::string_view table, std::string_view column);

}  // namespace tarvik::database
