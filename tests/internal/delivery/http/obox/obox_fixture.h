// A demo bank with the OBOX templates and registry, served by the OBOX routes
// on throwaway databases.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/delivery/http/obox/obox_hitung_handler.h"
#include "internal/delivery/http/obox/obox_unstructured_handler.h"
#include "internal/service/core_tables.h"
#include "internal/service/obox/obox_service.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/unstructured_service.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/obox.h"

namespace tarvik::testsupport {

class OboxFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    auto& db = *dbs->main;
    ASSERT_TRUE(demobank::CreateOboxTemplates(db));
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    auto& sys = *dbs->sys;
    ASSERT_TRUE(sys.Exec("CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT)"));
    ASSERT_TRUE(sys.Exec("INSERT INTO sys_mysysid VALUES ('LBI_SANDI_BANK', ' 600123 ')"));
    cfg = std::make_shared<config::Manager>("", dbs->Config());
    pool = std::make_shared<database::DBPool>(dbs->main, dbs->sys, nullptr);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
    worker = service::obox::NewWorkerService(cfg, pool, params, nullptr, ctx);
    service = std::make_shared<service::obox::OboxService>(ctx, params);
    handler = std::make_shared<http::obox::OboxHandler>(service, ctx, params);
    auto hitung = std::make_shared<http::obox::OboxHitungHandler>(worker);
    auto uns = std::make_shared<http::obox::OboxUnstructuredHandler>(
        std::make_shared<service::obox::UnstructuredService>(ctx));
    server = std::make_unique<TestServer>(
        [this, hitung, uns](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root, hitung, uns); });
    auth = TestServer::Auth(server->UserToken());
    admin = TestServer::Auth(server->AdminToken());
  }

  void TearDown() override {
    if (worker) worker->Runner().WaitIdle();
  }

  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const http::Headers* h = nullptr) {
    return server->Request(method, "/api/obox" + path, body, h ? *h : auth);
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

  // Creates the routine report of 31 January 2025 and answers its id.
  int64_t CreateJanuary() {
    auto r = Post("/create-laporan", {{"tahun", "2025"}, {"bulan", "1"}, {"tanggal", "31"}});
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
  std::vector<std::string> ReportTables(const std::string& prefix) {
    std::vector<std::string> out;
    auto rows = dbs->main->Query(
        "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND LEFT(TABLE_NAME, ?) = ? "
        "ORDER BY TABLE_NAME",
        Pelaporan(), static_cast<int64_t>(prefix.size() + 1), prefix + "_");
    if (rows)
      for (const auto& r : *rows) out.push_back(r["t"].Text());
    return out;
  }

  std::unique_ptr<TempDatabases> dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::obox::WorkerService> worker;
  std::shared_ptr<service::obox::OboxService> service;
  std::shared_ptr<http::obox::OboxHandler> handler;
  std::unique_ptr<TestServer> server;
  http::Headers auth, admin;
};

}  // namespace tarvik::testsupport
