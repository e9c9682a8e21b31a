// The role's menus as the server enforces them: the whole router on the demo
// bank's system database, signed in through the login route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "config/manager.h"
#include "internal/delivery/http/access/access_guard.h"
#include "internal/delivery/http/access/route_menus.h"
#include "internal/delivery/http/route_bodies.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/core_tables.h"
#include "pkg/database/pool.h"
#include "tests/internal/service/access/access_fixture.h"
#include "tests/support/httptest.h"

using namespace tarvik;
using nlohmann::json;
using testsupport::AccessBank;
using testsupport::Reply;
using testsupport::TestServer;

namespace {

// A module's menus each grant their own routes, never the module's others.
TEST(RouteMenus, EachMenuGrantsItsOwnRoutes) {
  const std::set<std::string> ltbpr = {"/app/ltbpr/proses"};
  const std::set<std::string> debius = {"/app/slik/debius"};
  const std::set<std::string> home = {"/app"};
  const std::set<std::string> lapbul_report = {"/app/lapbul-bpr/report"};
  const std::set<std::string> lapbul_proses = {"/app/lapbul-bpr/proses"};
  // Group menus and paths that only look alike grant nothing of their modules.
  const std::set<std::string> groups = {"/app/slik", "/app/lapbul-bpr", "/app/scv-lps",
                                        "/app/obox", "/app/slikx",      "/app/pengaturan/user/x"};
  struct Case {
    std::string method, pattern;
    std::vector<std::set<std::string>> holding;  // role menus that open it
    std::vector<std::set<std::string>> lacking;  // role menus that do not
  };
  // clang-format off
  std::vector<Case> cases = {
      {"PUT", "/api/menus/{menuId}", {{"/app/pengaturan/menu"}}, {home, ltbpr}},
      {"GET", "/api/menus/", {home, debius}, {{}}},
      {"GET", "/api/ltbpr/raw-select", {ltbpr}, {debius, home, groups}},
      {"POST", "/api/upload-pdf", {ltbpr}, {debius}},
      {"GET", "/api/slik/debius-registered", {debius}, {ltbpr, home, groups, {"/app/slik/proses"}}},
      {"POST", "/api/slik/create-laporan", {{"/app/slik/proses"}, {"/app/slik/lunas"}}, {debius, groups}},
      {"POST", "/api/slik/hitung/{kode}/hitung", {{"/app/slik/proses"}}, {debius, {"/app/slik/report"}}},
      {"GET", "/api/slik/f01/export", {{"/app/slik/report"}}, {debius, {"/app/slik/proses"}}},
      {"GET", "/api/scv/hitung/{kode}/progress", {{"/app/scv/proses"}}, {{"/app/scv-lps"}, {"/app/scv/report"}}},
      {"GET", "/api/setting-parameter-scv/", {{"/app/scv/report"}, {"/app/scv/pengaturan"}}, {ltbpr}},
      {"PUT", "/api/setting-parameter-scv/{id}", {{"/app/scv/pengaturan"}}, {{"/app/scv/report"}}},
      {"POST", "/api/lapbul/create-laporan", {lapbul_proses}, {lapbul_report, groups}},
      {"POST", "/api/lapbul/delete-laporan", {lapbul_proses}, {lapbul_report}},
      {"POST", "/api/lapbul/import-excel-folder", {lapbul_proses}, {lapbul_report}},
      {"GET", "/api/lapbul/{formCode}", {lapbul_report}, {lapbul_proses}},
      {"POST", "/api/lapbul/generate-excel-folder", {lapbul_report}, {lapbul_proses}},
      {"GET", "/api/lapbul/mapping", {{"/app/lapbul-bpr/pengaturan"}}, {lapbul_report, groups}},
      {"GET", "/api/reports", {home, lapbul_report, {"/app/backup"}}, {debius, {"/app/lapbul-bpr/pengaturan"}}},
      {"GET", "/api/dashboard/pelaporan", {home}, {ltbpr, debius}},
      {"GET", "/api/users/", {{"/app/pengaturan/user"}}, {{"/app/pengaturan"}, groups}},
      {"GET", "/api/config", {{"/app/pengaturan"}}, {{"/app/pengaturan/user"}, home}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.pattern);
    const http::RouteMenus* m = http::MenusOfRoute(c.method, c.pattern);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->shared);
    for (const auto& paths : c.holding) EXPECT_TRUE(http::HoldsMenu(*m, paths)) << *paths.begin();
    for (const auto& paths : c.lacking)
      EXPECT_FALSE(http::HoldsMenu(*m, paths)) << (paths.empty() ? "" : *paths.begin());
  }
  EXPECT_EQ(http::MenusOfRoute("GET", "/api/nothing-of-ours"), nullptr);
  EXPECT_TRUE(http::MenusOfRoute("GET", "/api/auth/my-menus")->shared);
  // A download's wait is asked by whichever page started it.
  EXPECT_TRUE(http::MenusOfRoute("GET", "/api/unduhan/status")->shared);
  // The administrator's writes, whichever menus a role holds.
  EXPECT_TRUE(http::MenusOfRoute("PUT", "/api/users/{userId}")->admin_writes);
  EXPECT_TRUE(http::MenusOfRoute("POST", "/api/roles/{roleId}/permissions")->admin_writes);
  EXPECT_FALSE(http::MenusOfRoute("POST", "/api/slik/debius-registered")->admin_writes);
  // Routes no page of a role calls are the administrator's alone.
  for (const char* pattern : {"/api/nasabah", "/api/perkiraan", "/api/aba", "/api/slik/raw-select"})
    EXPECT_TRUE(http::MenusOfRoute("GET", pattern)->menus.empty()) << pattern;
}

// OBOX's entry book is one of its grid forms: the form decides the menu.
TEST(RouteMenus, EntryBookFormBelongsToItsOwnMenu) {
  std::map<std::string, std::string> book = {{"formCode", "Entry-Buku"}}, form = {{"formCode", "form01"}};
  const std::set<std::string> entry = {"/app/obox/entry-buku"}, proses = {"/app/obox/proses"};
  const auto* read_book = http::MenusOfRoute("GET", "/api/obox/{formCode}", &book);
  EXPECT_TRUE(http::HoldsMenu(*read_book, entry));
  EXPECT_FALSE(http::HoldsMenu(*read_book, proses));
  EXPECT_TRUE(http::HoldsMenu(*http::MenusOfRoute("GET", "/api/obox/{formCode}/distinct", &book), entry));
  // The book lives in the core: its writes are the administrator's.
  EXPECT_TRUE(http::MenusOfRoute("POST", "/api/obox/{formCode}", &book)->menus.empty());
  const auto* read_form = http::MenusOfRoute("GET", "/api/obox/{formCode}", &form);
  EXPECT_TRUE(http::HoldsMenu(*read_form, proses));
  EXPECT_FALSE(http::HoldsMenu(*read_form, entry));
}

// A route added without a row in the menu table would be the administrator's
// alone; the router registers none such.
TEST(RouteMenus, EveryRouteOfTheServerIsListed) {
  auto dir = std::filesystem::temp_directory_path() / ("tarvik-route-menus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto cfg = std::make_shared<config::Manager>((dir / "config.json").string(), config::DefaultConfig());
  auto router = http::NewRouter(cfg, std::make_shared<database::DBPool>(nullptr, nullptr, nullptr));
  EXPECT_EQ(router->RoutesWithoutMenus(), std::vector<std::string>{});
  // Every route that takes a body has its family's limit in the one table.
  EXPECT_EQ(router->RoutesWithoutBodyLimit(), std::vector<std::string>{});
  std::filesystem::remove_all(dir);
}

// A module's route that no row names is still closed to everyone but the
// administrator, yet counts as missing, so the test above names it.
TEST(RouteMenus, ModuleRouteWithoutARowIsUnlisted) {
  for (const char* pattern :
       {"/api/lapbul/made-up", "/api/slik/made-up/{id}", "/api/scv/made-up", "/api/obox/made-up"}) {
    const http::RouteMenus* r = http::MenusOfRoute("GET", pattern);
    ASSERT_NE(r, nullptr) << pattern;
    EXPECT_EQ(r->right, "admin") << pattern;
    EXPECT_FALSE(http::RouteListed("GET", pattern)) << pattern;
  }
  EXPECT_TRUE(http::RouteListed("GET", "/api/slik/d01"));
  EXPECT_TRUE(http::RouteListed("POST", "/api/ltbpr/raw-insert"));
  EXPECT_FALSE(http::RouteListed("GET", "/api/nothing-of-ours"));
}

// A report module's fallback row limits a route without a row of its own to a
// small form, yet leaves it unlisted: the test above names a new route instead
// of letting it take its module's form limit silently.
TEST(RouteBodies, ModuleFallbackIsNoRouteOwnRow) {
  struct Case {
    const char* method;
    const char* pattern;
    bool listed;
    std::string_view kind;
  };
  const Case cases[] = {
      {"POST", "/api/lapbul/made-up", false, "form"},
      {"POST", "/api/slik/made-up/{id}", false, "form"},
      {"DELETE", "/api/scv/made-up", false, "form"},
      {"POST", "/api/obox/made-up", false, "form"},
      {"PUT", "/api/ltbpr/made-up/x", false, "form"},
      {"POST", "/api/nothing-of-ours", false, "form"},
      // A family's row, a module's shared tail and an exact row are the route's own.
      {"POST", "/api/slik/d01", true, "row"},
      {"POST", "/api/lapbul/{formCode}", true, "row"},
      {"POST", "/api/ltbpr/raw-bulk-insert", true, "bulk"},
      {"POST", "/api/obox/uns/upload", true, "file"},
      {"POST", "/api/users/x", true, "form"},
      {"GET", "/api/unduhan/status", true, "form"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::BodyLimitListed(c.method, c.pattern), c.listed) << c.method << " " << c.pattern;
    EXPECT_EQ(http::BodyLimitOf(c.method, c.pattern).kind, c.kind) << c.method << " " << c.pattern;
  }
}

// What a route answers to each kind of user.
// kMenus: open to a role that holds any menu, the annual report's included.
enum class Area { kShared, kMenus, kLtbpr, kSlik, kLapbul, kObox, kScv, kHome, kAdmin, kAdminWrite };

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
      {"GET", "/api/menus/", "", Area::kMenus},
      {"GET", "/api/reports?kode=SLIK", "", Area::kMenus},
      {"GET", "/api/about", "", Area::kShared},
      {"GET", "/api/tarvik/info", "", Area::kShared},
      {"GET", "/api/unduhan/status?id=unduhan-01", "", Area::kShared},
      {"GET", "/api/ltbpr/raw-select", "", Area::kLtbpr},
      {"POST", "/api/ltbpr/delete-laporan", R"({"id":987654})", Area::kLtbpr},
      {"POST", "/api/upload-pdf", "{}", Area::kLtbpr},
      {"GET", "/api/slik/debius-registered", "", Area::kSlik},
      {"POST", "/api/slik/debius-registered", "{}", Area::kSlik},
      {"POST", "/api/slik/hitung/NOPE/stop", "", Area::kSlik},
      {"GET", "/api/slik/status-hasil?prefixTable=202401_0", "", Area::kSlik},
      {"GET", "/api/lapbul/mapping", "", Area::kLapbul},
      {"POST", "/api/lapbul/delete-laporan", R"({"id":987654})", Area::kLapbul},
      {"GET", "/api/lapbul/status-hasil?prefixTable=202401_0", "", Area::kLapbul},
      {"GET", "/api/obox/mapping", "", Area::kObox},
      {"POST", "/api/obox/update-status-laporan", R"({"id":987654,"status_lapor":"Draft"})", Area::kObox},
      {"GET", "/api/obox/status-hasil?prefixTable=20250131_0", "", Area::kObox},
      {"GET", "/api/scv/hitung/DN/progress", "", Area::kScv},
      {"POST", "/api/scv/delete-laporan", R"({"id":987654})", Area::kScv},
      {"GET", "/api/scv/status-hasil?prefixTable=202401_0", "", Area::kScv},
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

// `message`: the refusal's text, or for a menu's refusal its start ("Akses
// ditolak", which names the menus that grant the route after it).
void ExpectRefused(const Reply& r, const std::string& message, const std::string& what) {
  EXPECT_EQ(r.status, 403) << what << ": " << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "01") << what;
  std::string got = j["responseMessage"].is_string() ? j["responseMessage"].get<std::string>() : "";
  if (message == http::kMsgNoMenu)
    EXPECT_TRUE(got.starts_with(message) && got != http::kMsgAdminOnly) << what << ": " << got;
  else
    EXPECT_EQ(got, message) << what;
}

void ExpectReached(const Reply& r, Area area, const std::string& what) {
  EXPECT_NE(r.status, 401) << what << ": " << r.body;
  EXPECT_NE(r.status, 403) << what << ": " << r.body;
  EXPECT_NE(r.status, 0) << what << ": " << r.error;
  if (area == Area::kShared || area == Area::kMenus) {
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
    if (c.area == Area::kShared || c.area == Area::kMenus || c.area == Area::kLtbpr)
      ExpectReached(t, c.area, "annual-report role " + what);
    else
      ExpectRefused(t, c.area == Area::kAdminWrite ? http::kMsgAdminOnly : http::kMsgNoMenu,
                    "annual-report role " + what);

    auto n = Call(c, tanpa);
    // Without a role there is no menu at all.
    if (c.area == Area::kShared)
      ExpectReached(n, c.area, "no role " + what);
    else
      ExpectRefused(n, c.area == Area::kAdminWrite ? http::kMsgAdminOnly : http::kMsgNoMenu, "no role " + what);
  }
  // The reads of the annual report answer as for the administrator.
  EXPECT_EQ(srv_->Get("/api/ltbpr/raw-select", tahunan).body, srv_->Get("/api/ltbpr/raw-select", admin).body);
}

TEST_F(RoleMenusServer, ChangedMenusAndRolesApplyWithoutALogout) {
  auto admin = Login("admin", demobank::kDemoPasswordSha1, 1);
  auto tahunan = Login("tahunan", "rahasia", 3);
  // SLIK's runs belong to its "Proses Laporan" menu (3-1), and to the pages that say a report was restored.
  auto debius = [&] { return srv_->Get("/api/slik/hitung/runs?prefixTable=202401_0", tahunan); };
  ExpectRefused(debius(),
                "Akses ditolak: butuh menu SLIK › Proses Laporan atau SLIK › Pelaporan Lunas atau SLIK › Report",
                "before");

  // Saved through the role editor: the next request reads the matrix.
  auto saved = srv_->Post("/api/roles/3/permissions", R"({"menu_ids":["5","3-1"]})", admin);
  ASSERT_EQ(saved.status, 200) << saved.body;
  ExpectReached(debius(), Area::kSlik, "after the save");
  ExpectReached(srv_->Get("/api/ltbpr/raw-select", tahunan), Area::kLtbpr, "after the save");
  ExpectRefused(srv_->Get("/api/obox/mapping", tahunan), "Akses ditolak: butuh menu OBOX › Pengaturan",
                "after the save");
  // The SLIK menu grants its own routes, not its module's others.
  ExpectRefused(srv_->Get("/api/slik/debius-registered", tahunan), "Akses ditolak: butuh menu SLIK › Daftar Debius",
                "after the save");

  // Changed behind the server's back: read again within the minute roles are kept.
  ASSERT_TRUE(bank_->dbs.sys->Exec("DELETE FROM sys_ovra_role_menu WHERE role_id = 3 AND menu_id = '3-1'"));
  router_->Sessions()->AdvanceForTest(std::chrono::seconds(61));
  ExpectRefused(debius(), http::kMsgNoMenu, "after the link was removed");

  // A menu switched off closes its routes too.
  ASSERT_TRUE(bank_->dbs.sys->Exec("UPDATE sys_ovra_menu SET aktif = 0 WHERE menu_id = '5'"));
  router_->Sessions()->AdvanceForTest(std::chrono::seconds(61));
  ExpectRefused(srv_->Get("/api/ltbpr/raw-select", tahunan), "Akses ditolak: butuh menu Laporan Tahunan BPR",
                "after the menu was switched off");

  // The user given another role (the ordinary demo role, with every module's reports).
  ASSERT_TRUE(demobank::GrantStaffMenus(*bank_->dbs.sys));
  ASSERT_TRUE(bank_->dbs.sys->Exec("UPDATE sys_daftar_user SET role_ovra_id = 2 WHERE user_name = 'TAHUNAN'"));
  router_->Sessions()->AdvanceForTest(std::chrono::seconds(61));
  ExpectReached(debius(), Area::kSlik, "as the ordinary role");
  ExpectReached(srv_->Get("/api/obox/hitung/forms", tahunan), Area::kObox, "as the ordinary role");
  // Its OBOX menus are the report's and the entry book's, not the settings'.
  ExpectRefused(srv_->Get("/api/obox/mapping", tahunan), "Akses ditolak: butuh menu OBOX › Pengaturan",
                "as the ordinary role");
  ExpectRefused(srv_->Get("/api/users/", tahunan), "Akses ditolak: butuh menu Pengaturan Aplikasi › Manajemen User",
                "as the ordinary role");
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

// The route table as the server enforces it, route by route. A write whose
// body nests past any route's need is answered 400 before a handler runs when
// the guard lets it through, and 403 when it refuses: every write is asked,
// none acts. A read carries no body: one the table lets through runs its
// handler, which must not refuse it either.
class RouteTableServer : public RoleMenusServer {
 protected:
  struct Call {
    std::string method, pattern, path;
    std::map<std::string, std::string> params;
  };

  // Every registered route once per method, with its parameters filled in;
  // OBOX's grid routes also once for the entry book.
  std::vector<Call> Calls() {
    std::vector<Call> out;
    for (const auto& [method, pattern] : router_->RegisteredRoutes()) {
      std::vector<std::string> methods =
          method.empty() ? std::vector<std::string>{"GET", "POST", "PUT", "DELETE"} : std::vector<std::string>{method};
      std::vector<std::string> forms = {"x1"};
      if (pattern.starts_with("/api/obox/{formCode}")) forms.push_back("entry-buku");
      for (const auto& m : methods)
        for (const auto& form : forms) out.push_back(Fill(m, pattern, form));
    }
    return out;
  }

  static Call Fill(const std::string& method, const std::string& pattern, const std::string& form) {
    Call c{method, pattern, "", {}};
    for (size_t i = 0; i < pattern.size();) {
      if (pattern[i] == '{') {
        size_t end = pattern.find('}', i);
        std::string name = pattern.substr(i + 1, end - i - 1);
        std::string value = name == "formCode" ? form : name == "file" ? "x-backup-file" : "x1";
        c.params[name] = value;
        c.path += value;
        i = end + 1;
      } else if (pattern[i] == '*') {
        c.path += "x.pdf";
        ++i;
      } else {
        c.path += pattern[i++];
      }
    }
    return c;
  }

  // What the table says a role of `menus` gets from the call: "" (let through)
  // or the refusal's message.
  static std::string Expected(const Call& c, const std::set<std::string>& menus) {
    const http::RouteMenus* r = http::MenusOfRoute(c.method, c.pattern, &c.params);
    if (!r) return http::kMsgAdminOnly;
    if (r->shared) return "";
    bool write = c.method != "GET" && c.method != "HEAD";
    if ((r->menus.empty() && !r->any_menu) || (r->admin_writes && write)) return http::kMsgAdminOnly;
    return http::HoldsMenu(*r, menus) ? "" : http::NoMenuMessage(*r);
  }

  Reply Ask(const Call& c, const http::Headers& who) {
    return srv_->Request(c.method, c.path, std::string(80, '[') + std::string(80, ']'), who);
  }

  // Checks every call for the user `who`, whose menus are `menus`
  // (`admin`: the administrator, let through everywhere). `reads`: also run the
  // reads the table lets through.
  void ExpectTable(const http::Headers& who, const std::set<std::string>& menus, const std::string& role,
                   bool reads = true, bool admin = false) {
    for (const auto& c : Calls()) {
      std::string what = role + ": " + c.method + " " + c.path;
      std::string want = admin ? "" : Expected(c, menus);
      bool read = c.method == "GET";
      // A progress stream the table lets through stays open for minutes.
      bool stream = c.pattern.ends_with("/stream") || c.pattern.ends_with("/progress");
      if (want.empty() && read && (!reads || stream)) continue;
      auto r = Ask(c, who);
      if (want.empty()) {
        if (read) {
          EXPECT_NE(r.status, 401) << what << ": " << r.body;
          EXPECT_NE(r.status, 403) << what << ": " << r.body;
        } else {
          EXPECT_EQ(r.status, 400) << what << ": " << r.body;
        }
        continue;
      }
      EXPECT_EQ(r.status, 403) << what << ": " << r.body;
      if (r.status == 403) {
        EXPECT_EQ(r.Json()["responseMessage"], want) << what;
      }
    }
  }

  // A role of the menus `ids` and a user of it, signed in.
  http::Headers RoleOf(int role, const std::vector<std::string>& ids) {
    auto& sys = *bank_->dbs.sys;
    EXPECT_TRUE(sys.Exec("INSERT INTO sys_role (role_id, role_name) VALUES (?, ?)", role, "r" + std::to_string(role)));
    for (const auto& id : ids)
      EXPECT_TRUE(
          sys.Exec("INSERT IGNORE INTO sys_ovra_role_menu (role_id, menu_id, can_view) VALUES (?, ?, 1)", role, id));
    std::string name = "U" + std::to_string(role);
    EXPECT_TRUE(
        sys.Exec("INSERT INTO sys_daftar_user (user_id, user_name, user_web_password, nama_lengkap, "
                 "unit_kerja, role_ovra_id) VALUES (?, ?, 'rahasia', ?, '001', ?)",
                 std::to_string(role), name, name, role));
    return Login(name, "rahasia", role);
  }
};

// For every seeded menu, a role holding just it and Home.
TEST_F(RouteTableServer, EachMenuAloneReachesExactlyTheRoutesTheTableGivesIt) {
  auto menus = bank_->dbs.sys->Query(
      "SELECT menu_id, path FROM sys_ovra_menu WHERE aktif = 1 AND path IS NOT NULL AND path <> '' ORDER BY menu_id");
  ASSERT_TRUE(menus) << menus.error().Message();
  ASSERT_GT(menus->size(), 25u);
  int role = 100;
  for (const auto& m : *menus) {
    std::string id = m[0].Text(), path = m[1].Text();
    auto who = RoleOf(role++, {"1", id});
    ExpectTable(who, {"/app", path}, "menu " + id + " " + path);
  }
}

TEST_F(RouteTableServer, UserWithoutRoleIsRefusedEveryRouteButTheSession) {
  auto tanpa = Login("tanpa", "rahasia", 0);
  ExpectTable(tanpa, {}, "no role");
  auto admin = Login("admin", demobank::kDemoPasswordSha1, 1);
  // The administrator's reads are every handler's own tests.
  ExpectTable(admin, {}, "administrator", false, true);
  // What the web asks to draw its pages.
  for (const char* path : {"/api/auth/my-menus?roleId=0", "/api/auth/my-rights", "/api/about"})
    EXPECT_EQ(srv_->Get(path, tanpa).status, 200) << path;
  EXPECT_EQ(srv_->Get("/api/auth/my-rights", tanpa).Json()["responseData"], json({"session"}));
  EXPECT_EQ(srv_->Get("/api/nasabah", tanpa).status, 403);
}

// The role of the bank's report clerk: LAPBUL's "Report" (1, 2, 2-3).
TEST_F(RouteTableServer, ReportOnlyRoleReadsAndExportsItsReportAndStartsNothing) {
  auto admin = Login("admin", demobank::kDemoPasswordSha1, 1);
  // A registered report of January, as the Proses page would have made it.
  ASSERT_TRUE(bank_->dbs.main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, periode, prefix_table, nama_laporan, jenis_pelaporan) "
      "VALUES ('LAPBUL', '202401', '202401_0', 'LAPBUL 202401', '0')"));
  auto row = bank_->dbs.main->QueryRow("SELECT id FROM status_pelaporan WHERE prefix_table = '202401_0'");
  ASSERT_TRUE(row && *row);
  int64_t id = (**row)[0].AsInt();
  std::string prefix = "202401_0";
  auto clerk = RoleOf(40, {"1", "2", "2-3"});

  const std::string lapbul_proses = "Akses ditolak: butuh menu LAPBUL › Proses Laporan";
  const std::string target = R"({"id":)" + std::to_string(id) + R"(,"prefixTable":")" + prefix + R"("})";
  struct Case {
    std::string method, path, message;
  };
  std::vector<Case> refused = {
      {"POST", "/api/lapbul/create-laporan", lapbul_proses},
      {"POST", "/api/lapbul/delete-laporan", lapbul_proses},
      {"POST", "/api/lapbul/duplicate-laporan", lapbul_proses},
      {"POST", "/api/lapbul/update-status-laporan", lapbul_proses},
      {"POST", "/api/lapbul/import-excel-folder", lapbul_proses},
      {"POST", "/api/lapbul/raw-bulk-insert", http::kMsgAdminOnly},
      {"POST", "/api/lapbul/hitung/form01/hitung?periode=202401&prefixTable=" + prefix, lapbul_proses},
      {"POST", "/api/lapbul/hitung/form01/stop", lapbul_proses},
  };
  for (const char* mod : {"slik", "scv", "obox", "ltbpr"}) {
    std::string base = std::string("/api/") + mod;
    for (const char* action : {"/create-laporan", "/delete-laporan", "/import-excel-folder"})
      refused.push_back({"POST", base + action, ""});
    if (std::string(mod) != "ltbpr") {
      refused.push_back({"POST", base + "/hitung/x1/hitung", ""});
      refused.push_back({"POST", base + "/hitung/x1/stop", ""});
    }
  }
  for (const auto& c : refused) {
    auto r = srv_->Request(c.method, c.path, target, clerk);
    EXPECT_EQ(r.status, 403) << c.path << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.Json()["responseMessage"], c.message) << c.path;
    }
  }
  // The report is still there, as it was.
  auto still = bank_->dbs.main->QueryRow("SELECT COUNT(*) FROM status_pelaporan WHERE id = ?", id);
  ASSERT_TRUE(still && *still);
  EXPECT_EQ((**still)[0].AsInt(), 1);

  // Its page's reads and exports answer as for the administrator.
  for (const std::string& path :
       std::vector<std::string>{"/api/reports?kode=LAPBUL", "/api/lapbul/form0100?page=1&limit=5&prefixTable=" + prefix,
                                "/api/lapbul/form0100/columns?prefixTable=" + prefix}) {
    auto r = srv_->Get(path, clerk);
    auto as_admin = srv_->Get(path, admin);
    EXPECT_EQ(r.status, as_admin.status) << path << ": " << r.body;
    EXPECT_EQ(r.body, as_admin.body) << path;
  }
  std::string download = json{{"prefixTable", prefix}, {"periode", "202401"}}.dump();
  for (const char* path : {"/api/lapbul/generate-excel-folder", "/api/lapbul/generate-txt-folder"}) {
    auto r = srv_->Post(path, download, clerk);
    auto as_admin = srv_->Post(path, download, admin);
    EXPECT_EQ(r.status, as_admin.status) << path << ": " << r.body.substr(0, 300);
    EXPECT_EQ(r.Header("Content-Type"), as_admin.Header("Content-Type")) << path;
  }
  // What the web reads to hide the other menus' buttons.
  auto rights = srv_->Get("/api/auth/my-rights", clerk).Json()["responseData"];
  EXPECT_EQ(rights, json({"home", "lapbul.report", "lapbul.runs", "reports", "session", "sidebar"}));
}

// A settings menu reads its page; its saves are the administrator's, so the
// role is not told it holds them.
TEST_F(RouteTableServer, SettingsMenusReadAndLeaveTheirSavesToTheAdministrator) {
  auto clerk = RoleOf(41, {"2", "2-4", "4", "4-3", "6", "6-3"});
  auto rights = srv_->Get("/api/auth/my-rights", clerk).Json()["responseData"];
  for (const char* held : {"scv.parameter", "sidebar"})
    EXPECT_NE(std::find(rights.begin(), rights.end(), held), rights.end()) << held << " in " << rights.dump();
  for (const char* admins : {"lapbul.pengaturan", "obox.pengaturan", "scv.pengaturan"})
    EXPECT_EQ(std::find(rights.begin(), rights.end(), admins), rights.end()) << admins << " in " << rights.dump();
  struct Case {
    std::string method, path, body;
    int status;
  };
  for (const auto& c : std::vector<Case>{
           {"GET", "/api/lapbul/mapping", "", 200},
           {"GET", "/api/obox/mapping", "", 200},
           {"GET", "/api/setting-parameter-scv/", "", 200},
           {"POST", "/api/lapbul/mapping", R"({"table":"x","id":1,"kode_perk":"1"})", 403},
           {"POST", "/api/obox/mapping", R"({"tab":"x","rows":[]})", 403},
           {"PUT", "/api/setting-parameter-scv/1", R"({"value":"1"})", 403},
       }) {
    auto r = srv_->Request(c.method, c.path, c.body, clerk);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body.substr(0, 200);
    if (c.status == 403) {
      EXPECT_EQ(r.Json()["responseMessage"], http::kMsgAdminOnly) << c.path;
    }
  }
}

// SLIK's "Pelaporan Lunas" and "Proses Laporan" share their routes; each acts on
// its own kind of report, whichever route the request takes.
TEST_F(RouteTableServer, EachSlikMenuActsOnItsOwnKindOfReport) {
  auto& main = *bank_->dbs.main;
  for (const char* sql : {
           "INSERT INTO status_pelaporan (kode_laporan, periode, prefix_table, nama_laporan, jenis_pelaporan, "
           "status_lapor) VALUES ('SLIK', '203001', '203001_0', 'SLIK 203001', '0', 'Draft')",
           "INSERT INTO status_pelaporan (kode_laporan, periode, prefix_table, nama_laporan, jenis_pelaporan, "
           "status_lapor) VALUES ('SLIK_LUNAS', '203001', '203001_LUNAS', 'SLIK LUNAS 203001', '0', 'Draft')",
       })
    ASSERT_TRUE(main.Exec(sql));
  auto id_of = [&](const char* prefix) {
    auto row = main.QueryRow("SELECT id FROM status_pelaporan WHERE prefix_table = ?", prefix);
    EXPECT_TRUE(row && *row) << prefix;
    return row && *row ? (**row)[0].AsInt() : int64_t{0};
  };
  const int64_t bulanan = id_of("203001_0"), lunas = id_of("203001_LUNAS");
  auto lunas_role = RoleOf(42, {"1", "3", "3-8"});
  auto proses_role = RoleOf(43, {"1", "3", "3-1"});
  const std::string need_proses = "Akses ditolak: butuh menu SLIK › Proses Laporan";
  const std::string need_lunas = "Akses ditolak: butuh menu SLIK › Pelaporan Lunas";
  auto status_of = [](int64_t id) { return json{{"id", id}, {"status_lapor", "Sudah Lapor"}}.dump(); };
  // The same calls for the report of each kind; `refused`: the menu the other kind needs.
  auto calls = [&](int64_t id, const std::string& prefix, const char* kode) {
    return std::vector<std::pair<std::string, std::string>>{
        {"/api/slik/create-laporan", json{{"kode_laporan", kode}, {"tahun", 2030}, {"bulan", 1}}.dump()},
        {"/api/slik/update-status-laporan", status_of(id)},
        {"/api/slik/delete-laporan", json{{"id", id}}.dump()},
        {"/api/slik/hitung/tableprep/hitung?periode=203001&prefixTable=" + prefix, ""},
        {"/api/slik/raw-delete-all", json{{"prefixTable", prefix}, {"table", "slik_f01"}}.dump()},
    };
  };
  struct Who {
    const http::Headers& who;
    int64_t other_id;
    std::string other_prefix, other_kode, refusal;
  };
  for (const auto& w : {Who{lunas_role, bulanan, "203001_0", "SLIK", need_proses},
                        Who{proses_role, lunas, "203001_LUNAS", "SLIK_LUNAS", need_lunas}}) {
    for (const auto& [path, body] : calls(w.other_id, w.other_prefix, w.other_kode.c_str())) {
      auto r = srv_->Post(path, body, w.who);
      EXPECT_EQ(r.status, 403) << w.refusal << " " << path << ": " << r.body;
      if (r.status == 403) {
        EXPECT_EQ(r.Json()["responseMessage"], w.refusal) << path;
      }
    }
  }
  // Whatever else the code says, a create makes a monthly report: Proses Laporan's.
  for (const json& body : {json{{"tahun", 2030}, {"bulan", 2}}, json{{"kode_laporan", ""}, {"tahun", 2030}, {"bulan", 2}},
                           json{{"kode_laporan", "slik_lunas"}, {"tahun", 2030}, {"bulan", 2}},
                           json{{"kode_laporan", "LAPBUL"}, {"tahun", 2030}, {"bulan", 2}}}) {
    auto r = srv_->Post("/api/slik/create-laporan", body.dump(), lunas_role);
    EXPECT_EQ(r.status, 403) << body.dump() << ": " << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], need_proses) << body.dump();
  }
  auto made = main.QueryRow("SELECT COUNT(*) FROM status_pelaporan WHERE periode = '203002'");
  ASSERT_TRUE(made && *made);
  EXPECT_EQ((**made)[0].AsInt(), 0);
  // Both reports are still there, as they were.
  auto left = main.QueryRow(
      "SELECT COUNT(*) FROM status_pelaporan WHERE prefix_table IN ('203001_0', "
      "'203001_LUNAS') AND status_lapor = 'Draft'");
  ASSERT_TRUE(left && *left);
  EXPECT_EQ((**left)[0].AsInt(), 2);
  // Each menu's own kind answers as the administrator's would.
  for (const auto& [who, id] : {std::pair{&lunas_role, lunas}, std::pair{&proses_role, bulanan}}) {
    auto r = srv_->Post("/api/slik/update-status-laporan", status_of(id), *who);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["responseCode"], "00") << r.body;
  }
}
