// The data grids' query: column filters, sort and paging over one table,
// shared by every module's grid routes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/utils/grid_filter.h"

namespace tarvik::utils {

struct GridRequest {
  std::map<std::string, std::string> filters;  // column -> filter expression
  std::string sort_column;                     // empty: the table's order
  bool sort_desc = false;
  int64_t page = 1;       // from 1
  int64_t page_size = 0;  // 0 or less: every row
};

struct GridPage {
  database::Rows rows;
  int64_t total = 0;  // rows that pass the filters, all pages
};

// The WHERE clause (" WHERE ..." or "") of `base` (a condition fixed by the
// caller, such as the report's key) and every non-empty filter, joined with
// AND. Filter and sort columns must be columns of the table: an unknown one is
// an Invalid error "kolom tidak dikenal: <name>".
Result<SQLCondition> BuildGridWhere(database::Executor& db, std::string_view schema, std::string_view table,
                                    const std::map<std::string, std::string>& filters, const SQLCondition& base = {});

// One page of `schema`.`table` with the total count, filtered and sorted.
Result<GridPage> QueryGrid(database::Executor& db, std::string_view schema, std::string_view table,
                           const GridRequest& req, const SQLCondition& base = {});

}  // namespace tarvik::utils
