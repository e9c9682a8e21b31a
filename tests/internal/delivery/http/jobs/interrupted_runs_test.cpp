// A computation that replaces a report and does not end "done" leaves the
// previous report row for row and checksum for checksum, in every module:
// whether its user stops it, the program is shut down (SIGTERM) or the database
// server dies under it (kill -9).
// The next start removes what a killed run left. On a private server of its
// own, which the test kills and starts again.
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/report/job_runner.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One computation that replaces report tables: its module's routes, its report,
// the jobs that make the previous result, the job cut off and what it replaces.
struct Computation {
  std::string name, base, periode, prefix;
  std::vector<std::string> before;
  std::string job;
  std::vector<std::string> tables;
  std::string lock;  // a core table the job reads after its work copies exist: held, the job waits there
};

class InterruptedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    root_ = fs::temp_directory_path() / ("tarvik-interrupted-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    old_cwd_ = fs::current_path();
    const char* home = std::getenv("HOME");
    old_home_ = home ? home : "";
    setenv("HOME", (root_ / "home").c_str(), 1);
    fs::current_path(root_ / "work");

    server_ = std::make_unique<testsupport::PrivateMariaDB>("crash", false, true);
    ASSERT_TRUE(server_->started()) << server_->Log();
    const char* port = std::getenv("TARVIK_TEST_DB_PORT");
    old_port_ = port ? port : "";
    setenv("TARVIK_TEST_DB_PORT", std::to_string(server_->port()).c_str(), 1);

    dbs_ = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    auto& main = *dbs_->main;
    ASSERT_TRUE(main.Exec("CREATE DATABASE " + database::Quote(dbs_->main_name + "_re") + " CHARACTER SET utf8mb4"));
    demobank::WholeBankOptions opts;
    opts.core.customers = 20;
    opts.core.offices = 2;
    opts.core.days = 20;
    auto st = demobank::CreateWholeBank(main, *dbs_->sys, dbs_->main_name, opts);
    ASSERT_TRUE(st) << st.error().Message();

    auto cfg = dbs_->Config();
    const std::string path = (root_ / "config.json").string();
    ASSERT_TRUE(config::WriteConfigFile(path, config::ConfigToJSON(cfg).dump(2)).has_value());
    manager_ = std::make_shared<config::Manager>(path, cfg);
    pool_ = std::make_shared<database::DBPool>(dbs_->main, dbs_->sys, dbs_->main);
    StartProgram();
  }

  void TearDown() override {
    srv_.reset();
    router_.reset();
    pool_.reset();
    dbs_.reset();
    if (server_) {
      setenv("TARVIK_TEST_DB_PORT", old_port_.c_str(), 1);
      server_.reset();
    }
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    if (!old_home_.empty()) setenv("HOME", old_home_.c_str(), 1);
    fs::remove_all(root_);
  }

  // The program's router and server, as a start makes them (a start settles
  // what interrupted runs left).
  void StartProgram() {
    srv_.reset();
    router_.reset();
    router_ = http::NewRouter(manager_, pool_);
    http::ServerOptions sopts;
    sopts.body_limit = router_->BodyLimit();
    srv_ = std::make_unique<testsupport::TestServer>(router_->Root(), sopts);
    auth_ = testsupport::TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
  }

  json Post(const std::string& path, const json& body = nullptr) {
    auto r = srv_->Post(path, body.is_null() ? "" : body.dump(), auth_);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.Json();
  }
  // Polls a job until it is no longer processing.
  json WaitEnd(const Computation& c, const std::string& code) {
    json p;
    for (int i = 0; i < 1200; ++i) {
      p = srv_->Get(c.base + "/hitung/" + code + "/progress", auth_).Json();
      if (p["status"] == "done" || p["status"] == "error" || p["status"] == "stopped") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return p;
  }
  json Run(const Computation& c, const std::string& code) {
    auto s = Post(c.base + "/hitung/" + code + "/hitung?periode=" + c.periode + "&prefixTable=" + c.prefix);
    EXPECT_EQ(s["success"], true) << c.name << " " << code << ": " << s.dump();
    return WaitEnd(c, code);
  }

  std::string Pelaporan() const { return dbs_->main_name + "_pelaporan"; }
  std::string Report(const Computation& c) {
    std::string out;
    for (const auto& t : c.tables)
      out += t + ":\n" + testsupport::TableSnapshot(*dbs_->main, database::Qualified(Pelaporan(), c.prefix + "_" + t));
    return out;
  }
  // Any work copy: one computation runs at a time here, and the table
  // preparation makes the previous month's first.
  bool WorkCopyMade() {
    for (int i = 0; i < 400; ++i) {
      if (!testsupport::WorkCopiesLeft(*dbs_->main, Pelaporan()).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path root_, old_cwd_;
  std::string old_home_, old_port_;
  std::unique_ptr<testsupport::PrivateMariaDB> server_;
  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::shared_ptr<config::Manager> manager_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<http::Router> router_;
  std::unique_ptr<testsupport::TestServer> srv_;
  http::Headers auth_;
};

TEST_F(InterruptedRuns, AStopAShutdownOrADatabaseCrashKeepsThePreviousReport) {
  ASSERT_EQ(Post("/api/lapbul/create-laporan", {{"kode_laporan", "LAPBUL"},
                                                {"tahun", 2024},
                                                {"bulan", 1},
                                                {"jenis_pelaporan", "0"},
                                                {"dibuat_oleh", "ADMIN"},
                                                {"duplikasi_data", "tidak"}})["responseCode"],
            "00");
  ASSERT_EQ(Post("/api/obox/create-laporan", {{"kode_laporan", "OBOX"},
                                              {"tahun", 2025},
                                              {"bulan", 1},
                                              {"tanggal", 31},
                                              {"jenis_pelaporan", "0"},
                                              {"dibuat_oleh", "ADMIN"}})["responseCode"],
            "00");
  // clang-format off
  const std::vector<Computation> computations = {
      {"SCV DN", "/api/scv", "202401", "202401_0", {"DN"}, "DN", {"scv_nasabah"}, "nasabah"},
      {"SCV DS", "/api/scv", "202401", "202401_0", {"DS"}, "DS", {"scv_simpanan", "scv_simpanan_joint"}, "tabung"},
      {"LAPBUL Form 06", "/api/lapbul", "202401", "202401_0", {"06"}, "06", {"lbi_2018_06"}, "kredit"},
      {"OBOX Form OP001", "/api/obox", "20250131", "20250131_0", {"op001"}, "op001", {"obx_op_001"}, "obx_mapping"},
      {"SLIK", "/api/slik", "202401", demobank::kSlikPrefixJan, {"tableprep", "perhitunganslik"}, "perhitunganslik",
       {"slik_d01", "slik_d02", "slik_f01", "slik_f06", "slik_a01", "slik_p01", "slik_k01"}, "kredit"},
      {"SLIK table preparation", "/api/slik", "202401", demobank::kSlikPrefixJan, {}, "tableprep",
       {"slik_nomi", "slik_debius", "slik_rest"}, "kredit"},
  };
  // clang-format on
  for (const auto& c : computations) {
    for (const auto& code : c.before) ASSERT_EQ(Run(c, code)["status"], "done") << c.name << " " << code;
    EXPECT_NE(Report(c).find("\n"), std::string::npos);
  }

  enum class Cut { kStop, kShutdown, kKill };
  for (Cut cut : {Cut::kStop, Cut::kShutdown, Cut::kKill}) {
    for (const auto& c : computations) {
      SCOPED_TRACE(c.name + (cut == Cut::kStop       ? " stopped"
                             : cut == Cut::kShutdown ? " cut by the program's shutdown"
                                                     : " with its database killed"));
      // A job waits for the jobs it reads: those cut in the round before are run again.
      for (const auto& code : c.before) {
        if (code != c.job) {
          ASSERT_EQ(Run(c, code)["status"], "done") << c.name << " " << code;
        }
      }
      const std::string before = Report(c);
      {
        auto holder = dbs_->main->Acquire();
        ASSERT_TRUE(holder);
        ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + database::Qualified(dbs_->main_name, c.lock) + " WRITE"));
        auto s = Post(c.base + "/hitung/" + c.job + "/hitung?periode=" + c.periode + "&prefixTable=" + c.prefix);
        ASSERT_EQ(s["success"], true) << s.dump();
        EXPECT_TRUE(WorkCopyMade());
        EXPECT_TRUE(testsupport::StatementSeen(*dbs_->main, c.lock)) << "the run never waited on " << c.lock;
        if (cut == Cut::kStop) {
          Post(c.base + "/hitung/" + c.job + "/stop");
          EXPECT_EQ(WaitEnd(c, c.job)["status"], "stopped");
          ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
        } else if (cut == Cut::kShutdown) {
          // What the program does on SIGTERM before it exits.
          EXPECT_EQ(
              service::report::StopAllJobsForShutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10)), 0);
          EXPECT_NE(WaitEnd(c, c.job)["status"], "done");
          ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
        } else {
          server_->Kill();
          EXPECT_EQ(WaitEnd(c, c.job)["status"], "error");
          ASSERT_TRUE(server_->Restart()) << server_->Log();
        }
      }
      // A connection given back within the last half second (the lock's holder) is
      // handed out unpinged: the pool learns of the restart once they have sat that long.
      if (cut == Cut::kKill) std::this_thread::sleep_for(std::chrono::milliseconds(700));
      EXPECT_EQ(Report(c), before);
      // The next start settles what the run left.
      StartProgram();
      EXPECT_EQ(testsupport::WorkCopiesLeft(*dbs_->main, Pelaporan()), std::vector<std::string>{});
      EXPECT_EQ(Report(c), before);
    }
  }
  // A run that ends "done" still replaces the report.
  const auto& dn = computations.front();
  ASSERT_TRUE(
      dbs_->main->Exec("UPDATE " + database::Qualified(Pelaporan(), "202401_0_scv_nasabah") + " SET nama = 'Diedit'"));
  ASSERT_EQ(Run(dn, "DN")["status"], "done");
  auto edited = dbs_->main->QueryRow(
      "SELECT COUNT(*) FROM " + database::Qualified(Pelaporan(), "202401_0_scv_nasabah") + " WHERE nama = 'Diedit'");
  ASSERT_TRUE(edited && *edited);
  EXPECT_EQ((**edited)[0].AsInt(), 0);
}

}  // namespace
}  // namespace tarvik
