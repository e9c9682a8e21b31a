// The self-update routes under /updater in the /api group: check, progress,
// download and restart (the last two for administrators only).
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class UpdaterService;
}

namespace tarvik::http {

class UpdaterHandler {
 public:
  explicit UpdaterHandler(std::shared_ptr<service::UpdaterService> svc);
  void RegisterRoutes(Routes& api);
  void CheckUpdate(Request& req, Response& res);
  void GetProgress(Request& req, Response& res);
  void DownloadUpdate(Request& req, Response& res);
  void RestartApp(Request& req, Response& res);

 private:
  std::shared_ptr<service::UpdaterService> svc_;
};

}  // namespace tarvik::http
