// The demo bank's shapes of real banks.
#include "tools/demobank/shapes.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik {
namespace {

TEST(DemoBankShapes, Latin1ConvertsEveryCoreTableAndLeavesTheReportingDatabase) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  const std::string rep = dbs.main_name + "_pelaporan";
  ASSERT_TRUE(db.Exec("CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, nama_nasabah VARCHAR(100), "
                      "alamat TEXT, KEY idx_nama (nama_nasabah)) DEFAULT CHARSET=utf8mb4"));
  ASSERT_TRUE(db.Exec("INSERT INTO nasabah VALUES ('001000001', 'Budi Santoso', 'Desa Demo'), ('001000002', "
                      "'Dewi \xC3\xA9', 'Jl. \xF0\x9F\x8F\xA0')"));
  ASSERT_TRUE(db.Exec("CREATE DATABASE `" + rep + "` CHARACTER SET utf8mb4"));
  ASSERT_TRUE(db.Exec("CREATE TABLE `" + rep + "`.`t` (a VARCHAR(10)) DEFAULT CHARSET=utf8mb4"));

  for (int run = 0; run < 2; ++run) ASSERT_TRUE(demobank::ConvertCoreToLatin1(db, dbs.main_name));

  auto scalar = [&](const std::string& sql, const std::string& schema) {
    auto r = db.QueryRow(sql, schema);
    return r && *r ? (**r)[0].Text() : "?";
  };
  EXPECT_EQ(scalar("SELECT GROUP_CONCAT(DISTINCT CHARACTER_SET_NAME) FROM information_schema.COLUMNS WHERE "
                   "TABLE_SCHEMA = ? AND CHARACTER_SET_NAME IS NOT NULL",
                   dbs.main_name),
            "latin1");
  EXPECT_EQ(scalar("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
                   dbs.main_name),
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

}  // namespace
}  // namespace tarvik
