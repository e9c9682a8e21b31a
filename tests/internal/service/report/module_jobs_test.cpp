/*
 * Starts registered jobs through ModuleJobs::StartJob and checks which refusal a request gets
 * first, what progress reads after a refusal, which period a job receives and how a code must be
 * spelled. StartJob yields an error for a refusal, false for a code already running and true for a
 * job it started. Jobs run beside the test's own thread, so the tests call WaitIdle on the runner
 * before they read a finished job's progress or a variable it wrote. Configs hold the checks as
 * lambdas and the sources as a pointer.
 */
#include "internal/service/report/module_jobs.h"

#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <utility>
#include <string>

namespace tarvik::service::report {
namespace {

// A request that fails several checks is answered by the first of them, in
// the one order every module shares.
TEST(ModuleJobs, StartChecksAnswerInOneOrder) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  // A holder with a null database fails the connection check, so the same config can show what is
  // answered before that check and what after it.
  auto with_db = std::make_shared<ContextHolder>(dbs.main, dbs.main_name);
  auto without_db = std::make_shared<ContextHolder>(nullptr, dbs.main_name);
  static const std::vector<JobReads> reads = {{{"b"}, "Form B", {{"a", "Form A", "form_a"}}}};
  auto config = [] {
    ModuleJobsConfig c;
    c.runner.msg_unknown_code = "kode %s tidak dikenali";
    // "202402_0" has eight characters and the right ending, so it passes here and is left to
    // check_report; "2024_0`" has seven and is refused as ill-formed.
    c.prefix_well_formed = [](std::string_view p) { return p.size() == 8 && p.ends_with("_0"); };
    c.check_report = [](database::Executor&, const std::string& prefix, const std::string& periode) -> Status {
      if (prefix != "202401_0") return Fail("prefix " + prefix + " tidak terdaftar", ErrorKind::Invalid);
      if (periode != "202401") return Fail("periode bukan periode laporan", ErrorKind::Invalid);
      return {};
    };
    // Only the address is stored, so the vector must outlive every ModuleJobs built from this
    // config; being static, it does.
    c.reads = &reads;
    // With this set, a refused unknown code still gets a progress entry, which is read back after
    // the loop for "zz".
    c.unknown_code_entry = true;
    return c;
  };
  ModuleJobs jobs(with_db, config(), nullptr);
  ModuleJobs offline(without_db, config(), nullptr);
  // The body of "a" signals entered and then blocks on the gate, which keeps it running for as
  // long as the test needs. A promise can be set only once, so that body may run a single time in
  // this test.
  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  for (auto* j : {&jobs, &offline}) {
    j->Register("a", [&](Job&, const DbContext&, const JobRequest&) {
      entered.set_value();
      gate.wait();
      return Status{};
    });
    j->Register("b", [](Job&, const DbContext&, const JobRequest&) { return Status{}; });
    // The last argument, returning true, reserves "core" for administrators; "a" and "b" are
    // registered without it and start for staff.
    j->Register(
        "core", [](Job&, const DbContext&, const JobRequest&) { return Status{}; }, [] { return true; });
  }
  const JobRunner::Caller staff{.admin = false, .user = "STAF"}, admin{.admin = true, .user = "ADMIN"};
  struct Case {
    const char* why;
    ModuleJobs* jobs;
    std::string code, prefix, periode;
    JobRunner::Caller caller;
    ErrorKind kind;
    std::string message;
  };
  // Every row but the last also breaks a later check, so the message proves which came first. For
  // example, "core" with 202402_0 from staff has both an unregistered prefix and a caller who is
  // no administrator, and Invalid instead of Forbidden shows the report is checked first.
  const Case cases[] = {
      {"unknown code before the prefix", &offline, "zz", "bad", "1", staff, ErrorKind::Invalid,
       "kode zz tidak dikenali"},
      {"ill-formed prefix before the connection", &offline, "core", "2024_0`", "202401", staff, ErrorKind::Invalid,
       "prefix laporan tidak valid: 2024_0`"},
      {"no connection before the report", &offline, "core", "202402_0", "202401", staff, ErrorKind::Internal,
       "koneksi database utama tidak tersedia"},
      {"report before the administrator", &jobs, "core", "202402_0", "202401", staff, ErrorKind::Invalid,
       "prefix 202402_0 tidak terdaftar"},
      {"period before the administrator", &jobs, "core", "202401_0", "202312", staff, ErrorKind::Invalid,
       "periode bukan periode laporan"},
      {"administrator before the sources", &jobs, "core", "202401_0", "202401", staff, ErrorKind::Forbidden,
       "Akses ditolak: hanya administrator"},
  };
  for (const auto& c : cases) {
    // The request takes the period before the prefix, the reverse of Case; both are strings, so a
    // swap would still compile.
    auto r = c.jobs->StartJob(c.code, {c.periode, c.prefix, {}}, c.caller);
    ASSERT_FALSE(r) << c.why;
    EXPECT_EQ(r.error().Kind(), c.kind) << c.why;
    EXPECT_EQ(r.error().Message(), c.message) << c.why;
  }
  // The refused unknown code's entry says why.
  EXPECT_EQ(offline.Runner().GetProgress("zz").status, "error");
  EXPECT_EQ(offline.Runner().GetProgress("zz").message, "kode zz tidak dikenali");

  // Sources before the running check: B reads A, which never ran for the report.
  auto b = jobs.StartJob("b", {"202401", "202401_0", {}}, staff);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Kind(), ErrorKind::Conflict);
  // Capital "A" reaches the job registered as "a", because exact_codes is not set here.
  auto a = jobs.StartJob("A", {"202401", "202401_0", {}}, staff);
  ASSERT_TRUE(a && *a);
  // Without this wait the next start could come before the body of "a" has been entered.
  entered.get_future().wait();
  auto again = jobs.StartJob("a", {"202401", "202401_0", {}}, staff);
  ASSERT_TRUE(again);
  // Starting a code that is already running is no error: the result holds false.
  EXPECT_FALSE(*again);
  // A running source is not done either.
  EXPECT_EQ(jobs.StartJob("b", {"202401", "202401_0", {}}, admin).error().Kind(), ErrorKind::Conflict);
  release.set_value();
  jobs.Runner().WaitIdle();
  // Only the start that ran is recorded; the refused "b" and the repeated "a" added no run.
  ASSERT_EQ(jobs.Runner().RunsOf("202401_0").size(), 1u);
  EXPECT_EQ(jobs.Runner().RunsOf("202401_0")[0].user, "STAF");
  EXPECT_EQ(jobs.Runner().ProgressOf("a", "202401_0").status, "done");
  // The same request for "b" that was refused above now starts, since "a" is done for this report.
  auto after = jobs.StartJob("b", {"202401", "202401_0", {}}, staff);
  EXPECT_TRUE(after && *after);
  jobs.Runner().WaitIdle();
}

// A refused start is the answer of the code's progress for its report, whatever
// refused it: never the previous run's "done" as if the start had run. Another
// report's refusal leaves this report's answer alone, and the next start that
// runs answers again.
TEST(ModuleJobs, ARefusedStartIsTheReportsProgressOfItsCode) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  static const std::vector<JobReads> reads = {{{"b"}, "Form B", {{"a", "Form A", "form_a"}}}};
  ModuleJobsConfig c;
  // Two reports are accepted, each only with the period its prefix begins with: 202402_0 goes with
  // 202402.
  c.check_report = [](database::Executor&, const std::string& prefix, const std::string& periode) -> Status {
    if (prefix != "202401_0" && prefix != "202402_0") return Fail("prefix " + prefix + " tidak terdaftar");
    if (periode != prefix.substr(0, 6)) return Fail("periode bukan periode laporan", ErrorKind::Invalid);
    return {};
  };
  c.reads = &reads;
  ModuleJobs jobs(std::make_shared<ContextHolder>(dbs.main, dbs.main_name), c, nullptr);
  // The job reads this by reference. It is changed only after run has returned, when the runner is
  // idle, so no job reads it during the change.
  bool fail_a = false;
  jobs.Register("a", [&](Job&, const DbContext&, const JobRequest&) {
    return fail_a ? Fail("a gagal") : Status{};
  });
  jobs.Register("b", [](Job&, const DbContext&, const JobRequest&) { return Status{}; });
  jobs.Register(
      "core", [](Job&, const DbContext&, const JobRequest&) { return Status{}; }, [] { return true; });
  const JobRunner::Caller staff{.admin = false, .user = "STAF"}, admin{.admin = true, .user = "ADMIN"};
  // Starts a code as administrator with the period cut from the prefix, waits for it to end and
  // returns its status, "done" or "error". It uses EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  auto run = [&](const std::string& code, const std::string& prefix) {
    auto r = jobs.StartJob(code, {prefix.substr(0, 6), prefix, {}}, admin);
    EXPECT_TRUE(r && *r) << code << " " << prefix;
    jobs.Runner().WaitIdle();
    return jobs.Runner().ProgressOf(code, prefix).status;
  };
  ASSERT_EQ(run("a", "202401_0"), "done");
  ASSERT_EQ(run("b", "202401_0"), "done");
  ASSERT_EQ(run("core", "202401_0"), "done");
  ASSERT_EQ(run("a", "202402_0"), "done");
  // The latest run decides: "a" was done for 202402_0 and now fails there, so "b" loses its source
  // for that report.
  fail_a = true;
  ASSERT_EQ(run("a", "202402_0"), "error");
  fail_a = false;

  struct Case {
    const char* why;
    std::string code, prefix, periode;
    JobRunner::Caller caller;
  };
  // In the first two rows the code already has a "done" run for the report, which the refusal must
  // replace as the answer. In the third, "b" was done only for 202401_0.
  const Case cases[] = {
      {"another period", "a", "202401_0", "202312", admin},
      {"not the administrator", "core", "202401_0", "202401", staff},
      {"its source failed", "b", "202402_0", "202402", admin},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    // Taken before the start, for the report not being refused: for "a" that is 202402_0, whose
    // "error" must survive.
    const auto before_other = jobs.Runner().ProgressOf(k.code, k.prefix == "202401_0" ? "202402_0" : "202401_0");
    auto r = jobs.StartJob(k.code, {k.periode, k.prefix, {}}, k.caller);
    ASSERT_FALSE(r);
    const auto p = jobs.Runner().ProgressOf(k.code, k.prefix);
    // A refusal reads as "idle" carrying the refusal's words, not as "error", which is left to a
    // run that failed.
    EXPECT_EQ(p.status, "idle");
    EXPECT_EQ(p.message, r.error().Message());
    EXPECT_EQ(jobs.Runner().GetProgress(k.code).status, "idle");
    // The other report's answer is its own.
    const auto other = jobs.Runner().ProgressOf(k.code, k.prefix == "202401_0" ? "202402_0" : "202401_0");
    EXPECT_EQ(other.status, before_other.status);
    EXPECT_EQ(other.message, before_other.message);
  }
  // The report's record still holds its last run.
  for (const auto& r : jobs.Runner().RunsOf("202401_0")) EXPECT_EQ(r.state.status, "done") << r.code;
  // A start that runs answers again.
  EXPECT_EQ(run("a", "202401_0"), "done");
  EXPECT_EQ(run("core", "202401_0"), "done");
}

// A job reads the period as the start read it: the day a month or a date
// names, nothing for a text that names neither.
TEST(ModuleJobs, TheJobReadsThePeriodReadAtTheStart) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  // The default config has no report check, so an empty prefix and an unreadable period still get
  // as far as the job.
  ModuleJobs jobs(std::make_shared<ContextHolder>(dbs.main, dbs.main_name), ModuleJobsConfig{}, nullptr);
  std::optional<Period> seen;
  jobs.Register("a", [&](Job&, const DbContext&, const JobRequest& req) {
    seen = req.period;
    return Status{};
  });
  // A month stands for its last day, so 202402 gives the 29th in leap year 2024; an empty second
  // value means no period is expected.
  const std::pair<const char*, const char*> cases[] = {
      {"202402", "2024-02-29"}, {"20240315", "2024-03-15"}, {"202413", ""}, {"", ""}};
  for (const auto& [periode, iso] : cases) {
    SCOPED_TRACE(periode);
    // Filled beforehand, so finding it empty later proves the job ran and was given no period.
    seen = Period{};
    auto r = jobs.StartJob("a", {periode, "", {}}, {.admin = true, .user = "ADMIN"});
    ASSERT_TRUE(r && *r);
    jobs.Runner().WaitIdle();
    if (*iso == '\0') {
      EXPECT_FALSE(seen);
      continue;
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, periode);
    EXPECT_EQ(seen->iso, iso);
  }
}

// Codes spelled only as registered, where a module asks for it.
TEST(ModuleJobs, ExactCodesRefuseAnotherLetterCase) {
  ModuleJobsConfig c;
  c.runner.msg_unknown_code = "❌ Form %s tidak dikenali.";
  c.exact_codes = true;
  // The null database needs no server and serves as a marker: a code that passes the spelling
  // check is refused for the connection instead.
  ModuleJobs jobs(std::make_shared<ContextHolder>(nullptr, "bpr_db"), c, nullptr);
  jobs.Register("DN", [](Job&, const DbContext&, const JobRequest&) { return Status{}; });
  // The leading space in " DN" counts as a difference too; it is not trimmed away.
  for (const char* code : {"dn", "Dn", " DN"}) {
    auto r = jobs.StartJob(code, {"202401", "202401_0", {}}, {.admin = true});
    ASSERT_FALSE(r) << code;
    EXPECT_EQ(r.error().Message(), std::string("❌ Form ") + code + " tidak dikenali.");
  }
  auto dn = jobs.StartJob("DN", {"202401", "202401_0", {}}, {.admin = true});
  ASSERT_FALSE(dn);
  EXPECT_EQ(dn.error().Message(), "koneksi database utama tidak tersedia");
}

}  // namespace
}  // namespace tarvik::service::report
