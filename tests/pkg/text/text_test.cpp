/*
 * Covers the small string helpers for trimming, case, digits and shortening. Trimming and case
 * work on ASCII alone and must pass other bytes through, while the two cutting functions
 * understand UTF-8 and never split a character. Inputs outside ASCII are written as byte escapes,
 * which keeps the byte counts in the cases visible.
 */
#include "pkg/text/text.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tarvik::text {
namespace {

TEST(TextTest, TrimRemovesAsciiSpaceOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\r\nYA\t", "YA"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no-break space is not ASCII space
  };
  for (const auto& c : cases) {
    // Called once with a string_view and once with a std::string, so both argument types are
    // covered.
    EXPECT_EQ(Trim(std::string_view(c.in)), c.want) << c.in;
    EXPECT_EQ(Trim(c.in), c.want) << c.in;
  }
}

TEST(TextTest, CaseMappingLeavesNonAsciiBytes) {
  struct Case {
    std::string in, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"Form01_A-z", "form01_a-z", "FORM01_A-Z"},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
    EXPECT_EQ(ToUpper(c.in), c.upper) << c.in;
  }
}

TEST(TextTest, EqualFoldIgnoresAsciiCaseOnly) {
  struct Case {
    std::string a, b;
    bool want;
  } cases[] = {
      {"", "", true},
      {"Ya", "YA", true},
      {"ya", "yah", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are not letters
      {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// The last input is an Arabic-Indic digit in UTF-8, which must not count as a digit.
TEST(TextTest, AllDigitsNeedsAtLeastOneDigit) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {{"", false}, {"202401", true}, {"2024 01", false}, {"-1", false}, {"\xd9\xa1", false}};
  for (const auto& c : cases) EXPECT_EQ(AllDigits(c.in), c.want) << c.in;
}

// The limit is in bytes. With a limit of 3, "ab\xc3\xa9" would be split inside its two-byte last
// character, so the cut falls back to 2 bytes.
TEST(TextTest, CutToBytesKeepsWholeCharacters) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {"ab\xc3\xa9", 3, "ab"},
      {"ab\xc3\xa9", 4, "ab\xc3\xa9"},
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutToBytes(c.in, c.max), c.want) << c.in << " " << c.max;
}

TEST(TextTest, CutToCharsCountsCharactersNotBytes) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {"ab\xc3\xa9x", 3, "ab\xc3\xa9"},
      {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 2, "\xe2\x82\xac\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80z", 1, "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutToChars(c.in, c.max), c.want) << c.in << " " << c.max;
    // The result has max characters, or all of them when the input is shorter.
    EXPECT_EQ(CharCount(c.want), std::min(c.max, CharCount(c.in))) << c.in;
  }
  // Characters of 1, 1, 2, 3 and 4 bytes: 11 bytes count as 5.
  EXPECT_EQ(CharCount("ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 5u);
}

}  // namespace
}  // namespace tarvik::text
