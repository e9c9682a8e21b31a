#include "tests/support/case_sensitive_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tarvik::testsupport {
namespace {

namespace fs = std::filesystem;

// A port the kernel had free a moment ago: a fixed one collides with the same
// test run from another checkout, or with a server a killed run left behind.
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

std::string Tail(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty()) return "";
  return "--- " + file.filename().string() + "\n" + (text.size() > 2000 ? text.substr(text.size() - 2000) : text);
}

}  // namespace

CaseSensitiveServer::CaseSensitiveServer() {
  static int made = 0;
  std::string name = "tarvik_lctn0_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
  dir_ = fs::temp_directory_path() / name;
  // The server's socket lives in the folder, and a socket path has at most 107 bytes.
  if ((dir_ / "mysqld.sock").string().size() > 100) dir_ = fs::path("/tmp") / name;
  // Another process may take the port between the probe and the bind: try anew.
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) continue;
    std::string cmd = "TARVIK_LOWER_CASE_TABLE_NAMES=0 TARVIK_DB_THROWAWAY=1 bash '" TARVIK_SOURCE_DIR
                      "/scripts/mariadb.sh' start '" +
                      dir_.string() + "' " + std::to_string(port_) + " >>'" + (dir_.string() + ".start.log") +
                      "' 2>&1";
    started_ = std::system(cmd.c_str()) == 0;
    if (!started_ && Tail(dir_ / "mysqld.log").find("Address already in use") == std::string::npos) break;
  }
}

CaseSensitiveServer::~CaseSensitiveServer() {
  std::string cmd = "bash '" TARVIK_SOURCE_DIR "/scripts/mariadb.sh' stop '" + dir_.string() + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::remove(dir_.string() + ".start.log", ec);
}

std::string CaseSensitiveServer::Log() const {
  std::string text = Tail(dir_.string() + ".start.log") + Tail(dir_ / "install.log") + Tail(dir_ / "mysqld.log");
  return text.empty() ? "(no log written)" : text;
}

}  // namespace tarvik::testsupport
