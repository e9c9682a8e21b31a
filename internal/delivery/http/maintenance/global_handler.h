// The SQL console routes: POST /raw-query, /raw-query-sys and /raw-query-scv in
// the /api group, GET /raw-query-account (the console's database account) and
// POST /raw-query-check (how the console would read a statement), for
// administrators only. Every reply is HTTP 200.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class GlobalService;
}

namespace tarvik::http {

class GlobalHandler {
 public:
  explicit GlobalHandler(std::shared_ptr<service::GlobalService> svc);

  void RegisterRoutes(Routes& api);
  void RawQuery(Request& req, Response& res);
  void RawQuerySys(Request& req, Response& res);
  void RawQueryScv(Request& req, Response& res);
  // {"ready", "account", "problem", "by_server", "server_host",
  // "server_account", "matched", "statements"}: whether the console runs, which
  // entries MariaDB matched, and the statements that make its account (without
  // its password).
  void Account(Request& req, Response& res);
  // {"refusal", "change"}: why the console would refuse the body's `query`
  // (empty when it runs) and whether it runs as a change, so that the page says
  // a refusal before it asks about a change. Runs and records nothing.
  void Check(Request& req, Response& res);

 private:
  std::shared_ptr<service::GlobalService> svc_;
};

}  // namespace tarvik::http
