// Whether a report's outputs are of final results, read from the runs its
// module's runner keeps: each form's last run under any of its codes, the
// update-data phase after the forms it reads, and a confirmation that names
// exactly what is due.
#include <gtest/gtest.h>

#include <chrono>

#include "internal/service/report/final_results.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/sent_report.h"

namespace tarvik::service::report {
namespace {

using Clock = std::chrono::system_clock;

// The runs of one report as a table would give them.
class Records : public RunStore {
 public:
  // Serves a fixed list for report 202401_0 and an empty one for other reports. Save and Forget do
  // nothing, so what a case hands over is what the state is worked out from.
  explicit Records(std::vector<RunRecord> runs) : runs_(std::move(runs)) {}
  void Save(const std::string&, const RunRecord&) override {}
  std::optional<std::vector<RunRecord>> Load(const std::string& report) override {
    return report == "202401_0" ? runs_ : std::vector<RunRecord>{};
  }
  void Forget(const std::string&) override {}
  // Has to equal the rule's module. FinalStateOf is given a rule and no runner, so this name is
  // what ties the rule to these runs.
  std::string Module() const override { return "TESTMOD"; }

 private:
  std::vector<RunRecord> runs_;
};

// Times are seconds after the clock's epoch, and what matters is their order. For example, a form
// run at 9 to 10 comes after an Update Data run at 7 to 8.
RunRecord Ran(const std::string& code, const std::string& status, int start_s, int end_s) {
  RunRecord r;
  r.code = code;
  r.started = Clock::time_point{} + std::chrono::seconds(start_s);
  r.ended = Clock::time_point{} + std::chrono::seconds(end_s);
  r.state.status = status;
  return r;
}

// A small module with each kind of form the tests need: forms Update Data reads, forms it does not
// read, a pair that shares an alias, and one that is not computed.
FinalRule Rule() {
  FinalRule r;
  r.module = "TESTMOD";
  r.forms = {"01", "06", "09", "09_1", "19"};
  // Form 19 is never due for lack of a run, though it stays in the forms list and in update_after.
  r.not_computed = {"19"};
  r.update_code = "updatedata";
  // A later run of 01 or 06 makes Update Data due again. The 09 forms are absent, so running them
  // after it does not.
  r.update_after = {"01", "06", "19"};
  r.label = [](std::string_view c) { return c == "updatedata" ? std::string("Update Data") : "Form " + std::string(c); };
  return r;
}

// Checks the text, the final flag, the confirmation and the refusal against the same runs, so the
// four cannot drift apart.
TEST(FinalResults, WhatIsDueByTheReportsRuns) {
  struct Case {
    const char* name;
    std::vector<RunRecord> runs;
    std::string text;     // empty: final
    std::string confirm;  // what a confirmation names
  };
  // In the second case Update Data is not listed: no form it reads was done after it. In the
  // stopped case the text names Forms 01 and 06 but not 09, as it lists just the forms Update Data
  // reads. In the third case the single run of 091 settles both 09 and 09_1.
  const std::vector<Case> cases = {
      {"every form done, then Update Data",
       {Ran("01", "done", 1, 2), Ran("06", "done", 3, 4), Ran("09_1", "done", 5, 6), Ran("updatedata", "done", 7, 8)},
       "",
       ""},
      {"a form in error, one stopped, one never run",
       {Ran("01", "error", 1, 2), Ran("06", "stopped", 3, 4), Ran("updatedata", "done", 7, 8)},
       "Form 01 gagal; Form 06 dihentikan; Form 09 belum dijalankan; Form 09_1 belum dijalankan",
       "01,06,09,09_1"},
      {"a form run again after Update Data",
       {Ran("01", "done", 1, 2), Ran("06", "done", 9, 10), Ran("091", "done", 5, 6), Ran("updatedata", "done", 7, 8)},
       "Update Data belum dijalankan setelah perhitungan Form 06",
       "updatedata"},
      {"a failed rerun after Update Data left the form's rows as they were",
       {Ran("01", "done", 1, 2), Ran("06", "error", 9, 10), Ran("09", "done", 5, 6), Ran("updatedata", "done", 7, 8)},
       "Form 06 gagal",
       "06"},
      {"Update Data stopped",
       {Ran("01", "done", 1, 2), Ran("06", "done", 3, 4), Ran("09", "done", 5, 6), Ran("updatedata", "stopped", 7, 8)},
       "Update Data belum dijalankan setelah perhitungan Form 01, Form 06",
       "updatedata"},
      {"a form this version does not compute, run after Update Data",
       {Ran("01", "done", 1, 2), Ran("06", "done", 3, 4), Ran("09", "done", 5, 6), Ran("updatedata", "done", 7, 8),
        Ran("19", "done", 9, 10)},
       "",
       ""},
  };
  for (const auto& c : cases) {
    RunnerConfig cfg;
    // A run under one of these codes counts for the others, so one run of 09, 091 or 09_1 is
    // enough for both forms of the rule.
    cfg.alias_groups = {{"09", "091", "09_1"}};
    JobRunner runner(cfg);
    runner.SetRunStore(std::make_shared<Records>(c.runs));
    const FinalState st = FinalStateOf(Rule(), "202401_0", "202401");
    EXPECT_EQ(st.Text(), c.text) << c.name;
    EXPECT_EQ(st.Final(), c.text.empty()) << c.name;
    EXPECT_EQ(st.Confirmation(), c.confirm) << c.name;
    // The output goes only when confirmed naming exactly what is due.
    EXPECT_EQ(RefuseUnlessFinal(Rule(), "202401_0", "202401", "TXT", "", "ADMIN").has_value(), !c.text.empty()) << c.name;
    // A final report has nothing to confirm, so the checks below do not apply to it.
    if (c.text.empty()) continue;
    EXPECT_FALSE(RefuseUnlessFinal(Rule(), "202401_0", "202401", "TXT", c.confirm, "ADMIN")) << c.name;
    // Adding a code that is not due gets the output refused again: the confirmation has to match
    // what is due, and naming more than that is no consent to it.
    EXPECT_TRUE(RefuseUnlessFinal(Rule(), "202401_0", "202401", "TXT", c.confirm + ",0016", "ADMIN")) << c.name;
  }
}

// Tables restored from another period's backup are due until a form runs
// again, first in the list; a backup of the report's own period is not.
TEST(FinalResults, TablesRestoredFromAnotherPeriodAreDueUntilAFormRuns) {
  // Every run here succeeded and Update Data came last, so a restore entry can come from the mark
  // alone and not from the order of the runs.
  const std::vector<RunRecord> all_done = {Ran("01", "done", 1, 2), Ran("06", "done", 3, 4), Ran("09", "done", 5, 6),
                                           Ran("updatedata", "done", 7, 8)};
  struct Case {
    const char* name;
    const char* backup_periode;
    const char* report_periode;
    const char* confirm;
  };
  // The restore is due when both periods are known and differ. If either is empty there is nothing
  // to compare, and no restore entry is made.
  const std::vector<Case> cases = {
      {"February over January", "202402", "202401", "backup202402"},
      {"a backup of the report's own period", "202401", "202401", ""},
      {"a backup that does not say its period", "", "202401", ""},
      {"a caller that does not give the period", "202402", "", ""},
  };
  for (const auto& c : cases) {
    // No alias groups are given to this runner, so Form 09_1 may be due as well. That is why the
    // checks below look at the start of the confirmation and not at the whole of it.
    JobRunner runner(RunnerConfig{});
    runner.SetRunStore(std::make_shared<Records>(all_done));
    runner.MarkRestored("TESTMOD", "202401_0", {"lapbul-202402.kx9backup", c.backup_periode, "ADMIN", Clock::now()});
    // Its runs were of the tables replaced: put back as they were, the restore alone is due.
    runner.SetRunStore(std::make_shared<Records>(all_done));
    const FinalState st = FinalStateOf(Rule(), "202401_0", c.report_periode);
    // find returning 0 means the confirmation starts with the expected code. An empty expectation
    // matches at 0 whatever the text, so those cases are decided by the next check.
    EXPECT_EQ(st.Confirmation().find(c.confirm), 0u) << c.name << ": " << st.Confirmation();
    // With no restore expected, the text must not mention one; other entries may still be there.
    if (*c.confirm == 0) {
      EXPECT_EQ(st.Text().find("dipulihkan"), std::string::npos) << c.name;
      continue;
    }
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(st.Due().empty()) << c.name;
    EXPECT_EQ(st.Due().front(),
              "tabel laporan ini dipulihkan dari backup periode Februari 2024 (lapbul-202402.kx9backup), bukan "
              "periode laporan Januari 2024")
        << c.name;
    EXPECT_TRUE(RefuseUnlessFinal(Rule(), "202401_0", c.report_periode, "TXT", "", "ADMIN")) << c.name;
    // The state's full confirmation is handed back, not c.confirm, because it has to name
    // everything due and not just the restore.
    EXPECT_FALSE(RefuseUnlessFinal(Rule(), "202401_0", c.report_periode, "TXT", st.Confirmation(), "ADMIN")) << c.name;
  }
}

// One form's own output: that form alone, and the update-data phase only for
// the form it writes, due again after any form it reads.
TEST(FinalResults, OneFormsOutputNeedsThatFormAndTheUpdateWhereItWritesIt) {
  // Rule() leaves update_writes empty. Setting it to 01 makes Update Data matter to that form's
  // own output and to no other form's.
  FinalRule rule = Rule();
  rule.update_writes = {"01"};
  struct Case {
    const char* name;
    std::string form;
    std::vector<RunRecord> runs;
    std::string text;  // empty: final
  };
  // In the sixth case Update Data ended at 4 and Form 06 ran at 5, so the output of Form 01 waits
  // for a new Update Data and the text names 06 as the cause. In the case before it Form 06 never
  // ran, which does not hold Form 01 back. An empty form and an uncomputed one leave nothing due.
  const std::vector<Case> cases = {
      {"another form in error does not hold it back", "06", {Ran("06", "done", 3, 4), Ran("01", "error", 5, 6)}, ""},
      {"the form never run", "09_1", {Ran("06", "done", 3, 4)}, "Form 09_1 belum dijalankan"},
      {"the form's alias ran", "09_1", {Ran("091", "done", 3, 4)}, ""},
      {"Update Data's own form before Update Data", "01", {Ran("01", "done", 1, 2)},
       "Update Data belum dijalankan setelah perhitungan Form 01"},
      {"Update Data's own form after it", "01", {Ran("01", "done", 1, 2), Ran("updatedata", "done", 3, 4)}, ""},
      {"a form Update Data reads ran after it", "01",
       {Ran("01", "done", 1, 2), Ran("updatedata", "done", 3, 4), Ran("06", "done", 5, 6)},
       "Update Data belum dijalankan setelah perhitungan Form 06"},
      {"a form no run fills", "", {}, ""},
      {"a form this version does not compute", "19", {}, ""},
  };
  for (const auto& c : cases) {
    RunnerConfig cfg;
    cfg.alias_groups = {{"09", "091", "09_1"}};
    JobRunner runner(cfg);
    runner.SetRunStore(std::make_shared<Records>(c.runs));
    // OneFormRule narrows the rule and the state is then worked out as for a whole report, from
    // the same runs.
    EXPECT_EQ(FinalStateOf(OneFormRule(rule, c.form), "202401_0", "202401").Text(), c.text) << c.name;
  }
}

// The state is filled in by hand, so the matching of a confirmation is tested without runs or a
// runner.
TEST(FinalResults, AConfirmationNamesWhatIsDueInAnyOrderAndCase) {
  FinalState st;
  // Each entry holds the code, the label shown to the clerk and the reason it is due. The
  // confirmation uses the code, so Form 00.16 is confirmed as 0016.
  st.forms = {{"06", "Form 06", "gagal"}, {"0016", "Form 00.16", "belum dijalankan"}};
  st.update_due = true;
  st.update_code = "updatedata";
  st.update_label = "Update Data";
  // Forms come in list order and the update phase last.
  EXPECT_EQ(st.Confirmation(), "06,0016,updatedata");
  // Codes are compared as a set, with blanks around them and letter case ignored.
  EXPECT_TRUE(st.ConfirmedBy(" UpdateData,0016 ,06"));
  // Leaving out one code that is due, here updatedata, is not a confirmation.
  EXPECT_FALSE(st.ConfirmedBy("06,0016"));
  EXPECT_FALSE(st.ConfirmedBy(""));
  // Nothing due is still not confirmed by an empty text, so a caller has to ask Final() first and
  // not rely on ConfirmedBy for a final report.
  EXPECT_FALSE(FinalState{}.ConfirmedBy(""));
}

// The clerk reads the report by module and month, never by its table prefix.
TEST(FinalResults, TheRefusalNamesTheReportByModuleAndMonth) {
  FinalState st;
  st.forms = {{"06", "Form 06", "gagal"}};
  // The module comes from the rule, the month from the prefix and the reasons from the state. The
  // message ends with the exact value that would confirm it.
  EXPECT_EQ(RefusalText(st, Rule(), "TXT", "202401_0"),
            "TXT laporan TESTMOD Januari 2024 belum dapat dibuat dari hasil akhir: Form 06 gagal. Konfirmasi dengan "
            "konfirmasiBelumFinal=06");
  struct Case {
    const char* kode;
    const char* prefix;
    const char* want;
  };
  // Six leading digits are read as a month and eight as a day, whose leading zero is dropped:
  // 20240105 gives 5 Januari 2024. Month 13 does not exist, so 202413 is shown as bare digits
  // without its suffix. 2024_0 is too short for a month and is kept whole.
  const std::vector<Case> cases = {
      {"LAPBUL", "202401_0", "LAPBUL Januari 2024"},
      {"OBOX", "20240105_1", "OBOX 5 Januari 2024"},
      {"SLIK_LUNAS", "202412_LUNAS", "SLIK LUNAS Desember 2024"},
      {"SCV", "202413_0", "SCV periode 202413"},
      {"LAPBUL", "2024_0", "LAPBUL periode 2024_0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportTitleOfPrefix(c.kode, c.prefix), c.want) << c.prefix;
}

}  // namespace
}  // namespace tarvik::service::report
