// Whether a column exists in a bank's table. Real banks keep tables with more
// or fewer columns than the demo bank, and optional columns are read only
// where they exist; every module asks through this one probe.
#pragma once

#include <string_view>

namespace tarvik::database {

class Executor;

// Whether `schema`.`table` has `column` (the table as the catalogue spells it).
// An empty schema or "DATABASE()" is the connection's current database. The
// probe is expected to fail on a server that denies the catalogue: a failure
// answers "no". Nothing is kept: a report table deleted and made again with
// other columns is answered as it is now. One catalogue read per call, so call
// it once per job, not per row. Safe for concurrent use.
bool ColumnExists(Executor& db, std::string_view schema, std::string_view table, std::string_view column);

}  // namespace tarvik::database
