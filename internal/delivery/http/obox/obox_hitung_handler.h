// The OBOX job routes: start, progress and stop of a form computation.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_runs.h"
#include "pkg/httpapi/api.h"

namespace tarvik::service::obox {
class WorkerService;
}

namespace tarvik::http::obox {

// Holds only its runner; safe for concurrent requests. Every reply is HTTP 200
// but a refusal to a non-administrator (403) and a start on a form's missing
// result (409).
class OboxHitungHandler {
 public:
  explicit OboxHitungHandler(std::shared_ptr<service::obox::WorkerService> worker) : worker_(std::move(worker)) {}

  // POST /api/obox/hitung/{kode}/hitung?periode=&prefixTable=: {success,
  // message}; the runner's Start checks the request.
  void Start(Request& req, Response& res);
  // GET /api/obox/hitung/forms: the registered forms in run order, each
  // {code, layout, label, table, admin_only, reads}; layout and table "" for a
  // step without them (update data).
  void Forms(Request& req, Response& res);
  // GET /api/obox/hitung/{kode}/progress: {status, progress, message[, phase, table]}.
  void Progress(Request& req, Response& res);
  // POST /api/obox/hitung/{kode}/stop: stops a "processing" job; {success, message}.
  void Stop(Request& req, Response& res);
  // GET hitung/runs?prefixTable=: the report's last run of each form (report::RunsJSON).
  void Runs(Request& req, Response& res);

 private:
  std::shared_ptr<service::obox::WorkerService> worker_;
  report::RunSequences sequences_;
};

}  // namespace tarvik::http::obox
