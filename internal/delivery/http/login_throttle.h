// Slows down password guessing: after five failed logins for one user name or
// from one address, the next attempt for that name or address is answered only
// once a delay has passed, and the delay doubles with each further failure.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tarvik::http {

// Safe for concurrent use.
class LoginThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kMaxDelay{15 * 60};

  // How long the attempt for user_name from address must still wait; zero
  // when it may be checked now.
  std::chrono::seconds Wait(const std::string& user_name, const std::string& address);
  // A failed attempt counts against both the name and the address; a
  // successful one clears the name's count and the address's.
  void Failed(const std::string& user_name, const std::string& address);
  void Succeeded(const std::string& user_name, const std::string& address);

  // For tests: moves the clock forward.
  void AdvanceForTest(std::chrono::seconds by);

 private:
  struct Entry {
    int failures = 0;
    std::chrono::steady_clock::time_point until;  // no attempt before this
    std::chrono::steady_clock::time_point last;
  };
  std::chrono::steady_clock::time_point Now() const;
  void FailKey(const std::string& key, std::chrono::steady_clock::time_point now);
  void Sweep(std::chrono::steady_clock::time_point now);

  std::mutex mu_;
  std::map<std::string, Entry> entries_;  // "u:<name>" and "a:<address>"
  std::chrono::seconds skew_{0};
};

}  // namespace tarvik::http
