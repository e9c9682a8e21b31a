// The Windows build's server under Wine, for tests that drive it over HTTP.
//
//   testsupport::WindowsServer win(testsupport::WindowsBuild(), root / "wine", config_json);
//   ASSERT_TRUE(win.started()) << win.Log();
//   testsupport::Client c("127.0.0.1", win.port());
//   auto token = win.Login(demobank::kDemoUser, demobank::kDemoPasswordSha1);
//   EXPECT_EQ(win.Stop(), 0);   // taskkill without /F: the program's own clean stop
//
// Each server gets a Wine prefix of its own (created on first use), so that
// its configuration, log and stop touch no other test's. The prefix has Wine's
// display-less desktop driver, so that programs make real top-level windows
// (which taskkill looks for) on a machine without a display.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::testsupport {

// The folder of the unpacked Windows package (TARVIK_WINDOWS_BUILD), when set.
std::optional<std::filesystem::path> WindowsBuild();

using WineEnv = std::vector<std::pair<std::string, std::string>>;
// Runs wine (or wineboot, wineserver) in PREFIX with ARGS and ENV added, output
// to OUT when given (else dropped); its exit status, or -1 when it still ran
// after LIMIT (then killed).
int RunInWine(const std::filesystem::path& prefix, std::vector<std::string> args, std::chrono::seconds limit,
              const WineEnv& env = {}, const std::filesystem::path& out = {});
// A Linux path as the Windows programs under Wine name it (drive Z:).
std::string WindowsPath(const std::filesystem::path& p);

// Makes PREFIX a Wine prefix (once) with the display-less desktop driver and
// the Windows user's temporary folder under a non-ASCII name; the Windows
// user's profile folder in it, or empty (and the test failed).
std::filesystem::path PrepareWinePrefix(const std::filesystem::path& prefix);
// Starts wine in PREFIX with ARGS and ENV added (HEADLESS=1 among them), its
// output appended to OUT when given; its pid.
pid_t StartInWine(const std::filesystem::path& prefix, std::vector<std::string> args, const WineEnv& env = {},
                  const std::filesystem::path& out = {});
// The exit status of a program StartInWine started, or -1 while it still runs
// after LIMIT (left running).
int WaitInWine(pid_t pid, std::chrono::seconds limit);
// The log file of the server programs of the Windows user of a profile.
std::filesystem::path WindowsLogPath(const std::filesystem::path& profile);

// The package's two server programs: the windowed one a double-click starts,
// and its console twin.
inline constexpr const char* kWindowedServer = "tarvik-server.exe";
inline constexpr const char* kConsoleServer = "tarvik-server-console.exe";

// How a stop is asked for: `taskkill /IM <program>` without /F, or Ctrl+C in
// the console program's console (Wine turns SIGINT into it).
enum class WindowsStop { Taskkill, CtrlC };

class WindowsServer {
 public:
  // Writes config (its server.port replaced by a free port) as the Windows
  // user's ~/.tarvik-backend/config.json in the prefix and starts `program`
  // of the package with --headless; returns when it serves or has failed.
  WindowsServer(const std::filesystem::path& build, const std::filesystem::path& prefix, nlohmann::json config,
                std::string program = kWindowedServer);
  ~WindowsServer();
  bool started() const { return started_; }
  int port() const { return port_; }
  // What Wine passed on of the program's standard output and error.
  std::string Output() const;
  // This run's lines of the program's log file (tarvik.log in the Windows
  // user's AppData\Local\TARVIK\logs).
  std::string Log() const;
  // A session token of the user; empty (and the test failed) when refused.
  std::string Login(const std::string& user, const std::string& password_sha1);
  // Asks the program to stop as Windows does and returns its exit status; -1
  // when it was still running 30 s later (then killed).
  int Stop(WindowsStop how = WindowsStop::Taskkill);
  // The name of the Windows user's temporary folder (in Temp), non-ASCII as
  // a user folder such as C:\Users\Ñoño makes it.
  static inline const std::string kTempName = "Ñoño 用户";
  // The Windows user's profile folder inside the prefix.
  std::filesystem::path Profile() const { return profile_; }
  // The Linux process the program runs in (Wine's loader becomes it); -1 once ended.
  pid_t Pid() const { return pid_; }

 private:
  std::filesystem::path build_, prefix_, profile_, out_;
  std::string program_;
  uintmax_t log_start_ = 0;
  std::filesystem::path LogPath() const;
  pid_t pid_ = -1;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace tarvik::testsupport
