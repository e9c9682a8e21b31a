// Statements that stop with the request they serve: a client that went away or
// a passed deadline must not leave a long lookup running on the server.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "pkg/database/database.h"

namespace tarvik::database {

// An executor over `db` whose statements run on one held connection while a
// watcher asks keep_going() every `check`; once it answers false, the running
// statement is stopped from a second connection (KILL QUERY) and fails with
// kind Cancelled "statement dihentikan: permintaan sudah berakhir". A statement
// started after that fails at once with the same error. Belongs to one thread.
class Interruptible : public Executor {
 public:
  Interruptible(Handle db, std::function<bool()> keep_going,
                std::chrono::milliseconds check = std::chrono::milliseconds(200));
  ~Interruptible() override;

  // Another executor over the same handle and watcher, on a connection of its
  // own, for a statement run side by side from another thread.
  std::unique_ptr<Interruptible> Sibling() const;
  // Gives the held connection back to the pool (the next statement takes one
  // again), so that waiting on siblings never holds a connection they need.
  void Release();

  Result<ExecResult> ExecV(std::string_view sql, const std::vector<Param>& args) override;
  Result<Rows> QueryV(std::string_view sql, const std::vector<Param>& args) override;
  Status QueryEachV(std::string_view sql, const std::vector<Param>& args,
                    const std::function<bool(const Row&)>& each) override;

 private:
  template <class F>
  auto Watched(F&& run) -> decltype(run(std::declval<Conn&>()));

  Handle db_;
  std::function<bool()> keep_going_;
  std::chrono::milliseconds check_;
  std::unique_ptr<Conn> conn_;
  int64_t conn_id_ = 0;
};

}  // namespace tarvik::database
