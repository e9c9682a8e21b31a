// The connections a computation's writers insert through, each keeping its
// insert statements prepared (database::PreparedInserts).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// A write takes an idle lane, or opens one when none is idle, and gives it
// back, so a run of many batches prepares each statement once per lane instead
// of once per batch. Safe for concurrent use; the handle must outlive it, and
// the lanes' connections go back to the pool when it is destroyed.
class InsertLanes {
 public:
  // At most `most` lanes: a write waits for an idle one beyond that, so lanes
  // kept for a whole run never take the connections its reads need.
  explicit InsertLanes(database::DB& db, size_t most = SIZE_MAX) : db_(db), most_(most) {}

  // Runs `write` on a lane; fails when no connection can be had.
  Status Run(const std::function<Status(database::PreparedInserts&)>& write);
  // `rows` under `head` ("INSERT INTO t (a, b) VALUES ") on a lane.
  Status Insert(const std::string& head, const std::vector<std::vector<database::Param>>& rows);

 private:
  struct Lane {  // the statements go before their connection
    std::unique_ptr<database::Conn> conn;
    std::unique_ptr<database::PreparedInserts> inserts;
  };
  database::DB& db_;
  const size_t most_;
  std::mutex mu_;
  std::condition_variable freed_;
  size_t open_ = 0;
  std::vector<std::unique_ptr<Lane>> idle_;
};

}  // namespace tarvik::service::report
