/*
 * Runs form calculations through the worker service against a test database and checks who may
 * start, what workers receive and what is left in the report tables. A test registers lambdas as
 * workers for form codes, starts a run with a code, a period and a table prefix, waits for the
 * runner to go idle, then reads progress and rows. The lambdas capture test locals by reference,
 * so the runner must be idle before those locals go away. Promises hold a worker inside its run
 * where a test has to act in the middle of it.
 */
#include "internal/service/lapbul/worker_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "internal/service/lapbul/lapbul_service.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"

namespace tarvik::service::lapbul {
namespace {

// Bank and worker are built anew for each test, so a lambda registered by one test is not there
// for the next.
class WorkerServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from here at once and leaves the later members null, which TearDown
  // has to allow for.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<testsupport::LapbulBank>();
    ASSERT_TRUE(bank->dbs.ok());
    auto& db = *bank->dbs.main;
    // Makes 202401_0 a prefix that a LAPBUL report owns, with the matching period 202401; the
    // starts that should be accepted rely on this row.
    ASSERT_TRUE(
        db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, "
                "prefix_table) VALUES ('LAPBUL', 'Pelaporan Rutin Januari 2024', '202401', '0', '202401_0')"));
    // Registered, but under another report code: being listed in status_pelaporan is not enough
    // for a prefix to be accepted.
    bank->InsertForeignReport("SLIK", "202402", "202402_0");
    ASSERT_TRUE(db.Exec("CREATE DATABASE IF NOT EXISTS `" + bank->Pelaporan() + "`"));
    // LIKE copies columns and indexes but no rows, so the report tables start empty and a test
    // inserts the previous rows it needs.
    for (const char* t :
         {"lbi_2018_06", "lbi_2018_11", "lbi_2018_15", "lbi_2018_01", "lbi_2018_02", "lbi_2018_01_1", "lbi_2018_05",
          "lbi_2018_07", "lbi_2018_08", "lbi_2018_09", "lbi_2018_09_1", "lbi_2018_10", "lbi_2018_12", "lbi_2018_13",
          "lbi_2018_14", "lbi_2018_14_1", "lbi_2018_17", "lbi_2018_00_7", "lbi_2018_00_15"})
      ASSERT_TRUE(db.Exec("CREATE TABLE " + bank->Table("202401_0", t) + " LIKE " + t));
    worker = std::make_unique<WorkerService>(bank->ctx, nullptr, nullptr);
  }

  // Jobs run on other threads and use the bank, so they have to end before the members are
  // destroyed.
  void TearDown() override {
    if (worker) worker->Runner().WaitIdle();
  }

  // Declared before the worker so that it outlives it: members are destroyed in reverse order, and
  // the worker was built on this bank's context.
  std::unique_ptr<testsupport::LapbulBank> bank;
  std::unique_ptr<WorkerService> worker;
};

// The code is checked when the run is requested: the caller gets the error directly, and progress
// stays idle instead of turning to error.
TEST_F(WorkerServiceTest, UnknownFormIsRefusedBeforeAnythingStarts) {
  auto r = worker->StartHitung("DUMMY", "202401", "202401_0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Form kode DUMMY tidak dikenali");
  EXPECT_EQ(worker->GetProgress("dummy").status, "idle");
}

// A well-formed prefix without a LAPBUL report is NotFound, whether another report owns it or none
// does. A prefix with a backtick, quote or blank in it is Invalid, a different error kind.
TEST_F(WorkerServiceTest, StartRefusesPrefixesOfNoLapbulReport) {
  const std::pair<const char*, ErrorKind> cases[] = {
      {"202402_0", ErrorKind::NotFound},  // SLIK's
      {"202403_0", ErrorKind::NotFound},
      {"202401_0`", ErrorKind::Invalid},
      {"202401_0' OR '1'='1", ErrorKind::Invalid},
  };
  for (const auto& [prefix, kind] : cases) {
    auto r = worker->StartHitung("01", "202401", prefix);
    ASSERT_FALSE(r) << prefix;
    EXPECT_TRUE(r.error().Is(kind)) << prefix << ": " << r.error().Message();
  }
  // None of the four refusals may leave a trace in the form's progress.
  EXPECT_EQ(worker->GetProgress("01").status, "idle");
}

// The four codes name one form, so a run under one of them blocks the others. The gate keeps the
// first run open while the starts are tried.
TEST_F(WorkerServiceTest, AliasesOfOneFormNeverRunAtOnce) {
  std::promise<void> release;
  // Shared, because the worker waits on it once per run and a plain future can be read only once.
  // After the release a later run passes straight through.
  auto gate = release.get_future().share();
  std::atomic<int> runs{0};
  worker->RegisterSingle({"09", "091", "0901", "09_1"},
                         [&](report::Job& job, const report::DbContext&, const report::Period&, const std::string&) {
                           ++runs;
                           job.Update("09", "processing", 50, "⏳ Form 09");
                           gate.wait();
                           job.Update("09", "done", 100, "✅ Form 09 selesai dihitung");
                           return Status{};
                         });
  // The result carries a bool besides a possible error: true means that this call started a run.
  ASSERT_TRUE(*worker->StartHitung("09_1", "202401", "202401_0"));
  for (const char* code : {"09_1", "09", "0901", "091"}) {
    auto r = worker->StartHitung(code, "202401", "202401_0");
    ASSERT_TRUE(r);
    // A form already running is no error: the call succeeds and answers false.
    EXPECT_FALSE(*r) << code;
    EXPECT_TRUE(worker->IsRunning(code)) << code;
  }
  // The block covers the aliases only; another form is not reported as running.
  EXPECT_FALSE(worker->IsRunning("10"));
  release.set_value();
  worker->Runner().WaitIdle();
  // Counted before the restart below, so the four refused starts, 09_1 itself among them, must not
  // have been queued for later either.
  EXPECT_EQ(runs.load(), 1);
  // The run was started as 09_1, so its closing status and message are kept under that code, while
  // what the worker wrote under 09 stays as written.
  EXPECT_EQ(worker->GetProgress("09_1").status, "done");
  EXPECT_EQ(worker->GetProgress("09_1").message, "✅ Form 09.1 selesai");
  EXPECT_EQ(worker->GetProgress("09").message, "✅ Form 09 selesai dihitung");
  // The block ends with the run: once idle, another alias can start.
  EXPECT_TRUE(*worker->StartHitung("09", "202401", "202401_0"));
  worker->Runner().WaitIdle();  // the worker waits on this test's gate
}

// A job works with the context it was given at the start. Changing the service's connection or
// database name in the middle of a run must reach later readers of the context, not the running
// job.
TEST_F(WorkerServiceTest, JobKeepsItsHandleAndNamesAcrossAReconnect) {
  // Two signals in opposite directions: the worker reports that it is inside, then the test lets
  // it go on.
  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  std::string seen;
  worker->RegisterSingle({"10"},
                         [&](report::Job&, const report::DbContext& ctx, const report::Period&, const std::string&) {
                           entered.set_value();
                           gate.wait();
                           // Read after the gate, and so after the reconnect; reading it earlier
                           // would prove nothing.
                           seen = ctx.main_name;
                           return ctx.db ? Status{} : Fail("tanpa koneksi");
                         });
  ASSERT_TRUE(*worker->StartHitung("10", "202401", "202401_0"));
  // Without this wait the changes below could come before the worker had begun, and the test would
  // not show a change during a run.
  entered.get_future().wait();
  worker->SetDB(nullptr);
  worker->SetDBName("bank_baru");
  release.set_value();
  worker->Runner().WaitIdle();
  EXPECT_EQ(seen, bank->dbs.main_name);
  EXPECT_EQ(worker->GetProgress("10").status, "done");
  // The service's own context has moved on: the second database name follows from the new one,
  // bank_baru giving bank_baru_pelaporan.
  EXPECT_EQ(worker->Context()->pelaporan_name, "bank_baru_pelaporan");
}

// The workers fill the run's work copy, named through their context; the done
// run puts it in place of the previous rows.
TEST_F(WorkerServiceTest, ParallelFormRunsEveryOfficeAndProductOnAnEmptiedTable) {
  auto& db = *bank->dbs.main;
  // A previous row that must be gone after a successful run.
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", "lbi_2018_11") + " (sandi_kantor) VALUES ('old')"));
  // Combinations may run at the same time, so the shared set needs a lock.
  std::mutex mu;
  std::set<std::string> seen;
  worker->RegisterParallel(
      "11",
      [&](report::Job&, const report::DbContext& ctx, const report::Period&, const std::string& prefix,
          const std::string& office, const std::string& product, report::TaskTurn&) -> Status {
        std::lock_guard lock(mu);
        seen.insert(office + "/" + product);
        auto r = bank->dbs.main->Exec(
            "INSERT INTO " + LapbulLifecycle().ReportTable(ctx, prefix, "lbi_2018_11") + " (sandi_kantor) VALUES (?)",
            office);
        if (!r) return Fail(r.error());
        return {};
      });
  ASSERT_TRUE(*worker->StartHitung("11", "202401", "202401_0"));
  worker->Runner().WaitIdle();
  // The bank's data yields two offices with one product, hence two calls.
  EXPECT_EQ(seen, (std::set<std::string>{"001/T01", "002/T01"}));
  auto p = worker->GetProgress("11");
  EXPECT_EQ(p.status, "done");
  EXPECT_TRUE(p.message.starts_with("✅ Form 11 selesai dihitung untuk ")) << p.message;
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", "lbi_2018_11") + " WHERE sandi_kantor = 'old'"),
      0);
  // One row for each of the two combinations; a third would mean that the old row survived or a
  // combination ran twice.
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", "lbi_2018_11")), 2);
  EXPECT_EQ(testsupport::WorkCopiesLeft(db, bank->Pelaporan()), std::vector<std::string>{});
}

// Workers take the month read when the job was accepted. A report whose stored
// period names a day passes the report check, yet its jobs end before any
// worker runs or any table is copied.
TEST_F(WorkerServiceTest, WorkersGetTheReportsMonthAndNothingElse) {
  auto& db = *bank->dbs.main;
  // Period 20240115 is stored with the report itself, so a start that names it matches and gets
  // past the report check.
  ASSERT_TRUE(
      db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
              "VALUES ('LAPBUL', 'Koreksi', '20240115', '1', '202401_1')"));
  for (const char* t : {"lbi_2018_10", "lbi_2018_11"})
    ASSERT_TRUE(db.Exec("CREATE TABLE " + bank->Table("202401_1", t) + " LIKE " + t));
  std::mutex mu;
  std::vector<std::string> seen;
  // Joins the four spellings of the period into one string, so a single comparison covers them
  // all.
  auto record = [&](const report::Period& p) {
    std::lock_guard lock(mu);
    seen.push_back(p.text + " " + p.ymd + " " + p.iso + " " + p.yymmdd);
  };
  worker->RegisterSingle({"10"},
                         [&](report::Job&, const report::DbContext&, const report::Period& p, const std::string&) {
                           record(p);
                           return Status{};
                         });
  worker->RegisterParallel("11",
                           [&](report::Job&, const report::DbContext&, const report::Period& p, const std::string&,
                               const std::string&, const std::string&, report::TaskTurn&) -> Status {
                             record(p);
                             return {};
                           });
  struct Case {
    const char *code, *periode, *prefix, *status, *message;
  };
  const Case cases[] = {
      {"10", "202401", "202401_0", "done", ""},
      {"11", "202401", "202401_0", "done", ""},
      {"10", "202401 ", "202401_0", "done", ""},  // the database's compare ignores the blank
      {"10", "20240115", "202401_1", "error", "❌ Error: periode harus YYYYMM (6 digit)"},
      {"11", "20240115", "202401_1", "error", "❌ Error: periode harus YYYYMM (6 digit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.periode);
    // The vector is shared by the cases; rows left from an earlier one would hide that no worker
    // ran.
    seen.clear();
    // Accepted even for the period that names a day: that error shows up in progress, not in the
    // result of the start.
    ASSERT_TRUE(*worker->StartHitung(c.code, c.periode, c.prefix));
    worker->Runner().WaitIdle();
    auto p = worker->GetProgress(c.code);
    EXPECT_EQ(p.status, c.status) << p.message;
    // An empty expected message marks the cases that succeed; only the others have their message
    // compared.
    if (*c.message) {
      EXPECT_EQ(p.message, c.message);
      EXPECT_EQ(seen, std::vector<std::string>{});
    } else {
      // The loop below would pass on an empty vector, so this makes sure that a worker ran.
      ASSERT_FALSE(seen.empty());
      // Month 202401 is turned into its last day, 31 January, in three forms: 20240131, 2024-01-31
      // and 240131. The entry with a trailing blank must arrive as the same clean 202401.
      for (const auto& s : seen) EXPECT_EQ(s, "202401 20240131 2024-01-31 240131");
    }
  }
  EXPECT_EQ(testsupport::WorkCopiesLeft(db, bank->Pelaporan()), std::vector<std::string>{});
}

// The combinations that succeeded wrote into the work copy: the previous rows
// stay, exactly.
TEST_F(WorkerServiceTest, ParallelFormWithFailedCombinationsEndsInError) {
  auto& db = *bank->dbs.main;
  const std::string table = bank->Table("202401_0", "lbi_2018_15");
  ASSERT_TRUE(db.Exec("INSERT INTO " + table + " (no_rekening) VALUES ('sebelum1'), ('sebelum2')"));
  // Taken before the run so that the whole content can be compared afterwards, not just the row
  // count.
  const std::string before = testsupport::TableSnapshot(db, table);
  worker->RegisterParallel(
      "15",
      [&](report::Job&, const report::DbContext& ctx, const report::Period&, const std::string& prefix,
          const std::string& office, const std::string& product, report::TaskTurn&) -> Status {
        // One combination fails and the others insert their rows, which gives a run that is only
        // partly successful.
        if (office == "002" && product == "K02") return Fail("kolom tidak ada");
        auto r = bank->dbs.main->Exec(
            "INSERT INTO " + LapbulLifecycle().ReportTable(ctx, prefix, "lbi_2018_15") + " (no_rekening) VALUES (?)",
            office + product);
        if (!r) return Fail(r.error());
        return {};
      });
  ASSERT_TRUE(*worker->StartHitung("15", "202401", "202401_0"));
  worker->Runner().WaitIdle();
  auto p = worker->GetProgress("15");
  EXPECT_EQ(p.status, "error");
  // The message counts the failed combinations, here 1, and quotes the first as office/product
  // with its error text.
  EXPECT_EQ(p.message, "❌ Error: Selesai dengan 1 catatan kantor; kesalahan pertama 002/K02: kolom tidak ada");
  EXPECT_EQ(testsupport::TableSnapshot(db, table), before);
  EXPECT_EQ(testsupport::WorkCopiesLeft(db, bank->Pelaporan()), std::vector<std::string>{});
}

// A single form works on copies of its tables that hold their rows (the
// template rows it corrects, users' corrections): a failed or stopped run
// leaves the previous rows exactly, a done one puts the copies in place.
TEST_F(WorkerServiceTest, SingleFormsWorkOnCopiesOfTheirTables) {
  auto& db = *bank->dbs.main;
  // One form with the tables its run rewrites; 09 and 14_1 have two, which must be kept or
  // replaced together.
  struct Case {
    std::string code;
    std::vector<std::string> tables;
    bool copied = true;  // false: the form empties its table first, so its copy starts empty
  };
  const std::vector<Case> cases = {
      {"01", {"lbi_2018_01"}},
      {"02", {"lbi_2018_02"}},
      {"011", {"lbi_2018_01_1"}},
      {"05", {"lbi_2018_05"}},
      {"07", {"lbi_2018_07"}, false},
      {"08", {"lbi_2018_08"}},
      {"09", {"lbi_2018_09", "lbi_2018_09_1"}},
      {"10", {"lbi_2018_10"}},
      {"12", {"lbi_2018_12"}, false},
      {"13", {"lbi_2018_13"}},
      {"14_1", {"lbi_2018_14", "lbi_2018_14_1"}},
      {"17", {"lbi_2018_17"}},
      {"0007", {"lbi_2018_00_7"}},
      {"0015", {"lbi_2018_00_15"}},
  };
  // The order matters: the failed and the stopped run must leave rows 7 and 8 in place for the
  // next round, and the done run, which replaces them, comes last.
  enum How { kFails, kStopped, kDone };
  for (const auto& c : cases) {
    SCOPED_TRACE("Form " + c.code);
    for (const auto& t : c.tables)
      ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", t) + " (id) VALUES (7), (8)"));
    // Snapshots of the form's tables in one string, read from the real tables and not from the
    // copies.
    auto report = [&] {
      std::string out;
      for (const auto& t : c.tables) out += testsupport::TableSnapshot(db, bank->Table("202401_0", t));
      return out;
    };
    const std::string before = report();
    for (How how : {kFails, kStopped, kDone}) {
      // Starts at -1 so that a count that was never read differs from an empty copy's 0.
      std::atomic<int64_t> seen{-1};
      // Registered again in each round, since the lambda refers to this round's outcome and
      // counter; WaitIdle below ends the run before they go out of scope.
      worker->RegisterSingle(
          {c.code},
          [&](report::Job& job, const report::DbContext& ctx, const report::Period&,
              const std::string& prefix) -> Status {
            // The copy holds the previous rows (or none); the run empties and refills it.
            auto n = bank->dbs.main->QueryRow("SELECT COUNT(*) FROM " +
                                              LapbulLifecycle().ReportTable(ctx, prefix, c.tables.front()));
            // Two checks: the query succeeded, and it returned a row.
            if (n && *n) seen = (**n)[0].AsInt();
            for (const auto& t : c.tables) {
              const std::string table = LapbulLifecycle().ReportTable(ctx, prefix, t);
              // The copy is rewritten before the outcome is decided, so a failed or stopped run
              // has changes that must not reach the real table.
              if (auto r = bank->dbs.main->Exec("DELETE FROM " + table); !r) return Fail(r.error());
              if (auto r = bank->dbs.main->Exec("INSERT INTO " + table + " (id) VALUES (1)"); !r)
                return Fail(r.error());
            }
            if (how == kFails) return Fail("sumber tidak terbaca");
            if (how == kStopped) {
              // Stopping from inside the worker makes the moment certain. The job must see the
              // cancellation at once, and the run ends as stopped although the worker returns
              // success.
              worker->Stop(c.code);
              return job.Cancelled() ? Status{} : Fail("tidak terhenti");
            }
            return {};
          });
      ASSERT_TRUE(*worker->StartHitung(c.code, "202401", "202401_0"));
      worker->Runner().WaitIdle();
      // Two previous rows are in the copy, or none where the form starts from an empty table.
      EXPECT_EQ(seen.load(), c.copied ? 2 : 0) << how;
      EXPECT_EQ(worker->GetProgress(c.code).status, how == kFails     ? "error"
                                                    : how == kStopped ? "stopped"
                                                                      : "done")
          << how;
      if (how != kDone) {
        EXPECT_EQ(report(), before) << how;
      }
      EXPECT_EQ(testsupport::WorkCopiesLeft(db, bank->Pelaporan()), std::vector<std::string>{}) << how;
    }
    // GROUP_CONCAT joins the ids of a table's rows into one value; after the done run that is the
    // worker's single row with id 1.
    for (const auto& t : c.tables)
      EXPECT_EQ(bank->Scalar("SELECT GROUP_CONCAT(id) FROM " + bank->Table("202401_0", t)), 1) << t;
  }
}

// The start is accepted and the error comes from the run itself, which must end before it touches
// the previous row.
TEST_F(WorkerServiceTest, ParallelFormWithoutWorkerKeepsItsTable) {
  auto& db = *bank->dbs.main;
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", "lbi_2018_06") + " (no_rekening) VALUES ('keep')"));
  worker->RegisterParallel("06", nullptr);  // as if the form had no worker
  ASSERT_TRUE(*worker->StartHitung("06", "202401", "202401_0"));
  worker->Runner().WaitIdle();
  auto p = worker->GetProgress("06");
  EXPECT_EQ(p.status, "error");
  EXPECT_EQ(p.message, "❌ Error: worker parallel tidak ditemukan untuk Form 06");
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", "lbi_2018_06")), 1);
}

// The contract end dates of the previous rows are readable by workers during the run and dropped
// from the cache after it. The run is stopped while its workers are held at the gate, so the
// previous rows must survive too.
TEST_F(WorkerServiceTest, Form06KeepsContractEndDatesAcrossTheRunAndStopEndsStoppedKeepingThePreviousRows) {
  auto& db = *bank->dbs.main;
  // The dates are kept by the core account, whatever account number was reported.
  ASSERT_TRUE(db.Exec("ALTER TABLE " + bank->Table("202401_0", "lbi_2018_06") +
                      " ADD COLUMN IF NOT EXISTS no_rekening_cbs VARCHAR(30)"));
  // The reported number R1SLIK differs from the core account R1, so a lookup by R1 succeeds only
  // if the cache is keyed by the core account.
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", "lbi_2018_06") +
                      " (no_rekening, no_rekening_cbs, tanggal_akad_akhir) VALUES ('R1SLIK', 'R1', '2027-01-31')"));
  std::atomic<int> resets{0};
  worker->SetForm06CacheReset([&] { ++resets; });
  std::mutex mu;
  std::set<std::string> dates;
  std::promise<void> entered;
  // Several combinations may enter, but a promise can be set only once; the exchange lets just the
  // first of them signal.
  std::atomic<bool> first{true};
  std::promise<void> release;
  auto gate = release.get_future().share();
  worker->RegisterParallel(
      "06",
      [&](report::Job& job, const report::DbContext&, const report::Period&, const std::string& prefix,
          const std::string&, const std::string&, report::TaskTurn&) -> Status {
        auto [date, found] = worker->TanggalAkadCache().Get(prefix, "R1");
        {
          std::lock_guard lock(mu);
          // Dates that were not found are left out, so the set shows what the cache really
          // delivered.
          if (found) dates.insert(date);
        }
        if (first.exchange(false)) entered.set_value();
        gate.wait();
        return {};
      });
  ASSERT_TRUE(*worker->StartHitung("06", "202401", "202401_0"));
  entered.get_future().wait();
  worker->Stop("06");
  // The message appears as soon as the stop is asked for, while the workers are still waiting at
  // the gate.
  EXPECT_EQ(worker->GetProgress("06").message, "🛑 Proses dihentikan pengguna");
  release.set_value();
  worker->Runner().WaitIdle();
  EXPECT_EQ(dates, std::set<std::string>{"2027-01-31"});
  // The stop keeps the previous result, the corrected date with it.
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", "lbi_2018_06") +
                         " WHERE tanggal_akad_akhir = '2027-01-31'"),
            1);
  EXPECT_EQ(testsupport::WorkCopiesLeft(db, bank->Pelaporan()), std::vector<std::string>{});
  // The second part of the answer says whether an entry exists; after the run there must be none
  // for this prefix.
  EXPECT_FALSE(worker->TanggalAkadCache().Get("202401_0", "R1").second);
  // One run calls the reset twice, also when it is stopped.
  EXPECT_EQ(resets.load(), 2);
  // The workers returned success, yet the earlier stop decides the final status.
  EXPECT_EQ(worker->GetProgress("06").status, "stopped");
}

}  // namespace
}  // namespace tarvik::service::lapbul
