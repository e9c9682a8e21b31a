// The demo bank's OBOX data: the templates as the patch leaves them, the
// OBOX sources around the report date, and a second run that changes nothing.
#include "tools/demobank/obox.h"

#include <gtest/gtest.h>

#include "internal/service/obox/form_registry.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"

namespace tarvik {
namespace {

int64_t Count(database::Executor& db, const std::string& sql) {
  auto r = db.QueryRow(sql);
  if (!r || !*r) {
    ADD_FAILURE() << sql;
    return -1;
  }
  return (**r)[0].AsInt();
}

TEST(DemoBankObox, TemplatesMatchTheLayoutsAndDataIsRepeatable) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(demobank::CreateCore(db, demobank::Options{}));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(demobank::CreateOboxTemplates(db));
    auto st = demobank::CreateOboxData(db, "2025-01-31");
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Every layout column is a column of its template, in table order after id.
  for (const auto& [key, def] : service::obox::TextLayouts()) {
    auto cols = db.Query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
        "ORDER BY ORDINAL_POSITION",
        def.Table);
    ASSERT_TRUE(cols);
    ASSERT_EQ(cols->size(), def.Columns.size() + 2) << key;
    for (size_t i = 0; i < def.Columns.size(); ++i)
      EXPECT_EQ((*cols).rows[i + 1][0].Text(), def.Columns[i].Name) << key;
  }
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM obx_mapping"), 28);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM obx_mapping WHERE kode_group IN ('LQ00601', 'LQ00602')"), 21);
  // New disbursements in the 14 days up to the report date.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(DISTINCT no_rekening) FROM kretrans WHERE my_kode_trans = 100 AND pokok > 0 AND "
                  "kode_trans <> '140' AND tgl_trans BETWEEN '2025-01-18' AND '2025-01-31'"),
            8);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM kredit_history WHERE tanggal = '2025-01-31' AND no_rekening LIKE 'OBXK%'"),
            15);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM kredit_history WHERE tanggal = '2025-01-31' AND kolektibilitas <> 'L'"), 2);
  EXPECT_GT(Count(db,
                  "SELECT COUNT(*) FROM tabtrans t JOIN tabung a ON a.no_rekening = t.no_rekening "
                  "WHERE t.tgl_trans BETWEEN '2025-01-18' AND '2025-01-31'"),
            0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM aba WHERE jenis < 50 AND no_rekening LIKE 'OBXA%'"), 3);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM lbi_antarbank WHERE aba_or_abp = 'ABP'"), 2);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM acc_history WHERE kode_perk = '101' AND tanggal = '2025-01-31'"),
            Count(db, "SELECT COUNT(*) FROM app_kode_kantor"));
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM obx_entry_buku"), Count(db, "SELECT COUNT(*) FROM app_kode_kantor") * 10);
}

}  // namespace
}  // namespace tarvik
