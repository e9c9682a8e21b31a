// Who may reach an API route: a live session for every route, except the open
// ones (login, health, about, product info) and the configuration routes asked
// from the server machine itself, so the databases can be set up before any
// login can work.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/session_store.h"

namespace tarvik::http {

class AccessGuard {
 public:
  explicit AccessGuard(std::shared_ptr<SessionStore> sessions);

  // Sets req.session from "Authorization: Bearer <token>" when the token is live.
  // Returns true when the request may reach the route registered as `pattern`;
  // otherwise writes 401 "01" and returns false.
  bool Check(Request& req, Response& res, const std::string& pattern) const;
  // The same decision without a reply.
  bool Admits(Request& req, const std::string& pattern) const;

  static bool IsOpen(const std::string& method, const std::string& pattern);
  static bool IsConfigRoute(const std::string& pattern);
  // Whether a request without a session names the machine itself: its Host is
  // localhost, 127.0.0.1 or [::1] (any port), and its Origin is absent or one of
  // those. A page using DNS rebinding reaches loopback under its own name.
  static bool NamesThisMachine(const Request& req);

 private:
  std::shared_ptr<SessionStore> sessions_;
};

// The bearer token of the request, or empty.
std::string BearerToken(const Request& req);

}  // namespace tarvik::http
