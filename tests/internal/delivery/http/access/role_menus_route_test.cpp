// The role's menus as the server enforces them: the whole router on the demo
// bank's system database, signed in through the login route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "config/manager.h"
#include "internal/delivery/http/route_menus.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/session_store.h"
#include "pkg/database/pool.h"
#include "tests/internal/service/access/access_fixture.h"
#include "tests/support/httptest.h"

using namespace tarvik;
using nlohmann::json;
using testsupport::AccessBank;
using testsupport::Reply;
using testsupport::TestServer;

namespace {

// Which menus open a route group, read from the router's own table.
TEST(RouteMenus, GroupsNameTheirMenusByPagePath) {
  const std::set<std::string> ltbpr = {"/app/ltbpr/proses"};
  const std::set<std::string> slik_page = {"/app/slik/debius"};
  const std::set<std::string> home = {"/app"};
  const std::set<std::string> look_alike = {"/app/slikx", "/app/pengaturan/user/x", "/app/lapbul"};
  struct Case {
    std::string method, pattern;
    bool shared;
    std::vector<std::set<std::string>> holding;  // role menus that open it
    std::vector<std::set<std::string>> lacking;  // role menus that do not
  };
  // clang-format off
  std::vector<Case> cases = {
      {"GET", "/api/auth/my-menus", true, {}, {}},
      {"GET", "/api/menus/", true, {}, {}},
      {"GET", "/api/reports", true, {}, {}},
      {"PUT", "/api/menus/{menuId}", false, {{"/app/pengaturan/menu"}}, {home, ltbpr}},
      {"GET", "/api/ltbpr/raw-select", false, {ltbpr}, {slik_page, home, look_alike}},
      {"POST", "/api/upload-pdf", false, {ltbpr}, {slik_page}},
      {"GET", "/api/slik/debius-registered", false, {slik_page, {"/app/slik"}}, {ltbpr, home, look_alike}},
      {"POST", "/api/slik/hitung/{kode}/hitung", false, {slik_page}, {ltbpr}},
      {"GET", "/api/scv/hitung/{kode}/progress", false, {{"/app/scv-lps"}, {"/app/scv/report"}}, {ltbpr}},
      {"GET", "/api/lapbul/mapping", false, {{"/app/lapbul-bpr/pengaturan"}}, {ltbpr, look_alike}},
      {"GET", "/api/dashboard/pelaporan", false, {home}, {ltbpr, slik_page}},
      {"GET", "/api/users/", false, {{"/app/pengaturan/user"}}, {{"/app/pengaturan"}, look_alike}},
      {"GET", "/api/config", false, {{"/app/pengaturan"}}, {{"/app/pengaturan/user"}, home}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.pattern);
    const http::RouteMenus* m = http::MenusOfRoute(c.method, c.pattern);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shared, c.shared);
    for (const auto& paths : c.holding) EXPECT_TRUE(http::HoldsMenu(*m, paths)) << *paths.begin();
    for (const auto& paths : c.lacking) EXPECT_FALSE(http::HoldsMenu(*m, paths)) << *paths.begin();
  }
  EXPECT_EQ(http::MenusOfRoute("GET", "/api/nothing-of-ours"), nullptr);
  // The administrator's writes, whichever menus a role holds.
  EXPECT_TRUE(http::MenusOfRoute("PUT", "/api/users/{userId}")->admin_writes);
  EXPECT_TRUE(http::MenusOfRoute("POST", "/api/roles/{roleId}/permissions")->admin_writes);
  EXPECT_FALSE(http::MenusOfRoute("POST", "/api/slik/debius-registered")->admin_writes);
}

// A route added without a row in the menu table would be the administrator's
// alone; the router registers none such.
TEST(RouteMenus, EveryRouteOfTheServerIsListed) {
  auto dir = std::filesystem::temp_directory_path() / ("tarvik-route-menus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto cfg = std::make_shared<config::Manager>((dir / "config.json").string(), config::DefaultConfig());
  auto router = http::NewRouter(cfg, std::make_shared<database::DBPool>(nullptr, nullptr, nullptr));
  EXPECT_EQ(router->RoutesWithoutMenus(), std::vector<std::string>{});
  std::filesystem::remove_all(dir);
}

// What a route answers to each kind of user.
enum class Area { kShared, kLtbpr, kSlik, kLapbul, kObox, kScv, kHome, kAdmin, kAdminWrite };

struct RouteCase {
  std::string method, path, body;
  Area area;
};

// Reads and writes of every module, the administration and the shared routes.
// Writes name no existing record, so those that get through change nothing.
const std::vector<RouteCase>& RouteCases() {
  // clang-format off
  static const std::vector<RouteCase> cases = {
      {"GET", "/api/auth/my-menus?roleId=3", "", Area::kShared},
      {"GET", "/api/menus/", "", Area::kShared},
      {"GET", "/api/reports?kode=SLIK", "", Area::kShared},
      {"GET", "/api/about", "", Area::kShared},
      {"GET", "/api/tarvik/info", "", Area::kShared},
      {"GET", "/api/ltbpr/raw-select", "", Area::kLtbpr},
      {"POST", "/api/ltbpr/delete-laporan", R"({"id":987654})", Area::kLtbpr},
      {"POST", "/api/upload-pdf", "{}", Area::kLtbpr},
      {"GET", "/api/slik/debius-registered", "", Area::kSlik},
      {"POST", "/api/slik/debius-registered", "{}", Area::kSlik},
      {"POST", "/api/slik/hitung/NOPE/stop", "", Area::kSlik},
      {"GET", "/api/lapbul/mapping", "", Area::kLapbul},
      {"POST", "/api/lapbul/delete-laporan", R"({"id":987654})", Area::kLapbul},
      {"GET", "/api/obox/mapping", "", Area::kObox},
      {"POST", "/api/obox/update-status-laporan", R"({"id":987654,"status_lapor":"Draft"})", Area::kObox},
      {"GET", "/api/scv/hitung/DN/progress", "", Area::kScv},
      {"POST", "/api/scv/delete-laporan", R"({"id":987654})", Area::kScv},
      {"GET", "/api/setting-parameter-scv/", "", Area::kScv},
      {"GET", "/api/dashboard/pelaporan", "", Area::kHome},
      {"GET", "/api/users/", "", Area::kAdmin},
      {"GET", "/api/roles/", "", Area::kAdmin},
      {"GET", "/api/config", "", Area::kAdmin},
      {"GET", "/config", "", Area::kAdmin},
      {"POST", "/api/config/test", "{}", Area::kAdmin},
      {"GET", "/api/scheduler/config/", "", Area::kAdmin},
      {"GET", "/api/setting-parameter/", "", Area::kAdmin},
      {"GET", "/api/audit/adjustments", "", Area::kAdmin},
      {"POST", "/api/roles/", "{}", Area::kAdminWrite},
      {"PUT", "/api/users/999", R"({"role_id":1})", Area::kAdminWrite},
      {"POST", "/api/roles/77/permissions", R"({"menu_ids":[]})", Area::kAdminWrite},
  };
  // clang-format on
  return cases;
}

// The demo bank's users plus a role that holds the annual report alone (and a
// link to a SLIK menu switched off), a user of that role, a user without one and
// a user of that role named in the configuration's `admin_users`.
class RoleMenusServer : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank_ = std::make_unique<AccessBank>(true, std::vector<std::string>{"KONFIG"});
    ASSERT_TRUE(bank_->dbs.ok());
    auto& sys = *bank_->dbs.sys;
    for (const char* sql : {
             "INSERT INTO sys_role (role_id, role_name) VALUES (3, 'tahunan')",
             "INSERT INTO sys_ovra_role_menu (role_id, menu_id, can_view) VALUES (3, '5', 1), (3, '3-7', 1), "
             "(3, '3-1', 0)",
             "UPDATE sys_ovra_menu SET aktif = 0 WHERE menu_id = '3-7'",
             "INSERT INTO sys_daftar_user (user_id, user_name, user_web_password, nama_lengkap, unit_kerja, "
             "role_ovra_id) VALUES ('30', 'TAHUNAN', 'rahasia', 'Staf Tahunan', '001', 3), "
             "('31', 'TANPA', 'rahasia', 'Tanpa Role', '001', NULL), "
             "('32', 'KONFIG', 'rahasia', 'Admin Konfigurasi', '001', 3)",
         }) {
      auto r = sys.Exec(sql);
      ASSERT_TRUE(r) << sql << ": " << r.error().Message();
    }
    router_ = http::NewRouter(bank_->cfg, bank_->pool);
    srv_ = std::make_unique<TestServer>(router_->Root());
  }

  // Signs in through the login route; the role it answers is `role`.
  http::Headers Login(const std::string& user, const std::string& password, int64_t role) {
    auto r = srv_->Post("/api/auth/login", json{{"username", user}, {"password", password}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    auto u = r.Json()["responseData"][0];
    EXPECT_EQ(u["role_id"], role) << user;
    return TestServer::Auth(u["token"].get<std::string>());
  }

  Reply Call(const RouteCase& c, const http::Headers& who) { return srv_->Request(c.method, c.path, c.body, who); }

  std::unique_ptr<AccessBank> bank_;
  std::shared_ptr<http::Router> router_;
  std::unique_ptr<TestServer> srv_;
};

void ExpectRefused(const Reply& r, const std::string& message, const std::string& what) {
  EXPECT_EQ(r.status, 403) << what << ": " << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "01") << what;
  EXPECT_EQ(j["responseMessage"], message) << what;
}

void ExpectReached(const Reply& r, Area area, const std::string& what) {
  EXPECT_NE(r.status, 401) << what << ": " << r.body;
  EXPECT_NE(r.status, 403) << what << ": " << r.body;
  EXPECT_NE(r.status, 0) << what << ": " << r.error;
  if (area == Area::kShared) {
    EXPECT_EQ(r.status, 200) << what << ": " << r.body;
  }
}

TEST_F(RoleMenusServer, EachRoleReachesTheRoutesOfItsMenus) {
  auto admin = Login("admin", demobank::kDemoPasswordSha1, 1);
  auto tahunan = Login("tahunan", "rahasia", 3);
  // ADMIN holds role 1, so a user without a role has no rights.
  auto tanpa = Login("tanpa", "rahasia", 0);
  for (const auto& c : RouteCases()) {
    std::string what = c.method + " " + c.path;
    ExpectReached(Call(c, admin), c.area, "administrator " + what);

    auto t = Call(c, tahunan);
    if (c.area == Area::kShared || c.area == Area::kLtbpr)
      ExpectReached(t, c.area, "annual-report role " + what);
    else
      ExpectRefused(t, c.area == Area::kAdminWrite ? http::kMsgAdminOnly : "Akses ditolak",
                    "annual-report role " + what);

    auto n = Call(c, tanpa);
    if (c.area == Area::kShared)
      ExpectReached(n, c.area, "no role " + what);
    else
      ExpectRefused(n, c.area == Area::kAdminWrite ? http::kMsgAdminOnly : "Akses ditolak", "no role " + what);
  }
  // The reads of the annual report answer as for the administrator.
  EXPECT_EQ(srv_->Get("/api/ltbpr/raw-select", tahunan).body, srv_->Get("/api/ltbpr/raw-select", admin).body);
}

TEST_F(RoleMenusServer, ChangedMenusAndRolesApplyWithoutALogout) {
  auto admin = Login("admin", demobank::kDemoPasswordSha1, 1);
  auto tahunan = Login("tahunan", "rahasia", 3);
  auto debius = [&] { return srv_->Get("/api/slik/debius-registered", tahunan); };
  ExpectRefused(debius(), "Akses ditolak", "before");

  // Saved through the role editor: the next request reads the matrix.
  auto saved = srv_->Post("/api/roles/3/permissions", R"({"menu_ids":["5","3-1"]})", admin);
  ASSERT_EQ(saved.status, 200) << saved.body;
  ExpectReached(debius(), Area::kSlik, "after the save");
  ExpectReached(srv_->Get("/api/ltbpr/raw-select", tahunan), Area::kLtbpr, "after the save");
  ExpectRefused(srv_->Get("/api/obox/mapping", tahunan), "Akses ditolak", "after the save");

  // Changed behind the server's back: read again within the minute roles are kept.
  ASSERT_TRUE(bank_->dbs.sys->Exec("DELETE FROM sys_ovra_role_menu WHERE role_id = 3 AND menu_id = '3-1'"));
  router_->Sessions()->AdvanceForTest(std::chrono::seconds(61));
  ExpectRefused(debius(), "Akses ditolak", "after the link was removed");

  // A menu switched off closes its routes too.
  ASSERT_TRUE(bank_->dbs.sys->Exec("UPDATE sys_ovra_menu SET aktif = 0 WHERE menu_id = '5'"));
  router_->Sessions()->AdvanceForTest(std::chrono::seconds(61));
  ExpectRefused(srv_->Get("/api/ltbpr/raw-select", tahunan), "Akses ditolak", "after the menu was switched off");

  // The user given another role (the ordinary demo role, with every module's reports).
  ASSERT_TRUE(demobank::GrantStaffMenus(*bank_->dbs.sys));
  ASSERT_TRUE(bank_->dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = 2 WHERE user_name = 'TAHUNAN'"));
  router_->Sessions()->AdvanceForTest(std::chrono::seconds(61));
  ExpectReached(debius(), Area::kSlik, "as the ordinary role");
  ExpectReached(srv_->Get("/api/obox/mapping", tahunan), Area::kObox, "as the ordinary role");
  ExpectRefused(srv_->Get("/api/users/", tahunan), "Akses ditolak", "as the ordinary role");
}

// While nobody holds role 1, a user without a role is the administrator (the
// first start of a new installation).
TEST_F(RoleMenusServer, UserWithoutRoleIsAdministratorUntilSomeoneHoldsRoleOne) {
  ASSERT_TRUE(bank_->dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = NULL WHERE user_name = 'ADMIN'"));
  auto tanpa = Login("tanpa", "rahasia", 1);
  ExpectReached(srv_->Get("/api/slik/debius-registered", tanpa), Area::kSlik, "first start");
  ExpectReached(srv_->Get("/api/users/", tanpa), Area::kAdmin, "first start");
}

TEST_F(RoleMenusServer, UsersNamedAdministratorsInTheConfigurationReachEverything) {
  auto konfig = Login("konfig", "rahasia", 1);
  for (const auto& c : RouteCases()) ExpectReached(Call(c, konfig), c.area, "admin_users " + c.method + " " + c.path);
}

}  // namespace
