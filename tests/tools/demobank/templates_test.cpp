// The demo bank's report templates: every layout column is a column of its
// template, and a second call changes nothing.
#include "tools/demobank/templates.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "pkg/tablemap/tablemap.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

// Compares the tables made by the template builder with the column layouts of the tablemap
// package, after calling the builder twice. Column names are read from information_schema in lower
// case and looked up by the lowered layout name, so a difference in case does not count. A table
// that does not exist yields an empty set, which the checks then report as missing columns.
std::set<std::string> ColumnsOf(database::Executor& db, const std::string& table) {
  std::set<std::string> out;
  auto rows = db.Query(
      "SELECT LOWER(COLUMN_NAME) FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = ?",
      table);
  if (rows)
    for (const auto& r : *rows) out.insert(r[0].Text());
  return out;
}

// The cast matters because std::tolower is undefined for negative values other than EOF, which a
// plain char may hold.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(DemoBankTemplates, HoldEveryLayoutColumnAndAreIdempotent) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  ASSERT_TRUE(demobank::CreateTemplates(*dbs.main));
  ASSERT_TRUE(demobank::CreateTemplates(*dbs.main));

  auto check = [&](const tablemap::TableDefMap& defs) {
    for (const auto& [key, def] : defs) {
      auto cols = ColumnsOf(*dbs.main, def.Table);
      // A failed assertion leaves only this lambda, so the rest of that map is skipped while the
      // test goes on with the next check.
      ASSERT_TRUE(cols.count("id")) << def.Table;
      for (const auto& c : def.Columns) EXPECT_TRUE(cols.count(Lower(c.Name))) << def.Table << "." << c.Name;
    }
  };
  check(tablemap::LapbulTableDefs());
  check(tablemap::SlikTableDefs());
  // For these tables only existence is checked: a table without columns cannot exist, so an empty
  // set means no table.
  for (const char* t : {"lbi_2018_00_14", "lbi_2018_09_1", "lbi_2018_14_1"}) {
    EXPECT_FALSE(ColumnsOf(*dbs.main, t).empty()) << t;
  }
  auto ledger = ColumnsOf(*dbs.main, "lbi_2018_14");
  for (const char* c : {"sandi_pos", "deskripsi", "kode_perk", "jumlah", "saldo_nomin", "penyesuaian_temp"}) {
    EXPECT_TRUE(ledger.count(c)) << c;
  }

  // Counts rows that have a position code but no office code; rows with an office filled in are
  // left out of the nine.
  auto positions = dbs.main->QueryRow(
      "SELECT COUNT(*) FROM lbi_2018_01 WHERE sandi_pos <> '' AND (sandi_kantor = '' OR sandi_kantor IS NULL)");
  ASSERT_TRUE(positions && *positions);
  EXPECT_EQ((**positions)[0].AsInt(), 9);  // the nine position rows, not doubled by the second call
}

}  // namespace
}  // namespace tarvik
