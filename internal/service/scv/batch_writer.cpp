/*
 * Lends each write a connection with its prepared statements, reusing an idle one before opening
 * another, and takes it back whatever status the write returned.
 */
#include "internal/service/scv/batch_writer.h"

namespace tarvik::service::scv {

Status InsertLanes::Run(const std::function<Status(database::PreparedInserts&)>& write) {
  std::unique_ptr<Lane> lane;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      lane = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!lane) {
    auto conn = db_.Acquire();
    if (!conn) return std::unexpected(conn.error());
    lane = std::make_unique<Lane>();
    lane->conn = std::move(*conn);
    lane->inserts = std::make_unique<database::PreparedInserts>(*lane->conn);
  }
  // Runs without mu_, so several writers can insert at once.
  Status st = write(*lane->inserts);
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(lane));
  return st;
}

}  // namespace tarvik::service::scv
