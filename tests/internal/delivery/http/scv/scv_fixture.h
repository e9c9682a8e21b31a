// A demo bank with the SCV templates and registry, served by the SCV routes and
// the SCV settings routes on throwaway databases.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/delivery/http/scv/setting_parameter_scv_handler.h"
#include "internal/service/core_tables.h"
#include "internal/service/scv/scv_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/scv.h"

namespace tarvik::testsupport {

class ScvFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    auto& db = *dbs->main;
    ASSERT_TRUE(demobank::CreateScvTemplates(db));
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    auto& sys = *dbs->sys;
    ASSERT_TRUE(sys.Exec(
        "CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, keyvalue2 TEXT, "
        "KETERANGAN TEXT)"));
    ASSERT_TRUE(sys.Exec("INSERT INTO sys_mysysid (KEYNAME, keyvalue) VALUES ('SCV_KODE_KEPESERTAAN_LPS', '600123')"));
    cfg = std::make_shared<config::Manager>("", dbs->Config());
    pool = std::make_shared<database::DBPool>(dbs->main, dbs->sys, nullptr);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
    handler = std::make_shared<http::scv::ScvHandler>(std::make_shared<service::scv::ScvService>(ctx, params), ctx);
    settings = std::make_shared<http::scv::SettingParameterScvHandler>(dbs->sys);
    server = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) {
      handler->RegisterRoutes(root);
      settings->RegisterRoutes(root);
    });
    auth = TestServer::Auth(server->UserToken());
    admin = TestServer::Auth(server->AdminToken());
  }

  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const http::Headers* h = nullptr) {
    return server->Request(method, "/api/scv" + path, body, h ? *h : auth);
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

  // Creates the routine report of January 2024 and answers its id.
  int64_t CreateJanuary(const std::string& jenis = "0") {
    auto r = Post("/create-laporan",
                  {{"tahun", "2024"}, {"bulan", "1"}, {"periode_pengiriman", "M"}, {"jenis_pelaporan", jenis}});
    EXPECT_EQ(r["responseCode"], "00") << r.dump();
    return r["responseData"]["id"].get<int64_t>();
  }

  std::string Pelaporan() const { return dbs->main_name + "_pelaporan"; }
  std::string Table(const std::string& prefix, const std::string& tmpl) const {
    return "`" + Pelaporan() + "`.`" + prefix + "_" + tmpl + "`";
  }
  int64_t Scalar(const std::string& sql, database::Handle db = nullptr) {
    auto row = (db ? db : dbs->main)->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }
  bool TableExists(const std::string& name) {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Pelaporan() +
                  "' AND TABLE_NAME = '" + name + "'") > 0;
  }

  std::unique_ptr<TempDatabases> dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<http::scv::ScvHandler> handler;
  std::shared_ptr<http::scv::SettingParameterScvHandler> settings;
  std::unique_ptr<TestServer> server;
  http::Headers auth, admin;
};

}  // namespace tarvik::testsupport
