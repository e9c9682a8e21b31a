/*
 * Runs a statement on a held connection while a second thread polls the callback and kills the
 * statement once the answer is false. The three overrides all go through Watched, which takes the
 * connection at the first statement and keeps it until Release or destruction. The connection id
 * read at that point is what the kill names.
 */
#include "pkg/database/interruptible.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvik::database {

namespace {

Error Stopped() { return Error("statement dihentikan: permintaan sudah berakhir", ErrorKind::Cancelled); }

}  // namespace

Interruptible::Interruptible(Handle db, std::function<bool()> keep_going, std::chrono::milliseconds check)
    : db_(std::move(db)), keep_going_(std::move(keep_going)), check_(check) {}

Interruptible::~Interruptible() = default;

std::unique_ptr<Interruptible> Interruptible::Sibling() const {
  return std::make_unique<Interruptible>(db_, keep_going_, check_);
}

void Interruptible::Release() {
  conn_.reset();
  conn_id_ = 0;
}

template <class F>
auto Interruptible::Watched(F&& run) -> decltype(run(std::declval<Conn&>())) {
  if (!db_) return Fail("database tidak tersedia");
  if (keep_going_ && !keep_going_()) return std::unexpected(Stopped());
  if (!conn_) {
    auto c = db_->Acquire();
    if (!c) return std::unexpected(c.error());
    auto id = (*c)->QueryRow("SELECT CONNECTION_ID()");
    if (!id) return std::unexpected(id.error());
    conn_ = std::move(*c);
    // 0 stands for an unknown id: with nothing to name in a kill, the statement runs unwatched.
    conn_id_ = *id && !(**id)[0].IsNull() ? (**id)[0].AsInt() : 0;
  }
  if (!keep_going_ || conn_id_ <= 0) return run(*conn_);

  std::mutex mu;
  std::condition_variable cv;
  bool done = false, killed = false;
  std::thread watcher([&] {
    std::unique_lock lock(mu);
    while (!done) {
      // True as soon as done is set, so a 5 ms statement does not wait out a 200 ms check.
      if (cv.wait_for(lock, check_, [&] { return done; })) break;
      lock.unlock();
      bool go = keep_going_();
      lock.lock();
      // The lock was dropped for the callback, so the statement may have ended meanwhile.
      if (go || done) continue;
      // The id is a number read from the server, never text from a request.
      (void)db_->Exec("KILL QUERY " + std::to_string(conn_id_));
      // The kill is sent with mu held: the caller cannot set done and return first, so it cannot
      // hit a later statement on this connection.
      killed = true;
      break;
    }
  });
  auto result = run(*conn_);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  watcher.join();
  if (killed) return std::unexpected(Stopped());
  return result;
}

Result<ExecResult> Interruptible::ExecV(std::string_view sql, const std::vector<Param>& args) {
  return Watched([&](Conn& c) { return c.ExecV(sql, args); });
}

Result<Rows> Interruptible::QueryV(std::string_view sql, const std::vector<Param>& args) {
  return Watched([&](Conn& c) { return c.QueryV(sql, args); });
}

Status Interruptible::QueryEachV(std::string_view sql, const std::vector<Param>& args,
                                 const std::function<bool(const Row&)>& each) {
  return Watched([&](Conn& c) { return c.QueryEachV(sql, args, each); });
}

}  // namespace tarvik::database
