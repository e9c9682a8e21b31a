/*
 * Runs a background thread that wakes once a minute, reads the wall clock as Jakarta time and
 * triggers the tasks whose stored hour and minute match. Start launches Loop, and each wake hands
 * InScheduleZone's result to CheckAndRunTasks, which rereads the configuration through the
 * scheduler service. The StopSignal is both the loop's timer and its way out, so raising it cuts a
 * wait short.
 */
#include "internal/scheduler/dynamic_scheduler.h"

#include <date/date.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>

#include "internal/service/scheduler_service.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/text/text.h"

namespace tarvik::scheduler {
namespace {

constexpr auto kInterval = std::chrono::seconds(60);

// Expects secs_of_day in 0..86399: 45296 gives 12:34:56. An offset of 25200 seconds is written as
// +07:00.
ZonedMinute Make(int y, unsigned mo, unsigned d, long long secs_of_day, long long offset_secs) {
  ZonedMinute z;
  z.day = static_cast<int>(d);
  z.hour = static_cast<int>(secs_of_day / 3600);
  z.minute = static_cast<int>(secs_of_day / 60 % 60);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02lld", y, mo, d, z.hour, z.minute, secs_of_day % 60);
  z.rfc3339 = buf;
  if (offset_secs == 0) {
    z.rfc3339 += "Z";
  } else {
    char sign = offset_secs < 0 ? '-' : '+';
    // The sign is split off first so that division and remainder work on a positive number: -12600
    // gives -03:30.
    long long a = offset_secs < 0 ? -offset_secs : offset_secs;
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, a / 3600, a / 60 % 60);
    z.rfc3339 += buf;
  }
  return z;
}

ZonedMinute FromLocalTime(date::local_seconds lt, std::chrono::seconds offset) {
  auto day = date::floor<date::days>(lt);
  date::year_month_day ymd{day};
  long long secs = (lt - day).count();
  return Make(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs,
              offset.count());
}

}  // namespace

void StopSignal::Raise() {
  {
    // Set under the lock, so a waiter cannot test the flag, miss the notification and then sleep
    // on.
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::Raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point t) const {
  std::unique_lock lock(mu_);
  // The predicate makes spurious wakeups harmless and returns at once when the signal was raised
  // before the wait began.
  return cv_.wait_until(lock, t, [&] { return raised_; });
}

ZonedMinute DynamicScheduler::InScheduleZone(std::chrono::system_clock::time_point t) {
  auto secs = date::floor<std::chrono::seconds>(t);
  if (auto offset = osx::JakartaOffset(t))
    return FromLocalTime(date::local_seconds{secs.time_since_epoch() + *offset}, *offset);
  // The machine's own zone, through the C library.
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm local = osx::LocalTime(tt), utc = osx::UTCTime(tt);
  auto as_local = [](const std::tm& tm) {
    return date::local_days{date::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday} +
           std::chrono::hours(tm.tm_hour) + std::chrono::minutes(tm.tm_min) + std::chrono::seconds(tm.tm_sec);
  };
  auto lt = as_local(local);
  // Both readings carry full dates, so the difference is right even when local time and UTC fall
  // on different days.
  auto offset = lt - as_local(utc);
  return FromLocalTime(lt, offset);
}

// A null stop is replaced by a private signal, so stop_ is never null in the other methods.
DynamicScheduler::DynamicScheduler(std::shared_ptr<service::SchedulerService> svc, std::shared_ptr<StopSignal> stop)
    : svc_(std::move(svc)), stop_(stop ? std::move(stop) : std::make_shared<StopSignal>()) {}

DynamicScheduler::~DynamicScheduler() {
  // Must come before the join, which would otherwise wait for a loop that nobody has told to end.
  // The thread is not joinable if Start was never called.
  stop_->Raise();
  if (thread_.joinable()) thread_.join();
}

void DynamicScheduler::Start() {
  // The zone database is read before the first tick
  (void)osx::JakartaOffset(std::chrono::system_clock::now());
  thread_ = std::thread([this] { Loop(); });
}

void DynamicScheduler::Stop() { stop_->Raise(); }

void DynamicScheduler::Loop() {
  logger::Print("⏰ [SCHEDULER] Dynamic Scheduler dimulai (Asia/Jakarta)...");
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps the spacing even when the wall clock is adjusted. The first check comes
  // 60 s after the start, not at once.
  auto next = Clock::now() + kInterval;
  for (;;) {
    if (stop_->WaitUntil(next)) return;
    CheckAndRunTasks(InScheduleZone(std::chrono::system_clock::now()));
    // Ticks missed during a long check collapse into one that fires at once.
    next += kInterval;
    // With a tick due at 60 s and a check ending at 200 s, next goes to 120 and then 180, which is
    // already past and fires immediately.
    auto now = Clock::now();
    while (next + kInterval <= now) next += kInterval;
  }
}

void DynamicScheduler::CheckAndRunTasks(const ZonedMinute& t) {
  auto configs = svc_->GetConfigs();
  if (!configs) {
    // Said once, not every minute, while the system database stays unreachable or unset.
    if (configs.error().Message() != read_failure_)
      logger::Printf("❌ [SCHEDULER] Jadwal task tidak terbaca: %v", configs.error());
    // Kept for comparison at the next tick; a different message is logged again.
    read_failure_ = configs.error().Message();
    return;
  }
  read_failure_.clear();
  for (const auto& c : *configs) {
    if (c.enabled == 0) continue;
    if (svc_->IsTaskRunning(c.task_name)) continue;
    bool at_time = c.hour == t.hour && c.minute == t.minute;
    // A schedule type other than these two, compared without regard to case, is never due.
    bool due = (text::EqualFold(c.schedule_type, "daily") && at_time) ||
               (text::EqualFold(c.schedule_type, "monthly") && c.day_of_month == t.day && at_time);
    if (!due) continue;
    logger::Printf("⏰ [SCHEDULER] Trigger otomatis task: %s pada %s", c.task_name, t.rfc3339);
    // A failed trigger is only logged, so the remaining tasks still get their turn.
    if (auto st = svc_->TriggerTask(c.task_name); !st)
      logger::Printf("❌ [SCHEDULER] Task %s tidak dapat dijalankan: %v", c.task_name, st.error());
  }
}

}  // namespace tarvik::scheduler
