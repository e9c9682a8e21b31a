// The configuration route without a session takes the setup code the server
// writes at every start into its own folder, and nothing else: neither a
// stopped database nor one that answers opens it, and the configuration file
// stays as it was after every refusal.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/manager.h"
#include "internal/delivery/http/access/access_guard.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/delivery/http/access/setup_code.h"
#include "internal/delivery/http/server.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"

namespace tarvik::testsupport {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own for the configuration file and the code beside it.
struct ConfigFolder {
  fs::path dir;
  explicit ConfigFolder(const std::string& tag)
      : dir(fs::temp_directory_path() / ("tarvik-setup-" + tag + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~ConfigFolder() { fs::remove_all(dir); }
  std::string File() const { return (dir / "config.json").string(); }
  std::string Config() const { return Read(dir / "config.json"); }
  fs::path code_file;  // set by Serve
  std::string Code() const {
    std::string code = Read(code_file);
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
    return code;
  }
};

Status UserTable(database::Executor& sys, const std::string& role) {
  for (const std::string& sql :
       {std::string("CREATE TABLE IF NOT EXISTS sys_daftar_user (user_id VARCHAR(20), user_name VARCHAR(50), "
                    "user_web_password VARCHAR(100), role_ovra_id INT NULL)"),
        "INSERT INTO sys_daftar_user VALUES ('1', 'ADMIN', 'x', " + role + ")"}) {
    if (auto r = sys.Exec(sql); !r) return Fail(r.error());
  }
  return {};
}

http::Headers Code(const std::string& code) { return {{"X-Setup-Code", code}}; }

// The router served as the program serves it: its code is written once the
// port is bound, into the file that `folder` then names.
std::unique_ptr<TestServer> Serve(const std::shared_ptr<http::Router>& router, ConfigFolder& folder,
                                  int configured_port, http::ServerOptions opts = {}) {
  opts.on_listening = [router](int port) { router->Listening(port); };
  auto srv = std::make_unique<TestServer>(router->Root(), opts);
  folder.code_file = folder.dir / http::SetupCodeFileName(srv->Port(), configured_port);
  return srv;
}

// A bank's database server that answers, then stops (SIGSTOP) as a hung or
// restarting server does: a save from the server machine without the code is
// refused either way, and one with the code saves nothing while its databases
// do not answer.
TEST(SetupCode, AnOutageOpensNothing) {
  TARVIK_REQUIRE_DB();
  PrivateMariaDB bank("setup-code");
  ASSERT_TRUE(bank.started()) << bank.Log();
  database::ConnectOptions o;
  o.host = "127.0.0.1";
  o.port = bank.port();
  o.user = "root";
  auto server = database::DB::Open(o);
  ASSERT_TRUE(server) << server.error().Message();
  for (const char* db : {"bank", "bank_sys"}) ASSERT_TRUE((*server)->Exec(std::string("CREATE DATABASE ") + db));
  config::Config cfg = config::DefaultConfig();
  for (auto [d, name] : {std::pair{&cfg.database_main, "bank"}, std::pair{&cfg.database_sys, "bank_sys"},
                         std::pair{&cfg.database_ckpn, "bank"}})
    *d = {"127.0.0.1", bank.port(), name, "root", ""};
  auto main = database::ConnectMySQL(cfg.database_main, "main");
  auto sys = database::ConnectMySQL(cfg.database_sys, "sys");
  ASSERT_TRUE(main && sys);
  ASSERT_TRUE(UserTable(**sys, "1"));

  ConfigFolder folder("outage");
  ASSERT_TRUE(config::WriteConfigFile(folder.File(), config::ConfigToJSON(cfg).dump(2)));
  auto manager = std::make_shared<config::Manager>(folder.File(), cfg);
  auto router = http::NewRouter(manager, std::make_shared<database::DBPool>(*main, *sys, nullptr));
  auto served = Serve(router, folder, static_cast<int>(cfg.server.port.value));
  TestServer& srv = *served;
  const std::string before = folder.Config();
  const std::string code = folder.Code();
  ASSERT_EQ(code.size(), 19u);

  // Another process on the machine points the server at its own databases.
  nlohmann::json theirs = {{"database_main", {{"host", "127.0.0.1"}, {"port", 3306}, {"name", "milik_penyusup"}}},
                           {"database_sys", {{"host", "127.0.0.1"}, {"port", 3306}, {"name", "milik_penyusup"}}}};
  auto refused = [&](const char* when) {
    for (const auto& h : {http::Headers{}, Code("ABCD-EFGH-JKLM-NPQR"), Code(code + "X")}) {
      auto r = srv.Post("/api/config", theirs.dump(), h);
      EXPECT_EQ(r.status, 403) << when << ": " << r.body;
      EXPECT_EQ(r.Json()["responseMessage"], http::kMsgSetupCode) << when;
      EXPECT_EQ(srv.Get("/api/config", h).status, 403) << when;
    }
    EXPECT_EQ(folder.Config(), before) << when;
    EXPECT_EQ(manager->GetConfig()->database_main.name, "bank") << when;
  };
  refused("answering");
  bank.Freeze();
  refused("stopped");
  // With the code, a stopped database saves nothing either: it does not answer.
  nlohmann::json same = {{"database_ckpn", {{"user", "root"}}}};
  auto r = srv.Post("/api/config", same.dump(), Code(code));
  bank.Resume();
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_TRUE(r.Json()["message"].get<std::string>().starts_with("Konfigurasi tidak disimpan: ")) << r.body;
  EXPECT_EQ(folder.Config(), before);
  // The code was not used: the databases back, it saves.
  auto saved = srv.Post("/api/config", same.dump(), Code(code));
  EXPECT_EQ(saved.status, 200) << saved.body;
}

// A first start: the configuration names databases that are not there. The
// code the log points at, from a file only the server's user can read, opens
// one save; the databases saved, the administrator signs in.
TEST(SetupCode, AFirstStartSavesWithTheCodeFromTheFile) {
  TARVIK_REQUIRE_DB();
  TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(UserTable(*dbs.sys, "1"));
  config::Config cfg = dbs.Config();
  cfg.database_main.name = dbs.main_name + "_belum_ada";
  cfg.database_sys.name = dbs.sys_name + "_belum_ada";
  ConfigFolder folder("first");
  ASSERT_TRUE(config::WriteConfigFile(folder.File(), config::ConfigToJSON(cfg).dump(2)));
  auto manager = std::make_shared<config::Manager>(folder.File(), cfg);
  std::string log;
  logger::SetStderrForTest(&log);
  auto router = http::NewRouter(manager, database::DBPool::InitDatabases(cfg));
  auto served = Serve(router, folder, static_cast<int>(cfg.server.port.value));
  logger::SetStderrForTest(nullptr);
  TestServer& srv = *served;
  const std::string file = folder.code_file.string();
  EXPECT_NE(log.find(file), std::string::npos) << log;
  EXPECT_TRUE(osx::IsOwnerOnly(file));
  EXPECT_EQ(srv.Get("/api/config/setup").Json()["setup_needed"], true);
  EXPECT_EQ(srv.Get("/api/config/setup").Json()["setup_code_file"], file);

  const std::string code = folder.Code();
  auto good = dbs.Config();
  nlohmann::json body = {{"database_main", config::ConfigToJSON(good)["database_main"]},
                         {"database_sys", config::ConfigToJSON(good)["database_sys"]}};
  const std::string before = folder.Config();
  EXPECT_EQ(srv.Post("/api/config", body.dump()).status, 403);
  EXPECT_EQ(folder.Config(), before);
  auto r = srv.Post("/api/config", body.dump(), Code(code));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["message"], "Konfigurasi berhasil disimpan dan koneksi database aktif.");
  auto saved = nlohmann::json::parse(folder.Config());
  EXPECT_EQ(saved["database_main"]["name"], dbs.main_name);
  EXPECT_EQ(saved["database_sys"]["name"], dbs.sys_name);
  EXPECT_EQ(srv.Get("/api/config/setup").Json()["setup_needed"], false);
  // Used once: a fresh one is in the file.
  EXPECT_NE(folder.Code(), code);
  EXPECT_EQ(srv.Post("/api/config", body.dump(), Code(code)).status, 403);
}

// Two servers of one user, on one configuration folder, each keep a code of
// their own; a second start that finds the port taken writes none, and the
// running server's code still opens its configuration.
TEST(SetupCode, EveryRunningServerAcceptsItsOwnCode) {
  TARVIK_REQUIRE_DB();
  TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(UserTable(*dbs.sys, "1"));
  auto cfg = dbs.Config();
  ConfigFolder folder("twins");
  ASSERT_TRUE(config::WriteConfigFile(folder.File(), config::ConfigToJSON(cfg).dump(2)));
  const int configured = static_cast<int>(cfg.server.port.value);
  auto manager = std::make_shared<config::Manager>(folder.File(), cfg);
  auto pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
  auto first_router = http::NewRouter(manager, pool);
  auto first = Serve(first_router, folder, configured);
  const fs::path first_file = folder.code_file;
  const std::string first_code = folder.Code();
  ASSERT_EQ(first_code.size(), 19u);

  // A second start on the same port: it never holds the port, so it writes nothing.
  auto again_router = http::NewRouter(manager, pool);
  http::ServerOptions same_port;
  same_port.host = "127.0.0.1";
  same_port.port = first->Port();
  same_port.bind_retry = std::chrono::milliseconds(0);
  same_port.on_listening = [again_router](int port) { again_router->Listening(port); };
  http::Server again(same_port, again_router->Root());
  EXPECT_FALSE(again.ListenAndServe());
  EXPECT_EQ(folder.Code(), first_code);

  // A twin on a port of its own.
  auto twin_router = http::NewRouter(manager, pool);
  auto twin = Serve(twin_router, folder, configured);
  const std::string twin_code = folder.Code();
  EXPECT_NE(folder.code_file, first_file);
  EXPECT_NE(twin_code, first_code);

  for (auto [srv, own, other] : {std::tuple{first.get(), first_code, twin_code},
                                 std::tuple{twin.get(), twin_code, first_code}}) {
    EXPECT_EQ(srv->Get("/api/config", Code(other)).status, 403);
    auto r = srv->Get("/api/config", Code(own));
    EXPECT_EQ(r.status, 200) << r.body;
  }
}

// "No administrator yet" is no missing database: the databases answer and hold
// the users, so the page offers the login instead of the settings.
TEST(SetupCode, NoAdministratorYetLeadsToTheLogin) {
  TARVIK_REQUIRE_DB();
  struct Case {
    std::string name, role;
    bool databases_there, no_administrator;
  };
  const Case cases[] = {
      {"a user without a role", "NULL", true, true},
      {"an administrator", "1", true, false},
      {"databases not there", "NULL", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabases dbs;
    ASSERT_TRUE(dbs.ok());
    ASSERT_TRUE(UserTable(*dbs.sys, c.role));
    config::Config cfg = dbs.Config();
    if (!c.databases_there) {
      cfg.database_main.name = dbs.main_name + "_belum_ada";
      cfg.database_sys.name = dbs.sys_name + "_belum_ada";
    }
    ConfigFolder folder("noadmin");
    ASSERT_TRUE(config::WriteConfigFile(folder.File(), config::ConfigToJSON(cfg).dump(2)));
    auto manager = std::make_shared<config::Manager>(folder.File(), cfg);
    auto router = http::NewRouter(manager, database::DBPool::InitDatabases(cfg));
    TestServer srv(router->Root());
    auto status = srv.Get("/api/config/setup").Json();
    EXPECT_EQ(status["setup_needed"], c.role != "1");
    EXPECT_EQ(status["no_administrator"], c.no_administrator);
  }
}

// Every session belongs to the bank it signed in for: a save that changes the
// main database alone ends them all, each told why.
TEST(SetupCode, AChangeOfTheMainDatabaseAloneEndsEverySession) {
  TARVIK_REQUIRE_DB();
  TempDatabases a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(UserTable(*a.sys, "1"));
  auto cfg = a.Config();
  ConfigFolder folder("main-change");
  ASSERT_TRUE(config::WriteConfigFile(folder.File(), config::ConfigToJSON(cfg).dump(2)));
  auto manager = std::make_shared<config::Manager>(folder.File(), cfg);
  auto router = http::NewRouter(manager, std::make_shared<database::DBPool>(a.main, a.sys, nullptr));
  auto served = Serve(router, folder, static_cast<int>(cfg.server.port.value));
  TestServer& srv = *served;
  const std::string admin = router->Sessions()->Create("1", "ADMIN", 1);
  const std::string other = router->Sessions()->Create("7", "KEPALA", 1);
  EXPECT_EQ(srv.Get("/api/config", TestServer::Auth(other)).status, 200);

  // The same databases saved again end nothing.
  nlohmann::json same = {{"database_main", config::ConfigToJSON(cfg)["database_main"]}};
  ASSERT_EQ(srv.Post("/api/config", same.dump(), TestServer::Auth(admin)).status, 200);
  EXPECT_EQ(srv.Get("/api/config", TestServer::Auth(other)).status, 200);

  nlohmann::json main_only = {{"database_main", config::ConfigToJSON(b.Config())["database_main"]}};
  auto r = srv.Post("/api/config", main_only.dump(), TestServer::Auth(admin));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(manager->GetConfig()->database_main.name, b.main_name);
  EXPECT_EQ(manager->GetConfig()->database_sys.name, a.sys_name);
  for (const auto& token : {admin, other}) {
    auto gone = srv.Get("/api/config", TestServer::Auth(token));
    EXPECT_EQ(gone.status, 401) << gone.body;
    EXPECT_EQ(gone.Json()["responseData"]["reason"],
              "Database core banking diganti oleh administrator: silakan login kembali.");
  }
}

}  // namespace
}  // namespace tarvik::testsupport
