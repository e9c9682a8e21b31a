#include "internal/delivery/http/api_router.h"

#include "internal/delivery/http/download_handler.h"
#include "internal/delivery/http/route_bodies.h"
#include "internal/delivery/http/middleware/middleware.h"
#include "internal/delivery/http/access/route_menus.h"
#include "pkg/errors/format.h"
#include "pkg/response/response.h"
#include "pkg/utils/download_scope.h"
#include "pkg/utils/json_shape.h"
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
      if (!RouteListed(m, r->pattern)) out.push_back(m + " " + r->pattern);
  }
  return out;
}

std::vector<std::string> ApiRouter::RoutesWithoutBodyLimit() const {
  std::vector<std::string> out;
  for (const auto* r : table_.All()) {
    std::vector<std::string> methods =
        r->method.empty() ? std::vector<std::string>{"POST", "PUT", "DELETE"} : std::vector<std::string>{r->method};
    for (const auto& m : methods)
      if (m != "GET" && !BodyLimitListed(m, r->pattern)) out.push_back(m + " " + r->pattern);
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
  const http::BodyLimit& limit = BodyLimitOf(req.method, found.route->pattern);
  if (!limit.upload) return limit.bytes;
  // The routes with a cap of their own (restores) are administrators' alone:
  // anyone else keeps the common cap and hears the refusal after it.
  std::string ct = text::ToLower(req.Header("Content-Type"));
  if (ct.starts_with("multipart/form-data") && found.route->upload_limit > 0 && req.session && req.session->IsAdmin())
    return found.route->upload_limit;
  return limit.bytes;
}

void ApiRouter::Dispatch(Request& req, Response& res) {
  if (req.body_status == 413) {
    response::JSON(res, 413, "02", "Ukuran request terlalu besar");
    return;
  }
  if (req.body_status == 408) {
    response::JSON(res, 408, "02", "Isi request tidak tiba tepat waktu");
    return;
  }
  if (req.body_status == 503) {
    response::JSON(res, 503, "99", "Server sedang sibuk, coba lagi sebentar lagi");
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
  // route's need, or holding more values than its route's, is refused before one does.
  const http::BodyLimit& limit = BodyLimitOf(req.method, found.route->pattern);
  // An upload's raw file is no document: its reader decides (utils::ReadUploadedFile).
  const bool file = limit.upload && !text::ToLower(req.Header("Content-Type")).starts_with("application/json");
  switch (utils::JSONShapeOf(req.body, utils::kMaxJSONNesting, file ? 0 : limit.values)) {
    case utils::JSONShape::kTooDeep:
      response::JSON(res, 400, "02", "Format request tidak valid");
      return;
    case utils::JSONShape::kTooManyValues:
      response::JSON(res, 413, "02",
                     fmt::Sprintf("Ukuran request terlalu besar: lebih dari %d nilai JSON", limit.values));
      return;
    case utils::JSONShape::kWithin:
      break;
  }
  // An export that waits for its turn says so to the session that asked, under
  // the id its page polls.
  utils::DownloadScope download(req.session ? req.session->token : "", req.Header(kDownloadIdHeader));
  found.route->handler(req, res);
}

}  // namespace tarvik::http
