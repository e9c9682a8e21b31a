/*
 * Drives Form 06 and then Form 06.1 through the HTTP routes against a demo bank: each code is
 * started by POST, the worker is waited on until idle, and only then are the progress and finally
 * the row counts read. The handler is built on the same bank.worker that the test waits on, so the
 * wait covers the jobs the requests started.
 */
#include <gtest/gtest.h>

#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"
#include "internal/delivery/http/lapbul/lapbul_resume_handler.h"
#include "internal/service/lapbul/form_registry.h"
#include "tests/internal/service/lapbul/loans/loan_bank.h"
#include "tests/support/httptest.h"

namespace tarvik::http::lapbul {
namespace {

TEST(LoanFormsHttp, Form06ThenForm061EndDoneWithTheirRows) {
  TARVIK_REQUIRE_DB();
  testsupport::LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto service = std::make_shared<service::lapbul::LapbulService>(bank.ctx, bank.params);
  auto handler = std::make_shared<LapbulHandler>(service, bank.ctx, bank.params,
                                                 std::make_shared<LapbulHitungHandler>(bank.worker),
                                                 std::make_shared<LapbulResumeHandler>());
  testsupport::TestServer server([&](Routes&, Routes& root) { handler->RegisterRoutes(root); });
  auto auth = testsupport::TestServer::Auth(server.UserToken());

  // 06 has to come first: 06_1 is refused with a conflict as long as Form 06 has not run for the
  // report.
  for (const std::string code : {"06", "06_1"}) {
    auto r = server.Post("/api/lapbul/hitung/" + code + "/hitung?periode=202401&prefixTable=202401_0", "", auth);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["success"], true);
    EXPECT_EQ(r.Json()["message"], service::lapbul::JobLabel(code) + " dimulai.");
    // The POST only reports that the job has started. Without this wait the progress could still
    // be that of a running job, and 06_1 could start before the rows of 06 are there.
    bank.worker->Runner().WaitIdle();
    auto p = server.Get("/api/lapbul/hitung/" + code + "/progress", auth).Json();
    EXPECT_EQ(p["status"], "done") << p.dump();
    EXPECT_TRUE(p["message"].get<std::string>().starts_with("✅ " + service::lapbul::JobLabel(code) +
                                                            " selesai dihitung untuk "))
        << p.dump();
  }
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06")), 3);
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06_1")), 4);
}

}  // namespace
}  // namespace tarvik::http::lapbul
