// The SCV computations write on the shared batch writers.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/service/report/batch_writer.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::scv {

using report::BatchWriter;
using report::LastId;

// Writers of a computation that numbers its rows itself (so the rows keep the
// read's order and ids whichever writer inserts them).
inline constexpr int kNumberedWriters = 4;

// The connections a computation's writers insert through, each keeping its
// insert statements prepared (database::PreparedInserts): a write takes an
// idle one, or opens one when none is idle, and gives it back, so a run of many
// batches prepares each statement once per writer instead of once per batch.
// Safe for concurrent use; the handle must outlive it.
class InsertLanes {
 public:
  explicit InsertLanes(database::DB& db) : db_(db) {}

  // Runs `write` on a lane; fails when no connection can be had.
  Status Run(const std::function<Status(database::PreparedInserts&)>& write);

 private:
  struct Lane {  // the statements go before their connection
    std::unique_ptr<database::Conn> conn;
    std::unique_ptr<database::PreparedInserts> inserts;
  };
  database::DB& db_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Lane>> idle_;
};

}  // namespace tarvik::service::scv
