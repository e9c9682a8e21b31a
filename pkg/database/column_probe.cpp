/*
 * Asks information_schema whether a table has a column, either reporting a failed query or
 * treating it as a no.
 */
#include "pkg/database/column_probe.h"

#include <string>

#include "pkg/database/database.h"
#include "pkg/database/table_names.h"

namespace tarvik::database {

Result<bool> ColumnExistsNow(Executor& db, std::string_view schema, std::string_view table, std::string_view column) {
  Result<std::optional<Row>> row;
  // An empty schema or the text "DATABASE()" means the connection's current database. Bound as a
  // parameter, that text would be compared as a literal name, hence the separate statement.
  if (schema.empty() || schema == "DATABASE()")
    row = db.QueryRow(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND "
        "COLUMN_NAME = ?",
        table, column);
  else
    row = db.QueryRow(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
        "COLUMN_NAME = ?",
        schema, TableName(schema, table), column);
  if (!row) return std::unexpected(row.error());
  return *row && (**row)[0].AsInt() > 0;
}

// False can also mean that the query failed; callers who must tell the two apart need
// ColumnExistsNow.
bool ColumnExists(Executor& db, std::string_view schema, std::string_view table, std::string_view column) {
  ExpectFailures probe;
  auto yes = ColumnExistsNow(db, schema, table, column);
  return yes && *yes;
}

}  // namespace tarvik::database
