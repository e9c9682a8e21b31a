/*
 * Sets up the shared report::JobHandler for the SCV computations by handing it the worker's jobs,
 * the route paths and the reply texts; it adds no request handling of its own.
 */
#include "internal/delivery/http/scv/scv_hitung_handler.h"

#include "internal/service/scv/worker_service.h"

namespace tarvik::http::scv {

namespace {

report::JobRoutesConfig ScvJobRoutes() {
  report::JobRoutesConfig c;
  c.mount = "/api/scv/hitung";
  c.start_path = "/api/scv/hitung/{kode}/hitung";
  c.progress_path = "/api/scv/hitung/{kode}/progress";
  c.stop_path = "/api/scv/hitung/{kode}/stop";
  // Unlike the other three paths, this one carries no {kode}.
  c.runs_path = "/api/scv/hitung/runs";
  c.msg_running = "⚠️ %s sedang berjalan.";
  c.msg_started = "%s dimulai.";
  c.msg_stopped = "%s dihentikan.";
  return c;
}

}  // namespace

ScvHitungHandler::ScvHitungHandler(std::shared_ptr<service::scv::WorkerService> worker)
    : report::JobHandler(report::JobsOf(worker), ScvJobRoutes()) {}

}  // namespace tarvik::http::scv
