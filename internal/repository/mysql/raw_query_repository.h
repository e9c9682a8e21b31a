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

// How the console's guard read a statement; the runner runs it that way and
// never decides again from the text.
enum class StatementKind { kRead, kChange };

// What a statement answered: the rows of a query, or the change count.
struct RawQueryResult {
  bool is_query = false;
  std::vector<database::Row> rows;
  bool truncated = false;     // the query had more rows than the caps let through
  bool cut_by_bytes = false;  // and it was the byte cap that stopped it
  uint64_t update_count = 0;
};

struct RawQueryLimits {
  size_t max_rows = 10000;
  std::chrono::seconds statement_time{60};
  // The rows' own bytes; the reply that carries them is a few times larger.
  size_t max_bytes = size_t{16} << 20;
  // Statements one administrator may have running at once.
  size_t running_per_user = 2;
};

// Safe to share between threads: it holds only its limits.
class RawQueryRepository {
 public:
  explicit RawQueryRepository(RawQueryLimits limits = {}) : limits_(limits) {}

  const RawQueryLimits& Limits() const { return limits_; }

  // Runs one statement as received, as `kind`. A read runs in a read-only
  // transaction that is always rolled back, under the statement time limit
  // (set in MariaDB for the statement, and the statement is killed should it
  // outlive the limit or the server be asked to stop), and keeps at most
  // max_rows rows and max_bytes bytes: past either it stops the statement and
  // answers what it kept, marked truncated. A change runs as given (stopped
  // only when the server is asked to stop) and answers the affected-row count.
  // `db` is the console's own handle and holds two connections: one runs the
  // statement, the other may stop it.
  // Errors: "koneksi database belum aktif" for a null db; "perintah dihentikan:
  // melewati batas waktu <n> detik (<server's text>)"; the database's text.
  Result<RawQueryResult> ExecuteQuery(const database::Handle& db, std::string_view sql, StatementKind kind) const;

 private:
  RawQueryLimits limits_;
};

}  // namespace tarvik::repository
