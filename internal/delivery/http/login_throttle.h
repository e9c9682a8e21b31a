// Slows down password guessing without letting one client lock out another.
// Failures count per user name and address together, and per address: after
// five failures of one name from one address, that name from that address waits
// a delay that doubles with each further failure; after twenty failures from
// one address, whatever the names, every attempt from it waits the same way.
// Attempts from another address are never held back by them, so a correct
// password from a user's own machine still works while someone elsewhere
// guesses at that name.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tarvik::http {

// Safe for concurrent use.
class LoginThrottle {
 public:
  static constexpr int kFreeFailures = 5;          // of one name from one address
  static constexpr int kFreeAddressFailures = 20;  // from one address, any names
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kMaxDelay{15 * 60};

  // How long the attempt for user_name from address must still wait; zero
  // when it may be checked now.
  std::chrono::seconds Wait(const std::string& user_name, const std::string& address);
  // A failed attempt counts against the name at that address and against the
  // address. A successful one clears the name's count at that address; the
  // address's count stays until it has been quiet for kMaxDelay, so a client
  // cannot clear it by signing in to an account of its own between guesses.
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
  void FailKey(const std::string& key, int free_failures, std::chrono::steady_clock::time_point now);
  void Sweep(std::chrono::steady_clock::time_point now);

  std::mutex mu_;
  std::map<std::string, Entry> entries_;  // "n:<address>\n<name>" and "a:<address>"
  std::chrono::seconds skew_{0};
};

}  // namespace tarvik::http
