/*
 * Pins down which tables a backup group names and in which order. A group name goes through
 * BackupTablesByType, which gives either a list of table names or an Invalid error that quotes the
 * name as typed. The lists are then compared with fixed names and with names rebuilt from the
 * layout maps, so a changed layout map shows up here as well.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/tablemap/backup_groups.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::tablemap {
namespace {

// An unknown group becomes an empty vector, which hides the error; tests that care about the error
// call BackupTablesByType directly.
std::vector<std::string> Tables(std::string_view group) {
  auto r = BackupTablesByType(group);
  if (!r) return {};
  return {r->begin(), r->end()};
}

TEST(BackupGroups, NamesAreMatchedAfterLowerCasingOnly) {
  struct Case {
    std::string name;
    std::string error;  // empty: the group is found
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"full", ""},
      {"FULL", ""},
      {"Full", ""},
      {"SCV", ""},
      {"lTbPr", ""},
      {"obox", "tipe backup tidak dikenal: obox"},
      {"scv ", "tipe backup tidak dikenal: scv "},
      {" full", "tipe backup tidak dikenal:  full"},
      {"", "tipe backup tidak dikenal: "},
      {"lapbul", "tipe backup tidak dikenal: lapbul"},
      {"SLIK_F01", "tipe backup tidak dikenal: SLIK_F01"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The brackets make outer spaces visible in a failure message, as in "[scv ]".
    SCOPED_TRACE("[" + c.name + "]");
    auto r = BackupTablesByType(c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value());
      EXPECT_FALSE(r->empty());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(r.error().Kind(), ErrorKind::Invalid);
    }
  }
  EXPECT_EQ(Tables("SCV"), Tables("scv"));
  // Equal data pointers show that both spellings refer to one stored list, not to two lists with
  // the same content.
  EXPECT_EQ(BackupTablesByType("full")->data(), BackupTablesByType("FULL")->data());
}

TEST(BackupGroups, ListTheirTablesInBackupOrder) {
  struct Case {
    std::string group;
    std::vector<std::string> tables;
  };
  const std::vector<Case> cases = {
      {"mapping",
       {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02", "lbi_2018_09", "lbi_2018_10", "lbi_2018_14", "lbi_2018_00_15"}},
      {"slik", {"slik_d01", "slik_d02", "slik_f01", "slik_f02", "slik_f06", "slik_p01", "slik_k01", "slik_m01"}},
      {"scv", {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tables(c.group), c.tables) << c.group;
}

TEST(BackupGroups, FollowTheLayoutMaps) {
  std::vector<std::string> lapbul_keys;
  for (const auto& [key, def] : LapbulTableDefs()) lapbul_keys.push_back(key);
  EXPECT_EQ(Tables("full"), lapbul_keys);
  EXPECT_EQ(lapbul_keys.front(), "lbi_2018_00");
  EXPECT_EQ(lapbul_keys.back(), "lbi_2018_19");

  auto pokok = Tables("pokok");
  // The bound 21 is a position in the map's walk order, so a layout added or removed ahead of
  // lbi_2018_00_21 shifts it.
  EXPECT_EQ(pokok, std::vector<std::string>(lapbul_keys.begin(), lapbul_keys.begin() + 21));
  EXPECT_EQ(pokok.back(), "lbi_2018_00_21");
  // Groups may overlap: lbi_2018_00_15 belongs to both of these.
  for (const char* g : {"pokok", "mapping"}) {
    auto t = Tables(g);
    EXPECT_NE(std::find(t.begin(), t.end(), "lbi_2018_00_15"), t.end()) << g;
  }

  std::vector<std::string> slik;
  // slik_a01 has a layout but stays out of the slik group.
  for (const auto& [key, def] : SlikTableDefs())
    if (def.Table != "slik_a01") slik.push_back(def.Table);
  EXPECT_EQ(Tables("slik"), slik);

  std::vector<std::string> scv;
  for (const auto& [key, def] : ScvTableDefs()) scv.push_back(def.Table);
  EXPECT_EQ(Tables("scv"), scv);
}

TEST(BackupGroups, AnnualReportGroupHoldsTheRealNamesOfAllForms) {
  auto ltbpr = Tables("ltbpr");
  std::vector<std::string> want;
  for (const auto& [key, def] : LtbprTableDefs()) want.push_back(def.Table);
  // These seven tables are added to the 22 that come from the layout map, which gives the 29
  // checked below.
  for (const char* pdf :
       {"ltbpr_A0305", "ltbpr_A0400", "ltbpr_A0503", "ltbpr_A0504", "ltbpr_C0100", "ltbpr_D0000", "ltbpr_F0000"})
    want.push_back(pdf);
  // Sorting both sides compares content without regard to order, yet a name listed twice still
  // fails because vectors keep repeats.
  std::vector<std::string> sorted_got = ltbpr;
  std::sort(sorted_got.begin(), sorted_got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted_got, want);
  EXPECT_EQ(ltbpr.size(), 29u);
  EXPECT_EQ(ltbpr.front(), "ltbpr_A0301");
  EXPECT_EQ(ltbpr.back(), "ltbpr_F0000");
  EXPECT_NE(std::find(ltbpr.begin(), ltbpr.end(), "ltbpr_A0506"), ltbpr.end());
}

}  // namespace
}  // namespace tarvik::tablemap
