// The demo bank grown to size: each account family repeated under new keys with
// every row that hangs on it, so that no copy points at a row that is not there.
#include "tools/demobank/scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// Builds a small bank by hand, lets AddScale repeat its loans and savings accounts, and counts the
// rows afterwards. A copy's key is the original's with Z and the copy's number, so L1 gives L1Z1
// and L1Z2, and rows that refer to each other must carry the same number. A second test asks for
// no size and expects the bank unchanged. The counts go through a helper that reports a failed
// query and returns -1, a value no count can equal.
int64_t Number(database::Executor& db, const std::string& sql) {
  auto row = db.QueryRow(sql);
  if (!row || !*row) {
    ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
    return -1;
  }
  return (**row)[0].AsInt();
}

// The seeded rows cover the links a copy has to follow: account to customer, history and
// transactions to loan, collateral to two loans, and the joint owner written inside the text
// 'X;C4'. C4 has no account of its own, so that text is the only thing that ties it to a copied
// account. The deposito table exists but is empty, so there are no deposits to repeat.
TEST(DemoBankScale, RepeatsEveryFamilyWithTheRowsThatHangOnIt) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  // AddScale is not told about this database; it gets only the main connection and the sizes. Its
  // dated table must grow all the same, from the one row of L1 to three.
  const std::string re = database::Quote(dbs.main_name + "_re");
  // C1 owns a loan and a savings account, C2 a loan only, C3 a joint savings
  // account with C4, who owns nothing. Collateral A1 secures both loans.
  for (const std::string& sql : {
           std::string("CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, nama_nasabah VARCHAR(50), "
                       "no_cif_slik VARCHAR(20))"),
           std::string("INSERT INTO nasabah VALUES ('C1', 'SATU', ''), ('C2', 'DUA', 'S2'), ('C3', 'TIGA', NULL), "
                       "('C4', 'EMPAT', '')"),
           // L2's product is not one the bank lists.
           std::string("CREATE TABLE kredit (no_rekening VARCHAR(30) PRIMARY KEY, nasabah_id VARCHAR(20), "
                       "kode_produk VARCHAR(5))"),
           // L-3 and L3 are one number in the regulator's files: only L-3 is reported.
           std::string("INSERT INTO kredit VALUES ('L1', 'C1', 'K01'), ('L2', 'C2', 'X9'), ('L3', 'C2', NULL), "
                       "('L-3', 'C2', 'K02')"),
           std::string("CREATE TABLE kre_produk (kode_produk VARCHAR(5) PRIMARY KEY)"),
           std::string("INSERT INTO kre_produk VALUES ('K01'), ('K02')"),
           std::string("CREATE TABLE kredit_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
                       "tanggal DATE, baki_debet DECIMAL(20,2))"),
           std::string("INSERT INTO kredit_history (no_rekening, tanggal, baki_debet) VALUES ('L1', '2024-01-31', "
                       "100), ('L2', '2024-01-31', 200), ('L2', '2024-02-29', 150)"),
           std::string("CREATE TABLE kre_agunan (agunan_id VARCHAR(30) PRIMARY KEY, no_rekening VARCHAR(30), "
                       "slik_agunan_id VARCHAR(40))"),
           std::string("INSERT INTO kre_agunan VALUES ('A1', 'L1', 'REG1')"),
           std::string("CREATE TABLE kre_agunan_relasi (id BIGINT AUTO_INCREMENT PRIMARY KEY, agunan_id VARCHAR(30), "
                       "no_rekening VARCHAR(30))"),
           std::string("INSERT INTO kre_agunan_relasi (agunan_id, no_rekening) VALUES ('A1', 'L1'), ('A1', 'L2')"),
           std::string("CREATE TABLE kretrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, kretrans_id INT, no_rekening "
                       "VARCHAR(30))"),
           std::string("INSERT INTO kretrans (kretrans_id, no_rekening) VALUES (5000003, 'L1')"),
           std::string("CREATE TABLE tabung (no_rekening VARCHAR(30) PRIMARY KEY, nasabah_id VARCHAR(20), "
                       "joint_account VARCHAR(200))"),
           std::string("INSERT INTO tabung VALUES ('T1', 'C1', NULL), ('T2', 'C3', 'X;C4')"),
           std::string("CREATE TABLE tabung_history (no_rekening VARCHAR(30), tanggal DATE, saldo_akhir "
                       "DECIMAL(20,2))"),
           std::string("INSERT INTO tabung_history VALUES ('T1', '2024-01-31', 10), ('T2', '2024-01-31', 20)"),
           std::string("CREATE TABLE deposito (no_rekening VARCHAR(30) PRIMARY KEY, nasabah_id VARCHAR(20))"),
           // The bank's own placements stay as they are.
           std::string("CREATE TABLE aba (no_rekening VARCHAR(30) PRIMARY KEY)"),
           std::string("INSERT INTO aba VALUES ('ABA1')"),
           "CREATE DATABASE " + re,
           "CREATE TABLE " + re + ".kredit_240131 (no_rekening VARCHAR(30), baki_debet DECIMAL(20,2))",
           "INSERT INTO " + re + ".kredit_240131 VALUES ('L1', 100)",
       }) {
    // Stops at the first statement that fails, since the inserts need the tables created before
    // them, and prints the SQL that caused it.
    auto r = db.Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }

  // Six loans and eight savings accounts at the month end: two copies of each loan, three of each savings account.
  auto copies = demobank::AddScale(db, {.loans = 6, .savings = 8, .tanggal = "2024-01-31"});
  ASSERT_TRUE(copies) << copies.error().Message();
  // Two loans, L1 and L2, have a row on 2024-01-31, so six loans means three of each: the original
  // and two copies. L3 and L-3 have no history and do not count towards the size, yet they are
  // copied as often, which makes 4 * 3 = 12 rows in kredit.
  EXPECT_EQ(copies->loans, 2);
  // T1 and T2 both have a row at the month end, so eight accounts means four of each: the original
  // and three copies.
  EXPECT_EQ(copies->savings, 3);

  // A label for the failure message, a statement that gives one number, and the number it must
  // give.
  struct Case {
    const char* what;
    std::string sql;
    int64_t want;
  };
  // The customers add up as C1 to C4: C1 has a loan with two copies and a savings account with
  // three, and follows the larger number, so it ends with 4 rows; C2 has 3, C3 and C4 have 4 each,
  // 15 in all. For products, L2's X9 is not in kre_produk, so its copies take listed ones, K02 for
  // the first and K01 for the second, while the original keeps X9. The cases named "without" count
  // dangling references, so they want 0.
  const std::vector<Case> cases = {
      {"loans at the month end", "SELECT COUNT(*) FROM kredit_history WHERE tanggal = '2024-01-31'", 6},
      {"savings at the month end", "SELECT COUNT(*) FROM tabung_history WHERE tanggal = '2024-01-31'", 8},
      {"February's rows copied too", "SELECT COUNT(*) FROM kredit_history WHERE tanggal = '2024-02-29'", 3},
      {"loans", "SELECT COUNT(*) FROM kredit", 12},
      {"copy keys", "SELECT COUNT(*) FROM kredit WHERE no_rekening IN ('L1Z1', 'L1Z2', 'L2Z1', 'L2Z2')", 4},
      {"listed products kept, others given one in turn",
       "SELECT COUNT(*) FROM kredit WHERE (no_rekening, kode_produk) IN (('L1', 'K01'), ('L2', 'X9'), ('L1Z1', "
       "'K01'), ('L1Z2', 'K01'), ('L2Z1', 'K02'), ('L2Z2', 'K01'))",
       6},
      {"a number that cleans to another's keeps its missing product",
       "SELECT COUNT(*) FROM kredit WHERE no_rekening LIKE 'L3%' AND kode_produk IS NULL", 3},
      // C1, C3, C4 as often as the savings, C2 as the loans.
      {"customers", "SELECT COUNT(*) FROM nasabah", 4 + 3 + 4 + 4},
      {"loan-only customer", "SELECT COUNT(*) FROM nasabah WHERE nasabah_id LIKE 'C2%'", 3},
      {"copied customer numbers", "SELECT COUNT(*) FROM nasabah WHERE no_cif_slik IN ('S2Z1', 'S2Z2')", 2},
      {"empty customer numbers stay empty", "SELECT COUNT(*) FROM nasabah WHERE no_cif_slik LIKE '%Z%'", 2},
      {"accounts without their customer",
       "SELECT (SELECT COUNT(*) FROM kredit k WHERE NOT EXISTS (SELECT 1 FROM nasabah n WHERE n.nasabah_id = "
       "k.nasabah_id)) + (SELECT COUNT(*) FROM tabung t WHERE NOT EXISTS (SELECT 1 FROM nasabah n WHERE n.nasabah_id "
       "= t.nasabah_id))",
       0},
      {"joint owners without their customer",
       "SELECT COUNT(*) FROM tabung t WHERE t.joint_account IS NOT NULL AND NOT EXISTS (SELECT 1 FROM nasabah n "
       "WHERE CONCAT('X;', n.nasabah_id) = t.joint_account)",
       0},
      {"history rows without their loan",
       "SELECT COUNT(*) FROM kredit_history h WHERE NOT EXISTS (SELECT 1 FROM kredit k WHERE k.no_rekening = "
       "h.no_rekening)",
       0},
      {"collateral links without their collateral or loan",
       "SELECT COUNT(*) FROM kre_agunan_relasi r WHERE NOT EXISTS (SELECT 1 FROM kre_agunan a WHERE a.agunan_id = "
       "r.agunan_id) OR NOT EXISTS (SELECT 1 FROM kredit k WHERE k.no_rekening = r.no_rekening)",
       0},
      {"a shared collateral stays shared within its copy",
       "SELECT COUNT(*) FROM kre_agunan_relasi WHERE agunan_id = 'A1Z2' AND no_rekening IN ('L1Z2', 'L2Z2')", 2},
      {"transaction numbers of their own", "SELECT COUNT(DISTINCT kretrans_id) FROM kretrans", 3},
      {"dated tables of the snapshot database", "SELECT COUNT(*) FROM " + re + ".kredit_240131", 3},
      {"placements untouched", "SELECT COUNT(*) FROM aba", 1},
      {"no work table left",
       "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
       "TABLE_NAME LIKE 'demo_scale%'",
       0},
  };
  // Uses EXPECT, so one wrong count does not hide the others, and the label tells which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(Number(db, c.sql), c.want) << c.what;
}

// Only the kredit table exists here, so with no size asked the call must also succeed without the
// customer, history and savings tables.
TEST(DemoBankScale, AddsNothingWhenNoSizeIsAsked) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(db.Exec("CREATE TABLE kredit (no_rekening VARCHAR(30) PRIMARY KEY, nasabah_id VARCHAR(20))"));
  ASSERT_TRUE(db.Exec("INSERT INTO kredit VALUES ('L1', 'C1')"));
  // Default options name neither sizes nor a date; this has to be a success with zero copies, not
  // an error.
  auto copies = demobank::AddScale(db, {});
  ASSERT_TRUE(copies) << copies.error().Message();
  EXPECT_EQ(copies->loans, 0);
  EXPECT_EQ(copies->savings, 0);
  // Counts the table itself as well, so that the result does not rest on the reported numbers
  // alone.
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM kredit"), 1);
}

}  // namespace
}  // namespace tarvik
