// The server's resource limits through real sockets: bodies checked before they
// are read, silent connections that hold no worker, and IPv6 next to IPv4.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "pkg/osx/files.h"
#include "pkg/progress/progress.h"
#include "pkg/response/response.h"
#include "tests/support/httptest.h"

namespace tarvik {
namespace {

using http::Request;
using http::Response;
using testsupport::TestServer;

// A raw client socket: whatever bytes the test wants, in whatever pace.
class Socket {
 public:
  Socket(int family, const std::string& addr, int port) {
    fd_ = socket(family, SOCK_STREAM, 0);
    if (family == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, addr.c_str(), &a.sin6_addr);
      ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
      ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  explicit Socket(int port) : Socket(AF_INET, "127.0.0.1", port) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket(Socket&& o) noexcept : fd_(o.fd_), ok_(o.ok_) { o.fd_ = -1; }

  bool ok() const { return ok_; }
  // False once the peer stops taking bytes (it closed the connection).
  bool Send(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Everything until the peer closes or `wait_ms` passes without a byte.
  std::string ReadAll(int wait_ms = 5000) {
    std::string out;
    char buf[4096];
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0) break;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Bytes until `marker` has arrived (or the peer closes, or wait_ms passes).
  std::string ReadUntil(const std::string& marker, int wait_ms = 5000) {
    std::string out;
    char buf[4096];
    while (out.find(marker) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0) break;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // True when the peer closed the connection within wait_ms.
  bool ClosedByPeer(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char c;
    return recv(fd_, &c, 1, 0) <= 0;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

int64_t ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

TestServer::Mount Routes() {
  return [](http::Routes& api, http::Routes&) {
    api.Get("/health", [](Request&, Response& r) { response::JSON(r, 200, "00", "Healthy"); });
    // Routes of the body limit table: a list (8 MiB), a file, a grid row (1 MiB), rows in bulk.
    api.Post("/slik/debius-registered",
             [](Request& q, Response& r) { response::JSON(r, 200, "00", std::to_string(q.body.size())); });
    api.Post("/upload-pdf",
             [](Request& q, Response& r) { response::JSON(r, 200, "00", std::to_string(q.files.size())); });
    api.Post("/lapbul/{formCode}", [](Request& q, Response& r) { response::JSON(r, 200, "00", q.Param("formCode")); });
    api.Post("/lapbul/raw-bulk-insert", [](Request&, Response& r) { response::JSON(r, 200, "00", "bulk"); });
    api.Get("/peer", [](Request& q, Response& r) {
      response::JSON(r, 200, "00", q.remote_addr + (q.FromLoopback() ? " loopback" : " remote"));
    });
  };
}

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// A body is never read before the route and the session allow it, and never
// beyond its cap; the memory stays flat however much the client claims or sends.
TEST(ServerLimits, BodiesAreCheckedBeforeTheyAreRead) {
  TestServer srv(Routes());
  std::string token = srv.AdminToken();
  const std::string claim = "Content-Length: 943718400\r\n";  // 900 MB
  struct Case {
    std::string name, head;
    std::string status;
    // clang-format off
  } cases[] = {
      {"no session", "POST /api/slik/debius-registered HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n" + claim, "401"},
      {"unknown path", "POST /nowhere HTTP/1.1\r\nHost: t\r\n" + claim, "404"},
      {"GET route", "POST /api/health HTTP/1.1\r\nHost: t\r\n" + claim, "405"},
      {"JSON over the cap", "POST /api/slik/debius-registered HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
                                "\r\nContent-Type: application/json\r\n" + claim, "413"},
      {"upload over the cap", "POST /api/upload-pdf HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
                                  "\r\nContent-Type: multipart/form-data; boundary=x\r\n" + claim, "413"},
      {"GET with a body", "GET /api/health HTTP/1.1\r\nHost: t\r\n" + claim, "200"},
  };
  // clang-format on
  const std::string chunk(1 << 20, 'x');
  int64_t before = ResidentKiB();
  for (const auto& c : cases) {
    Socket s(srv.Port());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.Send(c.head + "\r\n"));
    // Keep sending while the server answers: it drops what arrives and closes.
    for (int i = 0; i < 64 && s.Send(chunk); ++i) {
    }
    std::string reply = s.ReadAll();
    EXPECT_EQ(StatusLine(reply).substr(9, 3), c.status) << c.name << ": " << StatusLine(reply);
  }
  // Six clients sent 64 MiB each; none of it was kept.
  EXPECT_LT(ResidentKiB() - before, 32 * 1024);

  // A chunked body that grows past the JSON cap is cut off at the cap.
  Socket s(srv.Port());
  ASSERT_TRUE(s.Send("POST /api/slik/debius-registered HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
                     "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  char size_line[32];
  snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  for (int i = 0; i < 12 && s.Send(size_line + chunk + "\r\n"); ++i) {
  }
  EXPECT_EQ(StatusLine(s.ReadAll()).substr(9, 3), "413");

  // The cap is the route's that runs: an escaped slash keeps "form06/raw-bulk-insert"
  // one segment of the JSON route, whose cap holds; the bulk route takes the body.
  for (auto [path, want] :
       {std::pair{"/api/lapbul/form06%2Fraw-bulk-insert", "413"},
        std::pair{"/api/lapbul/form06%2fraw-bulk-insert", "413"}, std::pair{"/api/lapbul/raw-bulk-insert", "100"}}) {
    Socket b(srv.Port());
    ASSERT_TRUE(
        b.Send(std::string("POST ") + path + " HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: 23592960\r\nExpect: 100-continue\r\n\r\n"));
    EXPECT_EQ(StatusLine(b.ReadUntil("\r\n")).substr(9, 3), want) << path;
  }

  // Within the cap everything works as before.
  auto ok = srv.Post("/api/slik/debius-registered", std::string(3 << 20, ' '), srv.Auth(token));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.Json()["responseMessage"], std::to_string(3 << 20));
}

// Silent clients wait in the listener, not on workers: with four workers,
// hundreds of them leave health answering, and they are closed after the
// header time-out.
TEST(ServerLimits, SilentConnectionsHoldNoWorker) {
  http::ServerOptions opts;
  opts.min_workers = 1;
  opts.max_workers = 4;
  opts.header_timeout = std::chrono::seconds(2);
  TestServer srv(Routes(), opts);
  std::vector<Socket> idle;
  for (int i = 0; i < 300; ++i) {
    idle.emplace_back(srv.Port());
    ASSERT_TRUE(idle.back().ok()) << i;
    if (i % 3 == 0) idle.back().Send("GET /api/health HTTP/1.1\r\nHost: t\r\n");  // never finished
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(srv.Get("/api/health").status, 200) << i;
  // Kept-alive connections go back to waiting after their reply.
  Socket keep(srv.Port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(keep.Send("GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n"));
    std::string reply = keep.ReadUntil("Healthy");
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK") << i;
  }
  EXPECT_TRUE(idle.front().ClosedByPeer(10'000));
  EXPECT_TRUE(idle[1].ClosedByPeer(10'000));
}

TEST(ServerLimits, ListensOnIPv6LoopbackToo) {
  TestServer srv(Routes());
  Socket s(AF_INET6, "::1", srv.Port());
  if (!s.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_TRUE(s.Send("GET /api/peer HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\nAuthorization: Bearer " +
                     srv.AdminToken() + "\r\n\r\n"));
  std::string reply = s.ReadAll();
  EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("::1 loopback"), std::string::npos) << reply;
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// A handler sees its client leave, so long reads can stop with it.
TEST(ServerLimits, HandlerSeesItsClientLeave) {
  std::atomic<int> seen{0};  // 1 alive at start, 2 gone later
  TestServer srv([&](http::Routes& api, http::Routes&) {
    api.Get("/slow", [&](Request& q, Response& r) {
      if (q.Alive()) seen = 1;
      for (int i = 0; i < 500 && q.Alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!q.Alive()) seen = 2;
      response::JSON(r, 200, "00", "ok");
    });
  });
  {
    Socket s(srv.Port());
    ASSERT_TRUE(s.Send("GET /api/slow HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + srv.AdminToken() + "\r\n\r\n"));
    for (int i = 0; i < 500 && seen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 500 && seen != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seen.load(), 2);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// A spool folder of this test's own, empty at the start.
struct SpoolDir {
  fs::path path = fs::temp_directory_path() / ("tarvik-spool-test-" + std::to_string(::getpid()));
  SpoolDir() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~SpoolDir() { fs::remove_all(path); }
  // Spooled files, in the server's own folder or loose; its lock file is none.
  size_t Files() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      n += it->is_regular_file() && it->path().filename() != ".server.lock";
    return n;
  }
  // True once the folder holds `want` files (the server finishes a request after
  // the client saw its end).
  bool Reaches(size_t want) const {
    for (int i = 0; i < 500; ++i) {
      if (Files() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

std::string SlowHead(const std::string& token, int length) {
  return "POST /api/slik/debius-registered HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A body sent a byte a second is cut once its grace has passed, answered 408
// and closed, instead of holding its worker for the read time-out.
TEST(ServerLimits, ABodySentAByteASecondIsCutAfterItsGrace) {
  http::ServerOptions opts;
  opts.body_grace = std::chrono::seconds(2);
  TestServer srv(Routes(), opts);
  Socket s(srv.Port());
  ASSERT_TRUE(s.Send(SlowHead(srv.AdminToken(), 100)));
  const auto start = std::chrono::steady_clock::now();
  std::string reply;
  for (int i = 0; i < 30 && reply.empty(); ++i) {
    if (!s.Send("x")) break;
    reply = s.ReadAll(1000);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(StatusLine(reply), "HTTP/1.1 408 Request Timeout") << reply;
  EXPECT_NE(reply.find("Isi request tidak tiba tepat waktu"), std::string::npos) << reply;
  // The grace, and the second the sender's next byte may take.
  EXPECT_LT(took, std::chrono::seconds(2 + 2));
  EXPECT_TRUE(s.ClosedByPeer(2000));
  // A body that keeps coming at its rate passes.
  auto ok = srv.Post("/api/slik/debius-registered", std::string(1 << 20, ' '), srv.Auth(srv.AdminToken()));
  EXPECT_EQ(ok.status, 200);
}

// A flood of slow senders, a byte a second each, leaves health answering
// throughout: bodies beyond the bound are refused at once (503), the others cut
// after their grace (408). Loopback only; the loop ends by itself.
TEST(ServerLimits, HealthAnswersThroughASlowSenderFlood) {
  http::ServerOptions opts;
  opts.body_grace = std::chrono::seconds(3);
  opts.max_body_readers = 16;
  opts.max_workers = 64;
  TestServer srv(Routes(), opts);
  const std::string token = srv.AdminToken();
  std::vector<Socket> flood;
  for (int i = 0; i < 300; ++i) {
    flood.emplace_back(srv.Port());
    ASSERT_TRUE(flood.back().ok()) << i;
    flood.back().Send(SlowHead(token, 1000));
  }
  int asked = 0, answered = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (std::chrono::steady_clock::now() < end) {
    for (auto& f : flood) f.Send("x");
    for (int k = 0; k < 4; ++k) {
      ++asked;
      if (srv.Get("/api/health").status == 200) ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  EXPECT_EQ(answered, asked);
  int refused = 0, cut = 0;
  for (auto& f : flood) {
    std::string line = StatusLine(f.ReadAll(5000));
    if (line == "HTTP/1.1 503 Service Unavailable")
      ++refused;
    else if (line == "HTTP/1.1 408 Request Timeout")
      ++cut;
    else
      ADD_FAILURE() << line;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(cut, 0);
}

std::string RequestHead(const std::string& path, const std::string& token, const std::string& length_header) {
  return "POST " + path + " HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: multipart/form-data; boundary=xyz\r\n" + length_header + "\r\n";
}
const std::string kPartHead = "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n";

std::string Chunk(const std::string& data) {
  char size_line[32];
  snprintf(size_line, sizeof size_line, "%zx\r\n", data.size());
  return size_line + data + "\r\n";
}

// A server spools into a folder of its own, locked while it runs. The folders
// of ended processes (a crash, a kill) go when the next server holds the port,
// and its own when it stops; a folder another running server (another bank's,
// on the same account) holds stays, and so do loose files of older servers
// written within a day.
TEST(ServerLimits, StartSweepsSpoolFilesOfADeadProcess) {
  SpoolDir spool;
  fs::create_directories(spool.path / "server-dead0001");
  fs::create_directories(spool.path / "server-live0001");
  std::ofstream(spool.path / "server-dead0001" / "upload-Ab12Cd") << "x";
  std::ofstream(spool.path / "server-live0001" / "upload-Live01") << "x";
  osx::FileLock live((spool.path / "server-live0001" / ".server.lock").string());
  ASSERT_TRUE(live.held());
  for (const char* name : {"upload-Ab12Cd", "upload-Fresh1", "keep.txt"}) std::ofstream(spool.path / name) << "x";
  for (const char* name : {"upload-Ab12Cd", "keep.txt"})
    fs::last_write_time(spool.path / name, fs::file_time_type::clock::now() - std::chrono::hours(25));
  http::ServerOptions opts;
  opts.spool_dir = spool.path.string();
  {
    TestServer srv([](http::Routes&, http::Routes&) {}, opts);
    EXPECT_FALSE(fs::exists(spool.path / "server-dead0001"));
    EXPECT_TRUE(fs::exists(spool.path / "server-live0001" / "upload-Live01"));
    EXPECT_FALSE(fs::exists(spool.path / "upload-Ab12Cd"));
    EXPECT_TRUE(fs::exists(spool.path / "upload-Fresh1"));
    EXPECT_TRUE(fs::exists(spool.path / "keep.txt"));
    int own = 0;
    for (const auto& e : fs::directory_iterator(spool.path))
      own += e.path().filename().string().starts_with("server-") && e.path().filename() != "server-live0001";
    EXPECT_EQ(own, 1);
  }
  for (const auto& e : fs::directory_iterator(spool.path))
    EXPECT_TRUE(!e.path().filename().string().starts_with("server-") || e.path().filename() == "server-live0001")
        << e.path();
}

// File parts above the threshold reach the handler as a private temporary file,
// smaller ones in memory; either way nothing stays in the spool folder once the
// request is over: answered, broken off, or cut at its cap.
TEST(ServerLimits, SpooledUploadsLeaveNoFileBehind) {
  SpoolDir spool;
  http::ServerOptions opts;
  opts.spool_threshold = 4096;
  opts.spool_dir = spool.path.string();
  std::atomic<int> handled{0};
  auto describe = [&](Request& q, Response& r) {
    ++handled;
    const http::FormFile* f = q.File("file");
    if (!f) return response::JSON(r, 200, "00", "none");
    std::string kind = f->path.empty() ? "memory" : "disk";
    std::error_code ec;
    nlohmann::json d{{"size", f->size},
                     {"held", f->content.size()},
                     {"on_disk", f->path.empty() ? 0 : static_cast<uint64_t>(fs::file_size(f->path, ec))},
                     {"private", !f->path.empty() && (fs::status(f->path).permissions() & fs::perms::all) ==
                                                         (fs::perms::owner_read | fs::perms::owner_write)}};
    response::JSON(r, 200, "00", kind, d);
  };
  TestServer srv(
      [&](http::Routes& api, http::Routes&) {
        api.Post("/upload-pdf", describe);
        api.PostUpload("/backup/restore", 64 * 1024, describe);
        api.PostUpload("/backup/huge", size_t(1) << 30, describe);
      },
      opts);
  std::string admin = srv.AdminToken();

  struct Case {
    std::string name;
    size_t bytes;
    std::string kind;
    uint64_t held, on_disk;
  } cases[] = {
      {"small file in memory", 4096, "memory", 4096, 0},
      {"large file on disk", 300000, "disk", 0, 300000},
  };
  for (const auto& c : cases) {
    auto r = srv.PostMultipart("/api/upload-pdf", {{"file", std::string(c.bytes, 'q'), "a.bin", ""}}, srv.Auth(admin));
    ASSERT_EQ(r.status, 200) << c.name;
    auto j = r.Json();
    EXPECT_EQ(j["responseMessage"], c.kind) << c.name;
    EXPECT_EQ(j["responseData"]["size"], c.bytes) << c.name;
    EXPECT_EQ(j["responseData"]["held"], c.held) << c.name;
    EXPECT_EQ(j["responseData"]["on_disk"], c.on_disk) << c.name;
    EXPECT_EQ(j["responseData"]["private"], c.kind == "disk") << c.name;
    EXPECT_TRUE(spool.Reaches(0)) << c.name;
  }

  // Broken off halfway: the part already on disk is removed, the handler gets no file.
  {
    Socket s(srv.Port());
    ASSERT_TRUE(s.Send(RequestHead("/api/upload-pdf", admin, "Content-Length: 1000000\r\n") + kPartHead +
                       std::string(200000, 'b')));
    EXPECT_TRUE(spool.Reaches(1));
  }
  EXPECT_TRUE(spool.Reaches(0));

  // A route's own cap: a body that claims more is refused before a byte is
  // stored; a chunked one that grows past it is cut off there. The handler
  // never sees either.
  handled = 0;
  {
    Socket s(srv.Port());
    ASSERT_TRUE(s.Send(RequestHead("/api/backup/restore", admin, "Content-Length: 70000\r\n")));
    EXPECT_EQ(StatusLine(s.ReadAll()).substr(9, 3), "413");
  }
  {
    Socket s(srv.Port());
    ASSERT_TRUE(s.Send(RequestHead("/api/backup/restore", admin, "Transfer-Encoding: chunked\r\n") + Chunk(kPartHead)));
    const std::string block(16 * 1024, 'c');
    for (int i = 0; i < 64 && s.Send(Chunk(block)); ++i) {
    }
    EXPECT_EQ(StatusLine(s.ReadAll()).substr(9, 3), "413");
  }
  EXPECT_TRUE(spool.Reaches(0));
  EXPECT_EQ(handled.load(), 0);

  // A cap above the common one holds for administrators; anyone else keeps the
  // common cap. Asked with "Expect: 100-continue", so no body is sent.
  for (auto [token, want] : {std::pair{admin, std::string("100")}, std::pair{srv.UserToken(), std::string("413")}}) {
    Socket s(srv.Port());
    ASSERT_TRUE(
        s.Send(RequestHead("/api/backup/huge", token, "Content-Length: 524288000\r\nExpect: 100-continue\r\n")));
    EXPECT_EQ(StatusLine(s.ReadUntil("\r\n")).substr(9, 3), want);
  }
  EXPECT_TRUE(spool.Reaches(0));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// A request line whose path decodes to a line break still reaches a route (and
// is answered at once, body or not); progress streams are capped per session
// and in time. Under both, health and the login keep answering.
TEST(ServerLimits, UnroutablePathsAndStreamFloodsHoldNoWorker) {
  http::ServerOptions opts;
  opts.max_stream_time = std::chrono::seconds(2);
  progress::Store store;
  store.Init("job", "🚀 Memulai proses...");  // never ends on its own
  TestServer srv(
      [&](http::Routes& api, http::Routes&) {
        api.Get("/health", [](Request&, Response& r) { response::JSON(r, 200, "00", "Healthy"); });
        api.Post("/auth/login", [](Request&, Response& r) { response::JSON(r, 200, "00", "Login berhasil"); });
        api.Get("/stream", [&](Request& q, Response& r) { progress::StreamSSE(r, q, store, "job"); });
      },
      opts);
  const std::string token = srv.UserToken();

  std::vector<Socket> hanging;
  for (int i = 0; i < 1030; ++i) {
    hanging.emplace_back(srv.Port());
    ASSERT_TRUE(hanging.back().ok()) << i;
    const char* method = i % 4 == 0 ? "POST" : i % 4 == 1 ? "PUT" : i % 4 == 2 ? "PATCH" : "DELETE";
    ASSERT_TRUE(hanging.back().Send(std::string(method) + (i % 2 ? " /api/x%0A" : " /api/x%0D") +
                                    " HTTP/1.1\r\nHost: t\r\n\r\n"));
  }
  // Each is answered without waiting for a body that never comes.
  for (size_t i = 0; i < hanging.size(); i += 97)
    EXPECT_EQ(StatusLine(hanging[i].ReadUntil("\r\n", 5000)).substr(9, 3), "404") << i;

  std::vector<Socket> streams;
  int refused = 0;
  for (int i = 0; i < 1100; ++i) {
    streams.emplace_back(srv.Port());
    ASSERT_TRUE(streams.back().ok()) << i;
    ASSERT_TRUE(
        streams.back().Send("GET /api/stream HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  }
  std::vector<Socket*> open;
  for (auto& s : streams) {
    std::string head = s.ReadUntil("\r\n", 5000);
    if (StatusLine(head).substr(9, 3) == "429")
      ++refused;
    else
      open.push_back(&s);
  }
  EXPECT_EQ(refused, 1100 - static_cast<int>(opts.max_streams_per_session));

  auto quick = [&](const std::string& head, const std::string& want) {
    Socket s(srv.Port());
    EXPECT_TRUE(s.Send(head));
    return s.ReadUntil(want, 1000);
  };
  EXPECT_NE(quick("GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n", "Healthy").find("Healthy"), std::string::npos);
  EXPECT_NE(quick("POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\n{}", "Login berhasil")
                .find("Login berhasil"),
            std::string::npos);

  // The streams that were let in end on their own after their time.
  int ended = 0;
  for (Socket* s : open)
    if (s->ReadUntil("\r\n0\r\n\r\n", 10000).find("\r\n0\r\n\r\n") != std::string::npos) ++ended;
  EXPECT_EQ(ended, static_cast<int>(opts.max_streams_per_session));
  // Their slots are free again.
  Socket again(srv.Port());
  ASSERT_TRUE(again.Send("GET /api/stream HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  EXPECT_EQ(StatusLine(again.ReadUntil("\r\n", 5000)), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += "1";
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// A body nested past 64 levels is refused before a handler parses it; the
// parser never builds the levels, so hostile bodies leave no memory behind. Brackets inside strings do not count.
TEST(ServerLimits, DeeplyNestedBodiesAreRefusedBeforeAnyParse) {
  std::atomic<int> parsed{0};
  TestServer srv([&](http::Routes& api, http::Routes&) {
    api.Post("/slik/debius-registered", [&](Request& q, Response& r) {
      ++parsed;
      auto j = nlohmann::json::parse(q.body, nullptr, false);
      if (j.is_discarded()) return response::JSON(r, 400, "02", "Format request tidak valid");
      response::JSON(r, 200, "00", "dibaca");
    });
  });
  const std::string token = srv.AdminToken();
  const std::string deep_string = "\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"";
  struct Case {
    std::string name, body;
    int status;
    bool reaches_handler;
    // clang-format off
  } cases[] = {
      {"64 arrays", Nested(64, "[", "]"), 200, true},
      {"65 arrays", Nested(65, "[", "]"), 400, false},
      {"64 objects", Nested(64, "{\"a\":", "}"), 200, true},
      {"65 objects", Nested(65, "{\"a\":", "}"), 400, false},
      {"mixed, 66", Nested(33, "[{\"a\":", "}]"), 400, false},
      {"after a byte order mark and blanks", "\xEF\xBB\xBF \r\n\t" + Nested(65, "[", "]"), 400, false},
      {"brackets in strings", "{\"s\":" + deep_string + ",\"t\":[" + deep_string + "]}", 200, true},
      {"nesting after the first value", "[1] " + Nested(100, "[", "]"), 400, true},  // the parser stops at "[1]"
      {"not JSON", "x" + std::string(100, '['), 400, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    int before = parsed;
    auto r = srv.Post("/api/slik/debius-registered", c.body, srv.Auth(token));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], c.status == 200 ? "dibaca" : "Format request tidak valid") << c.name;
    EXPECT_EQ(r.Json()["responseCode"], c.status == 200 ? "00" : "02") << c.name;
    EXPECT_EQ(parsed - before, c.reaches_handler ? 1 : 0) << c.name;
  }

  // Hostile bodies of a few MB, as an unsigned client can send them: the first
  // pair settles the server's buffers, the next twenty add nothing.
  const std::string brackets(4 << 20, '[');
  std::string keys;
  while (keys.size() < (4u << 20)) keys += "{\"a\":";
  // Sent from the bodies above, so that no client copy counts.
  auto hostile = [&](int i) {
    const std::string& body = i % 2 ? keys : brackets;
    Socket s(srv.Port());
    ASSERT_TRUE(
        s.Send("POST /api/slik/debius-registered HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
               "Authorization: Bearer " +
               token +
               "\r\n"
               "Connection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n"));
    ASSERT_TRUE(s.Send(body));
    EXPECT_EQ(StatusLine(s.ReadAll()).substr(9, 3), "400") << i;
  };
  hostile(0);
  hostile(1);
  int64_t before = ResidentKiB();
  for (int i = 0; i < 20; ++i) hostile(i);
  EXPECT_LT(ResidentKiB() - before, 8 * 1024);
  EXPECT_EQ(parsed, 5);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Each route family reads only the body it needs: a login a few KiB, a list
// its values, an upload a file and a few fields. Refusals come before any
// handler parses, and a megabyte of small values costs the server nothing.
TEST(ServerLimits, EachRouteFamilyTakesOnlyItsBody) {
  std::atomic<int> handled{0};
  TestServer srv([&](http::Routes& api, http::Routes&) {
    auto count = [&](Request& q, Response& r) {
      ++handled;
      response::JSON(r, 200, "00", std::to_string(q.body.size() + q.form.size() + q.files.size()));
    };
    api.Post("/auth/login", count);
    api.Post("/slik/debius-registered", count);
    api.Post("/upload-pdf", count);
  });
  const auto auth = srv.Auth(srv.AdminToken());
  auto values = [](int n) {
    std::string s = "{\"registered\":[";
    for (int i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    return s + "]}";
  };
  auto fields = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "--xyz\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n\r\n";
    return s + "--xyz--\r\n";
  };
  const std::string multipart = "multipart/form-data; boundary=xyz";
  struct Case {
    std::string name, path, body, type;
    http::Headers auth;
    int status;
    bool handled;
  };
  const std::vector<Case> cases = {
      {"a login", "/api/auth/login", R"({"username":"ADMIN","password":"x"})", "application/json", {}, 200, true},
      {"a login of 5 KiB",
       "/api/auth/login",
       "{\"username\":\"" + std::string(5 << 10, 'a') + "\"}",
       "application/json",
       {},
       413,
       false},
      {"a login of 65 values",
       "/api/auth/login",
       [] {
         std::string s = "[1";
         for (int i = 0; i < 64; ++i) s += ",1";
         return s + "]";
       }(),
       "application/json",
       {},
       413,
       false},
      {"a list of 199,000 values", "/api/slik/debius-registered", values(199'000), "application/json", auth, 200, true},
      {"a list of 200,001 values", "/api/slik/debius-registered", values(200'001), "application/json", auth, 413,
       false},
      {"a multipart body to a list route", "/api/slik/debius-registered", fields(300'000), multipart, auth, 413, false},
      {"an upload of 64 fields", "/api/upload-pdf", fields(64), multipart, auth, 200, true},
      {"an upload of 300,000 fields", "/api/upload-pdf", fields(300'000), multipart, auth, 413, false},
      {"an upload as JSON of 65 values", "/api/upload-pdf", values(63), "application/json", auth, 413, false},
      {"a raw file that looks like JSON", "/api/upload-pdf", values(300'000), "application/octet-stream", auth, 200,
       true},
  };
  int64_t before = 0;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) before = ResidentKiB();
    for (const auto& c : cases) {
      int was = handled;
      http::Headers h = c.auth;
      h.emplace("Content-Type", c.type);
      auto r = srv.Post(c.path, c.body, h);
      EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.substr(0, 200);
      EXPECT_EQ(handled - was, c.handled ? 1 : 0) << c.name;
    }
  }
  // The second round of every case, the client's bodies included, kept nothing.
  EXPECT_LT(ResidentKiB() - before, 16 * 1024);
  auto refused = srv.Post("/api/slik/debius-registered", values(200'001), auth);
  EXPECT_EQ(refused.Json()["responseMessage"], "Ukuran request terlalu besar: lebih dari 200000 nilai JSON");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Sixteen clients at once send 8 MB bodies of a million small objects to the
// login without a session, then to a clerk's list route with one: each is
// refused, and the server's memory is where it was.
TEST(ServerLimits, ConcurrentBodiesOfAMillionValuesLeaveNoMemory) {
  TestServer srv([&](http::Routes& api, http::Routes&) {
    auto parse = [](Request& q, Response& r) {
      auto j = nlohmann::json::parse(q.body, nullptr, false);
      response::JSON(r, j.is_discarded() ? 400 : 200, "00", std::to_string(j.size()));
    };
    api.Post("/auth/login", parse);
    api.Post("/slik/debius-registered", parse);
  });
  const auto clerk = srv.Auth(srv.UserToken(2));
  std::string body = R"({"username":"ADMIN","password":"x","items":[{"a":1})";
  for (int i = 1; i < 1'000'000; ++i) body += R"(,{"a":1})";
  body += "]}";
  ASSERT_GT(body.size(), 7'900'000u);
  auto burst = [&](const std::string& path, const http::Headers& h) {
    std::vector<int> statuses(16);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < statuses.size(); ++i)
      clients.emplace_back([&, i] {
        testsupport::Client c("127.0.0.1", srv.Port());
        statuses[i] = c.Post(path, body, h).status;
      });
    for (auto& t : clients) t.join();
    return statuses;
  };
  burst("/api/auth/login", {});
  const int64_t before = ResidentKiB();
  for (const auto& [path, h] : {std::pair{std::string("/api/auth/login"), http::Headers{}},
                                std::pair{std::string("/api/slik/debius-registered"), clerk}})
    for (int status : burst(path, h)) EXPECT_EQ(status, 413) << path;
  EXPECT_LT(ResidentKiB() - before, 64 * 1024) << "KiB before " << before;
}

}  // namespace
}  // namespace tarvik
