/*
 * Checks the helpers that the form workers use to read amounts, bind dates and probe tables, and
 * the cache of final contract dates. The amount and date tests work on values alone, while the
 * other two need a database and go through TARVIK_REQUIRE_DB first. In those two the order of
 * statements is part of the test: a question is asked, the schema or data is changed, and the same
 * question is asked again to show whether the answer was kept.
 */
#include "internal/service/lapbul/worker_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/lapbul/tanggal_akad_cache.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::lapbul {
namespace {

TEST(WorkerHelper, ParseFloat) {
  // A comma is read as the decimal sign and outer blanks are ignored. Text that is not a number as
  // a whole gives 0, and so does "1.234,56": grouped thousands are not understood.
  const std::pair<const char*, double> cases[] = {
      {"", 0}, {"   ", 0}, {"abc", 0}, {" 7,25 ", 7.25}, {"1e3", 1000}, {"12,5", 12.5}, {"1.234,56", 0}, {"-3", -3},
  };
  for (const auto& [in, want] : cases) EXPECT_DOUBLE_EQ(ParseAmountText(in), want) << in;
}

// The date columns of a form's layout among those an insert writes: a value
// that names no day is bound as NULL, anything else as it came.
TEST(WorkerHelper, DateColumnsWriteAMissingDayAsNull) {
  using database::Param;
  // The last argument is the number of values that come before the named columns in a row. With 1,
  // no_rekening is at index 1 and the two dates are at 2 and 3.
  const DateColumns dates("lbi_2018_11", {"no_rekening", "tgl_mulai", "tgl_jatuh_tempo"}, 1);
  struct Case {
    Param in;
    bool null;
  };
  // 20240231 has the form of a date but names no day, so it becomes NULL. "31/01/2024" is in
  // another notation and the integer is not text, and both pass through unchanged.
  const std::vector<Case> cases = {
      {Param(""), true},           {Param("00000000"), true},   {Param("0000-00-00"), true},
      {Param("20240231"), true},   {Param("2024-13-01"), true}, {Param("0000-00-00 00:00:00"), true},
      {Param("20240131"), false},  {Param("2024-01-31"), false}, {Param("2024-01-31 10:00:00"), false},
      {Param(nullptr), true},      {Param(int64_t{20240131}), false}, {Param("31/01/2024"), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    std::vector<Param> row = {Param(int64_t{1}), Param(""), c.in, c.in};
    dates.NullMissing(row);
    const std::string shown = "case " + std::to_string(i);
    // Index 0 of the variant is the null alternative.
    EXPECT_EQ(row[3].v.index() == 0, c.null) << shown;
    EXPECT_EQ(row[2].v.index() == 0, c.null) << shown;
    // The account is no date: its empty text stays.
    EXPECT_EQ(std::get<std::string>(row[1].v), "") << shown;
  }
}

TEST(WorkerHelper, SchemaProbes) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(db.Exec("CREATE TABLE probe_t (a INT, b INT)"));
  EXPECT_TRUE(database::ColumnExists(db, dbs.main_name, "probe_t", "b"));
  EXPECT_TRUE(CheckTableExists(db, dbs.main_name, "probe_t"));
  // The answer for an empty table is not kept: after the insert the same question returns true.
  EXPECT_FALSE(CheckTableHasData(db, dbs.main_name, "probe_t"));
  ASSERT_TRUE(db.Exec("INSERT INTO probe_t VALUES (1, 2)"));
  EXPECT_TRUE(CheckTableHasData(db, dbs.main_name, "probe_t"));
  EXPECT_FALSE(CheckTableHasData(db, dbs.main_name, "no_such_table"));

  // Column answers follow the catalogue as it is now; table answers are kept
  // for the process.
  ASSERT_TRUE(db.Exec("ALTER TABLE probe_t DROP COLUMN b"));
  EXPECT_FALSE(database::ColumnExists(db, dbs.main_name, "probe_t", "b"));
  EXPECT_FALSE(CheckTableExists(db, dbs.main_name, "probe_missing"));
  // A negative answer is kept as well, so a table created after the first question still counts as
  // missing.
  ASSERT_TRUE(db.Exec("CREATE TABLE probe_missing (a INT)"));
  EXPECT_FALSE(CheckTableExists(db, dbs.main_name, "probe_missing"));
}

TEST(TanggalAkadCache, PreloadGetClear) {
  TARVIK_REQUIRE_DB();
  testsupport::LapbulBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto& db = *bank.dbs.main;
  ASSERT_TRUE(db.Exec("CREATE DATABASE IF NOT EXISTS `" + bank.Pelaporan() + "`"));
  ASSERT_TRUE(db.Exec("CREATE TABLE " + bank.Table("202401_0", "lbi_2018_06") + " LIKE lbi_2018_06"));
  ASSERT_TRUE(db.Exec("ALTER TABLE " + bank.Table("202401_0", "lbi_2018_06") +
                      " ADD COLUMN IF NOT EXISTS no_rekening_cbs VARCHAR(30)"));
  // Kept by the core account (no_rekening_cbs), the key Form 06 reads them by.
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank.Table("202401_0", "lbi_2018_06") +
                      " (no_rekening, no_rekening_cbs, tanggal_akad_akhir) VALUES ('A', 'A', NULL), "
                      "('B-SLIK', 'B', '2026-03-31')"));
  LapbulTanggalAkadAkhirCache cache;
  auto ctx = bank.ctx->Get();
  ASSERT_TRUE(cache.Preload(*ctx, "202401_0"));
  // The second member tells whether a date was found, so callers must check it before they use the
  // text.
  EXPECT_EQ(cache.Get("202401_0", "B"), std::make_pair(std::string("2026-03-31"), true));
  // The row of A exists, but its null date is reported as not found.
  EXPECT_FALSE(cache.Get("202401_0", "A").second);
  EXPECT_FALSE(cache.Get("202401_0", "B-SLIK").second);
  cache.Clear("202401_0");
  EXPECT_FALSE(cache.Get("202401_0", "B").second);

  // A missing table is no error: Preload succeeds and lookups for that prefix find nothing.
  ASSERT_TRUE(cache.Preload(*ctx, "202402_0"));  // no such table
  EXPECT_FALSE(cache.Get("202402_0", "B").second);
}

}  // namespace
}  // namespace tarvik::service::lapbul
