// The self-update against a stand-in release server on loopback over HTTPS, with
// a throwaway CA that the test makes and the configuration names, and a release
// key pair made by the test in place of the one built into the program.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/manager.h"
#include "internal/delivery/http/server.h"
#include "internal/delivery/http/maintenance/updater_handler.h"
#include "internal/service/maintenance/updater_service.h"
#include "pkg/osx/os.h"
#include "tests/support/httptest.h"
#include "tests/support/windows_server.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

std::string Hex(const unsigned char* p, size_t n) {
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", p[i]);
    hex += b;
  }
  return hex;
}

std::string Sha256(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  return Hex(d, n);
}

// An Ed25519 key pair standing in for the release key.
struct ReleaseKey {
  EVP_PKEY* key = nullptr;
  ReleaseKey() {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (c && EVP_PKEY_keygen_init(c) == 1) EVP_PKEY_keygen(c, &key);
    EVP_PKEY_CTX_free(c);
  }
  ~ReleaseKey() { EVP_PKEY_free(key); }
  ReleaseKey(const ReleaseKey&) = delete;
  ReleaseKey& operator=(const ReleaseKey&) = delete;
  std::string PublicHex() const {
    unsigned char b[32];
    size_t n = sizeof b;
    if (!key || EVP_PKEY_get_raw_public_key(key, b, &n) != 1) return "";
    return Hex(b, n);
  }
  // The signature of a manifest entry, over the text the updater documents.
  std::string Sign(const std::string& entry_key, const std::string& version, const std::string& sha256_hex) const {
    std::string text = "tarvik-update-v1\n" + entry_key + "\n" + version + "\n" + sha256_hex + "\n";
    unsigned char sig[64];
    size_t n = sizeof sig;
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    bool ok = EVP_DigestSignInit(c, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(c, sig, &n, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(c);
    return ok ? Hex(sig, n) : "";
  }
};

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
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
        "-subj /CN=tarvik-test-ca >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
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
  std::atomic<int> manifest_reads{0};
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
  explicit ReleaseServer(const Certs& c) : srv((c.dir / "srv.pem").c_str(), (c.dir / "srv.key").c_str()) {
    srv.Get("/version.json", [this](const httplib::Request&, httplib::Response& r) {
      ++manifest_reads;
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
  // The name the addresses use; the certificate holds both.
  std::string host = "127.0.0.1";
  std::string Url(const std::string& path) const { return "https://" + host + ":" + std::to_string(port) + path; }
  // A manifest whose entry (under the platform key unless told) is signed by
  // `signer` over the version and checksum announced; no signer, no signature.
  void Announce(const std::string& version, const std::string& checksum, const ReleaseKey* signer,
                std::string entry_key = service::UpdaterService::GetPlatformKey()) {
    nlohmann::json m = {{"version", version},
                        {"release_date", "2026-12-01"},
                        {"title", "Rilis"},
                        {"changelog", {"perbaikan"}},
                        {"MANDATORY", true}};
    std::string hex = checksum.starts_with("sha256:") ? checksum.substr(7) : checksum;
    nlohmann::json entry = {{"binary_url", Url("/bin/tarvik")}, {"url", Url("/setup.exe")}, {"checksum", checksum}};
    if (signer) entry["signature"] = signer->Sign(entry_key, version, hex);
    m["platforms"][entry_key] = entry;
    manifest = m.dump();
  }
  void AnnounceSigned(const std::string& version, const std::string& signature) {
    Announce(version, Sha256(binary), nullptr);
    auto m = nlohmann::json::parse(manifest);
    m["platforms"][service::UpdaterService::GetPlatformKey()]["signature"] = signature;
    manifest = m.dump();
  }
};

struct Updater {
  Certs certs;
  ReleaseKey release;
  std::unique_ptr<ReleaseServer> rel;
  fs::path exe;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<service::UpdaterService> svc;

  explicit Updater(bool trust_ca = true, std::vector<std::string> hosts = {"127.0.0.1"}, bool with_key = true) {
    if (!certs.ok) return;
    rel = std::make_unique<ReleaseServer>(certs);
    exe = certs.dir / "tarvik-server";
    std::ofstream(exe, std::ios::binary) << "OLD-BINARY";
    config::Config c = config::DefaultConfig();
    c.updater.manifest_url = rel->Url("/version.json");
    if (trust_ca) c.updater.ca_file = (certs.dir / "ca.pem").string();
    c.updater.allowed_hosts = hosts;
    cfg = std::make_shared<config::Manager>((certs.dir / "config.json").string(), c);
    svc = std::make_shared<service::UpdaterService>(cfg, exe.string(), with_key ? release.PublicHex() : "");
  }
  // Announces the stand-in binary, signed by the release key.
  void AnnounceGenuine(const std::string& version = "1.0.10") { rel->Announce(version, Sha256(rel->binary), &release); }
};

TEST(Updater, ComparesVersions) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  for (const Case& c : std::vector<Case>{{"1.0.10", "1.0.9", 1},
                                         {"v1.0.9", "1.0.9", 0},
                                         {"1.0.9.0", "1.0.9", 0},
                                         {"1.1", "1.0.9", 1},
                                         {"1.0.9-beta", "1.0.9", -1},
                                         {"V2.0.0", "1.0.9", -1},
                                         {" 1.0.9 ", "1.0.9", 0}})
    EXPECT_EQ(service::UpdaterService::CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Updater, ChecksAndInstallsOnlyAVerifiedBinary) {
  Updater u;
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  http::UpdaterHandler h(u.svc);
  testsupport::TestServer srv([&](http::Routes& api, http::Routes&) { h.RegisterRoutes(api); });
  auto admin = testsupport::TestServer::Auth(srv.AdminToken());

  EXPECT_EQ(srv.Get("/api/updater/progress", admin).body,
            "{\"status\":\"idle\",\"progress\":0,\"message\":\"Siap\"}\n");

  u.rel->Announce("1.0.10", "sha256:" + std::string(64, '0'), &u.release);
  auto check = srv.Get("/api/updater/check", admin);
  ASSERT_EQ(check.status, 200) << check.body;
  auto j = check.Json();
  EXPECT_EQ(j["success"], true);
  EXPECT_EQ(j["data"]["has_update"], true);
  EXPECT_EQ(j["data"]["latest_version"], "1.0.10");
  EXPECT_EQ(j["data"]["current_version"], "1.0.9");
  EXPECT_EQ(j["data"]["mandatory"], true);
  EXPECT_EQ(j["data"]["binary_url"], u.rel->Url("/bin/tarvik"));

  // A signed but wrong checksum: refused, the installed file untouched, nothing left beside it.
  EXPECT_FALSE(u.svc->DownloadAndApply());
  EXPECT_EQ(u.svc->GetProgress().status, "error");
  EXPECT_EQ(ReadFile(u.exe), "OLD-BINARY");
  EXPECT_FALSE(fs::exists(u.exe.string() + ".download"));

  // The right one, through the route: installed, the old one kept as .bak.
  u.AnnounceGenuine();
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

  u.AnnounceGenuine("1.0.9");
  EXPECT_TRUE(u.svc->DownloadAndApply());
  EXPECT_EQ(u.svc->GetProgress().message, "Aplikasi sudah dalam versi terbaru.");
  EXPECT_EQ(srv.Post("/api/updater/restart", "", testsupport::TestServer::Auth(srv.UserToken(2))).status, 403);
}

// Only an entry signed by the release key over its version and the hash of the
// very bytes served is installed; anything else leaves the executable as it was.
TEST(Updater, InstallsOnlyWhatTheReleaseKeySigned) {
  Updater u;
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  ASSERT_EQ(u.release.PublicHex().size(), 64u);
  ReleaseKey stranger;
  const std::string platform = service::UpdaterService::GetPlatformKey();
  const std::string os = platform.substr(0, platform.find('-'));
  const std::string genuine = Sha256(u.rel->binary);
  struct Case {
    std::string name;
    std::function<void()> announce;
    std::string message;  // of the progress; empty: installed
  };
  // clang-format off
  std::vector<Case> cases = {
      {"unsigned", [&] { u.rel->Announce("1.0.10", genuine, nullptr); }, "Tanda tangan pembaruan tidak sah"},
      {"another key", [&] { u.rel->Announce("1.0.10", genuine, &stranger); }, "Tanda tangan pembaruan tidak sah"},
      {"not hex", [&] { u.rel->AnnounceSigned("1.0.10", std::string(128, 'z')); }, "Tanda tangan pembaruan tidak sah"},
      {"short", [&] { u.rel->AnnounceSigned("1.0.10", "abcd"); }, "Tanda tangan pembaruan tidak sah"},
      // A genuine older release offered again under a newer number.
      {"version relabelled",
       [&] { u.rel->AnnounceSigned("1.0.10", u.release.Sign(platform, "1.0.8", genuine)); },
       "Tanda tangan pembaruan tidak sah"},
      {"signed for another platform",
       [&] { u.rel->AnnounceSigned("1.0.10", u.release.Sign("windows-386", "1.0.10", genuine)); },
       "Tanda tangan pembaruan tidak sah"},
      // A correct signature over a hash the served bytes do not have.
      {"hash mismatch", [&] { u.rel->Announce("1.0.10", Sha256("ANOTHER-BINARY"), &u.release); },
       "Checksum pembaruan tidak cocok"},
      {"genuine, under the OS word", [&] { u.rel->Announce("1.0.10", "sha256:" + genuine, &u.release, os); }, ""},
      {"genuine", [&] { u.AnnounceGenuine(); }, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(u.exe, std::ios::binary | std::ios::trunc) << "OLD-BINARY";
    c.announce();
    auto st = u.svc->DownloadAndApply();
    auto p = u.svc->GetProgress();
    if (c.message.empty()) {
      EXPECT_TRUE(st) << p.error;
      EXPECT_EQ(p.status, "done") << p.error;
      EXPECT_EQ(ReadFile(u.exe), u.rel->binary);
    } else {
      EXPECT_FALSE(st);
      EXPECT_EQ(p.status, "error");
      EXPECT_EQ(p.message, c.message) << p.error;
      EXPECT_EQ(ReadFile(u.exe), "OLD-BINARY");
    }
    EXPECT_FALSE(fs::exists(u.exe.string() + ".download"));
  }
}

constexpr const char* kNoReleaseKeyNotice =
    "Pembaruan otomatis tidak aktif pada build ini: program dibangun tanpa kunci rilis, sehingga tidak ada "
    "pembaruan yang dapat dipasang. Pasang versi baru dengan paket lengkap dari pembuatnya.";
constexpr const char* kNoManifestNotice =
    "Pemeriksaan pembaruan belum diatur: isi alamat manifest (updater.manifest_url) di config.json";

// An installation that takes no updates (no manifest address, or a build
// without a release key) says so as a state (200) and why, while an address
// that cannot be used is a failure (500).
TEST(Updater, CheckWithoutManifestIsANoticeNotAFault) {
  struct Case {
    std::string manifest_url;
    bool with_key;
    int status;
    std::string message;  // the notice, or the failure's text
  };
  const std::vector<Case> cases = {
      {"", true, 200, kNoManifestNotice},
      {"", false, 200, kNoReleaseKeyNotice},
      {"http://updates.example.org/version.json", false, 200, kNoReleaseKeyNotice},
      {"http://updates.example.org/version.json", true, 500,
       "Gagal memeriksa pembaruan: alamat manifest pembaruan harus https dan belum diatur"},
  };
  const ReleaseKey key;
  auto dir = fs::temp_directory_path() / ("tarvik-updater-nomanifest-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest_url + (c.with_key ? " with a release key" : " without a release key"));
    config::Config conf = config::DefaultConfig();
    conf.updater.manifest_url = c.manifest_url;
    auto cfg = std::make_shared<config::Manager>((dir / "config.json").string(), conf);
    http::UpdaterHandler h(std::make_shared<service::UpdaterService>(cfg, (dir / "tarvik-server").string(),
                                                                     c.with_key ? key.PublicHex() : ""));
    testsupport::TestServer srv([&](http::Routes& api, http::Routes&) { h.RegisterRoutes(api); });
    auto r = srv.Get("/api/updater/check", testsupport::TestServer::Auth(srv.AdminToken()));
    ASSERT_EQ(r.status, c.status) << r.body;
    auto j = r.Json();
    if (c.status == 200) {
      EXPECT_EQ(j["success"], true);
      EXPECT_EQ(j["data"]["configured"], false);
      EXPECT_EQ(j["data"]["has_update"], false);
      EXPECT_EQ(j["data"]["current_version"], service::UpdaterService::GetCurrentVersion());
      EXPECT_EQ(j["message"], c.message);
    } else {
      EXPECT_EQ(j["responseCode"], "99");
      EXPECT_EQ(j["responseMessage"], c.message);
    }
  }
  fs::remove_all(dir);
}

// A build without a release key offers nothing, even when a newer release is
// announced, installs nothing, and the download says so at once.
TEST(Updater, BuildWithoutReleaseKeyOffersAndInstallsNothing) {
  Updater u(true, {"127.0.0.1"}, /*with_key=*/false);
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  u.AnnounceGenuine();
  http::UpdaterHandler h(u.svc);
  testsupport::TestServer srv([&](http::Routes& api, http::Routes&) { h.RegisterRoutes(api); });
  auto admin = testsupport::TestServer::Auth(srv.AdminToken());
  auto check = srv.Get("/api/updater/check", admin);
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(check.Json()["data"]["has_update"], false);
  EXPECT_EQ(check.Json()["data"]["configured"], false);
  EXPECT_FALSE(check.Json()["data"].contains("latest_version")) << check.body;
  EXPECT_EQ(check.Json()["message"], kNoReleaseKeyNotice);
  EXPECT_EQ(u.rel->manifest_reads.load(), 0);
  auto r = srv.Post("/api/updater/download", "", admin);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseCode"], "99");
  EXPECT_EQ(
      r.Json()["responseMessage"],
      "Gagal memulai pembaruan: program ini dibangun tanpa kunci publik pembaruan, pembaruan tidak dapat dipasang");
  EXPECT_EQ(u.svc->GetProgress().status, "idle");
  EXPECT_FALSE(u.svc->DownloadAndApply());
  EXPECT_EQ(u.svc->GetProgress().message, "Pembaruan tidak dapat dipasang");
  EXPECT_EQ(ReadFile(u.exe), "OLD-BINARY");
}

// What scripts/sign-release.sh prints for a release, signed with a key openssl
// made, is what the updater installs; a key inside the repository is refused.
TEST(Updater, ReleaseSignedByTheSigningScriptIsInstalled) {
  Updater u;
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  const fs::path key = u.certs.dir / "release.key", release = u.certs.dir / "release.exe";
  const fs::path out = u.certs.dir / "sign.out", err = u.certs.dir / "sign.err";
  std::ofstream(release, std::ios::binary) << u.rel->binary;
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
  const std::string script = std::string(TARVIK_SOURCE_DIR) + "/scripts/sign-release.sh";
  auto sign = [&](const fs::path& k) {
    return std::system(("bash " + script + " " + k.string() + " " + release.string() + " 1.0.10 " +
                        service::UpdaterService::GetPlatformKey() + " >" + out.string() + " 2>" + err.string())
                           .c_str());
  };
  ASSERT_EQ(sign(key), 0) << ReadFile(err);
  const auto entry = nlohmann::json::parse("{" + ReadFile(out) + "}", nullptr, false);
  ASSERT_TRUE(entry.is_object()) << ReadFile(out);
  const std::string said = ReadFile(err);
  ASSERT_TRUE(said.starts_with("public key: ")) << said;
  const std::string public_hex = said.substr(12, 64);

  u.rel->Announce("1.0.10", entry["checksum"], nullptr);
  auto manifest = nlohmann::json::parse(u.rel->manifest);
  manifest["platforms"][service::UpdaterService::GetPlatformKey()]["signature"] = entry["signature"];
  u.rel->manifest = manifest.dump();
  service::UpdaterService svc(u.cfg, u.exe.string(), public_hex);
  EXPECT_TRUE(svc.DownloadAndApply()) << svc.GetProgress().error;
  EXPECT_EQ(ReadFile(u.exe), u.rel->binary);

  const fs::path inside = fs::path(TARVIK_SOURCE_DIR) / ".local" / ("release-" + std::to_string(::getpid()) + ".key");
  fs::create_directories(inside.parent_path());
  fs::copy_file(key, inside);
  EXPECT_NE(sign(inside), 0);
  EXPECT_NE(ReadFile(err).find("must not lie inside the repository"), std::string::npos) << ReadFile(err);
  fs::remove(inside);
}

TEST(Updater, RefusesUntrustedServersAndHostsOffTheList) {
  {
    Updater u(/*trust_ca=*/false);
    ASSERT_TRUE(u.certs.ok);
    u.AnnounceGenuine();
    auto r = u.svc->CheckUpdate();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("gagal menghubungi update server: ")) << r.error().Message();
  }
  {
    Updater u(true, {"updates.example.org"});
    ASSERT_TRUE(u.certs.ok);
    u.AnnounceGenuine();
    EXPECT_FALSE(u.svc->DownloadAndApply());
    EXPECT_EQ(u.svc->GetProgress().status, "error");
    EXPECT_EQ(ReadFile(u.exe), "OLD-BINARY");
  }
}

// The restart after an update starts the file now at the path the program was
// started from. The test runs a copy of itself that installs a stand-in (a
// script that notes where and how it was started) over its own file, as the
// download does, and restarts.
TEST(Updater, RestartStartsTheReplacedExecutableByItsPathAtStart) {
  auto self = osx::ExecutablePath();
  ASSERT_TRUE(self);
  fs::path dir = fs::temp_directory_path() / ("tarvik-restart-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path copy = dir / "tarvik-server";
  fs::copy_file(*self, copy);
  std::string cmd = "cd / && TARVIK_RESTART_PROBE='" + dir.string() + "' '" + copy.string() +
                    "' --gtest_also_run_disabled_tests --gtest_filter=Updater.DISABLED_RestartProbe >'" +
                    (dir / "probe.log").string() + "' 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << ReadFile(dir / "probe.log");
  const fs::path marker = dir / "restarted";
  for (int i = 0; i < 500 && ReadFile(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Started in the executable's folder, told to wait for the port.
  EXPECT_EQ(ReadFile(marker), dir.string() + " 15000\n") << ReadFile(dir / "probe.log");
  fs::remove_all(dir);
}

// Run only by the test above, as a copy of this program.
TEST(Updater, DISABLED_RestartProbe) {
  const std::string dir = osx::Getenv("TARVIK_RESTART_PROBE");
  ASSERT_FALSE(dir.empty());
  auto exe = osx::ExecutablePath();  // as the server does at start
  ASSERT_EQ(exe, (fs::path(dir) / "tarvik-server").string());
  const std::string part = *exe + ".download";
  std::ofstream(part, std::ios::binary) << "#!/bin/sh\necho \"$(pwd) $TARVIK_RESTART_BIND_WAIT_MS\" > '" << dir
                                        << "/restarted'\n";
  ASSERT_TRUE(osx::MakeExecutable(part));
  fs::rename(part, *exe);
  auto cfg = std::make_shared<config::Manager>(dir + "/config.json", config::DefaultConfig());
  service::UpdaterService svc(cfg);
  ASSERT_TRUE(svc.RestartApp());
  std::this_thread::sleep_for(std::chrono::seconds(30));  // ended by the restart
  FAIL() << "the restart did not end the process";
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
  u.AnnounceGenuine();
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

// The same update on Windows, under Wine: the Windows build's updater downloads
// a release through Windows' own TLS, checks it against the release key, puts
// it in place of its running file (which Windows does not let it overwrite) and
// starts it; the started release finds the old file put aside and removes it.
TEST(Updater, ReplacesAndRestartsTheRunningProgramOnWindows) {
  const char* tools = std::getenv("TARVIK_WINDOWS_TESTS");
  if (!tools || !*tools) GTEST_SKIP() << "TARVIK_WINDOWS_TESTS is not set (the test command sets it)";
  const fs::path probe = fs::path(tools) / "tarvik-update-probe.exe";
  ASSERT_TRUE(fs::exists(probe)) << probe;
  Updater u;
  ASSERT_TRUE(u.certs.ok) << "openssl could not make the test certificates";
  const fs::path dir = u.certs.dir / "program";
  fs::create_directories(dir);
  fs::copy_file(probe, dir / "tarvik-server.exe");
  u.rel->binary = ReadFile(probe) + "TARVIK-RELEASE-STAND-IN";
  // Schannel matches the server's name against the certificate's DNS names only.
  u.rel->host = "localhost";
  u.rel->Announce("99.0.0", "sha256:" + Sha256(u.rel->binary), &u.release, "windows-amd64");

  const fs::path prefix = u.certs.dir / "wine";
  ASSERT_EQ(testsupport::RunInWine(prefix, {"wineboot", "-i"}, std::chrono::seconds(120)), 0);
  const testsupport::WineEnv env = {{"TARVIK_UPDATE_PROBE", testsupport::WindowsPath(dir)},
                                    {"TARVIK_UPDATE_MANIFEST", u.rel->Url("/version.json")},
                                    {"TARVIK_UPDATE_CA", testsupport::WindowsPath(u.certs.dir / "ca.pem")},
                                    {"TARVIK_UPDATE_KEY", u.release.PublicHex()}};
  const fs::path out = u.certs.dir / "probe.log";
  EXPECT_EQ(testsupport::RunInWine(prefix, {"wine", (dir / "tarvik-server.exe").string()}, std::chrono::seconds(120),
                                   env, out),
            0)
      << ReadFile(dir / "applied") << ReadFile(out);
  const fs::path marker = dir / "restarted";
  for (int i = 0; i < 600 && ReadFile(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Started in its folder, told to wait for the port, the release itself, the old file gone.
  EXPECT_EQ(ReadFile(marker), testsupport::WindowsPath(dir) + "\n15000\nrelease\nremoved\n")
      << ReadFile(dir / "applied") << ReadFile(out);
  EXPECT_TRUE(ReadFile(dir / "tarvik-server.exe") == u.rel->binary) << "the program's file is not the release";
  // Clean-up only: a stuck probe must not outlive the test.
  (void)testsupport::RunInWine(prefix, {"wineserver", "-k"}, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tarvik
