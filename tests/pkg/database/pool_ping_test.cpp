// A pooled connection that sat idle is pinged before it is handed out again;
// on a server that stopped answering (SIGSTOP: it keeps its connections and
// accepts new ones, and answers none) that ping must give up, so a request
// fails instead of waiting for good.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "pkg/database/database.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"

namespace tarvik::testsupport {
namespace {

TEST(PoolOnAStoppedServer, AnIdleConnectionsPingGivesUpAndTheNextStatementFails) {
  TARVIK_REQUIRE_DB();
  PrivateMariaDB server("poolping");
  ASSERT_TRUE(server.started()) << server.Log();
  database::ConnectOptions o;
  o.host = "127.0.0.1";
  o.port = server.port();
  o.user = "root";
  auto db = database::DB::Open(o);
  ASSERT_TRUE(db) << db.error().Message();
  ASSERT_TRUE((*db)->Exec("DO 1"));
  // Past the idle time within which a connection is handed out unpinged.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  server.Freeze();
  auto statement = std::async(std::launch::async, [&] { return (*db)->Exec("DO 1"); });
  // Not a measure of speed: without a bound the statement never ends while the server is stopped.
  const bool ended = statement.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  server.Resume();
  ASSERT_TRUE(ended) << "the statement waited on the stopped server";
  EXPECT_FALSE(statement.get());
  // The server answers again: so does the pool.
  EXPECT_TRUE((*db)->Exec("DO 1"));
}

}  // namespace
}  // namespace tarvik::testsupport
