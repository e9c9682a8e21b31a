// In-memory login sessions: token -> user, expiring after 12 hours without use.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "pkg/httpapi/api.h"
#include "pkg/errors/error.h"

namespace tarvik::http {

// Safe for concurrent use. Tokens are 32 bytes from a secure random source,
// hex-encoded; they never appear in a URL, a log line or a file.
class SessionStore {
 public:
  explicit SessionStore(std::chrono::seconds idle = std::chrono::hours(12));

  // Creates a session and returns its token.
  std::string Create(const std::string& user_id, const std::string& user_name, int64_t role_id);
  // The live session of the token, refreshing its last use; nullopt when unknown or expired.
  std::optional<SessionUser> Touch(const std::string& token);
  // Ends the session (logout). Unknown tokens are ignored.
  void Remove(const std::string& token);
  // Ends every session of the user (deleted, or given another role).
  void RemoveUser(const std::string& user_id);
  // Ends every session of the role (deleted).
  void RemoveRole(int64_t role_id);

  // The user's current role, read from the database: nullopt when the user no
  // longer exists. A demotion must take effect without a logout, so once set,
  // Touch asks it again when a session's role is older than max_age; a missing
  // user ends the session, and a failed read keeps the role known so far.
  using RoleSource = std::function<Result<std::optional<int64_t>>(const SessionUser&)>;
  void SetRoleSource(RoleSource source, std::chrono::seconds max_age = std::chrono::seconds(60));

  // For tests: moves the clock forward.
  void AdvanceForTest(std::chrono::seconds by);

 private:
  struct Entry {
    SessionUser user;
    std::chrono::steady_clock::time_point last_use;
    std::chrono::steady_clock::time_point role_read;
  };
  std::chrono::steady_clock::time_point Now() const;

  std::mutex mu_;
  std::chrono::seconds idle_;
  std::chrono::seconds skew_{0};
  std::unordered_map<std::string, Entry> sessions_;
  RoleSource role_source_;
  std::chrono::seconds role_max_age_{60};
};

}  // namespace tarvik::http
