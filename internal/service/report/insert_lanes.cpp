/*
 * Lends connections with prepared inserts to concurrent writers. Run takes or opens a lane, calls
 * the caller's function on it without holding the lock and puts the lane back; Insert is a Run
 * that writes one set of rows.
 */
#include "internal/service/report/insert_lanes.h"

namespace tarvik::service::report {

Status InsertLanes::Run(const std::function<Status(database::PreparedInserts&)>& write) {
  std::unique_ptr<Lane> lane;
  {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < most_; });
    if (!idle_.empty()) {
      lane = std::move(idle_.back());
      idle_.pop_back();
    } else {
      // Counted before the lock is given up, so concurrent openers cannot pass `most_` while their
      // connections are still being acquired.
      ++open_;
    }
  }
  if (!lane) {
    auto conn = db_.Acquire();
    if (!conn) {
      std::lock_guard lock(mu_);
      --open_;
      freed_.notify_one();
      return std::unexpected(conn.error());
    }
    lane = std::make_unique<Lane>();
    lane->conn = std::move(*conn);
    lane->inserts = std::make_unique<database::PreparedInserts>(*lane->conn);
  }
  Status st = write(*lane->inserts);
  std::lock_guard lock(mu_);
  // A failed write gives its lane back too.
  idle_.push_back(std::move(lane));
  freed_.notify_one();
  return st;
}

Status InsertLanes::Insert(const std::string& head, const std::vector<std::vector<database::Param>>& rows) {
  return Run([&](database::PreparedInserts& ins) -> Status {
    if (auto res = ins.InsertRows(head, rows); !res) return std::unexpected(res.error());
    return {};
  });
}

}  // namespace tarvik::service::report
