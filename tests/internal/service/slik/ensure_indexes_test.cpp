// The lookup indexes the SLIK computation adds to a bank's core tables: only
// where no index already starts with the same columns, and never where a
// column or the table is missing.
#include <gtest/gtest.h>

#include "internal/service/slik/perhitungan_worker.h"
#include "tests/support/testdb.h"

namespace tarvik::service::slik {
namespace {

class EnsureSlikIndexesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs.ok());
  }
  // The table's indexes but the primary key, "name(a,b)" in name order.
  std::string Indexes(const std::string& table) {
    auto rows = dbs.main->Query(
        "SELECT INDEX_NAME AS i, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) AS c FROM information_schema.STATISTICS "
        "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME <> 'PRIMARY' GROUP BY INDEX_NAME ORDER BY INDEX_NAME",
        dbs.main_name, table);
    EXPECT_TRUE(rows);
    std::string out;
    if (rows)
      for (const auto& r : *rows) out += (out.empty() ? "" : " ") + r["i"].Text() + "(" + r["c"].Text() + ")";
    return out;
  }
  testsupport::TempDatabases dbs;
};

TEST_F(EnsureSlikIndexesTest, AddsOnlyTheIndexesNoOtherServes) {
  struct Case {
    const char* name;
    const char* table;
    const char* columns;  // the table's definition
    const char* want;     // its indexes afterwards
  };
  // clang-format off
  const Case cases[] = {
      {"none: added", "slik_pemilik", "`id` INT PRIMARY KEY, `nasabah_id` VARCHAR(20)",
       "idx_ovra_pemilik_nasabah(nasabah_id)"},
      {"the column second in another index: added", "slik_pemilik",
       "`id` INT PRIMARY KEY, `kode` INT, `nasabah_id` VARCHAR(20), KEY `k` (`kode`, `nasabah_id`)",
       "idx_ovra_pemilik_nasabah(nasabah_id) k(kode,nasabah_id)"},
      {"another index of the same leading columns serves", "kretrans",
       "`id` INT PRIMARY KEY, `no_rekening` VARCHAR(20), `my_kode_trans` INT, `tgl_trans` DATE, "
       "KEY `k` (`no_rekening`, `my_kode_trans`, `tgl_trans`)",
       "k(no_rekening,my_kode_trans,tgl_trans)"},
      {"an index of the first column only: added", "kretrans",
       "`id` INT PRIMARY KEY, `no_rekening` VARCHAR(20), `my_kode_trans` INT, KEY `k` (`no_rekening`)",
       "idx_ovra_trans_rek_kode(no_rekening,my_kode_trans) k(no_rekening)"},
      {"an index of that name serves, whatever it holds", "slik_pemilik",
       "`id` INT PRIMARY KEY, `nasabah_id` VARCHAR(20), `kode` INT, KEY `IDX_OVRA_PEMILIK_NASABAH` (`kode`)",
       "IDX_OVRA_PEMILIK_NASABAH(kode)"},
      {"a column missing: nothing", "kretrans", "`id` INT PRIMARY KEY, `no_rekening` VARCHAR(20)", ""},
      {"several of one table, one served already", "kre_agunan",
       "`id` INT PRIMARY KEY, `no_rekening_agunan` VARCHAR(20), `NO_REKENING` VARCHAR(20), `agunan_id` INT, "
       "KEY `k` (`agunan_id`)",
       "idx_ovra_agunan_rek(no_rekening_agunan) idx_ovra_agunan_rek_alt(NO_REKENING) k(agunan_id)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(dbs.main->Exec(std::string("CREATE TABLE `") + c.table + "` (" + c.columns + ")"));
    PerhitunganWorker::EnsureSlikIndexes(*dbs.main, dbs.main_name);
    EXPECT_EQ(Indexes(c.table), c.want);
    ASSERT_TRUE(dbs.main->Exec(std::string("DROP TABLE `") + c.table + "`"));
  }
  // Without any of the tables there is nothing to add, and nothing fails.
  PerhitunganWorker::EnsureSlikIndexes(*dbs.main, dbs.main_name);
}

}  // namespace
}  // namespace tarvik::service::slik
