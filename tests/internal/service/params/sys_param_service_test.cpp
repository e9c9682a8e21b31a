/*
 * Checks which column of sys_mysysid a system parameter is read from and how long the answer is
 * cached. The tests write rows straight into the table with Set, behind the service's back, so a
 * changed row shows up only where the cache held nothing or was dropped through Refresh or
 * ClearCache. SYS_INDEX_MY_ID picks the column: 2 means keyvalue2, with keyvalue as the fallback.
 */
#include "internal/service/sys_param_service.h"

#include <gtest/gtest.h>

#include "tests/internal/service/params/env.h"

namespace tarvik {
namespace {

using testparams::Env;

class SysParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    env_ = std::make_unique<Env>();
    ASSERT_TRUE(env_->dbs.ok());
    env_->Exec(*env_->dbs.sys,
               "CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, keyvalue1 TEXT, "
               "keyvalue2 TEXT, KETERANGAN TEXT)");
    svc_ = std::make_shared<service::SysParamService>(env_->cfg, env_->pool);
  }
  // REPLACE puts a whole new row in place of the old one, so the columns not named here, keyvalue1
  // among them, go back to NULL. The service is not told about the change.
  void Set(const std::string& key, database::Param base, database::Param v2) {
    auto r =
        env_->dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue, keyvalue2) VALUES (?, ?, ?)", key, base, v2);
    ASSERT_TRUE(r) << r.error().Message();
  }
  std::unique_ptr<Env> env_;
  std::shared_ptr<service::SysParamService> svc_;
};

struct ColumnCase {
  const char* name;
  std::optional<std::string> index;  // keyvalue of SYS_INDEX_MY_ID; nullopt: no such row
  database::Param base, v2;
  std::string want;
};

// The column follows the index row, trimmed and read as a number; 0, a negative number, text or no
// row at all mean keyvalue. A NULL or blank keyvalue2 also falls back to keyvalue, but a value
// that is used keeps its own blanks.
TEST_F(SysParamTest, ReadsInstallationColumnWithFallback) {
  // clang-format off
  const std::vector<ColumnCase> cases = {
      {"index 2 reads keyvalue2", "2", "TIDAK", "YA", "YA"},
      {"index with blanks", " 2 ", "TIDAK", "YA", "YA"},
      {"blank keyvalue2 falls back", "2", "TIDAK", "   ", "TIDAK"},
      {"null keyvalue2 falls back", "2", "TIDAK", nullptr, "TIDAK"},
      {"both null is empty", "2", nullptr, nullptr, ""},
      {"value keeps its blanks", "2", "TIDAK", " YA ", " YA "},
      {"index 0 reads keyvalue", "0", "TIDAK", "YA", "TIDAK"},
      {"negative index reads keyvalue", "-2", "TIDAK", "YA", "TIDAK"},
      {"text index reads keyvalue", "dua", "TIDAK", "YA", "TIDAK"},
      {"blank index reads keyvalue", "  ", "TIDAK", "YA", "TIDAK"},
      {"no index row reads keyvalue", std::nullopt, "TIDAK", "YA", "TIDAK"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the table drops the previous index row, which the case without an index depends on.
    env_->Exec(*env_->dbs.sys, "DELETE FROM sys_mysysid");
    if (c.index) Set("SYS_INDEX_MY_ID", *c.index, nullptr);
    Set("LBI_X", c.base, c.v2);
    // The cases share one service and one key, so without this the answer cached by the previous
    // case would come back.
    svc_->Refresh("LBI_X");
    EXPECT_EQ(svc_->GetVal("LBI_X"), c.want);
  }
}

TEST_F(SysParamTest, CacheServesUntilRefreshOrClear) {
  Set("SYS_INDEX_MY_ID", "2", nullptr);
  Set("LBI_SANDI_BANK", "600001", nullptr);
  Set("LBI_EMPTY", nullptr, nullptr);
  EXPECT_EQ(svc_->GetVal(" LBI_SANDI_BANK "), "600001");
  EXPECT_EQ(svc_->GetVal("LBI_EMPTY"), "");
  Set("LBI_SANDI_BANK", "600002", nullptr);
  Set("LBI_EMPTY", "ISI", nullptr);
  // Blanks around the key share the entry; an empty answer of a real row is cached too.
  EXPECT_EQ(svc_->GetVal("LBI_SANDI_BANK"), "600001");
  EXPECT_EQ(svc_->Get("LBI_EMPTY"), "");

  // Refresh works on a single key: LBI_SANDI_BANK moves on to 600002 while LBI_EMPTY still answers
  // from the cache, although its row now holds ISI.
  svc_->Refresh("  LBI_SANDI_BANK");
  EXPECT_EQ(svc_->GetVal("LBI_SANDI_BANK"), "600002");
  EXPECT_EQ(svc_->GetVal("LBI_EMPTY"), "");

  Set("LBI_SANDI_BANK", "600003", "600004");
  ASSERT_TRUE(svc_->ClearCache());
  EXPECT_EQ(svc_->GetVal("LBI_SANDI_BANK"), "600004");
  EXPECT_EQ(svc_->GetVal("LBI_EMPTY"), "ISI");
  // The reload cached every row: a change now goes unseen again.
  Set("LBI_EMPTY", "LAIN", nullptr);
  EXPECT_EQ(svc_->GetVal("LBI_EMPTY"), "ISI");
}

// A key without a row answers with an empty string that is not cached, unlike the empty value of
// an existing row, so the row is found as soon as it is added.
TEST_F(SysParamTest, MissingKeyIsReadAgainEachTime) {
  EXPECT_EQ(svc_->GetVal("APP_BARU"), "");
  EXPECT_EQ(svc_->GetVal("   "), "");
  Set("APP_BARU", "YA", nullptr);
  EXPECT_EQ(svc_->GetVal("APP_BARU"), "YA");
}

// The two helpers are not opposites. Both ignore case and outer blanks, but an empty, NULL or
// unknown value such as Y is neither YA nor TIDAK, so IsYa is false and IsNotTidak is true.
TEST_F(SysParamTest, OnOffHelpers) {
  struct Case {
    database::Param value;
    bool ya, not_tidak;
  };
  const std::vector<Case> cases = {
      {"YA", true, true}, {" ya ", true, true},   {"Tidak", false, false}, {"TIDAK ", false, false},
      {"", false, true},  {nullptr, false, true}, {"Y", false, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    Set("OBX_FLAG", c.value, nullptr);
    svc_->Refresh("OBX_FLAG");
    EXPECT_EQ(svc_->IsYa("OBX_FLAG"), c.ya);
    EXPECT_EQ(svc_->IsNotTidak("OBX_FLAG"), c.not_tidak);
  }
}

// Index 7 points to a column the table does not have, and the empty answer must not stick. With
// index 1 the service reads keyvalue1, which Set leaves NULL, and falls back to A in keyvalue.
TEST_F(SysParamTest, UnknownInstallationColumnCachesNothing) {
  Set("SYS_INDEX_MY_ID", "7", nullptr);
  Set("LBI_X", "A", nullptr);
  EXPECT_EQ(svc_->GetVal("LBI_X"), "");
  Set("SYS_INDEX_MY_ID", "1", nullptr);
  EXPECT_EQ(svc_->GetVal("LBI_X"), "A");
}

TEST(SysParamDisconnected, AnswersEmptyAndClearFails) {
  auto cfg = std::make_shared<config::Manager>("", config::DefaultConfig());
  service::SysParamService svc(cfg, Env::Disconnected());
  // GetVal has no way to report an error and turns it into an empty string; ClearCache does report
  // it.
  EXPECT_EQ(svc.GetVal("LBI_X"), "");
  EXPECT_FALSE(svc.ClearCache());
}

}  // namespace
}  // namespace tarvik
