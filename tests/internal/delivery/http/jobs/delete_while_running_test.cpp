// A report is not deleted while one of its jobs runs, nor between two forms of
// a run its page drives: the refusal (409) names the run and who started it,
// and the report and its tables stay. Once the run has ended (its last form, or
// its page gone) the same delete goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/scv/scv_tables.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik {
namespace {

using nlohmann::json;

struct Job {
  std::string name, base, kode, periode, prefix, job, label;
  std::string table;  // a table of the report
  std::string lock;   // a core table the job reads: held, the job waits there
};

// A small bank with the LAPBUL and SCV reports of January 2024, served by the
// whole router.
struct Bank {
  testsupport::TempDatabases dbs;
  std::shared_ptr<http::Router> router;
  std::unique_ptr<testsupport::TestServer> srv;
  http::Headers auth;
  std::string rep;

  Bank() {
    if (!dbs.ok()) return;
    auto& main = *dbs.main;
    EXPECT_TRUE(main.Exec("CREATE DATABASE " + database::Quote(dbs.main_name + "_re") + " CHARACTER SET utf8mb4"));
    demobank::WholeBankOptions opts;
    opts.core.customers = 10;
    opts.core.offices = 2;
    opts.core.days = 10;
    auto made = demobank::CreateWholeBank(main, *dbs.sys, dbs.main_name, opts);
    EXPECT_TRUE(made) << made.error().Message();
    auto manager = std::make_shared<config::Manager>("", dbs.Config());
    auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
    router = http::NewRouter(manager, pool);
    http::ServerOptions sopts;
    sopts.body_limit = router->BodyLimit();
    srv = std::make_unique<testsupport::TestServer>(router->Root(), sopts);
    auth = testsupport::TestServer::Auth(router->Sessions()->Create("1", "ADMIN", 1));
    rep = dbs.main_name + "_pelaporan";
    EXPECT_EQ(Post("/api/lapbul/create-laporan", {{"kode_laporan", "LAPBUL"},
                                                  {"tahun", 2024},
                                                  {"bulan", 1},
                                                  {"jenis_pelaporan", "0"},
                                                  {"dibuat_oleh", "ADMIN"},
                                                  {"duplikasi_data", "tidak"}})
                  .Json()["responseCode"],
              "00");
  }
  testsupport::Reply Post(const std::string& path, const json& body = nullptr) {
    return srv->Post(path, body.is_null() ? "" : body.dump(), auth);
  }
  // The OBOX report of 31 January 2025.
  bool CreateObox() {
    auto made = Post("/api/obox/create-laporan", {{"kode_laporan", "OBOX"},
                                                  {"tahun", 2025},
                                                  {"bulan", 1},
                                                  {"tanggal", 31},
                                                  {"jenis_pelaporan", "0"},
                                                  {"dibuat_oleh", "ADMIN"}});
    EXPECT_EQ(made.Json()["responseCode"], "00") << made.body;
    return made.Json()["responseCode"] == "00";
  }
  // A session of another user, the clerk.
  http::Headers Staf() { return testsupport::TestServer::Auth(router->Sessions()->Create("2", "STAF", 1)); }
  int64_t IdOf(const std::string& kode, const std::string& prefix) {
    auto row =
        dbs.main->QueryRow("SELECT id FROM status_pelaporan WHERE kode_laporan = ? AND prefix_table = ?", kode, prefix);
    return row && *row ? (**row)[0].AsInt() : -1;
  }
  bool ReportThere(int64_t id) {
    auto n = dbs.main->QueryRow("SELECT COUNT(*) FROM status_pelaporan WHERE id = ?", id);
    return n && *n && (**n)[0].AsInt() == 1;
  }
};

// A run of several forms in each module whose runs have several: its first
// form, the forms its page starts after it, the second as the run's texts name
// it, and what keeps the report busy between the two; `proses` once started.
struct ModuleRun {
  std::string base, kode, periode, prefix, first, next, next_label, busy;
  std::string proses;
};
std::vector<ModuleRun> ModuleRuns() {
  // clang-format off
  return {
      {"/api/lapbul", "LAPBUL", "202401", "202401_0", "03", "04,16", "Form 04", "Form 04 dari 3 form", ""},
      {"/api/scv", "SCV", "202401", "202401_0", "DN", "updateData", "Update Data", "Update Data dari 2 tahap", ""},
      {"/api/slik", "SLIK", "202401", "202401_0", "tableprep", "perhitunganslik,updatedata", "Perhitungan SLIK",
       "Perhitungan SLIK dari 3 tahap", ""},
      {"/api/obox", "OBOX", "20250131", "20250131_0", "op001", "updatedata", "Update Data", "Update Data dari 2 form", ""},
  };
  // clang-format on
}

TEST(DeleteWhileRunning, ARunningJobKeepsItsReport) {
  TARVIK_REQUIRE_DB();
  Bank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto& dbs = bank.dbs;
  auto& main = *dbs.main;
  auto& srv = *bank.srv;
  const auto& auth = bank.auth;
  const std::string& rep = bank.rep;
  auto post = [&](const std::string& path, const json& body = nullptr) { return bank.Post(path, body); };
  const std::vector<Job> jobs = {
      {"SCV DN", "/api/scv", "SCV", "202401", "202401_0", "DN", "Data Nasabah (DN)", "scv_nasabah", "nasabah"},
      {"LAPBUL Form 06", "/api/lapbul", "LAPBUL", "202401", "202401_0", "06", "Form 06", "lbi_2018_06", "kredit"},
  };
  for (const auto& j : jobs) {
    SCOPED_TRACE(j.name);
    const int64_t id = bank.IdOf(j.kode, j.prefix);
    ASSERT_GT(id, 0);
    auto table_there = [&] {
      auto n = main.QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                             rep, j.prefix + "_" + j.table);
      return n && *n && (**n)[0].AsInt() == 1;
    };
    auto report_there = [&] { return bank.ReportThere(id); };
    ASSERT_TRUE(table_there());
    {
      auto holder = dbs.main->Acquire();
      ASSERT_TRUE(holder);
      ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + database::Qualified(dbs.main_name, j.lock) + " WRITE"));
      auto s = post(j.base + "/hitung/" + j.job + "/hitung?periode=" + j.periode + "&prefixTable=" + j.prefix);
      ASSERT_EQ(s.Json()["success"], true) << s.body;
      EXPECT_TRUE(testsupport::StatementSeen(main, j.lock)) << "the run never waited on " << j.lock;

      auto refused = post(j.base + "/delete-laporan", {{"id", id}});
      const std::string msg = refused.Json()["responseMessage"];
      EXPECT_EQ(refused.status, 409) << refused.body;
      EXPECT_EQ(refused.Json()["responseCode"], "99") << refused.body;
      EXPECT_EQ(
          msg.rfind("Laporan sedang diproses oleh ADMIN: " + j.label + ". Laporan " + j.kode + " Januari 2024 tidak dapat dihapus",
                    0),
          0u)
          << msg;
      EXPECT_TRUE(report_there());
      EXPECT_TRUE(table_there());
      ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
    }
    json p;
    for (int i = 0; i < 1200; ++i) {
      p = srv.Get(j.base + "/hitung/" + j.job + "/progress", auth).Json();
      if (p["status"] == "done" || p["status"] == "error" || p["status"] == "stopped") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(p["status"], "done") << p.dump();
    auto deleted = post(j.base + "/delete-laporan", {{"id", id}});
    EXPECT_EQ(deleted.Json()["responseCode"], "00") << deleted.body;
    EXPECT_FALSE(report_there());
    EXPECT_FALSE(table_there());
  }
}

// A run of several forms holds its report between two forms too, in every
// module whose runs have several: a delete by another user is refused (409)
// naming the run and who started it, every page reads the run as going on, and
// nobody else starts a run of the report. Once its page is gone (no next form,
// no poll for the stated time) the run reads "dihentikan: halaman proses
// ditutup", its page starts nothing more, and the delete goes through.
TEST(DeleteWhileRunning, ARunHoldsItsReportFromItsFirstFormToItsLast) {
  TARVIK_REQUIRE_DB();
  Bank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto& srv = *bank.srv;
  ASSERT_TRUE(bank.CreateObox());
  const auto staf = bank.Staf();
  std::vector<ModuleRun> runs = ModuleRuns();
  auto runs_of = [&](const ModuleRun& r, const http::Headers& who) {
    return srv.Get(r.base + "/hitung/runs?prefixTable=" + r.prefix, who).Json();
  };
  for (auto& r : runs) {
    SCOPED_TRACE(r.kode);
    auto s = bank.Post(r.base + "/hitung/" + r.first + "/hitung?periode=" + r.periode + "&prefixTable=" + r.prefix +
                       "&lanjut=" + r.next);
    ASSERT_EQ(s.Json()["success"], true) << s.body;
    r.proses = s.Json()["proses"];
    ASSERT_FALSE(r.proses.empty());
  }
  for (auto& r : runs) {
    SCOPED_TRACE(r.kode);
    // The first form ends; the run's page has not started the next yet. A poll
    // with the run's name holds until the form ends.
    json p;
    for (int i = 0; i < 120; ++i) {
      p = srv.Get(r.base + "/hitung/" + r.first + "/progress?prefixTable=" + r.prefix + "&proses=" + r.proses +
                      "&tunggu=2000",
                  bank.auth)
              .Json();
      if (p["status"] != "processing") break;
    }
    ASSERT_EQ(p["status"], "done") << p.dump();
    const int64_t id = bank.IdOf(r.kode, r.prefix);
    ASSERT_GT(id, 0);
    auto refused = srv.Post(r.base + "/delete-laporan", json{{"id", id}}.dump(), staf);
    EXPECT_EQ(refused.status, 409) << refused.body;
    const std::string msg = refused.Json()["responseMessage"];
    // The report by module and month, as the clerk knows it: never its prefix.
    const std::string month = r.periode.size() == 8 ? "31 Januari 2025" : "Januari 2024";
    EXPECT_EQ(msg.rfind("Laporan sedang diproses oleh ADMIN: " + r.busy + ". Laporan " + r.kode + " " + month +
                            " tidak dapat dihapus",
                        0),
              0u)
        << msg;
    EXPECT_TRUE(bank.ReportThere(id));
    auto seen = runs_of(r, staf);
    EXPECT_EQ(seen["proses"]["status"], "processing") << seen.dump();
    EXPECT_EQ(seen["proses"]["startedBy"], "ADMIN");
    EXPECT_EQ(seen["busy"], "Laporan sedang diproses oleh ADMIN: " + r.busy);
    auto other =
        srv.Post(r.base + "/hitung/" + r.first + "/hitung?periode=" + r.periode + "&prefixTable=" + r.prefix, "", staf);
    EXPECT_EQ(other.Json()["success"], false) << other.body;
    EXPECT_EQ(other.Json()["message"], "Laporan sedang diproses oleh ADMIN: " + r.busy) << other.body;
  }

  // The pages are gone: after the minute a page is waited for (it rides out a loss
  // of the line that long), every run has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(60500));
  // Past the minute a session's role is read again from the users table, which
  // does not know this test's clerk: the clerk signs in again.
  const auto staf_later = bank.Staf();
  for (const auto& r : runs) {
    SCOPED_TRACE(r.kode);
    auto seen = runs_of(r, staf_later);
    EXPECT_EQ(seen["proses"]["status"], "stopped") << seen.dump();
    EXPECT_EQ(seen["proses"]["message"], service::report::kRunPageClosed);
    EXPECT_TRUE(seen["busy"].is_null());
    const std::string next = r.next.substr(0, r.next.find(','));
    auto late = bank.Post(r.base + "/hitung/" + next + "/hitung?periode=" + r.periode + "&prefixTable=" + r.prefix +
                          "&proses=" + r.proses);
    EXPECT_EQ(late.Json()["berakhir"], true) << late.body;
    const int64_t id = bank.IdOf(r.kode, r.prefix);
    auto deleted = srv.Post(r.base + "/delete-laporan", json{{"id", id}}.dump(), staf_later);
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.Json()["responseCode"], "00") << deleted.body;
    EXPECT_FALSE(bank.ReportThere(id));
  }
}

// A run's page that closes says so: the run ends at once.
TEST(DeleteWhileRunning, APageThatClosesEndsItsRunAtOnce) {
  TARVIK_REQUIRE_DB();
  Bank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto s = bank.Post("/api/lapbul/hitung/03/hitung?periode=202401&prefixTable=202401_0&lanjut=04");
  ASSERT_EQ(s.Json()["success"], true) << s.body;
  const std::string proses = s.Json()["proses"];
  auto p =
      bank.srv->Get("/api/lapbul/hitung/03/progress?prefixTable=202401_0&proses=" + proses + "&tunggu=2000", bank.auth);
  EXPECT_EQ(p.Json()["status"], "done") << p.body;
  const int64_t id = bank.IdOf("LAPBUL", "202401_0");
  EXPECT_EQ(bank.Post("/api/lapbul/delete-laporan", {{"id", id}}).status, 409);
  EXPECT_EQ(bank.Post("/api/lapbul/hitung/runs/end?prefixTable=202401_0&proses=" + proses + "&sebab=halaman").status,
            200);
  auto runs = bank.srv->Get("/api/lapbul/hitung/runs?prefixTable=202401_0", bank.auth).Json();
  EXPECT_EQ(runs["proses"]["message"], service::report::kRunPageClosed) << runs.dump();
  EXPECT_EQ(runs["proses"]["codes"], (json{"03", "04"}));
  EXPECT_EQ(runs["proses"]["started"], (json{"03"}));
  auto deleted = bank.Post("/api/lapbul/delete-laporan", {{"id", id}});
  EXPECT_EQ(deleted.Json()["responseCode"], "00") << deleted.body;
}

// A delete and a start of the same report never both pass their checks: while
// a delete holds the report no job of it starts, and while a start is between
// its report check and its recorded run the delete is refused. The holds are
// taken here as the delete and the start take them, so nothing depends on timing.
TEST(DeleteWhileRunning, ADeleteAndAStartOfOneReportExcludeEachOther) {
  TARVIK_REQUIRE_DB();
  Bank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const std::string module = service::scv::ScvLifecycle().RunsModule();
  const std::string prefix = "202401_0";
  const int64_t id = bank.IdOf("SCV", prefix);
  ASSERT_GT(id, 0);
  const std::string start = "/api/scv/hitung/DN/hitung?periode=202401&prefixTable=" + prefix;
  {
    auto deleting = service::report::HoldReportForDelete(module, prefix, nullptr);
    ASSERT_TRUE(deleting) << deleting.error().Message();
    auto refused = bank.Post(start);
    EXPECT_NE(refused.Json()["success"], true) << refused.body;
    EXPECT_NE(refused.body.find("Laporan SCV Januari 2024 sedang dihapus: proses tidak dapat dimulai"), std::string::npos)
        << refused.body;
    // Another report of the module starts as ever.
    EXPECT_TRUE(service::report::HoldReportForStart(module, "202402_0"));
  }
  {
    auto starting = service::report::HoldReportForStart(module, prefix);
    ASSERT_TRUE(starting) << starting.error().Message();
    auto refused = bank.Post("/api/scv/delete-laporan", {{"id", id}});
    EXPECT_NE(refused.Json()["responseCode"], "00") << refused.body;
    EXPECT_NE(refused.body.find("tidak dapat dihapus: sebuah proses laporan ini sedang dimulai"), std::string::npos)
        << refused.body;
    EXPECT_TRUE(bank.ReportThere(id));
  }
  // Both holds given back: the delete goes through, and a start after it finds no report.
  auto deleted = bank.Post("/api/scv/delete-laporan", {{"id", id}});
  EXPECT_EQ(deleted.Json()["responseCode"], "00") << deleted.body;
  EXPECT_FALSE(bank.ReportThere(id));
  auto late = bank.Post(start);
  EXPECT_NE(late.Json()["success"], true) << late.body;
  EXPECT_TRUE(service::report::HoldReportForDelete(module, prefix, nullptr));
}

// Another user's page stops the report while its run is between two forms:
// the stop names the report, not a code. The run ends stopped by that user,
// naming the form it was to start next, in every module; the report is free
// again (its delete goes through), and the run's page's next start is refused
// (409) with the stop's words and who stopped it. A stop naming another report
// touches nothing of this one; a fresh run of the report starts as ever.
TEST(DeleteWhileRunning, AStopFromAnotherPageBetweenTwoFormsEndsTheRun) {
  TARVIK_REQUIRE_DB();
  Bank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const auto staf = bank.Staf();
  ASSERT_TRUE(bank.CreateObox());
  auto& srv = *bank.srv;
  for (const auto& r : ModuleRuns()) {
    SCOPED_TRACE(r.kode);
    const std::string report = "?periode=" + r.periode + "&prefixTable=" + r.prefix;
    const std::string next = r.next.substr(0, r.next.find(','));
    auto wait_done = [&](const std::string& proses) {
      json p;
      for (int i = 0; i < 120; ++i) {
        p = srv.Get(r.base + "/hitung/" + r.first + "/progress?prefixTable=" + r.prefix + "&proses=" + proses +
                        "&tunggu=2000",
                    bank.auth)
                .Json();
        if (p["status"] != "processing") break;
      }
      return p;
    };
    auto s = bank.Post(r.base + "/hitung/" + r.first + "/hitung" + report + "&lanjut=" + r.next);
    ASSERT_EQ(s.Json()["success"], true) << s.body;
    const std::string proses = s.Json()["proses"];
    ASSERT_EQ(wait_done(proses)["status"], "done");

    // A stop naming another report finds nothing to stop, and this run goes on.
    auto elsewhere = srv.Post(r.base + "/hitung/" + next + "/stop?prefixTable=209901_0", "", staf);
    EXPECT_EQ(elsewhere.status, 200);
    EXPECT_EQ(elsewhere.Json()["success"], false) << elsewhere.body;
    EXPECT_EQ(elsewhere.Json()["message"], "Tidak ada proses laporan 209901_0 yang sedang berjalan.");
    auto seen = srv.Get(r.base + "/hitung/runs?prefixTable=" + r.prefix, staf).Json();
    EXPECT_EQ(seen["proses"]["status"], "processing") << seen.dump();

    const std::string words = "🛑 Proses dihentikan oleh STAF sebelum " + r.next_label;
    auto stop = srv.Post(r.base + "/hitung/" + next + "/stop?prefixTable=" + r.prefix, "", staf);
    EXPECT_EQ(stop.status, 200) << stop.body;
    EXPECT_EQ(stop.Json()["success"], true) << stop.body;
    EXPECT_EQ(stop.Json()["message"], words);
    EXPECT_EQ(stop.Json()["stoppedBy"], "STAF");
    seen = srv.Get(r.base + "/hitung/runs?prefixTable=" + r.prefix, staf).Json();
    EXPECT_EQ(seen["proses"]["status"], "stopped") << seen.dump();
    EXPECT_EQ(seen["proses"]["stoppedBy"], "STAF");
    EXPECT_EQ(seen["proses"]["message"], words);
    EXPECT_FALSE(seen["proses"]["endedAt"].is_null());
    EXPECT_TRUE(seen["busy"].is_null()) << seen.dump();

    // The run's page starts its next form: refused, saying who stopped the run.
    auto late = bank.Post(r.base + "/hitung/" + next + "/hitung" + report + "&proses=" + proses);
    EXPECT_EQ(late.status, 409) << late.body;
    EXPECT_EQ(late.Json()["success"], false);
    EXPECT_EQ(late.Json()["berakhir"], true);
    EXPECT_EQ(late.Json()["stoppedBy"], "STAF");
    EXPECT_EQ(late.Json()["message"], words);
    auto idle = srv.Get(r.base + "/hitung/" + next + "/progress?prefixTable=" + r.prefix, bank.auth).Json();
    EXPECT_EQ(idle["status"], "idle") << idle.dump();
    EXPECT_EQ(idle["message"], words);

    // A fresh run of the report starts as ever; once its page has closed, the report can be deleted.
    auto fresh = bank.Post(r.base + "/hitung/" + r.first + "/hitung" + report + "&lanjut=" + r.next);
    ASSERT_EQ(fresh.Json()["success"], true) << fresh.body;
    const std::string again = fresh.Json()["proses"];
    EXPECT_NE(again, proses);
    EXPECT_EQ(wait_done(again)["status"], "done");
    EXPECT_EQ(bank.Post(r.base + "/hitung/runs/end?prefixTable=" + r.prefix + "&proses=" + again + "&sebab=halaman")
                  .status,
              200);
    const int64_t id = bank.IdOf(r.kode, r.prefix);
    auto deleted = srv.Post(r.base + "/delete-laporan", json{{"id", id}}.dump(), staf);
    EXPECT_EQ(deleted.Json()["responseCode"], "00") << deleted.body;
    EXPECT_FALSE(bank.ReportThere(id));
  }
}

}  // namespace
}  // namespace tarvik
