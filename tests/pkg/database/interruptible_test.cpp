#include <atomic>

#include <gtest/gtest.h>

#include "pkg/database/interruptible.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// A statement of a request that ended is stopped on the server, not left to
// run to its end; one that finishes in time is untouched.
TEST(Interruptible, StopsTheRunningStatementWhenItsRequestEnds) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  std::atomic<bool> alive{true};
  database::Interruptible ex(
      dbs.main, [&] { return alive.load(); }, std::chrono::milliseconds(20));

  auto quick = ex.QueryRow("SELECT 1 + ?", 1);
  ASSERT_TRUE(quick && *quick);
  EXPECT_EQ((**quick)[0].AsInt(), 2);

  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    alive = false;
  });
  auto slow = ex.Query("SELECT SLEEP(600)");
  ender.join();
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().Kind(), ErrorKind::Cancelled);
  EXPECT_EQ(slow.error().Message(), "statement dihentikan: permintaan sudah berakhir");
  // Nothing of it keeps running on the server (a killed statement may still be
  // listed for the moment the server takes to clean it up).
  int64_t left = -1;
  for (int i = 0; i < 100 && left != 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto row = dbs.server->QueryRow(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(600)%'");
    ASSERT_TRUE(row && *row);
    left = (**row)[0].AsInt();
  }
  EXPECT_EQ(left, 0);
  // Later statements of the ended request do not start.
  EXPECT_EQ(ex.Exec("DO 1").error().Kind(), ErrorKind::Cancelled);
}

}  // namespace
}  // namespace tarvik
