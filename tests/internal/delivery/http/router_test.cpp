// The composed server seen from outside: web UI, platform routes, configuration.
#include "internal/delivery/http/router.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/manager.h"
#include "internal/delivery/http/access/access_guard.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/delivery/http/access/setup_code.h"
#include "internal/delivery/http/login_throttle.h"
#include "internal/service/core_tables.h"
#include "internal/delivery/http/ui_server.h"
#include "pkg/database/generation.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"
#include "pkg/utils/files.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/scv.h"
#include "tools/demobank/ltbpr.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using testsupport::TestServer;

// Changes the environment of the whole process, not of one test, so a caller has to put the old
// value back itself; the fixture does this in TearDown.
void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  // The last argument tells setenv to replace a value that is already there. With 0 an existing
  // HOME would stay in force, and neither the redirect in SetUp nor the restore in TearDown would
  // take effect.
  setenv(name, value.c_str(), 1);
#endif
}

// A home and working folder of its own, so saves and upload folders never touch
// the machine's real ones.
class RouterTest : public ::testing::Test {
 protected:
  // Builds a private tree of root_/home and root_/work and moves the process into it. The old
  // working folder and HOME have to be read before they are replaced, as TearDown has no other
  // source for them.
  void SetUp() override {
    // Process id and test name together keep two test processes, and two tests of one process, out
    // of each other's folders.
    root_ = fs::temp_directory_path() / ("tarvik-router-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended early may have left a folder of the same name;
    // stale files in it would leak into this test.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    old_cwd_ = fs::current_path();
    // getenv returns null for an unset variable, and a std::string cannot be built from null, so
    // an unset HOME is remembered as an empty string.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    SetEnv("HOME", (root_ / "home").string());
    fs::current_path(root_ / "work");
  }
  void TearDown() override {
    // The working folder lies inside root_, so the process has to leave it before the tree is
    // deleted.
    fs::current_path(old_cwd_);
    SetEnv("HOME", old_home_);
    fs::remove_all(root_);
  }

  // A server over NewRouter with the given configuration and pool.
  std::unique_ptr<TestServer> Serve(const config::Config& cfg, std::shared_ptr<database::DBPool> pool) {
    // The same configuration goes to the file and to the manager, so disk and memory agree when
    // the test begins. Tests can then tell a refused save by the file's bytes and by the manager's
    // document alike.
    config_path_ = (root_ / "config.json").string();
    EXPECT_TRUE(config::WriteConfigFile(config_path_, config::ConfigToJSON(cfg).dump(2)).has_value());
    manager_ = std::make_shared<config::Manager>(config_path_, cfg);
    pool_ = std::move(pool);
    // Manager, pool and router stay in the fixture so that a test can look behind the HTTP
    // answers: sessions are created on the router, saved values read from the manager, and
    // reconnects seen in the pool.
    router_ = http::NewRouter(manager_, pool_);
    http::ServerOptions opts;
    opts.body_limit = router_->BodyLimit();
    // The port is known only once the server listens, so the router learns it through this
    // callback. The lambda holds its own shared_ptr, which keeps the router alive as long as the
    // options or the server keep the callback.
    opts.on_listening = [r = router_](int port) { r->Listening(port); };
    auto srv = std::make_unique<TestServer>(router_->Root(), opts);
    // The file name is made from the port really in use and the configured one, so it can be
    // worked out only after the TestServer exists. SetupCode() is therefore of no use before Serve
    // has run.
    setup_code_file_ = root_ / http::SetupCodeFileName(srv->Port(), static_cast<int>(cfg.server.port.value));
    return srv;
  }

  // Puts a session straight into the router's store without going through the login, so no user
  // table is needed. Role 1 is what the configuration routes accept as administrator; the tests
  // use role 2 for an ordinary user. Serve must have run first, because the store belongs to the
  // router.
  std::string AdminToken() { return router_->Sessions()->Create("1", "admin", 1); }

  // The setup code the router wrote beside the configuration file.
  std::string SetupCode() const {
    // Read anew at each call, because a save made with the code replaces it; a caller that wants
    // to try a used code has to keep its own copy. If the file is missing the result is an empty
    // string.
    std::ifstream in(setup_code_file_);
    std::string code;
    std::getline(in, code);
    return code;
  }

  // The configuration file as it stands.
  std::string ConfigFile() const {
    std::ifstream in(config_path_);
    // Returns the raw bytes rather than parsed JSON, so a comparison of before and after also
    // notices a rewrite that only changes the layout.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // SetUp fills the first two; setup_code_file_ stays empty until Serve knows the port.
  fs::path root_, old_cwd_, setup_code_file_;
  std::string old_home_, config_path_;
  std::shared_ptr<config::Manager> manager_;
  std::shared_ptr<database::DBPool> pool_;
  // Outlives the TestServer that Serve returns. Tests that drop the server at once rely on this
  // and call the router's root handler directly.
  std::shared_ptr<http::Router> router_;
};

// A pool with no connection at all. The handles are given in the order main, system, CKPN, which
// is also the order used wherever a test passes real ones.
std::shared_ptr<database::DBPool> DownPool() { return std::make_shared<database::DBPool>(nullptr, nullptr, nullptr); }

// All three handles of the pool are null, yet the answer lists only MAIN and SYS: a missing CKPN
// connection does not make the server unhealthy.
TEST_F(RouterTest, HealthAboutAndInfoAnswerWhileDatabasesAreDown) {
  auto cfg = config::DefaultConfig();
  cfg.server.bpr_name = "BPR Contoh & Co";
  auto srv = Serve(cfg, DownPool());

  // Health names the databases it cannot reach.
  auto health = srv->Get("/api/health");
  EXPECT_EQ(health.status, 503);
  // Compared as text and not as parsed JSON, which fixes the order of the keys and the newline at
  // the end as well as the values.
  EXPECT_EQ(health.body,
            "{\"responseCode\":\"99\",\"responseMessage\":\"Database tidak dapat dihubungi: MAIN (Core Banking), SYS "
            "(Sistem Pelaporan)\",\"responseData\":[\"MAIN (Core Banking)\",\"SYS (Sistem Pelaporan)\"]}\n");
  EXPECT_EQ(health.Header("Content-Type"), "application/json");
  EXPECT_EQ(health.Header("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(health.Header("Pragma"), "no-cache");
  EXPECT_EQ(health.Header("Expires"), "0");

  auto about = srv->Get("/api/about");
  EXPECT_EQ(about.status, 200);
  // The search text ends with the closing brace and the newline, so it also proves that
  // developerRole is the last key of the object.
  EXPECT_NE(about.body.find("\"developerRole\":\"All Around Developer \\u0026 Architect\"}\n"), std::string::npos)
      << about.body;
  EXPECT_EQ(about.Json()["appName"], "TARVIK - Sistem Otomasi Pelaporan Bank");
  EXPECT_FALSE(about.Json()["developerName"].get<std::string>().empty());

  auto info = srv->Get("/api/tarvik/info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.body,
            "{\"app_name\":\"TARVIK - Sistem Otomasi Pelaporan Bank\",\"bpr_name\":\"BPR Contoh \\u0026 Co\","
            "\"version\":\"1.0.9\"}\n");
}

// Each row pins one edge of the split. "/config" is an API route, but "/config/" and
// "/config/test" belong to the web UI; "/uploads" without a file goes to the UI as well. "/apix"
// is refused like an unknown API path although no slash follows "api", and a trailing slash makes
// "/api/health/" a different path from "/api/health".
TEST_F(RouterTest, PathsSplitBetweenWebUIAndAPI) {
  auto srv = Serve(config::DefaultConfig(), DownPool());
  struct Case {
    std::string method, path;
    int status;
    bool ui;  // answered by the web UI: index.html, asked again at each load, no middleware headers
  };
  // clang-format off
  std::vector<Case> cases = {
      {"GET", "/", 200, true},
      {"GET", "/app/anything", 200, true},
      {"POST", "/app/anything", 200, true},
      {"GET", "/config/", 200, true},
      {"GET", "/config/test", 200, true},
      {"GET", "/uploads", 200, true},
      {"GET", "/../../etc/passwd", 200, true},
      {"GET", "/api/nope", 404, false},
      {"GET", "/apix", 404, false},
      {"DELETE", "/api/health", 405, false},
      {"GET", "/api/health/", 404, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = srv->Request(c.method, c.path);
    EXPECT_EQ(r.status, c.status);
    // The cache header tells the two sides apart even where the status does not: UI pages carry
    // plain "no-cache", while API answers, errors included, carry the stricter list.
    EXPECT_EQ(r.Header("Cache-Control"), c.ui ? "no-cache" : "no-cache, no-store, must-revalidate");
    if (c.ui) {
      EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
      EXPECT_NE(r.body.find("TARVIK"), std::string::npos);
    }
  }
  // The embedded page loads its script from ./assets/, served from the same tree.
  auto index = srv->Get("/");
  // The name of the script changes with its content, so it is read out of the page instead of
  // being written here. The skip comes after the table above, so the path rules are still checked
  // in a build without the script.
  auto at = index.body.find("src=\"./assets/");
  if (at == std::string::npos) GTEST_SKIP() << "web UI built without npm";
  // Moves past the seven characters of src="./ so that start stands on the "a" of assets. A page
  // with src="./assets/main.js" gives the script path "/assets/main.js", the text up to the next
  // quote with a slash put in front.
  auto start = at + std::string("src=\"./").size();
  std::string script = "/" + index.body.substr(start, index.body.find('"', start) - start);
  auto js = srv->Get(script);
  EXPECT_EQ(js.status, 200) << script;
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
  // Its name carries its content's hash: kept by the browser for good.
  EXPECT_EQ(js.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_GT(js.body.size(), 1000u);
}

TEST_F(RouterTest, DiskUIFolderWinsAndServesFiles) {
  // These paths are relative and land in root_/work, the working folder set by SetUp. The folder
  // is in place before Serve builds the router.
  fs::create_directories("dist/assets");
  std::ofstream("dist/index.html") << "<html>disk ui</html>";
  std::ofstream("dist/assets/app.js") << "console.log(1);";
  auto srv = Serve(config::DefaultConfig(), DownPool());

  auto js = srv->Get("/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "console.log(1);");
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(js.Header("Last-Modified").empty());
  EXPECT_EQ(js.Header("Cache-Control"), "public, max-age=31536000, immutable");
  // The UI's files are answered without CORS headers, unlike the configuration route in the
  // preflight test.
  EXPECT_FALSE(js.HasHeader("Access-Control-Allow-Origin"));

  // Whatever is not a file of the folder gets the index page: the root, a folder, a client-side
  // route and a path that climbs out. The body check on the last one shows that no configuration
  // file is handed out.
  for (const char* p : {"/", "/assets/", "/app/about", "/assets/../../config.json"}) {
    SCOPED_TRACE(p);
    auto r = srv->Get(p);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<html>disk ui</html>");
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  }
  // The page has one address only: asking for it by file name leads back to "/".
  auto redirect = srv->Get("/index.html");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.Header("Location"), "/");
}

// The same files are reached under /uploads/pdf/ and /api/uploads/pdf/, both with an
// administrator's token; the last check shows that the file is refused without one.
TEST_F(RouterTest, UploadFilesServedWithRangesAndConditions) {
  auto srv = Serve(config::DefaultConfig(), DownPool());
  // The folder is resolved after SetUp has moved HOME and the working folder. An ofstream creates
  // no folders, so this call has to come before the writes below.
  std::string dir = utils::GetPdfUploadDir();
  // Ten bytes in which each digit stands at its own offset, from 5 to 9, so the range cases can be
  // read off: bytes=2-4 is "DF-", bytes=-3 is the last three, "789", and bytes=20- starts past the
  // end and gives 416.
  std::ofstream(fs::path(dir) / "laporan.pdf", std::ios::binary) << "%PDF-56789";
  std::ofstream(fs::path(dir) / "halaman.html", std::ios::binary) << "<script>alert(1)</script>";
  auto auth = TestServer::Auth(AdminToken());

  auto whole = srv->Get("/uploads/pdf/laporan.pdf", auth);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "%PDF-56789");
  EXPECT_EQ(whole.Header("Content-Type"), "application/pdf");
  // The stored content decides the type, never the suffix asked for.
  for (const char* p : {"/uploads/pdf/halaman.html", "/api/uploads/pdf/halaman.html"}) {
    auto page = srv->Get(p, auth);
    EXPECT_EQ(page.status, 200) << p;
    EXPECT_EQ(page.Header("Content-Type"), "application/octet-stream") << p;
    EXPECT_EQ(page.Header("X-Content-Type-Options"), "nosniff") << p;
  }
  EXPECT_EQ(whole.Header("Content-Length"), "10");
  // Kept exactly as the server sent it and sent back as If-Modified-Since below; the file has not
  // changed since, so the answer must be 304.
  std::string modified = whole.Header("Last-Modified");
  ASSERT_FALSE(modified.empty());

  struct Case {
    std::string path;
    http::Headers headers;
    int status;
    std::string body;
  };
  // Takes the headers by value and adds the session to that copy, so the rows of the table stay as
  // written.
  auto with = [&](http::Headers h) {
    h.insert(auth.begin(), auth.end());
    return h;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"/api/uploads/pdf/laporan.pdf", {}, 200, "%PDF-56789"},
      {"/api/uploads/pdf/laporan.pdf", {{"Range", "bytes=2-4"}}, 206, "DF-"},
      {"/api/uploads/pdf/laporan.pdf", {{"Range", "bytes=-3"}}, 206, "789"},
      {"/api/uploads/pdf/laporan.pdf", {{"Range", "bytes=20-"}}, 416, ""},
      {"/api/uploads/pdf/laporan.pdf", {{"If-Modified-Since", modified}}, 304, ""},
      {"/api/uploads/pdf/tidak-ada.pdf", {}, 404, ""},
      {"/api/uploads/pdf/", {}, 404, ""},
      {"/api/uploads/pdf/..%2F..%2Fconfig.json", {}, 404, ""},
      {"/api/uploads/pdf/laporan.pdf%00.html", {}, 404, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = srv->Get(c.path, with(c.headers));
    EXPECT_EQ(r.status, c.status);
    // Only the two successful answers promise the file's content. The empty body in the other rows
    // is a filler and is not compared.
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r.body, c.body);
    }
  }
  EXPECT_EQ(srv->Get("/api/uploads/pdf/laporan.pdf").status, 401);
}

TEST_F(RouterTest, PreflightOnConfigRoute) {
  auto srv = Serve(config::DefaultConfig(), DownPool());
  // Carries neither a session nor a setup code, because browsers send a preflight without
  // credentials; the route has to answer it before asking for either.
  auto r = srv->Request("OPTIONS", "/config", "",
                        {{"Origin", "http://127.0.0.1:" + std::to_string(srv->Port())},
                         {"Access-Control-Request-Method", "POST"},
                         {"Access-Control-Request-Headers", "content-type,x-silent"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "http://127.0.0.1:" + std::to_string(srv->Port()));
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "POST");
  // The list comes back with a space after the comma, so the requested names are parsed and joined
  // again, not copied through.
  EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "content-type, x-silent");
  EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(r.Header("Access-Control-Max-Age"), "300");
}

TEST_F(RouterTest, GetConfigShowsSectionsWithoutPasswords) {
  auto cfg = config::DefaultConfig();
  // Both passwords begin with the same word, so one search of the body finds a leak of either.
  cfg.database_main.password = "rahasia-main";
  cfg.database_sys.password = "rahasia-sys";
  auto srv = Serve(cfg, DownPool());
  for (const char* path : {"/config", "/api/config"}) {
    SCOPED_TRACE(path);
    // The code is sent for both paths without being renewed in between: reading the configuration
    // does not use it up.
    auto r = srv->Get(path, {{"X-Setup-Code", SetupCode()}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("rahasia"), std::string::npos);
    EXPECT_EQ(r.body.find("password"), std::string::npos);
    EXPECT_EQ(r.body.find("redis"), std::string::npos);
    auto j = r.Json();
    // This is the configured port. The test server itself listens on another one, which
    // srv->Port() reports.
    EXPECT_EQ(j["server"]["port"], 44593);
    EXPECT_EQ(j["server"]["bpr_name"], cfg.server.bpr_name);
    for (const char* s : {"database_main", "database_sys", "database_ckpn"}) {
      EXPECT_TRUE(j[s].is_object()) << s;
      // Four keys are host, port, name and user. A fifth one here would mean that the password, or
      // some new field, has begun to show.
      EXPECT_EQ(j[s].size(), 4u) << s;
    }
  }
}

TEST_F(RouterTest, ConfigRoutesOpenOnlyToLoopbackPeers) {
  // Called in-process so the peer address can be another host's; forwarded
  // headers never make a remote peer count as loopback.
  // Saves that get through answer 400 and save nothing: nothing listens on the
  // default main port here.
  auto cfg = config::DefaultConfig();
  // Nothing is expected to listen on port 1, so a save that passes the access check ends at the
  // connection check with 400. That keeps it apart from the refusals, which answer 401 or 403, and
  // leaves the file alone.
  cfg.database_main.port = 1;
  // The returned server is dropped at once. It ran so that the router could learn its port and
  // SetupCode() has a file to read; from here on requests go to the root handler without a socket.
  Serve(cfg, DownPool());
  auto root = router_->Root();
  std::string user = router_->Sessions()->Create("2", "user", 2);
  std::string admin = AdminToken();
  const std::string code = SetupCode();
  // Four groups of four characters with three dashes between them make 19. The check also stops
  // the test if the file could not be read, since an empty code would make the rows below
  // meaningless.
  ASSERT_EQ(code.size(), 19u);
  const std::string db = R"({"database_main": {"name": "bank_uji"}})";
  const std::string server = R"({"server": {"bpr_name": "BPR Uji"}})";
  const std::string port = R"({"server": {"port": 5555}})";
  struct Case {
    std::string peer, method, path, token;
    int status;
    std::string body = "";
    std::string refusal = "Akses ditolak: hanya administrator";
    bool with_code = true;
  };
  const std::string no_code = http::kMsgSetupCode;
  // clang-format off
  std::vector<Case> cases = {
      {"127.0.0.1", "GET", "/config", "", 200},
      {"::1", "GET", "/api/config", "", 200},
      {"127.0.0.1", "GET", "/config", "", 403, "", no_code, false},
      {"::ffff:127.0.0.1", "POST", "/config", "", 400, db},
      {"::ffff:127.0.0.1", "POST", "/config", "", 403, db, no_code, false},
      // Without a session the bank's name may be set beside the databases, never the port.
      {"::ffff:127.0.0.1", "POST", "/config", "", 400, server},
      {"::ffff:127.0.0.1", "POST", "/config", "", 403, port},
      {"127.0.0.1", "POST", "/config", user, 403, server},
      // A session of another role is no first start, whatever the address or code.
      {"127.0.0.1", "POST", "/config", user, 403, db},
      {"127.0.0.1", "POST", "/config", admin, 400, server},
      {"10.0.0.5", "GET", "/config", "", 401},
      {"10.0.0.5", "POST", "/api/config/test", "", 401},
      // A session is held to its role's menus: this one lacks the settings page.
      {"10.0.0.5", "GET", "/config", user, 403, "",
       "\"responseMessage\":\"Akses ditolak: butuh menu Pengaturan Aplikasi\""},
      {"10.0.0.5", "POST", "/config", user, 403, db},
      {"10.0.0.5", "POST", "/api/config", admin, 400, server},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " " + c.method + " " + c.path + (c.with_code ? " with the code" : ""));
    http::Request req;
    req.method = c.method;
    // No server parses this request, so all three forms of the path have to be filled in by hand.
    req.path = req.raw_path = req.target = c.path;
    req.remote_addr = c.peer;
    req.headers.emplace("Host", "localhost");
    req.headers.emplace("X-Forwarded-For", "127.0.0.1");
    if (c.with_code) req.headers.emplace("X-Setup-Code", code);
    if (!c.token.empty()) req.headers.emplace("Authorization", "Bearer " + c.token);
    // The JSON type is needed to get as far as the access rules under test; a save with another
    // content type is turned away with 415.
    if (c.method == "POST") {
      req.body = c.body;
      req.headers.emplace("Content-Type", "application/json");
    }
    http::Response res;
    root(req, res);
    EXPECT_EQ(res.status, c.status) << res.body;
    if (c.status == 403) {
      EXPECT_NE(res.body.find(c.refusal), std::string::npos) << res.body;
    }
  }
}

// The page before the login asks whether the databases must be set up and
// whether it runs on the server machine; anyone may ask, a forwarded header
// never makes another machine the server.
TEST_F(RouterTest, SetupStatusSaysWhetherAndWhere) {
  Serve(config::DefaultConfig(), DownPool());
  auto root = router_->Root();
  // Both the peer address and the Host header have to be local before the page counts as running
  // on the server. The last row has a loopback peer but a foreign host name and is answered false,
  // as is the third with a local name and a remote peer.
  struct Case {
    std::string peer, host;
    bool from_server;
  };
  // clang-format off
  const Case cases[] = {
      {"127.0.0.1", "localhost:44593", true},
      {"::1", "[::1]:44593", true},
      {"10.0.0.5", "localhost:44593", false},
      {"127.0.0.1", "bank.example:44593", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " " + c.host);
    http::Request req;
    req.method = "GET";
    req.path = req.raw_path = req.target = "/api/config/setup";
    req.remote_addr = c.peer;
    req.headers.emplace("Host", c.host);
    req.headers.emplace("X-Forwarded-For", "127.0.0.1");
    http::Response res;
    root(req, res);
    ASSERT_EQ(res.status, 200) << res.body;
    auto j = nlohmann::json::parse(res.body);
    EXPECT_EQ(j["setup_needed"], true);  // no database answers: nobody can sign in
    EXPECT_EQ(j["from_server"], c.from_server);
    // Where the code is, for whoever sits at the server only.
    if (c.from_server) {
      // The full path is given, so someone at the machine can open the file; the other branch
      // checks that the key is absent, not merely empty.
      EXPECT_EQ(j["setup_code_file"], setup_code_file_.string());
    } else {
      EXPECT_FALSE(j.contains("setup_code_file"));
    }
  }
}

// A page of another site opened on the server machine can neither save the
// configuration nor read it through CORS.
TEST_F(RouterTest, CrossSiteRequestsCannotTouchTheConfiguration) {
  auto srv = Serve(config::DefaultConfig(), DownPool());
  auto file = [&] { return ConfigFile(); };
  const std::string before = file();
  const std::string body = R"({"database_main": {"host": "disusupi.example"}})";
  // The origin includes the real port, since a browser treats another port of the same host as
  // another origin.
  const std::string own = "http://127.0.0.1:" + std::to_string(srv->Port());
  struct Case {
    std::string path;
    http::Headers headers;
    int status;
    // clang-format off
  } cases[] = {
      {"/api/config", {{"Content-Type", "text/plain"}, {"Origin", "http://evil.example"}}, 403},
      {"/config", {{"Content-Type", "application/json"}, {"Origin", "null"}}, 403},
      {"/api/config", {{"Content-Type", "text/plain"}, {"Referer", "http://evil.example/x.html"}}, 403},
      {"/api/config/test", {{"Content-Type", "text/plain"}, {"Origin", "http://evil.example"}}, 403},
      {"/api/config", {{"Content-Type", "text/plain"}}, 415},
      {"/api/config/test", {{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {"/api/config", {{"Content-Type", "text/plain"}, {"Origin", own}}, 415},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The setup code does not make another site the server machine.
    http::Headers h = c.headers;
    h.emplace("X-Setup-Code", SetupCode());
    auto r = srv->Post(c.path, body, h);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body;
    if (c.status == 403) {
      EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin")) << c.path;
    }
  }
  EXPECT_EQ(file(), before);
  // Without a session, a foreign origin cannot read it either.
  auto read = srv->Get("/api/config", {{"Origin", "http://evil.example"}});
  // The answer is 401 and not the 403 that a missing setup code gets on the server machine: with a
  // foreign origin the request does not count as coming from there.
  EXPECT_EQ(read.status, 401);
  EXPECT_FALSE(read.HasHeader("Access-Control-Allow-Origin"));
  // The own page's save gets through, and saves nothing while its databases do not answer.
  auto own_save = srv->Post("/api/config", body,
                            {{"Content-Type", "application/json"}, {"Origin", own}, {"X-Setup-Code", SetupCode()}});
  // A 400 here is the good outcome: the request got past the origin, type and code checks that
  // stopped the rows above, and ended only at the databases.
  EXPECT_EQ(own_save.status, 400) << own_save.body;
  EXPECT_TRUE(own_save.Json()["message"].get<std::string>().starts_with("Konfigurasi tidak disimpan: "))
      << own_save.body;
  EXPECT_EQ(file(), before);
}

// The user table of the system database: with an administrator, someone can sign in.
Status CreateUserTable(database::Executor& sys, const char* admin_role) {
  // Creating only if absent and then deleting all rows leaves exactly one user, however often this
  // is called on the same database. The first statement that fails ends the function with its
  // error.
  if (auto r = sys.Exec("CREATE TABLE IF NOT EXISTS sys_daftar_user (user_id VARCHAR(20), user_name VARCHAR(50), "
                        "user_web_password VARCHAR(100), role_ovra_id INT NULL)");
      !r)
    return Fail(r.error());
  if (auto r = sys.Exec("DELETE FROM sys_daftar_user"); !r) return Fail(r.error());
  // admin_role is pasted into the statement as SQL text, so it must be a literal: "1" gives the
  // user the administrator role, "NULL" leaves the account without a role.
  if (auto r = sys.Exec(std::string("INSERT INTO sys_daftar_user VALUES ('1', 'ADMIN', 'x', ") + admin_role + ")"); !r)
    return Fail(r.error());
  return {};
}

// Without an administrator's session, a save from the server machine itself
// (with the setup code) reaches the database sections and the bank's name only:
// the updater's sources, the port and keys of the UI's own stay as the
// administrator left them.
TEST_F(RouterTest, FirstStartSaveReachesOnlyTheDatabasesAndTheBankName) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  // The table has to exist, since a save is refused when the system database has no user table.
  // The NULL role means that nobody can sign in as administrator yet.
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "NULL"));
  auto cfg = dbs.Config();
  // Distinct values, so that the later comparisons with cfg.updater would notice a save that reset
  // the section as well as one that changed it.
  cfg.updater.manifest_url = "https://updates.example.org/tarvik/version.json";
  cfg.updater.allowed_hosts = {"updates.example.org"};
  auto srv = Serve(cfg, std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr));
  auto file = [&] { return ConfigFile(); };
  const std::string before = file();
  // Builds the server section as the page would post it back, "server": {"bpr_name": "<current
  // name>"}, without outer braces so that it can be put into a larger body.
  const std::string shown = R"("server": {"bpr_name": ")" + cfg.server.bpr_name + R"("})";
  // Built afresh for each request, because a successful save renews the code.
  auto local = [&] { return http::Headers{{"Host", "localhost"}, {"X-Setup-Code", SetupCode()}}; };
  struct Case {
    std::string body;
    // clang-format off
  } refused[] = {
      {R"({"updater": {"manifest_url": "https://127.0.0.1:9/version.json"}})"},
      {R"({"updater": {"allowed_hosts": ["127.0.0.1"]}, "database_main": {"name": "bank_lain"}})"},
      {R"({"updater": {"ca_file": "/tmp/ca.pem"}})"},
      {R"({"server": {"port": 5555}})"},
      {R"({"server": {"bpr_name": "PT BPR Maju", "port": 5555}})"},
      {R"({"redis": {"host": "10.0.0.9"}})"},
      {R"({"VITE_API_URL": "http://evil.example"})"},
  };
  // clang-format on
  for (const auto& c : refused) {
    // The rows that mix an allowed field with a refused one, such as the bank's name beside the
    // port, show that a save is taken or refused as a whole: the file keeps its bytes, so the
    // allowed half is not applied either.
    auto r = srv->Post("/api/config", c.body, local());
    EXPECT_EQ(r.status, 403) << c.body << ": " << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator") << c.body;
    EXPECT_EQ(file(), before) << c.body;
  }
  EXPECT_EQ(manager_->GetConfig()->updater, cfg.updater);

  // The UI posts the server section it shows, unchanged, beside the databases;
  // each save takes a fresh code, and the console's account is the server's.
  const std::string used = SetupCode();
  // The saves build on one another. The first sets the CKPN user to "ckpn0" and the second
  // replaces it with "ckpn"; the third sends only the bank's name, and "ckpn" is still there
  // afterwards. The sql_console section in the first does not cause a refusal but is dropped, as
  // the comparison with cfg below shows.
  for (const std::string& body :
       {std::string(R"({"database_ckpn": {"user": "ckpn0"}, "sql_console": {"user": "root", "password": "x"}})"),
        "{" + shown + R"(, "database_main": {"name": ")" + dbs.main_name +
            R"(", "password": ""}, "database_ckpn": {"user": "ckpn"}})",
        std::string(R"({"server": {"bpr_name": "PT BPR Maju"}})")}) {
    auto r = srv->Post("/config", body, local());
    EXPECT_EQ(r.status, 200) << body << ": " << r.body;
  }
  EXPECT_NE(SetupCode(), used);
  // The body names yet another user, "lagi", so the check for "ckpn" below also proves that the
  // used code saved nothing.
  EXPECT_EQ(srv->Post("/config", R"({"database_ckpn": {"user": "lagi"}})", {{"X-Setup-Code", used}}).status, 403);
  auto now = manager_->GetConfig();
  EXPECT_EQ(now->database_main.name, dbs.main_name);
  EXPECT_EQ(now->database_ckpn.user, "ckpn");
  EXPECT_EQ(now->server.bpr_name, "PT BPR Maju");
  EXPECT_EQ(now->server.port.value, cfg.server.port.value);
  EXPECT_EQ(now->updater, cfg.updater);
  EXPECT_EQ(now->sql_console, cfg.sql_console);

  // An administrator may change the rest.
  auto r = srv->Post("/api/config", R"({"updater": {"allowed_hosts": ["rilis.example.org"]}})",
                     TestServer::Auth(AdminToken()));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(manager_->GetConfig()->updater.allowed_hosts, std::vector<std::string>{"rilis.example.org"});
}

// Without a session the route from the server machine takes the setup code,
// and only that: with it a save goes through whether or not someone can sign
// in (the code is used up and renewed), without it nothing is read, tested or
// saved.
TEST_F(RouterTest, SessionLessConfigNeedsTheSetupCode) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  // With an administrator in the table the setup status turns to false. The routes must still ask
  // for the code, which is what the rest of the test is about.
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "1"));
  auto cfg = dbs.Config();
  auto srv = Serve(cfg, std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr));
  auto file = [&] { return ConfigFile(); };
  EXPECT_EQ(srv->Get("/api/config/setup").Json()["setup_needed"], false);
  const http::Headers local = {{"Host", "localhost"}, {"Content-Type", "application/json"}};
  auto with_code = [&](const std::string& c) {
    http::Headers h = local;
    h.emplace("X-Setup-Code", c);
    return h;
  };
  const std::string body = R"({"database_ckpn": {"user": "ckpn1"}})";
  // Three ways of lacking the code: no header, a code of the right shape with the wrong value, and
  // an empty header. All must be answered alike, whether the request saves, reads or tests.
  for (const auto& h : {local, with_code("ABCD-EFGH-JKLM-NPQR"), with_code("")}) {
    const std::string before = file();
    for (const auto& r : {srv->Post("/api/config", body, h), srv->Get("/config", h),
                          srv->Post("/api/config/test", R"({"database": {"host": "127.0.0.1", "port": 1}})", h)}) {
      EXPECT_EQ(r.status, 403) << r.body;
      EXPECT_EQ(r.Json()["responseMessage"], http::kMsgSetupCode);
    }
    EXPECT_EQ(file(), before);
  }
  // From elsewhere it is no session at all.
  EXPECT_EQ(srv->Post("/api/config", body, {{"Host", "bank.example"}, {"X-Setup-Code", SetupCode()}}).status, 401);

  // One copy of the code serves the read, the connection test and then the save, so only the save
  // uses it up. The copy is also what the repeated save further down is tried with.
  const std::string code = SetupCode();
  const std::string before = file();
  EXPECT_EQ(srv->Get("/config", with_code(code)).status, 200);
  EXPECT_EQ(srv->Post("/api/config/test", R"({"database": {"host": "127.0.0.1", "port": 1}})", with_code(code)).status,
            200);
  auto save = srv->Post("/api/config", body, with_code(code));
  EXPECT_EQ(save.status, 200) << save.body;
  EXPECT_FALSE(save.Json().contains("path")) << "only an administrator learns where the file is";
  EXPECT_NE(file(), before);
  // Used once.
  EXPECT_NE(SetupCode(), code);
  EXPECT_EQ(srv->Post("/api/config", R"({"database_ckpn": {"user": "ckpn2"}})", with_code(code)).status, 403);
  // Still the value of the first save, not "ckpn2" from the repeated one.
  EXPECT_EQ(manager_->GetConfig()->database_ckpn.user, "ckpn1");

  auto admin = srv->Post("/api/config", R"({"database_ckpn": {"user": "root"}})", TestServer::Auth(AdminToken()));
  EXPECT_EQ(admin.status, 200) << admin.body;
  EXPECT_EQ(admin.Json()["path"], config_path_);
}

// A switch of the system database and back is on record in the audit of both
// databases and in the system log, with who and from where, never a password.
TEST_F(RouterTest, DatabaseChangesAreRecordedInTheAuditOfBothSystemDatabases) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  const std::string copy = dbs.sys_name + "_salinan";
  ASSERT_TRUE(dbs.server->Exec("DROP DATABASE IF EXISTS " + database::Quote(copy)));
  ASSERT_TRUE(dbs.server->Exec("CREATE DATABASE " + database::Quote(copy)));
  // Each is a system database: it holds the users.
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "1"));
  // LIKE copies the columns but no rows. An empty user table is enough here: a save checks that
  // the table is there, and the sessions are put into the store directly.
  ASSERT_TRUE(dbs.server->Exec("CREATE TABLE " + database::Qualified(copy, "sys_daftar_user") + " LIKE " +
                               database::Qualified(dbs.sys_name, "sys_daftar_user")));
  // Drops the copied database when the test ends, also when a failed ASSERT returns early. It is
  // declared before the server, so it is destroyed after it, and it holds its own handle to the
  // database server.
  struct Drop {
    database::Handle db;
    std::string name;
    ~Drop() { (void)db->Exec("DROP DATABASE IF EXISTS " + database::Quote(name)); }
  } drop{dbs.server, copy};
  auto cfg = dbs.Config();
  auto srv = Serve(cfg, std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr));
  std::string captured;
  // The logger now writes into a local string, so it has to be reset before the test can return.
  // That is why the answers are only collected up to the reset and the ASSERTs on them come after
  // it.
  logger::SetStderrForTest(&captured);
  // Each step signs in anew: a session ends with the system database it signed in on.
  auto to = [&](const std::string& name) {
    auto auth = TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
    nlohmann::json body = {{"database_sys",
                            {{"host", cfg.database_sys.host},
                             {"port", cfg.database_sys.port.value},
                             {"name", name},
                             {"user", cfg.database_sys.user},
                             {"password", cfg.database_sys.password}}}};
    return srv->Post("/api/config", body.dump(), auth);
  };
  // Created before the switch and used after it, to show that the switch ends sessions that
  // already exist.
  auto stale = TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
  auto away = to(copy);
  // A session from before the switch is over: it cannot act on the new system database's users.
  auto refused = srv->Get("/api/users", stale);
  auto back = to(dbs.sys_name);
  auto again = to(dbs.sys_name);  // nothing changes: nothing to record
  logger::SetStderrForTest(nullptr);
  ASSERT_EQ(away.status, 200) << away.body;
  EXPECT_EQ(refused.status, 401) << refused.body;
  ASSERT_EQ(back.status, 200) << back.body;
  ASSERT_EQ(again.status, 200) << again.body;

  // The record has the form host:port/name on both sides of the arrow. Going to the copy and
  // coming back therefore give two texts with the sides swapped.
  const std::string where = cfg.database_sys.host + ":" + std::to_string(cfg.database_sys.port.value) + "/";
  const std::string went = "database_sys: " + where + dbs.sys_name + " → " + where + copy;
  const std::string came = "database_sys: " + where + copy + " → " + where + dbs.sys_name;
  for (const auto& db : {dbs.sys_name, copy}) {
    SCOPED_TRACE(db);
    auto rows = dbs.server->Query("SELECT user_name, alamat, rute, perintah, hasil FROM " +
                                  database::Qualified(db, "sys_console_audit") + " ORDER BY id");
    ASSERT_TRUE(rows) << rows.error().Message();
    // Each switch is written to the database being left and to the one being entered, so both hold
    // the same two rows in the same order. The third save changed nothing, and a third row would
    // show that it was recorded anyway.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->rows[0]["perintah"].Text(), went);
    EXPECT_EQ(rows->rows[1]["perintah"].Text(), came);
    for (const auto& r : *rows) {
      EXPECT_EQ(r["user_name"].Text(), "ADMIN");
      EXPECT_EQ(r["alamat"].Text(), "127.0.0.1");
      EXPECT_EQ(r["rute"].Text(), "config");
      EXPECT_EQ(r["hasil"].Text(), "berhasil");
    }
  }
  EXPECT_NE(captured.find("Konfigurasi database diubah oleh ADMIN dari 127.0.0.1: " + went), std::string::npos)
      << captured;
  // An empty password is found at position 0 of any text, so the check makes sense only when there
  // is one.
  if (!cfg.database_sys.password.empty()) {
    EXPECT_EQ(captured.find(cfg.database_sys.password), std::string::npos);
  }
}

// A save that points the server at another bank makes the tables the server
// ensures at start there, so its first job and the Home page work at once.
TEST_F(RouterTest, SwitchToAnotherBankEnsuresItsTables) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  // Both banks get what a save requires, a user table, plus a status table in the main database.
  // The other tables are left out so that their appearance can be put down to the switch.
  for (const auto* dbs : {&a, &b}) {
    ASSERT_TRUE(dbs->main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    ASSERT_TRUE(CreateUserTable(*dbs->sys, "1"));
  }
  auto cfg = a.Config();
  auto srv = Serve(cfg, std::make_shared<database::DBPool>(a.main, a.sys, nullptr));
  auto auth = TestServer::Auth(AdminToken());
  // Looks tables up by schema name through the first bank's server connection, which sees both
  // banks. A failed query gives -1, which matches neither the expected 0 nor the expected 1, so an
  // error cannot pass for a count.
  auto count = [&](const std::string& schema, const std::string& table) {
    auto row = a.server->QueryRow(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?", schema, table);
    return row && *row ? (**row)[0].AsInt() : -1;
  };
  // Without this the check for one table after the switch would prove nothing, as the table might
  // have been there before.
  ASSERT_EQ(count(b.main_name, "pelaporan_custom"), 0);
  // The generation rises when the server moves to other databases. It is compared before and after
  // the switch, and once more around a save that repeats the same databases, where it must stand
  // still.
  const uint64_t before = database::Generation();

  auto bank_b = b.Config();
  nlohmann::json body = {{"database_main", config::ConfigToJSON(bank_b)["database_main"]},
                         {"database_sys", config::ConfigToJSON(bank_b)["database_sys"]}};
  auto r = srv->Post("/api/config", body.dump(), auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_GT(database::Generation(), before);
  // clang-format off
  const std::pair<std::string, std::string> ensured[] = {
      {b.main_name, "pelaporan_custom"},
      {b.main_name + "_pelaporan", "sys_audit_adjustment"},
      {b.main_name + "_pelaporan", "status_pelaporan"},
      {b.sys_name, "sys_console_audit"},
  };
  // clang-format on
  for (const auto& [schema, table] : ensured) EXPECT_EQ(count(schema, table), 1) << schema << "." << table;
  // The sessions of the old system database are over: sign in on the new one.
  EXPECT_EQ(srv->Get("/api/dashboard/pelaporan", auth).status, 401);
  // The same user and role as before, but a new session, since the old token has just been
  // refused.
  auth = TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
  auto home = srv->Get("/api/dashboard/pelaporan", auth);
  EXPECT_EQ(home.status, 200) << home.body;
  EXPECT_EQ(home.Json()["responseCode"], "00") << home.body;

  // The same databases saved again are no switch.
  const uint64_t now = database::Generation();
  ASSERT_EQ(srv->Post("/api/config", body.dump(), auth).status, 200);
  EXPECT_EQ(database::Generation(), now);
}

TEST_F(RouterTest, BadConfigBodies) {
  auto srv = Serve(config::DefaultConfig(), DownPool());
  // key is the JSON field to look at and value the exact text expected in it. The save route
  // reports under "error", the test route under "message".
  struct Case {
    std::string path, body;
    int status;
    std::string key, value;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"/config", "", 400, "error", "Payload tidak valid"},
      {"/config", "{broken", 400, "error", "Payload tidak valid"},
      {"/config", "[1,2]", 400, "error", "Payload tidak valid"},
      {"/api/config", R"({"server": 5})", 500, "error", "Gagal menyimpan konfigurasi"},
      // A database name outside the rule: the page shows why.
      {"/api/config", R"({"database_main": {"name": "bpr-arthaguna"}})", 400, "error",
       "nama database \"bpr-arthaguna\" tidak dapat dipakai: hanya boleh huruf, angka, _ dan $"},
      {"/api/config", R"({"database_sys": {"name": "x`y"}})", 400, "error",
       "nama database \"x`y\" tidak dapat dipakai: hanya boleh huruf, angka, _ dan $"},
      // A port the system would wrap to another: refused where it is saved, naming the field.
      {"/api/config", R"({"server": {"port": 70000}})", 400, "error",
       "port server (server.port) 70000 tidak dapat dipakai: harus 1 sampai 65535"},
      {"/api/config", R"({"server": {"port": "0"}})", 400, "error",
       "port server (server.port) 0 tidak dapat dipakai: harus 1 sampai 65535"},
      {"/api/config/test", "nope", 400, "message", "Format request tidak valid"},
      {"/api/config/test", R"({"database": {"host": 5}})", 400, "message", "Format request tidak valid"},
      {"/api/config/test", R"({"database": "x"})", 400, "message", "Format request tidak valid"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto r = srv->Post(c.path, c.body, {{"Content-Type", "application/json"}, {"X-Setup-Code", SetupCode()}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Json()[c.key], c.value);
  }
  // The detail goes on with the text of the parse error, so only its fixed beginning is compared.
  auto bad_type = srv->Post("/api/config", R"({"server": 5})", {{"X-Setup-Code", SetupCode()}});
  EXPECT_TRUE(bad_type.Json()["detail"].get<std::string>().starts_with("format config tidak valid: ")) << bad_type.body;
  // Runs after all the rows, so neither 70000 nor 0 nor a refused database name has stayed behind
  // in the running configuration.
  EXPECT_EQ(manager_->GetConfig()->server.port, 44593);
  EXPECT_EQ(manager_->GetConfig()->database_main.name, config::DefaultConfig().database_main.name);
}

TEST_F(RouterTest, HealthSaysWhichDatabaseCannotBeReached) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto cfg = dbs.Config();
  {
    // The inner block ends this server's life before the second Serve replaces the fixture's
    // router and pool.
    auto srv = Serve(cfg, std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr));
    auto r = srv->Get("/api/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Json()["responseMessage"], "Healthy");
  }
  // A closed system handle counts; the unused CKPN pool does not.
  cfg.database_ckpn = cfg.database_sys;
  // A connection opened only to be closed. Closing dbs.sys instead would take away the handle that
  // the temporary databases work with.
  auto sys = database::DB::Open(*testsupport::ServerOptions());
  ASSERT_TRUE(sys);
  (*sys)->Close();
  auto srv = Serve(cfg, std::make_shared<database::DBPool>(dbs.main, *sys, nullptr));
  auto r = srv->Get("/api/health");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.Json()["responseMessage"], "Database tidak dapat dihubungi: SYS (Sistem Pelaporan)");
}

// A save whose databases do not answer, or whose system database is none,
// says why and leaves the file, the document and the connections as they were.
TEST_F(RouterTest, SaveWhoseDatabasesDoNotAnswerChangesNothing) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "1"));
  auto cfg = dbs.Config();
  // Kept in a local variable so that the handles can be compared after each refused save.
  auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
  auto srv = Serve(cfg, pool);
  const std::string before = ConfigFile();
  // Starts from a working section and lets a case change only the name or the port, so each
  // refusal has a single cause.
  auto section = [&](const config::DatabaseConfig& d, const std::string& name, int64_t port) {
    return nlohmann::json{{"host", d.host}, {"port", port}, {"name", name}, {"user", d.user}, {"password", ""}};
  };
  const int64_t port = cfg.database_main.port.value;
  // named is the part of the message that tells the user what to correct: the label of the
  // database, its name, or the missing table. In the last case the database exists and answers,
  // but the user table was created only in dbs.sys.
  struct Case {
    std::string name;
    nlohmann::json body;
    std::string named;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"main on a closed port", {{"database_main", section(cfg.database_main, dbs.main_name, 1)},
                                 {"VITE_API_URL", "http://localhost:44593"}}, "MAIN (Core Banking)"},
      {"no such main database", {{"database_main", section(cfg.database_main, dbs.main_name + "_tidak_ada", port)}},
       dbs.main_name + "_tidak_ada"},
      {"no such system database", {{"database_sys", section(cfg.database_sys, dbs.sys_name + "_salah", port)}},
       dbs.sys_name + "_salah"},
      {"the main database as the system one", {{"database_sys", section(cfg.database_sys, dbs.main_name, port)}},
       "tidak memuat tabel pengguna sys_daftar_user"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = srv->Post("/config", c.body.dump(), TestServer::Auth(AdminToken()));
    EXPECT_EQ(r.status, 400) << r.body;
    auto j = r.Json();
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["success"], false);
    const std::string msg = j["message"].get<std::string>();
    EXPECT_TRUE(msg.starts_with("Konfigurasi tidak disimpan: ")) << msg;
    EXPECT_NE(msg.find(c.named), std::string::npos) << msg;
    EXPECT_EQ(j["error"], j["message"]);
    EXPECT_EQ(ConfigFile(), before);
    EXPECT_EQ(manager_->GetConfig()->database_main.name, dbs.main_name);
    EXPECT_EQ(manager_->GetConfig()->database_sys.name, dbs.sys_name);
    // Compares the handles themselves, so a reconnect to the same databases would fail here too.
    EXPECT_EQ(pool->GetMain(), dbs.main);
    EXPECT_EQ(pool->GetSys(), dbs.sys);
  }
}

TEST_F(RouterTest, SaveWithReachableMainReconnectsAndRunsListener) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "NULL"));
  auto cfg = dbs.Config();
  // Starts without any connection, so a main handle in the pool afterwards can only come from the
  // save.
  auto srv = Serve(cfg, DownPool());
  std::string captured;
  logger::SetStderrForTest(&captured);

  nlohmann::json body = {{"database_main",
                          {{"host", cfg.database_main.host},
                           {"port", cfg.database_main.port.value},
                           {"name", cfg.database_main.name},
                           {"user", cfg.database_main.user}}}};
  auto r = srv->Post("/api/config", body.dump(), {{"X-Setup-Code", SetupCode()}});
  // Reset before the first ASSERT, because captured is a local string that the logger must not
  // keep after an early return.
  logger::SetStderrForTest(nullptr);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["message"], "Konfigurasi berhasil disimpan dan koneksi database aktif.");
  EXPECT_NE(pool_->GetMain(), nullptr);
  EXPECT_NE(captured.find("🔄 Memperbarui pointer database aktif (`" + cfg.database_main.name + "`)"), std::string::npos)
      << captured;
  // The save was made with the setup code and not with a session, and the log names it that way in
  // place of a user.
  EXPECT_NE(captured.find("💾 Konfigurasi berhasil disimpan ke " + config_path_ + " oleh tanpa sesi (kode setup)"),
            std::string::npos);
}

// The SLIK module is built by the router and moves onto the new connection
// and names when a saved configuration reconnects the pool.
TEST_F(RouterTest, SlikRoutesFollowTheReconnect) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(demobank::CreateTemplates(*dbs.main));
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "1"));
  auto cfg = dbs.Config();
  auto srv = Serve(cfg, DownPool());
  auto auth = TestServer::Auth(AdminToken());
  const std::string create = R"({"tahun":"2024","bulan":"3"})";
  // The same request is sent before and after the save. The refusal here shows that the module was
  // built without a connection; the success below, that it took up the new one without a restart.
  auto down = srv->Post("/api/slik/create-laporan", create, auth);
  EXPECT_EQ(down.status, 400);
  EXPECT_EQ(down.Json()["responseMessage"], "koneksi database utama tidak tersedia");

  nlohmann::json body = {{"database_main",
                          {{"host", cfg.database_main.host},
                           {"port", cfg.database_main.port.value},
                           {"name", cfg.database_main.name},
                           {"user", cfg.database_main.user}}}};
  ASSERT_EQ(srv->Post("/api/config", body.dump(), auth).status, 200);
  // The token from before the save still works. The body names only the main database, so the
  // system database is not switched and its sessions go on.
  auto up = srv->Post("/api/slik/create-laporan", create, auth);
  EXPECT_EQ(up.Json()["responseCode"], "00") << up.body;
  // An underscore stands for any character in LIKE, so it is escaped, with the backslash doubled
  // for C++. Month "3" appears padded in the table names: 2024 and 3 give the prefix 202403.
  auto n = dbs.main->QueryRow(
      "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME "
      "LIKE '202403\\_0\\_slik\\_%'",
      dbs.main_name + "_pelaporan");
  ASSERT_TRUE(n && *n);
  EXPECT_EQ((**n)[0].AsInt(), 9);
}

// The SCV report routes take the new main connection, and the SCV settings the
// new system connection, when a saved configuration reconnects the pool.
TEST_F(RouterTest, ScvRoutesAndSettingsFollowTheReconnect) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(demobank::CreateTemplates(*dbs.main));
  ASSERT_TRUE(demobank::CreateScvTemplates(*dbs.main));
  ASSERT_TRUE(dbs.main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
  ASSERT_TRUE(
      dbs.sys->Exec("CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) PRIMARY KEY, keyvalue TEXT, KETERANGAN TEXT)"));
  ASSERT_TRUE(dbs.sys->Exec("INSERT INTO sys_mysysid VALUES ('SCV_KODE_KEPESERTAAN_LPS', '600123', 'kode')"));
  ASSERT_TRUE(CreateUserTable(*dbs.sys, "1"));
  auto cfg = dbs.Config();
  auto srv = Serve(cfg, DownPool());
  auto auth = TestServer::Auth(AdminToken());
  const std::string create = R"({"tahun":"2024","bulan":"3","periode_pengiriman":"M"})";
  // Both calls fail at first, one for want of the main connection and the other for want of the
  // system one, so each has its own before and after.
  EXPECT_EQ(srv->Post("/api/scv/create-laporan", create, auth).status, 500);
  EXPECT_EQ(srv->Get("/api/setting-parameter-scv", auth).status, 500);

  nlohmann::json body = {{"database_main",
                          {{"host", cfg.database_main.host},
                           {"port", cfg.database_main.port.value},
                           {"name", cfg.database_main.name},
                           {"user", cfg.database_main.user}}}};
  ASSERT_EQ(srv->Post("/api/config", body.dump(), auth).status, 200);
  auto up = srv->Post("/api/scv/create-laporan", create, auth);
  EXPECT_EQ(up.Json()["responseCode"], "00") << up.body;
  auto list = srv->Get("/api/setting-parameter-scv", auth);
  EXPECT_EQ(list.status, 200);
  // The value was put into the system database by this test. Reading it back shows that the save
  // brought up that connection too, although the posted body has only the main section.
  EXPECT_EQ(list.Json()["responseData"][0]["KEYVALUE"], "600123") << list.body;
}

// The connection test is a sign-in on any server it is given: failed tries
// are held back per session and client, as logins are, and one session's
// guesses do not hold back another's.
TEST_F(RouterTest, TheConnectionTestIsThrottled) {
  auto srv = Serve(config::DefaultConfig(), DownPool());
  const std::string closed = R"({"database": {"host": "127.0.0.1", "port": 1, "user": "root", "password": "x"}})";
  // The free tries answer 200 with success false, since a failed connection is a result and not an
  // HTTP error. The next try is the first to be held back, and its message gives the shortest
  // wait, one second.
  for (int i = 0; i < http::LoginThrottle::kFreeFailures; ++i) {
    auto r = srv->Post("/api/config/test", closed, {{"X-Setup-Code", SetupCode()}});
    EXPECT_EQ(r.status, 200) << i << ": " << r.body;
    EXPECT_EQ(r.Json()["success"], false);
  }
  auto held = srv->Post("/api/config/test", closed, {{"X-Setup-Code", SetupCode()}});
  EXPECT_EQ(held.status, 429) << held.body;
  EXPECT_EQ(held.Json()["success"], false);
  EXPECT_EQ(held.Json()["message"], "Terlalu banyak uji koneksi gagal, coba lagi dalam 1 detik");
  // Same machine and same target, but with a session in place of the code: its failures are
  // counted apart, so it is tried at once.
  auto admin = srv->Post("/api/config/test", closed, TestServer::Auth(AdminToken()));
  EXPECT_EQ(admin.status, 200) << admin.body;
}

TEST_F(RouterTest, TestConnectionAgainstServerAndClosedPort) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto cfg = dbs.Config();
  auto srv = Serve(config::DefaultConfig(), DownPool());

  // The port is sent as text here and as a number in the closed case below; both forms are
  // accepted. The database name is left empty, and the test then succeeds on the sign-in to the
  // server alone.
  nlohmann::json good = {{"database",
                          {{"host", cfg.database_main.host},
                           {"port", std::to_string(cfg.database_main.port.value)},
                           {"name", ""},
                           {"user", cfg.database_main.user},
                           {"password", cfg.database_main.password}}}};
  auto ok = srv->Post("/api/config/test", good.dump(), {{"X-Setup-Code", SetupCode()}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.Json()["success"], true) << ok.body;
  EXPECT_EQ(ok.Json()["message"], "Koneksi berhasil terhubung");

  nlohmann::json closed = {{"database", {{"host", "127.0.0.1"}, {"port", 1}, {"name", "x"}, {"user", "root"}}}};
  auto bad = srv->Post("/api/config/test", closed.dump(), {{"X-Setup-Code", SetupCode()}});
  // The status stays 200 because the test itself was carried out; the caller has to look at
  // success to learn the result.
  EXPECT_EQ(bad.status, 200);
  EXPECT_EQ(bad.Json()["success"], false);
  EXPECT_EQ(bad.Json()["message"],
            "Koneksi gagal: server database 127.0.0.1:1 tidak menjawab; periksa host dan port, dan bahwa MariaDB/MySQL "
            "berjalan");
}

}  // namespace
}  // namespace tarvik

namespace tarvik::http {
namespace {

// A new installation: the reporting database only appears with the start-up
// check, after the router was built. The audit table follows it there without
// a restart.
TEST(RouterAudit, AuditTableIsMadeOnceTheReportingDatabaseExists) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto cfg = dbs.Config();
  auto manager = std::make_shared<config::Manager>("", cfg);
  auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
  auto router = http::NewRouter(manager, pool);
  bool made = false;
  // The table is made in the background, so the test asks again every 50 ms, at most 200 times,
  // which bounds the wait at about 10 seconds. A query that fails counts as not yet made. The
  // router is a local variable and stays alive through the wait.
  for (int i = 0; i < 200 && !made; ++i) {
    auto row = dbs.server->QueryRow(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'sys_audit_adjustment'",
        dbs.main_name + "_pelaporan");
    made = row && *row && (**row)[0].AsInt() == 1;
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(made);
}

}  // namespace
// The annual report module is built by the router and follows the reconnect too.
TEST_F(RouterTest, LtbprRoutesFollowTheReconnect) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(demobank::CreateLtbprTemplates(*dbs.main));
  ASSERT_TRUE(dbs.main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
  // The annual report requested below is for month 12 of 2024, so December of that same year is
  // the month that gets its monthly report data here.
  ASSERT_TRUE(demobank::CreateLapbulDecember(*dbs.main, dbs.main_name, 2024));
  // The helper sits in an unnamed namespace inside tarvik, and it can still be reached through
  // tarvik:: from this namespace because it is in the same translation unit.
  ASSERT_TRUE(tarvik::CreateUserTable(*dbs.sys, "1"));
  auto cfg = dbs.Config();
  auto srv = Serve(cfg, DownPool());
  auto auth = TestServer::Auth(AdminToken());
  const std::string create = R"({"tahun":2024,"bulan":12})";
  auto down = srv->Post("/api/ltbpr/create-laporan", create, auth);
  // This route answers a missing main connection with 500, where the SLIK route answers the same
  // message with 400.
  EXPECT_EQ(down.status, 500);
  EXPECT_EQ(down.Json()["responseMessage"], "koneksi database utama tidak tersedia");

  nlohmann::json body = {{"database_main",
                          {{"host", cfg.database_main.host},
                           {"port", cfg.database_main.port.value},
                           {"name", cfg.database_main.name},
                           {"user", cfg.database_main.user}}}};
  ASSERT_EQ(srv->Post("/api/config", body.dump(), auth).status, 200);
  auto up = srv->Post("/api/ltbpr/create-laporan", create, auth);
  EXPECT_EQ(up.Json()["responseData"]["namaLaporan"], "Pelaporan 2024") << up.body;
  // Counted by the prefix 202412_0_ltbpr_, with the underscores escaped so that they match only
  // themselves. A changed number of report tables has to be followed in the count below.
  auto n = dbs.main->QueryRow(
      "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME "
      "LIKE '202412\\_0\\_ltbpr\\_%'",
      dbs.main_name + "_pelaporan");
  ASSERT_TRUE(n && *n);
  EXPECT_EQ((**n)[0].AsInt(), 29);
}

}  // namespace tarvik::http
