// Health while a database server is stopped mid-life (SIGSTOP): it keeps its
// connections and accepts new ones but answers nothing, and the pool's
// connections would wait on it for good.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"

namespace tarvik::testsupport {
namespace {

TEST(HealthFrozenDatabase, NamesTheDatabaseThatDoesNotAnswer) {
  TARVIK_REQUIRE_DB();
  TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  PrivateMariaDB frozen("health");
  ASSERT_TRUE(frozen.started()) << frozen.Log();
  database::ConnectOptions o;
  o.host = "127.0.0.1";
  o.port = frozen.port();
  o.user = "root";
  auto sys = database::DB::Open(o);
  ASSERT_TRUE(sys) << sys.error().Message();
  // A pooled connection that was in use before the server stopped.
  ASSERT_TRUE((*sys)->Exec("DO 1"));

  auto router = http::NewRouter(std::make_shared<config::Manager>("", dbs.Config()),
                                std::make_shared<database::DBPool>(dbs.main, *sys, nullptr));
  TestServer srv(router->Root());
  auto up = srv.Get("/api/health");
  EXPECT_EQ(up.status, 200) << up.body;

  frozen.Freeze();
  auto down = srv.Get("/api/health");
  auto again = srv.Get("/api/health");
  frozen.Resume();
  for (const auto& r : {down, again}) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], "Database tidak dapat dihubungi: " + std::string(database::kLabelSys))
        << r.body;
  }
  EXPECT_EQ(srv.Get("/api/health").status, 200);
}

// A database that went away is said as such, never as a missing table: the
// grids' table lookups ask it first.
TEST(LostDatabase, IsSaidAsSuchNotAsAMissingTable) {
  TARVIK_REQUIRE_DB();
  PrivateMariaDB gone("lost");
  ASSERT_TRUE(gone.started()) << gone.Log();
  database::ConnectOptions o;
  o.host = "127.0.0.1";
  o.port = gone.port();
  o.user = "root";
  auto db = database::DB::Open(o);
  ASSERT_TRUE(db) << db.error().Message();
  ASSERT_TRUE((*db)->Exec("DO 1"));
  gone.Stop();

  auto r = (*db)->Exec("DO 1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("koneksi database terputus: ")) << r.error().Message();
  service::report::DbContext ctx{*db, "bpr", "bpr_pelaporan"};
  for (auto [prefix, table] : {std::pair{"", "slik_d01"}, std::pair{"202401_0", "slik_d01"}}) {
    auto t = service::slik::CheckTableRef(**db, ctx, "202401", prefix, table);
    ASSERT_FALSE(t) << prefix;
    EXPECT_TRUE(t.error().Message().starts_with("koneksi database terputus: ")) << t.error().Message();
  }
}

}  // namespace
}  // namespace tarvik::testsupport
