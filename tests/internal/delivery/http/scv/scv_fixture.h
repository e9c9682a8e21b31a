// A demo bank with the SCV templates and registry, served by the SCV routes and
// the SCV settings routes on throwaway databases.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/delivery/http/scv/setting_parameter_scv_handler.h"
#include "internal/service/scv/scv_service.h"
#include "tests/support/report_fixture.h"
#include "tools/demobank/scv.h"

namespace tarvik::testsupport {

class ScvFixture : public ReportModuleFixture {
 protected:
  ScvFixture() : ReportModuleFixture("/api/scv") {}

  void SetUp() override {
    OpenBank({{"SCV_KODE_KEPESERTAAN_LPS", "600123"}}, ", keyvalue2 TEXT, KETERANGAN TEXT");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(demobank::CreateScvTemplates(*dbs->main));
    handler = std::make_shared<http::scv::ScvHandler>(std::make_shared<service::scv::ScvService>(ctx, params), ctx);
    settings = std::make_shared<http::scv::SettingParameterScvHandler>(dbs->sys);
    Serve([this](http::Routes&, http::Routes& root) {
      handler->RegisterRoutes(root);
      settings->RegisterRoutes(root);
    });
  }

  // Creates the routine report of January 2024 and answers its id.
  int64_t CreateJanuary(const std::string& jenis = "0") { return CreateMonth(1, jenis); }
  // Creates the report of a month of 2024 and answers its id.
  int64_t CreateMonth(int bulan, const std::string& jenis = "0") {
    auto r = Post(
        "/create-laporan",
        {{"tahun", "2024"}, {"bulan", std::to_string(bulan)}, {"periode_pengiriman", "M"}, {"jenis_pelaporan", jenis}});
    EXPECT_EQ(r["responseCode"], "00") << r.dump();
    return r["responseData"]["id"].get<int64_t>();
  }

  bool TableExists(const std::string& name) {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Pelaporan() +
                  "' AND TABLE_NAME = '" + name + "'") > 0;
  }

  std::shared_ptr<http::scv::ScvHandler> handler;
  std::shared_ptr<http::scv::SettingParameterScvHandler> settings;
};

}  // namespace tarvik::testsupport
