// The demo bank's annual-report data: the templates as the patch leaves them,
// and a December monthly report whose officials cover every seeding rule.
#include "tools/demobank/ltbpr.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

// Runs the annual templates and the December report twice over one database and counts what is
// left. The counts are exact, so a second run that added rows would fail. The officials are read
// from a separate database, named after the main one with _pelaporan, in a table whose prefix
// 202412_0 is the one the status row records.
TEST(DemoBankLtbpr, DecemberReportCarriesTheOfficialsAndIsRepeatable) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(demobank::CreateTemplates(db));
  // Made by hand before the loop; the status row of the December report is read from it
  // afterwards.
  ASSERT_TRUE(db.Exec(
      "CREATE TABLE status_pelaporan (id INT AUTO_INCREMENT PRIMARY KEY, kode_laporan VARCHAR(20), nama_laporan "
      "VARCHAR(100), periode VARCHAR(20), tahun CHAR(4), bulan CHAR(2), status_lapor VARCHAR(20), tanggal_dibuat "
      "DATETIME, dibuat_oleh VARCHAR(50), jenis_pelaporan VARCHAR(50), no_surat TEXT, prefix_table VARCHAR(100))"));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(demobank::CreateLtbprTemplates(db));
    ASSERT_TRUE(demobank::CreateLapbulDecember(db, dbs.main_name));
  }
  // Gives -1 for a failed query or a missing row, which no COUNT returns, so the expectation fails
  // in either case.
  auto scalar = [&](const std::string& sql) {
    auto r = db.QueryRow(sql);
    return r && *r ? (**r)[0].AsInt() : -1;
  };
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'LAPBUL' AND prefix_table = "
                   "'202412_0' AND bulan = '12' AND tahun = '2024'"),
            1);
  const std::string officials = "`" + dbs.main_name + "_pelaporan`.`202412_0_lbi_2018_00_2`";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + officials), 5);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + officials + " WHERE jabatan IN ('110', '120')"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + officials + " WHERE jabatan IN ('210', '220')"), 2);
  // Empty text and NULL are told apart here: `nama = ''` does not match a null name.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + officials + " WHERE nama = '' AND komisaris_independen IS NULL"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `ltbpr_E0500_ref`"), 13);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `ltbpr_A0304`"), 2);
}

}  // namespace
}  // namespace tarvik
