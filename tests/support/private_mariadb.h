// Test support: a MariaDB server of the test's own (scripts/mariadb.sh), for
// what the shared test server must never go through: table names compared by
// case, a stopped or frozen process. Stopped and removed with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tarvik::testsupport {

// A port the kernel had free a moment ago: a fixed one collides with the same
// test run from another checkout, or with a server a killed run left behind.
int FreePort();

class PrivateMariaDB {
 public:
  // `tag` names the server's folder; case_sensitive_names: lower_case_table_names=0.
  // A durable server writes every commit to its log before it answers, so a
  // killed process keeps what was committed (the throwaway default may lose
  // the last second).
  explicit PrivateMariaDB(const std::string& tag, bool case_sensitive_names = false, bool durable = false);
  ~PrivateMariaDB();
  PrivateMariaDB(const PrivateMariaDB&) = delete;
  PrivateMariaDB& operator=(const PrivateMariaDB&) = delete;

  bool started() const { return started_; }
  int port() const { return port_; }
  // The server's process, 0 before it started.
  pid_t pid() const;
  // Stops the process where it stands (SIGSTOP): it keeps its connections and
  // accepts new ones, and answers none, as a hung server does.
  void Freeze();
  void Resume();
  // Shuts the server down; its clients lose their connections.
  void Stop();
  // Kills the process at once (SIGKILL), as a crash or a power cut of the
  // database host does, and waits until it is gone.
  void Kill();
  // Starts the server again on its data and port; false when it did not answer.
  bool Restart();
  // What the start script and the server said, to tell why it did not start.
  std::string Log() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  bool start();

  bool case_sensitive_names_ = false;
  bool durable_ = false;
  bool started_ = false;
  bool frozen_ = false;
};

}  // namespace tarvik::testsupport
