// The value rules of the SLIK text files and the reading of the regulator's error file.
#include <gtest/gtest.h>

#include "internal/service/slik/etlerr_parser.h"
#include "internal/service/slik/slik_exchange.h"

namespace tarvik::service::slik {
namespace {

using database::Value;
using T = Value::Type;

TEST(SlikTxtRules, FormatByType) {
  struct Case {
    Value v;
    std::string type, want;
  };
  // clang-format off
  const Case cases[] = {
      {Value::Null(), "string", ""},
      {Value::Null(), "decimalkoma", ""},
      {Value::Of(T::Decimal, "12.50"), "decimalkoma", "12,50"},
      {Value::Of(T::Text, "12.5"), "DECIMALKOMA", "12,50"},
      {Value::Of(T::Text, ""), "decimalkoma", "0,00"},
      {Value::Of(T::Text, "abc"), "decimalkoma", "abc"},
      {Value::Of(T::Text, "1.5x"), "decimalkoma", "1,5x"},
      {Value::Of(T::Decimal, "12.75"), "number", "12"},
      {Value::Int(1600000), "number", "1600000"},
      {Value::Of(T::Text, "100.00"), "string", "100"},
      {Value::Of(T::Text, " 100.50 "), "string", "100.50"},
      {Value::Of(T::Date, "2024-01-31"), "date", "20240131"},
      {Value::Of(T::DateTime, "2024-01-31 10:11:12"), "date", "20240131"},
      {Value::Of(T::Text, "0000-00-00"), "date", ""},
      {Value::Of(T::Text, "31/01/2024"), "date", "31/01/2024"},
      {Value::Of(T::Text, "2024-1-5"), "date", "2024-1-5"},
      // A separator or line break inside a value would split the record.
      {Value::Of(T::Text, "JL. A|B\r\nRT 1"), "string", "JL. A B  RT 1"},
      {Value::Of(T::Text, "x|"), "string", "x "},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(FormatSlikByType(c.v, c.type), c.want) << c.v.Text() << " as " << c.type;
}

// A row is sent unless its flag plainly says no: zero in a numeric or text form, F or FALSE, with
// surrounding spaces ignored. NULL and empty text count as yes, so rows whose flag was never
// filled in still go out.
TEST(SlikTxtRules, SendFlag) {
  struct Case {
    Value v;
    bool active;
  };
  const Case cases[] = {
      {Value::Null(), true},
      {Value::Int(0), false},
      {Value::Int(1), true},
      {Value::Double(0), false},
      {Value::Of(T::Text, "0"), false},
      {Value::Of(T::Decimal, "0.00"), false},
      {Value::Of(T::Text, " F "), false},
      {Value::Of(T::Text, "FALSE"), false},
      {Value::Of(T::Text, "Y"), true},
      {Value::Of(T::Text, ""), true},
      {Value::Of(T::Text, "1"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStatusKirimActive(c.v), c.active) << c.v.Text();
}

TEST(SlikTxtRules, DaysInMonthAndPeriode) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  // 1900 divides by 100 but not by 400, so it is no leap year, although it divides by 4.
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  // Month 0 answers 31 instead of failing, the length of the December before January.
  EXPECT_EQ(DaysInMonth(2024, 0), 31);
  EXPECT_EQ(DaysInMonth(2024, 1), 31);
  for (const char* ok : {"202402", "199912"}) EXPECT_TRUE(CheckPeriode(ok)) << ok;
  // Four of these have the right length of six, so length alone is not enough: the characters must
  // be digits and the month must lie between 01 and 12. The message repeats the rejected text as
  // given.
  for (const char* bad : {"2024", "202413", "202400", "2024-0", "../../", "20240a"})
    EXPECT_EQ(CheckPeriode(bad).error().Message(), std::string("periode tidak valid: ") + bad);
}

// The code must stand apart from other letters and digits, so errorsd01 names no segment while
// errors_d01 does. With two codes the first wins, and the answer is in upper case. F02 and K01
// give an empty result, as they are not among the segments with an error file.
TEST(EtlerrParser, SegmentFromTheFileName) {
  struct Case {
    const char* name;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {"errors_d01-feb.txt", "D01"},
      {"0103.600123.2024.02.F01.1.txt", "F01"},
      {"x-a01_y.txt", "A01"},
      {"d01_f01.txt", "D01"},
      {"errors_f02.txt", ""},
      {"k01.txt", ""},
      {"errorsd01.txt", ""},
      {" m01 .txt", "M01"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(DetectEtlerrSegment(c.name), c.want) << c.name;
}

TEST(EtlerrParser, RecordsKeepTheirOwnErrors) {
  const auto* d01 = FindEtlerrSegment("D01");
  ASSERT_NE(d01, nullptr);
  ASSERT_EQ(d01->columns.size(), 38u);
  std::string file =
      "ERROR|E0|before any record\r\n"
      "ERROR ROW\r\n"
      "RECORD|7|C1|1|NIK1\r\n"
      "ERROR|E1|message|with|bars\r\n"
      "ERROR|E2\r\n"
      "RECORD|x|C2\n"
      "RECORD|9| C3 \n"
      "ERROR|E3|third\n"
      "something else\n"
      "END ERROR ROW\n";
  auto recs = ParseEtlerrContent(file, *d01);
  // Three RECORD lines give two records, since the one with row number 9 directly follows another
  // that has no error yet.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].RowNum, 7);
  ASSERT_EQ(recs[0].Errors.size(), 3u);
  // E0 stood before any RECORD line; it is held and becomes the first error of the next record.
  EXPECT_EQ(recs[0].Errors[0].Code, "E0");
  // Only the first two bars split an ERROR line; later ones belong to the message.
  EXPECT_EQ(recs[0].Errors[1].Message, "message|with|bars");
  EXPECT_EQ(recs[0].Errors[2].Code, "E2");
  EXPECT_EQ(recs[0].Errors[2].Message, "");
  // A record keeps its key alone, not the other columns of its line.
  EXPECT_EQ(recs[0].Fields, (std::vector<std::pair<std::string, std::string>>{{"cif", "C1"}}));
  // Two RECORD lines in a row: the second is passed over and the error goes to the first.
  EXPECT_FALSE(recs[1].RowNum.has_value());
  // The row number "x" is not numeric, so the record has none, but it is kept with its key C2.
  EXPECT_EQ(recs[1].Fields[0].second, "C2");
  ASSERT_EQ(recs[1].Errors.size(), 1u);
  EXPECT_EQ(recs[1].Errors[0].Message, "third");
}

// A record is kept only once an error follows it. In the third case record 1 has its error, so
// record 2 opens a new one; record 3 comes before record 2 has any, is passed over, and the last
// error goes to 2, giving rows 1 and 2.
TEST(EtlerrParser, RecordsWithoutAnErrorAreNotKept) {
  const auto* d01 = FindEtlerrSegment("D01");
  ASSERT_NE(d01, nullptr);
  struct Case {
    const char* file;
    std::vector<int64_t> rows;  // row numbers of the records kept
  } cases[] = {
      {"RECORD|1|C1\nRECORD|2|C2\n", {}},
      {"RECORD|1|C1\nERROR|E|x\nRECORD|2|C2\n", {1}},
      {"RECORD|1|C1\nERROR|E|x\nRECORD|2|C2\nRECORD|3| C3 \nERROR|E|y\n", {1, 2}},
      {"ERROR|E|x\n", {}},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> rows;
    // A record kept without a row number would show as -1, which no case expects.
    for (const auto& r : ParseEtlerrContent(c.file, *d01)) rows.push_back(r.RowNum.value_or(-1));
    EXPECT_EQ(rows, c.rows) << c.file;
  }
  EXPECT_TRUE(ParseEtlerrContent("ERROR ROW\nEND ERROR ROW\n", *d01).empty());
}

}  // namespace
}  // namespace tarvik::service::slik
