// Rows of bound values kept in one buffer, and a run-wide read split into parts
// by key: a form reads its source once for every office and each office task
// takes its own part.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

}  // namespace tarvik::service::lapbul
