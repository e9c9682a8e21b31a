// The report dashboard's routes under /api/dashboard. Every reply is HTTP 200
// with "responseCode" "00" or "99"; they are not the usual envelope.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class DashboardService;
}

namespace tarvik::http {

// Holds the dashboard service; safe to share between request threads.
class DashboardHandler {
 public:
  explicit DashboardHandler(std::shared_ptr<service::DashboardService> svc);

  // Mounts GET /dashboard/pelaporan, POST /dashboard/pelaporan/custom,
  // DELETE /dashboard/pelaporan/custom/{id} and POST /dashboard/pelaporan/status
  // on the /api group.
  void RegisterRoutes(Routes& api);

  // {"responseCode":"00","customReports":[…]}.
  void GetPelaporan(Request& req, Response& res);
  // "Laporan custom berhasil ditambahkan"; "Format request tidak valid".
  void AddCustomPelaporan(Request& req, Response& res);
  // "Laporan custom berhasil dihapus"; "ID tidak valid".
  void DeleteCustomPelaporan(Request& req, Response& res);
  // Body {kode, status, id, periodeCode}: "Status berhasil diupdate".
  void UpdateStatus(Request& req, Response& res);

 private:
  std::shared_ptr<service::DashboardService> dashboard_service_;
};

}  // namespace tarvik::http
