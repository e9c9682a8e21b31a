// Fixed-point text from the digits against printf of the double read from the
// same text: equal wherever the digits decide, and no answer where they don't.
#include "pkg/utils/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvik::utils {
namespace {

using database::Value;

// What the text files printed before: printf of strtod.
std::string ThroughDouble(const std::string& text, int places) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", places, std::strtod(text.c_str(), nullptr));
  return buf;
}

std::optional<std::string> Fixed(std::string_view text, int places, char point = '.') {
  std::string out = "x";
  if (!AppendFixed(out, text, places, point)) {
    EXPECT_EQ(out, "x") << text;
    return std::nullopt;
  }
  return out.substr(1);
}

TEST(DecimalText, ReadsPlainDecimalsOnly) {
  struct Case {
    std::string text;
    bool ok;
    bool negative;
    std::string whole, fraction;
  };
  // clang-format off
  const Case cases[] = {
      {"0", true, false, "", ""},      {"-0.000", true, true, "", ""}, {"+007.500", true, false, "7", "5"},
      {"5.", true, false, "5", ""},    {".05", true, false, "", "05"}, {"-120.0", true, true, "120", ""},
      {"", false, false, "", ""},      {".", false, false, "", ""},    {"-", false, false, "", ""},
      {" 1", false, false, "", ""},    {"1 ", false, false, "", ""},   {"1e5", false, false, "", ""},
      {"1,000", false, false, "", ""}, {"--1", false, false, "", ""},  {"1.2.3", false, false, "", ""},
      {"0x1", false, false, "", ""},   {"inf", false, false, "", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto d = ReadPlainDecimal(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (!d) continue;
    EXPECT_EQ(d->negative, c.negative) << c.text;
    EXPECT_EQ(d->whole, c.whole) << c.text;
    EXPECT_EQ(d->fraction, c.fraction) << c.text;
  }
}

// The web's editors and the server's imports read typed amounts by one table of cases.
TEST(DecimalText, ReadsTypedAmountsAsTheWebDoes) {
  std::ifstream in(TARVIK_SOURCE_DIR "/web/src/lib/amountCases.json");
  ASSERT_TRUE(in) << "web/src/lib/amountCases.json";
  auto cases = nlohmann::json::parse(in);
  ASSERT_FALSE(cases["read"].empty());
  for (const auto& c : cases["read"]) {
    auto got = ReadTypedAmount(c[0].get<std::string>());
    EXPECT_EQ(got.value_or("(refused)"), c[1].get<std::string>()) << c[0];
  }
  for (const auto& typed : cases["refused"]) EXPECT_FALSE(ReadTypedAmount(typed.get<std::string>())) << typed;
}

TEST(DecimalText, RoundsAsTheDoubleDid) {
  struct Case {
    std::string text;
    int places;
    std::optional<std::string> want;  // nullopt: the digits cannot decide
  };
  // clang-format off
  const Case cases[] = {
      {"0", 2, "0.00"},
      {"-0", 2, "-0.00"},
      {"-0", 0, "-0"},
      {"-0.001", 2, "-0.00"},
      {"-0.004", 0, "-0"},
      {"1500", 2, "1500.00"},
      {"1500.00", 0, "1500"},
      {"+5", 2, "5.00"},
      {".5", 2, "0.50"},
      {"-.5", 2, "-0.50"},
      {"9.996", 2, "10.00"},
      {"-9.996", 2, "-10.00"},
      {"99.9951", 2, "100.00"},
      {"0.994999", 2, "0.99"},
      {"999999999999.996", 2, "1000000000000.00"},
      {"0.49", 0, "0"},
      {"0.51", 0, "1"},
      {"-9.5001", 0, "-10"},
      {"1234567890123.45", 2, "1234567890123.45"},
      {"123456789012345", 0, "123456789012345"},
      {"0.000000000000001", 2, "0.00"},
      {"00012.3400", 2, "12.34"},
      // Exactly halfway: the double's binary value decides (9.995 is stored a
      // little below, 0.125 exactly, 0.115 a little above).
      {"9.995", 2, std::nullopt},
      {"0.125", 2, std::nullopt},
      {"0.115", 2, std::nullopt},
      {"2.5", 0, std::nullopt},
      {"-0.5000", 0, std::nullopt},
      // More digits than a double carries, read or written.
      {"12345678901234.56", 2, std::nullopt},
      {"99999999999999.9", 2, std::nullopt},
      {"9007199254740993", 0, std::nullopt},
      {"12345678901234567890.12", 2, std::nullopt},
      {"0.0049999999999999999", 2, std::nullopt},
      {"0.0000000000000001", 2, std::nullopt},
      // No plain decimal.
      {"", 2, std::nullopt},
      {"1e5", 2, std::nullopt},
      {" 5", 2, std::nullopt},
      {"abc", 2, std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = Fixed(c.text, c.places);
    EXPECT_EQ(got, c.want) << c.text << " places " << c.places;
    if (got) {
      EXPECT_EQ(*got, ThroughDouble(c.text, c.places)) << c.text;
    }
  }
  EXPECT_EQ(Fixed("-1234.5", 2, ','), "-1234,50");
  EXPECT_EQ(Fixed("7", 0, ','), "7");
}

// Random texts of every length up to 18 whole and 8 decimal digits, many of
// them on a rounding edge: whatever the digits decide equals printf of the
// double, and they decide for every value of up to 13 whole digits with cents.
TEST(DecimalText, AgreesWithTheDoubleOnRandomTexts) {
  std::mt19937_64 rng(20260101);
  auto digit = [&](int lo) { return static_cast<char>('0' + lo + static_cast<int>(rng() % (10 - lo))); };
  int decided = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text = rng() % 3 == 0 ? "-" : "";
    int whole = static_cast<int>(rng() % 19), frac = static_cast<int>(rng() % 9);
    for (int k = 0; k < whole; ++k) text += digit(k == 0 && whole > 1 ? 1 : 0);
    if (whole == 0) text += "0";
    if (frac > 0) {
      text += '.';
      for (int k = 0; k < frac; ++k) text += digit(0);
      // Often a tail right at, or next to, a rounding edge.
      if (rng() % 2 == 0 && frac >= 3) text.replace(text.size() - 2, 2, rng() % 2 ? "50" : (rng() % 2 ? "49" : "51"));
      if (rng() % 4 == 0 && frac >= 2) text.replace(text.size() - frac, 2, "99");
    }
    for (int places : {0, 2}) {
      auto got = Fixed(text, places);
      if (got) {
        ++decided;
        ASSERT_EQ(*got, ThroughDouble(text, places)) << text << " places " << places;
      }
    }
    if (whole <= 13 && frac <= 2) {
      EXPECT_TRUE(Fixed(text, 2).has_value()) << text;
    }
  }
  EXPECT_GT(decided, 100000);
}

TEST(DecimalText, ValuesGiveTheTextToFloat64Reads) {
  auto of = [](const Value& v, int places) -> std::optional<std::string> {
    std::string out;
    if (!AppendFixedOf(out, v, places)) return std::nullopt;
    return out;
  };
  EXPECT_EQ(of(Value::Of(Value::Type::Decimal, "-12.346"), 2), "-12.35");
  EXPECT_EQ(of(Value::Of(Value::Type::Decimal, " 5.00"), 2), std::nullopt);  // read as it stands
  EXPECT_EQ(of(Value::Of(Value::Type::Text, " 1,234.5 "), 2), "1234.50");    // trimmed, commas dropped
  EXPECT_EQ(of(Value::Int(-42), 2), "-42.00");
  EXPECT_EQ(of(Value::Int(9007199254740993), 0), std::nullopt);
  EXPECT_EQ(of(Value::Double(1.5), 2), std::nullopt);
  EXPECT_EQ(of(Value::Null(), 2), std::nullopt);
}

}  // namespace
}  // namespace tarvik::utils
