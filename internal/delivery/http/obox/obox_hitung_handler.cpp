/*
 * Configures the shared job handler for the form computations, giving it the worker's jobs and a
 * fixed set of paths, and adds one reply of its own that lists the registered forms.
 */
#include "internal/delivery/http/obox/obox_hitung_handler.h"

#include "internal/delivery/http/report/json_body.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/worker_service.h"

namespace tarvik::http::obox {

using nlohmann::ordered_json;

namespace {

// The {kode} segment in these paths names the form; the runs path has none, so it is not tied to a
// single form.
report::JobRoutesConfig OboxJobRoutes() {
  report::JobRoutesConfig c;
  c.mount = "/api/obox/hitung";
  c.start_path = "/api/obox/hitung/{kode}/hitung";
  c.progress_path = "/api/obox/hitung/{kode}/progress";
  c.stop_path = "/api/obox/hitung/{kode}/stop";
  c.runs_path = "/api/obox/hitung/runs";
  c.code_lower = true;
  c.stop_needs_running = true;
  return c;
}

}  // namespace

OboxHitungHandler::OboxHitungHandler(std::shared_ptr<service::obox::WorkerService> worker)
    : report::JobHandler(report::JobsOf(worker), OboxJobRoutes()) {}

void OboxHitungHandler::Forms(Request&, Response& res) {
  // Started as an explicit array so that an empty registry is answered as [] and not as null.
  ordered_json list = ordered_json::array();
  for (const auto& f : service::obox::Forms())
    list.push_back(ordered_json{{"code", f.code},
                                {"layout", f.layout},
                                {"label", f.label},
                                {"table", f.table},
                                {"admin_only", f.admin_only},
                                {"reads", f.reads}});
  report::WriteJSON(res, 200, list);
}

}  // namespace tarvik::http::obox
