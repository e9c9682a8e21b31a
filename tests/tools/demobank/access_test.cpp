// The demo bank's users and roles: the ordinary user's role sees the reporting
// menus of every module and none of the administration.
#include "tools/demobank/access.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/service/patch_sys.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"

namespace tarvik {
namespace {

// Builds a system database, seeds its users, roles and menus, and reads back the menu paths
// granted to role 2. The calls follow a fixed order: system, user roles, patch, staff grant. All
// but the first run twice, so the expectations describe the state after a repeat. The forbidden
// paths include /app/lapbul-bpr/pengaturan, a page of a module whose other pages are granted, so
// granting by module prefix alone would fail.
TEST(DemoBankAccess, StaffRoleGetsTheReportingMenusOnly) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& sys = *dbs.sys;
  ASSERT_TRUE(demobank::CreateSystem(sys, demobank::Options{}));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(demobank::CreateUserRoles(sys));
    std::vector<service::PatchResult> seeded;
    service::PatchSysDatabase(sys, "", {}, seeded);
    ASSERT_TRUE(demobank::GrantStaffMenus(sys));
  }
  auto rows = sys.Query(
      "SELECT rm.menu_id, m.path FROM sys_ovra_role_menu rm JOIN sys_ovra_menu m ON m.menu_id = rm.menu_id "
      "WHERE rm.role_id = 2");
  ASSERT_TRUE(rows);
  std::set<std::string> paths;
  for (const auto& r : *rows) paths.insert(r[1].Text());
  for (const char* p :
       {"/app", "/app/lapbul-bpr/proses", "/app/lapbul-bpr/report", "/app/slik/proses", "/app/slik/report",
        "/app/scv/proses", "/app/scv/report", "/app/ltbpr/proses", "/app/obox/proses"})
    EXPECT_TRUE(paths.count(p)) << p;
  for (const char* p : {"/app/pengaturan", "/app/patch-aplikasi", "/app/sql-analyzer", "/app/backup",
                        "/app/pengaturan/user", "/app/utility/scheduler", "/app/lapbul-bpr/pengaturan"})
    EXPECT_FALSE(paths.count(p)) << p;
}

}  // namespace
}  // namespace tarvik
