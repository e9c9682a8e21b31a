#include "pkg/database/column_probe.h"

#include <string>

#include "pkg/database/database.h"
#include "pkg/database/generation.h"
#include "pkg/database/table_names.h"

namespace tarvik::database {
namespace {

GenerationMap<std::string, bool>& ProbeCache() {
  static GenerationMap<std::string, bool> cache;
  return cache;
}

}  // namespace

Result<bool> ColumnExistsNow(Executor& db, std::string_view schema, std::string_view table, std::string_view column) {
  Result<std::optional<Row>> row;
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

bool ColumnExists(Executor& db, std::string_view schema, std::string_view table, std::string_view column) {
  std::string key = std::string(schema) + "." + std::string(table) + "." + std::string(column);
  if (auto known = ProbeCache().Find(key)) return *known;
  const uint64_t gen = Generation();
  Result<bool> yes;
  {
    ExpectFailures probe;
    yes = ColumnExistsNow(db, schema, table, column);
  }
  if (!yes) return false;
  ProbeCache().Put(key, *yes, gen);
  return *yes;
}

}  // namespace tarvik::database
