// The builders read a date column's day without the local zone lookup of its
// full text; the day must be the one that text begins with, or a loan's
// realisation month and its collateral dates change with the shortcut.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/service/slik/segment_common.h"
#include "pkg/database/database.h"
#include "pkg/utils/date.h"

namespace tarvik::service::slik {
namespace {

using database::Value;

TEST(SegmentDay, IsTheDayTheColumnsTextBeginsWith) {
  struct Case {
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {Value::Of(Value::Type::Date, "2024-01-31"), "2024-01-31"},
      {Value::Of(Value::Type::DateTime, "2023-12-05 13:45:10"), "2023-12-05"},
      {Value::Of(Value::Type::DateTime, "2024-02-29 00:00:00.250000"), "2024-02-29"},
      // The server's zero date reads as the zero time, as the full text gives it.
      {Value::Of(Value::Type::Date, "0000-00-00"), "0001-01-01"},
      {Value::Of(Value::Type::Date, "2023-02-30"), "0001-01-01"},
      {Value::Of(Value::Type::Text, " 31/01/2024 "), "31/01/2024"},
      {Value::Null(), ""},
  };
  // Read by the name, and by the position the loan statement's columns are resolved to.
  auto by_name = std::make_shared<database::Columns>();
  by_name->names = {"no_rekening", "tgl_realisasi"};
  auto resolved = std::make_shared<database::Columns>(*by_name);
  seg::ResolveLoanFields(*resolved);
  for (const auto& c : cases)
    for (const auto& cols : {by_name, resolved}) {
      const LoanRow row(cols, {Value::Null(), c.value});
      const std::string day = seg::Day(row, "tgl_realisasi");
      EXPECT_EQ(day, c.want) << c.value.Text();
      // What the builders read before: the full text, cut to its day where it is a date.
      const std::string full = seg::Str(row, "tgl_realisasi");
      EXPECT_EQ(day, c.value.type() == Value::Type::Text || c.value.IsNull() ? full : full.substr(0, 10))
          << c.value.Text();
      // A loan's realisation month reads the same from either.
      const auto from_day = utils::ParseFlexibleDate(day), from_full = utils::ParseFlexibleDate(full);
      ASSERT_EQ(from_day.has_value(), from_full.has_value()) << full;
      if (from_day) EXPECT_EQ(from_day->DateText(), from_full->DateText()) << full;
    }
}

}  // namespace
}  // namespace tarvik::service::slik
