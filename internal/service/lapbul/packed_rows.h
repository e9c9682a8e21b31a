// Rows of bound values kept in one buffer, and a month's read in id ranges on
// several connections whose rows are taken in the order of one scan: a form
// reads its source once for every office and writes while it reads.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/database/watched_threads.h"
#include "pkg/database/value.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

// Rows in the order added, a few bytes per value (no object per value or row).
class PackedRows {
 public:
  void Add(const std::vector<database::Param>& row);
  size_t size() const { return rows_; }
  // Each row in the order added; each returns false to stop.
  void ForEach(const std::function<bool(std::vector<database::Param>&)>& each) const;

 private:
  std::string buf_;
  size_t rows_ = 0;
};

// How a case-blind, pad-space collation sees a key: trailing spaces dropped,
// ASCII letters in capitals.
std::string CollationKey(std::string_view v);

// One read of a wide month: a condition ("" or " AND <alias>.id ...") and its
// bounds, and the order its rows are read in (" ORDER BY <alias>.id", or "").
struct IdRange {
  std::string condition;
  std::vector<database::Param> bounds;
  std::string order;
};

// " ORDER BY <alias>.id" when the table's primary key leads with `id`, else ""
// (also when it cannot be probed): rows numbered as read come in the order of
// one scan of the table whatever plan the server picks (a join's driving table,
// an index on the date), so every run numbers them alike.
std::string IdOrder(database::Executor& db, const std::string& schema, const std::string& table,
                    const std::string& alias);

// The id ranges the read of one day (`tanggal` = date) of a wide history table
// is split into, each read in id order (IdOrder): ranges met in id order give
// the rows of one scan in its order. Cut from the day's own ids where an index
// leads with `tanggal` (the history holds many days), else from the whole
// table's. One range without bounds when the span is narrow, the table not
// keyed by `id` (read then in the server's order), or it cannot be probed.
std::vector<IdRange> HistoryIdRanges(database::Executor& db, const std::string& schema, const std::string& table,
                                     const std::string& alias, const std::string& date, int parts);

// Runs the reads on `readers` threads (each under the calling thread's watch),
// every thread taking the next read in order when its own ends, and hands each
// read's rows to `take` on the calling thread, in the reads' order, as soon as
// that read and all before it have ended; so the caller works on the first rows
// while the later ones are read. A read fills its `Rows` and ends early (its
// rows then unused) once `halt` is set. A read starts only within `readers` +
// `ahead` of the one awaited, which bounds the rows held. Stops at the first
// failed read (in order) or when `take` gives false; gives the failed read's
// outcome.
template <class Rows>
Status ReadInOrder(const std::vector<std::function<Status(Rows& rows, const std::atomic<bool>& halt)>>& reads,
                   int readers, size_t ahead, const std::function<bool(Rows& rows)>& take) {
  const size_t n = reads.size();
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::optional<Rows>> ended(n);
  std::vector<Status> outcome(n);
  size_t next = 0, awaited = 0;
  std::atomic<bool> halt{false};
  const size_t window = static_cast<size_t>(std::max(readers, 1)) + ahead;
  database::WatchedThreads threads(std::max(readers, 1), [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return halt || next >= n || next < awaited + window; });
        if (halt || next >= n) return;
        i = next++;
      }
      Rows rows{};
      Status st = reads[i](rows, halt);
      std::lock_guard lock(mu);
      outcome[i] = std::move(st);
      ended[i].emplace(std::move(rows));
      changed.notify_all();
    }
  });
  Status result;
  for (size_t i = 0; i < n; ++i) {
    Rows rows{};
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return ended[i].has_value(); });
      rows = std::move(*ended[i]);
      ended[i].reset();
      if (!outcome[i]) result = outcome[i];
    }
    const bool go_on = result && !halt && take(rows);
    std::lock_guard lock(mu);
    awaited = i + 1;
    if (!go_on) halt = true;
    changed.notify_all();
    if (!go_on) break;
  }
  threads.Join();
  return result;
}

}  // namespace tarvik::service::lapbul
