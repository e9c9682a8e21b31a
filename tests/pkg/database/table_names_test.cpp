// Core tables found under the spelling the core gives them, on a server that
// compares table names by case.
#include "pkg/database/table_names.h"

#include <gtest/gtest.h>

#include "pkg/database/database.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"

namespace tarvik::database {
namespace {

Handle OpenOn(int port, const std::string& db = "") {
  ConnectOptions o = *testsupport::ServerOptions();
  o.host = "127.0.0.1";
  o.port = port;
  o.user = "root";
  o.password = "";
  o.database = db;
  auto h = DB::Open(o);
  EXPECT_TRUE(h) << h.error().Message();
  return h ? *h : nullptr;
}

TEST(TableNames, QualifiedWritesTheCoresSpellingWhenNamesKeepCase) {
  TARVIK_REQUIRE_DB();
  testsupport::PrivateMariaDB srv("lctn0", /*case_sensitive_names=*/true);
  ASSERT_TRUE(srv.started()) << srv.Log();
  auto server = OpenOn(srv.port());
  ASSERT_TRUE(server);
  for (const char* sql :
       {"CREATE DATABASE core_a", "CREATE DATABASE core_b", "CREATE TABLE core_a.APP_KODE_KANTOR (kode_kantor INT)",
        "CREATE TABLE core_a.Nasabah (nasabah_id INT)", "CREATE TABLE core_a.kredit (no_rekening INT)",
        "CREATE TABLE core_b.ABA (x INT)", "CREATE TABLE core_b.aba (x INT)", "CREATE TABLE core_b.Kredit (x INT)",
        "INSERT INTO core_a.Nasabah VALUES (7)"})
    ASSERT_TRUE(server->Exec(sql)) << sql;

  ASSERT_TRUE(LoadTableNames(*server, {"core_a"}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"app_kode_kantor", "`core_a`.`APP_KODE_KANTOR`"},
      {"nasabah", "`core_a`.`Nasabah`"},
      {"NASABAH", "`core_a`.`Nasabah`"},
      {"kredit", "`core_a`.`kredit`"},
      {"status_pelaporan", "`core_a`.`status_pelaporan`"},  // not in the core: as the program names it
  };
  for (const auto& [asked, written] : cases) EXPECT_EQ(Qualified("core_a", asked), written) << asked;
  auto row = server->QueryRow("SELECT nasabah_id FROM " + Qualified("core_a", "nasabah"));
  ASSERT_TRUE(row && *row) << (row ? "no row" : row.error().Message());
  EXPECT_EQ((**row)[0].AsInt(), 7);
  EXPECT_EQ(Qualified("other", "nasabah"), "`other`.`nasabah`");

  // Two spellings of one name: neither is chosen, and the load says which.
  auto clash = LoadTableNames(*server, {"core_b"});
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().Message().find("`core_b`.`ABA` dan `core_b`.`aba`"), std::string::npos)
      << clash.error().Message();
  EXPECT_EQ(Qualified("core_b", "aba"), "`core_b`.`aba`");
  EXPECT_EQ(Qualified("core_b", "kredit"), "`core_b`.`Kredit`");
  {
    // A job that names either of them fails, naming both; other tables pass.
    auto watch = std::make_shared<StatementWatch>();
    WatchScope scope(watch);
    EXPECT_EQ(Qualified("core_b", "kredit"), "`core_b`.`Kredit`");
    EXPECT_EQ(watch->Failures(), 0);
    EXPECT_EQ(Qualified("core_b", "ABA"), "`core_b`.`ABA`");
    ASSERT_EQ(watch->Failures(), 1);
    EXPECT_EQ(watch->FirstFailure()->Message(),
              "tabel `core_b`.`ABA` dan `core_b`.`aba` hanya berbeda huruf besar/kecil, tidak dapat dipilih");
  }
  EXPECT_EQ(Qualified("core_a", "nasabah"), "`core_a`.`Nasabah`");  // another database's load keeps its names
}

TEST(TableNames, KeepsNothingWhereTheServerIgnoresCase) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE Nasabah (nasabah_id INT)"));
  ASSERT_TRUE(LoadTableNames(*dbs.main, {dbs.main_name}));
  EXPECT_EQ(Qualified(dbs.main_name, "nasabah"), Quote(dbs.main_name) + ".`nasabah`");
}

}  // namespace
}  // namespace tarvik::database
