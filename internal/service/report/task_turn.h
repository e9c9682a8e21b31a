// The ids of a parallel run's rows in the order of its plan (offices in code
// order, each with its products in order), whichever task ends first: each
// task reads and computes beside the others and waits only to number its rows,
// in its turn, after every task before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// The highest id of the table (0 when empty), from which a computation numbers
// the rows it writes; a failed read counts on the job.
Result<int64_t> LastId(database::Executor& db, const std::string& table);

class TaskOrder;

// One task's turn in its run. The turn ends when it is taken or dropped: a task
// that returns without taking it passes it on with no rows. Movable, not
// copyable; one task uses it.
class TaskTurn {
 public:
  TaskTurn(TaskTurn&&) noexcept;
  TaskTurn& operator=(TaskTurn&&) noexcept;
  TaskTurn(const TaskTurn&) = delete;
  TaskTurn& operator=(const TaskTurn&) = delete;
  ~TaskTurn();

  // Waits until every earlier task's turn has ended, then calls `count` (in the
  // turn, so it may rely on what the earlier tasks took) and gives the first of
  // that many ids: past the table's highest id when the run first took one
  // (`last`, asked once per run) and past every earlier task's rows. A failure
  // of `last` is returned and ends the turn; a later task asks again. A turn is
  // taken once.
  Result<int64_t> Take(const std::function<Result<int64_t>()>& last, const std::function<int64_t()>& count);
  // The table's highest id read with LastId.
  Result<int64_t> Take(database::Executor& db, const std::string& table, const std::function<int64_t()>& count) {
    return Take([&] { return LastId(db, table); }, count);
  }
  Result<int64_t> Take(database::Executor& db, const std::string& table, int64_t count) {
    return Take(db, table, [count] { return count; });
  }
  // Ends the turn with no rows (what the destructor does when it was not taken).
  void Pass();

 private:
  friend class TaskOrder;
  struct State;
  TaskTurn(std::shared_ptr<State> state, size_t index) : state_(std::move(state)), index_(index) {}
  void End();  // under the state's lock

  std::shared_ptr<State> state_;
  size_t index_ = 0;
  bool ended_ = true;
};

// The turns of one run's tasks, by their place in the plan. Every turn handed
// out must end (each task's turn ends when the task returns), or the later
// tasks wait for it. Safe for concurrent use.
class TaskOrder {
 public:
  explicit TaskOrder(size_t tasks);
  // The turn of the task at `index` (below the number of tasks), once.
  TaskTurn Turn(size_t index);

 private:
  std::shared_ptr<TaskTurn::State> state_;
};

}  // namespace tarvik::service::report
