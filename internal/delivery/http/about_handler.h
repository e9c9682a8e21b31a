// GET /api/about (the about page) and GET /api/health (liveness and the
// databases). Both answer while every database is down.
#pragma once

#include "pkg/httpapi/api.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::http {

class AboutHandler {
 public:
  // 200 with {"appName","developerName","developerRole"}.
  static void GetAbout(Request& req, Response& res);
  // 200 with the envelope "00" "Healthy" and an empty list while the main and
  // system databases answer a ping; otherwise 503
  // "99" "Database tidak dapat dihubungi: <names>" with the list of their names.
  static void Health(const database::DBPool* pool, Request& req, Response& res);
};

}  // namespace tarvik::http
