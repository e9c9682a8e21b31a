// SCV report rows are filled by column name against the one definition of each
// table: a row that misses a column or names one the table lacks is refused
// naming it, and what is written lands in the column it was set for.
#include "internal/service/scv/scv_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/scv/scv_tables.h"
#include "pkg/database/database.h"
#include "pkg/tablemap/tablemap.h"
#include "tests/support/testdb.h"

namespace tarvik::service::scv {
namespace {

// A value of its own for each column that its type can hold, so a value
// written into another column shows; `want` is how the table reads it back.
struct Sample {
  database::Param value;
  std::string want;
};
Sample SampleFor(const ScvColumn& c, int i) {
  const std::string n = std::to_string(i + 10);
  if (c.IsDate()) return {"202401" + n, "2024-01-" + n};
  if (c.type.starts_with("decimal(6,2)")) return {n + ".25", n + ".25"};
  if (c.type.starts_with("decimal") || c.type.starts_with("int")) return {i + 100, std::to_string(i + 100)};
  if (c.type.starts_with("varchar(1)") || c.type.starts_with("char(1)")) {
    std::string letter(1, static_cast<char>('A' + i));
    return {letter, letter};
  }
  return {n, n};
}

// Every other column set through its position found beforehand.
ScvRow Filled(const ScvTable& t, const std::string& skip) {
  ScvRow row = NewRow(t.table);
  for (int i = static_cast<int>(t.columns.size()) - 1; i >= 0; --i) {  // order never matters
    const std::string& name = t.columns[i].name;
    if (name == skip) continue;
    if (i % 2)
      row.Set(name, SampleFor(t.columns[i], i).value);
    else
      row.Set(RowShape(t.table).At(name), SampleFor(t.columns[i], i).value);
  }
  return row;
}

TEST(ScvRow, MissingOrUnknownColumnFailsNamingIt) {
  struct Case {
    const char* table;
    const char* missing;  // left unset
    const char* unknown;  // set though the table lacks it
    const char* want;
    const char* shape = "";  // the unknown one's position found in this table
  } cases[] = {
      {"scv_nasabah", "nama", "", "baris id 7: kolom nama di scv_nasabah tidak diisi"},
      {"scv_kewajiban", "tgl_jt", "", "baris id 7: kolom tgl_jt di scv_kewajiban tidak diisi"},
      {"scv_simpanan", "", "saldo_akhir", "baris id 7: kolom saldo_akhir tidak dikenal di scv_simpanan"},
      {"scv_simpanan_joint", "", "persen", "baris id 7: kolom persen tidak dikenal di scv_simpanan_joint"},
      {"scv_nasabah", "cif", "nasabah_id", "baris id 7: kolom nasabah_id tidak dikenal di scv_nasabah"},
      {"scv_nasabah", "", "saldo", "baris id 7: kolom saldo tidak dikenal di scv_nasabah", "scv_nasabah"},
      // Another table's column, though this table has one of that name.
      {"scv_nasabah", "", "cif", "baris id 7: kolom cif tidak dikenal di scv_nasabah", "scv_kewajiban"},
  };
  for (const auto& c : cases) {
    ScvRow row = Filled(*FindTable(c.table), c.missing);
    if (*c.shape)
      row.Set(RowShape(c.shape).At(c.unknown), "x");
    else if (*c.unknown)
      row.Set(c.unknown, "x");
    std::vector<std::vector<database::Param>> batch;
    auto bound = AppendRow(7, row, batch);
    ASSERT_FALSE(bound) << c.table;
    EXPECT_EQ(bound.error().Message(), c.want);
    EXPECT_TRUE(batch.empty());
  }
}

// The template made from the definition takes a row set in reverse column
// order through the definition's insert, each value in its own column; and the
// regulator file's layout lists the same columns in the same order.
TEST(ScvRow, ValuesLandInTheColumnsTheyWereSetFor) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto conn = dbs.main->Acquire();
  ASSERT_TRUE(conn);
  database::PreparedInserts ins(**conn);
  for (const auto& t : Tables()) {
    SCOPED_TRACE(t.table);
    const tablemap::TableDef* layout = tablemap::ScvTableDefs().Find(t.code);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->Columns.size(), t.columns.size());
    for (size_t i = 0; i < t.columns.size(); ++i) {
      EXPECT_EQ(layout->Columns[i].Name, t.columns[i].name);
      EXPECT_EQ(layout->Columns[i].Type == tablemap::kTypeDate, t.columns[i].IsDate()) << t.columns[i].name;
    }

    ASSERT_TRUE(dbs.main->Exec(TemplateStatement(t)));
    ScvRow row = Filled(t, "");
    std::vector<std::vector<database::Param>> batch;
    auto bound = AppendRow(41, row, batch);
    ASSERT_TRUE(bound) << bound.error().Message();
    auto done = ins.InsertRows(InsertHead(t.table, database::Quote(t.table)), batch);
    ASSERT_TRUE(done) << done.error().Message();
    auto back = dbs.main->QueryRow("SELECT * FROM " + database::Quote(t.table));
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((**back)["id"].Text(), "41");
    for (size_t i = 0; i < t.columns.size(); ++i)
      EXPECT_EQ((**back)[t.columns[i].name].Text(), SampleFor(t.columns[i], static_cast<int>(i)).want)
          << t.columns[i].name;
  }
}

}  // namespace
}  // namespace tarvik::service::scv
