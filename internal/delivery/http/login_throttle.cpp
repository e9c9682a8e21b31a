#include "internal/delivery/http/login_throttle.h"

#include <algorithm>

#include "pkg/text/text.h"

namespace tarvik::http {

namespace {

std::string NameKey(const std::string& user_name) { return "u:" + text::ToLower(text::Trim(user_name)); }
std::string AddressKey(const std::string& address) { return "a:" + address; }

}  // namespace

std::chrono::steady_clock::time_point LoginThrottle::Now() const { return std::chrono::steady_clock::now() + skew_; }

std::chrono::seconds LoginThrottle::Wait(const std::string& user_name, const std::string& address) {
  std::lock_guard lock(mu_);
  auto now = Now();
  std::chrono::steady_clock::time_point until = now;
  for (const auto& key : {NameKey(user_name), AddressKey(address)}) {
    auto it = entries_.find(key);
    if (it != entries_.end()) until = std::max(until, it->second.until);
  }
  auto left = std::chrono::ceil<std::chrono::seconds>(until - now);
  return left.count() > 0 ? left : std::chrono::seconds(0);
}

void LoginThrottle::FailKey(const std::string& key, std::chrono::steady_clock::time_point now) {
  Entry& e = entries_[key];
  ++e.failures;
  e.last = now;
  if (e.failures < kFreeFailures) return;
  auto delay = kFirstDelay;
  for (int i = kFreeFailures; i < e.failures && delay < kMaxDelay; ++i) delay *= 2;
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
  FailKey(NameKey(user_name), now);
  FailKey(AddressKey(address), now);
}

void LoginThrottle::Succeeded(const std::string& user_name, const std::string& address) {
  std::lock_guard lock(mu_);
  entries_.erase(NameKey(user_name));
  entries_.erase(AddressKey(address));
}

void LoginThrottle::AdvanceForTest(std::chrono::seconds by) {
  std::lock_guard lock(mu_);
  skew_ += by;
}

}  // namespace tarvik::http
