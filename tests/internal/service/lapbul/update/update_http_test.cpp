/*
 * Starts, polls and stops the update-data job through its HTTP routes while the job is parked
 * inside step 4. The fixture wraps steps 4 and 5: the first signals `reached` and then waits on
 * `gate`, the second only records that it ran. A test starts the run, waits for step 4, makes its
 * requests, then calls Release, which opens the gate and waits for the runner to go idle. The step
 * registry outlives a test, so TearDown puts the saved entries back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/worker_service.h"
#include "tests/internal/service/lapbul/update/update_fixture.h"
#include "tests/support/httptest.h"

namespace tarvik::service::lapbul {
namespace {

using nlohmann::json;

// The job routes over a real socket, with step 4 held at a gate so the test
// sees the phase while it runs.
class UpdateDataHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    report = std::make_unique<testsupport::UpdateReport>();
    ASSERT_TRUE(report->ok());
    worker = std::make_shared<WorkerService>(report->bank.ctx, nullptr, nullptr);
    worker->SetAuditService(report->audit);
    auto hitung = std::make_shared<http::lapbul::LapbulHitungHandler>(worker);
    server = std::make_unique<testsupport::TestServer>([hitung](http::Routes&, http::Routes& root) {
      auto g = root.Group("/api/lapbul");
      g->Post("/hitung/{kode}/hitung", [hitung](http::Request& q, http::Response& r) { hitung->StartHitung(q, r); });
      g->Get("/hitung/{kode}/progress", [hitung](http::Request& q, http::Response& r) { hitung->GetProgress(q, r); });
      g->Post("/hitung/{kode}/stop", [hitung](http::Request& q, http::Response& r) { hitung->StopHitung(q, r); });
    });
    auth = testsupport::TestServer::Auth(server->UserToken());

    // This copy is taken before steps 4 and 5 are replaced, so TearDown can restore their
    // functions and labels.
    saved = UpdateSteps();
    auto original4 = saved[3].fn;
    // `reached` can be set once, and a second set_value would throw, so a test may run step 4 a
    // single time.
    RegisterUpdateStep(4, [this, original4](UpdateDataContext& ctx) -> Status {
      reached.set_value();
      gate.wait();
      return original4 ? original4(ctx) : Status{};
    });
    auto original5 = saved[4].fn;
    RegisterUpdateStep(5, [this, original5](UpdateDataContext& ctx) -> Status {
      step5_ran = true;
      return original5 ? original5(ctx) : Status{};
    });
  }

  void TearDown() override {
    // A test that fails before Release leaves step 4 blocked, and WaitIdle would then never
    // return. The flag keeps the promise from being set twice.
    if (!released && worker) release.set_value();
    if (worker) worker->Runner().WaitIdle();
    // Comes after WaitIdle because the wrappers capture the fixture and a running step may still
    // use it.
    for (auto& e : saved) RegisterUpdateStep(e.number, e.label, e.fn);
  }

  json Call(const std::string& method, const std::string& path) {
    auto r = server->Request(method, "/api/lapbul/hitung/updateData/" + path, "", auth);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return r.Json();
  }

  void AwaitStep4() { ASSERT_EQ(reached_future.wait_for(std::chrono::seconds(60)), std::future_status::ready); }
  void Release() {
    released = true;
    release.set_value();
    worker->Runner().WaitIdle();
  }

  std::unique_ptr<testsupport::UpdateReport> report;
  std::shared_ptr<WorkerService> worker;
  std::unique_ptr<testsupport::TestServer> server;
  http::Headers auth;
  std::vector<UpdateStepEntry> saved;

  // Declaration order matters here: each future is taken from the promise declared before it.
  std::promise<void> reached;
  std::future<void> reached_future = reached.get_future();
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  bool released = false;
  std::atomic<bool> step5_ran{false};
};

TEST_F(UpdateDataHttp, StartShowsStepProgressAndEndsDone) {
  report->Exec(
      "INSERT INTO {10} (sandi_kantor, sandi_pos, deskripsi, jumlah, penyesuaian) VALUES "
      "('001', '2101030000', 'Giro lainnya', 1000.00, -250.50)");
  auto started = Call("POST", "hitung?periode=202401&prefixTable=202401_0");
  EXPECT_EQ(started["success"], true);
  EXPECT_EQ(started["message"], "Update Data dimulai.");
  EXPECT_TRUE(started["proses"].is_string()) << "the run's name for its later starts and polls";
  AwaitStep4();

  // Step 4 shows its share as soon as it begins: 4 * 100 / 29 = 13.79, rounded to 14.
  EXPECT_EQ(Call("GET", "progress"),
            (json{{"status", "processing"}, {"progress", 14}, {"message", "⏳ Langkah 4 dari 29: Eliminasi lainnya"}}));
  // A refused second start still answers with HTTP 200, which Call expects; `success` carries the
  // refusal.
  EXPECT_EQ(Call("POST", "hitung?periode=202401&prefixTable=202401_0"),
            (json{{"success", false}, {"message", "⚠️ Update Data sedang berjalan."}}));
  // Steps 1 to 3 are done by now.
  EXPECT_EQ(report->Text("SELECT CONCAT_WS('|', jumlah, penyesuaian_temp) FROM {10}"), "749.50|-250.50");

  Release();
  EXPECT_EQ(Call("GET", "progress"),
            (json{{"status", "done"}, {"progress", 100}, {"message", "✅ Update Data selesai"}}));
  EXPECT_TRUE(step5_ran);
}

TEST_F(UpdateDataHttp, StopEndsTheRunBeforeTheNextStep) {
  Call("POST", "hitung?periode=202401&prefixTable=202401_0");
  AwaitStep4();
  // The stop arrives while step 4 is blocked. That step is not interrupted: it finishes after
  // Release, and the run ends before step 5.
  EXPECT_EQ(Call("POST", "stop"), (json{{"success", true}, {"message", "Update Data dihentikan."}}));
  Release();
  // A stopped run also shows 100, so the status, not the percentage, tells whether the phase was
  // completed.
  EXPECT_EQ(
      Call("GET", "progress"),
      (json{{"status", "stopped"}, {"progress", 100}, {"message", "🛑 Proses dihentikan oleh pengguna user."}}));
  EXPECT_FALSE(step5_ran);
}

}  // namespace
}  // namespace tarvik::service::lapbul
