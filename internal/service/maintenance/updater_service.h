// Self-update: checks the release manifest, downloads the executable for this
// platform, verifies it and puts it in place of the running one, and restarts.
// Only verified HTTPS; executables only from the configured hosts, with the
// manifest's SHA-256 and within the size cap. The progress is guarded by the
// service's mutex; one download runs at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}

namespace tarvik::service {

struct DownloadProgress {
  std::string status = "idle";  // idle, downloading, applying, done, error
  int64_t progress = 0;
  std::string message = "Siap";
  std::string error;  // omitted from the JSON when empty
};

struct UpdatePlatform {
  std::string url, binary_url, checksum, installer_url;
};

struct CheckUpdateResponse {
  bool has_update = false;
  std::string current_version, latest_version, release_date, title;
  std::optional<std::vector<std::string>> changelog;
  bool mandatory = false;
  std::string download_url, binary_url, platform_key;
  std::string checksum;  // of the chosen entry; not answered
};

class UpdaterService {
 public:
  // `exe_path` empty: the running executable.
  UpdaterService(std::shared_ptr<config::Manager> cfg, std::string exe_path = "");
  ~UpdaterService();

  static std::string GetCurrentVersion();
  static std::string GetPlatformKey();
  // 1, 0 or -1; a missing or unreadable part counts 0; one leading "v" is dropped.
  static int CompareVersions(std::string a, std::string b);

  // Errors: "gagal menghubungi update server: ...", "server mengembalikan status
  // HTTP %d", "gagal parsing data manifest versi: ...", or a refused address.
  Result<CheckUpdateResponse> CheckUpdate();
  DownloadProgress GetProgress() const;
  // Starts the download job on a thread of its own; false when one already runs.
  bool StartDownload();
  // Runs the job in the caller's thread (the outcome is in the progress).
  Status DownloadAndApply();
  // Starts the executable again and ends this process 500 ms later.
  Status RestartApp();

 private:
  void SetProgress(std::string status, int64_t progress, std::string message, std::string error = "");
  config::UpdaterConfig Settings() const;
  std::string ExePath() const;

  std::shared_ptr<config::Manager> cfg_;
  std::string exe_path_;
  mutable std::mutex mu_;
  DownloadProgress progress_;
  std::atomic<bool> running_{false};
  std::mutex apply_mu_;
};

}  // namespace tarvik::service
