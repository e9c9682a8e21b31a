/*
 * Gives tasks that run side by side their row ids in task order. Each task holds a TaskTurn on one
 * shared State, and Take waits until all earlier turns have ended, reserves a block of ids and
 * ends its own. A turn dropped without Take ends in its destructor, so later tasks are not left
 * waiting.
 */
#include "internal/service/report/task_turn.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik::service::report {

Result<int64_t> LastId(database::Executor& db, const std::string& table) {
  auto r = db.QueryRow("SELECT IFNULL(MAX(id), 0) FROM " + table);
  if (!r) return std::unexpected(r.error());
  return *r ? (**r)[0].AsInt() : 0;
}

struct TaskTurn::State {
  explicit State(size_t tasks) : ended(tasks, false) {}
  std::mutex mu;
  std::condition_variable moved;
  std::vector<bool> ended;
  size_t next = 0;              // the first task whose turn has not ended
  std::optional<int64_t> last;  // the last id handed out
};

TaskTurn::TaskTurn(TaskTurn&& o) noexcept
    : state_(std::move(o.state_)), index_(o.index_), ended_(std::exchange(o.ended_, true)) {}

TaskTurn& TaskTurn::operator=(TaskTurn&& o) noexcept {
  if (this != &o) {
    // The turn held so far is ended before it is replaced, or the tasks behind it would wait
    // forever.
    Pass();
    state_ = std::move(o.state_);
    index_ = o.index_;
    ended_ = std::exchange(o.ended_, true);
  }
  return *this;
}

TaskTurn::~TaskTurn() { Pass(); }

// The caller holds the mutex. Turns may end out of order: if task 1 ends first, `next` stays at 0,
// and when task 0 ends it moves straight to 2.
void TaskTurn::End() {
  ended_ = true;
  auto& s = *state_;
  s.ended[index_] = true;
  while (s.next < s.ended.size() && s.ended[s.next]) ++s.next;
  s.moved.notify_all();
}

void TaskTurn::Pass() {
  if (ended_ || !state_) return;
  std::lock_guard lock(state_->mu);
  End();
}

Result<int64_t> TaskTurn::Take(const std::function<Result<int64_t>()>& last_id, const std::function<int64_t()>& count) {
  if (ended_ || !state_) return Fail("giliran penomoran baris sudah dipakai");
  auto& s = *state_;
  std::unique_lock lock(s.mu);
  s.moved.wait(lock, [&] { return s.next == index_; });
  if (!s.last) {
    auto last = last_id();
    if (!last) {
      // `last` stays empty, so the next task asks for the last id again.
      End();
      return std::unexpected(last.error());
    }
    s.last = *last;
  }
  // With a last id of 40 and a count of 3, this task gets 41 to 43 and the next starts at 44.
  const int64_t first = *s.last + 1;
  *s.last += count();
  End();
  return first;
}

TaskOrder::TaskOrder(size_t tasks) : state_(std::make_shared<TaskTurn::State>(tasks)) {}

TaskTurn TaskOrder::Turn(size_t index) {
  TaskTurn t(state_, index);
  t.ended_ = false;
  return t;
}

}  // namespace tarvik::service::report
