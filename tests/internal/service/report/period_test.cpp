/*
 * Runs a table of texts through Period::Month or Period::Day and compares either every field of
 * the period read or the exact refusal. Month takes six digits only, while Day takes a full date
 * or a month, which it reads as that month's last day.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/service/report/period.h"

using tarvik::service::report::Period;

// A period is read once, by its shape; what it names is a real month or day,
// anything else is refused with the words the reports have always used.
TEST(Period, ReadsMonthsAndDaysAndRefusesWhatNamesNone) {
  struct Case {
    const char* text;
    bool daily;
    const char* ymd;  // empty: refused with `error`
    const char* iso;
    const char* yymmdd;
    const char* error;
  };
  // "+20241" has the six characters Month wants, so it gets past the length message and is refused
  // for its sign, which an ordinary integer parse would accept. Day has no separate length
  // message: the seven digits of "2024031" are refused as a bad format.
  const Case cases[] = {
      {"202402", false, "20240229", "2024-02-29", "240229", ""},
      {"202302", false, "20230228", "2023-02-28", "230228", ""},
      {"202412", false, "20241231", "2024-12-31", "241231", ""},
      {"202400", false, "", "", "", "format periode tidak valid: 202400"},
      {"202413", false, "", "", "", "format periode tidak valid: 202413"},
      {"2024a1", false, "", "", "", "format periode tidak valid: 2024a1"},
      {"+20241", false, "", "", "", "format periode tidak valid: +20241"},
      {"20241", false, "", "", "", "periode harus YYYYMM (6 digit)"},
      {"20240131", false, "", "", "", "periode harus YYYYMM (6 digit)"},
      {"", false, "", "", "", "periode harus YYYYMM (6 digit)"},
      {"20240315", true, "20240315", "2024-03-15", "240315", ""},
      {"20240229", true, "20240229", "2024-02-29", "240229", ""},
      {"202404", true, "20240430", "2024-04-30", "240430", ""},
      {"20240230", true, "", "", "", "format periode tidak valid: 20240230"},
      {"20230229", true, "", "", "", "format periode tidak valid: 20230229"},
      {"20241301", true, "", "", "", "format periode tidak valid: 20241301"},
      {"20240001", true, "", "", "", "format periode tidak valid: 20240001"},
      {"20240100", true, "", "", "", "format periode tidak valid: 20240100"},
      {"00000101", true, "", "", "", "format periode tidak valid: 00000101"},
      {"2024-3-1", true, "", "", "", "format periode tidak valid: 2024-3-1"},
      {"202413", true, "", "", "", "format periode tidak valid: 202413"},
      {"2024031", true, "", "", "", "format periode tidak valid: 2024031"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = c.daily ? Period::Day(c.text) : Period::Month(c.text);
    if (*c.ymd == '\0') {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().Message(), c.error);
      EXPECT_TRUE(p.error().Is(tarvik::ErrorKind::Invalid));
      continue;
    }
    ASSERT_TRUE(p) << p.error().Message();
    // The text stays as it was given, "202402", even though ymd becomes "20240229".
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->ymd, c.ymd);
    EXPECT_EQ(p->iso, c.iso);
    EXPECT_EQ(p->yymmdd, c.yymmdd);
    // Ties the numeric fields to the text: 2024 * 10000 + 2 * 100 + 29 is 20240229.
    EXPECT_EQ(p->year * 10000 + p->month * 100 + p->day, std::stoi(c.ymd));
  }
}
