/*
 * Checks how a reconnect listener hands new database handles to the callbacks registered for them.
 * Each case stores a database name, fires the listener with or without each handle, and compares
 * the recorded calls. The callbacks for the main database also receive the stored name with its
 * outer spaces removed.
 */
#include "internal/delivery/http/reconnect_listener.h"

#include <gtest/gtest.h>

#include "config/manager.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

TEST(ConnectionHolders, ListenerUpdatesInOrderWithTrimmedName) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  struct Case {
    std::string stored_name;
    bool main, sys;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"  bpr_baru ", true, true, {"audit:bpr_baru", "lapbul:bpr_baru", "scv-settings"}},
      {"   ", true, false, {"audit:", "lapbul:"}},
      {"bpr_baru", false, true, {"scv-settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.stored_name + "'");
    auto cfg = config::DefaultConfig();
    cfg.database_main.name = c.stored_name;
    auto manager = std::make_shared<config::Manager>("unused.json", cfg);
    auto holders = http::NewConnectionHolders();
    std::vector<std::string> calls;
    // Registered in build order; updated in listener order.
    holders->AddMain(18, [&](const database::Handle& db, const std::string& name) {
      EXPECT_EQ(db, dbs.main);
      calls.push_back("lapbul:" + name);
    });
    holders->AddSys([&](const database::Handle& db) {
      EXPECT_EQ(db, dbs.sys);
      calls.push_back("scv-settings");
    });
    holders->AddMain(2, [&](const database::Handle&, const std::string& name) { calls.push_back("audit:" + name); });
    holders->Listener(manager)(c.main ? dbs.main : nullptr, c.sys ? dbs.sys : nullptr, nullptr);
    EXPECT_EQ(calls, c.calls);
  }
}

}  // namespace
}  // namespace tarvik
