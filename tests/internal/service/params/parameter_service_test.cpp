/*
 * Runs the parameter service against a real sys_mysysid table and checks its lists, single reads,
 * saves and deletions. The fixture seeds eight rows and sets SYS_INDEX_MY_ID to 2, so the keyvalue
 * of a returned item comes from the column keyvalue2. Saves are checked by reading the key back
 * through GetOne. A second service over an unconnected pool covers the failure path.
 */
#include "internal/service/parameter_service.h"

#include <gtest/gtest.h>

#include "internal/repository/mysql/parameter_repository.h"
#include "tests/internal/service/params/env.h"

namespace tarvik {
namespace {

using testparams::Env;

class ParameterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    env_ = std::make_unique<Env>();
    // When dbs is not ok, the Env constructor returns early and leaves cfg and pool null, so the
    // setup has to stop here.
    ASSERT_TRUE(env_->dbs.ok());
    env_->Exec(*env_->dbs.sys,
               "CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, keyvalue1 TEXT, "
               "keyvalue2 TEXT, KETERANGAN TEXT)");
    // LBIX and ZZZ are there to be left out of the lists. In a LIKE pattern an unescaped
    // underscore matches any character, so LBI_% would let LBIX in.
    env_->Exec(*env_->dbs.sys,
               "INSERT INTO sys_mysysid VALUES ('SYS_INDEX_MY_ID','2',NULL,NULL,'indeks'),"
               "('LBI_A','a0',NULL,'a2','ket A'),('LBIX','x',NULL,'x2',NULL),('OBX_B','b0',NULL,NULL,NULL),"
               "('SLIK_C','c0',NULL,'c2','ket C'),('APP_D','d0',NULL,'d2',''),('SCV_E','e0',NULL,'e2',NULL),"
               "('ZZZ','z',NULL,'z2',NULL)");
    svc_ = std::make_shared<service::ParameterService>(env_->cfg,
                                                       std::make_shared<repository::ParameterRepository>(env_->pool));
  }
  std::vector<std::string> Keys(const std::vector<domain::SettingParameterItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.keyname);
    return out;
  }
  std::unique_ptr<Env> env_;
  std::shared_ptr<service::ParameterService> svc_;
};

TEST_F(ParameterTest, ListsByPrefixDescendingWithInstallationColumn) {
  auto all = svc_->ListAll();
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(Keys(*all), (std::vector<std::string>{"SYS_INDEX_MY_ID", "SLIK_C", "SCV_E", "OBX_B", "LBI_A", "APP_D"}));
  // The installation's column as stored: no fallback to keyvalue.
  EXPECT_EQ((*all)[3].keyvalue, std::nullopt);
  // Index 4 is LBI_A, whose keyvalue is a0 and keyvalue2 is a2.
  EXPECT_EQ((*all)[4].keyvalue, "a2");
  EXPECT_EQ((*all)[2].keterangan, std::nullopt);
  auto slik = svc_->ListSlik();
  ASSERT_TRUE(slik);
  EXPECT_EQ(Keys(*slik), (std::vector<std::string>{"SYS_INDEX_MY_ID", "SLIK_C", "APP_D"}));
}

TEST_F(ParameterTest, GetAnyKey) {
  auto zz = svc_->GetOne("ZZZ");
  // The outer result tells whether the read worked, the inner optional whether the row exists. A
  // missing key is therefore a success that holds nothing.
  ASSERT_TRUE(zz && *zz);
  EXPECT_EQ((*zz)->keyvalue, "z2");
  auto none = svc_->GetOne("NOPE");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(ParameterTest, UpsertRenamesInsertsAndRefusesBlankKeys) {
  // The first key finds the row and the second is the name it gets. LBI_A exists, so it is renamed
  // and rewritten; NOT_THERE below does not, so a row is inserted.
  auto mode = svc_->Upsert("LBI_A", "LBI_A2", "baru", "ket baru");
  ASSERT_TRUE(mode) << mode.error().Message();
  EXPECT_EQ(*mode, "update");
  auto renamed = svc_->GetOne("LBI_A2");
  ASSERT_TRUE(renamed && *renamed);
  EXPECT_EQ((*renamed)->keyvalue, "baru");
  EXPECT_EQ((*renamed)->keterangan, "ket baru");
  EXPECT_FALSE(*svc_->GetOne("LBI_A"));

  auto ins = svc_->Upsert("NOT_THERE", " LBI_NEW ", std::nullopt, "");
  ASSERT_TRUE(ins);
  EXPECT_EQ(*ins, "insert");
  auto added = svc_->GetOne(" LBI_NEW ");
  ASSERT_TRUE(added && *added);
  EXPECT_EQ((*added)->keyvalue, std::nullopt);

  for (const char* blank : {"", "   "}) {
    auto refused = svc_->Upsert("OBX_B", blank, "v", "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "keyname wajib diisi");
  }
  // A refusal leaves the row alone: it is still found under its key, and v was not stored.
  EXPECT_EQ((*svc_->GetOne("OBX_B"))->keyvalue, std::nullopt);
}

TEST_F(ParameterTest, DeleteCountsRowsAndDisconnectedFails) {
  // A failed call shows as -1, which keeps it apart from a deletion that matched 0 rows.
  EXPECT_EQ(svc_->Delete("ZZZ").value_or(-1), 1);
  EXPECT_EQ(svc_->Delete("ZZZ").value_or(-1), 0);

  service::ParameterService offline(env_->cfg, std::make_shared<repository::ParameterRepository>(Env::Disconnected()));
  EXPECT_FALSE(offline.ListAll());
  EXPECT_FALSE(offline.Upsert("A", "A", "v", ""));
}

}  // namespace
}  // namespace tarvik
