// A report's run of several codes holds its report from its first code to its
// last, between two codes too; it ends when a code of it is stopped or the
// report is stopped between two codes (naming who stopped it), when its page
// says so, or when its page is gone; and it outlives the process, a restart
// never holding the report for good.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "internal/service/report/database_hold.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/run_store.h"
#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

using namespace std::chrono_literals;

constexpr auto kPageGone = 1000ms;

RunnerConfig Config() {
  RunnerConfig c;
  c.msg_done = "✅ Form %s selesai";
  c.msg_stop = "🛑 Proses Form %s dihentikan oleh pengguna.";
  c.label = [](std::string_view code) { return "Form " + std::string(code); };
  c.page_timeout = kPageGone;
  return c;
}

struct Runs {
  testsupport::TempDatabases dbs;
  std::shared_ptr<ContextHolder> ctx;
  Runs() {
    if (!dbs.ok()) return;
    ctx = std::make_shared<ContextHolder>(dbs.main, dbs.main_name);
    EXPECT_TRUE(dbs.main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(ctx->Get()->pelaporan_name)));
  }
  std::unique_ptr<JobRunner> Runner() {
    auto r = std::make_unique<JobRunner>(Config());
    r->SetRunStore(NewTableRunStore(ctx, "LAPBUL"));
    return r;
  }
};

// Starts `code` for 202401_0 as the page of run `id` would (empty: the run's first start).
std::string StartCode(
    JobRunner& runner, const std::string& code, const std::string& id, const std::string& next,
    JobBody body = [](Job&) { return Status{}; }) {
  EXPECT_TRUE(runner.AdmitToRun("202401_0", code, id, "ADMIN"));
  EXPECT_TRUE(runner.Start(code, JobRunner::Kind::Single, std::move(body), RunOrigin{"202401_0", "ADMIN"}));
  return runner.RunStarted("202401_0", code, id, next, "ADMIN");
}

TEST(ReportRuns, HoldTheReportBetweenTwoCodesUntilThePageIsGone) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  auto runner = t.Runner();
  const std::string id = StartCode(*runner, "01", "", "02,03");
  runner->WaitIdle();

  // Between 01 and 02 nothing runs, and the run still holds its report.
  auto state = runner->StateOf("202401_0");
  ASSERT_TRUE(state.run);
  EXPECT_EQ(state.run->status, "processing");
  EXPECT_EQ(state.run->codes, (std::vector<std::string>{"01", "02", "03"}));
  ASSERT_TRUE(state.busy);
  EXPECT_EQ(state.busy->text, "Laporan sedang diproses oleh ADMIN: Form 02 dari 3 form");
  auto busy = BusyReportOf("LAPBUL", "202401_0");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->code, "02");
  std::optional<ReportBusy> held;
  auto refused = HoldReportForDelete("LAPBUL", "202401_0", &held);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), ErrorKind::Conflict);
  EXPECT_EQ(held->user, "ADMIN");
  // Nobody else starts a run of the report meanwhile; another report is free.
  auto other = runner->AdmitToRun("202401_0", "05", "", "STAF");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "Laporan sedang diproses oleh ADMIN: Form 02 dari 3 form");
  EXPECT_TRUE(runner->AdmitToRun("202402_0", "05", "", "STAF"));

  // Its page polls: the run goes on past the page's time; its next code goes on with it.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(kPageGone / 2);
    runner->RunSeen(id);
  }
  EXPECT_FALSE(runner->StateOf("202401_0").run->ended);
  EXPECT_EQ(StartCode(*runner, "02", id, ""), id);
  runner->WaitIdle();

  // The page is gone: no poll, no next code.
  std::this_thread::sleep_for(kPageGone + 200ms);
  state = runner->StateOf("202401_0");
  EXPECT_EQ(state.run->status, "stopped");
  EXPECT_EQ(state.run->message, kRunPageClosed);
  EXPECT_EQ(state.run->started, (std::vector<std::string>{"01", "02"}));
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(HoldReportForDelete("LAPBUL", "202401_0", nullptr));
  // A page that comes back starts nothing more.
  bool ended = false;
  auto late = runner->AdmitToRun("202401_0", "03", id, "ADMIN", &ended);
  EXPECT_FALSE(late);
  EXPECT_TRUE(ended);
  EXPECT_NE(late.error().Message().find("halaman proses ditutup"), std::string::npos) << late.error().Message();

  // Every page reads the same after a restart.
  auto next = t.Runner();
  auto kept = next->StateOf("202401_0");
  ASSERT_TRUE(kept.run);
  EXPECT_EQ(kept.run->status, "stopped");
  EXPECT_EQ(kept.run->message, kRunPageClosed);
  EXPECT_EQ(kept.run->started, (std::vector<std::string>{"01", "02"}));
}

// A tab that closes as it starts its next code: the page's end reaches the
// server between that start's admission and its record. The code is the ended
// run's; no run begins at it.
TEST(ReportRuns, ACodeAdmittedBeforeItsPagesEndStaysInItsRun) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  auto runner = t.Runner();
  const std::string id = StartCode(*runner, "01", "", "02,03");
  runner->WaitIdle();
  ASSERT_TRUE(runner->AdmitToRun("202401_0", "02", id, "ADMIN"));
  runner->RunEnded("202401_0", id, /*page_closed=*/true);
  ASSERT_TRUE(runner->Start(
      "02", JobRunner::Kind::Single, [](Job&) { return Status{}; }, RunOrigin{"202401_0", "ADMIN"}));
  EXPECT_EQ(runner->RunStarted("202401_0", "02", id, "03", "ADMIN"), id);
  runner->WaitIdle();
  auto state = runner->StateOf("202401_0");
  ASSERT_TRUE(state.run);
  EXPECT_EQ(state.run->id, id);
  EXPECT_EQ(state.run->codes, (std::vector<std::string>{"01", "02", "03"}));
  EXPECT_EQ(state.run->started, (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(state.run->message, kRunPageClosed);
  EXPECT_FALSE(state.busy);
}

TEST(ReportRuns, EndAtTheLastCodeAtTheirPagesWordOrAtAStopNamingItsUser) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  auto runner = t.Runner();

  // The last code ended: done.
  std::string id = StartCode(*runner, "01", "", "02");
  StartCode(*runner, "02", id, "");
  runner->WaitIdle();
  auto run = runner->StateOf("202401_0").run;
  EXPECT_EQ(run->status, "done");
  EXPECT_EQ(run->message, "✅ Proses selesai: 2 form");

  // The page left out what read a failed code and says it is done: done, saying what did not run.
  id = StartCode(*runner, "01", "", "02,03", [](Job&) -> Status { return Fail("tabel hilang"); });
  runner->WaitIdle();
  runner->RunEnded("202401_0", id, false);
  run = runner->StateOf("202401_0").run;
  EXPECT_EQ(run->status, "done");
  EXPECT_EQ(run->message, "⚠️ Proses selesai: 0 dari 3 form selesai, 1 gagal, 2 tidak dijalankan");

  // The page closes: the code it is on finishes, the run has ended at once.
  std::promise<void> release;
  auto released = release.get_future().share();
  id = StartCode(*runner, "01", "", "02", [released](Job&) {
    released.wait();
    return Status{};
  });
  runner->RunEnded("202401_0", id, true);
  auto state = runner->StateOf("202401_0");
  EXPECT_EQ(state.run->status, "stopped");
  EXPECT_EQ(state.run->message, kRunPageClosed);
  ASSERT_TRUE(state.busy) << "its code still runs";
  EXPECT_EQ(state.busy->text, "Laporan sedang diproses oleh ADMIN: Form 01");
  release.set_value();
  runner->WaitIdle();
  EXPECT_FALSE(runner->StateOf("202401_0").busy);

  // Another user stops its code: the code and the run name who stopped it.
  std::promise<void> entered;
  id = StartCode(*runner, "01", "", "02", [&entered](Job& job) {
    entered.set_value();
    while (!job.Cancelled()) std::this_thread::sleep_for(10ms);
    return Status{};
  });
  entered.get_future().wait();
  runner->Stop("01", "STAF");
  runner->WaitIdle();
  state = runner->StateOf("202401_0");
  EXPECT_EQ(state.runs.back().state.message, "🛑 Proses Form 01 dihentikan oleh pengguna STAF.");
  EXPECT_EQ(state.run->status, "stopped");
  EXPECT_EQ(state.run->stopped_by, "STAF");
  EXPECT_EQ(state.run->message, "🛑 Proses Form 01 dihentikan oleh pengguna STAF.");
}

// A run its process left behind: one cut by the server's end has ended; one
// between two codes ends once its page's time has passed since its last code.
TEST(ReportRuns, ARestartNeverHoldsAReportForGood) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  auto store = NewTableRunStore(t.ctx, "LAPBUL");
  const auto now = std::chrono::system_clock::now();
  store->Save("202401_0", RunRecord{.code = "01",
                                    .user = "ADMIN",
                                    .started = now,
                                    .ended = now,
                                    .state = {"done", 100, "✅ Form 01 selesai", "", ""}});
  store->SaveRun("202401_0",
                 ReportRun{.id = "a", .user = "ADMIN", .codes = {"01", "02"}, .started = {"01"}, .started_at = now});
  store->Save("202402_0",
              RunRecord{.code = "01", .user = "ADMIN", .started = now, .state = {"processing", 40, "⏳", "", ""}});
  store->SaveRun("202402_0",
                 ReportRun{.id = "b", .user = "ADMIN", .codes = {"01", "02"}, .started = {"01"}, .started_at = now});

  auto runner = t.Runner();
  auto cut = runner->StateOf("202402_0");
  EXPECT_EQ(cut.run->status, "stopped");
  EXPECT_EQ(cut.run->message, Config().msg_stop_shutdown);
  EXPECT_FALSE(cut.busy);

  auto between = runner->StateOf("202401_0");
  EXPECT_EQ(between.run->status, "processing");
  EXPECT_TRUE(between.busy);
  std::this_thread::sleep_for(kPageGone + 200ms);
  EXPECT_EQ(runner->StateOf("202401_0").run->message, kRunPageClosed);
  EXPECT_TRUE(HoldReportForDelete("LAPBUL", "202401_0", nullptr));
}

// Another installation on the bank: a connection of its own that takes the
// report's lock, as its delete would.
class OtherInstallation {
 public:
  OtherInstallation(Runs& t, const std::string& report)
      : registration_(UseHoldServer([&t] { return HoldServer{t.dbs.main, t.dbs.main_name}; })),
        lock_(HoldLockName(t.dbs.main_name, "LAPBUL", report)) {
    auto conn = t.dbs.main->Acquire();
    EXPECT_TRUE(conn);
    if (conn) conn_ = std::move(*conn);
  }
  // Takes the lock and gives it back at once; false while this process holds it.
  bool Take() {
    if (!conn_) return false;
    auto r = conn_->QueryRow("SELECT GET_LOCK(?, 0)", lock_);
    if (!(r && *r && (**r)[0].AsInt() == 1)) return false;
    (void)conn_->QueryRow("SELECT RELEASE_LOCK(?)", lock_);
    return true;
  }
  // Whether the lock comes free within a while.
  bool Freed() {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
      if (Take()) return true;
    return false;
  }

 private:
  std::shared_ptr<void> registration_;
  std::string lock_;
  std::unique_ptr<database::Conn> conn_;
};

// A run of several codes keeps its report's lock in the bank's database from
// its first code's start to its end, between two codes too: another
// installation on the bank (a connection of its own taking the lock, as its
// delete would) is refused meanwhile, and gets it once the run ended, by its
// last code or by its page going away.
TEST(ReportRuns, TheBanksLockIsHeldBetweenTwoCodesOfARun) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  OtherInstallation other(t, "202401_0");
  auto take = [&] { return other.Take(); };
  auto freed = [&] { return other.Freed(); };
  auto runner = t.Runner();
  {
    const std::string id = StartCode(*runner, "01", "", "02");
    runner->WaitIdle();
    EXPECT_FALSE(take()) << "between 01 and 02";
    StartCode(*runner, "02", id, "");
    runner->WaitIdle();
    EXPECT_TRUE(freed()) << "after the last code";
    EXPECT_EQ(runner->StateOf("202401_0").run->status, "done");
  }
  {
    StartCode(*runner, "01", "", "02,03");
    runner->WaitIdle();
    EXPECT_FALSE(take()) << "between 01 and 02 of the second run";
    // Nobody polls: the page is judged gone and the lock given back all the same.
    EXPECT_TRUE(freed()) << "after the page went away";
    EXPECT_EQ(runner->StateOf("202401_0").run->message, kRunPageClosed);
  }
  // A run of one code is held by its job alone.
  StartCode(*runner, "01", "", "");
  runner->WaitIdle();
  EXPECT_TRUE(take());
}

// Another page stops the report while its run is between two codes: no job
// runs, so the run itself ends, stopped by that user and naming the code it
// was to start next; its hold goes back at once (here and in the bank's
// database), its page's next start is refused with the stop's words and the
// user, and a fresh run of the report starts as any other.
TEST(ReportRuns, AStopBetweenTwoCodesEndsTheRunStoppedByItsUser) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  OtherInstallation other(t, "202401_0");
  auto runner = t.Runner();
  const std::string id = StartCode(*runner, "01", "", "02,03");
  runner->WaitIdle();
  ASSERT_FALSE(other.Take()) << "the run holds its report between 01 and 02";

  auto stop = runner->StopForReport("202401_0", "STAF");
  EXPECT_TRUE(stop.run_ended);
  EXPECT_EQ(stop.code, "02");
  EXPECT_EQ(stop.message, "🛑 Proses dihentikan oleh STAF sebelum Form 02");

  auto state = runner->StateOf("202401_0");
  ASSERT_TRUE(state.run);
  EXPECT_EQ(state.run->status, "stopped");
  EXPECT_EQ(state.run->stopped_by, "STAF");
  EXPECT_EQ(state.run->message, "🛑 Proses dihentikan oleh STAF sebelum Form 02");
  EXPECT_EQ(state.run->started, (std::vector<std::string>{"01"}));
  EXPECT_TRUE(state.run->ended);
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(HoldReportForDelete("LAPBUL", "202401_0", nullptr));
  EXPECT_TRUE(other.Freed()) << "the stopped run still holds the bank's lock";

  // The run's page starts its next code: refused, saying who stopped the run.
  bool ended = false;
  std::string by;
  auto next = runner->AdmitToRun("202401_0", "02", id, "ADMIN", &ended, &by);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().Kind(), ErrorKind::Conflict);
  EXPECT_EQ(next.error().Message(), "🛑 Proses dihentikan oleh STAF sebelum Form 02");
  EXPECT_TRUE(ended);
  EXPECT_EQ(by, "STAF");
  // A second stop finds nothing left to stop.
  auto again = runner->StopForReport("202401_0", "STAF");
  EXPECT_FALSE(again.run_ended);
  EXPECT_TRUE(again.code.empty());

  // Every page reads the same after a restart.
  auto kept = t.Runner()->StateOf("202401_0");
  ASSERT_TRUE(kept.run);
  EXPECT_EQ(kept.run->status, "stopped");
  EXPECT_EQ(kept.run->stopped_by, "STAF");
  EXPECT_EQ(kept.run->message, "🛑 Proses dihentikan oleh STAF sebelum Form 02");

  // A fresh run begun by the user works normally.
  const std::string fresh = StartCode(*runner, "02", "", "03");
  EXPECT_NE(fresh, id);
  runner->WaitIdle();
  state = runner->StateOf("202401_0");
  EXPECT_EQ(state.run->status, "processing");
  EXPECT_TRUE(state.run->stopped_by.empty());
  EXPECT_EQ(StartCode(*runner, "03", fresh, ""), fresh);
  runner->WaitIdle();
  EXPECT_EQ(runner->StateOf("202401_0").run->status, "done");
}

// A stop naming the report reaches the code under way, and a code its page
// started after the stop (admitted just before it): both end stopped by the
// user, and so does their run.
TEST(ReportRuns, AStopOfTheReportReachesItsCodeUnderWayOrStartingNow) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  auto runner = t.Runner();
  auto until_stopped = [](Job& job) {
    while (!job.Cancelled()) std::this_thread::sleep_for(10ms);
    return Status{};
  };
  struct Case {
    const char* name;
    bool admitted_before_stop;  // the page's start of 02 passed its admission before the stop came
  };
  for (const Case c : {Case{"under way", false}, Case{"admitted before the stop", true}}) {
    SCOPED_TRACE(c.name);
    const std::string id = StartCode(*runner, "01", "", "02,03");
    runner->WaitIdle();
    std::string stopped_code;
    if (c.admitted_before_stop) {
      ASSERT_TRUE(runner->AdmitToRun("202401_0", "02", id, "ADMIN"));
      auto stop = runner->StopForReport("202401_0", "STAF");
      EXPECT_TRUE(stop.run_ended);
      ASSERT_TRUE(runner->Start("02", JobRunner::Kind::Single, until_stopped, RunOrigin{"202401_0", "ADMIN"}));
      EXPECT_EQ(runner->RunStarted("202401_0", "02", id, "03", "ADMIN"), id);
    } else {
      ASSERT_TRUE(runner->AdmitToRun("202401_0", "02", id, "ADMIN"));
      ASSERT_TRUE(runner->Start("02", JobRunner::Kind::Single, until_stopped, RunOrigin{"202401_0", "ADMIN"}));
      runner->RunStarted("202401_0", "02", id, "03", "ADMIN");
      auto stop = runner->StopForReport("202401_0", "STAF");
      EXPECT_FALSE(stop.run_ended);
      EXPECT_EQ(stop.code, "02");
      // Its page's next start, before the stopped code ended, is refused as well.
      std::string by;
      EXPECT_FALSE(runner->AdmitToRun("202401_0", "03", id, "ADMIN", nullptr, &by));
      EXPECT_EQ(by, "STAF");
    }
    runner->WaitEnded("02", std::chrono::steady_clock::now() + 20s);
    EXPECT_FALSE(runner->IsRunning("02")) << "the stop did not reach Form 02";
    if (runner->IsRunning("02")) runner->Stop("02");  // lets the test end all the same
    runner->WaitIdle();
    auto state = runner->StateOf("202401_0");
    ASSERT_TRUE(state.run);
    EXPECT_EQ(state.run->status, "stopped");
    EXPECT_EQ(state.run->stopped_by, "STAF");
    EXPECT_FALSE(state.busy);
    ASSERT_FALSE(state.runs.empty());
    EXPECT_EQ(state.runs.back().code, "02");
    EXPECT_EQ(state.runs.back().state.status, "stopped");
    EXPECT_EQ(state.runs.back().stopped_by, "STAF");
    std::string by;
    EXPECT_FALSE(runner->AdmitToRun("202401_0", "03", id, "ADMIN", nullptr, &by));
    EXPECT_EQ(by, "STAF");
  }
}

// A stop naming one report never reaches another report's job, whichever code
// it runs; a report with nothing running is told so.
TEST(ReportRuns, AStopNamingOneReportLeavesAnotherReportsJobRunning) {
  TARVIK_REQUIRE_DB();
  Runs t;
  ASSERT_TRUE(t.dbs.ok());
  auto runner = t.Runner();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> other_cancelled{false};
  ASSERT_TRUE(runner->Start(
      "05", JobRunner::Kind::Single,
      [&](Job& job) {
        released.wait();
        other_cancelled = job.Cancelled();
        return Status{};
      },
      RunOrigin{"202402_0", "ADMIN"}));
  ASSERT_TRUE(runner->Start(
      "06", JobRunner::Kind::Single,
      [](Job& job) {
        while (!job.Cancelled()) std::this_thread::sleep_for(10ms);
        return Status{};
      },
      RunOrigin{"202401_0", "ADMIN"}));

  auto nothing = runner->StopForReport("202403_0", "STAF");
  EXPECT_TRUE(nothing.code.empty());
  EXPECT_FALSE(nothing.run_ended);
  auto stop = runner->StopForReport("202401_0", "STAF");
  EXPECT_EQ(stop.code, "06");
  runner->WaitEnded("06", std::chrono::steady_clock::now() + 20s);
  EXPECT_FALSE(runner->IsRunning("06"));
  EXPECT_TRUE(runner->IsRunning("05"));
  EXPECT_EQ(runner->ProgressOf("05", "202402_0").status, "processing");
  if (runner->IsRunning("06")) runner->Stop("06");  // lets the test end all the same
  release.set_value();
  runner->WaitIdle();
  EXPECT_FALSE(other_cancelled);
  EXPECT_EQ(runner->ProgressOf("05", "202402_0").status, "done");
  EXPECT_EQ(runner->ProgressOf("06", "202401_0").status, "stopped");
}

}  // namespace
}  // namespace tarvik::service::report
