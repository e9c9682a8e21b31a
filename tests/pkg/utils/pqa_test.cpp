/*
 * Checks that IsPQAGen2 first goes by the variant texts, ignoring case and blanks, and otherwise
 * by whether the named schema holds a history table.
 */
#include "pkg/utils/pqa.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::utils {
namespace {

TEST(PqaTest, VariantTextsDecideWithoutQuery) {
  // A null connection is accepted; without a matching text the answer is then false.
  EXPECT_TRUE(IsPQAGen2(nullptr, "", {"", "  PQA GEN2  "}));
  EXPECT_TRUE(IsPQAGen2(nullptr, "", {"pqa Gen 2"}));
  EXPECT_FALSE(IsPQAGen2(nullptr, "core", {"PQA Gen 1"}));
  EXPECT_FALSE(IsPQAGen2(nullptr, "", {}));
}

TEST(PqaTest, HistoryTablesMarkTheSecondGeneration) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  EXPECT_FALSE(IsPQAGen2(dbs.main.get(), dbs.main_name, {"PQA Gen 1"}));
  EXPECT_FALSE(IsPQAGen2(dbs.main.get(), "", {"PQA Gen 1"}));
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE tabung_history (id INT)"));
  EXPECT_TRUE(IsPQAGen2(dbs.main.get(), dbs.main_name, {"PQA Gen 1"}));
  // The table exists in the main schema, so asking about the other one still gives false.
  EXPECT_FALSE(IsPQAGen2(dbs.main.get(), dbs.sys_name, {"PQA Gen 1"}));
}

}  // namespace
}  // namespace tarvik::utils
