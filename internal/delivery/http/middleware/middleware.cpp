/*
 * Wraps a handler in layers that each do their work around a call to the next. On the way in a
 * request gets its id, client address and deadline, and the origin check answers it or lets it
 * through. On the way out a late, unwritten reply becomes 504, an exception becomes 500, and the
 * log line comes last. The layers share data through the Request and Response: the logger reads
 * the id and address set further out. The log destination and test sink are process-wide, behind
 * an atomic and a mutex.
 */
#include "internal/delivery/http/middleware/middleware.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <iostream>
#include <mutex>
#include <random>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::middleware {

namespace {

// Accepts exactly four decimal parts of 0 to 255 without leading zeros: "0" passes, "01" and "256"
// do not.
bool IsIPv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  // The bound is `<=` so that text ending in a dot gets one more round, whose empty part is
  // refused.
  while (i <= s.size()) {
    size_t dot = s.find('.', i);
    if (dot == std::string_view::npos) dot = s.size();
    std::string_view p = s.substr(i, dot - i);
    // The limit of three digits also keeps `v` at 999 or less, so it cannot overflow.
    if (p.empty() || p.size() > 3) return false;
    int v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255 || (p.size() > 1 && p[0] == '0')) return false;
    ++parts;
    i = dot + 1;
    if (dot == s.size()) break;
  }
  return parts == 4;
}

// Counts the groups of up to four hex digits. Without "::" there must be exactly eight; with it
// fewer than eight, since "::" stands for at least one group of zeros.
bool IsIPv6(std::string_view s) {
  if (s.size() < 2) return false;
  size_t dbl = s.find("::");
  // Searching from one past the first match also finds an overlapping pair, so ":::" is refused as
  // well as two separate "::".
  if (dbl != std::string_view::npos && s.find("::", dbl + 1) != std::string_view::npos) return false;
  int groups = 0;
  size_t i = 0;
  bool v4_tail = false;
  while (i < s.size()) {
    if (s.substr(i, 2) == "::") {
      i += 2;
      continue;
    }
    size_t colon = s.find(':', i);
    std::string_view g = s.substr(i, colon == std::string_view::npos ? std::string_view::npos : colon - i);
    // Dotted IPv4 notation is accepted only as the last piece, where it fills 32 bits and so
    // counts as two groups of 16.
    if (colon == std::string_view::npos && g.find('.') != std::string_view::npos) {
      if (!IsIPv4(g)) return false;
      groups += 2;
      v4_tail = true;
      break;
    }
    if (g.empty() || g.size() > 4) return false;
    for (char c : g)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    ++groups;
    if (colon == std::string_view::npos) break;
    i = colon;
    // A single colon is stepped over, but "::" is left in place for the top of the loop; that is
    // how "1::" ends properly while "1:" is refused below.
    if (s.substr(i, 2) != "::") ++i;
    if (i == s.size()) return false;  // trailing single colon
  }
  (void)v4_tail;
  if (dbl == std::string_view::npos) return groups == 8;
  return groups < 8;
}

bool IsIP(std::string_view s) { return IsIPv4(s) || IsIPv6(s); }

// Ten characters from the 62 in kAlpha; the modulus must follow the length of that string.
std::string RandomPrefix() {
  static const char* kAlpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 10; ++i) out.push_back(kAlpha[rd() % 62]);
  return out;
}

std::string HostName() {
  std::string h = osx::Getenv("HOSTNAME");
  if (h.empty()) h = osx::Getenv("COMPUTERNAME");
  if (h.empty()) h = "localhost";
  return h;
}

// Guards g_sink, which may be replaced while request threads are logging.
std::mutex g_sink_mu;
std::function<void(const std::string&)> g_sink;
// -1: as the program is built (osx::Windowed); 0: standard output; 1: the log file.
std::atomic<int> g_to_log_file{-1};

std::string Now() { return osx::FormatJakartaNow("%Y/%m/%d %H:%M:%S WIB"); }

// `line` without its date and time, which each way out puts in front.
void EmitLogLine(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(g_sink_mu);
    // Copied under the lock and called outside it, so a slow sink holds up no other thread and one
    // that replaces the sink does not deadlock.
    sink = g_sink;
  }
  if (sink) {
    sink(Now() + " " + line);
    return;
  }
  const int to_file = g_to_log_file.load();
  // A negative setting defers to osx::Windowed(); otherwise 1 means the log file and 0 falls
  // through to standard output.
  if (to_file < 0 ? osx::Windowed() : to_file == 1) {
    // The logger writes the same date and time in front.
    logger::Print(line);
    return;
  }
  // Keeps the lines of concurrent requests from mixing on standard output.
  static std::mutex out_mu;
  std::lock_guard lock(out_mu);
  std::cout << Now() << ' ' << line << '\n' << std::flush;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

Handler RequestID(Handler next) {
  // Prefix and counter are static, so all handlers wrapped by this function number their requests
  // from one sequence.
  static const std::string prefix = HostName() + "/" + RandomPrefix();
  static std::atomic<uint64_t> counter{0};
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    std::string id = req.Header("X-Request-Id");
    if (id.empty()) id = fmt::Sprintf("%s-%06d", prefix, ++counter);
    req.request_id = id;
    next(req, res);
  };
}

Handler RealIP(Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    if (req.real_ip.empty()) req.real_ip = req.remote_addr;
    std::string ip;
    // Only the first non-empty header is considered. If its text is not an IP address, the later
    // headers are not tried and real_ip keeps its earlier value.
    if (auto v = req.Header("True-Client-IP"); !v.empty()) {
      ip = v;
    } else if (auto v2 = req.Header("X-Real-IP"); !v2.empty()) {
      ip = v2;
    } else if (auto v3 = req.Header("X-Forwarded-For"); !v3.empty()) {
      // A list such as "a, b" gives "a"; without a comma, find returns npos and the whole text is
      // taken.
      ip = v3.substr(0, v3.find(','));
    }
    ip = text::Trim(ip);
    if (!ip.empty() && IsIP(ip)) req.real_ip = ip;
    next(req, res);
  };
}

void SetRequestLogToLogFile(bool to_log_file) { g_to_log_file = to_log_file ? 1 : 0; }

void SetRequestLogSinkForTest(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(g_sink_mu);
  g_sink = std::move(sink);
}

Handler RequestLogger(Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    // The steady clock does not jump when the system time is set. Microseconds are divided by 1000
    // for the line, so 1500 prints as 1.500ms.
    auto start = std::chrono::steady_clock::now();
    next(req, res);
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // A streamed body or a file is written after this line; its size is not known here.
    std::string line = fmt::Sprintf("[%s] \"%s http://%s%s %s\" from %s - %d %dB in %.3fms", req.request_id,
                                    req.method, req.Header("Host"), req.target, req.protocol, req.real_ip, res.status,
                                    static_cast<int64_t>(res.body.size()), static_cast<double>(us) / 1000.0);
    EmitLogLine(line);
  };
}

Handler Recoverer(Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    std::string what;
    try {
      next(req, res);
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
    std::cerr << "panic: " << what << "\n  request " << req.method << " " << req.path << " [" << req.request_id << "]\n"
              << std::flush;
    if (http::HeaderEquals(req.Header("Connection"), "Upgrade")) return;
    res.Reset(500);
  };
}

std::function<Handler(Handler)> Timeout(std::chrono::steady_clock::duration after) {
  return [after](Handler next) -> Handler {
    return [after, next = std::move(next)](http::Request& req, http::Response& res) {
      req.deadline = std::chrono::steady_clock::now() + after;
      // Run after the handler, as nothing interrupts it. A reply already written is kept however
      // late it is; only an unwritten one gets the 504.
      auto late = [&] {
        if (std::chrono::steady_clock::now() >= req.deadline && !res.Written()) res.status = 504;
      };
      try {
        next(req, res);
      } catch (...) {
        late();
        throw;
      }
      late();
    };
  };
}

namespace {

// The scheme, host and port of a URL ("http://host:port"), lower-cased; empty
// when it has none.
std::string OriginOf(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  size_t end = url.find_first_of("/?#", scheme + 3);
  return text::ToLower(url.substr(0, end == std::string_view::npos ? url.size() : end));
}

bool ChangesState(const std::string& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

}  // namespace

// The scheme is fixed to http, so an origin with another scheme does not match even on the same
// host and port.
std::string OwnOrigin(const http::Request& req) { return text::ToLower("http://" + req.Header("Host")); }

// Works in three steps whose order matters: preflights are answered without calling `next`,
// cross-site changes are refused, and only then are headers added and the handler run.
std::function<Handler(Handler)> Cors(CorsOptions opts) {
  return [opts](Handler next) -> Handler {
    return [opts, next = std::move(next)](http::Request& req, http::Response& res) {
      auto allowed = [&](const std::string& m) {
        std::string up = text::ToUpper(m);
        if (up == "OPTIONS") return true;
        return std::find(opts.allowed_methods.begin(), opts.allowed_methods.end(), up) != opts.allowed_methods.end();
      };
      std::string origin = req.Header("Origin");
      bool own = !origin.empty() && text::ToLower(origin) == OwnOrigin(req);
      std::string want = req.Header("Access-Control-Request-Method");
      if (req.method == "OPTIONS" && !origin.empty() && !want.empty()) {
        res.headers.emplace("Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
        // A preflight from elsewhere also gets 200 but without the allow headers, and the browser
        // then withholds the real request.
        if (own && allowed(want)) {
          res.SetHeader("Access-Control-Allow-Origin", origin);
          res.SetHeader("Access-Control-Allow-Methods", text::ToUpper(want));
          std::vector<std::string> hs;
          std::string raw = req.Header("Access-Control-Request-Headers");
          size_t pos = 0;
          // Splits the requested names at commas, trims them and drops empty ones: "X-A, ,X-B" is
          // sent back as "X-A, X-B".
          while (pos < raw.size()) {
            size_t comma = raw.find(',', pos);
            if (comma == std::string::npos) comma = raw.size();
            std::string h(text::Trim(std::string_view(raw).substr(pos, comma - pos)));
            if (!h.empty()) hs.push_back(h);
            pos = comma + 1;
          }
          if (!hs.empty()) res.SetHeader("Access-Control-Allow-Headers", Join(hs));
          if (opts.allow_credentials) res.SetHeader("Access-Control-Allow-Credentials", "true");
          if (opts.max_age > 0) res.SetHeader("Access-Control-Max-Age", std::to_string(opts.max_age));
        }
        res.status = 200;
        return;
      }
      // A page of another site may not change anything here: a browser sends
      // some cross-site POSTs without asking first, and the loopback exemption
      // of the configuration routes would let a page opened on the server
      // machine rewrite the configuration. The Referer stands in when a browser
      // sends no Origin.
      if (ChangesState(req.method)) {
        std::string from = !origin.empty() ? text::ToLower(origin) : OriginOf(req.Header("Referer"));
        std::string referer = req.Header("Referer");
        // With neither header the request passes, as from clients that are not browsers. A Referer
        // without "://" yields an empty origin and is refused, and so is the literal Origin
        // "null".
        if ((!origin.empty() || !referer.empty()) && from != OwnOrigin(req)) {
          logger::Printf("⛔ Permintaan lintas situs ditolak: %s %s dari %s", req.method, req.path,
                         origin.empty() ? from : origin);
          response::JSON(res, 403, "01", kMsgCrossSite);
          return;
        }
      }
      res.headers.emplace("Vary", "Origin");
      if (own && allowed(req.method)) {
        // The origin is echoed as sent because browsers reject the wildcard "*" on requests with
        // credentials.
        res.SetHeader("Access-Control-Allow-Origin", origin);
        if (!opts.exposed_headers.empty()) res.SetHeader("Access-Control-Expose-Headers", Join(opts.exposed_headers));
        if (opts.allow_credentials) res.SetHeader("Access-Control-Allow-Credentials", "true");
      }
      next(req, res);
    };
  };
}

Handler NoCacheMiddleware(Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    res.SetHeader("Cache-Control", "no-cache, no-store, must-revalidate");
    res.SetHeader("Pragma", "no-cache");
    res.SetHeader("Expires", "0");
    next(req, res);
  };
}

// Built from the inside out: the last wrapper applied runs first. Recoverer sits inside
// RequestLogger so that a failed request is still logged, with its 500. NoCacheMiddleware sits
// inside Cors, so preflight and cross-site replies do not get its headers.
Handler Chain(Handler next) {
  Handler h = NoCacheMiddleware(std::move(next));
  h = Cors(CorsOptions{})(std::move(h));
  h = Timeout(std::chrono::minutes(30))(std::move(h));
  h = Recoverer(std::move(h));
  h = RequestLogger(std::move(h));
  h = RealIP(std::move(h));
  h = RequestID(std::move(h));
  return h;
}

}  // namespace tarvik::middleware
