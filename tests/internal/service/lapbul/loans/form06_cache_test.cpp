#include "internal/service/lapbul/form06_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/internal/service/lapbul/loans/loan_bank.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::LoanBank;

class Form06CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<LoanBank>();
    ASSERT_TRUE(bank->dbs.ok());
    ctx = bank->ctx->Get();
  }
  std::unique_ptr<LoanBank> bank;
  std::shared_ptr<const report::DbContext> ctx;
};

TEST_F(Form06CacheTest, AccrualsRoundHalvesAwayFromZero) {
  bank->Exec(
      "INSERT INTO kre_accru_kyd (no_rekening, tgl_trans, my_kode_trans, provisi, adm_lainnya, adm_lainnya1, "
      "biaya) VALUES ('KRD-003', '2024-01-02', 100, 2.5, 0, 0, 0), "
      "('KRD-004', '2024-01-02', 200, 2.5, 0, 0, 0)");
  auto all = LoadAccrualMaps06(*ctx->db, ctx->main_name, "2024-01-31");
  AccrualMap m = *OfficeMap(all, "002");
  EXPECT_EQ(m["KRD-003"].provisi, 3);
  EXPECT_EQ(m["KRD-004"].provisi, -3);
  AccrualMap a = *OfficeMap(all, "001");
  EXPECT_EQ(a["KRD-001/A"].provisi, 1001);  // 1000.4 + 0.3 + 0.3
  EXPECT_EQ(a["KRD-001/A"].biaya, 3);
  EXPECT_EQ(a.count("KRD-003"), 0u);  // another office
}

TEST_F(Form06CacheTest, GroupsFallBackToTheOldTableOnlyWhenTheNewOneIsEmpty) {
  auto m = LoadKelompokDebiturMap06(*ctx->db, ctx->main_name);
  EXPECT_EQ(m, (KelompokMap{{"K1", "KEL1"}}));
  bank->Exec("DELETE FROM kre_kode_kelompok_debitur");
  m = LoadKelompokDebiturMap06(*ctx->db, ctx->main_name);
  EXPECT_EQ(m, (KelompokMap{{"K1", "OJK1"}}));
}

TEST_F(Form06CacheTest, ImpairmentFlagsFromTheCkpnDatabaseElseTheCore) {
  auto m = LoadCkpnDetailMap06(*ctx->db, ctx->main_name, "2024-01-31");
  EXPECT_EQ(m, (CkpnDetailMap{{"KRD-001/A", 1}, {"KRD-002", 0}}));
  // Another period: neither CKPN database has rows, so the core's rows of every period count.
  m = LoadCkpnDetailMap06(*ctx->db, ctx->main_name, "2024-02-29");
  EXPECT_EQ(m, (CkpnDetailMap{{"KRD-002", 1}}));
}

TEST_F(Form06CacheTest, BindingPercentagesByLowerCaseCodeAndKAlwaysZero) {
  auto m = LoadPersenAgunanMap(*ctx->db, ctx->main_name);
  EXPECT_EQ(m["c"], 100);
  EXPECT_EQ(m["h"], 50);
  EXPECT_EQ(m["k"], 0);  // 80 in the table
  EXPECT_EQ(m.count("C"), 0u);
}

TEST_F(Form06CacheTest, MissingJournalGivesEmptyAmountsForTheRun) {
  bank->Exec("DROP TABLE kre_accru_kyd_cad_restruk");
  Form06Cache cache;
  EXPECT_TRUE(cache.getRestrukMap(*ctx, "PQA Gen 2", "2024-01-31", "001")->empty());
  bank->Exec("CREATE TABLE kre_accru_kyd_cad_restruk LIKE kre_accru_kyd");
  // Not retried within the run; a reset loads again.
  EXPECT_TRUE(cache.getRestrukMap(*ctx, "PQA Gen 2", "2024-01-31", "001")->empty());
  cache.Reset();
  EXPECT_TRUE(cache.getRestrukMap(*ctx, "PQA Gen 2", "2024-01-31", "001")->empty());
}

TEST_F(Form06CacheTest, ConcurrentTasksOfAnOfficeShareOneLoad) {
  Form06Cache cache;
  std::vector<Shared<AccrualMap>> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = cache.getAccrualMap(*ctx, "2024-01-31", "001"); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());
  EXPECT_EQ(got[0]->at("KRD-001/A").provisi, 1001);
  // After a reset the held dictionary stays valid and a new one is loaded.
  cache.Reset();
  auto again = cache.getAccrualMap(*ctx, "2024-01-31", "001");
  EXPECT_NE(again.get(), got[0].get());
  EXPECT_EQ(got[0]->at("KRD-001/A").provisi, 1001);
}

TEST_F(Form06CacheTest, CollateralRowsPerLoanInArrivalOrder) {
  AgunanMap m = *OfficeMap(LoadAgunanMaps061(*ctx->db, ctx->main_name), "001");
  ASSERT_EQ(m["KRD-002"].size(), 2u);
  const auto& land = m["KRD-002"][0].Get("agunan_id") == "AG-TNH-2" ? m["KRD-002"][0] : m["KRD-002"][1];
  EXPECT_EQ(land.Get("sandi_ojk"), "201");
  EXPECT_EQ(land.Get("nilai_apht_detail"), "80000000.00");
  EXPECT_EQ(land.Get("saldo_blokir_tab_agunan"), "0.00");  // NULL made 0
  EXPECT_EQ(land.Get("kend_alamat"), "");
  EXPECT_EQ(land.Get("no_such_label"), "");
  EXPECT_EQ(land.Get("kantor"), "");  // the office the pledges are split by is no label of the pledge
  EXPECT_EQ(m.count("KRD-003"), 0u);  // office 002
}

// Every office is read in one statement and split in the program: each office
// gets its own accounts only, as a read of that office alone gave, and an
// office without rows an empty dictionary.
TEST_F(Form06CacheTest, OneReadOfEveryOfficeGivesEachOfficeItsOwnAccounts) {
  bank->Exec(
      "INSERT INTO kre_accru_kyd (no_rekening, tgl_trans, my_kode_trans, provisi, adm_lainnya, adm_lainnya1, "
      "biaya) VALUES ('KRD-003', '2024-01-02', 100, 7, 0, 0, 0), ('KRD-003', '2024-02-02', 100, 50, 0, 0, 0)");
  bank->Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES "
      "('KRD-003', '2024-01-05', 61, '061', 0), ('KRD-003', '2024-01-07', 62, '069', 0)");
  struct Case {
    const char* office;
    const char* account;
    bool present;
    double provisi;  // of the accruals up to the date
  };
  const std::vector<Case> cases = {
      {"001", "KRD-001/A", true, 1001}, {"001", "KRD-003", false, 0},
      {"002", "KRD-003", true, 7},                                     // the February booking is after the date
      {"002", "KRD-001/A", false, 0},   {"009", "KRD-003", false, 0},  // no such office
  };
  Form06Cache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.office) + " " + c.account);
    auto m = cache.getAccrualMap(*ctx, "2024-01-31", c.office);
    ASSERT_EQ(m->count(c.account), c.present ? 1u : 0u);
    if (c.present) {
      EXPECT_EQ(m->at(c.account).provisi, c.provisi);
    }
  }
  auto k = cache.getKretransMap(*ctx, "2024-01-31", "002");
  ASSERT_EQ(k->count("KRD-003"), 1u);
  EXPECT_EQ(k->at("KRD-003").lastRescheduleDate, "2024-01-07");
  EXPECT_EQ(k->at("KRD-003").restrukCount, 1);  // "069" is not counted
  EXPECT_EQ(cache.getKretransMap(*ctx, "2024-01-31", "001")->count("KRD-003"), 0u);
}

}  // namespace
}  // namespace tarvik::service::lapbul
