/*
 * Does decimal arithmetic on 128-bit integers paired with a count of decimal places. Text is
 * parsed into units and scale, numbers are brought to a common scale before they are added, and
 * FormatUnits turns units back into text. ExactSum routes each database value through the same
 * parser or straight in as an integer.
 */
#include "pkg/utils/exact_decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tarvik::utils {

std::optional<ExactDecimal> ParseExactDecimal(std::string_view t) {
  ExactDecimal e;
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  int digits = 0;
  bool point = false;
  if (i == t.size()) return std::nullopt;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // Leading and trailing zeros count towards the limit too: "0.05" uses three digits and gives
    // units 5 at scale 2.
    if (c < '0' || c > '9' || ++digits > kExactDigits) return std::nullopt;
    e.units = e.units * 10 + (c - '0');
    if (point) ++e.scale;
  }
  if (digits == 0) return std::nullopt;
  if (neg) e.units = -e.units;
  return e;
}

__int128 RescaleUnits(const ExactDecimal& e, int scale) {
  __int128 u = e.units;
  for (int s = e.scale; s < scale; ++s) u *= 10;
  return u;
}

__int128 RoundUnits(const ExactDecimal& e, int scale) {
  if (e.scale <= scale) return RescaleUnits(e, scale);
  __int128 div = 1;
  for (int s = scale; s < e.scale; ++s) div *= 10;
  const bool neg = e.units < 0;
  const __int128 mag = neg ? -e.units : e.units;
  __int128 q = mag / div;
  // Works on the magnitude so halves move away from zero: -2.345 to 2 places has mag 2345 and div
  // 10, so q is 234, the remainder 5 doubles to 10, and the result is -235.
  if ((mag % div) * 2 >= div) ++q;
  return neg ? -q : q;
}

std::string FormatUnits(__int128 units, int scale) {
  const bool neg = units < 0;
  unsigned __int128 u = neg ? static_cast<unsigned __int128>(-units) : static_cast<unsigned __int128>(units);
  std::string digits;
  // Runs at least once so that zero yields a digit; padding then keeps one digit before the point,
  // so 5 at scale 2 goes "5", "005", "0.05".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u);
  while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  return neg ? "-" + digits : digits;
}

bool ExactSum::Add(const ExactDecimal& e) {
  // The sum's scale only grows: 12.5 plus 0.25 becomes 1250 + 25 = 1275 at scale 2.
  const int scale = std::max(sum_.scale, e.scale);
  sum_.units = RescaleUnits(sum_, scale) + RescaleUnits(e, scale);
  sum_.scale = scale;
  null_ = false;
  return true;
}

bool ExactSum::Add(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return true;
    case T::Int:
      return Add(ExactDecimal{v.AsInt(), 0});
    case T::Uint: {
      auto e = ParseExactDecimal(v.Text().empty() ? std::to_string(v.AsInt()) : v.Text());
      return e && Add(*e);
    }
    case T::Double: {
      // Fixed notation of a double can need over 300 characters; the parser then refuses anything
      // beyond its digit limit, as well as "inf" and "nan".
      char buf[400];
      auto r = std::to_chars(buf, buf + sizeof buf, v.AsDouble(), std::chars_format::fixed);
      if (r.ec != std::errc()) return false;
      auto e = ParseExactDecimal(std::string_view(buf, r.ptr - buf));
      return e && Add(*e);
    }
    default: {
      auto e = ParseExactDecimal(v.Text());
      return e && Add(*e);
    }
  }
}

}  // namespace tarvik::utils
