#include "tests/support/private_mariadb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace tarvik::testsupport {

namespace fs = std::filesystem;

namespace {

std::string Tail(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty()) return "";
  return "--- " + file.filename().string() + "\n" + (text.size() > 2000 ? text.substr(text.size() - 2000) : text);
}

// Whether every thread of the process has stopped: a signal is delivered
// after kill() returns, and a thread still running could answer one more reply.
bool AllThreadsStopped(pid_t p) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(p) / "task", ec)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The state follows the command's closing parenthesis: "pid (comm) S ...".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    if (state != 'T' && state != 't') return false;
  }
  return !ec;
}

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof(a);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

PrivateMariaDB::PrivateMariaDB(const std::string& tag, bool case_sensitive_names, bool durable)
    : case_sensitive_names_(case_sensitive_names), durable_(durable) {
  static std::atomic<int> made = 0;
  std::string name = "tarvik_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
  dir_ = fs::temp_directory_path() / name;
  // The server's socket lives in the folder, and a socket path has at most 107 bytes.
  if ((dir_ / "mysqld.sock").string().size() > 100) dir_ = fs::path("/tmp") / name;
  // Another process may take the port between the probe and the bind: try anew.
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) continue;
    started_ = start();
    if (!started_ && Tail(dir_ / "mysqld.log").find("Address already in use") == std::string::npos) break;
  }
}

bool PrivateMariaDB::start() {
  std::string cmd = std::string(case_sensitive_names_ ? "TARVIK_LOWER_CASE_TABLE_NAMES=0 " : "") +
                    (durable_ ? "" : "TARVIK_DB_THROWAWAY=1 ") +
                    "bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' start '" + dir_.string() + "' " +
                    std::to_string(port_) + " >>'" + (dir_.string() + ".start.log") + "' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

void PrivateMariaDB::Kill() {
  pid_t p = pid();
  if (p <= 0) return;
  frozen_ = false;
  if (::kill(p, SIGKILL) != 0) return;
  // Gone, or a zombie its parent (not this process) has yet to reap.
  auto alive = [p] {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string pid_text, comm, state;
    return stat >> pid_text >> comm >> state && state != "Z";
  };
  for (int i = 0; i < 200 && alive(); ++i) ::usleep(50000);
}

bool PrivateMariaDB::Restart() {
  started_ = start();
  return started_;
}

PrivateMariaDB::~PrivateMariaDB() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::remove(dir_.string() + ".start.log", ec);
}

pid_t PrivateMariaDB::pid() const {
  std::ifstream in(dir_ / "mysqld.pid");
  pid_t p = 0;
  in >> p;
  return p;
}

void PrivateMariaDB::Freeze() {
  pid_t p = pid();
  if (p <= 0 || ::kill(p, SIGSTOP) != 0) return;
  frozen_ = true;
  for (int i = 0; i < 500 && !AllThreadsStopped(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void PrivateMariaDB::Resume() {
  if (pid_t p = pid(); frozen_ && p > 0) ::kill(p, SIGCONT);
  frozen_ = false;
}

void PrivateMariaDB::Stop() {
  Resume();
  std::string cmd = "bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' stop '" + dir_.string() + "' >/dev/null 2>&1";
  // A server already gone has nothing to stop; the folder is removed either way.
  (void)std::system(cmd.c_str());
}

std::string PrivateMariaDB::Log() const {
  std::string text = Tail(dir_.string() + ".start.log") + Tail(dir_ / "install.log") + Tail(dir_ / "mysqld.log");
  return text.empty() ? "(no log written)" : text;
}

}  // namespace tarvik::testsupport
