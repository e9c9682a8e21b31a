// The renewals a time deposit's row takes: the latest up to the report's date,
// or else the first after it, on a bank whose renewal table has no index.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/service/scv/deposito_helper.h"
#include "internal/service/sys_param_service.h"
#include "tests/support/testdb.h"

namespace tarvik::service::scv {
namespace {

struct SecondGeneration : ::tarvik::scv::SysConfigGetter {
  std::string Get(std::string_view key) override { return key == "LBI_VARIAN_PQA" ? "PQA Gen 2" : ""; }
};

std::string NewTerm(const RolloverPtr& r) {
  if (!r) return "-";
  auto it = r->find("tgl_jt_baru");
  return it == r->end() ? "?" : it->second;
}

TEST(ScvDepositoHelper, PicksEachHeldAccountsRenewalAroundTheDate) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(db.Exec("CREATE TABLE deposito (no_rekening VARCHAR(20) PRIMARY KEY)"));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE deposito_history (no_rekening VARCHAR(20), tanggal DATE, saldo_akhir DECIMAL(18,2))"));
  // The other side data a preload reads, empty.
  ASSERT_TRUE(db.Exec("CREATE TABLE scv_ref_tingkat_bunga_lps (periode_awal DATE, periode_akhir DATE, bpr DOUBLE)"));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE deptrans (no_rekening VARCHAR(20), tgl_trans DATE, MY_KODE_TRANS INT, "
              "bunga_trans DECIMAL(18,2), BUNGA_TRANS_BMHD DECIMAL(18,2))"));
  // No index on the account number, as on many a bank, whose column is
  // named in capitals.
  ASSERT_TRUE(
      db.Exec("CREATE TABLE dep_history_perpanjangan (id INT AUTO_INCREMENT PRIMARY KEY, NO_REKENING VARCHAR(20), "
              "tgl_perpanjangan DATE, tgl_jt_baru DATE)"));
  ASSERT_TRUE(db.Exec("INSERT INTO deposito VALUES ('D1'), ('D2'), ('D3'), ('D4'), ('d5 '), ('D6'), ('D8')"));
  ASSERT_TRUE(
      db.Exec("INSERT INTO deposito_history VALUES ('D1', '2024-01-31', 10), ('D2', '2024-01-31', 10), "
              "('D3', '2024-01-31', 10), ('D4', '2024-01-31', 10), ('d5 ', '2024-01-31', 10), "
              "('D6', '2024-01-31', 0), ('D8', '2023-12-31', 10)"));
  // The row's new term tells which renewal was taken.
  ASSERT_TRUE(
      db.Exec("INSERT INTO dep_history_perpanjangan (no_rekening, tgl_perpanjangan, tgl_jt_baru) VALUES "
              "('D1', '2023-12-01', '2024-12-01'), ('D1', '2023-06-01', '2024-06-01'), "
              "('D1', '2024-03-01', '2025-03-01'), ('D1', '2024-02-01', '2025-02-01'), "
              "('D2', '2023-12-01', '2024-12-02'), ('D2', '2023-12-01', '2024-12-03'), ('D2', NULL, '2030-01-01'), "
              "('D3  ', '2023-11-01', '2024-11-01'), ('d3', '2023-10-01', '2024-10-01'), "
              "('d3', '2024-05-01', '2025-05-01'), ('D3', '2024-05-01', '2025-05-02'), "
              "('D4', '2024-01-31', '2025-01-31'), "
              "('D5', '2023-01-01', '2024-01-01'), "
              "('D6', '2023-12-01', '2024-12-06'), ('D7', '2023-12-01', '2024-12-07'), "
              "('D8', '2023-12-01', '2024-12-08')"));

  DepositoHelper dep(dbs.main, dbs.main_name, std::make_shared<SecondGeneration>());
  ASSERT_TRUE(dep.Preload("2024-01-31"));
  struct Case {
    const char* rek;
    const char* last;  // "-": none
    const char* next;
  } cases[] = {
      {"D1", "2024-12-01", "2025-02-01"},  // the latest before, the earliest after
      {"D2", "2024-12-03", "-"},           // the same day twice: the later row
      {"D3", "2024-11-01", "2025-05-02"},  // padded and in small letters, the same account
      {"d3", "-", "2025-05-01"},           // each row kept under its own spelling
      {"D4", "2025-01-31", "2025-01-31"},  // renewed on the date: both sides
      {"D5", "2024-01-01", "-"},           // held as "d5 "
      {"D6", "-", "-"},                    // no balance on the date
      {"D7", "-", "-"},                    // no deposit
      {"D8", "-", "-"},                    // a balance on another day only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewTerm(dep.AmbilPerpanjanganTerakhir(c.rek, "2024-01-31")), c.last) << c.rek;
    EXPECT_EQ(NewTerm(dep.AmbilPerpanjanganTerakhirBerikut(c.rek, "2024-01-31")), c.next) << c.rek;
  }
}

}  // namespace
}  // namespace tarvik::service::scv
