// Self-update: checks the release manifest, downloads the executable for this
// platform, verifies it and puts it in place of the running one, and restarts.
// Only verified HTTPS; executables only from the configured hosts, within the
// size cap, whose SHA-256 the manifest names and whose manifest entry carries an
// Ed25519 signature by the release key built into the program (SigningText). The
// configuration can say where to look, never what to trust: a build without a
// key installs nothing. The progress is guarded by the service's mutex; one
// download runs at a time.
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
  std::string signature;  // Ed25519 over SigningText, 128 hex digits
};

struct CheckUpdateResponse {
  bool has_update = false;
  std::string current_version, latest_version, release_date, title;
  std::optional<std::vector<std::string>> changelog;
  bool mandatory = false;
  std::string download_url, binary_url, platform_key;
  std::string checksum;   // of the chosen entry; not answered
  std::string signature;  // of the chosen entry; not answered
  std::string entry_key;  // the platform key or the OS word it stood under; empty when none
};

inline constexpr const char* kNoManifest = "alamat manifest pembaruan belum diatur";

class UpdaterService {
 public:
  // `exe_path` empty: the running executable. `public_key_hex` is the release
  // key; the server always uses the built-in one (tests pass their own).
  UpdaterService(std::shared_ptr<config::Manager> cfg, std::string exe_path = "",
                 std::string public_key_hex = BuiltInPublicKey());
  ~UpdaterService();

  static std::string GetCurrentVersion();
  static std::string GetPlatformKey();
  // The release key this build was made with (64 hex digits), or empty.
  static std::string BuiltInPublicKey();
  // What the release key signs for one manifest entry: a fixed first line, the
  // key the entry stands under in `platforms` (platform key or OS word, lower
  // case), the manifest's `version` as written and the executable's SHA-256 in
  // lower-case hex, each line ended by "\n". The version is signed so an older
  // release cannot be offered again under a newer number.
  static std::string SigningText(const std::string& entry_key, const std::string& version,
                                 const std::string& sha256_hex);
  // Fails when this build cannot install updates (it has no release key).
  Status CanInstall() const;
  // 1, 0 or -1; a missing or unreadable part counts 0; one leading "v" is dropped.
  static int CompareVersions(std::string a, std::string b);

  // Errors: NotFound, before anything is fetched, while this build has no
  // release key (CanInstall's text) or no manifest address is configured
  // (kNoManifest): the installation takes no updates; "gagal menghubungi update
  // server: ...", "server mengembalikan status HTTP %d", "gagal parsing data
  // manifest versi: ...", or a refused address.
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
  // Whether the entry's signature over its version and SHA-256 is the release key's.
  Status VerifySignature(const CheckUpdateResponse& entry, const std::string& sha256_hex) const;
  struct Package;
  // The release to install, checked before anything is fetched; nullopt when
  // this build is the latest. A refusal is set in the progress too.
  Result<std::optional<Package>> ChoosePackage();
  // Downloads the package into `part` and checks its SHA-256; on failure
  // `part` is removed.
  Status DownloadTo(const Package& p, const std::string& part);
  Status Install(const Package& p, const std::string& part);
  Status Abandon(const std::string& part, const std::string& msg, const std::string& err);

  std::shared_ptr<config::Manager> cfg_;
  std::string exe_path_;
  std::string public_key_;  // raw 32 bytes, or empty
  mutable std::mutex mu_;
  DownloadProgress progress_;
  std::atomic<bool> running_{false};
  std::mutex apply_mu_;
};

}  // namespace tarvik::service
