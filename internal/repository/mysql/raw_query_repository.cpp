#include "internal/repository/mysql/raw_query_repository.h"

#include <atomic>

#include "pkg/database/interruptible.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/osx/stop.h"

namespace tarvik::repository {

namespace {

using Clock = std::chrono::steady_clock;

// Past the limit MariaDB ends the statement itself; the kill is for a server
// that has no per-statement limit (MySQL), and comes a little later.
constexpr std::chrono::seconds kKillAfterLimit{2};

size_t RowBytes(const database::Row& row) {
  size_t n = 0;
  for (const auto& v : row.Values()) n += v.Text().size() + 1;
  return n;
}

}  // namespace

Result<RawQueryResult> RawQueryRepository::ExecuteQuery(const database::Handle& db, std::string_view sql,
                                                        StatementKind kind) const {
  if (!db) return Fail("koneksi database belum aktif");
  RawQueryResult out;
  if (kind == StatementKind::kChange) {
    database::Interruptible run(db, [] { return !osx::StopRequested(); });
    auto r = run.ExecV(sql, {});
    if (!r) return Fail(r.error());
    out.update_count = r->affected;
    return out;
  }
  out.is_query = true;
  std::atomic<bool> full{false};
  const auto kill_at = Clock::now() + limits_.statement_time + kKillAfterLimit;
  database::Interruptible run(db, [&] { return !full && Clock::now() < kill_at && !osx::StopRequested(); });
  if (auto r = run.ExecV("START TRANSACTION READ ONLY", {}); !r) return Fail(r.error());
  // The limit holds on MariaDB; MySQL reads the setting as a comment.
  const std::string limited =
      database::OnMariaDBSetting("max_statement_time=" + std::to_string(limits_.statement_time.count())) +
      std::string(sql);
  size_t bytes = 0;
  Status st = run.QueryEachV(limited, {}, [&](const database::Row& row) {
    const size_t more = RowBytes(row);
    if (out.rows.size() >= limits_.max_rows || bytes + more > limits_.max_bytes) {
      out.truncated = true;
      out.cut_by_bytes = out.rows.size() < limits_.max_rows;
      // The rest is not read off the wire: the statement is stopped.
      full = true;
      return false;
    }
    bytes += more;
    out.rows.push_back(row);
    return true;
  });
  if (!st && !full) {
    const unsigned code = st.error().ServerCode();
    const bool timed_out = code == ER_STATEMENT_TIMEOUT || st.error().Kind() == ErrorKind::Cancelled ||
                           (code == ER_QUERY_INTERRUPTED && Clock::now() >= kill_at);
    if (timed_out)
      return Fail(fmt::Sprintf("perintah dihentikan: melewati batas waktu %d detik (%s)",
                               limits_.statement_time.count(), st.error().Message()));
    return Fail(st.error());
  }
  // Rolled back whatever happens: a function with side effects changes nothing.
  // A statement stopped at the cap leaves its transaction to the connection's
  // close: the handle is the console's own.
  if (!full) {
    database::ExpectFailures rollback;
    (void)run.ExecV("ROLLBACK", {});
  }
  return out;
}

}  // namespace tarvik::repository
