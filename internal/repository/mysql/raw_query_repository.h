// The SQL console's statements: typed SQL run as given, on the connection handed in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::repository {

// What a statement answered: the rows of a query, or the change count.
struct RawQueryResult {
  bool is_query = false;
  std::vector<database::Row> rows;
  bool truncated = false;  // the query had more rows than the cap
  uint64_t update_count = 0;
};

struct RawQueryLimits {
  size_t max_rows = 10000;
  std::chrono::seconds statement_time{60};
};

// True when the statement, upper-cased and trimmed, begins with SELECT, SHOW, DESC
// or EXPLAIN (a query); anything else is a change.
bool IsQueryStatement(std::string_view sql);

// Safe to share between threads: it holds only its limits.
class RawQueryRepository {
 public:
  explicit RawQueryRepository(RawQueryLimits limits = {}) : limits_(limits) {}

  // Runs one statement as received. A query runs in a read-only transaction that
  // is always rolled back, under the statement time limit, and keeps at most
  // max_rows rows. A change runs as given and answers the affected-row count.
  // Errors: "koneksi database belum aktif" for a null db; the database's text.
  Result<RawQueryResult> ExecuteQuery(const database::Handle& db, std::string_view sql) const;

 private:
  RawQueryLimits limits_;
};

}  // namespace tarvik::repository
