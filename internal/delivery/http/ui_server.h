// The web UI server: the one handler the HTTP server serves. API paths go to the
// API router; every other path is a file of the single-page UI, or its index.html
// so that the browser's own router takes over.
#pragma once

#include <string>
#include <vector>

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// Takes the API handler and extra candidate UI folders (tried before "dist",
// "../frontend-ovra/dist", "web/dist" and "public", relative to the working
// folder). The first folder holding index.html is served from disk; without one,
// the files embedded at build time. The choice is fixed here, once. Never fails.
Handler RegisterSpaRoutes(Handler api, const std::vector<std::string>& extra_folders = {});

// True for paths that belong to the API router: "/api…", "/uploads/…", "/config".
bool IsAPIPath(const std::string& decoded_path);

// The request path cleaned lexically ("." and ".." resolved, never above the
// root, repeated slashes merged), without its leading slash; "" for the root.
std::string CleanRelative(const std::string& decoded_path);

}  // namespace tarvik::http
