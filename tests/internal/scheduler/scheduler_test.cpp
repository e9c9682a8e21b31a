/*
 * Tests the task scheduler from its table up to its loop, together with the time conversions it
 * relies on. A typical test inserts task rows, starts runs through the service or through a loop
 * check given a hand-made minute, and then reads the row and the captured log. A run goes on after
 * the call that started it, so WaitIdle has to come before a row is read for its outcome. The
 * running set belongs to one service object, while the table is shared by the services of a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/manager.h"
#include "internal/repository/mysql/local_time.h"
#include "internal/repository/mysql/scheduler_repository.h"
#include "internal/scheduler/dynamic_scheduler.h"
#include "internal/service/scheduler_service.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Collects what the logger would write to stderr for as long as the object lives. The logger is
// given a pointer to the member, so the destructor has to take it back before the string goes
// away. The tests declare it ahead of the service or loop, so it is destroyed after them.
class LogCapture {
 public:
  LogCapture() { logger::SetStderrForTest(&text_); }
  ~LogCapture() { logger::SetStderrForTest(nullptr); }
  std::string Text() const { return text_; }

 private:
  std::string text_;
};

// A system database holding the task table, and a service for the tests.
class SchedulerDB : public ::testing::Test {
 protected:
  // The order matters: the repository needs the pool, the service needs the repository, and the
  // table must exist before AddTask can insert. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    pool_ = std::make_shared<database::DBPool>(dbs_.main, dbs_.sys, nullptr);
    cfg_ = std::make_shared<config::Manager>("unused.json", dbs_.Config());
    repo_ = std::make_shared<repository::SchedulerRepository>(pool_);
    ASSERT_TRUE(NewService()->EnsureTable());
  }

  // Each call gives a service with its own running set over the same table. Tests that must catch
  // a run in progress pass a longer pause, 300 or 500 ms, instead of the short default.
  std::shared_ptr<service::SchedulerService> NewService(std::chrono::milliseconds pause = 20ms) {
    return std::make_shared<service::SchedulerService>(cfg_, repo_, pause);
  }

  // The run columns and period_mode are left out, so they start as NULL; a later non-NULL
  // last_status therefore proves a run. A failed assertion here leaves this helper but not the
  // calling test.
  void AddTask(const std::string& name, int enabled, const std::string& type, int day, int hour, int minute) {
    auto r = dbs_.sys->Exec(
        "INSERT INTO sys_scheduler_config (task_name, description, enabled, schedule_type, day_of_month, hour, "
        "minute) VALUES (?, ?, ?, ?, ?, ?, ?)",
        name, "uji " + name, enabled, type, day, hour, minute);
    ASSERT_TRUE(r) << r.error().Message();
  }

  // Uses EXPECT because ASSERT cannot return from a function that has a value to give. A missing
  // row fails the test and yields an empty Row.
  database::Row Task(const std::string& name) {
    auto r = dbs_.sys->QueryRow("SELECT * FROM sys_scheduler_config WHERE task_name = ?", name);
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : database::Row();
  }

  // Runs end on their own; the tests only wait for them before reading rows.
  static void WaitIdle(service::SchedulerService& svc, const std::vector<std::string>& names) {
    // A thousand rounds of 10 ms give the runs about ten seconds to end before the test fails.
    for (int i = 0; i < 1000; ++i) {
      bool any = false;
      for (const auto& n : names) any = any || svc.IsTaskRunning(n);
      if (!any) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "runs did not end";
  }

  testsupport::TempDatabases dbs_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::SchedulerRepository> repo_;
};

// An empty table is a successful read with no entries, not an error.
TEST_F(SchedulerDB, EmptyTableListsNoTasks) {
  auto list = NewService()->GetConfigs();
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_TRUE(list->empty());
  // A second set-up leaves the table alone.
  EXPECT_TRUE(NewService()->EnsureTable());
}

TEST_F(SchedulerDB, UpdateWritesEveryColumnFromTheRequest) {
  AddTask("LAPBUL", 1, "monthly", 5, 2, 15);
  auto svc = NewService();
  // The row starts as monthly, 5, 2, 15. Empty and zero values must overwrite these rather than
  // count as "not given", which the checks below confirm column by column.
  ASSERT_TRUE(svc->UpdateConfig("LAPBUL", 1, "", 0, 0, 0, std::nullopt));
  // An unknown name is refused with NotFound, and the list size of 1 below shows that no row was
  // inserted for it.
  auto unknown = svc->UpdateConfig("TIDAK_ADA", 1, "daily", 1, 1, 1, "CURRENT_MONTH");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(ErrorKind::NotFound));
  EXPECT_EQ(unknown.error().Message(), "Task TIDAK_ADA tidak ditemukan");

  auto list = svc->GetConfigs();
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->size(), 1u);
  const auto& c = (*list)[0];
  EXPECT_EQ(c.task_name, "LAPBUL");
  EXPECT_EQ(c.description, "uji LAPBUL");
  EXPECT_EQ(c.enabled, 1);
  EXPECT_EQ(c.schedule_type, "");
  EXPECT_EQ(c.day_of_month, 0);
  EXPECT_EQ(c.hour, 0);
  EXPECT_EQ(c.minute, 0);
  EXPECT_EQ(c.period_mode, std::nullopt);
  EXPECT_EQ(c.last_run, std::nullopt);
  EXPECT_EQ(c.last_status, std::nullopt);
}

TEST_F(SchedulerDB, RowWithNullScheduleFailsTheWholeList) {
  AddTask("LAPBUL", 1, "monthly", 5, 2, 15);
  ASSERT_TRUE(dbs_.sys->Exec("INSERT INTO sys_scheduler_config (task_name, hour) VALUES ('SLIK', NULL)"));
  // The good LAPBUL row does not help: one unreadable row makes the whole call fail instead of
  // being skipped.
  EXPECT_FALSE(NewService()->GetConfigs());
}

TEST_F(SchedulerDB, SecondRunOfARunningTaskIsRefusedUntilTheFirstEnds) {
  // Added switched off: a manual trigger does not look at the enabled flag.
  AddTask("LAPBUL", 0, "monthly", 1, 1, 0);
  LogCapture logs;
  // The 300 ms pause keeps the first run going while the second is asked for.
  auto svc = NewService(300ms);
  ASSERT_TRUE(svc->TriggerTask("LAPBUL"));
  auto second = svc->TriggerTask("LAPBUL");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "task LAPBUL sedang berjalan");
  EXPECT_TRUE(second.error().Is(ErrorKind::Conflict));
  // Another instance keeps its own running set.
  auto other = NewService();
  EXPECT_FALSE(other->IsTaskRunning("LAPBUL"));
  // The running set compares names with their letter case.
  EXPECT_FALSE(svc->IsTaskRunning("lapbul"));

  WaitIdle(*svc, {"LAPBUL"});
  // Nothing was started on this instance, so the wait returns at once.
  WaitIdle(*other, {"LAPBUL"});
  database::Row row = Task("LAPBUL");
  EXPECT_EQ(row["last_status"].Text(), "SUCCESS");
  EXPECT_TRUE(row["last_error"].IsNull());
  EXPECT_FALSE(row["last_run"].IsNull());
  EXPECT_THAT(logs.Text(), HasSubstr("⏰ [SCHEDULER] Menjalankan task: LAPBUL..."));
  EXPECT_THAT(logs.Text(), HasSubstr("✅ [SCHEDULER] Task LAPBUL selesai dijalankan."));

  // The name must leave the running set when a run ends, or this trigger would be refused as well.
  EXPECT_TRUE(svc->TriggerTask("LAPBUL"));
  WaitIdle(*svc, {"LAPBUL"});
}

TEST_F(SchedulerDB, RunOfAnUnknownTaskIsRefusedAndStartsNothing) {
  AddTask("LAPBUL", 1, "daily", 1, 1, 0);
  LogCapture logs;
  auto svc = NewService();
  auto run = svc->TriggerTask("GHOST");
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().Is(ErrorKind::NotFound));
  EXPECT_EQ(run.error().Message(), "Task GHOST tidak ditemukan");
  EXPECT_FALSE(svc->IsTaskRunning("GHOST"));
  // The existing task is untouched, and no log line mentions the refused name.
  EXPECT_TRUE(Task("LAPBUL")["last_status"].IsNull());
  EXPECT_THAT(logs.Text(), Not(HasSubstr("GHOST")));
}

// NOW() wrote the time in the database session's zone, which need not be the machine's.
TEST_F(SchedulerDB, LastRunIsAnsweredAsTheInstantTheDatabaseWrote) {
  AddTask("LAPBUL", 1, "daily", 1, 1, 0);
  ASSERT_TRUE(dbs_.sys->Exec("UPDATE sys_scheduler_config SET last_run = '2026-01-31 01:30:05'"));
  // The database works out the expected instant from its own session zone, so the test holds
  // whatever that zone is. With +07:00, for example, 01:30:05 on the 31st becomes
  // 2026-01-30T18:30:05Z.
  auto at = dbs_.sys->QueryRow(
      "SELECT DATE_FORMAT(CONVERT_TZ('2026-01-31 01:30:05', @@session.time_zone, '+00:00'), '%Y-%m-%dT%H:%i:%sZ')");
  ASSERT_TRUE(at && *at);
  auto list = NewService()->GetConfigs();
  ASSERT_TRUE(list);
  ASSERT_TRUE((*list)[0].last_run);
  EXPECT_EQ(*(*list)[0].last_run, (**at)[0].Text());
}

TEST(SchedulerNoDB, EveryOperationNeedsTheSystemDatabase) {
  // None of the three connections is set, so each operation has to answer with the same message
  // instead of using a null one.
  auto pool = std::make_shared<database::DBPool>(nullptr, nullptr, nullptr);
  auto cfg = std::make_shared<config::Manager>("unused.json", config::DefaultConfig());
  service::SchedulerService svc(cfg, std::make_shared<repository::SchedulerRepository>(pool));
  const std::string want = "database sys belum terhubung";
  EXPECT_EQ(svc.EnsureTable().error().Message(), want);
  EXPECT_EQ(svc.GetConfigs().error().Message(), want);
  EXPECT_EQ(svc.UpdateConfig("LAPBUL", 1, "daily", 1, 1, 1, std::nullopt).error().Message(), want);
  // The loop's check does nothing without it.
  scheduler::DynamicScheduler loop(
      std::make_shared<service::SchedulerService>(cfg, std::make_shared<repository::SchedulerRepository>(pool)),
      std::make_shared<scheduler::StopSignal>());
  loop.CheckAndRunTasks({.day = 1, .hour = 1, .minute = 0, .rfc3339 = "x"});
}

TEST_F(SchedulerDB, CheckTriggersExactlyTheDueTasks) {
  struct Case {
    const char* name;
    int enabled;
    const char* type;
    int day, hour, minute;
    bool due;  // at day 30, 01:30
  };
  // The type is compared without letter case, and enabled 2 counts as on. A daily task ignores its
  // day, so day 7 still runs on the 30th. A monthly task needs the exact day: 31 does not move to
  // the last day of April, and 0 and 32 match nothing. A weekly type is not run.
  const std::vector<Case> tasks = {
      {"DAILY_MIXED_CASE", 1, "DaIlY", 7, 1, 30, true}, {"MONTHLY_TODAY", 1, "monthly", 30, 1, 30, true},
      {"MONTHLY_UPPER", 2, "MONTHLY", 30, 1, 30, true}, {"MONTHLY_31", 1, "monthly", 31, 1, 30, false},
      {"MONTHLY_0", 1, "monthly", 0, 1, 30, false},     {"MONTHLY_32", 1, "monthly", 32, 1, 30, false},
      {"SWITCHED_OFF", 0, "daily", 1, 1, 30, false},    {"WEEKLY", 1, "weekly", 30, 1, 30, false},
      {"NEXT_MINUTE", 1, "daily", 30, 1, 31, false},    {"OTHER_HOUR", 1, "daily", 30, 13, 30, false},
  };
  std::vector<std::string> names;
  for (const auto& t : tasks) {
    AddTask(t.name, t.enabled, t.type, t.day, t.hour, t.minute);
    names.push_back(t.name);
  }
  LogCapture logs;
  auto svc = NewService();
  scheduler::DynamicScheduler loop(svc, std::make_shared<scheduler::StopSignal>());
  loop.CheckAndRunTasks({.day = 30, .hour = 1, .minute = 30, .rfc3339 = "2026-04-30T01:30:00+07:00"});
  // Waits on every name, due or not, so that a task started by mistake has also written its row
  // before the checks.
  WaitIdle(*svc, names);
  for (const auto& t : tasks) {
    database::Row row = Task(t.name);
    EXPECT_EQ(!row["last_status"].IsNull(), t.due) << t.name;
    // The name stands between the colon and "pada", so one task's line cannot pass for another's.
    // The time text is the one handed to the check.
    std::string line =
        std::string("⏰ [SCHEDULER] Trigger otomatis task: ") + t.name + " pada 2026-04-30T01:30:00+07:00";
    if (t.due)
      EXPECT_THAT(logs.Text(), HasSubstr(line));
    else
      EXPECT_THAT(logs.Text(), Not(HasSubstr(line)));
  }
}

TEST_F(SchedulerDB, CheckSkipsATaskStillRunningInTheLoopService) {
  // Due at exactly the minute checked below, so only the run in progress can hold it back.
  AddTask("LAPBUL", 1, "daily", 1, 1, 30);
  LogCapture logs;
  auto svc = NewService(500ms);
  ASSERT_TRUE(svc->TriggerTask("LAPBUL"));
  // The loop gets the same service that started the run; another instance would have its own
  // running set and would not see it.
  scheduler::DynamicScheduler loop(svc, std::make_shared<scheduler::StopSignal>());
  loop.CheckAndRunTasks({.day = 1, .hour = 1, .minute = 30, .rfc3339 = "t"});
  EXPECT_THAT(logs.Text(), Not(HasSubstr("Trigger otomatis task: LAPBUL")));
  WaitIdle(*svc, {"LAPBUL"});
}

// A tick that cannot read the schedule runs nothing, and says so instead of
// passing over the failure unseen; the same failure at the next tick is not
// said again.
TEST_F(SchedulerDB, CheckThatCannotReadTheScheduleLogsTheFailureOnce) {
  // Dropping the table is what makes the schedule unreadable.
  ASSERT_TRUE(dbs_.sys->Exec("DROP TABLE sys_scheduler_config"));
  LogCapture logs;
  scheduler::DynamicScheduler loop(NewService(), std::make_shared<scheduler::StopSignal>());
  loop.CheckAndRunTasks({.day = 1, .hour = 1, .minute = 30, .rfc3339 = "t"});
  EXPECT_THAT(logs.Text(), HasSubstr("❌ [SCHEDULER] Jadwal task tidak terbaca: "));
  const std::string first = logs.Text();
  // One minute later the read fails in the same way, and the log must stay exactly as it was.
  loop.CheckAndRunTasks({.day = 1, .hour = 1, .minute = 31, .rfc3339 = "t"});
  EXPECT_EQ(logs.Text(), first);
}

// The zone is seven hours ahead of UTC, so the day can differ from the UTC day: 18:30:05 on 30
// January becomes 01:30:05 on the 31st. Seconds stay in the text but do not round the minute, so
// 00:00:59 UTC is 07:00.
TEST(ScheduleZone, MomentsAreReadInJakartaTime) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    sys_seconds utc;
    int day, hour, minute;
    const char* text;
  };
  // Builds a UTC time point from calendar parts, independent of the machine's zone.
  auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / mo / d} + hours(h) + minutes(mi) + seconds(s);
  };
  const std::vector<Case> cases = {
      {"next day in Jakarta", at(2026, 1, 30, 18, 30, 5), 31, 1, 30, "2026-01-31T01:30:05+07:00"},
      {"same day", at(2026, 3, 1, 0, 0, 59), 1, 7, 0, "2026-03-01T07:00:59+07:00"},
      {"year end", at(2026, 12, 31, 17, 0, 0), 1, 0, 0, "2027-01-01T00:00:00+07:00"},
  };
  for (const auto& c : cases) {
    scheduler::ZonedMinute z = scheduler::DynamicScheduler::InScheduleZone(c.utc);
    EXPECT_EQ(z.day, c.day) << c.name;
    EXPECT_EQ(z.hour, c.hour) << c.name;
    EXPECT_EQ(z.minute, c.minute) << c.name;
    EXPECT_EQ(z.rfc3339, c.text) << c.name;
  }
}

TEST(StopSignal, RaisedSignalEndsTheLoop) {
  auto pool = std::make_shared<database::DBPool>(nullptr, nullptr, nullptr);
  auto cfg = std::make_shared<config::Manager>("unused.json", config::DefaultConfig());
  auto stop = std::make_shared<scheduler::StopSignal>();
  LogCapture logs;
  {
    scheduler::DynamicScheduler loop(
        std::make_shared<service::SchedulerService>(cfg, std::make_shared<repository::SchedulerRepository>(pool)),
        stop);
    loop.Start();
    // Raised right after the start, perhaps before the loop has begun to wait, so the signal has
    // to be remembered and not just wake a waiter.
    stop->Raise();
  }  // joins: would hang if the raised signal did not end the wait
  EXPECT_TRUE(stop->Raised());
}

#ifndef _WIN32
// Left out on Windows, as setenv and unsetenv are POSIX calls. A date alone means midnight, a
// fraction of a second is dropped, and a zero offset is written as Z rather than +00:00.
TEST(LocalRFC3339, UsesTheMachineZone) {
  struct Case {
    const char* tz;
    const char* in;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"Asia/Jakarta", "2026-01-31 01:30:05", "2026-01-31T01:30:05+07:00"},
      {"Asia/Jakarta", "2026-01-31", "2026-01-31T00:00:00+07:00"},
      {"Asia/Jakarta", "2026-01-31 01:30:05.250000", "2026-01-31T01:30:05+07:00"},
      {"UTC", "2026-01-31 01:30:05", "2026-01-31T01:30:05Z"},
      {"America/Sao_Paulo", "2026-01-31 01:30:05", "2026-01-31T01:30:05-03:00"},
  };
  const char* old = std::getenv("TZ");
  // Copied now, because setenv may invalidate the pointer from getenv. Afterwards the pointer is
  // only tested for null, which tells an unset TZ from an empty one.
  std::string saved = old ? old : "";
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed TZ before the conversion.
    tzset();
    // An empty answer turns into "none", so it fails the comparison instead of being dereferenced.
    EXPECT_EQ(repository::LocalRFC3339(c.in).value_or("none"), c.want) << c.tz << " " << c.in;
  }
  // The zero date is no real moment and gives no value.
  EXPECT_EQ(repository::LocalRFC3339("0000-00-00 00:00:00"), std::nullopt);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Applies the restored zone, so later tests in this process do not keep the last case's.
  tzset();
}
#endif

}  // namespace
}  // namespace tarvik
