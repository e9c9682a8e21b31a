// The loan statement of the segment computation against the builders that read
// its rows by name, on the demo bank: it yields every column they read (a name
// it lacked would read as NULL on every loan), whichever deed columns the
// customers carry and whichever table leads the join.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/segment_common.h"
#include "internal/service/slik/worker_service.h"
#include "pkg/database/table_names.h"
#include "tests/support/testdb.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/slik_compute.h"
#include "tools/demobank/templates.h"

namespace tarvik::service::slik {
namespace {

class SlikLoanStatement : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs.ok());
    auto& m = *dbs.main;
    ASSERT_TRUE(demobank::CreateTemplates(m));
    ASSERT_TRUE(demobank::CreateSlikTemplates(m));
    ASSERT_TRUE(demobank::CreateSlikCore(m, dbs.main_name + "_re"));
    ASSERT_TRUE(m.Exec(StatusPelaporanDDL("`status_pelaporan`")));
    ASSERT_TRUE(demobank::CreateSlikReports(m, dbs.main_name));
    ASSERT_TRUE(demobank::CreateSlikComputeData(m, {.loans = 40, .customers = 30}));
    // The period's nominative list, as the computation finds it.
    auto worker =
        NewWorkerService(nullptr, nullptr, nullptr, std::make_shared<report::ContextHolder>(dbs.main, dbs.main_name));
    ASSERT_TRUE(worker->Start("tableprep", "202401", "202401_0", "", "", ""));
    worker->WaitIdle();
    const auto p = worker->GetProgress("tableprep");
    ASSERT_EQ(p.status, "done") << p.message;
  }

  // The loan statement's rows with the deed columns of `deed` (1 the founding
  // deed's, 2 the other spelling's, 3 none).
  database::Rows Loans(int deed, bool loans_first) {
    const std::string sql =
        PerhitunganWorker::buildMainSQL(database::Qualified(dbs.main_name + "_pelaporan", "202401_0_slik_nomi"),
                                        dbs.main_name, deed, "t.no_rekening", loans_first);
    auto rows = dbs.main->Query(sql);
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows ? std::move(*rows) : database::Rows{};
  }

  testsupport::TempDatabases dbs;
};

TEST_F(SlikLoanStatement, YieldsEveryColumnTheBuildersRead) {
  struct Deed {
    int form;
    const char* alter;  // makes the customers' table carry that form
  };
  const Deed deeds[] = {
      {1, nullptr},
      {2,
       "ALTER TABLE nasabah RENAME COLUMN no_akta_pendirian_awal TO no_akte_awal, RENAME COLUMN "
       "tgl_akta_pendirian_awal TO tgl_akte_awal, RENAME COLUMN no_akta_pendirian_akhir TO no_akte_akhir, RENAME "
       "COLUMN tgl_akta_pendirian_akhir TO tgl_akte_akhir"},
      {3,
       "ALTER TABLE nasabah DROP COLUMN no_akte_awal, DROP COLUMN tgl_akte_awal, DROP COLUMN no_akte_akhir, DROP "
       "COLUMN tgl_akte_akhir"},
  };
  for (const auto& d : deeds) {
    if (d.alter) {
      ASSERT_TRUE(dbs.main->Exec(d.alter));
    }
    for (bool loans_first : {false, true}) {
      SCOPED_TRACE(testing::Message() << "deed form " << d.form << (loans_first ? ", loans first" : ""));
      const auto rows = Loans(d.form, loans_first);
      EXPECT_FALSE(rows.empty());
      database::Columns cols;
      cols.names = rows.ColumnNames();
      cols.Index();
      EXPECT_THAT(seg::ResolveLoanFields(cols), testing::IsEmpty()) << "columns kLoanFields lists that the loan "
                                                                       "statement lacks";
    }
  }
}

}  // namespace
}  // namespace tarvik::service::slik
