// The one progress record of backups and restores, read by the progress stream.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>

namespace tarvik::service {

struct BackupProgressState {
  std::string phase;  // "Backup" or "Restore"; empty before the first operation
  std::string table;  // empty at the end of an operation
  int64_t percent = 0;
  std::string message;
};

// Safe for concurrent use: Update replaces the whole state, Get copies it. Two
// operations at once write it in turn, so a reader sees whichever wrote last.
class BackupProgressTracker {
 public:
  void Update(const std::string& phase, const std::string& table, const std::string& message, int64_t percent);
  BackupProgressState Get() const;
  // {"phase","table","percent","message"} in that order.
  static std::string Marshal(const BackupProgressState& s);

 private:
  mutable std::shared_mutex mu_;
  BackupProgressState state_;
};

}  // namespace tarvik::service
