// HTTP tests over a real socket.
//
// TestServer serves your routes behind the real middleware chain and access guard
// on 127.0.0.1 at a free port, and holds a small client:
//
//   testsupport::TestServer srv([&](http::Routes& api, http::Routes& root) {
//     auto users = api.Group("/users");          // -> /api/users
//     users->Get("/", [&](http::Request& q, http::Response& r) { handler.GetUsers(q, r); });
//     handler.RegisterRoutes(root);              // module mounts such as /api/lapbul
//   });
//   auto r = srv.Get("/api/users", srv.Auth(srv.AdminToken()));
//   EXPECT_EQ(r.status, 200);
//   EXPECT_EQ(r.Json()["responseCode"], "00");
//
// Every /api route needs a token (401 without): AdminToken() is a session of role 1,
// UserToken(role) one of any other role (403 on administrator-only routes, see
// http::RequireAdmin in api.h). Requests come from loopback, so the configuration
// routes answer without a token given the setup code (AcceptSetupCode). Link the
// test with tarvik_httptest.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/server.h"
#include "internal/delivery/http/access/session_store.h"

namespace tarvik::http {
class ApiRouter;
}

namespace tarvik::testsupport {

struct Reply {
  int status = 0;  // 0 when the request failed at the socket
  http::Headers headers;
  std::string body;
  std::string error;  // the client's error text when status is 0

  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // The body parsed as JSON; a parse failure fails the current test and gives null.
  nlohmann::json Json() const;
};

// One part of a multipart/form-data body; a part with a filename is a file.
struct Part {
  std::string name;
  std::string content;
  std::string filename;
  std::string content_type;
};

// A client for one host and port. Each call is one request on a fresh connection.
class Client {
 public:
  Client(std::string host, int port);

  Reply Request(const std::string& method, const std::string& path, const std::string& body = "",
                const http::Headers& headers = {});
  Reply Get(const std::string& path, const http::Headers& headers = {}) { return Request("GET", path, "", headers); }
  // A non-empty body is sent as application/json unless headers name a Content-Type.
  Reply Post(const std::string& path, const std::string& body = "", const http::Headers& headers = {}) {
    return Request("POST", path, body, headers);
  }
  Reply Put(const std::string& path, const std::string& body = "", const http::Headers& headers = {}) {
    return Request("PUT", path, body, headers);
  }
  Reply Delete(const std::string& path, const std::string& body = "", const http::Headers& headers = {}) {
    return Request("DELETE", path, body, headers);
  }
  Reply PostMultipart(const std::string& path, const std::vector<Part>& parts, const http::Headers& headers = {});

 private:
  std::string host_;
  int port_;
};

class TestServer {
 public:
  using Mount = std::function<void(http::Routes& api, http::Routes& root)>;

  // Starts serving at once; the constructor returns when the port is bound.
  explicit TestServer(Mount mount, http::ServerOptions opts = {});
  // Serves any root handler (the whole router with its web UI server, for example).
  explicit TestServer(http::Handler root, http::ServerOptions opts = {});
  ~TestServer();

  int Port() const { return port_; }
  std::shared_ptr<http::SessionStore> Sessions() const { return sessions_; }

  // The configuration routes answer session-less requests from this machine
  // only with a setup code `accepts` takes (AccessGuard::AcceptSetupCode).
  // Only for servers built from a Mount; call before the first request.
  void AcceptSetupCode(std::function<bool(const std::string&)> accepts);

  std::string AdminToken();                             // a session of role 1
  std::string UserToken(int64_t role_id = 2);           // a session of another role
  static http::Headers Auth(const std::string& token);  // {"Authorization": "Bearer <token>"}

  Reply Request(const std::string& method, const std::string& path, const std::string& body = "",
                const http::Headers& headers = {}) {
    return client_.Request(method, path, body, headers);
  }
  Reply Get(const std::string& path, const http::Headers& headers = {}) { return client_.Get(path, headers); }
  Reply Post(const std::string& path, const std::string& body = "", const http::Headers& headers = {}) {
    return client_.Post(path, body, headers);
  }
  Reply Put(const std::string& path, const std::string& body = "", const http::Headers& headers = {}) {
    return client_.Put(path, body, headers);
  }
  Reply Delete(const std::string& path, const std::string& body = "", const http::Headers& headers = {}) {
    return client_.Delete(path, body, headers);
  }
  Reply PostMultipart(const std::string& path, const std::vector<Part>& parts, const http::Headers& headers = {}) {
    return client_.PostMultipart(path, parts, headers);
  }

 private:
  void Start(http::Handler root, http::ServerOptions opts);

  std::shared_ptr<http::SessionStore> sessions_;
  std::unique_ptr<http::ApiRouter> router_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  int port_ = 0;
  Client client_{"127.0.0.1", 0};
};

}  // namespace tarvik::testsupport
