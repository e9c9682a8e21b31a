// What the banks of the monthly report's form tests share: the report
// "202401_0" and a job runner over the demo bank. Each bank makes its own data
// (after the templates and demobank::CreateLapbulData) and adds its readings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/service/acc_service.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "tests/support/service_bank.h"

namespace tarvik::testsupport {

inline constexpr const char* kFormPrefix = "202401_0";

class LapbulFormBank : public ServiceBank {
 public:
  ~LapbulFormBank() {
    if (worker) worker->Runner().WaitIdle();
  }

  void CreateReport(int tahun, int bulan) {
    service::lapbul::LapbulService svc(ctx, params);
    if (auto r = svc.CreateLaporan(nlohmann::json{{"tahun", tahun}, {"bulan", bulan}}); !r)
      ADD_FAILURE() << r.error().Message();
  }

  // A runner over the bank, waiting for the one before.
  void NewWorker(std::shared_ptr<service::AccService> acc = nullptr) {
    if (worker) worker->Runner().WaitIdle();
    worker = std::make_shared<service::lapbul::WorkerService>(ctx, params, std::move(acc));
  }

  // Starts the form's job, waits for it and gives the state under `key` (the code when empty).
  progress::ProgressState RunAs(const std::string& code, const std::string& key, const std::string& periode,
                                const std::string& prefix) {
    auto r = worker->StartHitung(code, periode, prefix);
    if (!r || !*r) ADD_FAILURE() << "start " << code << ": " << (r ? "running" : r.error().Message());
    worker->Runner().WaitIdle();
    return worker->GetProgress(key.empty() ? code : key);
  }
  progress::ProgressState Run(const std::string& code, const std::string& periode = "202401",
                              const std::string& prefix = kFormPrefix) {
    return RunAs(code, "", periode, prefix);
  }

  std::string Table(const std::string& tmpl, const std::string& prefix = kFormPrefix) const {
    return ServiceBank::Table(tmpl, prefix);
  }

  std::shared_ptr<service::lapbul::WorkerService> worker;
};

}  // namespace tarvik::testsupport
