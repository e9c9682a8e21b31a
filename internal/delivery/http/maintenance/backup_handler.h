// The backup routes under /api/backup on the root router: by-type backup and
// restore, full backup and restore of the reporting database, and the progress
// stream, what a restore would replace, and the files restores kept of what
// they replaced. Restores and the full backup are for administrators only; a
// backup file is removed once it has been sent, a kept one stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class BackupService;
}

namespace tarvik::http {

class BackupHandler {
 public:
  // A restore file may be far larger than other uploads: it is spooled to disk
  // and read as a stream, up to max_restore_bytes.
  static constexpr uint64_t kMaxRestoreBytes = uint64_t(16) << 30;

  explicit BackupHandler(std::shared_ptr<service::BackupService> svc,
                         std::chrono::milliseconds tick = std::chrono::milliseconds(500),
                         uint64_t max_restore_bytes = kMaxRestoreBytes);

  void RegisterRoutes(Routes& root);
  void ProgressSSE(Request& req, Response& res);
  void FullBackup(Request& req, Response& res);
  void FullRestore(Request& req, Response& res);
  // What a full restore would replace and what the file holds; changes nothing.
  void FullRestorePreview(Request& req, Response& res);
  void BackupByType(Request& req, Response& res, const std::string& type);
  void RestoreByType(Request& req, Response& res, const std::string& type);
  // What a restore would replace and what the file holds; changes nothing.
  void RestorePreview(Request& req, Response& res, const std::string& type);
  // The files restores kept of what they replaced, of this server's databases,
  // newest first, with the rule that keeps them.
  void SavedList(Request& req, Response& res);
  // A file a restore kept of what it replaced, when its record names this
  // server's databases (404 otherwise); left in place once sent.
  void SavedFile(Request& req, Response& res);

 private:
  std::shared_ptr<service::BackupService> svc_;
  std::chrono::milliseconds tick_;
  uint64_t max_restore_bytes_;
};

}  // namespace tarvik::http
