// The composition root: builds every repository, service and handler, mounts
// their routes behind the middleware, and keeps holders of the main connection
// current across a reconnect.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkg/httpapi/api.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::http {

class SessionStore;

class Router {
 public:
  virtual ~Router() = default;
  // The root handler: the web UI server in front of the API router.
  virtual Handler Root() = 0;
  virtual std::shared_ptr<SessionStore> Sessions() = 0;
  // For ServerOptions::body_limit: the API router's decision before a body is read.
  virtual std::function<size_t(Request&)> BodyLimit() = 0;
  // "METHOD pattern" of every route that the menu table (access/route_menus.h) does not
  // list; only administrators reach those. Empty in a sound build.
  virtual std::vector<std::string> RoutesWithoutMenus() const = 0;
  // "METHOD pattern" of every route that takes a body and that the body limit
  // table (route_bodies.h) does not list: those take a small form. Empty in a sound build.
  virtual std::vector<std::string> RoutesWithoutBodyLimit() const = 0;
  // Every registered route as {method, pattern}; an empty method: every method.
  virtual std::vector<std::pair<std::string, std::string>> RegisteredRoutes() const = 0;
  // For ServerOptions::on_listening: the server holds `port` (the setup code is
  // written then, never by a start that finds the port taken).
  virtual void Listening(int port) = 0;
};

// Runs the start-up statements (dashboard, audit and task tables, the reporting
// database check in the background) and registers one reconnect listener.
std::shared_ptr<Router> NewRouter(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool);

}  // namespace tarvik::http
