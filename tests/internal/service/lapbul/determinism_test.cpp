// The same bank gives the same detail forms on every run: rows and their ids
// alike, whichever office task or writer ends first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/internal/service/lapbul/lapbul_form_bank.h"
#include "tests/support/run_twice.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_assets.h"
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/lapbul_savings.h"
#include "tools/demobank/templates.h"

namespace tarvik::service::lapbul {
namespace {

// Several offices and products, customers with several accounts, banks placed
// under two offices, and write-offs spread over every office and product.
class SeveralOfficesBank : public testsupport::LapbulFormBank {
 public:
  SeveralOfficesBank() {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    Open({demobank::CreateTemplates(db), demobank::CreateLapbulData(db),
          demobank::CreateLapbulSavingsData(db, {.bulk_savings = 160, .bulk_deposits = 40, .bulk_offices = 6}),
          demobank::CreateLapbulAssetData(db), demobank::AddInterbankColumns(db),
          demobank::CreateInterbankData(db, {.customers = 60, .offices = 4}), demobank::AddLoanFormColumns(db),
          demobank::CreateLapbulLoans(db, {.bulk_loans = 240, .bulk_offices = 6, .bulk_products = 4}),
          demobank::CreateSystem(*dbs.sys, demobank::Options{}), demobank::SetInterbankParams(*dbs.sys)});
    // Every fifth generated loan written off, some with interest still owed.
    Exec(
        "INSERT INTO kretrans (no_rekening, kode_kantor, tgl_trans, my_kode_trans, kode_trans, pokok, bunga) "
        "SELECT no_rekening, kode_kantor, '2023-06-01', 800, '800', 1000000, IF(RIGHT(no_rekening, 1) < '5', 50000, 0) "
        "FROM kredit WHERE no_rekening LIKE 'G%' AND CAST(SUBSTRING(no_rekening, 2) AS UNSIGNED) % 5 = 0");
    CreateReport(2024, 1);
    NewWorker();
  }
};

struct Form {
  const char* code;
  const char* table;
  size_t at_least;  // rows the fixture gives the form, so that its order is tested
};

// Form 06.1 reads Form 06, so the forms run in this order.
const Form kForms[] = {
    {"06", "lbi_2018_06", 200},    {"061", "lbi_2018_06_1", 200},  {"11", "lbi_2018_11", 100},
    {"15", "lbi_2018_15", 40},     {"0016", "lbi_2018_00_16", 60}, {"05", "lbi_2018_05", 1},
    {"07", "lbi_2018_07", 1},      {"08", "lbi_2018_08", 1},       {"12", "lbi_2018_12", 1},
    {"13", "lbi_2018_13", 1},      {"17", "lbi_2018_17", 1},       {"0007", "lbi_2018_00_7", 1},
    {"0015", "lbi_2018_00_15", 1},
};

TEST(DetailFormsDeterminism, SameRowsUnderSameIdsOnEveryRun) {
  TARVIK_REQUIRE_DB();
  SeveralOfficesBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  std::vector<std::vector<std::string>> first;
  for (int run = 0; run < 2; ++run) {
    for (size_t f = 0; f < std::size(kForms); ++f) {
      const Form& form = kForms[f];
      auto st = bank.Run(form.code);
      ASSERT_EQ(st.status, "done") << form.code << ": " << st.message;
      auto rows = testsupport::RowsById(*bank.dbs.main, bank.Table(form.table));
      if (run == 0) {
        EXPECT_GE(rows.size(), form.at_least) << form.code;
        first.push_back(std::move(rows));
      } else {
        testsupport::ExpectSameRows(std::string("Form ") + form.code, first[f], rows);
      }
    }
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
