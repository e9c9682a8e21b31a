#include "pkg/utils/decimal_text.h"

#include <algorithm>
#include <charconv>

#include "pkg/utils/value.h"

namespace tarvik::utils {

namespace {

// A double is within 2^-53 of the value it was read from: at most 15 digits,
// up to the last one read or written, stay clear of that error.
constexpr size_t kDoubleExactDigits = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<PlainDecimal> ReadPlainDecimal(std::string_view s) {
  PlainDecimal d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  size_t whole_at = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  size_t whole_end = i;
  size_t frac_at = i, frac_end = i;
  if (i < s.size() && s[i] == '.') {
    frac_at = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    frac_end = i;
  }
  if (i != s.size() || (whole_end == whole_at && frac_end == frac_at)) return std::nullopt;
  while (whole_at < whole_end && s[whole_at] == '0') ++whole_at;
  while (frac_end > frac_at && s[frac_end - 1] == '0') --frac_end;
  d.whole = s.substr(whole_at, whole_end - whole_at);
  d.fraction = s.substr(frac_at, frac_end - frac_at);
  return d;
}

std::optional<std::string> ReadTypedAmount(std::string_view typed) {
  std::string_view s = TrimSpace(typed);
  std::string out;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') out += s[i++];
  const size_t lead_at = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const std::string_view lead = s.substr(lead_at, i - lead_at);
  if (lead.empty()) return std::nullopt;
  std::string_view rest = s.substr(i);
  // "1500.25": only a decimal point has two digits after it.
  if (rest.size() == 3 && rest[0] == '.' && IsDigit(rest[1]) && IsDigit(rest[2])) {
    out.append(lead).append(rest);
    return out;
  }
  out.append(lead);
  if (!rest.empty() && rest[0] == '.') {
    // Groups of three after a first group of one to three digits, never led by a zero.
    if (lead.size() > 3 || lead[0] == '0') return std::nullopt;
    while (!rest.empty() && rest[0] == '.') {
      if (rest.size() < 4 || !IsDigit(rest[1]) || !IsDigit(rest[2]) || !IsDigit(rest[3])) return std::nullopt;
      out.append(rest.substr(1, 3));
      rest.remove_prefix(4);
      if (!rest.empty() && IsDigit(rest[0])) return std::nullopt;
    }
  } else if (rest.size() == 4 && rest[0] == ',' && lead.size() <= 3 && lead[0] != '0' &&
             std::all_of(rest.begin() + 1, rest.end(), IsDigit)) {
    // "1,500": one and a half here, fifteen hundred elsewhere.
    return std::nullopt;
  }
  if (!rest.empty()) {
    if (rest[0] != ',' || rest.size() < 2 || !std::all_of(rest.begin() + 1, rest.end(), IsDigit)) return std::nullopt;
    out += '.';
    out.append(rest.substr(1));
  }
  return out;
}

bool AppendFixed(std::string& out, const PlainDecimal& d, int places, char point) {
  if (places < 0) return false;
  const size_t p = static_cast<size_t>(places);
  if (d.whole.size() + std::max(d.fraction.size(), p) > kDoubleExactDigits) return false;
  bool up = false;
  if (d.fraction.size() > p) {
    char next = d.fraction[p];
    // Exactly halfway: the binary value lies to one side, which only the double knows.
    if (next == '5' && d.fraction.size() == p + 1) return false;
    up = next >= '5';
  }
  // The kept digits, whole and decimals, as one string to carry through.
  char digits[kDoubleExactDigits + 2];
  size_t n = 0;
  for (char c : d.whole) digits[n++] = c;
  for (size_t i = 0; i < p; ++i) digits[n++] = i < d.fraction.size() ? d.fraction[i] : '0';
  size_t whole_len = d.whole.size();
  if (up) {
    size_t i = n;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) {
      ++digits[i - 1];
    } else {
      // 9.99 -> 10.00: one more whole digit in front.
      for (size_t j = n; j > 0; --j) digits[j] = digits[j - 1];
      digits[0] = '1';
      ++n;
      ++whole_len;
    }
  }
  if (d.negative) out += '-';
  if (whole_len == 0) out += '0';
  out.append(digits, whole_len);
  if (p > 0) {
    out += point;
    out.append(digits + whole_len, p);
  }
  return true;
}

bool AppendFixed(std::string& out, std::string_view text, int places, char point) {
  auto d = ReadPlainDecimal(text);
  return d && AppendFixed(out, *d, places, point);
}

bool AppendFixedOf(std::string& out, const database::Value& v, int places, char point) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Decimal:
    case T::Bytes:
      return AppendFixed(out, v.Text(), places, point);
    case T::Text: {
      std::string_view t = TrimSpace(v.Text());
      if (t.find(',') == std::string_view::npos) return AppendFixed(out, t, places, point);
      std::string plain;
      for (char c : t)
        if (c != ',') plain += c;
      return AppendFixed(out, plain, places, point);
    }
    case T::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.AsInt());
      return AppendFixed(out, std::string_view(buf, static_cast<size_t>(r.ptr - buf)), places, point);
    }
    default:
      return false;
  }
}

}  // namespace tarvik::utils
