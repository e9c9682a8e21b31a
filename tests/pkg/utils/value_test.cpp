/*
 * Checks the conversions of database values and JSON values to numbers and text, the lookups of a
 * named column or field, and two text cleaners. ToFloat64 and ToString work on a single value, and
 * GetString and GetFloat64 find the value by name first. Much of the tables is about text and
 * bytes being treated differently: text is trimmed and loses its commas, while bytes are taken as
 * they are.
 */
#include "pkg/utils/value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pkg/utils/date.h"

namespace tarvik::utils {
namespace {

using database::Value;
using Json = nlohmann::json;

// Makes a JSON binary value, which the converters tell apart from a JSON string with the same
// characters.
Json Bytes(const std::string& s) { return Json::binary(std::vector<uint8_t>(s.begin(), s.end())); }

TEST(ValueTest, ToFloat64ReadsEveryKind) {
  struct Case {
    const char* name;
    double db_result;  // through database::Value
    // Text loses outer blanks and commas before parsing: " 1,500.25 " becomes 1500.25, and
    // "1.234,50" becomes 1.23450. Bytes are parsed unchanged, so a comma or a leading blank makes
    // them 0. Input that is no number also gives 0.
    Value db;
    // clang-format off
  } cases[] = {
      {"text with blanks and thousands", 1500.25, Value::Of(Value::Type::Text, " 1,500.25 ")},
      {"dotted thousands read as decimals", 1.2345, Value::Of(Value::Type::Text, "1.234,50")},
      {"bytes keep their commas", 0, Value::Of(Value::Type::Bytes, "1,500.25")},
      {"bytes keep their blanks", 0, Value::Of(Value::Type::Bytes, " 12")},
      {"bytes as they stand", 12.5, Value::Of(Value::Type::Bytes, "12.5")},
      {"decimal column", 1500, Value::Of(Value::Type::Decimal, "1500.00")},
      {"null", 0, Value::Null()},
      {"letters", 0, Value::Of(Value::Type::Text, "abc")},
      {"negative int", -7, Value::Int(-7)},
      {"unsigned", 18446744073709551615.0, Value::Uint(18446744073709551615ull)},
      {"double", 0.5, Value::Double(0.5)},
      {"exponent", 1.5e3, Value::Of(Value::Type::Text, "1.5e3")},
      {"date-time", 0, Value::Of(Value::Type::DateTime, "2024-01-31 10:20:30")},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ToFloat64(c.db), c.db_result) << c.name;

  // A number too large for a double becomes infinity with its sign, unlike unreadable text, which
  // becomes 0.
  EXPECT_TRUE(std::isinf(ToFloat64(Value::Of(Value::Type::Text, "1e400"))));
  EXPECT_LT(ToFloat64(Value::Of(Value::Type::Text, "-1e400")), 0);

  struct JsonCase {
    const char* name;
    Json v;
    // True gives 0 and not 1, and an array gives 0 as well.
    double want;
  } jcases[] = {
      {"text", " 1,500.25 ", 1500.25},
      {"bytes", Bytes("1,500.25"), 0},
      {"bytes blank", Bytes(" 12"), 0},
      {"null", nullptr, 0},
      {"bool", true, 0},
      {"int", -7, -7},
      {"unsigned", 42u, 42},
      {"float", 2.5, 2.5},
      {"array", Json::array({1, 2}), 0},
  };
  for (const auto& c : jcases) EXPECT_DOUBLE_EQ(ToFloat64(c.v), c.want) << c.name;
}

TEST(ValueTest, ToStringAndPlainTextForms) {
  struct Case {
    const char* name;
    Json v;
    // Floats use the shortest digits that read back the same. 123456 and 0.0001 are written
    // plainly, while 1234567 and 0.00001 switch to an exponent of at least two digits. Lists and
    // maps are written with blanks between the items, and map keys are sorted.
    std::string want;
    // clang-format off
  } cases[] = {
      {"bytes keep blanks", Bytes(" A "), " A "},
      {"text trimmed", " A ", "A"},
      {"seven-digit whole float", 1234567.0, "1.234567e+06"},
      {"six-digit whole float", 123456.0, "123456"},
      {"small float", 0.00001, "1e-05"},
      {"just above exponent", 0.0001, "0.0001"},
      {"half", 0.5, "0.5"},
      {"three", 3.0, "3"},
      {"shortest digits", 0.1 + 0.2, "0.30000000000000004"},
      {"null", nullptr, ""},
      {"true", true, "true"},
      {"negative int", -12, "-12"},
      {"unsigned", 18446744073709551615ull, "18446744073709551615"},
      {"list", Json::array({1, "a"}), "[1 a]"},
      {"map", Json{{"b", 2}, {"a", 1}}, "map[a:1 b:2]"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ToString(c.v), c.want) << c.name;

  EXPECT_EQ(ToString(Value::Of(Value::Type::Bytes, " A ")), " A ");
  EXPECT_EQ(ToString(Value::Of(Value::Type::Text, " A ")), "A");
  // A decimal column keeps its trailing zeros, because its text is not turned into a float.
  EXPECT_EQ(ToString(Value::Of(Value::Type::Decimal, "1500.00")), "1500.00");
  EXPECT_EQ(ToString(Value::Double(1234567)), "1.234567e+06");
  EXPECT_EQ(ToString(Value::Null()), "");
  // Date-times carry their zone, which ParseFlexibleDate reads back.
  std::string dt = ToString(Value::Of(Value::Type::DateTime, "2024-01-31 10:20:30.500000"));
  // The fraction .500000 loses its trailing zeros, and the zone follows after the blank.
  EXPECT_TRUE(dt.starts_with("2024-01-31 10:20:30.5 ")) << dt;
  auto back = ParseFlexibleDate(dt);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->String(), "2024-01-31 10:20:30 +0000 UTC");
}

TEST(ValueTest, GetStringAndGetFloat64ReadColumns) {
  auto cols = std::make_shared<database::Columns>();
  cols->names = {"Name", "Amount", "Empty"};
  database::Row row(cols, {Value::Of(Value::Type::Bytes, " A "), Value::Of(Value::Type::Text, "2,000"), Value::Null()});
  // Column names match whatever their case. GetString trims bytes too, unlike ToString, which
  // keeps " A " for the same value.
  EXPECT_EQ(GetString(row, "name"), "A");
  EXPECT_EQ(GetString(row, "missing"), "");
  EXPECT_EQ(GetString(row, "Empty"), "");
  // No row at all reads like a missing column: empty text here and 0 for numbers.
  EXPECT_EQ(GetString(nullptr, "Name"), "");
  EXPECT_DOUBLE_EQ(GetFloat64(row, "amount"), 2000);
  EXPECT_DOUBLE_EQ(GetFloat64(nullptr, "amount"), 0);

  Json obj{{"a", Bytes(" A ")}, {"n", " 3 "}, {"z", nullptr}};
  EXPECT_EQ(GetString(obj, "a"), "A");
  EXPECT_EQ(GetString(obj, "z"), "");
  // A JSON value that is no object has no fields, so the lookup gives the empty text.
  EXPECT_EQ(GetString(Json(), "a"), "");
  EXPECT_DOUBLE_EQ(GetFloat64(obj, "n"), 3);
  EXPECT_DOUBLE_EQ(GetFloat64(obj, "missing"), 0);
}

TEST(ValueTest, TextCleaningKeepsWholeCharacters) {
  // The literal is split because a hex escape takes in each hex digit that follows, and "b" is
  // one. Tab, line feed and carriage return are kept.
  EXPECT_EQ(RemoveControlChars("a\x07"
                               "b\tc\nd\r\x1f"),
            "ab\tc\nd\r");
  // "é" is two bytes: a cut inside it drops the whole character.
  EXPECT_EQ(CutUTF8("ab\xc3\xa9", 3), "ab");
  // The limit counts bytes: the two letters and the two bytes of "é" fit exactly into 4.
  EXPECT_EQ(CutUTF8("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

}  // namespace
}  // namespace tarvik::utils
