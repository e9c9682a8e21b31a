// The SCV computation routes under /api/scv/hitung: start, progress and stop of
// the DN, DK, DS and updateData jobs. Every reply is JSON with HTTP 200.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_runs.h"
#include "pkg/httpapi/api.h"

namespace tarvik::service::scv {
class WorkerService;
}

namespace tarvik::http::scv {

class ScvHitungHandler {
 public:
  explicit ScvHitungHandler(std::shared_ptr<service::scv::WorkerService> worker) : worker_(std::move(worker)) {}

  void RegisterRoutes(Routes& root);

  // POST /{kode}/hitung?periode=&prefixTable=: {success, message}. Only the
  // prefix of a registered SCV report starts anything.
  void Start(Request& req, Response& res);
  // GET /{kode}/progress: {status, progress, message[, phase, table]}.
  void Progress(Request& req, Response& res);
  // POST /{kode}/stop: {success, message}, whatever ran.
  void Stop(Request& req, Response& res);
  // GET /runs?prefixTable=: the report's last run of each task (report::RunsJSON).
  void Runs(Request& req, Response& res);

 private:
  std::shared_ptr<service::scv::WorkerService> worker_;
  report::RunSequences sequences_;
};

}  // namespace tarvik::http::scv
