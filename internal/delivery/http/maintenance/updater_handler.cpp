/*
 * Answers the self-update routes by turning results of the updater service into JSON. A check and
 * a progress query only report. A download first asks whether this build can install updates, then
 * starts work that outlives the request, so the client follows it through the progress route. A
 * restart is reported as under way only after the service has accepted it. The handler keeps no
 * state between requests besides the shared service pointer.
 */
#include "internal/delivery/http/maintenance/updater_handler.h"

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/updater_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

namespace {

constexpr const char* kNoManifestNotice =
    "Pemeriksaan pembaruan belum diatur: isi alamat manifest (updater.manifest_url) di config.json";
constexpr const char* kNoReleaseKeyNotice =
    "Pembaruan otomatis tidak aktif pada build ini: program dibangun tanpa kunci rilis, sehingga tidak ada "
    "pembaruan yang dapat dipasang. Pasang versi baru dengan paket lengkap dari pembuatnya.";

}  // namespace

UpdaterHandler::UpdaterHandler(std::shared_ptr<service::UpdaterService> svc) : svc_(std::move(svc)) {}

// The callbacks capture the raw `this`, so the handler must live as long as the routes that call
// it. AdminOnly wraps just the two routes that act on the installation; a new route of that kind
// needs the same wrapper.
void UpdaterHandler::RegisterRoutes(Routes& api) {
  auto g = MountFullPaths(api, "/api/updater", "/api");
  g->Get("/api/updater/check", [this](Request& q, Response& r) { CheckUpdate(q, r); });
  g->Get("/api/updater/progress", [this](Request& q, Response& r) { GetProgress(q, r); });
  g->Post("/api/updater/download", AdminOnly([this](Request& q, Response& r) { DownloadUpdate(q, r); }));
  g->Post("/api/updater/restart", AdminOnly([this](Request& q, Response& r) { RestartApp(q, r); }));
}

void UpdaterHandler::CheckUpdate(Request&, Response& res) {
  auto r = svc_->CheckUpdate();
  // Must come before the general error branch below, which would turn the same result into a 500.
  if (!r && r.error().Is(ErrorKind::NotFound)) {
    // Nothing to check against is a state of the installation, not a server fault.
    nlohmann::ordered_json j;
    j["data"] = {{"configured", false},
                 {"has_update", false},
                 {"current_version", service::UpdaterService::GetCurrentVersion()}};
    j["success"] = true;
    // CanInstall tells the two causes apart: when it succeeds only the manifest address can be
    // lacking, otherwise the build itself takes no updates.
    j["message"] = svc_->CanInstall() ? kNoManifestNotice : kNoReleaseKeyNotice;
    return response::WriteOrderedJSON(res, 200, j);
  }
  if (!r) return response::JSON(res, 500, "99", "Gagal memeriksa pembaruan: " + r.error().Message());
  nlohmann::ordered_json d;
  d["configured"] = true;
  d["has_update"] = r->has_update;
  d["current_version"] = r->current_version;
  d["latest_version"] = r->latest_version;
  d["release_date"] = r->release_date;
  d["title"] = r->title;
  // An absent changelog is sent as null, so the key is there in every configured reply.
  d["changelog"] = r->changelog ? nlohmann::ordered_json(*r->changelog) : nlohmann::ordered_json(nullptr);
  d["mandatory"] = r->mandatory;
  d["download_url"] = r->download_url;
  d["binary_url"] = r->binary_url;
  d["platform_key"] = r->platform_key;
  nlohmann::ordered_json j;
  j["data"] = std::move(d);
  j["success"] = true;
  response::WriteOrderedJSON(res, 200, j);
}

void UpdaterHandler::GetProgress(Request&, Response& res) {
  auto p = svc_->GetProgress();
  nlohmann::ordered_json j;
  j["status"] = p.status;
  j["progress"] = p.progress;
  j["message"] = p.message;
  if (!p.error.empty()) j["error"] = p.error;
  response::WriteOrderedJSON(res, 200, j);
}

void UpdaterHandler::DownloadUpdate(Request&, Response& res) {
  // Has to be checked here, because the result of StartDownload is dropped below and the client
  // would be told "started" regardless.
  if (auto st = svc_->CanInstall(); !st)
    return response::JSON(res, 500, "99", "Gagal memulai pembaruan: " + st.error().Message());
  // A running download goes on; this request joins it
  (void)svc_->StartDownload();
  response::JSONOrdered(res, 200, "00", "Proses pengunduhan pembaruan dimulai di latar belakang.",
                        nlohmann::ordered_json{{"status", "started"}});
}

void UpdaterHandler::RestartApp(Request&, Response& res) {
  // The reply is written after this call, so RestartApp must return before the process ends for
  // the client to get an answer.
  auto st = svc_->RestartApp();
  if (!st) return response::JSON(res, 500, "99", "Gagal restart aplikasi: " + st.error().Message());
  response::JSON(res, 200, "00", "Aplikasi sedang di-restart...");
}

}  // namespace tarvik::http
