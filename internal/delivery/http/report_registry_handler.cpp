/*
 * Serves the report registry as JSON by handing the query's `kode` to the service as it came and
 * copying the returned rows, in their order, into the reply.
 */
#include "internal/delivery/http/report_registry_handler.h"

#include <nlohmann/json.hpp>

#include "internal/service/report_registry_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

ReportRegistryHandler::ReportRegistryHandler(std::shared_ptr<service::ReportRegistryService> svc)
    : svc_(std::move(svc)) {}

void ReportRegistryHandler::RegisterRoutes(Routes& api) {
  api.Get("/reports", [this](Request& q, Response& r) { List(q, r); });
}

void ReportRegistryHandler::List(Request& req, Response& res) {
  auto rows = svc_->List(req.Query("kode"));
  if (!rows) {
    response::JSON(res, 500, "99", "Gagal mengambil daftar laporan: " + rows.error().Message());
    return;
  }
  // Starts as an explicit array so that an empty result answers [] and not null.
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const auto& r : *rows) data.push_back(r.ToJSON());
  response::JSONOrdered(res, 200, "00", "Daftar laporan berhasil diambil", data);
}

}  // namespace tarvik::http
