// The self-update as the server runs it, on Windows: started by the updater
// test (under Wine) from a copy in a folder of its own, it downloads the
// release the test serves, puts it in place of its own running file and
// restarts. The file it restarts (the release, this program with bytes added)
// notes how it was started and whether the file put aside is gone.
//
// TARVIK_UPDATE_PROBE  the folder the notes go to
// TARVIK_UPDATE_MANIFEST, TARVIK_UPDATE_CA, TARVIK_UPDATE_KEY  the manifest's
//   address, the CA that signed its server and the release key (hex)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "config/manager.h"
#include "internal/service/maintenance/updater_service.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvik;

void Note(const std::string& dir, const std::string& name, const std::string& text) {
  std::ofstream(osx::Path(dir) / name, std::ios::binary) << text;
}

bool AnyPutAside(const fs::path& exe) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(exe.parent_path(), ec))
    if (e.path().filename().wstring().starts_with(exe.filename().wstring()) && e.path().extension() == L".old")
      return true;
  return false;
}

// The restarted release: where it runs, what it was told, whether it is the
// file served, and whether the old file went once it let go of it.
int Restarted(const std::string& dir, const std::string& exe) {
  osx::RemoveReplacedExecutable(exe);
  const fs::path self = osx::Path(exe);
  bool aside = true;
  for (int i = 0; i < 200 && (aside = AnyPutAside(self)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(self, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  Note(dir, "restarted",
       osx::PathText(fs::current_path()) + "\n" + osx::Getenv("TARVIK_RESTART_BIND_WAIT_MS") + "\n" +
           (bytes.ends_with("TARVIK-RELEASE-STAND-IN") ? "release" : "old") + "\n" + (aside ? "aside" : "removed") +
           "\n");
  return 0;
}

}  // namespace

int main() {
  const std::string dir = osx::Getenv("TARVIK_UPDATE_PROBE");
  const auto exe = osx::ExecutablePath();
  if (dir.empty() || !exe) return 10;
  if (!osx::Getenv("TARVIK_RESTART_BIND_WAIT_MS").empty()) return Restarted(dir, *exe);

  config::Config c = config::DefaultConfig();
  c.updater.manifest_url = osx::Getenv("TARVIK_UPDATE_MANIFEST");
  c.updater.ca_file = osx::Getenv("TARVIK_UPDATE_CA");
  c.updater.allowed_hosts = {"localhost"};
  auto cfg = std::make_shared<config::Manager>(osx::PathText(osx::Path(dir) / "config.json"), c);
  service::UpdaterService svc(cfg, "", osx::Getenv("TARVIK_UPDATE_KEY"));
  const Status applied = svc.DownloadAndApply();
  const service::DownloadProgress p = svc.GetProgress();
  Note(dir, "applied", p.status + "\n" + p.message + "\n" + p.error + "\n");
  if (!applied || p.status != "done") return 2;
  if (!svc.RestartApp()) return 3;
  std::this_thread::sleep_for(std::chrono::seconds(30));  // ended by the restart
  return 4;
}
