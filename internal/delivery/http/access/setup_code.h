// The setup code: what a configuration request from the server machine without
// a session must carry (header X-Setup-Code). Fresh at every start, written to
// a file only the server's own user can read, in its configuration folder, and
// used once: whoever holds it can read that folder, so an outage of the
// databases or a process of another user never opens the route.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tarvik::http {

inline constexpr const char* kSetupCodeHeader = "X-Setup-Code";
inline constexpr const char* kSetupCodeFileName = "setup-code.txt";

// Safe for concurrent use.
class SetupCode {
 public:
  // Writes a fresh code into `dir`/setup-code.txt (owner-only) and logs the
  // file's path. An empty `dir` (no configuration file), or a file that cannot
  // be written, leaves no code: nothing is accepted.
  explicit SetupCode(const std::string& dir);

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
  std::string dir_, file_, code_;
};

}  // namespace tarvik::http
