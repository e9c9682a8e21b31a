// A demo bank with the annual report's templates and the registry, served by
// the LTBPR routes on throwaway databases.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/service/core_tables.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/ltbpr.h"

namespace tarvik::testsupport {

class LtbprFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    auto& db = *dbs->main;
    ASSERT_TRUE(demobank::CreateLtbprTemplates(db));
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    auto& sys = *dbs->sys;
    ASSERT_TRUE(sys.Exec("CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT)"));
    ASSERT_TRUE(sys.Exec("INSERT INTO sys_mysysid VALUES ('LBI_SANDI_BANK', '600123')"));
    cfg = std::make_shared<config::Manager>("", dbs->Config());
    pool = std::make_shared<database::DBPool>(dbs->main, dbs->sys, nullptr);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
    service = std::make_shared<service::ltbpr::LtbprService>(ctx, params);
    handler = std::make_shared<http::ltbpr::LtbprHandler>(service, ctx);
    server = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
    auth = TestServer::Auth(server->UserToken());
    admin = TestServer::Auth(server->AdminToken());
  }

  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const http::Headers* h = nullptr) {
    return server->Request(method, "/api/ltbpr" + path, body, h ? *h : auth);
  }
  json Post(const std::string& path, const json& body, int want = 200) {
    auto r = Call("POST", path, body.dump());
    EXPECT_EQ(r.status, want) << path << " " << r.body;
    return r.Json();
  }
  json Get(const std::string& path, int want = 200) {
    auto r = Call("GET", path);
    EXPECT_EQ(r.status, want) << path << " " << r.body;
    return r.Json();
  }

  // The December 2024 monthly report, then the annual report of 2024; its id.
  int64_t Create2024(const json& extra = json::object()) {
    EXPECT_TRUE(demobank::CreateLapbulDecember(*dbs->main, dbs->main_name, 2024));
    json body = {{"tahun", 2024}, {"bulan", 12}};
    body.update(extra);
    auto r = Post("/create-laporan", body);
    EXPECT_EQ(r["responseCode"], "00") << r.dump();
    return r["responseData"]["id"].get<int64_t>();
  }

  std::string Pelaporan() const { return dbs->main_name + "_pelaporan"; }
  std::string Table(const std::string& prefix, const std::string& tmpl) const {
    return "`" + Pelaporan() + "`.`" + prefix + "_" + tmpl + "`";
  }
  int64_t Scalar(const std::string& sql) {
    auto row = dbs->main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }
  int64_t Count(const std::string& prefix, const std::string& tmpl) {
    return Scalar("SELECT COUNT(*) FROM " + Table(prefix, tmpl));
  }
  int64_t ReportTables(const std::string& prefix) {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Pelaporan() +
                  "' AND TABLE_NAME LIKE '" + prefix + "\\_ltbpr%'");
  }

  std::unique_ptr<TempDatabases> dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::ltbpr::LtbprService> service;
  std::shared_ptr<http::ltbpr::LtbprHandler> handler;
  std::unique_ptr<TestServer> server;
  http::Headers auth, admin;
};

}  // namespace tarvik::testsupport
