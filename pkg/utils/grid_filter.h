// The data grids' column filters and pick lists, shared by every report module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pkg/database/database.h"

namespace tarvik::utils {

// An SQL condition on one column with its bound arguments (all texts), in
// placeholder order. An empty condition leaves the column unfiltered.
struct SQLCondition {
  std::string sql;
  std::vector<std::string> args;
  bool empty() const { return sql.empty(); }
};

// The column name with everything but ASCII letters, digits and "_" removed.
std::string CleanColumnName(std::string_view column);

// One column's filter expression as a condition: "[empty]"/"(blanks)"/"blanks",
// "[not_empty]", "BETWEEN:a..b", "!:x" (not containing), "^:x" (begins), "$:x"
// (ends), ">= x" and the other comparisons, "a,b" (value list, blanks marked by
// empty parts), anything else "contains". "%" and "_" typed by the user stay
// wildcards. The caller must have checked that the column belongs to the table
// (ColumnsOf). Never fails.
SQLCondition BuildSQLFilter(std::string_view column, std::string_view filter);

// The columns of a table in their table order, read from information_schema
// with the names bound; empty when the table does not exist.
Result<std::vector<std::string>> ColumnsOf(database::Executor& db, std::string_view schema, std::string_view table);

// The table's own spelling of `column` (compared without regard to case), or
// an Invalid error "kolom tidak dikenal: <column>" when the table has no such column.
Result<std::string> CheckColumn(database::Executor& db, std::string_view schema, std::string_view table,
                                std::string_view column);

// One entry of a column's pick list.
struct DistinctValue {
  std::string value;  // "" for null and the empty text
  std::string label;  // the value, or "(Blanks)" when empty
  int64_t count = 0;
};
void to_json(nlohmann::json& j, const DistinctValue& v);

// The distinct values of a column of `schema`.`table` with their counts, in
// the column's own order (nulls first, then the empty text, as two entries).
// A limit of 0 or less reads 100000 groups, at most 200000. Fails with "nama
// kolom tidak valid" for a name that cleans to nothing, "kolom tidak dikenal: ..."
// for a column the table does not have, or the database's error.
Result<std::vector<DistinctValue>> FetchDistinctValues(database::Executor& db, std::string_view schema,
                                                       std::string_view table, std::string_view column, int limit);

}  // namespace tarvik::utils
