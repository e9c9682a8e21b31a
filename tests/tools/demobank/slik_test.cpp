// The demo bank's SLIK data: every segment template keys its rows as the
// segment grid does, and a second run leaves the same rows.
#include "tools/demobank/slik.h"
#include "tools/demobank/slik_compute.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

// Builds the SLIK templates, core rows and reports twice over the general templates, then compares
// unique keys, row counts and sums with fixed figures. The reports go to a database named after
// the main one with _pelaporan added, which is why their creation takes that name. The computation
// data comes last, because it adds to the transactions counted before it.
TEST(DemoBankSlik, TemplatesKeyTheirRowsAndDataIsRepeatable) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(demobank::CreateTemplates(db));
  // The test makes this table itself. Its key is an automatic number, so the database would not
  // refuse a report entered twice; the count of SLIK rows below has to notice it.
  ASSERT_TRUE(db.Exec(
      "CREATE TABLE status_pelaporan (id INT AUTO_INCREMENT PRIMARY KEY, kode_laporan VARCHAR(20), nama_laporan "
      "VARCHAR(100), periode VARCHAR(20), tahun CHAR(4), bulan CHAR(2), status_lapor VARCHAR(20), tanggal_dibuat "
      "DATETIME, dibuat_oleh VARCHAR(50), jenis_pelaporan VARCHAR(50), no_surat TEXT, prefix_table VARCHAR(100))"));
  // All counts below are taken after the second round, so rows added again would show, for example
  // as 4 report entries in place of 2.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(demobank::CreateSlikTemplates(db));
    ASSERT_TRUE(demobank::CreateSlikCore(db, ""));
    ASSERT_TRUE(demobank::CreateSlikReports(db, dbs.main_name));
  }
  struct Case {
    const char* table;
    const char* columns;
  };
  // Column order matters: the list is compared in index order, so slik_p01 must have the
  // guarantor's identity before the account number.
  const Case keys[] = {
      {"slik_f01", "no_rekening"},
      {"slik_f02", "no_rekening,sequence_joint_account"},
      {"slik_f06", "no_rekening"},
      {"slik_d01", "cif"},
      {"slik_d02", "cif"},
      {"slik_p01", "no_identitas_penjamin,no_rekening"},
      {"slik_m01", "no_identitas,cif"},
      {"slik_k01", "cif"},
      {"slik_a01", "kode_register_agunan,no_rekening"},
      {"slik_keuangan", "nasabah_id"},
  };
  for (const auto& k : keys) {
    // Without GROUP BY the columns of all unique keys other than the primary one join into one
    // list, so an additional unique key would also fail the comparison. The aggregate returns a
    // row even when nothing matches, so the assertion catches a failed query and the comparison a
    // missing key.
    auto row = db.QueryRow(
        "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS WHERE "
        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND NON_UNIQUE = 0 AND INDEX_NAME <> 'PRIMARY'",
        k.table);
    ASSERT_TRUE(row && *row) << k.table;
    EXPECT_EQ((**row)[0].Text(), k.columns) << k.table;
  }
  // Failure gives -1, not 0, so that a broken query cannot pass the checks that expect 0.
  auto count = [&](const std::string& sql) {
    auto r = db.QueryRow(sql);
    return r && *r ? (**r)[0].AsInt() : -1;
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'SLIK'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM `" + dbs.main_name + "_pelaporan`.`202312_0_slik_f01`"), 4);
  EXPECT_EQ(count("SELECT SUM(baki_debet) FROM `" + dbs.main_name +
                  "_pelaporan`.`202401_0_slik_f01` WHERE "
                  "kode_kondisi = '00'"),
            1600000);
  EXPECT_EQ(count("SELECT SUM(baki_debet) FROM kredit_history WHERE tanggal = '2023-12-31'"), 4250000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM slik_pemilik"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM kretrans"), 4);
  // The computation sources give every transaction its number, also those other demo data wrote without one:
  // table preparation keys the restructurings on it.
  ASSERT_TRUE(demobank::CreateSlikComputeData(db, {.loans = 30, .customers = 20}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM kretrans WHERE kretrans_id IS NULL"), 0);
  // COUNT(DISTINCT) skips NULL, so the difference is zero only when each row has a number of its
  // own: the numbers 1, 2, 2 and NULL would give 4 - 2 = 2.
  EXPECT_EQ(count("SELECT COUNT(*) - COUNT(DISTINCT kretrans_id) FROM kretrans"), 0);
}

}  // namespace
}  // namespace tarvik
