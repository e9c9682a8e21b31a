// The routes of the database patch: the run, its progress and its progress stream.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::progress {
class Store;
}
namespace tarvik::service {
class PatchService;
}

namespace tarvik::http {

// Holds the service and the store it publishes to; safe to share between
// request threads.
class PatchHandler {
 public:
  PatchHandler(std::shared_ptr<service::PatchService> svc, progress::Store& store);

  // Mounts on the /api group: POST /patch-aplikasi, GET /patch-aplikasi/progress,
  // GET /patch-aplikasi/stream.
  void RegisterRoutes(Routes& api);

  // Administrators only (403 otherwise, and nothing runs). Runs the whole patch
  // inside the request and answers 200 {success, message, results}; 409 with
  // success false and no results while another run is in progress. The run
  // stops, ending "stopped", once the request's deadline has passed.
  void RunPatch(Request& req, Response& res);
  // 200: the progress state of "patch" ("idle" before any run).
  void GetProgress(Request& req, Response& res);
  // The same state as server-sent events every 500 ms until the run ends.
  void StreamProgress(Request& req, Response& res);

 private:
  std::shared_ptr<service::PatchService> svc_;
  progress::Store& store_;
};

}  // namespace tarvik::http
