/*
 * Checks that Result and Status convert to and from std::expected without losing the value, or the
 * error's message and kind. Static asserts settle which conversions exist at compile time; helpers
 * with a fail flag then make one success and one failure each for the test to read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "pkg/errors/error.h"

namespace tarvik {
namespace {

// A Result stands wherever a std::expected of the same kind did, both ways.
static_assert(std::is_convertible_v<Result<int>, std::expected<int, Error>>);
static_assert(std::is_convertible_v<std::expected<int, Error>, Result<int>>);
static_assert(std::is_convertible_v<std::expected<void, Error>, Status>);
static_assert(std::is_convertible_v<Result<int>, Result<long>>);

std::expected<int, Error> FromPlainExpected(bool fail) {
  if (fail) return std::unexpected(Error("tabel tidak ada", ErrorKind::NotFound));
  return 7;
}
Result<long> Widened(bool fail) {
  // A failure passes two conversions, into Result<int> here and into Result<long> on return,
  // before the test reads its message and kind.
  Result<int> r = FromPlainExpected(fail);
  return r;
}
Status Checked(bool fail) {
  if (fail) return Fail("ditolak", ErrorKind::Invalid);
  return {};
}
// A unique_ptr cannot be copied, so this compiles only while values are moved into the Result.
Result<std::unique_ptr<int>> Owned(bool fail) {
  if (fail) return Fail("kosong");
  return std::make_unique<int>(3);
}

TEST(Result, ConversionsCarryTheValueOrTheErrorWithItsKind) {
  EXPECT_EQ(Widened(false), 7L);
  auto widened = Widened(true);
  ASSERT_FALSE(widened);
  EXPECT_EQ(widened.error().Message(), "tabel tidak ada");
  EXPECT_EQ(widened.error().Kind(), ErrorKind::NotFound);

  EXPECT_TRUE(Checked(false));
  auto refused = Checked(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), ErrorKind::Invalid);

  auto owned = Owned(false);
  ASSERT_TRUE(owned);
  std::unique_ptr<int> taken = std::move(*owned);
  EXPECT_EQ(*taken, 3);
  EXPECT_EQ(Owned(true).error().Message(), "kosong");
}

}  // namespace
}  // namespace tarvik
