/*
 * Keeps failure counts in one map under two kinds of key, a name at an address and an address
 * alone, and gives each a time before which Wait reports a delay. Failed sweeps stale entries,
 * then raises both counts; Succeeded drops only the name's entry. The public methods take the
 * mutex, and FailKey and Sweep expect it to be held already.
 */
#include "internal/delivery/http/login_throttle.h"

#include <algorithm>

#include "pkg/text/text.h"

namespace tarvik::http {

namespace {

// No user name is this long; the cut keeps a huge typed name from being held
// as a key for a quarter of an hour.
constexpr size_t kMaxNameBytes = 256;

// Trimming and lowering make " Budi" and "budi" share one count.
std::string NameKey(const std::string& user_name, const std::string& address) {
  return "n:" + address + "\n" + std::string(text::CutToBytes(text::ToLower(text::Trim(user_name)), kMaxNameBytes));
}
std::string AddressKey(const std::string& address) { return "a:" + address; }

}  // namespace

std::chrono::steady_clock::time_point LoginThrottle::Now() const { return std::chrono::steady_clock::now() + skew_; }

std::chrono::seconds LoginThrottle::Wait(const std::string& user_name, const std::string& address) {
  std::lock_guard lock(mu_);
  auto now = Now();
  std::chrono::steady_clock::time_point until = now;
  for (const auto& key : {NameKey(user_name, address), AddressKey(address)}) {
    auto it = entries_.find(key);
    if (it != entries_.end()) until = std::max(until, it->second.until);
  }
  // Rounded up, because 0.2 s cut down to zero would read as "may be checked now".
  auto left = std::chrono::ceil<std::chrono::seconds>(until - now);
  return left.count() > 0 ? left : std::chrono::seconds(0);
}

void LoginThrottle::FailKey(const std::string& key, int free_failures, std::chrono::steady_clock::time_point now) {
  Entry& e = entries_[key];
  ++e.failures;
  e.last = now;
  if (e.failures < free_failures) return;
  auto delay = kFirstDelay;
  // With five free failures the fifth waits 1 s, the sixth 2 s, the eighth 8 s. Doubling stops at
  // 1024 s, which min brings down to 900, so a huge count cannot overflow the delay.
  for (int i = free_failures; i < e.failures && delay < kMaxDelay; ++i) delay *= 2;
  e.until = now + std::min(delay, kMaxDelay);
}

void LoginThrottle::Sweep(std::chrono::steady_clock::time_point now) {
  // A name or address quiet for longer than the longest delay starts afresh.
  std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.last > kMaxDelay && now >= kv.second.until; });
}

void LoginThrottle::Failed(const std::string& user_name, const std::string& address) {
  std::lock_guard lock(mu_);
  auto now = Now();
  Sweep(now);
  FailKey(NameKey(user_name, address), kFreeFailures, now);
  FailKey(AddressKey(address), kFreeAddressFailures, now);
}

void LoginThrottle::Succeeded(const std::string& user_name, const std::string& address) {
  std::lock_guard lock(mu_);
  entries_.erase(NameKey(user_name, address));
}

void LoginThrottle::AdvanceForTest(std::chrono::seconds by) {
  std::lock_guard lock(mu_);
  skew_ += by;
}

}  // namespace tarvik::http
