// The upload file routes: /api/uploads/{pdf,unstructured}/* and the same at /uploads.
#pragma once

#include <string>

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// Serves the file named by the rest of the path (the route's "*") from `dir`,
// with Content-Length, Last-Modified, ranges and conditional requests. Names are
// cleaned first and cannot leave the folder; a missing name, a folder or a name
// with a control character is 404. The content type is the stored file's own
// (StoredContentType), never the one the requested suffix suggests.
Handler FileRoute(std::string dir);

// The content type of a stored upload from its first bytes: PDF, PNG, JPEG, GIF,
// an office file (a ZIP whose own name says which) or ZIP; anything else is
// "application/octet-stream".
std::string StoredContentType(const std::string& path);

}  // namespace tarvik::http
