// Rows of bound values kept in one buffer, and a run-wide read split into parts
// by key: a form reads its source once for every office and each office task
// takes its own part.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/database/database.h"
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

// The parts of one run-wide read by key. `read` is the read's outcome; a stopped
// or failed read holds no rows any task may take as complete.
struct RunParts {
  Status read;
  bool stopped = false;

  void Add(const std::string& key, const std::vector<database::Param>& row) { parts_[key].Add(row); }
  // The part of the key, handed out once (empty when none or taken).
  PackedRows Take(const std::string& key);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, PackedRows> parts_;
};

// A run-wide read made of several reads side by side (sources, or id ranges of
// one): a task takes its part of each, in their order.
struct SplitParts {
  Status read;  // the first failed read's outcome, in their order
  bool stopped = false;
  std::deque<RunParts> reads;
};

// One read of a SplitParts: a condition ("" or " AND <alias>.id ...") and its bounds.
struct IdRange {
  std::string condition;
  std::vector<database::Param> bounds;
};

// The id ranges a month's read of a wide history table is split into: ranges
// met in id order give the rows of one scan in its order. One empty range when
// the table is narrow, not keyed by `id`, or cannot be probed.
std::vector<IdRange> HistoryIdRanges(database::Executor& db, const std::string& schema, const std::string& table,
                                     const std::string& alias);

// Runs every read on a thread of its own, each with the calling thread's watch
// and filling its own parts (appended to `out.reads` in the given order); returns
// each read's outcome.
std::vector<Status> ReadSideBySide(SplitParts& out, const std::vector<std::function<Status(RunParts&)>>& reads);

}  // namespace tarvik::service::lapbul
