/*
 * Configures the shared job routes for SLIK computations: paths, messages, the extra start fields
 * and the permission check, all handled by the base class.
 */
#include "internal/delivery/http/slik/slik_hitung_handler.h"

#include "internal/delivery/http/slik/report_kind.h"

#include "internal/service/slik/worker_service.h"

namespace tarvik::http::slik {

namespace {

// In the messages, %s is a placeholder, so translations must keep exactly one.
report::JobRoutesConfig SlikJobRoutes() {
  report::JobRoutesConfig c;
  c.mount = "/api/slik/hitung";
  c.start_path = "/api/slik/hitung/{kode}/hitung";
  c.progress_path = "/api/slik/hitung/{kode}/progress";
  c.stop_path = "/api/slik/hitung/{kode}/stop";
  c.runs_path = "/api/slik/hitung/runs";
  c.extra_keys = {"hitungDebius", "tglLunasMulai", "tglLunasSelesai"};
  c.msg_running = "⚠️ %s sedang berjalan.";
  c.msg_started = "%s dimulai.";
  c.msg_stopped = "%s dihentikan.";
  c.msg_not_running = "❌ %s tidak sedang berjalan.";
  c.stop_needs_running = true;
  // The dependency refusal reads as any other refusal of the start.
  c.conflict_status = 200;
  // Decides by the report's prefix whether the request may proceed.
  c.admit = [](const Request& req, Response& res, const std::string& prefix) { return AdmitPrefix(req, res, prefix); };
  return c;
}

}  // namespace

// The constructor only wires up the base, so route behaviour is changed through the configuration
// above.
SlikHitungHandler::SlikHitungHandler(std::shared_ptr<service::slik::WorkerService> worker)
    : report::JobHandler(report::JobsOf(worker), SlikJobRoutes()) {}

}  // namespace tarvik::http::slik
