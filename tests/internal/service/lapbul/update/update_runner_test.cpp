/*
 * Runs the update-data phase through WorkerService, without HTTP, and checks its order, progress,
 * stopping, errors and audit log. The tests of the run's control flow replace the steps with
 * recorders, so they need hardly any data. The rerun tests at the end keep the real steps and
 * compare table contents and log entries after repeated runs. Both kinds start a run, wait for the
 * runner to go idle and only then read the results. RunKantorJob is also called directly, without
 * a worker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/worker_service.h"
#include "tests/internal/service/lapbul/update/update_fixture.h"

namespace tarvik::service::lapbul {
namespace {

// The percentages the phase shows with steps 1 to 29.
const int kPercents[kUpdateStepCount] = {3,  7,  10, 14, 17, 21, 24, 28, 31, 34, 38, 41, 45, 48, 52,
                                         55, 59, 62, 66, 69, 72, 76, 79, 83, 86, 90, 93, 97, 100};

// Holds a fresh report, a worker on it and what the recorders noted. The step registry is shared
// beyond one test, so the fixture saves it in SetUp and restores it in TearDown.
class UpdateRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    report = std::make_unique<testsupport::UpdateReport>();
    ASSERT_TRUE(report->ok());
    worker = std::make_unique<WorkerService>(report->bank.ctx, nullptr, nullptr);
    worker->SetAuditService(report->audit);
    saved = UpdateSteps();
  }

  void TearDown() override {
    // The runner must be idle before the steps are restored and the fixture goes away, since the
    // recorders capture `this`.
    if (worker) worker->Runner().WaitIdle();
    for (auto& e : saved) RegisterUpdateStep(e.number, e.label, e.fn);
  }

  // Puts a recorder in place of every step: it notes the step and the progress
  // the phase showed while it ran, then runs `also` for that step.
  void RecordSteps(std::function<Status(int)> also = nullptr) {
    // Walks the saved copy, not the live registry that the loop is changing. No label is passed,
    // and the progress messages still show the saved one.
    for (const auto& e : saved) {
      RegisterUpdateStep(e.number, [this, n = e.number, also](UpdateDataContext& ctx) -> Status {
        {
          // The lock covers the notes alone. `also` runs after it is released, so a step that
          // stops the run or fails is already listed in `ran`.
          std::lock_guard lock(mu);
          ran.push_back(n);
          seen.push_back(worker->GetProgress("updatedata"));
          // Overwritten by every step, so after a run it holds the list the last step saw.
          offices = ctx.offices;
        }
        return also ? also(n) : Status{};
      });
    }
  }

  // Starts the phase under the given spelling of its code, waits for it to end and returns the
  // final state. That state is read under "updatedata" whichever spelling started the run.
  progress::ProgressState Run(const std::string& code) {
    auto started = worker->StartHitung(code, "202401", testsupport::UpdateReport::kPrefix);
    EXPECT_TRUE(started && *started);
    worker->Runner().WaitIdle();
    return worker->GetProgress("updatedata");
  }

  std::unique_ptr<testsupport::UpdateReport> report;
  std::unique_ptr<WorkerService> worker;
  std::vector<UpdateStepEntry> saved;
  std::mutex mu;
  // `ran` and `seen` grow together, so the same index in both belongs to the same step.
  std::vector<int> ran;
  std::vector<progress::ProgressState> seen;
  std::vector<std::string> offices;
};

TEST_F(UpdateRunnerTest, RunsTheTwentyNineStepsInOrderWithTheirProgress) {
  // The rows hold a duplicate office, an empty one and a NULL, to show what the office list leaves
  // out.
  report->Exec(
      "INSERT INTO {01} (sandi_kantor, sandi_pos) VALUES ('001', '1'), ('003', '1'), ('000', '1'), "
      "('', '1'), (NULL, '1'), ('002', '1'), ('002', '2')");
  RecordSteps();
  auto end = Run("updateData");
  EXPECT_EQ(end.status, "done");
  EXPECT_EQ(end.progress, 100);
  EXPECT_EQ(end.message, "✅ Update Data selesai");

  ASSERT_EQ(seen.size(), static_cast<size_t>(kUpdateStepCount));
  for (int j = 1; j <= kUpdateStepCount; ++j) {
    const auto& p = seen[j - 1];
    EXPECT_EQ(ran[j - 1], j);
    EXPECT_EQ(p.status, "processing");
    // The percentage is the step's share of 29, rounded to the nearest whole: step 1 gives 3.45
    // and shows 3, step 2 gives 6.90 and shows 7.
    EXPECT_EQ(p.progress, kPercents[j - 1]) << j;
    EXPECT_EQ(p.message, "⏳ Langkah " + std::to_string(j) + " dari 29: " + saved[j - 1].label);
  }
  EXPECT_EQ(seen[0].message, "⏳ Langkah 1 dari 29: Saldo nominal Form 01.1 per kantor");
  EXPECT_EQ(seen[28].message, "⏳ Langkah 29 dari 29: Penanda detail D01 Form 06.2 dan Form 19");
  // Seven rows become four offices: '002' is listed once, the empty and NULL offices are dropped,
  // and '000' stays. The order is descending, unlike the upward order of RunKantorJob.
  EXPECT_EQ(offices, (std::vector<std::string>{"003", "002", "001", "000"}));
}

TEST_F(UpdateRunnerTest, StopBetweenStepsEndsStoppedBeforeTheNextStep) {
  for (const char* code : {"updateData", "update-data"}) {
    SCOPED_TRACE(code);
    // Both spellings share one fixture, so the steps of the first run must be cleared before the
    // second is checked.
    ran.clear();
    RecordSteps([&, code](int n) {
      // The stop is asked for from inside step 5, which still returns success. The run therefore
      // ends at the check between steps, not through an error.
      if (n == 5) worker->Stop(code);
      return Status{};
    });
    auto end = Run(code);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(end.status, "stopped");
    EXPECT_EQ(end.progress, 100);
    EXPECT_EQ(end.message, "🛑 Proses dihentikan oleh pengguna.");
    EXPECT_EQ(worker->GetProgress(code).message, "🛑 Proses dihentikan oleh pengguna.");
  }
}

// A stop that lands while the phase still reads its office list, before step 1:
// the read is held by a lock on Form 01 until the stop is in.
TEST_F(UpdateRunnerTest, StopBeforeTheFirstStepEndsWithThePhaseWords) {
  struct Case {
    const char* start;
    const char* stop;
  };
  // The last case starts with one spelling and stops with the other; both must reach the same run.
  const Case cases[] = {{"updateData", "updateData"}, {"update-data", "update-data"}, {"updateData", "update-data"}};
  RecordSteps();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + c.stop);
    // A table lock belongs to its database session, so this connection is kept to take the lock
    // and later to release it. The polling query goes through the pool instead.
    auto lock = report->bank.dbs.main->Acquire();
    ASSERT_TRUE(lock) << lock.error().Message();
    ASSERT_TRUE((*lock)->Exec("LOCK TABLES " + report->T("01") + " WRITE"));
    auto started = worker->StartHitung(c.start, "202401", testsupport::UpdateReport::kPrefix);
    ASSERT_TRUE(started && *started);
    // Waits (without a deadline of its own) until the office read is queued behind the lock.
    const std::string waiting =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%DISTINCT sandi_kantor%' AND INFO LIKE "
        "'%" +
        report->bank.Pelaporan() + "%' AND INFO NOT LIKE '%PROCESSLIST%'";
    while (worker->IsRunning(c.start) && report->Text(waiting) == "0") std::this_thread::yield();
    // The loop above also ends when the run itself ends, so this confirms that the read really is
    // waiting. The poll excludes texts with PROCESSLIST because it would otherwise find its own
    // statement, which contains the searched words.
    ASSERT_TRUE(worker->IsRunning(c.start));
    worker->Stop(c.stop);
    ASSERT_TRUE((*lock)->Exec("UNLOCK TABLES"));
    worker->Runner().WaitIdle();

    // `ran` is not cleared between the cases, so this also covers the cases before.
    EXPECT_TRUE(ran.empty());
    for (const char* key : {c.start, c.stop, "updatedata"}) {
      auto p = worker->GetProgress(key);
      EXPECT_EQ(p.status, "stopped") << key;
      EXPECT_EQ(p.progress, 100) << key;
      EXPECT_EQ(p.message, "🛑 Proses dihentikan oleh pengguna.") << key;
    }
  }
  // Other forms keep the runner's own words.
  worker->Stop("01");
  // No run of "01" was started here, yet the stop leaves a message under its code, and the wording
  // differs from the phase's.
  EXPECT_EQ(worker->GetProgress("01").message, "🛑 Proses dihentikan pengguna");
}

TEST_F(UpdateRunnerTest, FailingStepEndsInErrorAndLaterStepsDoNotRun) {
  // Step 7 is recorded before it fails, so it is the last number in `ran`.
  RecordSteps([](int n) { return n == 7 ? Status(Fail("kolom tidak ada")) : Status{}; });
  auto end = Run("updatedata");
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(end.status, "error");
  EXPECT_EQ(end.progress, 100);
  // The message joins the step's number, its registered label and the text of the error it
  // returned.
  EXPECT_EQ(end.message, "❌ Langkah 7 (Aset tetap dari Form 08 ke Form 01) gagal: kolom tidak ada");
}

// The phase reads Form 01: without its table the start is refused, naming it,
// before any step.
TEST_F(UpdateRunnerTest, MissingForm01RefusesTheStartBeforeAnyStep) {
  report->Exec("DROP TABLE {01}");
  RecordSteps();
  auto started = worker->StartHitung("updateData", "202401", testsupport::UpdateReport::kPrefix);
  // The refusal comes back as an error in the result itself, not as a false value inside it.
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().Message().find("membaca hasil Form 01 laporan"), std::string::npos)
      << started.error().Message();
  EXPECT_NE(started.error().Message().find("belum dihitung"), std::string::npos) << started.error().Message();
  worker->Runner().WaitIdle();
  EXPECT_TRUE(ran.empty());
  // A refused start leaves no progress behind: the state is "idle", not "error".
  EXPECT_EQ(worker->GetProgress("updatedata").status, "idle");
}

TEST_F(UpdateRunnerTest, RunKantorJobGoesUpwardAndHaltsAtTheFirstError) {
  // Rows are inserted out of order, with a repeated, an empty and a NULL office, so sorting and
  // filtering both show in the calls.
  report->Exec("INSERT INTO {02} (sandi_kantor) VALUES ('002'), ('000'), ('003'), ('001'), (''), (NULL), ('002')");
  auto ctx = report->Ctx();
  std::vector<std::string> calls;
  auto st = RunKantorJob(ctx, report->T("02"), [&](const std::string& office) -> Status {
    calls.push_back(office);
    if (office == "002") return Fail("gagal");
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "gagal");
  // '002' is called once and fails, so '003' is never reached. The empty and NULL offices cause no
  // call.
  EXPECT_EQ(calls, (std::vector<std::string>{"000", "001", "002"}));

  calls.clear();
  // Cancelled before the first office: the job returns an error of kind Cancelled and the callback
  // is not called at all.
  ctx.cancel.Cancel();
  st = RunKantorJob(ctx, report->T("02"), [&](const std::string& office) {
    calls.push_back(office);
    return Status{};
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrorKind::Cancelled));
  EXPECT_TRUE(calls.empty());
}

// The report as seeded for the whole phase: an adjustment, a reconciliation,
// and an entry of a detail worker for the same report.
void SeedReport(testsupport::UpdateReport& r) {
  // The figures make two steps act. In Form 10, 1000.00 with an adjustment of -250.50 becomes
  // 749.50. Form 01 holds 1000 for office '002' while its Form 11 accounts add up to 600 + 300 =
  // 900, so a difference of 100 is booked.
  r.Exec(
      "INSERT INTO {10} (sandi_kantor, sandi_pos, deskripsi, jumlah, penyesuaian) VALUES "
      "('001', '2101030000', 'Giro lainnya', 1000.00, -250.50)");
  r.Exec("INSERT INTO {01} (sandi_kantor, sandi_pos, jumlah) VALUES ('002', '2102010100', 1000)");
  r.Exec("INSERT INTO {11} (sandi_kantor, no_rekening, nominal) VALUES ('002', 'A', 600), ('002', 'B', 300)");
  r.Exec("INSERT INTO " + r.AuditTable() +
         " (modul, periode, prefix_table, form_code, table_name, record_id, field_name, tipe_penyesuaian, nilai_awal, "
         "nilai_baru, keterangan) VALUES ('LAPBUL', '202401', '202401_0', '0600', 'lbi_2018_06', 'K1', "
         "'jenis_penggunaan', 'KODE_DEFAULT', '10', '39', 'dari worker')");
}

TEST_F(UpdateRunnerTest, SecondRunCountsNothingTwiceAndKeepsTheLog) {
  SeedReport(*report);
  // Entries of an earlier run: an adjustment of a row that is gone, and a
  // booking of the figure that this run books again.
  report->Exec("INSERT INTO " + report->AuditTable() +
               " (modul, periode, prefix_table, form_code, table_name, record_id, field_name, tipe_penyesuaian) "
               "VALUES ('LAPBUL', '202401', '202401_0', '1000', 'lbi_2018_10', 'lama', 'jumlah', 'APPLY_PENYESUAIAN'), "
               "('LAPBUL', '202401', '202401_0', '1100', 'lbi_2018_11', 'rek:A, ktr:002', 'nominal', "
               "'PENYESUAIAN_SELISIH')");
  const std::string tables =
      "SELECT CONCAT_WS('|', sandi_pos, jumlah, penyesuaian_temp, penyesuaian) FROM {10} "
      "UNION ALL SELECT CONCAT_WS('|', no_rekening, nominal) FROM {11} ORDER BY 1";
  // {AUDIT} is no form suffix: Dump would expand it to a form table's name, so `entries` replaces
  // it first. The extra condition goes in before ORDER BY and must begin with AND, because a WHERE
  // is already there.
  const std::string own_entries =
      "SELECT CONCAT_WS('|', form_code, record_id, tipe_penyesuaian, nilai_awal, nilai_baru, keterangan) FROM "
      "{AUDIT} WHERE tipe_penyesuaian IN ('APPLY_PENYESUAIAN', 'PENYESUAIAN_SELISIH') ORDER BY id";

  auto entries = [&](const std::string& where) {
    std::string sql = own_entries;
    sql.replace(sql.find("{AUDIT}"), 7, report->AuditTable());
    sql.replace(sql.find("ORDER BY"), 0, where + " ");
    return report->Dump(sql);
  };
  // Narrows the log to the two seeded forms, so their entries can be compared word for word; an
  // empty condition compares the entries of both kinds for all tables.
  const std::string mine = "AND table_name IN ('lbi_2018_10', 'lbi_2018_11')";

  ASSERT_EQ(Run("updateData").status, "done");
  const std::string after_first = report->Dump(tables);
  const std::string log_first = entries("");
  EXPECT_NE(after_first.find("2101030000|749.50|-250.50|0.00\n"), std::string::npos) << after_first;
  EXPECT_NE(after_first.find("A|700.00\n"), std::string::npos) << after_first;
  // Just two lines remain: the entry for 'lama' is gone, and the earlier booking for account A has
  // given way to one with its amounts, 600.00 to 700.00.
  EXPECT_EQ(entries(mine),
            "1000|id:1, pos:2101030000, ktr:001|APPLY_PENYESUAIAN|1000.00|749.50|"
            "Penerapan nilai penyesuaian -250.50 pada pos 2101030000 Giro lainnya\n"
            "form1100|rek:A, ktr:002|PENYESUAIAN_SELISIH|600.00|700.00|"
            "Perbaikan Giro nominal (2102010100): selisih Form 01 vs Form 11 (+100.00)\n");

  // The second run finds nothing to do: `penyesuaian` is now 0.00, and Form 11 adds up to 700 +
  // 300 = 1000, equal to Form 01.
  ASSERT_EQ(Run("updateData").status, "done");
  EXPECT_EQ(report->Dump(tables), after_first);
  EXPECT_EQ(entries(""), log_first);
  // The detail worker's entry has another type and must survive both runs.
  EXPECT_EQ(report->Text("SELECT record_id FROM " + report->AuditTable() + " WHERE tipe_penyesuaian = 'KODE_DEFAULT'"),
            "K1");
}

// An adjustment applied by an earlier run is not applied again, nor is a
// reconciled difference booked again, yet their entries stay; a booking the
// phase makes on every run replaces its earlier entry.
TEST_F(UpdateRunnerTest, RerunsWithAnAdjustmentKeepTheSameLog) {
  SeedReport(*report);
  // Stands for a balance check that books the same difference on every run.
  auto step4 = saved[3].fn;
  // Logs a fixed booking from 0 to 1 and then runs the real step 4, so the rest of the phase
  // behaves as usual.
  RegisterUpdateStep(4, [step4](UpdateDataContext& ctx) -> Status {
    LogAuditSelisih(ctx, "form0200", 0, 1, 1, "lbi_2018_02", "pos:4102990000, ktr:001", "jumlah", "Selisih Neraca");
    return step4 ? step4(ctx) : Status{};
  });
  // Sorting keeps the comparison free of write order, since an entry replaced on a rerun may take
  // a later place in the log.
  auto sorted_log = [&] {
    auto log = report->AuditEntries();
    std::sort(log.begin(), log.end());
    return log;
  };
  const std::string apply_first =
      "1000|lbi_2018_10|id:1, pos:2101030000, ktr:001|jumlah|APPLY_PENYESUAIAN|1000.00|749.50|"
      "Penerapan nilai penyesuaian -250.50 pada pos 2101030000 Giro lainnya";

  ASSERT_EQ(Run("updateData").status, "done");
  const auto first = sorted_log();
  EXPECT_NE(std::find(first.begin(), first.end(), apply_first), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(),
                      "form0200|lbi_2018_02|pos:4102990000, ktr:001|jumlah|PENYESUAIAN_SELISIH|0.00|1.00|"
                      "Selisih Neraca (+1.00)"),
            first.end());
  for (int run = 2; run <= 3; ++run) {
    ASSERT_EQ(Run("updateData").status, "done");
    EXPECT_EQ(sorted_log(), first) << "run " << run;
  }

  // A new adjustment on the same row: its entry takes the earlier one's place.
  report->Exec("UPDATE {10} SET penyesuaian = 10 WHERE id = 1");
  ASSERT_EQ(Run("updateData").status, "done");
  // The new adjustment starts from the amount already adjusted: 749.50 + 10 = 759.50. A single
  // line shows that the entry from 1000.00 to 749.50 was replaced, not kept beside it.
  EXPECT_EQ(report->Dump("SELECT CONCAT_WS('|', nilai_awal, nilai_baru) FROM " + report->AuditTable() +
                         " WHERE tipe_penyesuaian = 'APPLY_PENYESUAIAN'"),
            "749.50|759.50\n");
  EXPECT_EQ(sorted_log().size(), first.size());
}

}  // namespace
}  // namespace tarvik::service::lapbul
