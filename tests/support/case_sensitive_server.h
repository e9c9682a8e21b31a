// A throwaway MariaDB that compares table names by case (lower_case_table_names=0),
// started with the project's script on a free port and removed when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace tarvik::testsupport {

class CaseSensitiveServer {
 public:
  CaseSensitiveServer();
  ~CaseSensitiveServer();
  CaseSensitiveServer(const CaseSensitiveServer&) = delete;
  CaseSensitiveServer& operator=(const CaseSensitiveServer&) = delete;

  bool started() const { return started_; }
  int port() const { return port_; }
  // What the start script and the server said, to tell why it did not start.
  std::string Log() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace tarvik::testsupport
