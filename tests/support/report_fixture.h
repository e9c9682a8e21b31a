// What the report modules' HTTP fixtures share: throwaway databases with the
// registry table and the system parameters, the parameter and context services,
// a real server with a user and an administrator token, calls under the
// module's mount, and reads of the reporting database.
//
//   class ScvFixture : public ReportModuleFixture {
//    protected:
//     ScvFixture() : ReportModuleFixture("/api/scv") {}
//     void SetUp() override {
//       OpenBank({{"SCV_KODE_KEPESERTAAN_LPS", "600123"}});
//       if (IsSkipped() || HasFatalFailure()) return;
//       ... the module's templates and handler ...
//       Serve([this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
//     }
//   };
//
// Header only: the module's test links the libraries it names.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/not_final.h"
#include "tests/support/testdb.h"

namespace tarvik::testsupport {

class ReportModuleFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  explicit ReportModuleFixture(std::string mount) : mount_(std::move(mount)) {}

  // Skips without a test database. Makes the databases, the registry table and
  // sys_mysysid (KEYNAME, keyvalue and `extra_columns`, e.g. ", keyvalue2 TEXT")
  // holding `sys_params`, then the configuration, pool, parameter service and
  // report context. Check IsSkipped() and HasFatalFailure() after it.
  void OpenBank(const std::vector<std::pair<std::string, std::string>>& sys_params,
                const std::string& extra_columns = "") {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    ASSERT_TRUE(dbs->main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    auto& sys = *dbs->sys;
    ASSERT_TRUE(sys.Exec("CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT" +
                         extra_columns + ")"));
    for (const auto& [key, value] : sys_params)
      ASSERT_TRUE(sys.Exec("INSERT INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value));
    cfg = std::make_shared<config::Manager>("", dbs->Config());
    pool = std::make_shared<database::DBPool>(dbs->main, dbs->sys, nullptr);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
  }

  // Serves the routes and makes a user's and an administrator's token.
  void Serve(TestServer::Mount mount) {
    server = std::make_unique<TestServer>(std::move(mount));
    auth = TestServer::Auth(server->UserToken());
    admin = TestServer::Auth(server->AdminToken());
  }

  // A request under the module's mount, with the user's token unless `h` is given.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const http::Headers* h = nullptr) {
    return server->Request(method, mount_ + path, body, h ? *h : auth);
  }
  // A download of a report whose runs never happened here, confirmed as the clerk confirms it.
  Reply Output(const std::string& path, const std::string& body = "") {
    return PostConfirmingNotFinal(*server, mount_ + path, body, auth);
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

  std::string Pelaporan() const { return dbs->main_name + "_pelaporan"; }
  // `reporting`.`<prefix>_<tmpl>`.
  std::string Table(const std::string& prefix, const std::string& tmpl) const {
    return "`" + Pelaporan() + "`.`" + prefix + "_" + tmpl + "`";
  }
  // The first column of the first row; -1 (and the test failed) without one.
  int64_t Scalar(const std::string& sql, database::Handle db = nullptr) {
    auto row = (db ? db : dbs->main)->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }
  // The names of the reporting database's tables that begin with prefix + "_", in order.
  std::vector<std::string> TableNames(const std::string& prefix) {
    return TablesUnderPrefix(*dbs->main, Pelaporan(), prefix);
  }

  std::unique_ptr<TempDatabases> dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::unique_ptr<TestServer> server;
  http::Headers auth, admin;

 private:
  std::string mount_;
};

}  // namespace tarvik::testsupport
