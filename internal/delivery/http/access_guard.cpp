/*
 * Decides whether a request may reach a matched route. Admits first tries to turn the bearer token
 * into a session, then falls back to the open routes and the configuration routes, and Check adds
 * the 401 reply to a refusal. With a null session store no token yields a session.
 */
#include "internal/delivery/http/access_guard.h"

#include "pkg/response/response.h"

namespace tarvik::http {

AccessGuard::AccessGuard(std::shared_ptr<SessionStore> sessions) : sessions_(std::move(sessions)) {}

std::string BearerToken(const Request& req) {
  std::string h = req.Header("Authorization");
  // "Bearer " is 7 characters, so a header holding nothing more passes this test and still gives
  // an empty token.
  if (h.size() < 7 || !HeaderEquals(std::string_view(h).substr(0, 7), "Bearer ")) return "";
  std::string t = h.substr(7);
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

bool AccessGuard::IsOpen(const std::string& method, const std::string& pattern) {
  bool read = method == "GET" || method == "HEAD";
  if (method == "POST" && pattern == "/api/auth/login") return true;
  return read && (pattern == "/api/health" || pattern == "/api/about" || pattern == "/api/tarvik/info");
}

bool AccessGuard::IsConfigRoute(const std::string& pattern) {
  return pattern == "/config" || pattern == "/api/config" || pattern == "/api/config/test";
}

bool AccessGuard::Admits(Request& req, const std::string& pattern) const {
  // The lookup comes before the open routes are tried, so their handlers see a live session too.
  if (std::string token = BearerToken(req); !token.empty() && sessions_) req.session = sessions_->Touch(token);
  if (req.session) return true;
  if (IsOpen(req.method, pattern)) return true;
  // The peer address of the connection, never a forwarded header.
  return IsConfigRoute(pattern) && req.FromLoopback();
}

bool AccessGuard::Check(Request& req, Response& res, const std::string& pattern) const {
  if (Admits(req, pattern)) return true;
  response::JSON(res, 401, "01", kMsgSessionInvalid);
  return false;
}

}  // namespace tarvik::http
