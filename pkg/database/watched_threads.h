// How the services start threads. A job's thread runs under the statement watch
// of the thread that starts it (database::WatchedThread, or these forms of it),
// so a stop kills its statements and its failed statements count for the job. A
// bare std::thread, std::jthread or std::async under internal/service is refused
// by tests/cmake/thread_starts_test.cpp.
#pragma once

#include <future>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::database {

// Threads of one body, each under the watch of the thread that started it,
// joined together: by Join, or when the pool is destroyed, so a body that
// returns early never leaves one running on its stack.
class WatchedThreads {
 public:
  WatchedThreads() = default;
  // `n` threads (none for n <= 0); the i-th runs body(i), or body() for a body
  // that takes no index.
  template <class Body>
  WatchedThreads(int n, Body body) {
    threads_.reserve(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
      if constexpr (std::is_invocable_v<Body&, int>)
        Add([body, i]() mutable { body(i); });
      else
        Add(body);
    }
  }
  ~WatchedThreads() { Join(); }
  WatchedThreads(const WatchedThreads&) = delete;
  WatchedThreads& operator=(const WatchedThreads&) = delete;

  // One more thread, running `fn`.
  template <class F>
  void Add(F fn) {
    threads_.push_back(WatchedThread(std::move(fn)));
  }
  // Waits for every thread started so far.
  void Join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::vector<std::jthread> threads_;
};

// `f()` on a thread of its own under the caller's watch, its result awaited
// through the future (as std::async's launch::async: the future's end waits).
template <class F>
auto WatchedAsync(F f) -> std::future<std::invoke_result_t<F&>> {
  return std::async(std::launch::async, [watch = CurrentWatch(), f = std::move(f)]() mutable {
    WatchScope scope(watch);
    return f();
  });
}

// A thread that outlives its caller and runs under no watch, whatever the
// caller's: a job's own thread (which puts the job's watch on itself around the
// body, and records the end outside it), a scheduler's run, a download. Throws
// std::system_error when no thread can start.
template <class F>
void DetachedThread(F fn) {
  std::thread(std::move(fn)).detach();
}

}  // namespace tarvik::database
