// Small readers shared by the segment builders.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "internal/service/slik/function_slik.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik::seg {

// "YYYY-MM-DD HH:MM:SS" (or with a "T") as its date, which is what a DATE
// column keeps of it; any other text unchanged.
inline std::string DateOnly(std::string s) {
  if (s.size() <= 10 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T')) return s;
  for (size_t i = 11; i < s.size(); ++i)
    if (!(s[i] >= '0' && s[i] <= '9') && s[i] != ':' && s[i] != '.') return s;
  s.resize(10);
  return s;
}

inline std::string Str(const LoanRow& r, std::string_view c) { return utils::GetString(r, c); }
inline double Num(const LoanRow& r, std::string_view c) { return utils::GetFloat64(r, c); }
// A date column of the loan row as the record keeps it.
inline std::string Norm(const LoanRow& r, std::string_view c) {
  return r.Has(c) ? DateOnly(NormVal(r[c])) : std::string();
}
// The day of a column as "YYYY-MM-DD": of a date value, the day Str's text
// begins with (the zero date as 0001-01-01), without the local zone lookup
// that Str's text costs for each value; any other value as Str gives it.
inline std::string Day(const LoanRow& r, std::string_view c) {
  const auto& v = r[c];
  if (auto ymd = utils::YmdOf(v)) return ymd->substr(0, 4) + '-' + ymd->substr(4, 2) + '-' + ymd->substr(6, 2);
  return Str(r, c);
}
inline std::string Or(std::string v, const char* dflt) { return v.empty() ? std::string(dflt) : v; }

// First n characters (whole UTF-8 characters).
inline std::string Cut(std::string_view s, size_t n) { return std::string(text::CutToChars(s, n)); }

// no_cif_slik cleaned, else nasabah_id cleaned.
inline std::string CustomerKey(const LoanRow& r) {
  std::string k = CleanCode(Str(r, "no_cif_slik"));
  return k.empty() ? CleanCode(Str(r, "nasabah_id")) : k;
}
// no_rekening_slik cleaned, else no_rekening cleaned.
inline std::string AccountKey(const LoanRow& r) {
  std::string k = CleanCode(Str(r, "no_rekening_slik"));
  return k.empty() ? CleanCode(Str(r, "no_rekening")) : k;
}

// "C" for a loan realised in the report month or without a readable date; else "U".
inline std::string RealisasiCode(const LoanRow& r, const utils::DateTime& end) {
  auto d = utils::ParseFlexibleDate(Day(r, "tgl_realisasi"));
  if (!d) return "C";
  return (d->year == end.year && d->month == end.month) ? "C" : "U";
}

inline int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

}  // namespace tarvik::service::slik::seg
