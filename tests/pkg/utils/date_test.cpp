/*
 * Exercises the conversions between text, database values and DateTime. Periods and free-form
 * dates are parsed into a result that holds either a DateTime or an error message, and the cases
 * compare its text form or that message. The last test ties YmdOf to DateTimeOf, so both must
 * agree on the day wherever the value names one.
 */
#include "pkg/utils/date.h"

#include <gtest/gtest.h>

namespace tarvik::utils {
namespace {

TEST(DateTest, EndOfMonth) {
  struct Case {
    std::string period;
    std::string want;  // YYYY-MM-DD, or the error text
    bool ok;
    // clang-format off
  } cases[] = {
      {"202402", "2024-02-29", true},
      {"202302", "2023-02-28", true},
      {"202412", "2024-12-31", true},
      {"20240", "periode harus YYYYMM (6 digit)", false},
      {"202413", "format periode tidak valid: 202413", false},
      {"2024ab", "format periode tidak valid: 2024ab", false},
      {"2024 1", "format periode tidak valid: 2024 1", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = EndOfMonth(c.period);
    // Stops the test on a mismatch, since the branches below read the value or the error, and only
    // one of them is present.
    ASSERT_EQ(got.has_value(), c.ok) << c.period;
    if (c.ok) {
      EXPECT_EQ(got->DateText(), c.want) << c.period;
      // Month end means the start of the last day, 00:00:00, not its final second.
      EXPECT_EQ(got->hour + got->minute + got->second, 0);
      // Local midnight: the instant differs from UTC midnight by the zone offset.
      EXPECT_EQ(got->Instant(), LocalDateTime(got->year, got->month, got->day).Instant());
    } else {
      EXPECT_EQ(got.error().Message(), c.want) << c.period;
    }
  }
}

// The clock reading is kept as written, while the fraction, offset and zone are dropped:
// 10:20:30.5 +0700 WIB becomes 10:20:30 +0000 UTC, with no shift of seven hours. Impossible days
// such as 31/02/2024 are refused, not rolled over into March.
TEST(DateTest, ParseFlexibleDate) {
  struct Case {
    std::string text;
    std::string want;  // plain text form, or the error text
    bool ok;
    // clang-format off
  } cases[] = {
      {"2024-01-31 10:20:30.5 +0700 WIB", "2024-01-31 10:20:30 +0000 UTC", true},
      {"2024-01-31", "2024-01-31 00:00:00 +0000 UTC", true},
      {"  31/01/2024 ", "2024-01-31 00:00:00 +0000 UTC", true},
      {"31-01-2024", "2024-01-31 00:00:00 +0000 UTC", true},
      {"20240131", "2024-01-31 00:00:00 +0000 UTC", true},
      {"2024-01-31 7:05:09", "2024-01-31 07:05:09 +0000 UTC", true},
      {"2024-02-29", "2024-02-29 00:00:00 +0000 UTC", true},
      {"0000-00-00", "tanggal kosong atau 0000", false},
      {"   ", "tanggal kosong atau 0000", false},
      {"2024/01/31", "gagal mengenali format tanggal: 2024/01/31", false},
      {"31/02/2024", "gagal mengenali format tanggal: 31/02/2024", false},
      {"2023-02-29", "gagal mengenali format tanggal: 2023-02-29", false},
      {"2024-01-31 24:00:00", "gagal mengenali format tanggal: 2024-01-31 24:00:00", false},
      {"2024-1-31", "gagal mengenali format tanggal: 2024-1-31", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = ParseFlexibleDate(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? got->String() : got.error().Message(), c.want) << c.text;
  }
}

TEST(DateTest, PlainTextFormOfDateTime) {
  DateTime t = UtcDateTime(2024, 1, 31, 10, 20, 30);
  // Trailing zeros of the fraction are left out, so 120000000 nanoseconds print as .12, and the
  // offset of 25200 seconds prints as +0700.
  t.nanosecond = 120000000;
  t.offset_seconds = 7 * 3600;
  t.zone = "WIB";
  EXPECT_EQ(t.String(), "2024-01-31 10:20:30.12 +0700 WIB");
  EXPECT_EQ(t.Ymd(), "20240131");
}

}  // namespace
TEST(DateTest, YmdOfIsTheDayOfDateTimeOfAndNoDayForAnImpossibleDate) {
  using database::Value;
  using T = Value::Type;
  struct Case {
    Value v;
    // The value's type counts as well as its text: 2024-01-31 names a day as Date but not as Text.
    bool day;  // names a calendar day
  };
  // clang-format off
  const Case cases[] = {
      {Value::Of(T::Date, "2024-01-31"), true},
      {Value::Of(T::DateTime, "2024-02-29 23:59:59"), true},
      {Value::Of(T::DateTime, "1970-01-01 07:00:00.5"), true},
      {Value::Of(T::Date, "0000-00-00"), false},
      {Value::Of(T::DateTime, "0000-00-00 00:00:00"), false},
      {Value::Of(T::Date, "2023-02-29"), false},
      {Value::Of(T::Date, "24-01-01"), false},
      {Value::Of(T::Text, "2024-01-31"), false},
      {Value(), false},
  };
  // clang-format on
  for (const auto& c : cases) {
    // dt is read only in rows that name a day; for the others YmdOf must give nullopt.
    auto dt = DateTimeOf(c.v);
    // A file never carries the day of year 1 that DateTimeOf reads for no day.
    EXPECT_EQ(YmdOf(c.v), c.day ? std::optional<std::string>(dt->Ymd()) : std::nullopt) << c.v.Text();
  }
}

}  // namespace tarvik::utils
