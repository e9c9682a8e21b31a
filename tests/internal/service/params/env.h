// A configuration, a pool and throwaway databases for the service tests.
#pragma once

#include <memory>

#include "config/manager.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"

namespace tarvik::testparams {

struct Env {
  testsupport::TempDatabases dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;

  Env() {
    if (!dbs.ok()) return;
    cfg = std::make_shared<config::Manager>("", dbs.Config());
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
  }
  // A pool whose databases are all unreachable.
  static std::shared_ptr<database::DBPool> Disconnected() {
    return std::make_shared<database::DBPool>(nullptr, nullptr, nullptr);
  }
  void Exec(database::DB& db, const std::string& sql) {
    auto r = db.Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
};

}  // namespace tarvik::testparams
