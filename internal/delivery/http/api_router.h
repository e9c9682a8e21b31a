// The API router: the route table behind the middleware chain, with the access
// guard between route matching and the handler. NewRouter builds one; tests build
// one around their own routes (tests/support/httptest.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/delivery/http/access/access_guard.h"
#include "pkg/httpapi/api.h"
#include "internal/delivery/http/route_table.h"
#include "internal/delivery/http/access/session_store.h"

namespace tarvik::http {

// Register every route before the server starts; matching is read-only afterwards.
class ApiRouter {
 public:
  explicit ApiRouter(std::shared_ptr<SessionStore> sessions);

  Routes& Root() { return table_.Root(); }  // root routes and prefix mounts
  Routes& Api() { return *api_; }           // the "/api" group

  // The handler to serve: middleware, matching (404/405), guard, a body nested
  // deeper than utils::kMaxJSONNesting (400 "02") or holding more JSON values than its
  // route takes (413 "02"), route handler.
  // Valid as long as this ApiRouter lives.
  Handler Handle();

  std::shared_ptr<SessionStore> Sessions() const { return sessions_; }

  // A session whose role is not 1 reaches only the routes of its role's menus
  // (AccessGuard::EnforceRoleMenus). Call before the server starts.
  void EnforceRoleMenus() { guard_.EnforceRoleMenus(); }
  // Whether nobody can sign in (AccessGuard::SetupNeededWhile), and which setup
  // code opens the configuration routes to the server machine without a session
  // (AccessGuard::AcceptSetupCode). Call before the server starts.
  void SetupNeededWhile(std::function<bool()> nobody_can_sign_in) {
    guard_.SetupNeededWhile(std::move(nobody_can_sign_in));
  }
  void AcceptSetupCode(std::function<bool(const std::string&)> accepts) { guard_.AcceptSetupCode(std::move(accepts)); }
  bool NobodyCanSignIn() const { return guard_.NobodyCanSignIn(); }
  // "METHOD pattern" of every registered route that the menu table does not
  // list: only administrators reach those. Empty in a sound build.
  std::vector<std::string> RoutesWithoutMenus() const;
  // The same for the body limit table (route_bodies.h): those take a small form's body.
  std::vector<std::string> RoutesWithoutBodyLimit() const;
  // Every registered route as {method, pattern}, in registration order.
  std::vector<std::pair<std::string, std::string>> RegisteredRoutes() const;

  // For the server, before a body is read: the most body bytes the request may
  // send (its route's family, route_bodies.h), or 0 when there is no such route
  // or the guard refuses it.
  size_t BodyLimit(Request& req) const;

 private:
  void Dispatch(Request& req, Response& res);

  std::shared_ptr<SessionStore> sessions_;
  RouteTable table_;
  std::unique_ptr<Routes> api_;
  AccessGuard guard_;
};

}  // namespace tarvik::http
