// The platform seen from outside: route table, guard and middleware over a socket.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "internal/delivery/http/access/access_guard.h"
#include "internal/delivery/http/middleware/middleware.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/os.h"
#include "pkg/response/response.h"
#include "tests/support/httptest.h"

namespace tarvik {
namespace {

using http::Request;
using http::Response;
using testsupport::TestServer;

// Sends back the method, path and captured parameters, so a case can tell from the body what the
// router matched. The path is the decoded one: a request for /api/users/a%20b comes back as
// "/api/users/a b" with userId "a b".
void Echo(Request& q, Response& r) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [k, v] : q.params) params[k] = v;
  response::JSON(r, 200, "00", q.method + " " + q.path, params);
}

// Patterns on `api` are reached under /api, those on `root` exactly as written. The guard and
// middleware tests share this table, so a changed route can break cases in several of them.
TestServer::Mount SampleRoutes() {
  return [](http::Routes& api, http::Routes& root) {
    api.Get("/health", [](Request&, Response& r) { response::JSON(r, 200, "00", "Healthy", nlohmann::json::array()); });
    auto users = api.Group("/users");
    users->Get("/", Echo);
    users->Put("/{userId}", Echo);
    api.Get("/roles/{roleId}/permissions", Echo);
    api.Post("/roles/{roleId}/permissions", Echo);
    api.Get("/roles/me/permissions", Echo);
    api.Any("/uploads/pdf/*", Echo);
    // The wrapper covers this one handler: a valid session without the administrator role gets 403
    // here while it still gets 200 on /api/users.
    api.Post("/admin/thing", http::AdminOnly(Echo));
    api.Get("/boom", [](Request&, Response&) -> void { throw std::runtime_error("boom"); });
    api.Post("/auth/login", Echo);
    api.Get("/config", Echo);
    // The configuration is mounted on both sides, so the guard has to treat /config and
    // /api/config alike.
    root.Get("/config", Echo);
    root.Post("/config", Echo);
    auto slik = root.Group("/api/slik");
    slik->Get("/{segment}/{a}/{b}", Echo);
    // Overlaps the mount above on purpose. GET /api/slik/hitung/f01/hitung would fit
    // "/{segment}/{a}/{b}" there, yet 405 is expected, because the longer prefix takes the request
    // and there is no falling back to the shorter mount.
    auto hitung = root.Group("/api/slik/hitung");
    hitung->Post("/{kode}/hitung", Echo);
  };
}

TEST(RouteTable, MatchesPatternsGroupsAndMounts) {
  TestServer srv(SampleRoutes());
  // With an administrator's session on each request, the statuses below come from the route table
  // and not from a refusal by the guard.
  auto auth = srv.Auth(srv.AdminToken());
  struct Case {
    std::string method, path;
    int status;
    std::string message;  // responseMessage when 200
    // Name and expected value of one captured parameter; an empty name skips that check. The
    // wildcard's capture is stored under "*".
    std::string param, value;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"GET", "/api/users", 200, "GET /api/users", "", ""},
      {"GET", "/api/users/", 200, "GET /api/users/", "", ""},
      {"PUT", "/api/users/42", 200, "PUT /api/users/42", "userId", "42"},
      {"PUT", "/api/users/a%20b", 200, "PUT /api/users/a b", "userId", "a b"},
      {"GET", "/api/health/", 404, "", "", ""},
      {"GET", "/api/nope", 404, "", "", ""},
      {"GET", "/apix", 404, "", "", ""},
      {"DELETE", "/api/users", 405, "", "", ""},
      {"POST", "/api/health", 405, "", "", ""},
      {"GET", "/api/roles/7/permissions", 200, "GET /api/roles/7/permissions", "roleId", "7"},
      {"GET", "/api/roles/me/permissions", 200, "GET /api/roles/me/permissions", "", ""},
      {"DELETE", "/api/uploads/pdf/a/b.pdf", 200, "DELETE /api/uploads/pdf/a/b.pdf", "*", "a/b.pdf"},
      // The longer mount wins even where the shorter one has a matching pattern.
      {"POST", "/api/slik/hitung/f01/hitung", 200, "POST /api/slik/hitung/f01/hitung", "kode", "f01"},
      {"GET", "/api/slik/hitung/f01/hitung", 405, "", "", ""},
      {"GET", "/api/slik/d01/x/y", 200, "GET /api/slik/d01/x/y", "segment", "d01"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = srv.Request(c.method, c.path, "", auth);
    // Stops at the first wrong status, since the checks after it read a body that only makes sense
    // for the expected one.
    ASSERT_EQ(r.status, c.status) << r.body;
    // The middleware runs for 404 and 405 as well.
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache, no-store, must-revalidate");
    if (c.status != 200) continue;
    auto j = r.Json();
    EXPECT_EQ(j["responseMessage"], c.message);
    if (!c.param.empty()) {
      EXPECT_EQ(j["responseData"][c.param], c.value);
    }
  }
}

// One case below sends this code with only its last letter changed, which must be refused like no
// code at all.
constexpr const char* kCode = "ABCD-EFGH-JKLM-NPQR";

TEST(AccessGuard, RefusesWithoutSessionAndNonAdmins) {
  TestServer srv(SampleRoutes());
  // Replaces the server's code check with an exact comparison, so the cases decide which code is
  // right.
  srv.AcceptSetupCode([](const std::string& c) { return c == kCode; });
  std::string user = srv.UserToken(2), admin = srv.AdminToken();
  // The third case passes the token bare in Authorization, without the "Bearer " scheme, and must
  // count as having no session. Where `message` is empty, only the status and responseCode are
  // compared.
  struct Case {
    std::string method, path;
    http::Headers headers;
    int status;
    std::string code, message;
  };
  http::Headers forwarded = {{"X-Forwarded-For", "10.1.2.3"}, {"X-Setup-Code", kCode}};
  // Takes the headers by value and adds the right code, so a 401 in those cases is due to Host or
  // Origin and not to a missing code.
  auto code = [](http::Headers h) {
    h.emplace("X-Setup-Code", kCode);
    return h;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"GET", "/api/users", {}, 401, "01", "Sesi tidak valid, silakan login kembali"},
      {"GET", "/api/users", TestServer::Auth("deadbeef"), 401, "01", "Sesi tidak valid, silakan login kembali"},
      {"GET", "/api/users", {{"Authorization", user}}, 401, "01", "Sesi tidak valid, silakan login kembali"},
      {"GET", "/api/users", TestServer::Auth(user), 200, "00", ""},
      {"POST", "/api/admin/thing", TestServer::Auth(user), 403, "01", "Akses ditolak: hanya administrator"},
      {"POST", "/api/admin/thing", TestServer::Auth(admin), 200, "00", ""},
      {"GET", "/api/health", {}, 200, "00", "Healthy"},
      {"POST", "/api/auth/login", {}, 200, "00", ""},
      // Loopback peers with the setup code reach the configuration routes; forwarded headers change nothing.
      {"GET", "/config", forwarded, 200, "00", ""},
      {"GET", "/api/config", code({}), 200, "00", ""},
      {"GET", "/api/config", code({{"Host", "[::1]:5"}, {"Origin", "http://localhost:5"}}), 200, "00", ""},
      // Without the code, or with another, nothing: whatever the databases' state.
      {"GET", "/api/config", {}, 403, "01", http::kMsgSetupCode},
      {"POST", "/config", {{"X-Setup-Code", "ABCD-EFGH-JKLM-NPQS"}}, 403, "01", http::kMsgSetupCode},
      {"GET", "/api/config", {{"X-Setup-Code", ""}}, 403, "01", http::kMsgSetupCode},
      // A page that rebinds its own name to loopback sends that name as Host and Origin.
      {"GET", "/api/config", code({{"Host", "rebind.example:8080"}}), 401, "01", "Sesi tidak valid, silakan login kembali"},
      {"GET", "/config", code({{"Host", "127.0.0.1.rebind.example"}}), 401, "01", ""},
      {"GET", "/config", code({{"Host", "rebind.example"}, {"Origin", "http://rebind.example"}}), 401, "01", ""},
      {"POST", "/config", code({{"Host", "rebind.example:80"}, {"Origin", "http://rebind.example:80"}}), 401, "01", ""},
      {"GET", "/api/config", code({{"Host", "localhost"}, {"Origin", "http://rebind.example"}}), 401, "01", ""},
      {"GET", "/api/config", code({{"Host", "localhost"}, {"Origin", "null"}}), 401, "01", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = srv.Request(c.method, c.path, "", c.headers);
    ASSERT_EQ(r.status, c.status) << r.body;
    auto j = r.Json();
    EXPECT_EQ(j["responseCode"], c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(j["responseMessage"], c.message);
    }
  }
}

// The setup code opens the configuration routes to the server machine
// whether or not someone can sign in, and nothing else does; with a session
// they are the administrator's.
TEST(AccessGuard, OnlyTheSetupCodeOpensTheConfigurationWithoutASession) {
  TestServer srv(SampleRoutes());
  srv.AcceptSetupCode([](const std::string& c) { return c == kCode; });
  std::string admin = srv.AdminToken();
  // The last case is the other way in: an administrator's session with no setup code at all.
  struct Case {
    std::string method, path;
    http::Headers headers;
    int status;
    std::string message;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"GET",  "/api/config", {{"X-Setup-Code", kCode}}, 200, ""},
      {"POST", "/config", {{"X-Setup-Code", kCode}}, 200, ""},
      {"GET",  "/api/config", {}, 403, http::kMsgSetupCode},
      {"POST", "/config", {}, 403, http::kMsgSetupCode},
      {"GET",  "/config", {{"X-Forwarded-For", "127.0.0.1"}}, 403, http::kMsgSetupCode},
      // Another name for the machine is no session either.
      {"GET",  "/api/config", {{"Host", "rebind.example"}, {"X-Setup-Code", kCode}}, 401,
       "Sesi tidak valid, silakan login kembali"},
      {"GET",  "/api/config", TestServer::Auth(admin), 200, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = srv.Request(c.method, c.path, "", c.headers);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.Json()["responseMessage"], c.message);
    }
  }
}

// Moves the session store's clock instead of sleeping. At 11 hours the session is still good; 12
// hours and one second after that last use it is refused.
TEST(AccessGuard, SessionExpiresAfterIdleTime) {
  TestServer srv(SampleRoutes());
  std::string token = srv.UserToken(2);
  EXPECT_EQ(srv.Get("/api/users", TestServer::Auth(token)).status, 200);
  srv.Sessions()->AdvanceForTest(std::chrono::hours(11));
  EXPECT_EQ(srv.Get("/api/users", TestServer::Auth(token)).status, 200);  // use refreshes it
  srv.Sessions()->AdvanceForTest(std::chrono::hours(12) + std::chrono::seconds(1));
  EXPECT_EQ(srv.Get("/api/users", TestServer::Auth(token)).status, 401);
  // This token was refused just above, so Remove has to cope with one that is no longer live. The
  // next lines show that removal ends a fresh session at once, without any time passing.
  srv.Sessions()->Remove(token);
  std::string other = srv.UserToken(2);
  srv.Sessions()->Remove(other);
  EXPECT_EQ(srv.Get("/api/users", TestServer::Auth(other)).status, 401);
}

// The handler throws std::runtime_error; the client must see a bare 500 with no text from the
// exception, and the same session must keep working on the next request.
TEST(Middleware, PanicAnswers500AndServerKeepsServing) {
  TestServer srv(SampleRoutes());
  auto auth = srv.Auth(srv.AdminToken());
  auto r = srv.Get("/api/boom", auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(srv.Get("/api/users", auth).status, 200);
}

// The request carries no session and /config has no OPTIONS route, so a 200 can only come from a
// layer ahead of both the guard and the route table.
TEST(Middleware, PreflightIsAnsweredBeforeRouting) {
  TestServer srv(SampleRoutes());
  // The port is known only once the server is up, so its own origin has to be put together here.
  std::string own = "http://127.0.0.1:" + std::to_string(srv.Port());
  auto r = srv.Request("OPTIONS", "/config", "",
                       {{"Origin", own},
                        {"Access-Control-Request-Method", "post"},
                        {"Access-Control-Request-Headers", "content-type,x-silent"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), own);
  // The method asked for in lower case comes back in upper case, and the header list below is
  // joined again with a comma and a space.
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "content-type, x-silent");
  EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(r.Header("Access-Control-Max-Age"), "300");
  // RouteTable finds this header even on 404 and 405, so its absence shows that the preflight was
  // answered before the layer that adds it.
  EXPECT_FALSE(r.HasHeader("Cache-Control"));
  // Another site's preflight gets no permission.
  auto foreign = srv.Request("OPTIONS", "/config", "",
                             {{"Origin", "http://elsewhere.example"}, {"Access-Control-Request-Method", "POST"}});
  // Refusal does not show in the status: the browser blocks the call because
  // Access-Control-Allow-Origin is missing.
  EXPECT_EQ(foreign.status, 200);
  EXPECT_FALSE(foreign.HasHeader("Access-Control-Allow-Origin"));
}

TEST(Middleware, CorsHeadersOnOrdinaryRequests) {
  TestServer srv(SampleRoutes());
  // `origin` says whether the server's own origin is sent, `allow_origin` whether permission is
  // expected back. HEAD with an Origin gets none, though Vary and the cache headers are still set.
  struct Case {
    std::string method;
    bool origin;
    bool allow_origin;
  };
  for (const auto& c : std::vector<Case>{{"GET", true, true}, {"GET", false, false}, {"HEAD", true, false}}) {
    SCOPED_TRACE(c.method + (c.origin ? " with Origin" : ""));
    http::Headers h;
    if (c.origin) h.emplace("Origin", "http://127.0.0.1:" + std::to_string(srv.Port()));
    auto r = srv.Request(c.method, "/api/health", "", h);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Vary"), "Origin");
    EXPECT_EQ(r.Header("Pragma"), "no-cache");
    EXPECT_EQ(r.Header("Expires"), "0");
    EXPECT_EQ(r.HasHeader("Access-Control-Allow-Origin"), c.allow_origin);
    if (c.allow_origin) {
      EXPECT_EQ(r.Header("Access-Control-Expose-Headers"), "Link, Content-Disposition");
      EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
    }
  }
}

TEST(Middleware, RequestLogShowsIdAndForwardedClient) {
  std::vector<std::string> lines;
  std::mutex mu;
  // The sink runs on the server's threads, so the vector is filled under a mutex.
  middleware::SetRequestLogSinkForTest([&](const std::string& l) {
    std::lock_guard lock(mu);
    lines.push_back(l);
  });
  {
    // The server is destroyed at the end of this block, before the sink is taken away and `lines`
    // is read without the mutex.
    TestServer srv(SampleRoutes());
    srv.Get("/api/health", {{"X-Request-Id", "abc-123"}, {"X-Forwarded-For", "10.0.0.7, 10.0.0.8"}});
    srv.Get("/api/health", {{"X-Real-IP", "not-an-ip"}});
  }
  // The sink holds references to locals of this test and would outlive them if it stayed set for
  // later tests.
  middleware::SetRequestLogSinkForTest(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[abc-123]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("from 10.0.0.7 "), std::string::npos) << lines[0];
  // An X-Real-IP that does not parse as an address is ignored and the socket peer is logged
  // instead.
  EXPECT_NE(lines[1].find("from 127.0.0.1 "), std::string::npos) << lines[1];
}

// A program without a console has nowhere to show standard output: its request
// lines go through the standard logger, into the log file with every other
// line. A console program keeps them on standard output.
TEST(Middleware, WithoutAConsoleTheRequestLogGoesToTheLogFile) {
  // Both settings are tried, and each pass also checks that the other destination stayed empty, so
  // a line written to both places fails.
  for (bool to_log_file : {true, false}) {
    std::string logged;
    logger::SetStderrForTest(&logged);
    middleware::SetRequestLogToLogFile(to_log_file);
    // Capture starts before the server exists and ends after it is gone, so lines written during
    // its shutdown are included.
    testing::internal::CaptureStdout();
    {
      TestServer srv(SampleRoutes());
      srv.Get("/api/health", {{"X-Request-Id", "tanpa-konsol"}});
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // `logged` is local to this pass, so the logger must let go of its address before the pass
    // ends.
    logger::SetStderrForTest(nullptr);
    const std::string& got = to_log_file ? logged : out;
    const std::string& other = to_log_file ? out : logged;
    const size_t at = got.find(" [tanpa-konsol] \"GET http://");
    ASSERT_NE(at, std::string::npos) << to_log_file << "\n" << got;
    EXPECT_EQ(other.find("tanpa-konsol"), std::string::npos) << to_log_file << "\n" << other;
    // One date and time in front, as every log line has: "YYYY/MM/DD HH:MM:SS WIB".
    const size_t line = got.rfind('\n', at) == std::string::npos ? 0 : got.rfind('\n', at) + 1;
    // `at` is the space before the request id, so the prefix is 10 for the date, 1, 8 for the
    // time, 1 and 3 for the zone: 23. A second timestamp in front would make it longer.
    EXPECT_EQ(at - line, 23u) << got.substr(line, at - line + 20);
    EXPECT_EQ(got.substr(at - 3, 3), "WIB");
  }
  // The destination is a process-wide setting, so it is put back to what the platform calls for
  // before other tests run.
  middleware::SetRequestLogToLogFile(osx::Windowed());
}

// Calls the middleware directly on local objects, with no server. A timeout of zero seconds makes
// the deadline pass without any sleep: the handler that wrote nothing gets 504, the one that had
// answered keeps its 200.
TEST(Middleware, LateHandlerGets504OnlyWhenNothingWasWritten) {
  // A deadline already passed when the handler returns.
  auto chain = [](http::Handler h) { return middleware::Timeout(std::chrono::seconds(0))(std::move(h)); };
  Request q;
  Response silent, written;
  chain([](Request&, Response&) {})(q, silent);
  chain([](Request&, Response& r) { response::JSON(r, 200, "00", "ok"); })(q, written);
  EXPECT_EQ(silent.status, 504);
  EXPECT_EQ(written.status, 200);
}

TEST(Server, BadBodiesNeverCrash) {
  http::ServerOptions opts;
  opts.max_body_bytes = 1024;
  TestServer srv(
      [](http::Routes& api, http::Routes&) {
        api.Post("/echo", [](Request& q, Response& r) {
          nlohmann::json j;
          try {
            // Parsing throws on malformed text. Catching it here gives the 400 envelope; left
            // uncaught it would end as the empty 500 of the middleware.
            j = nlohmann::json::parse(q.body);
          } catch (const std::exception&) {
            response::JSON(r, 400, "02", "Format request tidak valid");
            return;
          }
          response::JSON(r, 200, "00", "ok", j);
        });
      },
      opts);
  auto auth = srv.Auth(srv.AdminToken());
  // 4096 bytes against a limit of 1024. The body is not JSON either, so 413 instead of the
  // handler's 400 shows that the size was refused before the handler ran.
  auto big = srv.Post("/api/echo", std::string(4096, 'x'), auth);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.Json()["responseCode"], "02");
  auto bad = srv.Post("/api/echo", "{not json", auth);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["responseCode"], "02");
  EXPECT_EQ(srv.Post("/api/echo", "[1,2]", auth).status, 200);
}

TEST(Server, LongRequestsLeaveRoomForHealth) {
  // 64 streams held open until released; health must still answer.
  std::mutex mu;
  // Declared ahead of the server, like the mutex, because its handlers hold references to them;
  // locals are destroyed in reverse order, so the server goes first.
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  TestServer srv([&](http::Routes& api, http::Routes&) {
    api.Get("/health", [](Request&, Response& r) { response::JSON(r, 200, "00", "Healthy", nlohmann::json::array()); });
    api.Get("/hold", [&](Request&, Response& r) {
      r.Stream("text/event-stream", [&](http::StreamWriter& w) {
        w.Write("data: start\n\n");
        // Counted after the first write, so 64 means that each stream has begun. It is atomic
        // because the test polls it without the mutex.
        ++started;
        std::unique_lock lock(mu);
        // The predicate covers spurious wakeups and a stream that gets here after the release: it
        // sees `release` set and returns at once.
        cv.wait(lock, [&] { return release; });
      });
    });
  });
  // One session each: a session's own streams are capped.
  std::vector<std::string> tokens;
  for (int i = 0; i < 64; ++i) tokens.push_back(srv.AdminToken());
  std::vector<std::thread> clients;
  // Sized up front so each client thread writes its own element without a lock; growing the vector
  // meanwhile would move them.
  std::vector<testsupport::Reply> replies(64);
  for (int i = 0; i < 64; ++i)
    clients.emplace_back([&, i] { replies[i] = srv.Get("/api/hold", TestServer::Auth(tokens[i])); });
  while (started < 64) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(srv.Get("/api/health").status, 200);
  {
    // Setting the flag under the mutex keeps a stream from missing the notification between its
    // check and its sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& t : clients) t.join();
  for (const auto& r : replies) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "data: start\n\n");
    EXPECT_EQ(r.Header("Content-Type"), "text/event-stream");
  }
}

// Compares one list that ends properly with three responses that break off at different points,
// then checks that the server still serves.
TEST(Server, StreamedListIsWholeOrVisiblyBroken) {
  // A list whose read fails after the status went out must not reach the client as
  // a shorter list that parses; nor may a stream that throws.
  TestServer srv([&](http::Routes& api, http::Routes&) {
    auto list = [](bool whole, int n) {
      // Captured by value, because the handler runs long after the mount callback and its
      // arguments are gone.
      return [whole, n](Request&, Response& r) {
        response::StreamOrderedList(
            r, 200, nlohmann::ordered_json{{"success", true}}, "rows",
            [whole, n](const response::ItemWriter& write) {
              for (int i = 0; i < n; ++i) write(nlohmann::ordered_json{{"i", i}});
              // The result tells the list writer whether the read completed; false must break the
              // response off even though all n rows were written.
              return whole;
            },
            [](int64_t count) {
              return nlohmann::ordered_json{{"count", count}};
            });
      };
    };
    api.Get("/whole", list(true, 3));
    api.Get("/failed", list(false, 3));
    // These rows come to roughly 229 kB of JSON, so the failure is tried on a long body as well as
    // on one of three rows.
    api.Get("/failed-large", list(false, 20000));
    api.Get("/throws", [](Request&, Response& r) {
      r.Stream("application/json", [](http::StreamWriter& w) {
        w.Write("[1,2");
        throw std::runtime_error("read failed");
      });
    });
  });
  auto auth = TestServer::Auth(srv.AdminToken());
  auto whole = srv.Get("/api/whole", auth);
  EXPECT_EQ(whole.status, 200);
  // The header object is left open, the rows follow under their name, and the footer's fields
  // close it. The count of 3 is handed to the footer function after the rows.
  EXPECT_EQ(whole.body, "{\"success\":true,\"rows\":[{\"i\":0},{\"i\":1},{\"i\":2}],\"count\":3}\n");
  for (const char* path : {"/api/failed", "/api/failed-large", "/api/throws"}) {
    auto broken = srv.Get(path, auth);
    // The client reports a response that was cut off as status 0, so a 200 here would mean the
    // shortened list passed for a complete one.
    EXPECT_EQ(broken.status, 0) << path << ": " << broken.body.substr(0, 80);
  }
  EXPECT_EQ(srv.Get("/api/whole", auth).status, 200);
}

TEST(Server, ShutdownReportsRequestsStillRunning) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false, started = false;
  http::Handler hold = [&](Request&, Response& r) {
    {
      // A block of its own, so the mutex is free before the notification and can be locked again
      // for the wait below.
      std::lock_guard lock(mu);
      started = true;
    }
    cv.notify_all();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    r.Send(200, "late", "text/plain");
  };
  http::ServerOptions opts;
  opts.host = "127.0.0.1";
  // Port 0 lets the system pick a free one; BoundPort gives the real number once the server
  // listens.
  opts.port = 0;
  http::Server server(opts, hold);
  std::thread serve([&] { EXPECT_TRUE(server.ListenAndServe().has_value()); });
  while (!(server.BoundPort() > 0 && server.IsRunning())) std::this_thread::yield();
  testsupport::Client client("127.0.0.1", server.BoundPort());
  testsupport::Reply reply;
  std::thread request([&] { reply = client.Get("/x"); });
  {
    std::unique_lock lock(mu);
    // Shutdown must find a request in progress. Without this wait it could run before the handler
    // was entered and succeed.
    cv.wait(lock, [&] { return started; });
  }
  // The handler stays blocked until `release` is set, so 50 ms must run out. The error reports the
  // open request; it does not cut it off.
  auto st = server.Shutdown(std::chrono::milliseconds(50));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "context deadline exceeded");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // `reply` is written by that thread, so it may be read only after the join.
  request.join();
  EXPECT_EQ(reply.body, "late");  // the open request still finished
  // With the request finished, a second call succeeds, and ListenAndServe returns on the other
  // thread so that it can be joined.
  EXPECT_TRUE(server.Shutdown(std::chrono::seconds(30)).has_value());
  serve.join();
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(Server, MultipartFilesAndFieldsReachHandler) {
  TestServer srv([](http::Routes& api, http::Routes&) {
    // A route of the file family: others take no body this size.
    api.Post("/upload-pdf", [](Request& q, Response& r) {
      // File gives a null pointer when no such part arrived; the handler then answers null data,
      // which would fail the checks on name and size.
      const http::FormFile* f = q.File("file");
      response::JSON(r, 200, "00", q.FormValue("periode"),
                     f ? nlohmann::json{{"name", f->filename}, {"size", f->content.size()}, {"type", f->content_type}}
                       : nlohmann::json(nullptr));
    });
  });
  // The length is given because the literal holds a zero byte, where a plain conversion would
  // stop: 8 characters of text plus 3 bytes make 11, and the whole file is 200011 bytes.
  std::string pdf = std::string("%PDF-1.4\0\x01\x02", 11) + std::string(200000, 'z');
  auto r = srv.PostMultipart("/api/upload-pdf",
                             {{"periode", "202412", "", ""}, {"file", pdf, "lap oran.pdf", "application/pdf"}},
                             TestServer::Auth(srv.AdminToken()));
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseMessage"], "202412");
  EXPECT_EQ(j["responseData"]["name"], "lap oran.pdf");
  EXPECT_EQ(j["responseData"]["size"], pdf.size());
  EXPECT_EQ(j["responseData"]["type"], "application/pdf");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// One loopback connection written and read byte for byte, so a request can be
// sent exactly as a client like curl sends it. Reads give up after the receive
// timeout, so a server that never answers fails the test instead of hanging it.
class RawConn {
 public:
  // A failed connect does not throw; it shows in Connected(), which a test must check before
  // sending.
  explicit RawConn(int port) {
#ifdef _WIN32
    WSADATA wsa;
    // Winsock needs this before the first socket call. Each successful start is matched by the
    // WSACleanup in the destructor.
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
#ifdef _WIN32
    // Windows takes this timeout as milliseconds in a DWORD, other systems as a timeval of seconds
    // and microseconds; both branches mean 10 seconds.
    DWORD tv = 10000;
#else
    timeval tv{10, 0};
#endif
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&tv), sizeof(tv));
  }
  ~RawConn() {
#ifdef _WIN32
    closesocket(fd_);
    WSACleanup();
#else
    ::close(fd_);
#endif
  }

  bool Connected() const { return ok_; }
  void Send(const std::string& data) { ::send(fd_, data.data(), static_cast<int>(data.size()), 0); }

  // One whole response (head plus Content-Length bytes), or what arrived before
  // the receive timeout or a close.
  std::string ReadReply() {
    // Reads until the buffer holds the head, the 4 bytes of the blank line and the body: a head of
    // 100 bytes with Content-Length 20 needs 124. Bytes beyond that stay in `buf_` for the next
    // call.
    while (true) {
      auto head_end = buf_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        size_t need = head_end + 4 + ContentLength(buf_.substr(0, head_end));
        if (buf_.size() >= need) {
          std::string reply = buf_.substr(0, need);
          buf_.erase(0, need);
          return reply;
        }
      }
      char chunk[4096];
      auto n = ::recv(fd_, chunk, sizeof(chunk), 0);
      // Zero is a close, a negative value an error or the timeout. The partial data is handed over
      // and the buffer emptied, so the next call starts clean.
      if (n <= 0) return std::exchange(buf_, "");
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  static size_t ContentLength(const std::string& head) {
    std::string lower;
    // The cast matters: std::tolower is undefined for negative char values. Length is unchanged,
    // so positions found in `lower` also hold in `head`.
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = lower.find("\r\ncontent-length:");
    // 17 is the length of the search text, 2 for the line break and 15 for "content-length:".
    // std::stoul skips the space and stops at the line end. Starting at the break keeps a name
    // such as X-Content-Length from matching.
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
  }

#ifdef _WIN32
  SOCKET fd_;
#else
  int fd_;
#endif
  bool ok_ = false;
  std::string buf_;
};

// With neither Content-Length nor chunked encoding a request has no body. A server that waited for
// one would run into the read timeout, leaving an empty reply that fails the status check.
TEST(Server, RequestWithoutLengthHasEmptyBody) {
  // Needs a JSON body, so an empty one is refused the way login refuses it.
  auto needs_json = [](Request& q, Response& r) {
    try {
      response::JSON(r, 200, "00", "ok", nlohmann::json::parse(q.body));
    } catch (const std::exception&) {
      response::JSON(r, 400, "02", "Format request tidak valid");
    }
  };
  TestServer srv([&](http::Routes& api, http::Routes&) {
    api.Post("/auth/login", needs_json);
    api.Any("/echo", needs_json);
  });
  // Sent with each case except login, which has to work without a session.
  std::string auth = "Authorization: Bearer " + srv.AdminToken() + "\r\n";
  struct Case {
    std::string method, path, headers;
  };
  std::vector<Case> cases = {
      {"POST", "/api/auth/login", ""},
      {"PUT", "/api/echo", auth},
      {"PATCH", "/api/echo", auth},
      {"DELETE", "/api/echo", auth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    RawConn conn(srv.Port());
    ASSERT_TRUE(conn.Connected());
    std::string request = c.method + " " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n";
    conn.Send(request);
    std::string reply = conn.ReadReply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
    EXPECT_NE(reply.find("\"responseCode\":\"02\""), std::string::npos) << reply;
    // The connection stays usable: a body sent next is read as such.
    conn.Send(c.method + " " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.headers +
              "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    // Read from the same socket: this answer is 200 only if the first request left nothing behind
    // that would shift the start of the second.
    reply = conn.ReadReply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  }
}

}  // namespace
}  // namespace tarvik
