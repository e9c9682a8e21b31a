// A demo bank with its system database patched, reached through a pool and a
// configuration manager as the server reaches it.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/manager.h"
#include "internal/service/patch_sys.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"
#include "tools/demobank/access.h"
#include "tools/demobank/demobank.h"

namespace tarvik::testsupport {

class AccessBank {
 public:
  // admin_users: written to the configuration file under "admin_users".
  explicit AccessBank(bool patched = true, std::vector<std::string> admin_users = {}) {
    if (!dbs.ok()) return;
    demobank::Options o;
    o.offices = 1;
    o.customers = 2;
    o.days = 2;
    if (auto r = demobank::Create(*dbs.main, *dbs.sys, o); !r) ADD_FAILURE() << r.error().Message();
    config_path = (std::filesystem::temp_directory_path() / (dbs.main_name + "-config.json")).string();
    nlohmann::json doc = {{"admin_users", admin_users}};
    std::ofstream(config_path) << doc.dump();
    cfg = std::make_shared<config::Manager>(config_path, dbs.Config());
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
    if (patched) {
      if (auto r = demobank::CreateUserRoles(*dbs.sys); !r) ADD_FAILURE() << r.error().Message();
      std::vector<service::PatchResult> results;
      service::PatchSysDatabase(*dbs.sys, dbs.sys_name, admin_users, results);
    }
  }
  ~AccessBank() {
    if (!config_path.empty()) std::filesystem::remove(config_path);
  }

  // One value of a query on the system database, as text ("NULL" for NULL, "" for no row).
  std::string SysValue(const std::string& sql) {
    auto row = dbs.sys->QueryRow(sql);
    if (!row) return "error: " + row.error().Message();
    if (!*row) return "";
    const auto& v = (**row)[0];
    return v.IsNull() ? "NULL" : v.Text();
  }
  // Every row of a query on the system database, cells joined by "|".
  std::vector<std::string> SysRows(const std::string& sql) {
    std::vector<std::string> out;
    auto rows = dbs.sys->Query(sql);
    if (!rows) return {"error: " + rows.error().Message()};
    for (const auto& r : *rows) {
      std::string line;
      for (size_t i = 0; i < r.size(); ++i)
        line += (i ? "|" : "") + (r[i].IsNull() ? std::string("NULL") : r[i].Text());
      out.push_back(line);
    }
    return out;
  }

  TempDatabases dbs;
  std::string config_path;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
};

}  // namespace tarvik::testsupport
