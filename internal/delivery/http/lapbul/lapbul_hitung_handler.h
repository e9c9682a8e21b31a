// The job routes of the monthly report: start, progress and stop of a form.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_runs.h"
#include "pkg/httpapi/api.h"

namespace tarvik::service::lapbul {
class WorkerService;
}

namespace tarvik::http::lapbul {

// Holds only its runner; safe for concurrent requests.
class LapbulHitungHandler {
 public:
  explicit LapbulHitungHandler(std::shared_ptr<service::lapbul::WorkerService> worker);

  // POST hitung/{kode}/hitung?periode=&prefixTable=: {success, message}, HTTP 200; 403 "01" for a
  // job the runner keeps to administrators.
  void StartHitung(Request& req, Response& res);
  // GET hitung/{kode}/progress: {status, progress, message}.
  void GetProgress(Request& req, Response& res);
  // POST hitung/{kode}/stop: {success true, message}.
  void StopHitung(Request& req, Response& res);
  // GET hitung/runs?prefixTable=: the report's last run of each form (report::RunsJSON),
  // with the forms this version does not compute.
  void GetRuns(Request& req, Response& res);

 private:
  std::shared_ptr<service::lapbul::WorkerService> worker_;
  report::RunSequences sequences_;
};

}  // namespace tarvik::http::lapbul
