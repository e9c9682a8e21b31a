// The Linux server program run as a child of the test: its home folder with the
// configuration, its standard error in a file, stopped by SIGTERM or killed at
// the end. Optionally under an open-file limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace tarvik::testsupport {

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ServerChild {
 public:
  // Starts `program` in `home` with `cfg` and waits until it says it runs.
  ServerChild(const std::string& program, const std::filesystem::path& home, const nlohmann::json& cfg,
              std::optional<rlim_t> max_files = std::nullopt)
      : out_(home / "out.txt") {
    std::filesystem::create_directories(home / ".tarvik-backend");
    port_ = cfg["server"]["port"];
    std::ofstream(home / ".tarvik-backend" / "config.json") << cfg.dump(2);
    // A second program in the same home must not read the first one's banner.
    std::filesystem::remove(out_);
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(out_.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(127);
      if (max_files) {
        rlimit lim{*max_files, *max_files};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
      }
      setenv("HOME", home.c_str(), 1);
      setenv("HEADLESS", "1", 1);
      if (chdir(home.c_str()) != 0) _exit(127);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 400 && !Started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~ServerChild() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  bool Started() const { return Log().find("berhasil berjalan di port") != std::string::npos; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Log() const { return ReadWholeFile(out_); }
  // Sends SIGTERM; the exit status, or -1 while it still ran after 10 s.
  int Stop() {
    kill(pid_, SIGTERM);
    int status = -1;
    const auto signalled = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - signalled < std::chrono::seconds(10)) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  std::filesystem::path out_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarvik::testsupport
