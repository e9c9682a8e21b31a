/*
 * Compares finished strings from the printf-style formatter with literals, then checks what an
 * error built from a format keeps of the error passed to it.
 */
#include <gtest/gtest.h>

#include "pkg/errors/format.h"

using namespace tarvik;

// A verb left without an argument becomes a visible marker, and the largest uint64_t under %d must
// not come out as -1.
TEST(Format, VerbsAsTheMessagesUseThem) {
  struct Case {
    std::string got, want;
  };
  Error cause("boom");
  // clang-format off
  std::vector<Case> cases = {
      {fmt::Sprintf("%s:%d", "a", 7), "a:7"},
      {fmt::Sprintf("%v %v %v", 1.5, true, Error("x")), "1.5 true x"},
      {fmt::Sprintf("%.2f%%", 12.345), "12.35%"},
      {fmt::Sprintf("%03d|%-4s|", 7, "ab"), "007|ab  |"},
      {fmt::Sprintf("%d", uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {fmt::Sprintf("%s %s", "only"), "only %!s(MISSING)"},
      {fmt::Sprintf("%q", "a\"b"), "\"a\\\"b\""},
      {fmt::Sprintf("%08x|%x", 0xabcu, 255), "00000abc|ff"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, ErrorfKeepsTheWrappedErrorAsCause) {
  Error inner = Error("denied", ErrorKind::Forbidden);
  Error e = fmt::Errorf("gagal %s: %w", "x", inner);
  EXPECT_EQ(e.Message(), "gagal x: denied");
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Message(), "denied");
  // Errorf is given no kind here, so Forbidden can only come from inner.
  EXPECT_TRUE(e.Is(ErrorKind::Forbidden));
  // Only %w links a cause; %v takes the same error merely as text.
  EXPECT_EQ(fmt::Errorf("plain %v", inner).Cause(), nullptr);
}
