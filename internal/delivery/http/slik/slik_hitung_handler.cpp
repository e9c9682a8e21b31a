#include "internal/delivery/http/slik/slik_hitung_handler.h"

#include "internal/service/slik/worker_service.h"

namespace tarvik::http::slik {

namespace {

report::JobRoutesConfig SlikJobRoutes() {
  report::JobRoutesConfig c;
  c.mount = "/api/slik/hitung";
  c.start_path = "/api/slik/hitung/{kode}/hitung";
  c.progress_path = "/api/slik/hitung/{kode}/progress";
  c.stop_path = "/api/slik/hitung/{kode}/stop";
  c.runs_path = "/api/slik/hitung/runs";
  c.extra_keys = {"hitungDebius", "tglLunasMulai", "tglLunasSelesai"};
  c.msg_started = "Worker SLIK dimulai (%s).";
  c.stop_needs_running = true;
  // The dependency refusal reads as any other refusal of the start.
  c.conflict_status = 200;
  return c;
}

}  // namespace

SlikHitungHandler::SlikHitungHandler(std::shared_ptr<service::slik::WorkerService> worker)
    : report::JobHandler(report::JobsOf(worker), SlikJobRoutes()) {}

}  // namespace tarvik::http::slik
