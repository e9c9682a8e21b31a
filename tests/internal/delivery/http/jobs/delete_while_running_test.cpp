// A report is not deleted while one of its jobs runs: the refusal names the
// job and who started it, and the report and its tables stay. Once the job
// has ended the same delete goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/session_store.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik {
namespace {

using nlohmann::json;

struct Job {
  std::string name, base, kode, periode, prefix, job;
  std::string table;  // a table of the report
  std::string lock;   // a core table the job reads: held, the job waits there
};

TEST(DeleteWhileRunning, ARunningJobKeepsItsReport) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& main = *dbs.main;
  ASSERT_TRUE(main.Exec("CREATE DATABASE " + database::Quote(dbs.main_name + "_re") + " CHARACTER SET utf8mb4"));
  demobank::WholeBankOptions opts;
  opts.core.customers = 10;
  opts.core.offices = 2;
  opts.core.days = 10;
  auto made = demobank::CreateWholeBank(main, *dbs.sys, dbs.main_name, opts);
  ASSERT_TRUE(made) << made.error().Message();
  auto cfg = dbs.Config();
  auto manager = std::make_shared<config::Manager>("", cfg);
  auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
  auto router = http::NewRouter(manager, pool);
  http::ServerOptions sopts;
  sopts.body_limit = router->BodyLimit();
  testsupport::TestServer srv(router->Root(), sopts);
  auto auth = testsupport::TestServer::Auth(router->Sessions()->Create("1", "ADMIN", 1));
  const std::string rep = dbs.main_name + "_pelaporan";

  auto post = [&](const std::string& path, const json& body = nullptr) {
    return srv.Post(path, body.is_null() ? "" : body.dump(), auth);
  };
  ASSERT_EQ(post("/api/lapbul/create-laporan", {{"kode_laporan", "LAPBUL"},
                                                {"tahun", 2024},
                                                {"bulan", 1},
                                                {"jenis_pelaporan", "0"},
                                                {"dibuat_oleh", "ADMIN"},
                                                {"duplikasi_data", "tidak"}})
                .Json()["responseCode"],
            "00");
  const std::vector<Job> jobs = {
      {"SCV DN", "/api/scv", "SCV", "202401", "202401_0", "DN", "scv_nasabah", "nasabah"},
      {"LAPBUL Form 06", "/api/lapbul", "LAPBUL", "202401", "202401_0", "06", "lbi_2018_06", "kredit"},
  };
  for (const auto& j : jobs) {
    SCOPED_TRACE(j.name);
    auto id_row =
        main.QueryRow("SELECT id FROM status_pelaporan WHERE kode_laporan = ? AND prefix_table = ?", j.kode, j.prefix);
    ASSERT_TRUE(id_row && *id_row);
    const int64_t id = (**id_row)[0].AsInt();
    auto table_there = [&] {
      auto n = main.QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                             rep, j.prefix + "_" + j.table);
      return n && *n && (**n)[0].AsInt() == 1;
    };
    auto report_there = [&] {
      auto n = main.QueryRow("SELECT COUNT(*) FROM status_pelaporan WHERE id = ?", id);
      return n && *n && (**n)[0].AsInt() == 1;
    };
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
      EXPECT_NE(refused.Json()["responseCode"], "00") << refused.body;
      EXPECT_NE(msg.find("tidak dapat dihapus: proses " + j.job + " yang dimulai oleh ADMIN masih berjalan"),
                std::string::npos)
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

}  // namespace
}  // namespace tarvik
