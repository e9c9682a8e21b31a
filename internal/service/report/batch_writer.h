// Writes a computation's batches on threads of their own while the job's thread
// reads on, so the source read never waits for an insert; a bounded queue holds
// the reader back when the writes fall behind.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "internal/service/report/job.h"
#include "internal/service/report/task_turn.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

class BatchWriter {
 public:
  // One write (its batch held by the closure); runs on a writer thread.
  using Write = std::function<Status()>;

  // `threads` writers (one keeps the rows in the order they were put), each
  // under the job's statement watch; at most `queued` writes wait.
  BatchWriter(Job& job, int threads, size_t queued = 10);
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Blocks while the queue is full. Writes after a failure are dropped.
  void Put(Write w);
  // True once a write failed (the reader may stop).
  bool Failed();
  // Waits for every write; the first failure.
  Status Finish();

 private:
  bool Take(Write* out);

  Job& job_;
  size_t cap_;
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Write> q_;
  bool closed_ = false;
  Status first_;
  // Each runs under the job's statement watch (batch_writer.cpp).
  database::WatchedThreads threads_;
};

}  // namespace tarvik::service::report
