/*
 * Checks the rules that turn account data into interbank form values: dates, counterparty, kind
 * and relation codes, cleaned numbers, flags and progress. Most tests walk a table of inputs and
 * expected results, so a new case is one more row. The two date tests share a rule: a start later
 * than the period's month end becomes the due date, and the start moves back by the term in whole
 * months.
 */
#include "internal/service/lapbul/interbank_rules.h"

#include <gtest/gtest.h>

#include "pkg/utils/rounding.h"

namespace tarvik::service::lapbul::antarbank {
namespace {

// ASSERT macros need a function that returns void, so a bad period is recorded by EXPECT. Pass a
// valid YYYYMM, as the value is read right after.
report::Period Eom(const char* periode) {
  auto e = report::Period::Month(periode);
  EXPECT_TRUE(e.has_value());
  return *e;
}

TEST(InterbankRules, Form05DatesFallBackAndShiftAfterMonthEnd) {
  struct Case {
    const char *periode, *mulai, *reg, *jt, *start, *due;
  };
  // clang-format off
  const Case cases[] = {
      // Leap February: a start after the month end moves both dates back by the term.
      {"202402", "2024-03-15", "", "2024-06-15", "20231215", "20240315"},
      {"202402", "2024-03-15", "", "", "20240315", ""},
      {"202402", "2024-01-10", "", "2024-07-10", "20240110", "20240710"},
      {"202402", "2024-02-29", "", "2024-05-29", "20240229", "20240529"},  // on the month end: not later
      {"202402", "", "", "2024-06-15", "20240229", ""},                      // no start: the month end, no due date
      {"202402", "", "2024-01-05", "2024-04-05", "20240105", "20240405"},    // tgl_register stands in
      {"202401", "2024-1-5", "", "2024-06-01", "20240131", ""},              // unreadable start
      {"202401", "2024-01-05 00:00:00", "", "bad", "20240105", ""},          // unreadable due date
      // A day beyond the shorter month's end rolls into the next month.
      {"202401", "2024-05-31", "", "2024-08-31", "20240302", "20240531"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // In the first row the term is three months and the start lies after 29 February, so 20240315
    // becomes the due date and 20231215 the start. In the last, three months before 31 May is 31
    // February, two days past the leap month's end, hence 20240302.
    auto d = DatesForm05(c.mulai, c.reg, c.jt, Eom(c.periode));
    EXPECT_EQ(d.start, c.start) << c.mulai << " " << c.jt;
    EXPECT_EQ(d.due, c.due) << c.mulai << " " << c.jt;
  }
}

TEST(InterbankRules, Form13DatesAreDigitsDatesShiftedAfterMonthEnd) {
  struct Case {
    const char *periode, *mulai, *jt, *start, *due;
  };
  // clang-format off
  const Case cases[] = {
      {"202402", "2024-03-15", "2024-06-15", "20231215", "20240315"},
      {"202402", "2024-03-15", "", "20240315", ""},
      {"202401", "1899-12-30", "2024-06-15", "", "20240615"},
      {"202401", "2024-03-15 00:00:00", "2024-03-20", "20240315", "20240320"},  // term 0: no shift
      {"202401", "20240315", "20240615", "20240315", "20240615"},               // digits but no YYYY-MM-DD
      {"202401", "2024-03", "", "", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Unlike Form 05, an unusable start stays empty here instead of becoming the month end, and a
    // readable due date is still kept.
    auto d = DatesForm13(c.mulai, c.jt, Eom(c.periode));
    EXPECT_EQ(d.start, c.start) << c.mulai;
    EXPECT_EQ(d.due, c.due) << c.mulai;
  }
}

TEST(InterbankRules, CodesKindsRelationsAndCleaning) {
  struct Cp {
    const char *bank, *bpr, *want_bank, *want_bmpk;
  };
  for (const auto& c : std::initializer_list<Cp>{{"", "600123456", "600123", "00"},
                                                 {"008", "600123456", "008", ""},
                                                 {"", "123", "123", ""},
                                                 {"", "", "", ""}}) {
    // A given bank code wins and leaves the BMPK status empty. Without one, the nine-digit code is
    // cut to six digits with status 00, while 123 passes unchanged.
    auto got = CounterpartyForm05(c.bank, c.bpr);
    EXPECT_EQ(got.sandi_bank, c.want_bank) << c.bpr;
    EXPECT_EQ(got.status_bmpk, c.want_bmpk) << c.bpr;
  }
  EXPECT_EQ(KindForm13("30"), "02");
  EXPECT_EQ(KindForm13("20"), "01");
  EXPECT_EQ(KindForm13(""), "01");
  EXPECT_EQ(KindForm13("50"), "50");
  EXPECT_EQ(RelationForm13("3"), "11");
  EXPECT_EQ(RelationForm13("12"), "12");
  EXPECT_EQ(RelationForm13("13"), "20");
  EXPECT_EQ(RelationForm05("3"), "20");
  EXPECT_EQ(RelationForm05("1"), "12");
  EXPECT_EQ(CleanTextNum("ABP-001/23"), "ABP00123");
  EXPECT_EQ(CleanTextNum("ABP/07-001"), "ABP07001");
  EXPECT_EQ(DigitsDate("2024-03-15"), "20240315");
  EXPECT_EQ(DigitsDate("1899-12-30 00:00:00"), "");
  EXPECT_EQ(DigitsDate("2024-3-1"), "");
  // Counted in characters, not bytes: these three take five bytes in UTF-8.
  EXPECT_EQ(FirstChars("Ünïcödé", 3), "Ünï");
  EXPECT_EQ(utils::RoundHalfAway(1500.5), 1501);
  EXPECT_EQ(utils::RoundHalfAway(-2.5), -3);
  EXPECT_TRUE(FlagOn(" ya "));
  EXPECT_FALSE(FlagOn("Y"));
}

TEST(InterbankRules, Form05ProgressSpreadsSixtyPointsOverThePlacements) {
  struct Case {
    int64_t done, total, want;
  };
  for (auto c :
       std::vector<Case>{{1000, 2500, 59}, {2000, 2500, 83}, {2500, 2500, 95}, {1, 1, 95}, {1, 3, 55}, {0, 0, 35}}) {
    // 35 + 60 * done / total: 1000 of 2500 gives 35 + 24 = 59. A total of 0 must skip the division
    // and leaves 35.
    EXPECT_EQ(ProgressForm05(c.done, c.total), c.want) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul::antarbank
