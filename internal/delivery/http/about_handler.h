// GET /api/about (the about page) and GET /api/health (liveness). Neither reads
// the request, the configuration or a database, so both answer while every
// database is down.
#pragma once

#include "pkg/httpapi/api.h"

namespace tarvik::http {

class AboutHandler {
 public:
  // 200 with {"appName","developerName","developerRole"}.
  static void GetAbout(Request& req, Response& res);
  // 200 with the envelope "00" "Healthy" and an empty list.
  static void Health(Request& req, Response& res);
};

}  // namespace tarvik::http
