// POST /compare/summary-allcols in the /api group: row counts and shared columns
// of a core-banking table and a reporting-database table.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class CompareService;
}

namespace tarvik::http {

class CompareHandler {
 public:
  explicit CompareHandler(std::shared_ptr<service::CompareService> svc);
  void RegisterRoutes(Routes& api);
  void CompareSummary(Request& req, Response& res);

 private:
  std::shared_ptr<service::CompareService> svc_;
};

}  // namespace tarvik::http
