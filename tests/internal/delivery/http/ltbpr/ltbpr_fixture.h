// A demo bank with the annual report's templates and the registry, served by
// the LTBPR routes on throwaway databases.
#pragma once

#include <memory>
#include <string>

#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "tests/support/report_fixture.h"
#include "tools/demobank/ltbpr.h"

namespace tarvik::testsupport {

// Paths given to the base's request helpers are relative to "/api/ltbpr". Each test starts with
// the templates in place but without any monthly or annual report.
class LtbprFixture : public ReportModuleFixture {
 protected:
  LtbprFixture() : ReportModuleFixture("/api/ltbpr") {}

  void SetUp() override {
    OpenBank({{"LBI_SANDI_BANK", "600123"}});
    // A skip or fatal failure inside OpenBank returns only from OpenBank, so it is asked for here
    // before `dbs` is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(demobank::CreateLtbprTemplates(*dbs->main));
    service = std::make_shared<service::ltbpr::LtbprService>(ctx, params, service::lapbul::OutputRule());
    handler = std::make_shared<http::ltbpr::LtbprHandler>(service, ctx);
    Serve([this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
  }

  // The December 2024 monthly report, then the annual report of 2024; its id.
  int64_t Create2024(const json& extra = json::object()) {
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(demobank::CreateLapbulDecember(*dbs->main, dbs->main_name, 2024));
    json body = {{"tahun", 2024}, {"bulan", 12}};
    // Keys in `extra` replace those of the same name, so a test may also override the year or
    // month.
    body.update(extra);
    auto r = Post("/create-laporan", body);
    EXPECT_EQ(r["responseCode"], "00") << r.dump();
    return r["responseData"]["id"].get<int64_t>();
  }

  int64_t Count(const std::string& prefix, const std::string& tmpl) {
    return Scalar("SELECT COUNT(*) FROM " + Table(prefix, tmpl));
  }
  // Counts the report's own tables, not the templates. The escaped underscore is matched
  // literally, so the monthly report's tables under the same prefix stay out.
  int64_t ReportTables(const std::string& prefix) {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Pelaporan() +
                  "' AND TABLE_NAME LIKE '" + prefix + "\\_ltbpr%'");
  }

  std::shared_ptr<service::ltbpr::LtbprService> service;
  std::shared_ptr<http::ltbpr::LtbprHandler> handler;
};

}  // namespace tarvik::testsupport
