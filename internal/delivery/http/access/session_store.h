// In-memory login sessions: token -> user, expiring after 12 hours without use.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkg/httpapi/api.h"
#include "pkg/errors/error.h"
#include "pkg/sync/guarded_by.h"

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
  // Ends every session of the user (deleted, or given another role). `reason`,
  // when given, is what the user's tabs are told at their next request.
  void RemoveUser(const std::string& user_id, const std::string& reason = "");
  // Ends every session of the role (deleted), with the reason its users are told.
  void RemoveRole(int64_t role_id, const std::string& reason = "");
  // Ends every session (the system database they signed in on was replaced).
  void RemoveAll(const std::string& reason = "");
  // Why an administrator ended the token's session, for as long as the session
  // would have lived unused; nullopt for a token that ended otherwise (logout,
  // expiry) or never existed. Every tab of the session may ask, so it is kept.
  std::optional<std::string> EndedReason(const std::string& token);

  // The user's current role, read from the database: nullopt when the user no
  // longer exists. A demotion must take effect without a logout, so once set,
  // Touch asks it again when a session's role is older than max_age; a missing
  // user ends the session, and a failed read keeps the role known so far.
  using RoleSource = std::function<Result<std::optional<int64_t>>(const SessionUser&)>;
  void SetRoleSource(RoleSource source, std::chrono::seconds max_age = std::chrono::seconds(60));

  // Page paths of the menus a role may open, read from the database like roles:
  // again once the role's list is older than the role age above, so a changed
  // matrix applies without a logout. A failed read keeps the list known so far,
  // and a role never read successfully has none.
  using MenuPaths = std::set<std::string>;
  using MenuSource = std::function<Result<std::vector<std::string>>(int64_t role_id)>;
  void SetMenuSource(MenuSource source);
  // The role's menu paths now; empty for a role without rights (0 or below).
  std::shared_ptr<const MenuPaths> RoleMenus(int64_t role_id);
  // Drops the role's known list (its matrix was saved): the next request reads it.
  void ForgetRoleMenus(int64_t role_id);

  // Names this process's store: a token of an earlier process (the server was
  // restarted) is told apart from one that ended here by comparing it.
  const std::string& Started() const { return started_; }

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
  const std::string started_;
  std::chrono::seconds idle_;
  std::chrono::seconds skew_{0};
  std::unordered_map<std::string, Entry> sessions_ TARVIK_GUARDED_BY(mu_);
  struct Ended {
    std::string reason;
    std::chrono::steady_clock::time_point at;
  };
  // Sessions ended by an administrator; swept by age, and bounded.
  std::unordered_map<std::string, Ended> ended_ TARVIK_GUARDED_BY(mu_);
  void RecordEnded(const std::string& token, const std::string& reason);
  // Ends the sessions whose user `ends` picks, recording the reason.
  void EndWhere(const std::function<bool(const SessionUser&)>& ends, const std::string& reason);
  RoleSource role_source_;
  std::chrono::seconds role_max_age_ TARVIK_GUARDED_BY(mu_){60};
  struct RoleMenuEntry {
    std::shared_ptr<const MenuPaths> paths;
    std::chrono::steady_clock::time_point read;
  };
  std::unordered_map<int64_t, RoleMenuEntry> role_menus_ TARVIK_GUARDED_BY(mu_);
  MenuSource menu_source_;
};

}  // namespace tarvik::http
