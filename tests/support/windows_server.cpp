#include "tests/support/windows_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"

namespace tarvik::testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs wine (or wineboot, wineserver) in PREFIX with ARGS and ENV added; output
// to OUT when given. Returns the child's pid.
pid_t Spawn(const fs::path& prefix, std::vector<std::string> args, const fs::path& out = {}, const WineEnv& env = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!out.empty()) {
    if (!freopen(out.c_str(), "a", stderr) || !freopen(out.c_str(), "a", stdout)) _exit(127);
  } else if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) {
    _exit(127);
  }
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  // No prompt to install Mono or Gecko: the programs need neither.
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("HEADLESS", "1", 1);
  // Wine reads Unix file names in the locale's character set.
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits for PID up to LIMIT; its exit status, or -1 when it still runs.
int WaitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

}  // namespace

int RunInWine(const fs::path& prefix, std::vector<std::string> args, std::chrono::seconds limit, const WineEnv& env,
              const fs::path& out) {
  pid_t pid = Spawn(prefix, std::move(args), out, env);
  int rc = WaitFor(pid, limit);
  if (rc == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return rc;
}

std::string WindowsPath(const fs::path& p) {
  std::string out = "Z:" + p.string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::optional<fs::path> WindowsBuild() {
  const char* dir = std::getenv("TARVIK_WINDOWS_BUILD");
  if (!dir || !*dir) return std::nullopt;
  return fs::path(dir);
}

pid_t StartInWine(const fs::path& prefix, std::vector<std::string> args, const WineEnv& env, const fs::path& out) {
  return Spawn(prefix, std::move(args), out, env);
}

int WaitInWine(pid_t pid, std::chrono::seconds limit) { return WaitFor(pid, limit); }

fs::path WindowsLogPath(const fs::path& profile) {
  return profile / "AppData" / "Local" / "TARVIK" / "logs" / "tarvik.log";
}

fs::path PrepareWinePrefix(const fs::path& prefix) {
  if (!fs::exists(prefix / "system.reg")) {
    fs::create_directories(prefix);
    if (RunInWine(prefix, {"wineboot", "-i"}, 120s) != 0) {
      ADD_FAILURE() << "wineboot failed in " << prefix;
      return {};
    }
  }
  // The profile of the one Windows user Wine made for this account.
  fs::path profile;
  for (const auto& e : fs::directory_iterator(prefix / "drive_c" / "users"))
    if (e.is_directory() && e.path().filename() != "Public") profile = e.path();
  if (profile.empty()) {
    ADD_FAILURE() << "no Windows user folder in " << prefix;
    return {};
  }
  // The Windows temporary folder under a name of non-ASCII letters, as a user
  // folder such as C:\Users\Ñoño gives it: every work file goes there. Wine's
  // null display driver gives a desktop without a display: without one Wine
  // makes no top-level window, and taskkill without /F finds nothing to close.
  const std::string& temp_name = WindowsServer::kTempName;
  fs::create_directories(profile / "Temp" / temp_name);
  {
    // Backslashes doubled, as a .reg file's strings write them.
    const std::string windows_temp = "C:\\\\users\\\\" + profile.filename().string() + "\\\\Temp\\\\" + temp_name;
    const std::string reg =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n\"TEMP\"=\"" + windows_temp +
        "\"\r\n\"TMP\"=\"" + windows_temp +
        "\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\r\n\"Graphics\"=\"null\"\r\n";
    // regedit reads a UTF-16 file: the UTF-8 text widened, BOM first.
    std::u16string wide = u"\xFEFF";
    for (size_t i = 0; i < reg.size();) {
      unsigned char c = reg[i];
      char32_t cp = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (reg[i + k] & 0x3F);
      wide += static_cast<char16_t>(cp);  // the names above are all in the basic plane
      i += n;
    }
    const fs::path file = prefix / "temp.reg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wide.data()), static_cast<std::streamsize>(wide.size() * 2));
    if (RunInWine(prefix, {"wine", "regedit", "/S", file.string()}, 60s) != 0) {
      ADD_FAILURE() << "regedit refused " << file;
      return {};
    }
    // A desktop that wineboot or regedit left running keeps the driver it started with: end it.
    (void)RunInWine(prefix, {"wineserver", "-k"}, 30s);
  }
  return profile;
}

WindowsServer::WindowsServer(const fs::path& build, const fs::path& prefix, nlohmann::json config, std::string program)
    : build_(build),
      prefix_(prefix),
      out_(prefix.parent_path() / (prefix.filename().string() + "-server.txt")),
      program_(std::move(program)) {
  profile_ = PrepareWinePrefix(prefix_);
  if (profile_.empty()) return;
  port_ = FreePort();
  config["server"]["port"] = port_;
  fs::create_directories(profile_ / ".tarvik-backend");
  std::ofstream(profile_ / ".tarvik-backend" / "config.json") << config.dump(2);

  // A prefix used again keeps the log of the runs before: this run's lines start here.
  std::error_code ec;
  log_start_ = fs::file_size(LogPath(), ec);
  if (ec) log_start_ = 0;
  pid_ = Spawn(prefix_, {"wine", (build_ / program_).string(), "--headless"}, out_);
  for (int i = 0; i < 1200 && !started_; ++i) {
    if (Log().find("berhasil berjalan di port") != std::string::npos) {
      started_ = Client("127.0.0.1", port_).Get("/api/health").status == 200;
    }
    int status = 0;
    if (!started_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    if (!started_) std::this_thread::sleep_for(100ms);
  }
}

WindowsServer::~WindowsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Ends the prefix's wineserver and whatever it still runs.
  if (!prefix_.empty() && fs::exists(prefix_ / "system.reg")) (void)RunInWine(prefix_, {"wineserver", "-k"}, 30s);
}

std::string WindowsServer::Output() const {
  std::ifstream in(out_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path WindowsServer::LogPath() const { return WindowsLogPath(profile_); }

std::string WindowsServer::Log() const {
  std::ifstream in(LogPath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(log_start_));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string WindowsServer::Login(const std::string& user, const std::string& password_sha1) {
  auto r = Client("127.0.0.1", port_)
               .Post("/api/auth/login", nlohmann::json{{"username", user}, {"password", password_sha1}}.dump());
  if (r.status != 200) {
    ADD_FAILURE() << "login: " << r.status << " " << r.body;
    return {};
  }
  return r.Json()["responseData"][0].value("token", "");
}

int WindowsServer::Stop(WindowsStop how) {
  if (pid_ <= 0) return -1;
  if (how == WindowsStop::CtrlC) {
    kill(pid_, SIGINT);
  } else if (int rc = RunInWine(prefix_, {"wine", "taskkill", "/IM", program_}, 60s); rc != 0) {
    // taskkill answers 0 once it found the process, whether or not a window of it took the message.
    ADD_FAILURE() << "taskkill found no process " << program_ << " (" << rc << ")";
  }
  int rc = WaitFor(pid_, 30s);
  if (rc == -1) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return rc;
}

}  // namespace tarvik::testsupport
