#include "internal/delivery/http/maintenance/backup_handler.h"

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_service.h"
#include "pkg/osx/files.h"
#include "pkg/response/response.h"
#include "pkg/utils/upload.h"

namespace tarvik::http {

namespace {

void Reply(Response& res, int status, bool success, const std::string& message) {
  nlohmann::ordered_json j;
  j["message"] = message;
  j["success"] = success;
  response::WriteOrderedJSON(res, status, j);
}

// The file is removed once sent: a copy of the bank's reports stays nowhere.
void Download(Response& res, const std::string& path) {
  res.status = 200;
  res.SendFile(path, "application/octet-stream", osx::PathText(osx::Path(path).filename()));
  res.cleanup = [path] {
    std::error_code ec;
    std::filesystem::remove(osx::Path(path), ec);
  };
}

// The upload read from its start, from disk when it was spooled there.
service::BackupOpener Opener(const utils::UploadedFile& up) {
  return [&up] { return up.Open(); };
}

}  // namespace

BackupHandler::BackupHandler(std::shared_ptr<service::BackupService> svc, std::chrono::milliseconds tick,
                             uint64_t max_restore_bytes)
    : svc_(std::move(svc)), tick_(tick), max_restore_bytes_(max_restore_bytes) {}

void BackupHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/backup");
  g->Get("/api/backup/progress", [this](Request& q, Response& r) { ProgressSSE(q, r); });
  g->Get("/api/backup/dbpelaporan-full-backup", AdminOnly([this](Request& q, Response& r) { FullBackup(q, r); }));
  const auto cap = static_cast<size_t>(max_restore_bytes_);
  g->PostUpload("/api/backup/dbpelaporan-full-restore", cap,
                AdminOnly([this](Request& q, Response& r) { FullRestore(q, r); }));
  // "{type}-backup-file" and "{type}-restore-file": the type runs to the first hyphen.
  auto split = [](const std::string& file, std::string_view suffix, std::string* type) {
    size_t dash = file.find('-');
    if (dash == std::string::npos || file.substr(dash + 1) != suffix) return false;
    *type = file.substr(0, dash);
    return true;
  };
  g->Get("/api/backup/{file}", [this, split](Request& q, Response& r) {
    std::string type;
    if (!split(q.Param("file"), "backup-file", &type)) return response::JSON(r, 404, "99", "Route tidak ditemukan");
    BackupByType(q, r, type);
  });
  g->PostUpload("/api/backup/{file}", cap, AdminOnly([this, split](Request& q, Response& r) {
                  std::string type;
                  if (!split(q.Param("file"), "restore-file", &type))
                    return response::JSON(r, 404, "99", "Route tidak ditemukan");
                  RestoreByType(q, r, type);
                }));
}

void BackupHandler::ProgressSSE(Request& req, Response& res) {
  res.status = 200;
  res.SetHeader("Cache-Control", "no-cache");
  res.SetHeader("Connection", "keep-alive");
  res.SetHeader("Access-Control-Allow-Origin", "*");
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = req.deadline;
  const bool has_deadline = deadline.time_since_epoch().count() != 0;
  auto svc = svc_;
  auto tick = tick_;
  res.Stream("text/event-stream", [svc, tick, deadline, has_deadline](StreamWriter& w) {
    auto next = Clock::now() + tick;
    for (;;) {
      while (Clock::now() < next) {
        if (!w.ClientAlive() || (has_deadline && Clock::now() >= deadline)) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), next - Clock::now()));
      }
      auto s = svc->Progress().Get();
      if (!w.Write("data: " + service::BackupProgressTracker::Marshal(s) + "\n\n")) return;
      next += tick;
    }
  });
}

void BackupHandler::BackupByType(Request& req, Response& res, const std::string& type) {
  auto path = svc_->BackupByType(type, req.Query("prefixTable"));
  if (!path) {
    // An unknown type or prefix is the request's fault, not the server's.
    const int status = path.error().Is(ErrorKind::Invalid) ? 400 : 500;
    return Reply(res, status, false, "Gagal backup: " + path.error().Message());
  }
  Download(res, *path);
}

void BackupHandler::RestoreByType(Request& req, Response& res, const std::string& type) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 400, false, "Gagal membaca form data: " + up.error().Message());
  auto done = svc_->RestoreByType(type, Opener(*up), up->GetParam("prefixTable"));
  if (!done) {
    // A restore that restored nothing is refused by its rule, not broken.
    const int status = done.error().Is(ErrorKind::Invalid) ? 400 : 500;
    return Reply(res, status, false, "Gagal restore: " + done.error().Message());
  }
  if (done->skipped.empty()) return Reply(res, 200, true, "Restore berhasil");
  // Rows the file holds that went nowhere are named, in the message and one by one.
  std::string message = "Restore berhasil untuk " + std::to_string(done->restored) + " tabel; " +
                        std::to_string(done->skipped.size()) + " tabel dilewati:";
  nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
  for (size_t i = 0; i < done->skipped.size(); ++i) {
    const auto& s = done->skipped[i];
    message += (i ? ", " : " ") + s.table + " (" + s.reason + ")";
    skipped.push_back({{"table", s.table}, {"reason", s.reason}});
  }
  nlohmann::ordered_json j;
  j["message"] = message;
  j["success"] = true;
  j["skipped"] = std::move(skipped);
  response::WriteOrderedJSON(res, 200, j);
}

void BackupHandler::FullBackup(Request&, Response& res) {
  auto path = svc_->BackupFullPelaporan();
  if (!path) return Reply(res, 500, false, "Gagal full backup pelaporan: " + path.error().Message());
  Download(res, *path);
}

void BackupHandler::FullRestore(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 400, false, "Gagal membaca berkas backup: " + up.error().Message());
  auto st = svc_->RestoreFullPelaporan(Opener(*up));
  if (!st) return Reply(res, 500, false, "Gagal restore database pelaporan: " + st.error().Message());
  Reply(res, 200, true, "Restore database pelaporan berhasil");
}

}  // namespace tarvik::http
