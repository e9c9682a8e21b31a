// The patch routes through a real socket behind the access guard.
#include "internal/delivery/http/patch/patch_handler.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "config/manager.h"
#include "internal/service/patch/patch_service.h"
#include "pkg/database/pool.h"
#include "pkg/progress/progress.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

// A small demo bank with its templates, and the patch service, handler and server on top. Service
// and handler are given the same progress store, so a test can read the state of a run straight
// from it.
struct Fixture {
  testsupport::TempDatabases dbs;
  progress::Store store;
  std::shared_ptr<service::PatchService> svc;
  std::unique_ptr<http::PatchHandler> handler;
  std::unique_ptr<testsupport::TestServer> srv;

  Fixture() {
    // On this path srv stays null, so each test asserts dbs.ok() before it uses the server.
    if (!dbs.ok()) return;
    demobank::Options opts;
    opts.customers = 5;
    opts.days = 3;
    EXPECT_TRUE(demobank::Create(*dbs.main, *dbs.sys, opts));
    EXPECT_TRUE(demobank::CreateTemplates(*dbs.main));
    auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
    auto cfg = std::make_shared<config::Manager>("unused-patch-config.json", dbs.Config());
    svc = std::make_shared<service::PatchService>(pool, cfg, store);
    // All five pauses are zero, so a run in the tests does not wait between its steps.
    svc->SetPauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                    std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    handler = std::make_unique<http::PatchHandler>(svc, store);
    srv = std::make_unique<testsupport::TestServer>(
        [this](http::Routes& api, http::Routes&) { handler->RegisterRoutes(api); });
  }

  // Shows whether a patch has run, since obx_mapping appears only through it. A failed query also
  // gives false, the same as a missing table.
  bool MappingExists() {
    auto row = dbs.main->QueryRow(
        "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = "
        "'obx_mapping'");
    return row && *row && (**row)[0].AsInt() > 0;
  }
};

TEST(PatchRoutes, AdministratorRunsThePatchAndFollowsItsProgress) {
  TARVIK_REQUIRE_DB();
  Fixture f;
  ASSERT_TRUE(f.dbs.ok());
  auto admin = testsupport::TestServer::Auth(f.srv->AdminToken());

  // Before the first run the store has no progress to report, and the route answers "idle" instead
  // of an error.
  auto idle = f.srv->Get("/api/patch-aplikasi/progress", admin);
  ASSERT_EQ(idle.status, 200);
  EXPECT_EQ(idle.Json()["status"], "idle");

  // The request returns only when the run is over, so the results are complete and the progress
  // below is already final.
  auto r = f.srv->Post("/api/patch-aplikasi", "", admin);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  auto body = r.Json();
  // The registry of the core list already has the columns that the base list adds.
  EXPECT_EQ(body["success"], false);
  EXPECT_EQ(body["message"], "Patch dijalankan dengan beberapa peringatan.");
  // The DROP statement must be reported as a success although it was skipped; the info text is
  // what tells the two apart.
  bool skipped = false;
  for (const auto& line : body["results"]) {
    if (line["query"] == "DROP TABLE IF EXISTS obx_cr_006") {
      skipped = line["success"] == true && line["info"] == "Skipped DROP TABLE to preserve data";
    }
  }
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(f.MappingExists());

  // "done" means that the run reached its end. It is reported here even though the reply's success
  // is false because of warnings.
  auto done = f.srv->Get("/api/patch-aplikasi/progress", admin).Json();
  EXPECT_EQ(done["status"], "done");
  EXPECT_EQ(done["progress"], 100);

  // A finished run streams its final state once and closes.
  auto stream = f.srv->Get("/api/patch-aplikasi/stream", admin);
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(stream.body.rfind("data: {\"status\":\"done\",\"progress\":100", 0), 0u) << stream.body;
}

TEST(PatchRoutes, NonAdministratorIsRefusedAndNothingRuns) {
  TARVIK_REQUIRE_DB();
  Fixture f;
  ASSERT_TRUE(f.dbs.ok());
  auto r = f.srv->Post("/api/patch-aplikasi", "", testsupport::TestServer::Auth(f.srv->UserToken(2)));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator");
  // The status code alone would not prove that nothing ran, so the store and the database are
  // checked as well.
  EXPECT_EQ(f.store.Get("patch").status, "idle");
  EXPECT_FALSE(f.MappingExists());
  EXPECT_EQ(f.srv->Post("/api/patch-aplikasi").status, 401);
}

TEST(PatchRoutes, WhileARunGoesOnASecondStartIsRefusedAndTheStreamFollowsIt) {
  TARVIK_REQUIRE_DB();
  Fixture f;
  ASSERT_TRUE(f.dbs.ok());
  auto admin = testsupport::TestServer::Auth(f.srv->AdminToken());

  // A run held at its first statement until the checks below are done.
  std::promise<void> entered, release;
  // The future is taken before the thread starts, so the runner finds it ready when it waits.
  auto release_f = release.get_future();
  bool first = true;
  std::thread runner([&] {
    // Its outcome is read from the progress store and the stream below.
    (void)f.svc->RunPatch([&] {
      // Only the first call may signal and wait, because setting a promise twice throws.
      if (first) {
        first = false;
        entered.set_value();
        release_f.wait();
      }
      // With this answer the run ends as "stopped", the state expected at the end of the test.
      return true;
    });
  });
  // From here on the run is known to be under way, so the second start cannot win the race.
  entered.get_future().wait();

  // These checks use EXPECT because leaving the test while runner is still joinable would
  // terminate the process.
  auto refused = f.srv->Post("/api/patch-aplikasi", "", admin);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.Json()["success"], false);
  EXPECT_TRUE(refused.Json()["results"].empty());

  // Needs its own thread, since the request lasts until the run ends. Without launch::async it
  // could be put off until get(), after the run is over.
  auto stream = std::async(std::launch::async, [&] { return f.srv->Get("/api/patch-aplikasi/stream", admin); });
  // The held run is "processing"; the stream stays open until it ends.
  EXPECT_EQ(f.srv->Get("/api/patch-aplikasi/progress", admin).Json()["status"], "processing");
  release.set_value();
  runner.join();

  // Holds whether the stream connected before or after the release, because a finished run still
  // sends its final state.
  auto events = stream.get();
  ASSERT_EQ(events.status, 200);
  EXPECT_EQ(events.Header("Content-Type").rfind("text/event-stream", 0), 0u);
  EXPECT_NE(events.body.find("\"status\":\"stopped\""), std::string::npos) << events.body;
  EXPECT_EQ(f.store.Get("patch").status, "stopped");
}

}  // namespace
}  // namespace tarvik
