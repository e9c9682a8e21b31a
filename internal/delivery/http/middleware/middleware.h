// The steps in front of every API route, outermost first: request id, real client
// address, request log, panic recovery, request deadline, CORS, no-cache.
// Each step takes the next handler and returns one that does its work and calls it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pkg/httpapi/api.h"

namespace tarvik::middleware {

using http::Handler;

// Takes X-Request-Id when sent, else a process-unique id (host/prefix-000001).
Handler RequestID(Handler next);

// The first of True-Client-IP, X-Real-IP, X-Forwarded-For (text before the first
// comma) that reads as an IP address becomes req.real_ip. req.remote_addr, the
// connection's own peer, is never changed: access decisions use it.
Handler RealIP(Handler next);

// One line per request once the rest of the chain returned: on standard output,
// or, in a program without a console (the windowed Windows program, whose
// standard streams go nowhere), in the log file with the other log lines.
Handler RequestLogger(Handler next);
// Whether the request lines go to the log file; by default whether the program
// is windowed (osx::Windowed).
void SetRequestLogToLogFile(bool to_log_file);
// Tests capture the lines here instead (null restores the switch above).
void SetRequestLogSinkForTest(std::function<void(const std::string&)> sink);

// A thrown exception becomes HTTP 500 with an empty body, logged with its text on
// standard error; the server goes on serving.
Handler Recoverer(Handler next);

// Sets req.deadline `after` ahead. The handler is never interrupted; when it
// returns after the deadline having written nothing, the reply becomes 504.
std::function<Handler(Handler)> Timeout(std::chrono::steady_clock::duration after);

struct CorsOptions {
  std::vector<std::string> allowed_methods{"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
  std::vector<std::string> exposed_headers{"Link", "Content-Disposition"};
  bool allow_credentials = true;
  int max_age = 300;
};
// The server's own origin as a browser names it: "http://" and the Host header,
// lower-cased.
std::string OwnOrigin(const http::Request& req);

inline constexpr const char* kMsgCrossSite = "Akses ditolak: permintaan dari situs lain";

// Answers preflight requests itself (200, empty body); adds the CORS headers to
// the others. Only the server's own origin gets CORS headers. A request that
// changes state (any method but GET, HEAD, OPTIONS) whose Origin, or Referer
// when no Origin is sent, is present and is not the own origin gets 403 "01"
// "Akses ditolak: permintaan dari situs lain" and is logged.
std::function<Handler(Handler)> Cors(CorsOptions opts);

// Cache-Control, Pragma and Expires that forbid caching, then the next handler.
Handler NoCacheMiddleware(Handler next);

// The whole chain around `next`, in the order above, with the server's settings
// (30-minute deadline, the CORS options above).
Handler Chain(Handler next);

}  // namespace tarvik::middleware
