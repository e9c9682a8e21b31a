/*
 * Checks the creation of the core tables and the migration of the status_pelaporan registry by
 * running them on temporary databases and reading information_schema afterwards. EnsureCoreTables
 * takes connections from the pool and database names from the configuration, and the tests vary
 * the two separately. A registry in the reporting database, named after the main one plus
 * "_pelaporan", makes the whole run skip. Banks are built unpatched here, so a sys_ovra_menu table
 * can only come from the call under test.
 */
#include <gtest/gtest.h>

#include "internal/service/core_tables.h"
#include "pkg/database/database.h"
#include "tests/internal/service/access/access_fixture.h"

using namespace tarvik;
using testsupport::AccessBank;

namespace {

// Returns the first column of the first row. Errors come back as text, so a failed query shows its
// message in the comparison that fails. A GROUP_CONCAT over no rows still gives one row, so an
// empty schema reads "NULL" and not an empty string.
std::string Value(database::Executor& db, const std::string& sql, const std::string& arg) {
  auto row = db.QueryRow(sql, arg);
  if (!row) return "error: " + row.error().Message();
  if (!*row) return "";
  return (**row)[0].IsNull() ? "NULL" : (**row)[0].Text();
}

// Gives a sorted list of "name:type" entries. The colon ends the name, so a search for
// "eom_process:" is not satisfied by eom_process_log.
std::string Tables(database::Executor& db, const std::string& schema) {
  return Value(db,
               "SELECT GROUP_CONCAT(CONCAT(table_name, ':', table_type) ORDER BY table_name) FROM "
               "information_schema.tables WHERE table_schema = ?",
               schema);
}

// The statistics table has one row per indexed column, so DISTINCT is needed to name a key over
// two columns once.
std::string Indexes(database::Executor& db, const std::string& schema) {
  return Value(db,
               "SELECT GROUP_CONCAT(DISTINCT index_name ORDER BY index_name) FROM information_schema.statistics "
               "WHERE table_schema = ? AND table_name = 'status_pelaporan'",
               schema);
}

// The registry in its old form: periode holds 8 characters, the unique key covers code and period,
// and there is no key on prefix_table. The migration has to change each of these three points.
const char* kOldRegistry =
    "CREATE TABLE status_pelaporan (id INT(11) NOT NULL AUTO_INCREMENT, kode_laporan VARCHAR(20) NOT NULL, "
    "nama_laporan VARCHAR(100) NOT NULL, periode CHAR(8) NOT NULL, prefix_table VARCHAR(100) DEFAULT NULL, "
    "PRIMARY KEY (id), "
    "UNIQUE KEY uk_laporan_periode (kode_laporan, periode)) DEFAULT CHARSET=utf8";

}  // namespace

TEST(EnsureCoreTables, CreatesEverythingOnAFreshBank) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(service::EnsureCoreTables(*b.pool, *b.cfg));

  std::string reporting = b.dbs.main_name + "_pelaporan";
  std::string main_tables = Tables(*b.dbs.server, b.dbs.main_name);
  for (const char* t : {"daily_process:BASE TABLE", "daily_process_log:", "eom_process:", "eom_process_log:",
                        "eoy_config:", "eoy_process_log:", "menu_layout:", "menu_master:", "menu_template_view:VIEW",
                        "report_layout:", "report_master:", "report_render_job:", "report_template_view:VIEW",
                        "status_pelaporan:BASE TABLE"}) {
    // The list is searched and not compared as a whole, because the demo bank has tables of its
    // own in this database.
    EXPECT_NE(main_tables.find(t), std::string::npos) << t << " in " << main_tables;
  }
  // The reporting database did not exist before the call. It is created with the registry and
  // nothing else.
  EXPECT_EQ(Tables(*b.dbs.server, reporting), "status_pelaporan:BASE TABLE");
  EXPECT_EQ(Indexes(*b.dbs.server, b.dbs.main_name), "PRIMARY,uk_laporan_prefix");
  EXPECT_EQ(Indexes(*b.dbs.server, reporting), "PRIMARY,uk_laporan_prefix");
  // The system database step ran too.
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM sys_ovra_menu"), "38");
  // The views are usable.
  EXPECT_TRUE(b.dbs.main->Query("SELECT * FROM report_template_view"));
  // Selecting from a view makes the server resolve its tables and columns, which a look at
  // information_schema would not do.
  EXPECT_TRUE(b.dbs.main->Query("SELECT * FROM menu_template_view"));
  // The registry takes a row with the columns the modules write.
  EXPECT_TRUE(b.dbs.main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table) VALUES ('OBOX', 'x', "
      "'20261031', 'obx_20261031')"));
  // Only the prefix repeats; the period differs. The old key over code and period would accept
  // this row, the key on the prefix refuses it.
  EXPECT_FALSE(b.dbs.main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table) VALUES ('OBOX', 'y', "
      "'20261130', 'obx_20261031')"));
}

TEST(EnsureCoreTables, SkipsWhenTheReportingRegistryExists) {
  TARVIK_REQUIRE_DB();
  AccessBank b(false);
  ASSERT_TRUE(b.dbs.ok());
  std::string reporting = b.dbs.main_name + "_pelaporan";
  ASSERT_TRUE(b.dbs.server->Exec("CREATE DATABASE " + database::Quote(reporting)));
  // One id column is enough: the existence of the table decides, not its columns.
  ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + database::Qualified(reporting, "status_pelaporan") + " (id INT)"));

  ASSERT_TRUE(service::EnsureCoreTables(*b.pool, *b.cfg));
  // Both the main and the system database must be untouched, since the skip covers the whole run.
  EXPECT_EQ(Tables(*b.dbs.server, b.dbs.main_name).find("report_master"), std::string::npos);
  EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                       "AND table_name = 'sys_ovra_menu'"),
            "0");
}

TEST(EnsureCoreTables, SkipsTheSystemStepWithoutSystemNameOrConnection) {
  TARVIK_REQUIRE_DB();
  // The first round has a system connection but no name, the second a name but no connection.
  // Either one missing leaves out the system step, while the main tables are still created and the
  // call succeeds.
  for (bool unreachable : {false, true}) {
    AccessBank b(false);
    ASSERT_TRUE(b.dbs.ok());
    auto c = b.dbs.Config();
    if (!unreachable) c.database_sys.name = "";
    auto cfg = std::make_shared<config::Manager>(b.config_path, c);
    database::DBPool pool(b.dbs.main, unreachable ? nullptr : b.dbs.sys, nullptr);
    ASSERT_TRUE(service::EnsureCoreTables(pool, *cfg));
    EXPECT_NE(Tables(*b.dbs.server, b.dbs.main_name).find("report_master"), std::string::npos);
    // Reads through the bank's own connection, which stays open in the round where the pool has
    // none.
    EXPECT_EQ(b.SysValue("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                         "AND table_name = 'sys_ovra_menu'"),
              "0")
        << unreachable;
  }
}

TEST(EnsureCoreTables, WithoutMainConnectionFailsAndWithoutMainNameSkips) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  // The same pool serves both halves of the test, so only the configured name makes the
  // difference.
  database::DBPool no_main(nullptr, dbs.sys, nullptr);
  config::Manager cfg("unused.json", dbs.Config());
  auto r = service::EnsureCoreTables(no_main, cfg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "koneksi database utama belum aktif");

  auto c = dbs.Config();
  c.database_main.name = "";
  config::Manager unconfigured("unused.json", c);
  // With no main name there is nothing to set up, so the missing connection is not reported as an
  // error.
  EXPECT_TRUE(service::EnsureCoreTables(no_main, unconfigured));
}

TEST(PatchStatusPelaporanIndex, MigratesAnOldRegistryAndLeavesACurrentOneAlone) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec(kOldRegistry));

  std::vector<service::PatchResult> results;
  service::PatchStatusPelaporanIndex(*dbs.main, dbs.main_name, results);
  // One line for the wider column and two for the change of keys.
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) EXPECT_TRUE(r.success) << r.query << ": " << r.error;
  // The message carries the length found before the change, 8, next to the new one.
  EXPECT_EQ(results[0].info, "Perlebar status_pelaporan.periode -> VARCHAR(20) (sebelumnya 8)");
  EXPECT_EQ(Value(*dbs.main,
                  "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.columns WHERE table_schema = ? "
                  "AND table_name = 'status_pelaporan' AND column_name = 'periode'",
                  dbs.main_name),
            "20");
  EXPECT_EQ(Indexes(*dbs.main, dbs.main_name), "PRIMARY,uk_laporan_prefix");

  // Cleared so that the next check sees the lines of the second run alone.
  results.clear();
  service::PatchStatusPelaporanIndex(*dbs.main, dbs.main_name, results);
  // A registry that is already current yields no line at all, so the patch can run at each start.
  EXPECT_TRUE(results.empty());
}

TEST(PatchStatusPelaporanIndex, RecordsAKeyThatDuplicateRowsRefuse) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(dbs.main->Exec(kOldRegistry));
  // The periods differ, so the old key accepts both rows, but they share the prefix 'p' and stand
  // in the way of the new key.
  ASSERT_TRUE(
      dbs.main->Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table) "
                     "VALUES ('SLIK', 'a', '202601', 'p'), ('SLIK', 'b', '202602', 'p')"));
  std::vector<service::PatchResult> results;
  service::PatchStatusPelaporanIndex(*dbs.main, dbs.main_name, results);
  ASSERT_EQ(results.size(), 3u);
  // The third step adds the unique key. Its failure is recorded with the server's error and does
  // not stop the caller.
  EXPECT_FALSE(results[2].success);
  EXPECT_FALSE(results[2].error.empty());
  // Both rows are still there: the patch does not delete duplicates to make the key fit.
  EXPECT_EQ(Value(*dbs.main, "SELECT COUNT(*) FROM status_pelaporan WHERE prefix_table = ?", "p"), "2");
}
