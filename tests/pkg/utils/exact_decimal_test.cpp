// Exact decimal sums and roundings against the database's own figures for the
// same values (SUM of a DECIMAL column, a decimal stored into a narrower one).
#include "pkg/utils/exact_decimal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik::utils {
namespace {

using database::Value;

// A refused value fails the running test. A sum that met no number prints as NULL, which keeps an
// empty or all-null list apart from a total of zero.
std::string SumOf(const std::vector<Value>& values) {
  ExactSum s;
  for (const auto& v : values) EXPECT_TRUE(s.Add(v));
  return s.IsNull() ? "NULL" : FormatUnits(s.Sum().units, s.Sum().scale);
}

TEST(ExactDecimal, SumsAsTheDatabaseDoes) {
  using T = Value::Type;
  struct Case {
    std::vector<Value> values;
    const char* want;
  };
  // The result carries the longest fraction among its operands: -12.5 + 3 + 0.125 comes out with
  // three decimals as -9.375, and the carry into a 21st whole digit keeps its .00.
  for (const auto& c : std::vector<Case>{
           {{}, "NULL"},
           {{Value::Null(), Value::Null()}, "NULL"},
           // Through doubles: 0.30000000000000004.
           {{Value::Of(T::Decimal, "0.10"), Value::Of(T::Decimal, "0.20")}, "0.30"},
           {{Value::Of(T::Decimal, "1000000.50"), Value::Null(), Value::Of(T::Decimal, "2000000.25")}, "3000000.75"},
           {{Value::Of(T::Decimal, "-12.5"), Value::Int(3), Value::Of(T::Decimal, "0.125")}, "-9.375"},
           {{Value::Of(T::Decimal, "99999999999999999999.99"), Value::Of(T::Decimal, "0.01")},
            "100000000000000000000.00"},
           {{Value::Double(0.5), Value::Of(T::Decimal, "1.25")}, "1.75"},
       })
    EXPECT_EQ(SumOf(c.values), c.want);
  // One sum takes both refused texts, so the null check after them shows that a failed Add leaves
  // no trace in it.
  ExactSum s;
  EXPECT_FALSE(s.Add(Value::Of(T::Text, "12,5")));
  EXPECT_FALSE(s.Add(Value::Of(T::Text, "1e3")));
  EXPECT_TRUE(s.IsNull());
}

TEST(ExactDecimal, RoundsHalvesAwayFromZero) {
  struct Case {
    const char* text;
    int scale;
    const char* want;
  };
  // 1.005 has no exact double and is stored slightly below, so rounding through one would give
  // 1.00; here the digits decide. In 1.004999 the first dropped digit is 4, so the nines after it
  // carry nothing.
  for (const auto& c : std::vector<Case>{{"1.005", 2, "1.01"},
                                         {"-1.005", 2, "-1.01"},
                                         {"1.004999", 2, "1.00"},
                                         {"2.5", 0, "3"},
                                         {"-2.5", 0, "-3"},
                                         {"7", 2, "7.00"},
                                         {"0.004", 2, "0.00"}}) {
    auto e = ParseExactDecimal(c.text);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(FormatUnits(RoundUnits(*e, c.scale), c.scale), c.want) << c.text;
  }
  // The last text is nothing but digits, 37 of them, so only its length can get it refused.
  for (const char* bad : {"", "-", ".", "1.2.3", " 1", "1 ", "0x10", "1234567890123456789012345678901234567"})
    EXPECT_FALSE(ParseExactDecimal(bad)) << bad;
}

}  // namespace
}  // namespace tarvik::utils
