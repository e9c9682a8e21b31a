/*
 * Serves the calculation jobs of the monthly report by handing a shared job handler the worker's
 * jobs together with a table of paths and message texts.
 */
#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"

#include "internal/service/lapbul/worker_service.h"

namespace tarvik::http::lapbul {

namespace {

report::JobRoutesConfig LapbulJobRoutes() {
  report::JobRoutesConfig c;
  c.mount = "/api/lapbul/hitung";
  c.start_path = "/api/lapbul/hitung/{kode}/hitung";
  c.progress_path = "/api/lapbul/hitung/{kode}/progress";
  c.stop_path = "/api/lapbul/hitung/{kode}/stop";
  // One segment after the mount, where the other paths have two, so "runs" is not taken for a
  // {kode}.
  c.runs_path = "/api/lapbul/hitung/runs";
  c.msg_running = "⚠️ %s sedang berjalan.";
  c.msg_started = "%s dimulai.";
  c.msg_stopped = "%s dihentikan.";
  c.progress_details = false;
  return c;
}

}  // namespace

LapbulHitungHandler::LapbulHitungHandler(std::shared_ptr<service::lapbul::WorkerService> worker)
    : report::JobHandler(report::JobsOf(worker), LapbulJobRoutes()) {}

}  // namespace tarvik::http::lapbul
