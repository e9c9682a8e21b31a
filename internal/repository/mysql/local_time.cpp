#include "internal/repository/mysql/local_time.h"

#include <cstdio>
#include <ctime>

namespace tarvik::repository {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

long long AsUTCSeconds(const std::tm& tm) {
  return DaysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400LL + tm.tm_hour * 3600LL +
         tm.tm_min * 60LL + tm.tm_sec;
}

}  // namespace

std::optional<std::string> LocalRFC3339(std::string_view datetime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string text(datetime);
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
  if (n != 3 && n != 6) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;  // zero dates included

  std::tm local{};
  local.tm_year = y - 1900;
  local.tm_mon = mo - 1;
  local.tm_mday = d;
  local.tm_hour = h;
  local.tm_min = mi;
  local.tm_sec = s;
  local.tm_isdst = -1;
  std::tm probe = local;
  std::time_t t = std::mktime(&probe);
  long long offset = 0;
  if (t != static_cast<std::time_t>(-1)) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    offset = AsUTCSeconds(probe) - AsUTCSeconds(utc);
  }

  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  std::string out = buf;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, offset / 3600, (offset / 60) % 60);
  return out + buf;
}

}  // namespace tarvik::repository
