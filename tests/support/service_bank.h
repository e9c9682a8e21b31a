// A demo bank on throwaway databases for service tests: the steps that make
// its data, the registry table, and the real configuration, pool, parameter
// service and report context over them, with small checked helpers.
//
//   class MyBank : public ServiceBank {
//    public:
//     MyBank() {
//       if (!dbs.ok()) return;
//       Open({demobank::CreateTemplates(*dbs.main), demobank::CreateSystem(*dbs.sys, {})});
//     }
//   };
//
// Header only: the test links the libraries it names.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"

namespace tarvik::testsupport {

class ServiceBank {
 public:
  // Fails the test for each step that failed, then adds the registry table and
  // makes the services (the pool's third database is the core one).
  void Open(std::initializer_list<Status> steps) {
    for (const Status& st : steps)
      if (!st) ADD_FAILURE() << st.error().Message();
    if (auto r = dbs.main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")); !r)
      ADD_FAILURE() << r.error().Message();
    cfg = std::make_shared<config::Manager>("", dbs.Config());
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs.main, dbs.main_name);
  }

  // Stores a system parameter and drops the service's cache, so the next read sees it.
  void SetParam(const std::string& key, const std::string& value) {
    auto r = dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value);
    if (!r) ADD_FAILURE() << r.error().Message();
    if (auto st = params->ClearCache(); !st) ADD_FAILURE() << st.error().Message();
  }

  void Exec(const std::string& sql) {
    auto r = dbs.main->Exec(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }

  // The first column of the first row; -1 (and the test failed) without one.
  int64_t Count(const std::string& sql) {
    auto row = First(sql);
    return row ? (*row)[0].AsInt() : -1;
  }
  double Number(const std::string& sql) {
    auto row = First(sql);
    return row ? (*row)[0].AsDouble() : -1;
  }

  // `reporting`.`<prefix>_<tmpl>`.
  std::string Table(const std::string& tmpl, const std::string& prefix) const {
    return "`" + dbs.main_name + "_pelaporan`.`" + prefix + "_" + tmpl + "`";
  }

  TempDatabases dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;

 private:
  std::optional<database::Row> First(const std::string& sql) {
    auto row = dbs.main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return std::nullopt;
    }
    return **row;
  }
};

}  // namespace tarvik::testsupport
