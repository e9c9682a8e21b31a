#include "internal/delivery/http/api_router.h"

#include "internal/delivery/http/json_nesting.h"
#include "internal/delivery/http/middleware/middleware.h"
#include "internal/delivery/http/route_menus.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {

ApiRouter::ApiRouter(std::shared_ptr<SessionStore> sessions)
    : sessions_(std::move(sessions)), api_(table_.Root().Group("/api")), guard_(sessions_) {}

Handler ApiRouter::Handle() {
  return middleware::Chain([this](Request& req, Response& res) { Dispatch(req, res); });
}

std::vector<std::string> ApiRouter::RoutesWithoutMenus() const {
  std::vector<std::string> out;
  for (const auto* r : table_.All()) {
    // A route of every method must be listed for the methods a page may send.
    std::vector<std::string> methods = r->method.empty() ? std::vector<std::string>{"GET", "POST", "PUT", "DELETE"}
                                                         : std::vector<std::string>{r->method};
    for (const auto& m : methods)
      if (!MenusOfRoute(m, r->pattern)) out.push_back(m + " " + r->pattern);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ApiRouter::RegisteredRoutes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto* r : table_.All()) out.emplace_back(r->method, r->pattern);
  return out;
}

size_t ApiRouter::BodyLimit(Request& req) const {
  auto found = table_.Find(req.method, req.raw_path.empty() ? req.path : req.raw_path);
  if (found.status != 200) return 0;
  req.params = found.params;
  if (!guard_.Admits(req, found.route->pattern)) return 0;
  std::string ct = text::ToLower(req.Header("Content-Type"));
  bool multipart = ct.starts_with("multipart/form-data");
  // The routes with a cap of their own (restores) are administrators' alone:
  // anyone else keeps the common cap and hears the refusal after it.
  if (multipart && found.route->upload_limit > 0 && req.session && req.session->IsAdmin())
    return found.route->upload_limit;
  // Decided on the route that will run, never on the path as decoded: an escaped
  // slash keeps a segment whole for the router.
  bool upload =
      multipart || ct.starts_with("application/octet-stream") || found.route->pattern.ends_with("/raw-bulk-insert");
  return upload ? kMaxUploadBody : kMaxJSONBody;
}

void ApiRouter::Dispatch(Request& req, Response& res) {
  if (req.body_status == 413) {
    response::JSON(res, 413, "02", "Ukuran request terlalu besar");
    return;
  }
  if (req.body_status != 0) {
    response::JSON(res, 400, "02", "Format request tidak valid");
    return;
  }
  auto found = table_.Find(req.method, req.raw_path.empty() ? req.path : req.raw_path);
  if (found.status == 404) {
    res.Send(404, "404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  if (found.status == 405) {
    res.SetHeader("Allow", found.allow);
    res.Send(405, "405 method not allowed\n", "text/plain; charset=utf-8");
    return;
  }
  req.params = std::move(found.params);
  if (!guard_.Check(req, res, found.route->pattern)) return;
  // Every handler parses its body as a whole document; a body nested past any
  // route's need is refused before one does.
  if (!JSONNestingWithin(req.body)) {
    response::JSON(res, 400, "02", "Format request tidak valid");
    return;
  }
  found.route->handler(req, res);
}

}  // namespace tarvik::http
