#include "pkg/database/column_probe.h"

#include <string>

#include "pkg/database/database.h"
#include "pkg/database/table_names.h"

namespace tarvik::database {

bool ColumnExists(Executor& db, std::string_view schema, std::string_view table, std::string_view column) {
  Result<std::optional<Row>> row;
  {
    ExpectFailures probe;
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
  }
  return row && *row && (**row)[0].AsInt() > 0;
}

}  // namespace tarvik::database
