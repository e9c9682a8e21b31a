// The setup code: what a configuration request from the server machine without
// a session must carry (header X-Setup-Code). Fresh at every start, written to
// a file only the server's own user can read, in its configuration folder, and
// used once: whoever holds it can read that folder, so an outage of the
// databases or a process of another user never opens the route. It is written
// only once the server holds its port, so a second start that finds the port
// taken never replaces the running server's code, and a server on another
// port than the configured one has a file of its own.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tarvik::http {

inline constexpr const char* kSetupCodeHeader = "X-Setup-Code";
inline constexpr const char* kSetupCodeFileName = "setup-code.txt";
// The file of a server on another port than the configured one.
std::string SetupCodeFileName(int port, int configured_port);

// Safe for concurrent use.
class SetupCode {
 public:
  // A code for the configuration folder `dir`; none until Listening.
  explicit SetupCode(const std::string& dir);

  // Once the server holds `port`: writes a fresh code (owner-only) to
  // `dir`/setup-code.txt, or to setup-code-<port>.txt when `port` is not the
  // configured one (`configured_port`), and logs the file's path. An empty
  // `dir` (no configuration file), or a file that cannot be written, leaves no
  // code: nothing is accepted.
  void Listening(int port, int configured_port);

  // The code file's path; empty when there is none.
  std::string File() const;
  // Whether `typed` is the current code (letter case, blanks and hyphens aside),
  // compared in constant time.
  bool Accepts(std::string_view typed) const;
  // After the code allowed a save: a fresh one replaces it, in the file too.
  void Renew();

 private:
  void WriteFresh();  // holds mu_

  mutable std::mutex mu_;
  std::string dir_, name_, file_, code_;
};

}  // namespace tarvik::http
