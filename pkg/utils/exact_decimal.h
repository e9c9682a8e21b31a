// Decimal numbers kept exact, as whole units of their scale ("-12.50" is -1250
// at scale 2): sums, comparisons and roundings come out as the database's
// DECIMAL arithmetic gives them, never through floating point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pkg/database/value.h"

namespace tarvik::utils {

struct ExactDecimal {
  __int128 units = 0;
  int scale = 0;
};

// The most digits a parsed number may carry: far inside __int128, with room for sums.
inline constexpr int kExactDigits = 36;

// An optional sign, digits and an optional point with digits; nullopt for any
// other text or more than kExactDigits digits.
std::optional<ExactDecimal> ParseExactDecimal(std::string_view text);

// The units at a scale not below the number's own.
__int128 RescaleUnits(const ExactDecimal& e, int scale);

// Rounded to `scale` places (halves away from zero, as the database stores a
// decimal in a narrower column), as units of that scale.
__int128 RoundUnits(const ExactDecimal& e, int scale);

// "-12.50" for -1250 at scale 2.
std::string FormatUnits(__int128 units, int scale);

// The SUM of a column's values as the database gives it for a DECIMAL or
// integer column: exact, NULL while no value but NULL was added. A double
// adds its shortest decimal text.
class ExactSum {
 public:
  // False (and nothing added) for a value that is no number.
  bool Add(const database::Value& v);
  bool Add(const ExactDecimal& e);
  bool IsNull() const { return null_; }
  // 0 while NULL.
  const ExactDecimal& Sum() const { return sum_; }

 private:
  ExactDecimal sum_;
  bool null_ = true;
};

}  // namespace tarvik::utils
