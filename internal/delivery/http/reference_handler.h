// GET /api/perkiraan, /api/nasabah and /api/aba: core-banking reference tables
// as plain JSON arrays, the administrator's (no page of a role reads them).
#pragma once

#include <cstdint>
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
  // One page of customers: ?search= (an id's start or part of a name), ?page=
  // from 1 and ?limit= (kNasabahPage, at most kNasabahMaxPage). A bank's
  // register runs to a million names and addresses: it is never sent whole.
  void GetNasabah(Request& req, Response& res);
  static constexpr int64_t kNasabahPage = 100;
  static constexpr int64_t kNasabahMaxPage = 1000;
  void GetAba(Request& req, Response& res);

 private:
  std::shared_ptr<service::ReferenceService> svc_;
};

}  // namespace tarvik::http
