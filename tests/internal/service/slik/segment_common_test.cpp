// The builders read a date column's day without the local zone lookup of its
// full text; the day must be the one that text begins with, or a loan's
// realisation month and its collateral dates change with the shortcut.
#include <memory>
#include <set>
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
      if (from_day) {
        EXPECT_EQ(from_day->DateText(), from_full->DateText()) << full;
      }
    }
}

// A collateral's texts live in one block of the item: every field reads its
// own column, trimmed, short or long, after the items have moved (a vector of
// them growing); the amounts read their own columns.
TEST(PreloadA01, ItemsKeepTheirColumnsTextsWhenMoved) {
  const std::set<int> kAmounts = {12, 13, 14, 15, 16, 21, 28, 29, 36};
  auto cols = std::make_shared<database::Columns>();
  std::vector<LoanRow> rows;
  for (int n = 0; n < 40; ++n) {
    std::vector<Value> vals = {Value::Of(Value::Type::Text, "rek")};  // a leading column the read skips
    for (int i = 0; i < 38; ++i) {
      if (kAmounts.contains(i))
        vals.push_back(Value::Double(n + i / 100.0));
      else
        vals.push_back(Value::Of(Value::Type::Text, " " + std::to_string(n) + "-" + std::to_string(i) +
                                                        std::string(i == 24 ? 40 : 0, 'x') + " "));
    }
    rows.emplace_back(cols, std::move(vals));
  }
  std::vector<PreloadA01Item> items;
  for (const auto& r : rows) items.push_back(A01ItemFromRow(r, 1));
  for (int n = 0; n < 40; ++n) {
    const PreloadA01Item& g = items[n];
    auto want = [&](int i) { return std::to_string(n) + "-" + std::to_string(i) + std::string(i == 24 ? 40 : 0, 'x'); };
    EXPECT_EQ(g.TglReg(), want(0));
    EXPECT_EQ(g.SlikAgunanID(), want(1));
    EXPECT_EQ(g.Kab(), want(11));
    EXPECT_EQ(g.TglNilaiLjk(), want(17));
    EXPECT_EQ(g.Ket(), want(24));
    EXPECT_EQ(g.BktMlk(), want(27));
    EXPECT_EQ(g.TglNilaiInd(), want(30));
    EXPECT_EQ(g.Dia(), want(37));
    EXPECT_DOUBLE_EQ(g.Njop, n + 0.12);
    EXPECT_DOUBLE_EQ(g.AgPnl, n + 0.16);
    EXPECT_DOUBLE_EQ(g.PrsPari, n + 0.36);
  }
}

}  // namespace
}  // namespace tarvik::service::slik
