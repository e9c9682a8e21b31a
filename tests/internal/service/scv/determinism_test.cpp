// The same bank gives the same SCV tables on every run: rows and their ids
// alike, whichever writer lands a batch first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/scv/deposito_helper.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "tests/support/run_twice.h"
#include "tests/support/testdb.h"
#include "tools/demobank/scv.h"
#include "tools/demobank/scv_core.h"

namespace tarvik::service::scv {
namespace {

// The second generation, without a system database.
struct Gen2 : ::tarvik::scv::SysConfigGetter {
  std::string Get(std::string_view key) override { return key == "LBI_VARIAN_PQA" ? "PQA Gen 2" : ""; }
};

constexpr const char* kTables[] = {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"};

// Customers with several accounts (more accounts than customers), several
// batches per table for the writers, and joint owners who hold nothing, whom
// updateData adds; every computation runs twice in the UI's order.
TEST(ScvDeterminism, SameRowsUnderSameIdsOnEveryRun) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(demobank::CreateScvTemplates(db));
  ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
  ASSERT_TRUE(demobank::CreateScvReport(db, dbs.main_name, "202401",
                                        {.nasabah = 1, .simpanan = 1, .kewajiban = 1, .joint = 1}));
  ASSERT_TRUE(demobank::FillScvCoreBank(db, "2024-01-31",
                                        {.nasabah = 1800, .tabungan = 2600, .deposito = 400, .kredit = 1500}));
  // Joint owners from among the customers beyond the holders, named out of
  // their key order.
  ASSERT_TRUE(
      db.Exec("UPDATE tabung SET joint_account = CONCAT('X;SC', LPAD(3000 - CAST(SUBSTRING(no_rekening, 3) "
              "AS UNSIGNED) % 97 * 7, 7, '0')) WHERE CAST(SUBSTRING(no_rekening, 3) AS UNSIGNED) % 10 = 3"));
  ASSERT_TRUE(
      db.Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, kode_kantor, jenis_id) SELECT "
              "CONCAT('SC', LPAD(2300 + seq, 7, '0')), CONCAT('Pemilik ', seq), '0', '001', '1' FROM "
              "seq_1_to_700"));

  auto cfg = std::make_shared<Gen2>();
  auto ctx = std::make_shared<report::ContextHolder>(dbs.main, dbs.main_name);
  auto query = std::make_shared<QueryGenerator>(std::make_shared<DbColumnHelper>(dbs.main), cfg);
  WorkerService worker(ctx, cfg, query, std::make_shared<RefMappingManager>(dbs.main),
                       NewDepositoHelper(dbs.main, dbs.main_name, cfg));
  auto table = [&](const char* t) {
    return database::Qualified(dbs.main_name + "_pelaporan", std::string("202401_0_") + t);
  };

  std::vector<std::vector<std::string>> first;
  for (int run = 0; run < 2; ++run) {
    for (const char* code : {"DN", "DK", "DS", "updateData"}) {
      ASSERT_TRUE(worker.Start(code, "202401", "202401_0"));
      worker.Runner().WaitIdle();
      auto p = worker.GetProgress(code);
      ASSERT_EQ(p.status, "done") << code << ": " << p.message;
    }
    for (size_t t = 0; t < std::size(kTables); ++t) {
      auto rows = testsupport::RowsById(db, table(kTables[t]));
      if (run == 0) {
        EXPECT_GT(rows.size(), 1000u) << kTables[t];
        first.push_back(std::move(rows));
      } else {
        testsupport::ExpectSameRows(kTables[t], first[t], rows);
      }
    }
  }
  // Customers are numbered in their key order, whichever writer built their
  // batch; updateData's owners follow with higher keys.
  auto cifs = db.Query("SELECT cif FROM " + table("scv_nasabah") + " ORDER BY id");
  ASSERT_TRUE(cifs);
  for (size_t i = 1; i < cifs->size(); ++i)
    ASSERT_LT(cifs->rows[i - 1][0].Text(), cifs->rows[i][0].Text()) << "row " << i;
  // The joint owners without holdings were added to the customers.
  auto added = db.QueryRow("SELECT COUNT(*) FROM " + table("scv_nasabah") + " WHERE nama LIKE 'Pemilik%'");
  ASSERT_TRUE(added && *added);
  EXPECT_GT((**added)[0].AsInt(), 20);
}

}  // namespace
}  // namespace tarvik::service::scv
