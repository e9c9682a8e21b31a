#include "internal/service/report/database_hold.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/run_store.h"

#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tarvik::service::report {
namespace {

RunnerConfig TestConfig() {
  RunnerConfig c;
  c.log_tag = "[TEST Form %s]";
  c.msg_start_single = "🚀 Mulai %s...";
  c.msg_start_parallel = "🚀 Mulai paralel %s...";
  c.msg_done = "✅ Form %s selesai";
  c.alias_groups = {{"09", "09_1"}};
  return c;
}

// A body that blocks until released, then returns `result`.
struct Gate {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
};

TEST(JobRunner, FinalStates) {
  struct Case {
    const char* name;
    JobBody body;
    std::string status, message;
  };
  // clang-format off
  const Case cases[] = {
      {"ok", [](Job&) { return Status{}; }, "done", "✅ Form ok selesai"},
      {"own_done",
       [](Job& j) {
         j.Update("done", 100, "✅ selesai sendiri");
         return Status{};
       },
       "done", "✅ selesai sendiri"},
      {"fails", [](Job&) -> Status { return Fail("tabel hilang"); }, "error", "❌ Error: tabel hilang"},
      {"own_error",
       [](Job& j) -> Status {
         j.Update("error", 100, "❌ Gagal memuat daftar kantor: x");
         return Fail("x");
       },
       "error", "❌ Gagal memuat daftar kantor: x"},
      {"done_then_fails",
       [](Job& j) -> Status {
         j.Update("done", 100, "✅ selesai sendiri");
         return Fail("langkah terakhir gagal");
       },
       "error", "❌ Error: langkah terakhir gagal"},
      {"throws", [](Job&) -> Status { throw std::runtime_error("boom"); }, "error", "❌ Error: panic: boom"},
  };
  // clang-format on
  JobRunner runner(TestConfig());
  for (const auto& c : cases) ASSERT_TRUE(runner.Start(c.name, JobRunner::Kind::Single, c.body)) << c.name;
  runner.WaitIdle();
  for (const auto& c : cases) {
    auto p = runner.GetProgress(c.name);
    EXPECT_EQ(p.status, c.status) << c.name;
    EXPECT_EQ(p.progress, 100) << c.name;
    EXPECT_EQ(p.message, c.message) << c.name;
    EXPECT_FALSE(runner.IsRunning(c.name)) << c.name;
  }
  auto idle = runner.GetProgress("never");
  EXPECT_EQ(idle.status, "idle");
  EXPECT_EQ(idle.message, "Idle");
}

TEST(JobRunner, ReturnedErrorReplacesTheBodysWordingWhereConfigured) {
  auto cfg = TestConfig();
  cfg.error_prefix = "";
  cfg.error_replaces_body = true;
  JobRunner runner(cfg);
  ASSERT_TRUE(runner.Start("dn", JobRunner::Kind::Single, [](Job& j) -> Status {
    j.Update("error", 100, "Error insert sisa batch nasabah: x");
    return Fail("x");
  }));
  runner.WaitIdle();
  EXPECT_EQ(runner.GetProgress("dn").status, "error");
  EXPECT_EQ(runner.GetProgress("dn").message, "x");
}

TEST(JobRunner, SecondStartOfAFormOrItsAliasIsRefused) {
  JobRunner runner(TestConfig());
  Gate g;
  ASSERT_TRUE(runner.Start("09_1", JobRunner::Kind::Single, [&](Job&) {
    g.released.wait();
    return Status{};
  }));
  EXPECT_EQ(runner.GetProgress("09_1").message, "🚀 Mulai 09_1...");
  EXPECT_FALSE(runner.Start("09", JobRunner::Kind::Single, [](Job&) { return Status{}; }));
  EXPECT_FALSE(runner.Start("09_1 ", JobRunner::Kind::Single, [](Job&) { return Status{}; }));
  EXPECT_TRUE(runner.IsRunning("09"));
  EXPECT_TRUE(runner.Start("10", JobRunner::Kind::Single, [](Job&) { return Status{}; }));
  g.release.set_value();
  runner.WaitIdle();
  EXPECT_FALSE(runner.IsRunning("09"));
  EXPECT_TRUE(runner.Start("09", JobRunner::Kind::Single, [](Job&) { return Status{}; }));
  runner.WaitIdle();
}

TEST(JobRunner, StoppedJobNeverEndsDone) {
  JobRunner runner(TestConfig());
  Gate g;
  ASSERT_TRUE(runner.Start("09_1", JobRunner::Kind::Single, [&](Job& j) {
    j.Update("09", "processing", 10, "⏳ mulai");
    g.entered.set_value();
    g.released.wait();
    // A worker that does not notice the stop and finishes its steps.
    j.Update("09", "done", 100, "✅ Form 09 selesai");
    j.Update("done", 100, "✅ selesai");
    return Status{};
  }));
  g.entered.get_future().wait();
  runner.Stop("09_1");
  EXPECT_EQ(runner.GetProgress("09_1").status, "stopped");
  EXPECT_EQ(runner.GetProgress("09_1").message, "🛑 Proses dihentikan pengguna");
  EXPECT_TRUE(runner.IsRunning("09"));  // until the stopped run has ended
  g.release.set_value();
  runner.WaitIdle();
  EXPECT_EQ(runner.GetProgress("09_1").status, "stopped");
  EXPECT_EQ(runner.GetProgress("09").status, "stopped");

  runner.Stop("never-started");
  auto p = runner.GetProgress("never-started");
  EXPECT_EQ(p.status, "stopped");
  EXPECT_EQ(p.progress, 100);
}

// A stopped run that still winds down keeps its form: a new start is refused
// (two runs would write one table), and accepted once the old run has ended.
TEST(JobRunner, StoppedRunKeepsItsFormUntilItEnds) {
  JobRunner runner(TestConfig());
  Gate old_gate;
  std::atomic<bool> old_ended{false};
  ASSERT_TRUE(runner.Start("09", JobRunner::Kind::Single, [&](Job& j) {
    old_gate.entered.set_value();
    old_gate.released.wait();
    j.Update("processing", 99, "⏳ tugas lama");
    old_ended = true;
    return Status{};
  }));
  old_gate.entered.get_future().wait();
  runner.Stop("09");
  for (const char* code : {"09", "09_1"}) {
    EXPECT_TRUE(runner.IsRunning(code)) << code;
    EXPECT_FALSE(runner.Start(code, JobRunner::Kind::Single, [](Job&) { return Status{}; })) << code;
  }
  EXPECT_EQ(runner.GetProgress("09").status, "stopped");
  old_gate.release.set_value();
  runner.WaitIdle();
  EXPECT_TRUE(old_ended);
  EXPECT_EQ(runner.GetProgress("09").status, "stopped");

  ASSERT_TRUE(runner.Start("09", JobRunner::Kind::Single, [&](Job& j) {
    j.Update("processing", 40, "⏳ tugas baru");
    return Status{};
  }));
  runner.WaitIdle();
  EXPECT_EQ(runner.GetProgress("09").status, "done");
}

// The shutdown cancels every runner's jobs and ends them as such: no entry
// says a user stopped them, not even the body's own stop wording.
TEST(JobRunner, ShutdownStopsEveryRunnersJobs) {
  RunnerConfig cfg = TestConfig();
  cfg.msg_stop = "⏹️ Proses %s dihentikan oleh user.";
  JobRunner a(cfg), b(cfg);
  for (auto* r : {&a, &b}) {
    ASSERT_TRUE(r->Start("01", JobRunner::Kind::Single, [](Job& j) {
      while (!j.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      j.Update("stopped", 100, "Dihentikan oleh pengguna");
      j.Update("01_detail", "stopped", 100, "Dihentikan oleh pengguna");
      return Status{};
    }));
  }
  EXPECT_EQ(StopAllJobsForShutdown(std::chrono::steady_clock::now() + std::chrono::seconds(30)), 0);
  for (auto* r : {&a, &b}) {
    EXPECT_EQ(r->ActiveThreads(), 0);
    for (const char* key : {"01", "01_detail"}) {
      auto p = r->GetProgress(key);
      EXPECT_EQ(p.status, "stopped") << key;
      EXPECT_EQ(p.message, "🛑 Proses dihentikan karena server dimatikan") << key;
    }
  }
}

// Declared codes: an unknown one is refused before anything starts, and an
// administrator's job is refused to anyone else under any spelling of its code.
TEST(JobRunner, DeclaredCodesAndAdministratorsJobs) {
  JobRunner runner(TestConfig());
  bool core_writes = true;
  runner.Declare("01");
  runner.Declare("UpdateDefault", [] { return true; });
  runner.Declare("13", [&] { return core_writes; });
  auto body = [](Job&) { return Status{}; };
  const JobRunner::Caller staff{.admin = false}, admin{.admin = true};
  struct Case {
    const char* code;
    JobRunner::Caller caller;
    ErrorKind refused;  // Internal: started
  } cases[] = {
      {"nope", admin, ErrorKind::Invalid},
      {"01", staff, ErrorKind::Internal},
      {"updatedefault", staff, ErrorKind::Forbidden},
      {" UPDATEDEFAULT\t", staff, ErrorKind::Forbidden},
      {"updatedefault\v", staff, ErrorKind::Forbidden},
      {"\fUpdateDefault", admin, ErrorKind::Internal},
      {"13", staff, ErrorKind::Forbidden},
  };
  for (const auto& c : cases) {
    auto r = runner.Start(c.code, JobRunner::Kind::Single, body, c.caller);
    if (c.refused == ErrorKind::Internal) {
      EXPECT_TRUE(r && *r) << c.code;
    } else {
      ASSERT_FALSE(r) << c.code;
      EXPECT_TRUE(r.error().Is(c.refused)) << c.code << ": " << r.error().Message();
    }
    runner.WaitIdle();
  }
  EXPECT_EQ(runner.GetProgress("nope").status, "idle");
  EXPECT_EQ(runner.GetProgress("13").status, "idle");
  core_writes = false;
  auto r = runner.Start("13", JobRunner::Kind::Single, body, staff);
  EXPECT_TRUE(r && *r);
  runner.WaitIdle();
}

// A body that goes past a failed statement (here: ignores its outcome) still
// ends its job "error" with the database's error; a failure the body declared
// expected does not.
TEST(JobRunner, StatementFailureTheBodyWentPastEndsTheJobInError) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  JobRunner runner(TestConfig());
  ASSERT_TRUE(runner.Start("lalai", JobRunner::Kind::Single, [&](Job&) {
    auto ignored = dbs.main->Exec("UPDATE no_such_table SET x = 1");
    (void)ignored;
    return Status{};
  }));
  ASSERT_TRUE(runner.Start("probe", JobRunner::Kind::Single, [&](Job&) {
    database::ExpectFailures probe;
    auto missing = dbs.main->Exec("SELECT * FROM no_such_table");
    return missing ? Fail("tabel ada") : Status{};
  }));
  runner.WaitIdle();
  auto p = runner.GetProgress("lalai");
  EXPECT_EQ(p.status, "error");
  EXPECT_NE(p.message.find("1 statement gagal"), std::string::npos) << p.message;
  EXPECT_NE(p.message.find("no_such_table"), std::string::npos) << p.message;
  EXPECT_EQ(runner.GetProgress("probe").status, "done");
}

// A client polling while the body finishes must never read "done" of a job
// that then fails: the body's "done" shows only once the job has ended.
TEST(JobRunner, DoneOfTheBodyShowsOnlyWhenTheOutcomeIsFinal) {
  struct Case {
    const char* name;
    Status result;
    std::string status;
  };
  const Case cases[] = {{"lulus", Status{}, "done"}, {"gagal", Fail("penyimpanan gagal"), "error"}};
  JobRunner runner(TestConfig());
  for (const auto& c : cases) {
    Gate gate;
    ASSERT_TRUE(runner.Start(c.name, JobRunner::Kind::Single, [&](Job& j) {
      j.Update("done", 100, "✅ selesai sendiri");
      gate.entered.set_value();
      gate.released.wait();
      return c.result;
    }));
    gate.entered.get_future().wait();
    EXPECT_NE(runner.GetProgress(c.name).status, "done") << c.name;
    gate.release.set_value();
    runner.WaitIdle();
    auto p = runner.GetProgress(c.name);
    EXPECT_EQ(p.status, c.status) << c.name;
    if (c.status == "done") {
      EXPECT_EQ(p.message, "✅ selesai sendiri");
    }
  }
}

// Each report keeps the last run of each code started for it: its outcome, who
// started it, when it ended; a run of another report never shows in it.
TEST(JobRunner, EachReportKeepsItsOwnLastRuns) {
  JobRunner runner(TestConfig());
  auto ok = [](Job&) { return Status{}; };
  ASSERT_TRUE(runner.Start("01", JobRunner::Kind::Single, ok, RunOrigin{"202401_0", "STAF"}));
  runner.WaitIdle();
  // The same code for another report, failing: January keeps its good run.
  ASSERT_TRUE(runner.Start(
      "01", JobRunner::Kind::Single, [](Job&) -> Status { return Fail("tabel hilang"); },
      RunOrigin{"202402_0", "ADMIN"}));
  ASSERT_TRUE(runner.Start(
      "03", JobRunner::Kind::Single,
      [](Job& j) {
        j.MarkNotComputed();
        j.Update("done", 100, "Form 03 (Kas Valas) tidak dihitung pada versi ini; tabelnya tidak diubah.");
        return Status{};
      },
      RunOrigin{"202401_0", "STAF"}));
  // Not recorded for any report.
  ASSERT_TRUE(runner.Start("05", JobRunner::Kind::Single, ok));
  Gate gate;
  ASSERT_TRUE(runner.Start(
      "09_1", JobRunner::Kind::Single,
      [&](Job& j) {
        j.Update("processing", 40, "⏳ separuh");
        gate.entered.set_value();
        gate.released.wait();
        return Status{};
      },
      RunOrigin{"202401_0", "ADMIN"}));
  gate.entered.get_future().wait();

  auto january = runner.RunsOf("202401_0");
  ASSERT_EQ(january.size(), 3u);
  EXPECT_EQ(january[2].code, "09_1");
  EXPECT_FALSE(january[2].ended.has_value());
  EXPECT_EQ(january[2].state.status, "processing");
  EXPECT_EQ(january[2].state.progress, 40);
  EXPECT_EQ(january[2].user, "ADMIN");

  runner.Stop("09");
  gate.release.set_value();
  runner.WaitIdle();

  struct Want {
    std::string report, code, user, status, message;
    bool computed;
  };
  const Want wants[] = {
      {"202401_0", "01", "STAF", "done", "✅ Form 01 selesai", true},
      {"202401_0", "03", "STAF", "done", "Form 03 (Kas Valas) tidak dihitung pada versi ini; tabelnya tidak diubah.",
       false},
      {"202401_0", "09_1", "ADMIN", "stopped", "🛑 Proses dihentikan", true},
      {"202402_0", "01", "ADMIN", "error", "❌ Error: tabel hilang", true},
  };
  std::map<std::string, std::vector<RunRecord>> got{{"202401_0", runner.RunsOf("202401_0")},
                                                    {"202402_0", runner.RunsOf("202402_0")}};
  EXPECT_EQ(got["202401_0"].size(), 3u);
  EXPECT_EQ(got["202402_0"].size(), 1u);
  for (const auto& w : wants) {
    const auto& runs = got[w.report];
    auto it = std::find_if(runs.begin(), runs.end(), [&](const RunRecord& r) { return r.code == w.code; });
    ASSERT_NE(it, runs.end()) << w.report << " " << w.code;
    EXPECT_EQ(it->user, w.user) << w.code;
    EXPECT_EQ(it->state.status, w.status) << w.report << " " << w.code;
    EXPECT_EQ(it->state.message, w.message) << w.report << " " << w.code;
    EXPECT_EQ(it->computed, w.computed) << w.code;
    ASSERT_TRUE(it->ended.has_value()) << w.code;
    EXPECT_GE(*it->ended, it->started) << w.code;
  }
  EXPECT_TRUE(runner.RunsOf("").empty());
  EXPECT_TRUE(runner.RunsOf("202403_0").empty());

  // A code's state as one report's page reads it.
  runner.Stop("03");  // after its end: the live entry says so
  struct Of {
    std::string code, report, status;
  };
  // clang-format off
  const Of states[] = {
      {"01",   "202401_0", "idle"},     // its last run was February's
      {"01",   "202402_0", "error"},
      {" 01",  "",         "error"},    // no report: the code's last run, whatever its report
      {"09_1", "202401_0", "stopped"},
      {"09",   "202401_0", "idle"},     // the alias ran, not the code
      {"05",   "202401_0", "idle"},     // ran for no report
      {"03",   "202401_0", "stopped"},
      {"03",   "202403_0", "idle"},
  };
  // clang-format on
  for (const auto& o : states)
    EXPECT_EQ(runner.ProgressOf(o.code, o.report).status, o.status) << o.code << " " << o.report;
}

TEST(RunParallel, BatchesAndConcurrencyLimit) {
  JobRunner runner(TestConfig());
  std::mutex mu;
  int active = 0, max_active = 0;
  std::vector<std::pair<int, bool>> events;  // (batch, start?)
  std::set<std::string> seen;
  ParallelOutcome out;
  ASSERT_TRUE(runner.Start("p", JobRunner::Kind::Parallel, [&](Job& job) {
    ParallelPlan plan;
    for (int i = 1; i <= 23; ++i) plan.offices.push_back(std::to_string(100 + i));
    plan.products = {"A", "B"};
    plan.task = [&](const std::string& office, const std::string& product, TaskTurn&) -> Status {
      int batch = (std::stoi(office) - 101) / 10;
      {
        std::lock_guard lock(mu);
        events.emplace_back(batch, true);
        max_active = std::max(max_active, ++active);
        seen.insert(office + product);
      }
      std::lock_guard lock(mu);
      --active;
      events.emplace_back(batch, false);
      if (office == "105" && product == "B") return Fail("gagal");
      return {};
    };
    out = RunParallel(job, plan);
    return Status{};
  }));
  runner.WaitIdle();
  EXPECT_EQ(out.total, 46);
  EXPECT_EQ(out.successes, 45);
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.first_error, "105/B: gagal");
  EXPECT_EQ(seen.size(), 46u);
  EXPECT_LE(max_active, 8);
  // No task of a batch starts before every task of the batch before has ended.
  int last_batch_seen = 0;
  for (const auto& [batch, start] : events) {
    EXPECT_GE(batch, last_batch_seen);
    last_batch_seen = std::max(last_batch_seen, batch);
  }
}

// Later tasks reach their turn first and wait; the ids still follow the plan,
// past tasks that end without rows or fail, with the highest id asked once.
TEST(RunParallel, TurnsNumberRowsInThePlansOrder) {
  JobRunner runner(TestConfig());
  std::mutex mu;
  std::condition_variable arrived_cv;
  int arrived = 0, asked = 0;
  std::map<std::string, int64_t> first;
  ParallelOutcome out;
  ASSERT_TRUE(runner.Start("p", JobRunner::Kind::Parallel, [&](Job& job) {
    ParallelPlan plan;
    plan.offices = {"A", "B", "C"};
    plan.products = {"X", "Y"};
    plan.task = [&](const std::string& office, const std::string& product, TaskTurn& turn) -> Status {
      const std::string task = office + product;
      if (task == "BY") return {};  // no rows: its turn passes
      if (task == "CX") return Fail("gagal");
      const std::map<std::string, int64_t> rows = {{"AX", 1}, {"AY", 2}, {"BX", 3}, {"CY", 6}};
      {
        std::unique_lock lock(mu);
        if (task == "AX") {
          arrived_cv.wait(lock, [&] { return arrived == 3; });
        } else {
          ++arrived;
          arrived_cv.notify_all();
        }
      }
      auto last = [&]() -> Result<int64_t> {
        std::lock_guard lock(mu);
        ++asked;
        return 100;
      };
      auto id = turn.Take(last, [&] { return rows.at(task); });
      if (!id) return Fail(id.error());
      std::lock_guard lock(mu);
      first[task] = *id;
      return {};
    };
    out = RunParallel(job, plan);
    return Status{};
  }));
  runner.WaitIdle();
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(first, (std::map<std::string, int64_t>{{"AX", 101}, {"AY", 102}, {"BX", 104}, {"CY", 107}}));
  EXPECT_EQ(asked, 1);
}

TEST(RunParallel, PercentRoundsHalvesUp) {
  const std::tuple<int64_t, int64_t, int64_t> cases[] = {
      {0, 23, 0}, {10, 23, 43}, {20, 23, 87}, {1, 2, 50}, {1, 8, 13}, {3, 0, 0}, {50, 50, 100},
  };
  for (const auto& [part, whole, want] : cases) EXPECT_EQ(Percent(part, whole), want) << part << "/" << whole;
}

// A report's runs outlive the process that ran them: a new runner on the same
// reporting database shows them, a run the process never ended reads as
// stopped by the server's end, and a new run replaces the kept one.
TEST(RunRecords, OutliveTheProcess) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto ctx = std::make_shared<ContextHolder>(dbs.main, dbs.main_name);
  ASSERT_TRUE(dbs.main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(ctx->Get()->pelaporan_name)));
  {
    JobRunner first(TestConfig());
    first.SetRunStore(NewTableRunStore(ctx, "LAPBUL"));
    ASSERT_TRUE(first.Start(
        "06", JobRunner::Kind::Single, [](Job&) -> Status { return Fail("kredit hilang"); },
        RunOrigin{"202401_0", "STAF"}));
    ASSERT_TRUE(first.Start(
        "01", JobRunner::Kind::Single, [](Job&) { return Status{}; }, RunOrigin{"202401_0", "ADMIN"}));
    ASSERT_TRUE(first.Start(
        "02", JobRunner::Kind::Single, [](Job&) { return Status{}; }, RunOrigin{"202402_0", "ADMIN"}));
    first.WaitIdle();
    // A run whose process ended before it did.
    NewTableRunStore(ctx, "LAPBUL")
        ->Save("202401_0", RunRecord{.code = "09",
                                     .user = "STAF",
                                     .started = std::chrono::system_clock::now(),
                                     .state = {"processing", 40, "⏳ separuh", "", ""}});
    // Another module's runs of the same report are its own.
    NewTableRunStore(ctx, "SCV")
        ->Save("202401_0", RunRecord{.code = "dn", .started = std::chrono::system_clock::now()});
  }

  JobRunner second(TestConfig());
  second.SetRunStore(NewTableRunStore(ctx, "LAPBUL"));
  auto runs = second.RunsOf("202401_0");
  std::map<std::string, RunRecord> by_code;
  for (const auto& r : runs) by_code[r.code] = r;
  ASSERT_EQ(by_code.size(), 3u);
  EXPECT_EQ(by_code["06"].state.status, "error");
  EXPECT_EQ(by_code["06"].state.message, "❌ Error: kredit hilang");
  EXPECT_EQ(by_code["06"].user, "STAF");
  EXPECT_EQ(by_code["01"].state.status, "done");
  EXPECT_EQ(by_code["09"].state.status, "stopped");
  EXPECT_EQ(by_code["09"].state.message, TestConfig().msg_stop_shutdown);
  for (const auto& r : runs) EXPECT_TRUE(r.ended.has_value()) << r.code;
  EXPECT_EQ(second.RunsOf("202402_0").size(), 1u);
  // Until this process starts the code, the kept record answers for its report only.
  EXPECT_EQ(second.ProgressOf("06", "202401_0").message, "❌ Error: kredit hilang");
  EXPECT_EQ(second.ProgressOf("02", "202401_0").status, "idle");
  EXPECT_EQ(second.ProgressOf("06", "").status, "idle");

  // A new run is this process's, after the kept ones, and is kept in their place.
  ASSERT_TRUE(second.Start(
      "06", JobRunner::Kind::Single, [](Job&) { return Status{}; }, RunOrigin{"202401_0", "ADMIN"}));
  second.WaitIdle();
  runs = second.RunsOf("202401_0");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs.back().code, "06");
  EXPECT_EQ(runs.back().state.status, "done");
  EXPECT_EQ(second.ProgressOf("06", "202401_0").status, "done");
  JobRunner third(TestConfig());
  third.SetRunStore(NewTableRunStore(ctx, "LAPBUL"));
  for (const auto& r : third.RunsOf("202401_0")) {
    if (r.code == "06") {
      EXPECT_EQ(r.state.status, "done");
    }
  }

  // The report is deleted: its runs go, in memory and kept, and only this module's.
  ForgetReportRuns("LAPBUL", "202401_0");
  EXPECT_TRUE(second.RunsOf("202401_0").empty());
  EXPECT_TRUE(third.RunsOf("202401_0").empty());
  EXPECT_EQ(second.RunsOf("202402_0").size(), 1u);
  JobRunner fourth(TestConfig());
  fourth.SetRunStore(NewTableRunStore(ctx, "LAPBUL"));
  EXPECT_TRUE(fourth.RunsOf("202401_0").empty());
  auto scv = NewTableRunStore(ctx, "SCV")->Load("202401_0");
  ASSERT_TRUE(scv);
  EXPECT_EQ(scv->size(), 1u);
}

// A run its process never ended (a kill, a crash) is closed in its table too, so
// every reader sees it cut; not while another installation still holds its report.
TEST(RunRecords, ACutRunIsClosedInItsTableUnlessItsReportIsHeld) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto ctx = std::make_shared<ContextHolder>(dbs.main, dbs.main_name);
  const std::string rep = ctx->Get()->pelaporan_name;
  ASSERT_TRUE(dbs.main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(rep)));
  for (const char* report : {"202401_0", "202402_0"})
    NewTableRunStore(ctx, "LAPBUL")
        ->Save(report, RunRecord{.code = "09", .user = "STAF", .started = std::chrono::system_clock::now(),
                                 .state = {"processing", 40, "⏳ separuh", "", ""}});
  // February's report is held by another installation's run.
  auto other = database::DB::Open(dbs.server->Options());
  ASSERT_TRUE(other);
  auto got = (*other)->QueryRow("SELECT GET_LOCK(?, 0)", HoldLockName(dbs.main_name, "LAPBUL", "202402_0"));
  ASSERT_TRUE(got && *got && (**got)[0].AsInt() == 1);

  JobRunner runner(TestConfig());
  runner.SetRunStore(NewTableRunStore(ctx, "LAPBUL"));
  for (const char* report : {"202401_0", "202402_0"}) {
    auto runs = runner.RunsOf(report);
    ASSERT_EQ(runs.size(), 1u) << report;
    EXPECT_EQ(runs[0].state.status, "stopped") << report;
  }
  auto kept = [&](const char* report) {
    auto row = dbs.main->QueryRow("SELECT status, selesai_ms IS NULL FROM " +
                                      database::Qualified(rep, "riwayat_hitung") + " WHERE laporan = ?",
                                  std::string(report));
    return row && *row ? (**row)[0].Text() + (((**row)[1].AsInt() != 0) ? " open" : " closed") : std::string("none");
  };
  EXPECT_EQ(kept("202401_0"), "stopped closed");
  EXPECT_EQ(kept("202402_0"), "processing open");
}

// One bank at a time: after a switch to other databases a report shows only the
// runs of its own databases, a run still going on the old ones records its end
// there, and switching back reads the old bank's runs from its own table.
TEST(RunRecords, BelongToTheDatabasesTheyRanOn) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  auto ctx = std::make_shared<ContextHolder>(a.main, a.main_name);
  for (const auto* dbs : {&a, &b})
    ASSERT_TRUE(dbs->main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(dbs->main_name + "_pelaporan")));
  JobRunner runner(TestConfig());
  runner.SetRunStore(NewTableRunStore(ctx, "SCV"));
  ASSERT_TRUE(runner.Start(
      "dn", JobRunner::Kind::Single, [](Job&) { return Status{}; }, RunOrigin{"202401_0", "ADMIN"}));
  runner.WaitIdle();
  // A run on bank A that is still going when the server switches to bank B.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(runner.Start(
      "ds", JobRunner::Kind::Single,
      [released](Job& job) {
        released.wait();
        job.Update("processing", 90, "⏳ bank A");
        return Status{};
      },
      RunOrigin{"202401_0", "ADMIN"}));
  ASSERT_EQ(runner.RunsOf("202401_0").size(), 2u);

  ctx->Reconnect(b.main, b.main_name);
  ForgetRunsOfPreviousDatabases();
  EXPECT_TRUE(runner.RunsOf("202401_0").empty());
  EXPECT_EQ(runner.ProgressOf("dn", "202401_0").status, "idle");
  EXPECT_EQ(runner.GetProgress("dn").status, "idle");
  release.set_value();
  runner.WaitIdle();
  EXPECT_TRUE(runner.RunsOf("202401_0").empty()) << "bank A's run shows on bank B";
  EXPECT_EQ(runner.GetProgress("ds").status, "idle");
  auto on_b = NewTableRunStore(ctx, "SCV")->Load("202401_0");
  ASSERT_TRUE(on_b);
  EXPECT_TRUE(on_b->empty());

  ctx->Reconnect(a.main, a.main_name);
  ForgetRunsOfPreviousDatabases();
  auto runs = runner.RunsOf("202401_0");
  std::map<std::string, RunRecord> by_code;
  for (const auto& r : runs) by_code[r.code] = r;
  ASSERT_EQ(by_code.size(), 2u);
  EXPECT_EQ(by_code["dn"].state.status, "done");
  EXPECT_EQ(by_code["ds"].state.status, "done") << "the run on bank A recorded its end there";
  EXPECT_TRUE(by_code["ds"].ended.has_value());
}

}  // namespace
}  // namespace tarvik::service::report
