// GET /api/perkiraan, /api/nasabah and /api/aba: whole core-banking reference
// tables as plain JSON arrays for the web UI's pickers.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class ReferenceService;
}

namespace tarvik::http {

// Each reply is a JSON array written row by row as the rows arrive, never held
// as records or a JSON tree; any failure answers 500 with {"detail","error"}.
class ReferenceHandler {
 public:
  explicit ReferenceHandler(std::shared_ptr<service::ReferenceService> svc);

  // Mounts the three routes on the /api group.
  void RegisterRoutes(Routes& api);

  void GetPerkiraan(Request& req, Response& res);
  void GetNasabah(Request& req, Response& res);
  void GetAba(Request& req, Response& res);

 private:
  std::shared_ptr<service::ReferenceService> svc_;
};

}  // namespace tarvik::http
