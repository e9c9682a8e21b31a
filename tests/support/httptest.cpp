/*
 * Runs an HTTP server on loopback inside the test process and talks to it over real sockets. Both
 * TestServer constructors end in Start, which serves from a background thread, waits for the port
 * and then points the client at it. Each request goes out through httplib and comes back as a
 * plain Reply, so a transport error is data for the test to check. With the mounting constructor,
 * the router and the token helpers share one session store, which is why tokens made here are
 * known to the router.
 */
#include "tests/support/httptest.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>

#include "internal/delivery/http/api_router.h"

namespace tarvik::testsupport {

namespace {

Reply FromResult(const httplib::Result& r) {
  Reply out;
  // Without a response there is only the error text; status, body and headers keep their defaults.
  if (!r) {
    out.error = httplib::to_string(r.error());
    return out;
  }
  out.status = r->status;
  out.body = r->body;
  for (const auto& [k, v] : r->headers) out.headers.emplace(k, v);
  return out;
}

httplib::Headers ToHeaders(const http::Headers& h) {
  httplib::Headers out;
  for (const auto& [k, v] : h) out.emplace(k, v);
  return out;
}

}  // namespace

std::string Reply::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool Reply::HasHeader(const std::string& name) const { return headers.count(name) > 0; }

nlohmann::json Reply::Json() const {
  try {
    return nlohmann::json::parse(body);
  } catch (const std::exception& e) {
    // The failure is non-fatal: the test goes on with a JSON null. An empty body ends up here too,
    // as it is not valid JSON.
    ADD_FAILURE() << "reply is not JSON (" << e.what() << "): " << body;
    return nullptr;
  }
}

Client::Client(std::string host, int port) : host_(std::move(host)), port_(port) {}

Reply Client::Request(const std::string& method, const std::string& path, const std::string& body,
                      const http::Headers& headers) {
  // A new client for each call means no connection or setting carries over from one request to the
  // next.
  httplib::Client cli(host_, port_);
  cli.set_connection_timeout(std::chrono::seconds(10));
  cli.set_read_timeout(std::chrono::seconds(120));
  cli.set_write_timeout(std::chrono::seconds(120));
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = ToHeaders(headers);
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    req.body = body;
    // A Content-Type given by the caller wins, and an empty POST gets no JSON type.
    if (!req.has_header("Content-Type") && !body.empty()) req.set_header("Content-Type", "application/json");
  }
  return FromResult(cli.send(req));
}

Reply Client::PostMultipart(const std::string& path, const std::vector<Part>& parts, const http::Headers& headers) {
  httplib::Client cli(host_, port_);
  cli.set_read_timeout(std::chrono::seconds(120));
  httplib::MultipartFormDataItems items;
  for (const auto& p : parts) items.push_back({p.name, p.content, p.filename, p.content_type});
  return FromResult(cli.Post(path.c_str(), ToHeaders(headers), items));
}

TestServer::TestServer(Mount mount, http::ServerOptions opts) : sessions_(std::make_shared<http::SessionStore>()) {
  router_ = std::make_unique<http::ApiRouter>(sessions_);
  mount(router_->Api(), router_->Root());
  // A limit set by the caller is kept. The raw router pointer stays valid while serving, because
  // the destructor joins the thread before router_ is destroyed.
  if (!opts.body_limit) opts.body_limit = [r = router_.get()](http::Request& q) { return r->BodyLimit(q); };
  Start(router_->Handle(), std::move(opts));
}

TestServer::TestServer(http::Handler root, http::ServerOptions opts)
    : sessions_(std::make_shared<http::SessionStore>()) {
  Start(std::move(root), std::move(opts));
}

void TestServer::Start(http::Handler root, http::ServerOptions opts) {
  opts.host = "127.0.0.1";
  // Port 0 lets the kernel pick a free port, so servers in parallel tests don't collide; BoundPort
  // gives the real number.
  opts.port = 0;
  server_ = std::make_unique<http::Server>(std::move(opts), std::move(root));
  thread_ = std::thread([this] {
    auto st = server_->ListenAndServe();
    if (!st) ADD_FAILURE() << "test server: " << st.error().Message();
  });
  // httplib has no readiness signal: poll until bound and running.
  for (int i = 0; i < 5000 && !(server_->BoundPort() > 0 && server_->IsRunning()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait ends after 5000 sleeps of 1 ms, at least five seconds, whether or not the server is
  // up.
  port_ = server_->BoundPort();
  client_ = Client("127.0.0.1", port_);
}

TestServer::~TestServer() {
  // A destructor has no one to tell of a slow stop; the join below waits for the server's thread either way.
  if (server_) (void)server_->Shutdown(std::chrono::seconds(30));
  if (thread_.joinable()) thread_.join();
}

// Needs the mounting constructor, since the one taking a root handler leaves router_ null.
void TestServer::AcceptSetupCode(std::function<bool(const std::string&)> accepts) {
  router_->AcceptSetupCode(std::move(accepts));
}

std::string TestServer::AdminToken() { return sessions_->Create("1", "admin", 1); }
std::string TestServer::UserToken(int64_t role_id) { return sessions_->Create("2", "user", role_id); }

http::Headers TestServer::Auth(const std::string& token) {
  http::Headers h;
  h.emplace("Authorization", "Bearer " + token);
  return h;
}

}  // namespace tarvik::testsupport
