// GET /api/reports: the registry rows of one report code (query `kode`) or of
// all codes, newest period first. Any signed-in user; nothing is written.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class ReportRegistryService;
}

namespace tarvik::http {

class ReportRegistryHandler {
 public:
  explicit ReportRegistryHandler(std::shared_ptr<service::ReportRegistryService> svc);

  void RegisterRoutes(Routes& api);
  // 200 "00" "Daftar laporan berhasil diambil" with the rows; 500 "99" "Gagal mengambil daftar laporan: …".
  void List(Request& req, Response& res);

 private:
  std::shared_ptr<service::ReportRegistryService> svc_;
};

}  // namespace tarvik::http
