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
  // 200 with the manifest's answer (`configured` true); 200 with `configured`
  // false, no update and a notice saying why while the installation takes none
  // (a build without a release key, or no manifest address); 500 "99" "Gagal
  // memeriksa pembaruan: …" when the check itself fails.
  void CheckUpdate(Request& req, Response& res);
  void GetProgress(Request& req, Response& res);
  void DownloadUpdate(Request& req, Response& res);
  void RestartApp(Request& req, Response& res);

 private:
  std::shared_ptr<service::UpdaterService> svc_;
};

}  // namespace tarvik::http
