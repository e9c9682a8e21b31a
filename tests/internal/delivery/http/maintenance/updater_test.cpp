// The self-update against a stand-in release server on loopback over HTTPS, with
// a throwaway CA that the test makes and the configuration names.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/manager.h"
#include "internal/delivery/http/server.h"
#include "internal/delivery/http/maintenance/updater_handler.h"
#include "internal/service/maintenance/updater_service.h"
#include "tests/support/httptest.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

std::string Sha256(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", d[i]);
    hex += b;
  }
  return hex;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A CA and a server certificate for 127.0.0.1, made with the openssl tool.
struct Certs {
  fs::path dir;
  Certs() {
    dir = fs::temp_directory_path() / ("tarvik-updater-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string d = dir.string();
    std::string cmd =
        "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
        "-subj /CN=tarvik-test-ca >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1 "
        "-extfile ext.cnf >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
  }
  ~Certs() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool ok = false;
};

struct ReleaseServer {
  httplib::SSLServer srv;
  std::thread th;
  int port = 0;
  std::string manifest;
  std::string binary = "NEW-BINARY-1.0.10";
  bool hold_half = false;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  explicit ReleaseServer(const Certs& c)
      : srv((c.dir / "srv.pem").c_str(), (c.dir / "srv.key").c_str()) {
    srv.Get("/version.json", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(manifest, "application/json");
    });
    srv.Get("/bin/tarvik", [this](const httplib::Request&, httplib::Response& r) {
      if (!hold_half) return r.set_content(binary, "application/octet-stream");
      // Sends half with the whole length announced, then waits for the test.
      r.set_content_provider(binary.size(), "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               const size_t half = binary.size() / 2;
                               if (offset < half) return sink.write(binary.data(), half);
                               std::unique_lock lock(mu);
                               cv.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
                               return sink.write(binary.data() + offset, binary.size() - offset);
                             });
    });
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~ReleaseServer() {
    Release();
    srv.stop();
    th.join();
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
  void Announce(const std::string& version, const std::string& checksum) {
    nlohmann::json m = {{"version", version}, {"release_date", "2026-12-01"}, {"title", "Rilis"},
                        {"changelog", {"perbaikan"}}, {"MANDATORY", true}};
    m["platforms"][service::UpdaterService::GetPlatformKey()] = {{"binary_url", Url("/bin/tarvik")},
                                                                 {"url", Url("/setup.exe")}, {"checksum", checksum}};
    manifest = m.dump();
  }
};

struct Updater {
  Certs certs;
  std::unique_ptr<ReleaseServer> rel;
  fs::path exe;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<service::UpdaterService> svc;

  explicit Updater(bool trust_ca = true, std::vector<std::string> hosts = {"127.0.0.1"}) {
    if (!certs.ok) return;
    rel = std::make_unique<ReleaseServer>(certs);
    exe = certs.dir / "tarvik-server";
    std::ofstream(exe, std::ios::binary) << "OLD-BINARY";
    config::Config c = config::DefaultConfig();
    c.updater.manifest_url = rel->Url("/version.json");
    if (trust_ca) c.updater.ca_file = (certs.dir / "ca.pem").string();
    c.updater.allowed_hosts = hosts;
    cfg = std::make_shared<config::Manager>((certs.dir / "config.json").string(), c);
    svc = std::make_shared<service::UpdaterService>(cfg, exe.string());
  }
};

TEST(Updater, ComparesVersions) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  for (const Case& c : std::vector<Case>{{"1.0.10", "1.0.9", 1}, {"v1.0.9", "1.0.9", 0}, {"1.0.9.0", "1.0.9", 0},
                                         {"1.1", "1.0.9", 1}, {"1.0.9-beta", "1.0.9", -1}, {"V2.0.0", "1.0.9", -1},
                                         {" 1.0.9 ", "1.0.9", 0}})
    EXPECT_EQ(service::UpdaterService::CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Updater, ChecksAndInstallsOnlyAVerifiedBinary) {
  Updater u;
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  http::UpdaterHandler h(u.svc);
  testsupport::TestServer srv([&](http::Routes& api, http::Routes&) { h.RegisterRoutes(api); });
  auto admin = testsupport::TestServer::Auth(srv.AdminToken());

  EXPECT_EQ(srv.Get("/api/updater/progress", admin).body, "{\"status\":\"idle\",\"progress\":0,\"message\":\"Siap\"}\n");

  u.rel->Announce("1.0.10", "sha256:" + std::string(64, '0'));
  auto check = srv.Get("/api/updater/check", admin);
  ASSERT_EQ(check.status, 200) << check.body;
  auto j = check.Json();
  EXPECT_EQ(j["success"], true);
  EXPECT_EQ(j["data"]["has_update"], true);
  EXPECT_EQ(j["data"]["latest_version"], "1.0.10");
  EXPECT_EQ(j["data"]["current_version"], "1.0.9");
  EXPECT_EQ(j["data"]["mandatory"], true);
  EXPECT_EQ(j["data"]["binary_url"], u.rel->Url("/bin/tarvik"));

  // A wrong checksum: refused, the installed file untouched, nothing left beside it.
  EXPECT_FALSE(u.svc->DownloadAndApply());
  EXPECT_EQ(u.svc->GetProgress().status, "error");
  EXPECT_EQ(ReadFile(u.exe), "OLD-BINARY");
  EXPECT_FALSE(fs::exists(u.exe.string() + ".download"));

  // The right one, through the route: installed, the old one kept as .bak.
  u.rel->Announce("1.0.10", Sha256(u.rel->binary));
  EXPECT_EQ(srv.Post("/api/updater/download", "", testsupport::TestServer::Auth(srv.UserToken(2))).status, 403);
  auto start = srv.Post("/api/updater/download", "", admin);
  EXPECT_EQ(start.Json()["responseData"]["status"], "started");
  std::string status;
  for (int i = 0; i < 500; ++i) {
    status = u.svc->GetProgress().status;
    if (status == "done" || status == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(status, "done") << u.svc->GetProgress().error;
  EXPECT_EQ(ReadFile(u.exe), u.rel->binary);
  EXPECT_EQ(ReadFile(u.exe.string() + ".bak"), "OLD-BINARY");

  u.rel->Announce("1.0.9", Sha256(u.rel->binary));
  EXPECT_TRUE(u.svc->DownloadAndApply());
  EXPECT_EQ(u.svc->GetProgress().message, "Aplikasi sudah dalam versi terbaru.");
  EXPECT_EQ(srv.Post("/api/updater/restart", "", testsupport::TestServer::Auth(srv.UserToken(2))).status, 403);
}

TEST(Updater, RefusesUntrustedServersAndHostsOffTheList) {
  {
    Updater u(/*trust_ca=*/false);
    ASSERT_TRUE(u.certs.ok);
    u.rel->Announce("1.0.10", Sha256(u.rel->binary));
    auto r = u.svc->CheckUpdate();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("gagal menghubungi update server: ")) << r.error().Message();
  }
  {
    Updater u(true, {"updates.example.org"});
    ASSERT_TRUE(u.certs.ok);
    u.rel->Announce("1.0.10", Sha256(u.rel->binary));
    EXPECT_FALSE(u.svc->DownloadAndApply());
    EXPECT_EQ(u.svc->GetProgress().status, "error");
    EXPECT_EQ(ReadFile(u.exe), "OLD-BINARY");
  }
}

// A restarted program waits for the old one to let go of the port.
TEST(Updater, RestartedServerWaitsForThePort) {
  httplib::Server old;
  int port = old.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread old_th([&] { old.listen_after_bind(); });
  http::ServerOptions opts;
  opts.host = "127.0.0.1";
  opts.port = port;
  opts.bind_retry = std::chrono::seconds(30);
  http::Server next(opts, [](http::Request&, http::Response& r) { r.Send(200, "next", "text/plain"); });
  Status served;
  std::thread next_th([&] { served = next.ListenAndServe(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(next.IsRunning());
  old.stop();
  old_th.join();
  for (int i = 0; i < 600 && !next.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(next.IsRunning());
  EXPECT_EQ(testsupport::Client("127.0.0.1", port).Get("/").body, "next");
  EXPECT_TRUE(next.Shutdown(std::chrono::seconds(5)));
  next_th.join();
  EXPECT_TRUE(served);
}

// The download reports its progress from the announced length while the body
// arrives: half of it read shows 50 %, that is 55 on the whole scale.
TEST(Updater, DownloadReportsProgressFromTheAnnouncedLength) {
  Updater u;
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  u.rel->binary = std::string(1 << 20, 'B');
  u.rel->hold_half = true;
  u.rel->Announce("1.0.10", Sha256(u.rel->binary));
  ASSERT_TRUE(u.svc->StartDownload());
  service::DownloadProgress p;
  for (int i = 0; i < 1000; ++i) {
    p = u.svc->GetProgress();
    if (p.progress >= 55 || p.status == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(p.status, "downloading") << p.error;
  EXPECT_EQ(p.progress, 55);
  EXPECT_EQ(p.message, "Mengunduh pembaruan... (50%)");
  u.rel->Release();
  for (int i = 0; i < 1000 && (p = u.svc->GetProgress()).status != "done" && p.status != "error"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(p.status, "done") << p.error;
  EXPECT_EQ(ReadFile(u.exe), u.rel->binary);
}

}  // namespace
}  // namespace tarvik
