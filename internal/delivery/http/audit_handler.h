// The pages of the adjustment audit log: GET /api/audit/adjustments and its
// older spellings.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class AuditService;
}

namespace tarvik::http {

// Never answers an error: an unreadable log gives an empty page.
class AuditHandler {
 public:
  explicit AuditHandler(std::shared_ptr<service::AuditService> svc);

  // Given the /api group: answers GET at /api/audit, /api/audit/adjustments,
  // /api/adjustments and the same below /api/api/audit and /api/api/api/audit.
  void RegisterRoutes(Routes& api);

  // Query: modul, periode, prefixTable, formCode, page (default 1), limit
  // (default 50). Reply: {"data","limit","page","success","total"}.
  void GetAdjustments(Request& req, Response& res);

 private:
  std::shared_ptr<service::AuditService> svc_;
};

}  // namespace tarvik::http
