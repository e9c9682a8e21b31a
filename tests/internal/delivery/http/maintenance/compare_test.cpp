// The comparison summary of a core-banking table and its reporting copy.
#include <gtest/gtest.h>

#include "config/manager.h"
#include "internal/delivery/http/maintenance/compare_handler.h"
#include "internal/service/maintenance/compare_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// Runs the summary endpoint against two real tables whose columns differ in order, letter case and
// membership. Data flows from the created tables through the pool into the service, and out
// through the handler as JSON. The normal request is compared byte for byte, so field order and
// the closing newline are part of the contract; the later requests cover defaults, tables that are
// not found and malformed bodies.
TEST(CompareSummary, CountsRowsAndListsSharedColumnsByTheGivenKey) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  const std::string rep = dbs.main_name + "_pelaporan";
  ASSERT_TRUE(dbs.server->Exec("CREATE DATABASE " + database::Quote(rep)));
  ASSERT_TRUE(
      dbs.main->Exec("CREATE TABLE kredit (id INT, no_rekening VARCHAR(20), Plafon INT, flag_detail INT, "
                     "hanya_a INT, catatan TEXT)"));
  ASSERT_TRUE(dbs.main->Exec("INSERT INTO kredit (id) VALUES (1),(2),(3)"));
  ASSERT_TRUE(
      dbs.server->Exec("CREATE TABLE " + database::Qualified(rep, "202401_0_kredit") +
                       " (id INT, PLAFON INT, no_rekening VARCHAR(20), flag_detail INT, hanya_b INT, catatan TEXT)"));
  ASSERT_TRUE(dbs.server->Exec("INSERT INTO " + database::Qualified(rep, "202401_0_kredit") + " (id) VALUES (1)"));

  auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
  auto cfg = std::make_shared<config::Manager>("unused-compare-config.json", dbs.Config());
  http::CompareHandler h(std::make_shared<service::CompareService>(pool, cfg));
  testsupport::TestServer srv([&](http::Routes& api, http::Routes&) { h.RegisterRoutes(api); });
  auto auth = testsupport::TestServer::Auth(srv.AdminToken());

  auto r =
      srv.Post("/api/compare/summary-allcols",
               R"({"tablea":"kredit","TableB":"202401_0_kredit","keyColumn":"id","excludeColumns":["CATATAN"]})", auth);
  ASSERT_EQ(r.status, 200) << r.body;
  // Of the six columns of kredit two remain: id is the key, catatan is excluded whatever its case,
  // hanya_a has no partner and flag_detail is left out though the request does not name it. Plafon
  // matches PLAFON and is reported in table B's spelling.
  EXPECT_EQ(r.body, R"({"totalRowsA":3,"totalRowsB":1,"totalAdded":0,"totalRemoved":0,"totalChanged":0,)"
                    R"("commonColumns":["PLAFON","no_rekening"],"excludeColumns":["CATATAN"],"keyColumn":"id",)"
                    R"("diffColsDetail":{},"added":[],"removed":[],"changed":[]})"
                    "\n");

  // An omitted excludeColumns comes back as null and an empty list as [], while an omitted key
  // becomes no_rekening. A table B that is not found still answers 200, with null columns and zero
  // rows, and a name containing a backtick gets that same answer.
  struct Case {
    std::string body;
    int status;
    nlohmann::json want_common, want_exclude, want_key;
    int64_t want_b;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"tableA":"kredit","tableB":"nope"})", 200, nullptr, nullptr, "no_rekening", 0},
           {R"({"tableA":"kredit","tableB":"202401_0_kredit` WHERE 1=0 --","excludeColumns":[]})", 200, nullptr,
            nlohmann::json::array(), "no_rekening", 0},
       }) {
    auto j = srv.Post("/api/compare/summary-allcols", c.body, auth);
    ASSERT_EQ(j.status, c.status) << c.body;
    EXPECT_EQ(j.Json()["commonColumns"], c.want_common) << c.body;
    EXPECT_EQ(j.Json()["excludeColumns"], c.want_exclude) << c.body;
    EXPECT_EQ(j.Json()["keyColumn"], c.want_key) << c.body;
    EXPECT_EQ(j.Json()["totalRowsB"], c.want_b) << c.body;
  }
  // Wrong field types, a non-object root and truncated JSON must share one fixed reply.
  for (const char* bad : {R"({"tableA":5})", "[]", R"({"excludeColumns":"id"})", "{"}) {
    auto j = srv.Post("/api/compare/summary-allcols", bad, auth);
    EXPECT_EQ(j.status, 400) << bad;
    EXPECT_EQ(j.body, "{\"error\":\"bad_request\",\"message\":\"Payload JSON tidak valid\"}\n") << bad;
  }
}

}  // namespace
}  // namespace tarvik
