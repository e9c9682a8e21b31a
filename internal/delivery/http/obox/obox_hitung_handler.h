// The OBOX job routes: start, progress and stop of a form computation.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_runs.h"
#include "pkg/httpapi/api.h"

namespace tarvik::service::obox {
class WorkerService;
}

namespace tarvik::http::obox {

// Holds only its runner; safe for concurrent requests. Every reply is HTTP 200.
class OboxHitungHandler {
 public:
  explicit OboxHitungHandler(std::shared_ptr<service::obox::WorkerService> worker) : worker_(std::move(worker)) {}

  // POST hitung/{kode}/hitung?periode=&prefixTable=: {success, message}. A
  // prefix that is not a registered OBOX report's starts nothing.
  void Start(Request& req, Response& res);
  // GET hitung/{kode}/progress: {status, progress, message[, phase, table]}.
  void Progress(Request& req, Response& res);
  // POST hitung/{kode}/stop: stops a "processing" job; {success, message}.
  void Stop(Request& req, Response& res);
  // GET hitung/runs?prefixTable=: the report's last run of each form (report::RunsJSON).
  void Runs(Request& req, Response& res);

 private:
  std::shared_ptr<service::obox::WorkerService> worker_;
  report::RunSequences sequences_;
};

}  // namespace tarvik::http::obox
