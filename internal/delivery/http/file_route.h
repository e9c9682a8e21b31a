// The upload file routes: /api/uploads/{pdf,unstructured}/* and the same at /uploads.
#pragma once

#include <string>

#include "internal/delivery/http/api.h"

namespace tarvik::http {

// Serves the file named by the rest of the path (the route's "*") from `dir`,
// with Content-Length, Last-Modified, ranges and conditional requests. Names are
// cleaned first and cannot leave the folder; a missing name or a folder is 404.
Handler FileRoute(std::string dir);

}  // namespace tarvik::http
