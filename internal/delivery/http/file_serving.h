// Serving a file from disk with Content-Length, Last-Modified, single byte ranges
// and conditional requests. Used by the server adapter for Response::SendFile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// What to send for a file request: status, headers to add, and the byte range.
struct FilePlan {
  int status = 200;     // 200, 206, 304, 404, 412 or 416
  uint64_t offset = 0;  // first byte to send
  uint64_t length = 0;  // bytes to send (0 for 304/404/416)
  uint64_t size = 0;    // size of the whole file
  Headers headers;      // Last-Modified, Accept-Ranges, Content-Range
};

// Decides the reply for `path` from the request's method and headers.
FilePlan PlanFile(const Request& req, const std::string& path);

// RFC 7231 date ("Mon, 14 Dec 2026 13:51:40 GMT") of Unix seconds, and back.
std::string HTTPDate(int64_t unix_seconds);
std::optional<int64_t> ParseHTTPDate(const std::string& text);

}  // namespace tarvik::http
