/*
 * Drives the scheduler's routes over HTTP against temporary databases: listing the tasks, updating
 * one and starting a run. Requests pass from the test server through the handler, service and
 * repository to sys_scheduler_config, and the tests read the result back through the list route. A
 * run goes on after its request is answered, so tests poll the service before they look at the
 * outcome. The last test needs no database and checks what the routes answer when none is
 * connected.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/scheduler_handler.h"
#include "internal/repository/mysql/scheduler_repository.h"
#include "internal/service/scheduler_service.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testsupport::TestServer;

// Starts with one task, LAPBUL, monthly on day 5 at 02:15. Tests compare against these values, so
// a change to the seeded row changes what they must expect.
class SchedulerRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    logger::SetStderrForTest(&logs_);
    auto pool = std::make_shared<database::DBPool>(dbs_.main, dbs_.sys, nullptr);
    auto cfg = std::make_shared<config::Manager>("unused.json", dbs_.Config());
    svc_ = std::make_shared<service::SchedulerService>(cfg, std::make_shared<repository::SchedulerRepository>(pool),
                                                       300ms);
    // The table has to exist before the row below can be inserted.
    ASSERT_TRUE(svc_->EnsureTable());
    ASSERT_TRUE(dbs_.sys->Exec(
        "INSERT INTO sys_scheduler_config (task_name, description, enabled, schedule_type, day_of_month, hour, "
        "minute, period_mode) VALUES ('LAPBUL', 'Laporan Bulanan', 1, 'monthly', 5, 2, 15, 'PREVIOUS_MONTH')"));
    handler_ = std::make_unique<http::SchedulerHandler>(svc_);
    // The routes are registered from handler_, so it is made before the server and, being declared
    // earlier, destroyed after it.
    srv_ = std::make_unique<TestServer>([&](http::Routes& api, http::Routes&) { handler_->RegisterRoutes(api); });
    auth_ = TestServer::Auth(srv_->AdminToken());
    user_ = TestServer::Auth(srv_->UserToken());
  }
  void TearDown() override {
    // svc_ is still null if SetUp ended early, for instance without a database. Otherwise a run
    // still going gets up to 5 s to end before the log capture is removed and the databases are
    // dropped.
    if (svc_) {
      for (int i = 0; i < 500 && svc_->IsTaskRunning("LAPBUL"); ++i) std::this_thread::sleep_for(10ms);
    }
    logger::SetStderrForTest(nullptr);
  }

  // Reads a task through the list route, so a check sees what a client would see. An unknown name
  // gives a JSON null.
  nlohmann::json Task(const std::string& name) {
    nlohmann::json list = srv_->Get("/api/scheduler/config", auth_).Json()["responseData"];
    for (const auto& t : list)
      if (t["task_name"] == name) return t;
    return nullptr;
  }

  // Members are destroyed in reverse order: the server goes first, then the handler and service,
  // and the databases and log buffer they may use go last.
  std::string logs_;
  testsupport::TempDatabases dbs_;
  std::shared_ptr<service::SchedulerService> svc_;
  std::unique_ptr<http::SchedulerHandler> handler_;
  std::unique_ptr<TestServer> srv_;
  http::Headers auth_;  // an administrator
  http::Headers user_;  // a signed-in user of another role
};

TEST_F(SchedulerRoutes, ListAnswersEveryTaskWithItsNulls) {
  auto r = srv_->Get("/api/scheduler/config", auth_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "00");
  EXPECT_EQ(j["responseMessage"], "Konfigurasi berhasil dimuat");
  ASSERT_EQ(j["responseData"].size(), 1u);
  auto t = j["responseData"][0];
  EXPECT_EQ(t["task_name"], "LAPBUL");
  EXPECT_EQ(t["day_of_month"], 5);
  EXPECT_EQ(t["period_mode"], "PREVIOUS_MONTH");
  EXPECT_TRUE(t["last_run"].is_null());
  EXPECT_TRUE(t["last_status"].is_null());

  // With no rows left, responseData must be an empty array and not null, so a client can loop over
  // it without a special case.
  ASSERT_TRUE(dbs_.sys->Exec("DELETE FROM sys_scheduler_config"));
  j = srv_->Get("/api/scheduler/config", auth_).Json();
  EXPECT_EQ(j["responseData"], nlohmann::json::array());
}

// The update replaces the whole schedule and does not merge: the seeded period_mode PREVIOUS_MONTH
// becomes null because the body leaves it out. The unknown key "extra" is ignored, and enabled is
// stored as the number sent, 2, not folded to 0 or 1.
TEST_F(SchedulerRoutes, UpdateWritesEveryColumnFromTheBody) {
  auto r = srv_->Post("/api/scheduler/config",
                      R"({"task_name":"LAPBUL","enabled":2,"schedule_type":"daily","day_of_month":7,"hour":3,)"
                      R"("minute":45,"extra":[1]})",
                      auth_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["responseMessage"], "Konfigurasi berhasil disimpan");
  auto t = Task("LAPBUL");
  EXPECT_EQ(t["enabled"], 2);
  EXPECT_EQ(t["schedule_type"], "daily");
  EXPECT_EQ(t["day_of_month"], 7);
  EXPECT_EQ(t["hour"], 3);
  EXPECT_EQ(t["minute"], 45);
  EXPECT_TRUE(t["period_mode"].is_null());  // left out: the task has no period mode
}

// Writes and runs of the schedule: who may, which task, which body. Each refusal
// leaves the task as it was and starts nothing.
TEST_F(SchedulerRoutes, WritesAndRunsAreRefusedUnlessAnAdministratorNamesAWholeExistingTask) {
  // Complete and valid, so when an ordinary user sends it the 403 can only come from the role.
  const std::string whole =
      R"({"task_name":"LAPBUL","enabled":0,"schedule_type":"daily","day_of_month":1,"hour":0,"minute":0})";
  // One refused request and its expected answer; admin chooses which of the two tokens is sent.
  struct Case {
    const char* what;
    const char* path;
    std::string body;
    bool admin;
    int status;
    const char* code;
    const char* message;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"update by a user", "/api/scheduler/config", whole, false, 403, "01", "Akses ditolak: hanya administrator"},
      {"run by a user", "/api/scheduler/config/LAPBUL/run", "", false, 403, "01",
       "Akses ditolak: hanya administrator"},
      {"run of an empty name by a user", "/api/scheduler/config//run", "", false, 403, "01",
       "Akses ditolak: hanya administrator"},
      {"run of an unknown task", "/api/scheduler/config/ANYTHING/run", "", true, 404, "01",
       "Task ANYTHING tidak ditemukan"},
      {"update of an unknown task", "/api/scheduler/config",
       R"({"task_name":"TIDAK_ADA","enabled":1,"schedule_type":"daily","day_of_month":1,"hour":0,"minute":0})", true,
       404, "01", "Task TIDAK_ADA tidak ditemukan"},
      {"null body", "/api/scheduler/config", "null", true, 400, "02", "task_name wajib disertakan"},
      {"empty object", "/api/scheduler/config", "{}", true, 400, "02", "task_name wajib disertakan"},
      {"wrong keys", "/api/scheduler/config", R"({"id":"x"})", true, 400, "02", "task_name wajib disertakan"},
      {"empty name", "/api/scheduler/config", R"({"task_name":"","enabled":1})", true, 400, "02",
       "task_name wajib disertakan"},
      {"name and switch only", "/api/scheduler/config", R"({"task_name":"LAPBUL","enabled":1})", true, 400, "02",
       "schedule_type wajib disertakan"},
      {"no minute", "/api/scheduler/config",
       R"({"task_name":"LAPBUL","enabled":1,"schedule_type":"daily","day_of_month":1,"hour":0})", true, 400, "02",
       "minute wajib disertakan"},
      {"null hour", "/api/scheduler/config",
       R"({"task_name":"LAPBUL","enabled":1,"schedule_type":"daily","day_of_month":1,"hour":null,"minute":0})", true,
       400, "02", "hour wajib disertakan"},
  };
  // clang-format on
  const nlohmann::json before = Task("LAPBUL");
  // The cases also fix the order of the checks: an ordinary user running an empty name gets 403,
  // while an administrator gets 400 for the same path, so the role is checked before the name.
  for (const auto& c : cases) {
    auto r = srv_->Post(c.path, c.body, c.admin ? auth_ : user_);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(r.Json()["responseCode"], c.code) << c.what;
    EXPECT_EQ(r.Json()["responseMessage"], c.message) << c.what;
    EXPECT_FALSE(svc_->IsTaskRunning("LAPBUL")) << c.what;
    // Compares the whole row, last_run and last_status included, so a refused run that only left a
    // mark would show too.
    EXPECT_EQ(Task("LAPBUL"), before) << c.what;
  }
  // A refused run must not put the name taken from the URL into the log.
  EXPECT_EQ(logs_.find("ANYTHING"), std::string::npos) << logs_;
  // The list stays open to every signed-in user.
  EXPECT_EQ(srv_->Get("/api/scheduler/config", user_).status, 200);
}

// A value of the wrong JSON type gets the general format message, not the "wajib disertakan" one
// for a missing field. The type check comes first: the body with period_mode 3 also lacks enabled
// and the schedule fields, yet it is answered as malformed. No value is converted: true and "1"
// are not taken for 1, nor is 1.5 cut to 1.
TEST_F(SchedulerRoutes, UpdateRefusesBodiesOfTheWrongShape) {
  // clang-format off
  const std::vector<std::string> bodies = {
      R"({"task_name":"LAPBUL","enabled":true,"schedule_type":"daily","day_of_month":1,"hour":0,"minute":0})",
      R"({"task_name":"LAPBUL","enabled":"1","schedule_type":"daily","day_of_month":1,"hour":0,"minute":0})",
      R"({"task_name":"LAPBUL","enabled":1,"schedule_type":"daily","day_of_month":1,"hour":1.5,"minute":0})",
      R"({"task_name":5})",
      R"({"task_name":"LAPBUL","period_mode":3})",
      R"([1,2])",
      "{bukan json",
  };
  // clang-format on
  for (const auto& b : bodies) {
    auto r = srv_->Post("/api/scheduler/config", b, auth_);
    EXPECT_EQ(r.status, 400) << b;
    EXPECT_EQ(r.Json()["responseCode"], "02") << b;
    EXPECT_EQ(r.Json()["responseMessage"], "Format request body tidak valid") << b;
  }
  // The seeded hour is 2 and no body above carries a 2, so a write that set the hour would be
  // noticed.
  EXPECT_EQ(Task("LAPBUL")["hour"], 2);  // nothing written
}

// The first request is answered while its run is still going, and the second must arrive within
// that time to be refused. The third shows that a finished run no longer blocks the task; TearDown
// waits for that one to end.
TEST_F(SchedulerRoutes, RunIsRefusedWhileRunningAndEndsInSuccess) {
  auto r = srv_->Post("/api/scheduler/config/LAPBUL/run", "", auth_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["responseMessage"],
            "Jalannya jadwal LAPBUL dicatat (status RUNNING lalu SUCCESS); tidak ada laporan yang dihitung. Hitung "
            "laporan dari halaman Proses modulnya");
  EXPECT_TRUE(r.Json()["responseData"].is_null());

  r = srv_->Post("/api/scheduler/config/LAPBUL/run", "", auth_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseCode"], "99");
  EXPECT_EQ(r.Json()["responseMessage"], "Gagal memulai proses: task LAPBUL sedang berjalan");

  // The row is read as soon as the task stops counting as running, so the service has to store the
  // final status before it clears that mark.
  for (int i = 0; i < 500 && svc_->IsTaskRunning("LAPBUL"); ++i) std::this_thread::sleep_for(10ms);
  auto t = Task("LAPBUL");
  EXPECT_EQ(t["last_status"], "SUCCESS");
  EXPECT_TRUE(t["last_error"].is_null());
  EXPECT_TRUE(t["last_run"].is_string());

  r = srv_->Post("/api/scheduler/config/LAPBUL/run", "", auth_);
  EXPECT_EQ(r.status, 200);
}

// Sent by an administrator, so the request gets past the role check and is refused for the empty
// name itself.
TEST_F(SchedulerRoutes, RunWithAnEmptyNameIsABadRequest) {
  auto r = srv_->Post("/api/scheduler/config//run", "", auth_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.Json()["responseCode"], "02");
  EXPECT_EQ(r.Json()["responseMessage"], "Nama task wajib diisi");
}

// Does not use the fixture, so it runs without a database server. A pool made of three null
// databases must lead to an error answer that names the missing database, not to a crash.
TEST(SchedulerRoutesNoDB, FailuresNameTheMissingSystemDatabase) {
  std::string logs;
  logger::SetStderrForTest(&logs);
  auto pool = std::make_shared<database::DBPool>(nullptr, nullptr, nullptr);
  auto cfg = std::make_shared<config::Manager>("unused.json", config::DefaultConfig());
  http::SchedulerHandler handler(
      std::make_shared<service::SchedulerService>(cfg, std::make_shared<repository::SchedulerRepository>(pool)));
  // Declared after handler, whose routes it serves, so the server is destroyed first.
  TestServer srv([&](http::Routes& api, http::Routes&) { handler.RegisterRoutes(api); });
  auto auth = TestServer::Auth(srv.AdminToken());

  auto r = srv.Get("/api/scheduler/config", auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseMessage"], "Gagal memuat konfigurasi: database sys belum terhubung");
  EXPECT_TRUE(r.Json()["responseData"].is_null());
  // The body is complete so that it passes validation and the failure comes from the missing
  // database.
  r = srv.Post("/api/scheduler/config",
               R"({"task_name":"LAPBUL","enabled":1,"schedule_type":"daily","day_of_month":1,"hour":0,"minute":0})",
               auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseMessage"], "Gagal menyimpan konfigurasi: database sys belum terhubung");
  // Without a token the answer is 401 and not 500: the sign-in check comes before the handler
  // touches the database.
  EXPECT_EQ(srv.Get("/api/scheduler/config").status, 401);
  // The logger holds a pointer to the local string, so it must be detached before logs goes out of
  // scope.
  logger::SetStderrForTest(nullptr);
}

}  // namespace
}  // namespace tarvik
