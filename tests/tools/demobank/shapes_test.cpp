// The demo bank's shapes of real banks.
#include "tools/demobank/shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// Builds small bank tables by hand in temporary databases, reshapes them and reads the result back
// from information_schema and from the rows. One test converts the tables to latin1, the other
// widens them with each other's columns. Both run their conversion twice before checking anything,
// so the expectations describe the state after a repeated run. Each test also makes a second
// database named after the main one: the one ending in _pelaporan must keep its character set,
// while the one ending in _re takes part in the widening.
TEST(DemoBankShapes, Latin1ConvertsEveryCoreTableAndLeavesTheReportingDatabase) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  const std::string rep = dbs.main_name + "_pelaporan";
  ASSERT_TRUE(
      db.Exec("CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, nama_nasabah VARCHAR(100), "
              "alamat TEXT, KEY idx_nama (nama_nasabah)) DEFAULT CHARSET=utf8mb4"));
  // The two non-ASCII values take different roads: é exists in latin1 and must survive, while the
  // four-byte emoji has no latin1 form and comes back as a single question mark.
  ASSERT_TRUE(
      db.Exec("INSERT INTO nasabah VALUES ('001000001', 'Budi Santoso', 'Desa Demo'), ('001000002', "
              "'Dewi \xC3\xA9', 'Jl. \xF0\x9F\x8F\xA0')"));
  ASSERT_TRUE(db.Exec("CREATE DATABASE `" + rep + "` CHARACTER SET utf8mb4"));
  ASSERT_TRUE(db.Exec("CREATE TABLE `" + rep + "`.`t` (a VARCHAR(10)) DEFAULT CHARSET=utf8mb4"));

  // The second pass meets tables that are already latin1 and must succeed without damaging the
  // text again.
  for (int run = 0; run < 2; ++run) ASSERT_TRUE(demobank::ConvertCoreToLatin1(db, dbs.main_name));

  // A failed query or a missing row gives "?", which matches none of the character set names
  // expected below.
  auto scalar = [&](const std::string& sql, const std::string& schema) {
    auto r = db.QueryRow(sql, schema);
    return r && *r ? (**r)[0].Text() : "?";
  };
  // DISTINCT folds all text columns into one name, so a single column left behind would give two
  // names and fail. Columns without text have a NULL character set and are filtered out.
  EXPECT_EQ(scalar("SELECT GROUP_CONCAT(DISTINCT CHARACTER_SET_NAME) FROM information_schema.COLUMNS WHERE "
                   "TABLE_SCHEMA = ? AND CHARACTER_SET_NAME IS NOT NULL",
                   dbs.main_name),
            "latin1");
  // The database default is separate from the columns: it decides the character set of tables
  // created later without one of their own.
  EXPECT_EQ(
      scalar("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", dbs.main_name),
      "latin1");
  EXPECT_EQ(scalar("SELECT GROUP_CONCAT(DISTINCT CHARACTER_SET_NAME) FROM information_schema.COLUMNS WHERE "
                   "TABLE_SCHEMA = ? AND CHARACTER_SET_NAME IS NOT NULL",
                   rep),
            "utf8mb4");
  // Text within latin1 reads back the same over a utf8mb4 connection.
  auto names = db.Query("SELECT nama_nasabah, alamat FROM nasabah ORDER BY nasabah_id");
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ(names->rows[0][0].Text(), "Budi Santoso");
  EXPECT_EQ(names->rows[1][0].Text(), "Dewi \xC3\xA9");
  EXPECT_EQ(names->rows[1][1].Text(), "Jl. ?");
}

// The tables each lack something another one has, so the result shows which tables lend columns,
// which receive them and which stay out.
TEST(DemoBankShapes, WideGivesEveryCoreTableTheOthersColumnsButNotTheProbedOnes) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  const std::string re = dbs.main_name + "_re";
  // Only kredit_240131 in the second database has baki_debet, and only kredit has jml_pinjaman, so
  // finding both everywhere proves that columns travel between the two databases in both
  // directions.
  for (const std::string& sql : std::vector<std::string>{
           "CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, nama_nasabah VARCHAR(100))",
           "CREATE TABLE kredit (no_rekening VARCHAR(20) PRIMARY KEY, nasabah_id VARCHAR(20), "
           "jml_pinjaman DECIMAL(18,2))",
           "CREATE TABLE kredit_history (no_rekening VARCHAR(20), tanggal DATE, kolektibilitas CHAR(1))",
           "CREATE TABLE lbi_2018_06 (id INT AUTO_INCREMENT PRIMARY KEY, no_rekening_cbs VARCHAR(20))",
           "CREATE TABLE slik_keuangan (nasabah_id VARCHAR(20), aset DECIMAL(18,2))", "CREATE DATABASE `" + re + "`",
           "CREATE TABLE `" + re + "`.kredit_240131 (no_rekening VARCHAR(20), baki_debet DECIMAL(18,2))"})
    ASSERT_TRUE(db.Exec(sql)) << sql;
  // Inserted before the widening because the statement names no columns: its three values fit only
  // the three-column table.
  ASSERT_TRUE(db.Exec("INSERT INTO kredit VALUES ('K1', 'C1', 1000)"));

  for (int run = 0; run < 2; ++run) ASSERT_TRUE(demobank::WidenCoreTables(db, dbs.main_name));

  // Sorting by name makes the comparison independent of where in the table a new column was added.
  auto columns = [&](const std::string& schema, const std::string& table) {
    auto r = db.QueryRow(
        "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY COLUMN_NAME) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? "
        "AND TABLE_NAME = ?",
        schema, table);
    return r && *r ? (**r)[0].Text() : "?";
  };
  // The union of the four core tables: seven names, each once, though no_rekening occurs in three
  // of them. The columns id, no_rekening_cbs and aset are absent because their tables lend
  // nothing.
  const std::string every = "baki_debet,jml_pinjaman,kolektibilitas,nama_nasabah,nasabah_id,no_rekening,tanggal";
  EXPECT_EQ(columns(dbs.main_name, "nasabah"), every);
  EXPECT_EQ(columns(dbs.main_name, "kredit_history"), every);
  EXPECT_EQ(columns(re, "kredit_240131"), every);
  // The reports choose between kredit's own quality and the history's by whether kredit has one.
  EXPECT_EQ(columns(dbs.main_name, "kredit"), "baki_debet,jml_pinjaman,nama_nasabah,nasabah_id,no_rekening,tanggal");
  // Templates and the statement-form table keep their own columns, and lend none.
  EXPECT_EQ(columns(dbs.main_name, "lbi_2018_06"), "id,no_rekening_cbs");
  EXPECT_EQ(columns(dbs.main_name, "slik_keuangan"), "aset,nasabah_id");
  // The rows stay as they were, the new columns empty.
  auto row = db.QueryRow("SELECT jml_pinjaman, nama_nasabah, tanggal FROM kredit WHERE no_rekening = 'K1'");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)[0].AsDouble(), 1000.0);
  EXPECT_TRUE((**row)[1].IsNull());
  EXPECT_TRUE((**row)[2].IsNull());
}

}  // namespace
}  // namespace tarvik
