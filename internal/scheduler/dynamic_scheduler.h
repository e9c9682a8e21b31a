// The minute loop that starts every switched-on task when its minute comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tarvik::service {
class SchedulerService;
}

namespace tarvik::scheduler {

// Raised once, seen by every waiter; safe for concurrent use.
class StopSignal {
 public:
  void Raise();
  bool Raised() const;
  // Waits until the time or the signal; true when the signal is raised.
  bool WaitUntil(std::chrono::steady_clock::time_point t) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

// A moment as the schedule reads it: in "Asia/Jakarta".
struct ZonedMinute {
  int day = 0;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  std::string rfc3339;  // with the zone's offset, seconds included
};

// One loop per process. Every 60 s from Start it checks the task table against
// the current minute in the zone and triggers the due tasks through its own
// service (whose running set skips tasks still running there).
class DynamicScheduler {
 public:
  DynamicScheduler(std::shared_ptr<service::SchedulerService> svc, std::shared_ptr<StopSignal> stop);
  // Raises the stop signal and waits for the loop to end.
  ~DynamicScheduler();

  // Starts the loop in a thread of its own and returns at once. Called once.
  void Start();
  // Raises the stop signal; the loop ends at its next wait.
  void Stop();

  // One check of every task against the moment.
  void CheckAndRunTasks(const ZonedMinute& t);

  // The moment in "Asia/Jakarta" (its rule where the machine has no zone
  // database; the machine's zone for a moment before that rule began).
  static ZonedMinute InScheduleZone(std::chrono::system_clock::time_point t);

 private:
  void Loop();

  std::shared_ptr<service::SchedulerService> svc_;
  std::shared_ptr<StopSignal> stop_;
  std::thread thread_;
  // The schedule's last read failure, logged once until it changes or a read succeeds.
  std::string read_failure_;
};

}  // namespace tarvik::scheduler
