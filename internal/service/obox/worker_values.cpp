/*
 * Converts database values and identity codes to the text, numbers and comparison keys the OBOX
 * forms work with. The functions hold no state and answer odd input with a fallback such as "", 0
 * or "0" instead of an error. StrVal hands doubles to ShortestGeneral, and CollationKey wraps
 * CollationKeyInto, so both key functions give the same key.
 */
#include "internal/service/obox/worker_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pkg/text/text.h"

namespace tarvik::service::obox {

std::string CleanIDNumber(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ',' && c != '.' && c != '-' && c != '/') out.push_back(c);
  // Trimming follows the removal, since a dropped sign can expose a blank: "- 12" becomes " 12"
  // and then "12".
  out = text::Trim(out);
  if (out.size() > 25) out.resize(25);
  return out;
}

std::string ShortestGeneral(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // The fewest significant digits that read back the same value.
  char sci[64];
  int prec = 0;
  for (; prec < 17; ++prec) {
    // For 1500000, prec 0 prints 2e+06, which reads back as another value; prec 1 prints 1.5e+06
    // and matches.
    std::snprintf(sci, sizeof sci, "%.*e", prec, d);
    if (std::strtod(sci, nullptr) == d) break;
  }
  const char* e = std::strchr(sci, 'e');
  const int exp = std::atoi(e + 1);
  if (exp < -4 || exp >= 6) return sci;
  char fixed[400];
  // Decimals left after shifting the point: 1234.5 stops at prec 4 with exponent 3, so one decimal
  // is printed.
  std::snprintf(fixed, sizeof fixed, "%.*f", std::max(prec - exp, 0), d);
  return fixed;
}

std::string StrVal(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return "";
    case T::Int:
      return std::to_string(v.AsInt());
    case T::Uint:
      return v.Text().empty() ? std::to_string(v.AsInt()) : v.Text();
    case T::Double:
      return ShortestGeneral(v.AsDouble());
    case T::Date:
    case T::DateTime:
      return v.Text().substr(0, 10);
    default:
      return v.Text();
  }
}

double FloatVal(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return 0;
    case T::Int:
    case T::Uint:
    case T::Double:
      return v.AsDouble();
    case T::Decimal:
    case T::Text:
    case T::Bytes: {
      std::string s(v.Text());
      const char* p = s.c_str();
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
      char* end = nullptr;
      double d = std::strtod(p, &end);
      // No number at the start, as in "abc" or an empty text; "12abc" still gives 12.
      if (end == p) return 0;
      // strtod also reads hex, inf and nan: only plain decimal numbers count.
      for (const char* q = p; q < end; ++q)
        if (!((*q >= '0' && *q <= '9') || *q == '.' || *q == '-' || *q == '+' || *q == 'e' || *q == 'E')) return 0;
      return d;
    }
    default:
      return 0;
  }
}

std::string MapKolekToNum(std::string_view kolek) {
  std::string k(text::Trim(kolek));
  if (k == "L") return "1";
  if (k == "DP" || k == "DPK") return "2";
  if (k == "KL") return "3";
  if (k == "D") return "4";
  if (k == "M") return "5";
  return "0";
}

std::string CollationKey(std::string_view v) {
  std::string k;
  CollationKeyInto(v, k);
  return k;
}

// Only trailing blanks go, so "ab1 " and "AB1" share a key but " AB1" does not.
void CollationKeyInto(std::string_view v, std::string& out) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  out.assign(v);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace tarvik::service::obox
