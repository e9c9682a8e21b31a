/*
 * Holds the latest progress state under a lock, logs each update and renders a state as JSON.
 */
#include "internal/service/maintenance/backup_progress.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "pkg/logger/logger.h"

namespace tarvik::service {

void BackupProgressTracker::Update(const std::string& phase, const std::string& table, const std::string& message,
                                   int64_t percent) {
  {
    // The lock ends with this block, so readers never wait for the log call below.
    std::unique_lock lock(mu_);
    state_ = BackupProgressState{phase, table, percent, message};
  }
  if (!table.empty())
    logger::Printf("💾 [BACKUP/RESTORE] %s [%s] %d%% - %s", phase, table, percent, message);
  else
    logger::Printf("💾 [BACKUP/RESTORE] %s %d%% - %s", phase, percent, message);
}

BackupProgressState BackupProgressTracker::Get() const {
  std::shared_lock lock(mu_);
  return state_;
}

std::string BackupProgressTracker::Marshal(const BackupProgressState& s) {
  // The ordered type keeps insertion order; plain json would sort the keys and put message first.
  nlohmann::ordered_json j;
  j["phase"] = s.phase;
  j["table"] = s.table;
  j["percent"] = s.percent;
  j["message"] = s.message;
  return j.dump();
}

}  // namespace tarvik::service
