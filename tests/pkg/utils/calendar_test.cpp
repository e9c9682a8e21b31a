/*
 * Checks two calendar helpers, the length of a month and the YYYYMM period before a given one,
 * including input that names no month.
 */
#include "pkg/utils/calendar.h"

#include <gtest/gtest.h>

namespace tarvik::utils {
namespace {

TEST(Calendar, MonthLengthsFollowTheGregorianLeapRule) {
  struct Case {
    int year, month, days;
  } cases[] = {
      {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28},  {2000, 2, 29}, {2100, 2, 28},
      {2024, 1, 31}, {2024, 4, 30}, {2024, 12, 31}, {2024, 0, 0},  {2024, 13, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// January steps back to December of the year before, so 202401 gives 202312. Text that is not six
// digits with a month from 01 to 12 comes back unchanged.
TEST(Calendar, PreviousPeriodCrossesTheYearAndLeavesOtherTextAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"202401", "202312"}, {"202403", "202402"}, {"202412", "202411"}, {"000101", "000012"}, {"2024", "2024"},
      {"20241", "20241"},   {"abcd03", "abcd03"}, {"202400", "202400"}, {"202413", "202413"}, {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PreviousPeriod(in), want) << in;
}

}  // namespace
}  // namespace tarvik::utils
