/*
 * Keeps login sessions in a map from token to user, guarded by one mutex, and drops those left
 * unused past the idle limit. Create issues a token; Touch checks it on later requests, renews its
 * last use and rereads the user's role once that is stale. The bulk removals share EndWhere, which
 * notes a reason that EndedReason can give later. Menu lists are cached per role under the same
 * age limit as roles. Both database sources are copied under the lock and called after its
 * release, so entries are looked up or stored afresh afterwards.
 */
#include "internal/delivery/http/access/session_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tarvik::http {

namespace {

std::string NewToken() {
  std::array<unsigned char, 32> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw std::runtime_error("secure random source unavailable");
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char b : raw) {
    // High half first: byte 0xA7 gives 'a' (10) then '7', so 32 bytes make 64 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

// The start time to the millisecond: distinct for every start of the server.
SessionStore::SessionStore(std::chrono::seconds idle)
    : started_(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count())),
      idle_(idle) {}

// Callers hold mu_, since skew_ changes under it. The steady clock keeps expiry unaffected when
// the system's wall clock is set.
std::chrono::steady_clock::time_point SessionStore::Now() const { return std::chrono::steady_clock::now() + skew_; }

std::string SessionStore::Create(const std::string& user_id, const std::string& user_name, int64_t role_id) {
  // Drawn before the lock is taken: a failing random source throws with the map untouched.
  std::string token = NewToken();
  std::lock_guard lock(mu_);
  auto now = Now();
  // Sweep expired sessions here so the map cannot grow without bound.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->second.last_use > idle_)
      it = sessions_.erase(it);
    else
      ++it;
  }
  Entry e;
  e.user.token = token;
  e.user.user_id = user_id;
  e.user.user_name = user_name;
  e.user.role_id = role_id;
  e.last_use = now;
  // The role handed in counts as just read, so Touch first asks the source after role_max_age_.
  e.role_read = now;
  sessions_[token] = std::move(e);
  return token;
}

std::optional<SessionUser> SessionStore::Touch(const std::string& token) {
  if (token.empty()) return std::nullopt;
  SessionUser user;
  RoleSource source;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    auto now = Now();
    if (now - it->second.last_use > idle_) {
      sessions_.erase(it);
      return std::nullopt;
    }
    it->second.last_use = now;
    // With a limit of 60 seconds, a role read at second 0 is still used at 59 and read again at
    // 60.
    if (!role_source_ || now - it->second.role_read < role_max_age_) return it->second.user;
    user = it->second.user;
    source = role_source_;
  }
  // The database is read without the lock held; other requests go on meanwhile.
  auto role = source(user);
  std::lock_guard lock(mu_);
  // Looked up again because the session may have been ended during the read, and the earlier
  // iterator may no longer be valid. A session removed meanwhile stays removed.
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  // Two levels of absence: a failed result keeps the known role and leaves role_read old, so the
  // next Touch retries; a successful but empty one means the user is gone.
  if (!role) return it->second.user;
  if (!*role) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.user.role_id = **role;
  it->second.role_read = Now();
  return it->second.user;
}

void SessionStore::RemoveUser(const std::string& user_id, const std::string& reason) {
  EndWhere([&](const SessionUser& u) { return u.user_id == user_id; }, reason);
}

void SessionStore::RemoveRole(int64_t role_id, const std::string& reason) {
  EndWhere([&](const SessionUser& u) { return u.role_id == role_id; }, reason);
}

void SessionStore::RemoveAll(const std::string& reason) {
  EndWhere([](const SessionUser&) { return true; }, reason);
}

void SessionStore::EndWhere(const std::function<bool(const SessionUser&)>& ends, const std::string& reason) {
  std::lock_guard lock(mu_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (ends(it->second.user)) {
      // Recorded before the erase, which destroys the key that it->first refers to.
      RecordEnded(it->first, reason);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

// Called with mu_ held.
void SessionStore::RecordEnded(const std::string& token, const std::string& reason) {
  // Without a reason the session just disappears, and EndedReason answers nullopt.
  if (reason.empty()) return;
  constexpr size_t kMaxEnded = 4096;
  auto now = Now();
  std::erase_if(ended_, [&](const auto& kv) { return now - kv.second.at > idle_; });
  // Runs after the age sweep: at 4096 records the oldest makes room, so the insert below never
  // takes the map past 4096.
  if (ended_.size() >= kMaxEnded) {
    auto oldest = std::min_element(ended_.begin(), ended_.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    ended_.erase(oldest);
  }
  ended_[token] = Ended{reason, now};
}

std::optional<std::string> SessionStore::EndedReason(const std::string& token) {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = ended_.find(token);
  if (it == ended_.end()) return std::nullopt;
  if (Now() - it->second.at > idle_) {
    ended_.erase(it);
    return std::nullopt;
  }
  return it->second.reason;
}

void SessionStore::SetRoleSource(RoleSource source, std::chrono::seconds max_age) {
  std::lock_guard lock(mu_);
  role_source_ = std::move(source);
  role_max_age_ = max_age;
}

void SessionStore::SetMenuSource(MenuSource source) {
  std::lock_guard lock(mu_);
  menu_source_ = std::move(source);
  // Lists read through the previous source must not outlive it.
  role_menus_.clear();
}

// Callers share an immutable set, so a list they hold stays valid and unchanged when the cache
// entry is replaced or erased.
std::shared_ptr<const SessionStore::MenuPaths> SessionStore::RoleMenus(int64_t role_id) {
  static const auto kNone = std::make_shared<const MenuPaths>();
  if (role_id <= 0) return kNone;
  MenuSource source;
  std::shared_ptr<const MenuPaths> known;
  {
    std::lock_guard lock(mu_);
    auto it = role_menus_.find(role_id);
    if (it != role_menus_.end()) {
      // Kept even when stale, as the fallback if no source is set or the read fails.
      known = it->second.paths;
      if (Now() - it->second.read < role_max_age_) return known;
    }
    source = menu_source_;
  }
  if (!source) return known ? known : kNone;
  // Read without the lock held, as roles are; two requests may both read.
  auto read = source(role_id);
  // The entry's read time is not renewed here, so the next call tries the source again.
  if (!read) return known ? known : kNone;
  auto paths = std::make_shared<const MenuPaths>(read->begin(), read->end());
  std::lock_guard lock(mu_);
  role_menus_[role_id] = {paths, Now()};
  return paths;
}

void SessionStore::ForgetRoleMenus(int64_t role_id) {
  std::lock_guard lock(mu_);
  role_menus_.erase(role_id);
}

void SessionStore::Remove(const std::string& token) {
  std::lock_guard lock(mu_);
  sessions_.erase(token);
}

void SessionStore::AdvanceForTest(std::chrono::seconds by) {
  std::lock_guard lock(mu_);
  // Advances add up. A session is dropped only when its idle time exceeds the limit: with 12
  // hours, exactly 12 hours still passes and one second more does not.
  skew_ += by;
}

}  // namespace tarvik::http
