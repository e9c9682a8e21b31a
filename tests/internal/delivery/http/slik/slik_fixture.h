// A demo bank with the SLIK templates, loans of two month ends and the routine
// SLIK reports 202312_0 and 202401_0, served by a SlikHandler over a real socket.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/sys_param_service.h"
#include "tests/support/httptest.h"
#include "tests/support/not_final.h"
#include "tests/support/testdb.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

// Builds a complete SLIK service on temporary databases for each test and lets the test reach it
// from two sides. Requests pass over the socket to the handler and on to the service, whose
// parameters come from an in-memory map; the SQL helpers go straight to the same main database to
// prepare rows or check results. Set-up fills the databases first, then builds context, service,
// handler and server, each needing the ones before it.
class FakeParams : public tarvik::slik::SysParamGetter {
 public:
  std::string Get(std::string_view key) override {
    auto it = values.find(std::string(key));
    // A key that was not set reads as an empty text, the same as one set to empty.
    return it == values.end() ? "" : it->second;
  }
  std::map<std::string, std::string> values;
};

class SlikHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    auto& db = *dbs->main;
    ASSERT_TRUE(demobank::CreateTemplates(db));
    ASSERT_TRUE(demobank::CreateSlikTemplates(db));
    ASSERT_TRUE(demobank::CreateSlikCore(db, dbs->main_name + "_re"));
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    ASSERT_TRUE(demobank::CreateSlikReports(db, dbs->main_name));
    // Service and handler share this one context holder, so both work on the same database
    // context.
    ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
    params = std::make_shared<FakeParams>();
    service = std::make_shared<service::slik::SlikService>(ctx, params);
    handler = std::make_shared<http::slik::SlikHandler>(service, ctx);
    // The callback uses the handler, which must therefore exist before the server is made. Its
    // routes go on the root set, and the first set stays unused.
    server = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
    auth = TestServer::Auth(server->Sessions()->Create("7", "ana", 2));
  }

  std::string Pelaporan() const { return dbs->main_name + "_pelaporan"; }

  Reply Post(const std::string& path, const std::string& body) { return server->Post("/api/slik" + path, body, auth); }
  Reply Get(const std::string& path) { return server->Get("/api/slik" + path, auth); }
  // A download of a report whose steps never ran here, confirmed as the clerk confirms it.
  Reply Output(const std::string& path, const std::string& body) {
    return PostConfirmingNotFinal(*server, "/api/slik" + path, body, auth);
  }
  Reply OutputGet(const std::string& path) { return GetConfirmingNotFinal(*server, "/api/slik" + path, auth); }

  // Table names of the reporting database that begin with prefix + "_".
  std::vector<std::string> Tables(const std::string& prefix) {
    return TablesUnderPrefix(*dbs->main, Pelaporan(), prefix);
  }

  int64_t Scalar(const std::string& sql) {
    auto row = dbs->main->QueryRow(sql);
    // Two cases end here: the query failed, or it ran and found no row. Either is recorded without
    // stopping the test, which goes on with -1.
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }

  std::string Text(const std::string& sql) {
    auto row = dbs->main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return "";
    }
    return (**row)[0].Text();
  }

  // Gives a quoted name with its database: prefix 202402_0 and slik_f01 become 202402_0_slik_f01
  // in the _pelaporan database, so statements run from the main connection reach it.
  std::string Table(const std::string& prefix, const std::string& t) const {
    return "`" + Pelaporan() + "`.`" + prefix + "_" + t + "`";
  }

  // Looks in the main database, not the reporting one; a prefix with no SLIK report fails the test
  // through Scalar and gives -1.
  int64_t IdOf(const std::string& prefix) {
    return Scalar("SELECT id FROM status_pelaporan WHERE kode_laporan LIKE 'SLIK%' AND prefix_table = '" + prefix +
                  "'");
  }

  // Members are destroyed in reverse order, so the server goes before the handler its callback
  // uses, and the databases go after everything built on them. Keep this order when adding a
  // member.
  std::unique_ptr<TempDatabases> dbs;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<FakeParams> params;
  std::shared_ptr<service::slik::SlikService> service;
  std::shared_ptr<http::slik::SlikHandler> handler;
  std::unique_ptr<TestServer> server;
  http::Headers auth;
};

}  // namespace tarvik::testsupport
