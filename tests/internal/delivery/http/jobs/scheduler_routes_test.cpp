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
    ASSERT_TRUE(svc_->EnsureTable());
    ASSERT_TRUE(dbs_.sys->Exec(
        "INSERT INTO sys_scheduler_config (task_name, description, enabled, schedule_type, day_of_month, hour, "
        "minute, period_mode) VALUES ('LAPBUL', 'Laporan Bulanan', 1, 'monthly', 5, 2, 15, 'PREVIOUS_MONTH')"));
    handler_ = std::make_unique<http::SchedulerHandler>(svc_);
    srv_ = std::make_unique<TestServer>([&](http::Routes& api, http::Routes&) { handler_->RegisterRoutes(api); });
    auth_ = TestServer::Auth(srv_->UserToken());
  }
  void TearDown() override {
    if (svc_) {
      for (int i = 0; i < 500 && svc_->IsTaskRunning("LAPBUL"); ++i) std::this_thread::sleep_for(10ms);
    }
    logger::SetStderrForTest(nullptr);
  }

  nlohmann::json Task(const std::string& name) {
    nlohmann::json list = srv_->Get("/api/scheduler/config", auth_).Json()["responseData"];
    for (const auto& t : list)
      if (t["task_name"] == name) return t;
    return nullptr;
  }

  std::string logs_;
  testsupport::TempDatabases dbs_;
  std::shared_ptr<service::SchedulerService> svc_;
  std::unique_ptr<http::SchedulerHandler> handler_;
  std::unique_ptr<TestServer> srv_;
  http::Headers auth_;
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

  ASSERT_TRUE(dbs_.sys->Exec("DELETE FROM sys_scheduler_config"));
  j = srv_->Get("/api/scheduler/config", auth_).Json();
  EXPECT_EQ(j["responseData"], nlohmann::json::array());
}

TEST_F(SchedulerRoutes, UpdateWritesMissingKeysAsZeroAndNull) {
  auto r = srv_->Post("/api/scheduler/config", R"({"task_name":"LAPBUL","enabled":2,"extra":[1]})", auth_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["responseMessage"], "Konfigurasi berhasil disimpan");
  auto t = Task("LAPBUL");
  EXPECT_EQ(t["enabled"], 2);
  EXPECT_EQ(t["schedule_type"], "");
  EXPECT_EQ(t["day_of_month"], 0);
  EXPECT_EQ(t["hour"], 0);
  EXPECT_EQ(t["minute"], 0);
  EXPECT_TRUE(t["period_mode"].is_null());

  r = srv_->Post("/api/scheduler/config", R"({"task_name":"TIDAK_ADA","enabled":1})", auth_);
  EXPECT_EQ(r.status, 200);
}

TEST_F(SchedulerRoutes, UpdateRefusesBodiesOfTheWrongShape) {
  const std::vector<std::string> bodies = {
      R"({"task_name":"LAPBUL","enabled":true})",
      R"({"task_name":"LAPBUL","enabled":"1"})",
      R"({"task_name":"LAPBUL","hour":1.5})",
      R"({"task_name":5})",
      R"({"task_name":"LAPBUL","period_mode":3})",
      R"([1,2])",
      "{bukan json",
  };
  for (const auto& b : bodies) {
    auto r = srv_->Post("/api/scheduler/config", b, auth_);
    EXPECT_EQ(r.status, 400) << b;
    EXPECT_EQ(r.Json()["responseCode"], "02") << b;
    EXPECT_EQ(r.Json()["responseMessage"], "Format request body tidak valid") << b;
  }
  EXPECT_EQ(Task("LAPBUL")["hour"], 2);  // nothing written
}

TEST_F(SchedulerRoutes, RunIsRefusedWhileRunningAndEndsInSuccess) {
  auto r = srv_->Post("/api/scheduler/config/LAPBUL/run", "", auth_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["responseMessage"], "Proses LAPBUL berhasil dimulai di latar belakang");
  EXPECT_TRUE(r.Json()["responseData"].is_null());

  r = srv_->Post("/api/scheduler/config/LAPBUL/run", "", auth_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseCode"], "99");
  EXPECT_EQ(r.Json()["responseMessage"], "Gagal memulai proses: task LAPBUL sedang berjalan");

  for (int i = 0; i < 500 && svc_->IsTaskRunning("LAPBUL"); ++i) std::this_thread::sleep_for(10ms);
  auto t = Task("LAPBUL");
  EXPECT_EQ(t["last_status"], "SUCCESS");
  EXPECT_TRUE(t["last_error"].is_null());
  EXPECT_TRUE(t["last_run"].is_string());

  r = srv_->Post("/api/scheduler/config/LAPBUL/run", "", auth_);
  EXPECT_EQ(r.status, 200);
}

TEST_F(SchedulerRoutes, RunWithAnEmptyNameIsABadRequest) {
  auto r = srv_->Post("/api/scheduler/config//run", "", auth_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.Json()["responseCode"], "02");
  EXPECT_EQ(r.Json()["responseMessage"], "Nama task wajib diisi");
}

TEST(SchedulerRoutesNoDB, FailuresNameTheMissingSystemDatabase) {
  std::string logs;
  logger::SetStderrForTest(&logs);
  auto pool = std::make_shared<database::DBPool>(nullptr, nullptr, nullptr);
  auto cfg = std::make_shared<config::Manager>("unused.json", config::DefaultConfig());
  http::SchedulerHandler handler(
      std::make_shared<service::SchedulerService>(cfg, std::make_shared<repository::SchedulerRepository>(pool)));
  TestServer srv([&](http::Routes& api, http::Routes&) { handler.RegisterRoutes(api); });
  auto auth = TestServer::Auth(srv.UserToken());

  auto r = srv.Get("/api/scheduler/config", auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseMessage"], "Gagal memuat konfigurasi: database sys belum terhubung");
  EXPECT_TRUE(r.Json()["responseData"].is_null());
  r = srv.Post("/api/scheduler/config", R"({"task_name":"LAPBUL"})", auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseMessage"], "Gagal menyimpan konfigurasi: database sys belum terhubung");
  EXPECT_EQ(srv.Get("/api/scheduler/config").status, 401);
  logger::SetStderrForTest(nullptr);
}

}  // namespace
}  // namespace tarvik
