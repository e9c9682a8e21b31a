/*
 * Converts between calendar fields and seconds by day arithmetic and prints the result as RFC 3339
 * text. ServerTimeRFC3339 picks the route: a positive instant is printed in UTC, anything else
 * falls back to the column's text with the machine's local offset.
 */
#include "internal/repository/mysql/local_time.h"

#include <cstdio>
#include <ctime>

#include "pkg/osx/os.h"
#include "pkg/utils/civil_days.h"

namespace tarvik::repository {
namespace {

// Reads the fields as if they were UTC. tm_year counts from 1900 and tm_mon from 0, hence the two
// corrections.
long long AsUTCSeconds(const std::tm& tm) {
  return utils::DaysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400LL + tm.tm_hour * 3600LL +
         tm.tm_min * 60LL + tm.tm_sec;
}

}  // namespace

std::optional<std::string> LocalRFC3339(std::string_view datetime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string text(datetime);
  // The count of fields read tells the forms apart: 3 is a date alone, 6 a date with a full time.
  // "2026-01-31 01:30" gives 5 and is refused.
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
  if (n != 3 && n != 6) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;  // zero dates included

  std::tm probe{};
  long long offset = 0;
  // The offset is the local clock reading minus the UTC reading of the same instant: 01:30:05
  // against 18:30:05 of the day before gives 25200 seconds, or +07:00.
  if (auto t = osx::LocalInstant(y, mo, d, h, mi, s, &probe))
    offset = AsUTCSeconds(probe) - AsUTCSeconds(osx::UTCTime(*t));

  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  std::string out = buf;
  if (offset == 0) return out + "Z";
  // The sign is taken before the offset is made positive, so that division and remainder work on a
  // positive number: -12600 gives "-03:30".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, offset / 3600, (offset / 60) % 60);
  return out + buf;
}

std::string UTCRFC3339(int64_t unix_seconds) {
  // Rounds down, also before 1970, so that secs stays within 0 to 86399. For -1 the day is -1 and
  // secs 86399, printed as 1969-12-31T23:59:59Z; plain division would give day 0 and a negative
  // time.
  int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
  int64_t secs = unix_seconds - days * 86400;
  auto c = utils::CivilFromDays(days);
  char buf[128];  // room for any int64 the format could print
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(c.year), c.month,
                c.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return buf;
}

std::optional<std::string> ServerTimeRFC3339(const database::Value& instant, const database::Value& local) {
  if (!instant.IsNull() && instant.AsInt() > 0) return UTCRFC3339(instant.AsInt());
  if (local.IsNull()) return std::nullopt;
  return LocalRFC3339(local.Text());
}

}  // namespace tarvik::repository
