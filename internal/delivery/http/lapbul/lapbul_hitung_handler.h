// The job routes of the monthly report: start, progress and stop of a form,
// and a report's runs.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_handler.h"

namespace tarvik::service::lapbul {
class WorkerService;
}

namespace tarvik::http::lapbul {

// POST /api/lapbul/hitung/{kode}/hitung?periode=&prefixTable=: {success,
// message}; 403 "01" for a job the runner keeps to administrators, 409 for a
// form whose sources are not done. GET …/{kode}/progress[?prefixTable=]:
// {status, progress, message}. POST …/{kode}/stop: {success true, "Worker Form
// %s dihentikan."}, also when nothing ran. GET /api/lapbul/hitung/runs?prefixTable=:
// the report's last run of each form, with the forms this version does not compute.
class LapbulHitungHandler : public report::JobHandler {
 public:
  explicit LapbulHitungHandler(std::shared_ptr<service::lapbul::WorkerService> worker);

  // The module's own names of the routes.
  void StartHitung(Request& req, Response& res) { Start(req, res); }
  void GetProgress(Request& req, Response& res) { Progress(req, res); }
  void StopHitung(Request& req, Response& res) { Stop(req, res); }
  void GetRuns(Request& req, Response& res) { Runs(req, res); }
};

}  // namespace tarvik::http::lapbul
