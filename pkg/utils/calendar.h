// Calendar rules every module shares: Gregorian leap years, month lengths and the
// reporting period (YYYYMM) before another. Header-only, like civil_days.h, so the
// HTTP layer and the demo bank use it without linking the utilities library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarvik::utils {

constexpr bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days of month m (1-12) of year y; 0 for a month outside 1-12.
constexpr int DaysInMonth(int64_t y, int m) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The period before a YYYYMM period ("202401" -> "202312"). Anything that is not
// six digits with a month 01-12 comes back unchanged: callers check periods first.
inline std::string PreviousPeriod(std::string_view yyyymm) {
  if (yyyymm.size() != 6) return std::string(yyyymm);
  int v[6];
  for (int i = 0; i < 6; ++i) {
    if (yyyymm[i] < '0' || yyyymm[i] > '9') return std::string(yyyymm);
    v[i] = yyyymm[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], m = v[4] * 10 + v[5];
  if (m < 1 || m > 12) return std::string(yyyymm);
  if (--m == 0) m = 12, --y;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d", y, m);
  return buf;
}

}  // namespace tarvik::utils
