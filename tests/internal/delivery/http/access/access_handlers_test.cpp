/*
 * Drives login, role, menu and user administration over real HTTP requests against a demo
 * database. AccessServer wires repositories, services and handlers to one router and one session
 * store; a test signs in or creates a session directly, sends requests with its token and then
 * checks the reply, the database rows or later requests. Session store and login throttle have
 * clocks that the tests move forward, so expiry and delays are checked without waiting. Each test
 * builds its own bank and server, because most of them change users, roles or menus.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/delivery/http/api_router.h"
#include "internal/delivery/http/auth_handler.h"
#include "internal/delivery/http/menu_handler.h"
#include "internal/delivery/http/role_handler.h"
#include "internal/delivery/http/user_handler.h"
#include "internal/repository/mysql/auth_repo.h"
#include "internal/repository/mysql/menu_repo.h"
#include "internal/repository/mysql/role_repo.h"
#include "internal/repository/mysql/user_repo.h"
#include "internal/service/auth_service.h"
#include "internal/service/menu_service.h"
#include "internal/service/role_service.h"
#include "internal/service/user_service.h"
#include "pkg/logger/logger.h"
#include "tests/internal/service/access/access_fixture.h"
#include "tests/support/httptest.h"

using namespace tarvik;
using nlohmann::json;
using testsupport::AccessBank;
using testsupport::Reply;
using testsupport::TestServer;

namespace {

// The four access-control handlers on the demo bank, behind the real middleware
// and access guard, with the session store that the login fills.
class AccessServer {
 public:
  // The order matters: the login service needs the session store to issue tokens, the store then
  // needs the service to look up roles, and the routes have to be registered before the router's
  // handler is given to the test server.
  explicit AccessServer(AccessBank& b) : sessions(std::make_shared<http::SessionStore>()), router(sessions) {
    auto issue = [s = sessions](const std::string& id, const std::string& name, int64_t role) {
      return s->Create(id, name, role);
    };
    auth_svc = std::make_shared<service::AuthService>(std::make_shared<repository::AuthRepository>(b.pool, b.cfg),
                                                      issue, b.cfg);
    // The store gets a plain pointer on purpose: the service already holds the store through
    // `issue`, and a shared pointer back would form a cycle that is never freed. The pointer stays
    // valid because this object owns the service.
    sessions->SetRoleSource(
        [svc = auth_svc.get()](const http::SessionUser& u) { return svc->CurrentRole(u.user_name); });
    auth = std::make_unique<http::AuthHandler>(auth_svc, sessions);
    roles = std::make_unique<http::RoleHandler>(
        std::make_shared<service::RoleService>(b.cfg, std::make_shared<repository::RoleRepository>(b.pool)), sessions);
    menus = std::make_unique<http::MenuHandler>(
        std::make_shared<service::MenuService>(b.cfg, std::make_shared<repository::MenuRepository>(b.pool)));
    users = std::make_unique<http::UserHandler>(
        std::make_shared<service::UserService>(b.cfg, std::make_shared<repository::UserRepository>(b.pool)), sessions);
    auth->RegisterRoutes(router.Api());
    roles->RegisterRoutes(router.Api());
    menus->RegisterRoutes(router.Api());
    users->RegisterRoutes(router.Api());
    srv = std::make_unique<TestServer>(router.Handle());
  }

  // Creates the session in the store directly, without a login, so the login throttle is not
  // involved. The id and name are those of the demo bank's administrator.
  http::Headers Admin() { return TestServer::Auth(sessions->Create("1", "ADMIN", 1)); }
  http::Headers Staff() { return TestServer::Auth(sessions->Create("2", "STAF", 2)); }

  std::shared_ptr<http::SessionStore> sessions;
  std::shared_ptr<service::AuthService> auth_svc;
  http::ApiRouter router;
  std::unique_ptr<http::AuthHandler> auth;
  std::unique_ptr<http::RoleHandler> roles;
  std::unique_ptr<http::MenuHandler> menus;
  std::unique_ptr<http::UserHandler> users;
  // Declared last and therefore destroyed first, while the handlers and the router that its
  // requests reach still exist.
  std::unique_ptr<TestServer> srv;
};

// Checks the HTTP status together with the code and message in the body, since the two are set
// separately: a 401 and a 403 both carry "01", a 400 carries "02". The body is printed on a wrong
// status.
void ExpectEnvelope(const Reply& r, int status, const std::string& code, const std::string& message,
                    const std::string& what) {
  EXPECT_EQ(r.status, status) << what << ": " << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], code) << what;
  EXPECT_EQ(j["responseMessage"], message) << what;
}

std::string LoginBody(const std::string& user, const std::string& password) {
  return json{{"username", user}, {"password", password}}.dump();
}

}  // namespace

TEST(AuthHandler, LoginOpensTheApiAndLogoutClosesIt) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);

  // The name is sent in small letters and the reply still shows ADMIN, so the lookup ignores case.
  auto login = s.srv->Post("/api/auth/login", LoginBody("admin", "d033e22ae348aeb5660fc2140aec35850c4da997"));
  ExpectEnvelope(login, 200, "00", "Login berhasil", "login");
  auto data = login.Json()["responseData"];
  ASSERT_TRUE(data.is_array());
  ASSERT_EQ(data.size(), 1u);
  auto u = data[0];
  EXPECT_EQ(u["user_id"], "1");
  EXPECT_EQ(u["username"], "ADMIN");
  EXPECT_EQ(u["user_name"], "ADMIN");
  EXPECT_EQ(u["role_id"], 1);
  std::string token = u["token"];
  EXPECT_EQ(token.size(), 64u);
  // The record's fields come in their stated order.
  auto body = login.body;
  std::vector<size_t> at;
  // Collects the position of each key in the raw text, because a parsed object no longer shows the
  // order sent. A missing key would give npos, the largest value, and break the sorting; the last
  // key, token, is known to be present from above.
  for (const char* k : {"\"user_id\"", "\"username\"", "\"user_name\"", "\"nama_lengkap\"", "\"unit_kerja\"",
                        "\"nama_kantor\"", "\"alamat_kantor\"", "\"role_id\"", "\"token\""})
    at.push_back(body.find(k));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << body;

  auto second = s.srv->Post("/api/auth/login", LoginBody("ADMIN", demobank::kDemoPasswordSha1));
  // A second login gets its own token, and the first one goes on working, as the next request
  // shows.
  EXPECT_NE(second.Json()["responseData"][0]["token"], token);

  EXPECT_EQ(s.srv->Get("/api/users", TestServer::Auth(token)).status, 200);
  ExpectEnvelope(s.srv->Post("/api/auth/logout?userid=1", "", TestServer::Auth(token)), 200, "00", "Logout berhasil",
                 "logout");
  // The same token that was accepted before the logout is now refused with the message for an
  // invalid session.
  ExpectEnvelope(s.srv->Get("/api/users", TestServer::Auth(token)), 401, "01",
                 "Sesi tidak valid, silakan login kembali", "after logout");
}

TEST(AuthHandler, RefusedLoginsShowNeitherPasswordNorToken) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  const std::string secret = "RAHASIA-SANGAT-PANJANG-1234";
  // A wrong password and an unknown name must give the same reply, so that it does not tell which
  // names exist. Blank input and a body of the wrong shape are told apart, both with status 400.
  struct Case {
    std::string body;
    int status;
    std::string code, message;
    // clang-format off
  } cases[] = {
      {LoginBody("ADMIN", secret), 401, "01", "Username atau password salah"},
      {LoginBody("NOBODY", secret), 401, "01", "Username atau password salah"},
      {R"({"username": "ADMIN"})", 400, "02", "Username dan password wajib diisi"},
      {LoginBody("ADMIN", "   "), 400, "02", "Username dan password wajib diisi"},
      {"{not json", 400, "02", "Format request tidak valid"},
      {R"({"username": "ADMIN", "password": 5})", 400, "02", "Format request tidak valid"},
      {"", 400, "02", "Format request tidak valid"},
  };
  // clang-format on
  std::string log;
  // The log can go to either output, so both are captured: the logger's error stream here and
  // standard output on the next line. The checks after the requests go through both texts.
  logger::SetStderrForTest(&log);
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    auto r = s.srv->Post("/api/auth/login", c.body);
    ExpectEnvelope(r, c.status, c.code, c.message, c.body);
    EXPECT_EQ(r.body.find(secret), std::string::npos);
  }
  // A good login's token and credential stay out of the log as well.
  auto ok = s.srv->Post("/api/auth/login", LoginBody("ADMIN", demobank::kDemoPasswordSha1));
  // Unlike the password, the token is known only after the login, which is why the search for it
  // has to come later.
  std::string token = ok.Json()["responseData"][0]["token"];
  // Only the log lines it leaves are read below.
  (void)s.srv->Get("/api/users", TestServer::Auth(token));
  std::string out = testing::internal::GetCapturedStdout();
  // The logger holds the address of the local `log`, so it is detached before that string goes
  // away.
  logger::SetStderrForTest(nullptr);
  for (const auto& text : {out, log}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find(demobank::kDemoPasswordSha1), std::string::npos);
  }
}

TEST(AuthHandler, MyMenusForTheRoleAsked) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto h = s.Staff();
  // A role that is absent, empty or no whole number gives an empty list with status 200, not an
  // error.
  for (const char* q : {"", "?roleId=", "?roleId=abc", "?roleId=1.5"}) {
    auto r = s.srv->Get(std::string("/api/auth/my-menus") + q, h);
    ExpectEnvelope(r, 200, "00", "Daftar menu berhasil diambil", q);
    EXPECT_EQ(r.Json()["responseData"], json::array()) << q;
  }
  EXPECT_EQ(s.srv->Get("/api/auth/my-menus?roleId=1", h).Json()["responseData"].size(), 38u);
  // %2B is an encoded plus sign, so the server reads "+2" and accepts it as 2. A bare plus in a
  // query would commonly be read as a space.
  EXPECT_EQ(s.srv->Get("/api/auth/my-menus?roleId=%2B2", h).Json()["responseData"].size(), 5u);
}

TEST(AccessHandlers, WritesAreForAdministratorsOnly) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  // Puts the rows of the four access tables into one list, sorted by key so that two snapshots can
  // be compared directly. For users it takes just the id and the role.
  auto snapshot = [&] {
    std::vector<std::string> all;
    for (const char* q : {"SELECT * FROM sys_role ORDER BY role_id", "SELECT * FROM sys_ovra_menu ORDER BY menu_id",
                          "SELECT * FROM sys_ovra_role_menu ORDER BY role_id, menu_id",
                          "SELECT user_id, role_ovra_id FROM sys_daftar_user ORDER BY user_id"}) {
      auto rows = b.SysRows(q);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  };
  auto before = snapshot();
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    // clang-format off
  } writes[] = {
      {"POST", "/api/roles", R"({"role_name": "baru"})"},
      {"PUT", "/api/roles/2", R"({"role_name": "ganti"})"},
      {"DELETE", "/api/roles/2", ""},
      {"POST", "/api/roles/2/permissions", R"({"menu_ids": ["1"]})"},
      {"POST", "/api/menus", R"({"menu_id": "50", "menu_name": "x"})"},
      {"PUT", "/api/menus/1", R"({"menu_name": "x"})"},
      {"DELETE", "/api/menus/1", ""},
      {"PUT", "/api/users/2", R"({"role_id": 1})"},
  };
  // clang-format on
  auto staff = s.Staff();
  // Every write is sent twice: with a staff session it must give 403, without a session 401. The
  // bodies are well formed, so the refusal comes from the access check and not from validation.
  for (const auto& w : writes) {
    ExpectEnvelope(s.srv->Request(w.method, w.path, w.body, staff), 403, "01", "Akses ditolak: hanya administrator",
                   std::string(w.method) + " " + w.path);
    EXPECT_EQ(s.srv->Request(w.method, w.path, w.body).status, 401) << w.path;
  }
  // A refusal has to come before the handler touches the database; a row changed by any of the
  // sixteen requests would show here.
  EXPECT_EQ(snapshot(), before);
  // Reads are open to every session.
  for (const char* p : {"/api/roles", "/api/menus", "/api/users", "/api/roles/2/permissions"})
    EXPECT_EQ(s.srv->Get(p, staff).status, 200) << p;
}

TEST(RoleHandler, RefusalsAndTheAtomicMatrix) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto admin = s.Admin();
  // Covers the refusals in one table, with the state of the bank unchanged between rows. Ids must
  // be whole numbers that fit 64 bits: "abc", "1.5" and twenty nines are all refused. " operator "
  // is trimmed and then meets the existing role. A list as the body is a wrong format, whereas
  // null or a menu_ids that is no list gets the message about menu_ids.
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* message;
    // clang-format off
  } cases[] = {
      {"DELETE", "/api/roles/1", "", 400, "Role Administrator bawaan tidak boleh dihapus"},
      {"DELETE", "/api/roles/abc", "", 400, "ID Role tidak valid"},
      {"PUT", "/api/roles/1.5", R"({"role_name": "x"})", 400, "ID Role tidak valid"},
      {"GET", "/api/roles/99999999999999999999/permissions", "", 400, "ID Role tidak valid"},
      {"POST", "/api/roles", "[1]", 400, "Format request body tidak valid"},
      {"POST", "/api/roles", R"({"role_name": 3})", 400, "Format request body tidak valid"},
      {"POST", "/api/roles", R"({"role_name": " "})", 400, "Nama Role wajib diisi"},
      {"POST", "/api/roles", R"({"role_name": " operator "})", 400, "Nama Role 'operator' sudah digunakan"},
      {"POST", "/api/roles/2/permissions", "[]", 400, "Format request body tidak valid"},
      {"POST", "/api/roles/2/permissions", "null", 400, "Request body 'menu_ids' harus berupa array string"},
      {"POST", "/api/roles/2/permissions", R"({"menu_ids": "1"})", 400,
       "Request body 'menu_ids' harus berupa array string"},
      {"POST", "/api/roles/2/permissions", R"({"menu_ids": {}})", 400,
       "Request body 'menu_ids' harus berupa array string"},
      {"POST", "/api/roles/1/permissions", R"({"menu_ids": ["1"]})", 400,
       "Matriks izin Administrator bawaan bersifat absolut dan tidak boleh diubah"},
  };
  // clang-format on
  for (const auto& c : cases) {
    ExpectEnvelope(s.srv->Request(c.method, c.path, c.body, admin), c.status, "02", c.message,
                   std::string(c.method) + " " + c.path + " " + c.body);
  }

  // Elements that are no text, and empty texts, are skipped without an error: of the five sent,
  // "2" and "3-1" are stored.
  ExpectEnvelope(s.srv->Post("/api/roles/2/permissions", R"({"menu_ids": ["2", "", 7, null, "3-1"]})", admin), 200,
                 "00", "Izin menu berhasil disimpan", "save");
  // The repeated id makes the save fail midway. The replacement has to be undone as a whole, so
  // that the role still has the "2" and "3-1" saved before and not an empty or half-filled set.
  auto dup = s.srv->Post("/api/roles/2/permissions", R"({"menu_ids": ["4", "4"]})", admin);
  EXPECT_EQ(dup.status, 500);
  EXPECT_EQ(dup.Json()["responseCode"], "99");
  EXPECT_EQ(dup.Json()["responseMessage"].get<std::string>().rfind("Gagal menyimpan izin menu: ", 0), 0u);
  auto kept = s.srv->Get("/api/roles/2/permissions", admin).Json()["responseData"];
  std::vector<std::string> ids = kept;
  // The order in which the menus are returned is not part of what is checked, so they are sorted
  // before the comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "3-1"}));

  // Numbers are skipped as above, so nothing is left to store. The save still succeeds and clears
  // the role's menus, which the empty list below confirms.
  ExpectEnvelope(s.srv->Post("/api/roles/2/permissions", R"({"menu_ids": [3, 4]})", admin), 200, "00",
                 "Izin menu berhasil disimpan", "numbers only");
  EXPECT_EQ(s.srv->Get("/api/roles/2/permissions", admin).Json()["responseData"], json::array());

  ExpectEnvelope(s.srv->Post("/api/roles", R"({"role_name": "Auditor", "keterangan": ""})", admin), 200, "00",
                 "Role berhasil dibuat", "create");
  auto roles = s.srv->Get("/api/roles", admin).Json()["responseData"];
  // Two roles come with the demo bank and the new one is the third; the duplicate and blank names
  // refused earlier added nothing.
  ASSERT_EQ(roles.size(), 3u);
  EXPECT_EQ(roles[2]["role_name"], "Auditor");
  // The empty description was sent as "" and is stored as null.
  EXPECT_TRUE(roles[2]["keterangan"].is_null());
}

TEST(MenuAndUserHandlers, RepliesAsStated) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto admin = s.Admin();
  // The rows run in order against one bank, so the checks after the loop see the combined result.
  // An id is trimmed before it is looked up, which is why " 99 " meets the existing 99. The
  // menu_id in a PUT body is ignored in favour of the one in the path, and deleting an unknown
  // menu counts as success.
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* code;
    const char* message;
    // clang-format off
  } cases[] = {
      {"POST", "/api/menus", R"({"menu_id": " 99 ", "menu_name": "x"})", 500, "99",
       "Gagal menambahkan menu: Menu ID '99' sudah ada"},
      {"POST", "/api/menus", R"({"menu_id": " ", "menu_name": "x"})", 400, "02", "Menu ID dan Nama Menu wajib diisi"},
      {"POST", "/api/menus", R"({"menu_id": "8", "menu_name": "x", "order_num": 1.5})", 400, "02",
       "Format request body tidak valid"},
      {"POST", "/api/menus", R"({"menu_id": "8", "menu_name": "Baru", "aktif": 0})", 200, "00",
       "Menu berhasil ditambahkan"},
      {"PUT", "/api/menus/2-2", R"({"menu_name": " "})", 400, "02", "Nama Menu wajib diisi"},
      // A path must be one of the UI's pages; a group may have none.
      {"POST", "/api/menus", R"({"menu_id": "96", "menu_name": "Salah", "path": "/app/slik/salah-ketik"})", 400, "02",
       "Path /app/slik/salah-ketik tidak memiliki halaman: pilih salah satu halaman aplikasi atau kosongkan path"},
      {"PUT", "/api/menus/2-2", R"({"menu_name": "x", "path": "/app/tidak-ada"})", 400, "02",
       "Path /app/tidak-ada tidak memiliki halaman: pilih salah satu halaman aplikasi atau kosongkan path"},
      {"POST", "/api/menus", R"({"menu_id": "96", "menu_name": "Proses SLIK", "path": "/app/slik/proses"})", 200, "00",
       "Menu berhasil ditambahkan"},
      {"POST", "/api/menus", R"({"menu_id": "95", "menu_name": "Grup", "path": ""})", 200, "00",
       "Menu berhasil ditambahkan"},
      {"PUT", "/api/menus/2-2", R"({"menu_id": "zz", "menu_name": "Proses"})", 200, "00", "Menu berhasil diperbarui"},
      {"DELETE", "/api/menus/nope", "", 200, "00", "Menu berhasil dihapus"},
      {"PUT", "/api/users/2", R"({"role_id": "2"})", 400, "02", "Format request body tidak valid"},
      {"PUT", "/api/users/2", "{}", 200, "00", "Role user berhasil diperbarui"},
  };
  // clang-format on
  for (const auto& c : cases) {
    ExpectEnvelope(s.srv->Request(c.method, c.path, c.body, admin), c.status, c.code, c.message,
                   std::string(c.method) + " " + c.path + " " + c.body);
  }
  auto menus = s.srv->Get("/api/menus", admin).Json()["responseData"];
  // Both stay null when the menu is not in the list, and the comparisons below then fail instead
  // of passing by accident.
  json created, updated;
  for (const auto& m : menus) {
    if (m["menu_id"] == "8") created = m;
    if (m["menu_id"] == "2-2") updated = m;
  }
  EXPECT_EQ(created["aktif"], 0);
  EXPECT_TRUE(created["path"].is_null());
  EXPECT_EQ(updated["menu_name"], "Proses");
  // The update sent no parent_id, and the menu has none afterwards: a PUT states the whole record,
  // so fields left out are cleared.
  EXPECT_TRUE(updated["parent_id"].is_null());
  // An inactive menu never reaches a role's menus.
  auto mine = s.srv->Get("/api/auth/my-menus?roleId=1", admin).Json()["responseData"];
  EXPECT_EQ(std::find(mine.begin(), mine.end(), "8"), mine.end());

  auto users = s.srv->Get("/api/users", admin).Json()["responseData"];
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1]["user_name"], "STAF");
  EXPECT_TRUE(users[1]["role_id"].is_null());  // cleared by the body without role_id
  EXPECT_TRUE(users[1]["role_name"].is_null());
}

namespace {

// Signs in and gives the token and the role the login answered.
std::pair<std::string, int64_t> SignIn(AccessServer& s, const std::string& user, const std::string& password) {
  auto r = s.srv->Post("/api/auth/login", LoginBody(user, password));
  EXPECT_EQ(r.status, 200) << user << ": " << r.body;
  auto u = r.Json()["responseData"][0];
  // After a failed login there is no record to read. An empty token and role -1 let the caller's
  // own check on the role fail, where get() on a missing field would throw.
  if (!u.is_object()) return {"", -1};
  return {u["token"].get<std::string>(), u["role_id"].get<int64_t>()};
}

}  // namespace

// A user without a role is an administrator only while the installation has
// none; the configuration's administrator list always counts.
TEST(AuthHandler, RolelessUserIsAdministratorOnlyOnANewInstallation) {
  TARVIK_REQUIRE_DB();
  // The same user without a role is tried in three installations. It gets role 0 while somebody
  // else is an administrator, and role 1 when nobody is or when the configuration names it. The
  // names in the list are matched without regard to case: "kasir" finds KASIR.
  struct Case {
    const char* name;
    bool new_installation;  // nobody holds role 1
    std::vector<std::string> admin_users;
    int64_t role;
  } cases[] = {
      {"installation with an administrator", false, {}, 0},
      {"new installation", true, {}, 1},
      {"named in admin_users", false, {"kasir"}, 1},
  };
  for (const auto& c : cases) {
    AccessBank b(true, c.admin_users);
    ASSERT_TRUE(b.dbs.ok());
    ASSERT_TRUE(
        b.dbs.sys->Exec("INSERT INTO sys_daftar_user (user_id, user_name, user_web_password, role_ovra_id) "
                        "VALUES ('5', 'KASIR', 'rahasia', NULL)"));
    // Takes the role from every user, including the demo administrator, to get the state of an
    // installation in which nobody holds role 1.
    if (c.new_installation) {
      ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = NULL"));
    }
    AccessServer s(b);
    auto [token, role] = SignIn(s, "KASIR", "rahasia");
    EXPECT_EQ(role, c.role) << c.name;
    auto h = TestServer::Auth(token);
    // The role in the login reply alone proves little; this request shows that the access guard
    // decides by the same role.
    auto create = s.srv->Post("/api/roles", R"({"role_name": "kasir-baru"})", h);
    if (c.role == 1) {
      EXPECT_EQ(create.status, 200) << c.name << ": " << create.body;
    } else {
      ExpectEnvelope(create, 403, "01", "Akses ditolak: hanya administrator", c.name);
      // Nor can the user give itself a role, and it sees no menus.
      EXPECT_EQ(s.srv->Put("/api/users/5", R"({"role_id": 1})", h).status, 403) << c.name;
      // SysValue gives an SQL null as the text "NULL", so this confirms that the refused request
      // left the role unset.
      EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_id = '5'"), "NULL") << c.name;
      EXPECT_EQ(s.srv->Get("/api/auth/my-menus?roleId=" + std::to_string(role), h).Json()["responseData"].size(), 0u)
          << c.name;
    }
  }
}

TEST(AuthHandler, DemotionTakesEffectWithinAMinuteWithoutSigningOut) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto [admin, role] = SignIn(s, "ADMIN", demobank::kDemoPasswordSha1);
  ASSERT_EQ(role, 1);
  auto h = TestServer::Auth(admin);
  EXPECT_EQ(s.srv->Post("/api/roles", R"({"role_name": "satu"})", h).status, 200);

  // Changed directly in the database, so the user handler, which would end the session itself, is
  // not involved. The session has to find out by its periodic role check.
  ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = 2 WHERE user_name = 'ADMIN'"));
  // Just over the minute for which a role once looked up may be used, so the next request must ask
  // the database again.
  s.sessions->AdvanceForTest(std::chrono::seconds(61));
  ExpectEnvelope(s.srv->Post("/api/roles", R"({"role_name": "dua"})", h), 403, "01",
                 "Akses ditolak: hanya administrator", "demoted");
  EXPECT_EQ(s.srv->Get("/api/roles", h).status, 200);  // still signed in

  // A deleted user loses the session at the next role check.
  ASSERT_TRUE(b.dbs.sys->Exec("DELETE FROM sys_daftar_user WHERE user_name = 'ADMIN'"));
  s.sessions->AdvanceForTest(std::chrono::seconds(61));
  // The lookup finds no such user any more, so the session ends with 401; a mere change of role
  // gave 403 and left reading open.
  EXPECT_EQ(s.srv->Get("/api/roles", h).status, 401);
}

TEST(UserHandler, ChangingARoleEndsThatUsersSessions) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto [staff, role] = SignIn(s, "STAF", demobank::kDemoStaffPasswordSha1);
  // Confirms the starting role, so that the session that ends below is known to be one with role
  // 2.
  ASSERT_EQ(role, 2);
  auto [admin, admin_role] = SignIn(s, "ADMIN", demobank::kDemoPasswordSha1);
  auto r = s.srv->Put("/api/users/2", R"({"role_id": 1})", TestServer::Auth(admin));
  ASSERT_EQ(r.status, 200) << r.body;
  // The ended session is told why, by every later request of any of its tabs.
  auto reasonOf = [&](const std::string& token) {
    auto reply = s.srv->Get("/api/roles", TestServer::Auth(token));
    EXPECT_EQ(reply.status, 401) << reply.body;
    // The reason stands in an object under responseData. When there is none, the function returns
    // an empty text, which the last checks of this test rely on.
    auto data = reply.Json()["responseData"];
    return data.is_object() ? data.value("reason", "") : std::string();
  };
  // Both rounds send the same token, as two tabs of a browser would. The reason must still be
  // there the second time, so reading it may not use it up.
  for (int tab = 0; tab < 2; ++tab) EXPECT_NE(reasonOf(staff).find("Role Anda diubah"), std::string::npos);
  EXPECT_EQ(s.srv->Get("/api/roles", TestServer::Auth(admin)).status, 200);

  // Deleting a role ends its users' sessions too.
  auto [staff2, role2] = SignIn(s, "STAF", demobank::kDemoStaffPasswordSha1);
  // The new login picks up role 1, which shows that the change was stored and did not merely end
  // the old session.
  ASSERT_EQ(role2, 1);
  // Set back by SQL so that no session ends through the handler here. The login after it gives a
  // session with role 2, the one that the deletion must end.
  ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = 2 WHERE user_name = 'STAF'"));
  auto [staff3, role3] = SignIn(s, "STAF", demobank::kDemoStaffPasswordSha1);
  ASSERT_EQ(role3, 2);
  EXPECT_EQ(s.srv->Delete("/api/roles/2", "", TestServer::Auth(admin)).status, 200);
  EXPECT_NE(reasonOf(staff3).find("Role Anda dihapus"), std::string::npos);

  // A role taken away says so; a logout or an unknown token gives no reason.
  auto [staff4, role4] = SignIn(s, "STAF", demobank::kDemoStaffPasswordSha1);
  (void)role4;
  ASSERT_EQ(s.srv->Put("/api/users/2", R"({"role_id": null})", TestServer::Auth(admin)).status, 200);
  // Changed, deleted and revoked roles each have their own wording, so the three endings of a
  // session can be told apart.
  EXPECT_NE(reasonOf(staff4).find("Role Anda dicabut"), std::string::npos);
  auto [staff5, role5] = SignIn(s, "STAF", demobank::kDemoStaffPasswordSha1);
  (void)role5;
  ASSERT_EQ(s.srv->Post("/api/auth/logout", "", TestServer::Auth(staff5)).status, 200);
  // A logout is the user's own act and leaves no reason behind, unlike the endings above.
  EXPECT_EQ(reasonOf(staff5), "");
  // A well-formed token of 64 characters that was not issued gets the plain refusal, without a
  // reason.
  EXPECT_EQ(reasonOf(std::string(64, 'a')), "");
}

// Nobody could manage users, roles, backups or the console without an
// administrator: the only one keeps the role, by demotion or by removal, and
// of two administrators demoted at once one stays.
TEST(UserHandler, TheLastAdministratorKeepsTheRole) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto admin = s.Admin();
  const std::string why = repository::kMsgLastAdministrator;
  // Four ways to lose the role: another role, an explicit null, a body without role_id, which
  // counts as null, and 0. Each must be refused while user 1 is the only administrator.
  for (const char* body : {R"({"role_id": 2})", R"({"role_id": null})", "{}", R"({"role_id": 0})"}) {
    ExpectEnvelope(s.srv->Put("/api/users/1", body, admin), 400, "02", why, body);
    EXPECT_EQ(b.SysValue("SELECT role_ovra_id FROM sys_daftar_user WHERE user_id = '1'"), "1") << body;
  }
  ExpectEnvelope(s.srv->Delete("/api/roles/1", "", admin), 400, "02", "Role Administrator bawaan tidak boleh dihapus",
                 "delete role 1");
  // Giving the administrator the role it already has is no demotion and must pass, so the rule
  // looks at the new role and not merely at who is being changed.
  EXPECT_EQ(s.srv->Put("/api/users/1", R"({"role_id": 1})", admin).status, 200);

  // With a second administrator either may go, never both.
  for (int round = 0; round < 5; ++round) {
    // Makes both users administrators again, since the round before left just one. Five rounds
    // give the two requests several chances to overlap.
    ASSERT_TRUE(b.dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = 1 WHERE user_id IN ('1', '2')"));
    Reply first, second;
    // Another administrator's session: it outlives both changes.
    auto head = TestServer::Auth(s.sessions->Create("9", "KEPALA", 1));
    // Each thread writes its own reply, and both are joined before the replies are read, so the
    // test itself needs no lock.
    std::thread t1([&] { first = s.srv->Put("/api/users/1", R"({"role_id": 2})", head); });
    std::thread t2([&] { second = s.srv->Put("/api/users/2", R"({"role_id": 2})", head); });
    t1.join();
    t2.join();
    // Exactly one request may succeed. If both counted two administrators before either had
    // written, both would pass and none would be left; checking and changing therefore have to act
    // as one step.
    EXPECT_EQ((first.status == 200) + (second.status == 200), 1) << first.body << second.body;
    EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_daftar_user WHERE role_ovra_id = 1"), "1");
  }
}

// Guessing a name from one address slows down after five failures; the right
// password is not even checked there while the delay runs.
TEST(AuthHandler, RepeatedFailuresAreAnsweredOnlyAfterAGrowingDelay) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto attempt = [&](const std::string& user, const std::string& password) {
    return s.srv->Post("/api/auth/login", LoginBody(user, password));
  };
  // Each of the five is still answered as a wrong password; the delay begins to apply with the
  // next attempt.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("ADMIN", "salah").status, 401) << i;
  auto held = attempt("ADMIN", demobank::kDemoPasswordSha1);
  // The right password gets 429 and not 200, with the same waiting time in the message and in the
  // Retry-After header.
  ExpectEnvelope(held, 429, "01", "Terlalu banyak login gagal, coba lagi dalam 1 detik", "sixth");
  EXPECT_EQ(held.Header("Retry-After"), "1");
  // Another name from the same client is not held by them.
  EXPECT_EQ(attempt("STAF", demobank::kDemoStaffPasswordSha1).status, 200);

  auto& throttle = s.auth->Throttle();
  // Moves the throttle's clock beyond the one second due, so the next attempt is checked again and
  // can count as a failure.
  throttle.AdvanceForTest(std::chrono::seconds(2));
  EXPECT_EQ(attempt("ADMIN", "salah").status, 401);  // sixth failure: two seconds now
  // Held attempts are not counted as failures: this one changes nothing, and the next failure that
  // is checked is the seventh.
  EXPECT_EQ(attempt("ADMIN", "salah").status, 429);
  throttle.AdvanceForTest(std::chrono::seconds(2));
  EXPECT_EQ(attempt("ADMIN", "salah").status, 401);  // seventh: four seconds
  auto longer = attempt("ADMIN", "salah");
  // The delay doubles with each further failure: one second after the fifth, two after the sixth,
  // four after the seventh.
  EXPECT_EQ(longer.Header("Retry-After"), "4");
  throttle.AdvanceForTest(std::chrono::seconds(4));
  // A success clears the count.
  EXPECT_EQ(attempt("ADMIN", demobank::kDemoPasswordSha1).status, 200);
  // One failure after the success, followed at once by a good login. Had the earlier count of
  // seven been kept, this failure would have started a new delay and the last login would get 429.
  EXPECT_EQ(attempt("ADMIN", "salah").status, 401);
  EXPECT_EQ(attempt("ADMIN", demobank::kDemoPasswordSha1).status, 200);
}

namespace {

// Status 0 means that no usable answer came, for instance because the connection failed; a
// comparison with a real status then fails.
struct LoginReply {
  int status = 0;
  std::string retry_after;
};

// A login sent from `source`, another loopback address than the test client's
// own, so that the server sees a second client.
LoginReply LoginFrom(int port, const std::string& source, const std::string& body) {
  LoginReply out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return out;
  sockaddr_in from{};
  // The port is left at 0, so the system picks a free one for each connection.
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string reply;
  // bind must come before connect: it fixes the address the server will see, which connect would
  // otherwise choose by itself. The 127.0.0.x addresses all reach this machine under Linux without
  // further setup.
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    std::string req =
        "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise the
    // signal could end the whole test program.
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      // Reads until the server closes the connection, which the "Connection: close" header asks
      // for. Without it the loop could wait on a connection that is kept open.
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  // In "HTTP/1.1 429" the version and the space take nine characters, so the three digits of the
  // status start at offset 9.
  if (reply.size() > 12) out.status = std::atoi(reply.substr(9, 3).c_str());
  // The searched text is 15 characters long, counting the line break before it, so the value
  // starts at `at` + 15 and runs to the next line break. Without the header the field stays empty.
  if (size_t at = reply.find("\r\nRetry-After: "); at != std::string::npos)
    out.retry_after = reply.substr(at + 15, reply.find("\r\n", at + 15) - at - 15);
  return out;
}

}  // namespace

// One wrong ADMIN password from one address each time its wait runs out never
// keeps the right password from another address out; the guessing address
// itself stays held, as before.
TEST(AuthHandler, FailuresElsewhereNeverHoldBackTheRightPassword) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  auto& throttle = s.auth->Throttle();
  const int port = s.srv->Port();
  const std::string wrong = LoginBody("ADMIN", "salah");
  const std::string right = LoginBody("ADMIN", demobank::kDemoPasswordSha1);

  for (int i = 0; i < 5; ++i) EXPECT_EQ(LoginFrom(port, "127.0.0.2", wrong).status, 401) << i;
  // Ten rounds take the delay to 512 s; past the longest delay a quiet name starts afresh.
  for (int round = 0; round < 10; ++round) {
    // Even the right password is held at this address. As it is held in every round, the
    // successful logins from the other two addresses do not clear the count kept for this one.
    auto held = LoginFrom(port, "127.0.0.2", right);
    ASSERT_EQ(held.status, 429) << round;
    // Moves on by exactly the time the server named, so this also checks that an attempt is
    // accepted as soon as Retry-After has passed.
    throttle.AdvanceForTest(std::chrono::seconds(std::stoi(held.retry_after)));
    // The failure doubles the wait for the next round: 1, 2, 4 and so on. With the first five this
    // makes 15 failures from the address, below the twenty at which the address itself would be
    // held and blur the result.
    EXPECT_EQ(LoginFrom(port, "127.0.0.2", wrong).status, 401) << round;
    EXPECT_EQ(LoginFrom(port, "127.0.0.3", right).status, 200) << round;
    EXPECT_EQ(s.srv->Post("/api/auth/login", right).status, 200) << round;  // from 127.0.0.1
  }
}

// Guessing many names from one address is held after twenty failures, whatever
// the names, and signing in to an account of its own does not clear that;
// other addresses go on as before.
TEST(AuthHandler, OneAddressGuessingManyNamesIsHeld) {
  TARVIK_REQUIRE_DB();
  AccessBank b;
  ASSERT_TRUE(b.dbs.ok());
  AccessServer s(b);
  const int port = s.srv->Port();
  const std::string staff = LoginBody("STAF", demobank::kDemoStaffPasswordSha1);
  // Each name is new and fails once, so no single name comes near its own limit of five and what
  // is measured is the count for the address.
  for (int i = 0; i < http::LoginThrottle::kFreeAddressFailures; ++i) {
    EXPECT_EQ(LoginFrom(port, "127.0.0.4", LoginBody("TIDAKADA" + std::to_string(i), "salah")).status, 401) << i;
    // A good login halfway through. If it cleared the address's count, nine failures would remain
    // at the end and the check after the loop would not find the address held.
    if (i == 10) {
      EXPECT_EQ(LoginFrom(port, "127.0.0.4", staff).status, 200);
    }
  }
  auto held = LoginFrom(port, "127.0.0.4", staff);
  // STAF has no failure of its own and the password is right, so the hold can come from the
  // address alone.
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.retry_after, "1");
  EXPECT_EQ(LoginFrom(port, "127.0.0.5", staff).status, 200);
  s.auth->Throttle().AdvanceForTest(std::chrono::seconds(1));
  // After the one second has passed the attempt is checked again, and its failure, the
  // twenty-first from this address, doubles the wait to the two seconds read below.
  EXPECT_EQ(LoginFrom(port, "127.0.0.4", LoginBody("TIDAKADA", "salah")).status, 401);
  EXPECT_EQ(LoginFrom(port, "127.0.0.4", staff).retry_after, "2");
}
