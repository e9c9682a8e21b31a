// The SLIK computation routes under /api/slik/hitung: start, progress and stop
// of a job by its form code. Every reply is JSON with HTTP 200.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_runs.h"
#include "pkg/httpapi/api.h"

namespace tarvik::service::slik {
class WorkerService;
}

namespace tarvik::http::slik {

class SlikHitungHandler {
 public:
  explicit SlikHitungHandler(std::shared_ptr<service::slik::WorkerService> worker);

  // Mounts /api/slik/hitung/{kode}/hitung, /progress and /stop on `root`.
  void RegisterRoutes(Routes& root);

  void Start(Request& req, Response& res);
  void Progress(Request& req, Response& res);
  void Stop(Request& req, Response& res);
  // GET /runs?prefixTable=: the report's last run of each job (report::RunsJSON).
  void Runs(Request& req, Response& res);

 private:
  std::shared_ptr<service::slik::WorkerService> worker_;
  report::RunSequences sequences_;
};

}  // namespace tarvik::http::slik
