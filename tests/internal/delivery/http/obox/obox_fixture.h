// A demo bank with the OBOX templates and registry, served by the OBOX routes
// on throwaway databases.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/delivery/http/obox/obox_hitung_handler.h"
#include "internal/delivery/http/obox/obox_unstructured_handler.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_service.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/unstructured_service.h"
#include "internal/service/obox/worker_service.h"
#include "pkg/text/text.h"
#include "tests/support/report_fixture.h"
#include "tools/demobank/obox.h"

namespace tarvik::testsupport {

class OboxFixture : public ReportModuleFixture {
 protected:
  OboxFixture() : ReportModuleFixture("/api/obox") {}

  void SetUp() override {
    OpenBank({{"LBI_SANDI_BANK", " 600123 "}});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(demobank::CreateOboxTemplates(*dbs->main));
    // The registry's workers, each giving way to a stand-in a test puts for its code.
    service::obox::TaskTable tasks;
    for (const auto& [code, task] : service::obox::FormTasks())
      tasks.emplace(code, [this, code, task](const service::obox::TaskContext& tc) {
        service::obox::TaskFactory stand_in;
        {
          std::lock_guard lock(stand_ins_mu_);
          if (auto it = stand_ins_.find(code); it != stand_ins_.end()) stand_in = it->second;
        }
        return stand_in ? stand_in(tc) : task(tc);
      });
    worker = std::make_shared<service::obox::WorkerService>(ctx, params, nullptr, std::move(tasks));
    service = std::make_shared<service::obox::OboxService>(ctx, params);
    handler = std::make_shared<http::obox::OboxHandler>(service, ctx, params);
    auto hitung = std::make_shared<http::obox::OboxHitungHandler>(worker);
    auto uns = std::make_shared<http::obox::OboxUnstructuredHandler>(
        std::make_shared<service::obox::UnstructuredService>(ctx));
    Serve([this, hitung, uns](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root, hitung, uns); });
  }

  void TearDown() override {
    if (worker) worker->Runner().WaitIdle();
  }

  // From now on the runner starts `factory` for `code` (any letter case).
  void PutStandIn(std::string_view code, service::obox::TaskFactory factory) {
    std::lock_guard lock(stand_ins_mu_);
    stand_ins_[text::ToLower(code)] = std::move(factory);
  }

  // Creates the routine report of 31 January 2025 and answers its id.
  int64_t CreateJanuary() {
    auto r = Post("/create-laporan", {{"tahun", "2025"}, {"bulan", "1"}, {"tanggal", "31"}});
    EXPECT_EQ(r["responseCode"], "00") << r.dump();
    return r["responseData"]["id"].get<int64_t>();
  }

  std::shared_ptr<service::obox::WorkerService> worker;
  std::shared_ptr<service::obox::OboxService> service;
  std::shared_ptr<http::obox::OboxHandler> handler;

 private:
  std::mutex stand_ins_mu_;
  std::map<std::string, service::obox::TaskFactory> stand_ins_;
};

}  // namespace tarvik::testsupport
