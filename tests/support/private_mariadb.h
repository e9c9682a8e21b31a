// Test support: a private MariaDB server. Header only; a test that includes it
// defines TARVIK_SOURCE_DIR (the source folder, for scripts/mariadb.sh).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarvik::testsupport {

namespace fs = std::filesystem;

// A port the kernel had free a moment ago: a fixed one collides with the same
// test run from another checkout, or with a server a killed run left behind.
inline int FreePort() {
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

// A MariaDB server of the test's own on a free port (scripts/mariadb.sh), for
// what the shared test server must never go through: table names compared by
// case, a stopped or frozen process. Stopped and removed with the object.
class PrivateMariaDB {
 public:
  // `tag` tells the folders of two such servers of one process apart.
  explicit PrivateMariaDB(const std::string& tag, bool case_sensitive_names = false) {
    std::string name = "tarvik_" + tag + "_" + std::to_string(::getpid());
    dir_ = fs::temp_directory_path() / name;
    // The server's socket lives in the folder, and a socket path has at most 107 bytes.
    if ((dir_ / "mysqld.sock").string().size() > 100) dir_ = fs::path("/tmp") / name;
    // Another process may take the port between the probe and the bind: try anew.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
      port_ = FreePort();
      if (port_ == 0) continue;
      std::string cmd = std::string(case_sensitive_names ? "TARVIK_LOWER_CASE_TABLE_NAMES=0 " : "") +
                        "TARVIK_DB_THROWAWAY=1 bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' start '" +
                        dir_.string() + "' " + std::to_string(port_) + " >>'" + (dir_.string() + ".start.log") +
                        "' 2>&1";
      started_ = std::system(cmd.c_str()) == 0;
      if (!started_ && Tail(dir_ / "mysqld.log").find("Address already in use") == std::string::npos) break;
    }
  }
  ~PrivateMariaDB() {
    Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::remove(dir_.string() + ".start.log", ec);
  }
  bool started() const { return started_; }
  int port() const { return port_; }
  // The server's process, 0 before it started.
  pid_t pid() const {
    std::ifstream in(dir_ / "mysqld.pid");
    pid_t p = 0;
    in >> p;
    return p;
  }
  // Stops the process where it stands (SIGSTOP): it keeps its connections and
  // accepts new ones, and answers none, as a hung server does.
  void Freeze() {
    if (pid_t p = pid(); p > 0 && ::kill(p, SIGSTOP) == 0) frozen_ = true;
  }
  void Resume() {
    if (pid_t p = pid(); frozen_ && p > 0) ::kill(p, SIGCONT);
    frozen_ = false;
  }
  // Shuts the server down; its clients lose their connections.
  void Stop() {
    Resume();
    std::string cmd = "bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' stop '" + dir_.string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
  }
  // What the start script and the server said, to tell why it did not start.
  std::string Log() const {
    std::string text = Tail(dir_.string() + ".start.log") + Tail(dir_ / "install.log") + Tail(dir_ / "mysqld.log");
    return text.empty() ? "(no log written)" : text;
  }

 private:
  static std::string Tail(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty()) return "";
    return "--- " + file.filename().string() + "\n" + (text.size() > 2000 ? text.substr(text.size() - 2000) : text);
  }

  fs::path dir_;
  int port_ = 0;
  bool started_ = false;
  bool frozen_ = false;
};

}  // namespace tarvik::testsupport
