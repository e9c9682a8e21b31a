// The API route table: method + pattern routes, route groups and prefix mounts,
// matched by our own code so that a known path with a wrong method answers 405.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// Built once before the server listens, then only read: Find is safe from many
// threads as long as nothing is registered any more.
class RouteTable {
 public:
  struct Route {
    std::string method;   // empty: every method
    std::string pattern;  // full pattern as registered, e.g. "/api/users/{userId}"
    Handler handler;
    size_t mount = 0;
    std::vector<std::string> segments;
    size_t upload_limit = 0;  // a multipart body's own cap; 0: the common one
  };

  struct Found {
    int status = 404;  // 200 (route set), 404 or 405
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
    std::string allow;  // for 405: the methods the path accepts
  };

  RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // Routes at the root. Group(prefix) on it creates a prefix mount: every path
  // equal to the prefix or below it goes only to that mount's routes, and of two
  // matching mounts the longer prefix wins. Groups of groups belong to the mount.
  Routes& Root() { return *root_; }

  // Matches a request. raw_path is the path as sent (escaped), without the query.
  // HEAD falls back to GET routes.
  Found Find(const std::string& method, const std::string& raw_path) const;

  // Every registered route, in registration order.
  std::vector<const Route*> All() const;

 private:
  class GroupRoutes;
  friend class GroupRoutes;
  void Add(const std::string& method, const std::string& full_pattern, Handler h, size_t mount,
           size_t upload_limit = 0);

  std::vector<std::unique_ptr<Route>> routes_;
  std::vector<std::string> mounts_;  // index = mount id; 0 is the root ("")
  std::unique_ptr<Routes> root_;
};

}  // namespace tarvik::http
