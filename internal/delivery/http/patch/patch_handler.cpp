/*
 * Runs the database patch inside the POST request and lets other requests follow it through a
 * shared progress store. RunPatch turns the service's result for each query into one reply, while
 * the two GET routes read the store under the service's key. The POST answers after the run has
 * returned, so a client that wants to see progress must poll or stream on a second request.
 */
#include "internal/delivery/http/patch/patch_handler.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "internal/service/patch/patch_service.h"
#include "pkg/progress/progress.h"
#include "pkg/response/response.h"

namespace tarvik::http {

PatchHandler::PatchHandler(std::shared_ptr<service::PatchService> svc, progress::Store& store)
    : svc_(std::move(svc)), store_(store) {}

void PatchHandler::RegisterRoutes(Routes& api) {
  api.Post("/patch-aplikasi", [this](Request& req, Response& res) { RunPatch(req, res); });
  api.Get("/patch-aplikasi/progress", [this](Request& req, Response& res) { GetProgress(req, res); });
  api.Get("/patch-aplikasi/stream", [this](Request& req, Response& res) { StreamProgress(req, res); });
}

void PatchHandler::RunPatch(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = req.deadline;
  // A time point at the clock's epoch, the default-constructed value, means no deadline. Without
  // this test it would count as long past and stop the run at once.
  const bool has_deadline = deadline.time_since_epoch().count() != 0;
  auto run = svc_->RunPatch([deadline, has_deadline] { return has_deadline && Clock::now() >= deadline; });

  nlohmann::ordered_json body;
  if (!run) {
    body["success"] = false;
    body["message"] = run.error().Message();
    body["results"] = nlohmann::ordered_json::array();
    response::WriteOrderedJSON(res, 409, body);
    return;
  }
  // One failed query makes the whole reply unsuccessful, but the status stays 200: of three
  // queries with one failure, all three are listed and success is false.
  bool all_ok = true;
  auto results = nlohmann::ordered_json::array();
  for (const auto& r : *run) {
    all_ok = all_ok && r.success;
    nlohmann::ordered_json j;
    j["query"] = r.query;
    j["success"] = r.success;
    if (!r.error.empty()) j["error"] = r.error;
    if (!r.info.empty()) j["info"] = r.info;
    results.push_back(std::move(j));
  }
  body["success"] = all_ok;
  body["message"] = all_ok ? "Patch master selesai dijalankan." : "Patch dijalankan dengan beberapa peringatan.";
  body["results"] = std::move(results);
  response::WriteOrderedJSON(res, 200, body);
}

void PatchHandler::GetProgress(Request&, Response& res) {
  res.Send(200, progress::Marshal(store_.Get(service::kPatchProgressKey)) + "\n", "application/json");
}

void PatchHandler::StreamProgress(Request& req, Response& res) {
  progress::StreamSSE(res, req, store_, service::kPatchProgressKey);
}

}  // namespace tarvik::http
