/*
 * Starts the Form 01 calculation over HTTP and follows it to its finished table. The handler is
 * built around the worker of the demo bank, so a POST to the server queues a job on the runner
 * that the test waits on. Progress is then read back through the second route, and the rows are
 * counted straight in the database.
 */
#include <gtest/gtest.h>

#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"
#include "internal/delivery/http/lapbul/lapbul_resume_handler.h"
#include "tests/internal/service/lapbul/ledger/ledger_bank.h"
#include "tests/support/httptest.h"

namespace tarvik::http::lapbul {
namespace {

TEST(LedgerHttp, Form01JobEndsDoneWithItsRows) {
  TARVIK_REQUIRE_DB();
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto service = std::make_shared<service::lapbul::LapbulService>(bank.ctx, bank.params);
  auto handler = std::make_shared<LapbulHandler>(service, bank.ctx, bank.params,
                                                 std::make_shared<LapbulHitungHandler>(bank.worker),
                                                 std::make_shared<LapbulResumeHandler>());
  testsupport::TestServer server([&](Routes&, Routes& root) { handler->RegisterRoutes(root); });
  auto auth = testsupport::TestServer::Auth(server.UserToken());

  auto r = server.Post("/api/lapbul/hitung/01/hitung?periode=202401&prefixTable=202401_0", "", auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["success"], true);
  EXPECT_EQ(r.Json()["message"], "Form 01 dimulai.");
  // The POST only reports that the job has started. Without this wait, the progress route could
  // still show a running state and the table could be half written.
  bank.worker->Runner().WaitIdle();
  auto p = server.Get("/api/lapbul/hitung/01/progress", auth).Json();
  EXPECT_EQ(
      p, (nlohmann::json{{"status", "done"}, {"progress", 100}, {"message", "✅ Form 01 (Neraca) selesai dihitung."}}));

  // One computed row per position and office, beside the positions themselves.
  auto rows = bank.dbs.main->Query(
      "SELECT COALESCE(sandi_kantor, '') AS k, COUNT(*) AS n, COUNT(DISTINCT sandi_pos) AS d FROM " +
      bank.Table("lbi_2018_01") + " GROUP BY k ORDER BY k");
  ASSERT_TRUE(rows) << rows.error().Message();
  std::vector<std::tuple<std::string, int64_t, int64_t>> got;
  for (const auto& row : *rows) got.emplace_back(row["k"].Text(), row["n"].AsInt(), row["d"].AsInt());
  // Equal second and third numbers mean that no office holds a position twice. The group "" is the
  // template's own 15 positions, and four offices with 15 rows bring the table to 75.
  const std::vector<std::tuple<std::string, int64_t, int64_t>> want = {
      {"", 15, 15}, {"000", 15, 15}, {"001", 15, 15}, {"002", 15, 15}, {"003", 15, 15}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tarvik::http::lapbul
