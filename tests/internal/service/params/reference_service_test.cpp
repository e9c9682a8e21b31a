/*
 * Checks how the reference service hands table rows to a callback, on tables that the tests create
 * themselves. One test reads the same table before and after a column is added; the other puts a
 * NULL where a value is required and expects an error instead of a shortened list. An unconnected
 * pool must give an error too.
 */
#include "internal/service/reference_service.h"

#include <gtest/gtest.h>

#include "internal/repository/mysql/reference_repository.h"
#include "tests/internal/service/params/env.h"

namespace tarvik {
namespace {

using testparams::Env;

class ReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    env_ = std::make_unique<Env>();
    ASSERT_TRUE(env_->dbs.ok());
    svc_ = std::make_shared<service::ReferenceService>(std::make_shared<repository::ReferenceRepository>(env_->pool));
  }
  std::unique_ptr<Env> env_;
  std::shared_ptr<service::ReferenceService> svc_;
};

TEST_F(ReferenceTest, AbaFourthColumnFollowsTheTable) {
  env_->Exec(*env_->dbs.main,
             "CREATE TABLE aba (no_rekening VARCHAR(30), nama_bank VARCHAR(100), no_alternatif VARCHAR(30))");
  env_->Exec(*env_->dbs.main, "INSERT INTO aba VALUES ('B2', NULL, 'alt2'), ('A1', 'BANK A', 'alt1')");
  // Both reads go through the same service object, so the choice of the fourth column cannot be
  // settled once when the service is made.
  auto read = [&] {
    std::vector<domain::AbaItem> out;
    auto st = svc_->GetAba([&](const domain::AbaItem& it) {
      out.push_back(it);
      return true;
    });
    EXPECT_TRUE(st);
    return out;
  };
  auto without = read();
  ASSERT_EQ(without.size(), 2u);
  // B2 was inserted first, yet A1 arrives first: the rows come ordered, and the indexes below
  // depend on it.
  EXPECT_EQ(without[0].no_rekening, "A1");
  EXPECT_EQ(without[0].no_rekening_bank, "alt1");
  EXPECT_EQ(without[1].nama_bank, std::nullopt);
  env_->Exec(*env_->dbs.main, "ALTER TABLE aba ADD COLUMN no_rekening_bank VARCHAR(30)");
  env_->Exec(*env_->dbs.main, "UPDATE aba SET no_rekening_bank = 'own1' WHERE no_rekening = 'A1'");
  auto with = read();
  ASSERT_EQ(with.size(), 2u);
  EXPECT_EQ(with[0].no_rekening_bank, "own1");
  // Once the column exists, its NULL is passed on as it is: B2 does not fall back to alt2.
  EXPECT_EQ(with[1].no_rekening_bank, std::nullopt);
}

TEST_F(ReferenceTest, NullInRequiredColumnFailsTheWholeRead) {
  env_->Exec(
      *env_->dbs.main,
      "CREATE TABLE nasabah (nasabah_id VARCHAR(20), nama_nasabah VARCHAR(100), alamat VARCHAR(200), jenis_debitur VARCHAR(5))");
  // Row 1 has a NULL alamat and row 2 a NULL nama_nasabah. The error has to name the second
  // column, so the NULL address is not what fails the read.
  env_->Exec(*env_->dbs.main, "INSERT INTO nasabah VALUES ('1','Budi',NULL,'1'),('2',NULL,'x','1')");
  int seen = 0;
  auto st = svc_->GetNasabah(domain::NasabahQuery{}, [&](const domain::NasabahItem&) {
    ++seen;
    return true;
  });
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("nama_nasabah"), std::string::npos);

  service::ReferenceService offline(std::make_shared<repository::ReferenceRepository>(Env::Disconnected()));
  EXPECT_FALSE(offline.GetPerkiraan([](const domain::PerkiraanItem&) { return true; }));
}

}  // namespace
}  // namespace tarvik
