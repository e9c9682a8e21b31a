/*
 * Decides whether a request may reach its route and writes the refusal when it may not. Check and
 * Admits both ask Decide, which attaches the session of a live bearer token and then leaves the
 * answer to DecideForRole. Without a session, only the open routes get through, and the
 * configuration routes when asked from the server machine with the setup code. DecideForRole puts
 * the role's menus on req.session, where RequireRight reads them later, so the guard has to run
 * before a handler that calls RequireRight.
 */
#include "internal/delivery/http/access/access_guard.h"

#include "internal/delivery/http/access/route_menus.h"
#include "internal/delivery/http/access/setup_code.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {

AccessGuard::AccessGuard(std::shared_ptr<SessionStore> sessions) : sessions_(std::move(sessions)) {}

std::string BearerToken(const Request& req) {
  std::string h = req.Header("Authorization");
  // A header of just "Bearer " leaves an empty token, which Decide treats like none.
  if (h.size() < 7 || !HeaderEquals(std::string_view(h).substr(0, 7), "Bearer ")) return "";
  std::string t = h.substr(7);
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

bool AccessGuard::IsOpen(const std::string& method, const std::string& pattern) {
  bool read = method == "GET" || method == "HEAD";
  if (method == "POST" && pattern == "/api/auth/login") return true;
  return read && (pattern == "/api/health" || pattern == "/api/about" || pattern == "/api/tarvik/info" ||
                  pattern == "/api/config/setup");
}

bool AccessGuard::IsConfigRoute(const std::string& pattern) {
  return pattern == "/config" || pattern == "/api/config" || pattern == "/api/config/test";
}

namespace {

// "host" or "host:port" (IPv6 in brackets) naming loopback.
bool LocalAuthority(std::string_view a) {
  std::string h = text::ToLower(a);
  // Tested first, since the split at the first colon below would cut inside the brackets.
  if (h.starts_with("[::1]")) {
    h.erase(0, 5);
  } else {
    size_t colon = h.find(':');
    std::string name = h.substr(0, colon);
    // The whole name must match: "localhost:8080" leaves ":8080" for the port check, while a
    // longer name beginning with localhost is refused.
    if (name != "localhost" && name != "127.0.0.1") return false;
    h.erase(0, name.size());
  }
  if (h.empty()) return true;
  if (h.size() < 2 || h[0] != ':') return false;
  for (size_t i = 1; i < h.size(); ++i)
    if (h[i] < '0' || h[i] > '9') return false;
  return true;
}

}  // namespace

bool AccessGuard::NamesThisMachine(const Request& req) {
  if (!LocalAuthority(req.Header("Host"))) return false;
  // Looked up in the map to tell an absent Origin from a present one that is empty or "null",
  // which is refused below.
  if (req.headers.find("Origin") == req.headers.end()) return true;
  std::string origin = req.Header("Origin");
  std::string_view o = origin;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (o.size() > scheme.size() && text::ToLower(o.substr(0, scheme.size())) == scheme)
      return LocalAuthority(o.substr(scheme.size()));
  }
  return false;
}

bool AccessGuard::FromThisMachine(const Request& req) { return req.FromLoopback() && NamesThisMachine(req); }

bool AccessGuard::ConfigOpenTo(const Request& req) const {
  return FromThisMachine(req) && accepts_code_ && accepts_code_(req.Header(kSetupCodeHeader));
}

AccessGuard::Decision AccessGuard::DecideForRole(Request& req, const std::string& pattern,
                                                 const RouteMenus** route) const {
  if (!enforce_menus_ || req.session->IsAdmin()) return Decision::kAllowed;
  *route = MenusOfRoute(req.method, pattern, &req.params);
  // A route that has no right in the route table is left to the administrator.
  if (!*route || (*route)->shared) return *route ? Decision::kAllowed : Decision::kAdminOnly;
  bool read = req.method == "GET" || req.method == "HEAD";
  if ((*route)->menus.empty() && !(*route)->any_menu) return Decision::kAdminOnly;
  // Reading and writing part here: a role holding the settings page's menu may GET /config, but
  // its POST gets kAdminOnly.
  if ((*route)->admin_writes && !read) return Decision::kAdminOnly;
  if (!sessions_) return Decision::kNoMenu;
  req.session->menus = sessions_->RoleMenus(req.session->role_id);
  return HoldsMenu(**route, *req.session->menus) ? Decision::kAllowed : Decision::kNoMenu;
}

AccessGuard::Decision AccessGuard::Decide(Request& req, const std::string& pattern, const RouteMenus** route) const {
  if (std::string token = BearerToken(req); !token.empty() && sessions_) req.session = sessions_->Touch(token);
  // A live session is judged by its role alone, even on the server machine, and the setup code is
  // not asked for. The open routes pass here too, because the route table gives them a shared
  // right.
  if (req.session) return DecideForRole(req, pattern, route);
  if (IsOpen(req.method, pattern)) return Decision::kAllowed;
  if (IsConfigRoute(pattern) && FromThisMachine(req)) {
    // Only the code from the server's own folder opens it: an outage of the
    // databases never does. A session that ended is told so, and why.
    if (ConfigOpenTo(req)) return Decision::kAllowed;
    return BearerToken(req).empty() ? Decision::kNoSetupCode : Decision::kNoSession;
  }
  return Decision::kNoSession;
}

bool AccessGuard::Admits(Request& req, const std::string& pattern) const {
  const RouteMenus* route = nullptr;
  return Decide(req, pattern, &route) == Decision::kAllowed;
}

std::string NoMenuMessage(const RouteMenus& route) {
  std::string menus = GrantingMenus(route);
  // A right that lists no menus, such as the sidebar's, gets the bare message.
  return menus.empty() ? std::string(kMsgNoMenu) : std::string(kMsgNoMenu) + ": butuh menu " + menus;
}

bool RequireRight(const Request& req, Response& res, std::string_view right) {
  if (!req.session || req.session->IsAdmin() || !req.session->menus) return true;
  // An unknown right finds nothing and is refused as the administrator's.
  const RouteMenus* r = FindRight(right);
  if (r && HoldsMenu(*r, *req.session->menus)) return true;
  response::JSON(res, 403, "01", r ? NoMenuMessage(*r) : std::string(kMsgAdminOnly));
  return false;
}

bool AccessGuard::Check(Request& req, Response& res, const std::string& pattern) const {
  const RouteMenus* route = nullptr;
  switch (Decide(req, pattern, &route)) {
    case Decision::kAllowed:
      return true;
    case Decision::kNoSession:
      // A session an administrator ended says why, so the tab can tell its user.
      if (auto why = sessions_ ? sessions_->EndedReason(BearerToken(req)) : std::nullopt)
        response::JSON(res, 401, "01", kMsgSessionInvalid, nlohmann::json{{"reason", *why}});
      else
        response::JSON(res, 401, "01", kMsgSessionInvalid,
                       sessions_ ? nlohmann::json{{"server", sessions_->Started()}} : nlohmann::json(nullptr));
      return false;
    case Decision::kNoMenu:
      // route is set here: DecideForRole returns kNoMenu only after it has found the route's
      // right.
      response::JSON(res, 403, "01", NoMenuMessage(*route));
      return false;
    case Decision::kAdminOnly:
      response::JSON(res, 403, "01", kMsgAdminOnly);
      return false;
    case Decision::kNoSetupCode:
      response::JSON(res, 403, "01", kMsgSetupCode);
      return false;
  }
  return false;
}

}  // namespace tarvik::http
