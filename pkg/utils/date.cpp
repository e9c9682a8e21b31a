/*
 * Reads date texts and database values into DateTime, writes them back as text and works out month
 * ends. The Layout functions each accept one exact format and return nullopt for anything else,
 * which lets ParseFlexibleDate try them in turn. Its results are in UTC, while DateTimeOf and
 * EndOfMonth go through LocalDateTime, which adds the machine's offset and zone name. That zone
 * lookup is cached per thread, and DateTime keeps the civil fields as given, with the offset
 * beside them.
 */
#include "pkg/utils/date.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pkg/errors/format.h"
#include "pkg/osx/os.h"
#include "pkg/utils/value.h"

namespace tarvik::utils {

namespace chr = std::chrono;

namespace {

chr::sys_days DaysOf(int y, int m, int d) {
  return chr::sys_days(chr::year(y) / chr::month(static_cast<unsigned>(m)) / chr::day(static_cast<unsigned>(d)));
}

bool ValidDate(int y, int m, int d) {
  // Rejects zero and negative numbers before the casts to unsigned. ok() then checks the month's
  // length, so 29 February passes in leap years alone.
  if (m < 1 || m > 12 || d < 1) return false;
  return chr::year_month_day(chr::year(y), chr::month(static_cast<unsigned>(m)), chr::day(static_cast<unsigned>(d)))
      .ok();
}

// A signed decimal integer filling the whole text, as a period's year or month is read.
bool Atoi(std::string_view s, int* out) {
  // from_chars takes a minus sign but not a plus, so a leading plus is dropped first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Exactly n ASCII digits.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  // out is written only on success. DateTimeOf relies on this: a time part it cannot read stays 0.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

bool Lit(std::string_view s, size_t pos, char c) { return pos < s.size() && s[pos] == c; }

// YYYY-MM-DD
std::optional<DateTime> LayoutIsoDate(std::string_view s) {
  int y, m, d;
  // The checks run left to right and stop at the first failure, so ValidDate sees y, m and d only
  // once all three are set.
  if (s.size() != 10 || !Digits(s, 0, 4, &y) || !Lit(s, 4, '-') || !Digits(s, 5, 2, &m) || !Lit(s, 7, '-') ||
      !Digits(s, 8, 2, &d) || !ValidDate(y, m, d))
    return std::nullopt;
  return UtcDateTime(y, m, d);
}

// YYYYMMDD
std::optional<DateTime> LayoutCompact(std::string_view s) {
  int y, m, d;
  if (s.size() != 8 || !Digits(s, 0, 4, &y) || !Digits(s, 4, 2, &m) || !Digits(s, 6, 2, &d) || !ValidDate(y, m, d))
    return std::nullopt;
  return UtcDateTime(y, m, d);
}

// DD<sep>MM<sep>YYYY
std::optional<DateTime> LayoutDayFirst(std::string_view s, char sep) {
  int y, m, d;
  if (s.size() != 10 || !Digits(s, 0, 2, &d) || !Lit(s, 2, sep) || !Digits(s, 3, 2, &m) || !Lit(s, 5, sep) ||
      !Digits(s, 6, 4, &y) || !ValidDate(y, m, d))
    return std::nullopt;
  return UtcDateTime(y, m, d);
}

// YYYY-MM-DD h[h]:mm:ss
std::optional<DateTime> LayoutIsoDateTime(std::string_view s) {
  int y, m, d, h, mi, sec;
  // 18 is the length with a one-digit hour, as in "2024-01-05 7:08:09".
  if (s.size() < 18 || !Digits(s, 0, 4, &y) || !Lit(s, 4, '-') || !Digits(s, 5, 2, &m) || !Lit(s, 7, '-') ||
      !Digits(s, 8, 2, &d) || !Lit(s, 10, ' ') || !ValidDate(y, m, d))
    return std::nullopt;
  size_t p = 11;
  // Two digits are tried first. In "7:08:09" the second character is a colon, so the one-digit
  // branch takes the hour.
  if (Digits(s, p, 2, &h)) {
    p += 2;
  } else if (Digits(s, p, 1, &h)) {
    p += 1;
  } else {
    return std::nullopt;
  }
  // p stands on the first colon, so the seconds end at p + 6. Any text beyond that rejects the
  // whole.
  if (!Lit(s, p, ':') || !Digits(s, p + 1, 2, &mi) || !Lit(s, p + 3, ':') || !Digits(s, p + 4, 2, &sec) ||
      p + 6 != s.size())
    return std::nullopt;
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return UtcDateTime(y, m, d, h, mi, sec);
}

}  // namespace

std::string DateTime::String() const {
  std::string out = fmt::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  // The fraction is written with nine digits and then loses its trailing zeros: 120000000 gives
  // ".12".
  if (nanosecond != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09d", nanosecond);
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  int off = offset_seconds;
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off first so that the division and remainder work on a positive number:
  // -12600 gives "-0330".
  if (off < 0) off = -off;
  out += fmt::Sprintf(" %s%02d%02d %s", std::string(1, sign), off / 3600, (off / 60) % 60, zone);
  return out;
}

std::string DateTime::Ymd() const { return fmt::Sprintf("%04d%02d%02d", year, month, day); }
std::string DateTime::DateText() const { return fmt::Sprintf("%04d-%02d-%02d", year, month, day); }

// Reads the civil fields as if they were UTC, then takes off the offset: 07:00 at +0700 (25200
// seconds) is 00:00 UTC. Nanoseconds are left out.
chr::sys_seconds DateTime::Instant() const {
  return chr::sys_seconds(DaysOf(year, month, day)) + chr::hours(hour) + chr::minutes(minute) + chr::seconds(second) -
         chr::seconds(offset_seconds);
}

DateTime UtcDateTime(int year, int month, int day, int hour, int minute, int second) {
  DateTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

namespace {

// The zone of a local time: its offset from UTC and its abbreviation.
struct LocalZone {
  bool known = false;
  int offset_seconds = 0;
  std::string zone;
};

LocalZone ZoneOf(int year, int month, int day, int hour, int minute, int second) {
  LocalZone z;
  std::tm tm{};
  auto local = osx::LocalInstant(year, month, day, hour, minute, second, &tm);
  if (!local) return z;
  auto asUtc =
      chr::sys_seconds(DaysOf(year, month, day)) + chr::hours(hour) + chr::minutes(minute) + chr::seconds(second);
  z.known = true;
  // The offset is the civil time read as UTC minus the true instant. If 07:00 local falls at 00:00
  // UTC, that is 25200 seconds, east being positive.
  z.offset_seconds = static_cast<int>(asUtc.time_since_epoch().count() - static_cast<int64_t>(*local));
  char zone[64];
  size_t n = std::strftime(zone, sizeof zone, "%Z", &tm);
  z.zone = n > 0 ? std::string(zone, n) : std::string();
  if (z.zone.empty()) z.zone = "UTC";
  return z;
}

// mktime reads the zone file again at every call (a stat of /etc/localtime
// each time): a time of a calendar day is looked up once per thread, as the
// row readers convert the same dates over and over. The cache is plain data:
// a thread-local with a destructor crashes the Windows build at thread exit.
struct CachedZone {
  // No real key is negative, as cached times have a year of at least 0 and a month of at least 1,
  // so -1 marks an unused slot.
  int64_t key = -1;
  bool known = false;
  int offset_seconds = 0;
  char zone[24] = {};
};
constexpr size_t kCachedZones = 512;

LocalZone CachedZoneOf(int year, int month, int day, int hour, int minute, int second) {
  thread_local CachedZone seen[kCachedZones];
  // Packs the fields into one number, each multiplier being larger than the field it makes room
  // for (month below 16, day and hour below 32, minute and second below 64). Different times
  // therefore get different keys, provided the fields are within the ranges LocalDateTime checks.
  const int64_t key =
      ((((static_cast<int64_t>(year) * 16 + month) * 32 + day) * 32 + hour) * 64 + minute) * 64 + second;
  // The multiplication spreads neighbouring times, and the upper half of the product picks the
  // slot. Two times may share a slot; the later one replaces the earlier, and the full key
  // comparison below keeps them apart.
  CachedZone& slot = seen[(static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL >> 32) % kCachedZones];
  // A failed lookup is remembered too, with known false.
  if (slot.key == key) return LocalZone{slot.known, slot.offset_seconds, slot.zone};
  LocalZone z = ZoneOf(year, month, day, hour, minute, second);
  // A zone name too long for the slot is not kept.
  if (z.zone.size() < sizeof slot.zone) {
    slot.key = key;
    slot.known = z.known;
    slot.offset_seconds = z.offset_seconds;
    std::memcpy(slot.zone, z.zone.c_str(), z.zone.size() + 1);
  }
  return z;
}

}  // namespace

DateTime LocalDateTime(int year, int month, int day, int hour, int minute, int second, int nanosecond) {
  DateTime t = UtcDateTime(year, month, day, hour, minute, second);
  t.nanosecond = nanosecond;
  // Limits the cache to fields that fit the packed key. Values outside these ranges go straight to
  // ZoneOf.
  const bool plain = year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
                     hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
  const LocalZone z =
      plain ? CachedZoneOf(year, month, day, hour, minute, second) : ZoneOf(year, month, day, hour, minute, second);
  // Without a known zone the result keeps offset 0 and "UTC" from UtcDateTime.
  if (!z.known) return t;
  t.offset_seconds = z.offset_seconds;
  t.zone = z.zone;
  return t;
}

std::optional<DateTime> DateTimeOf(const database::Value& v) {
  if (v.type() != database::Value::Type::Date && v.type() != database::Value::Type::DateTime) return std::nullopt;
  const std::string& s = v.Text();
  int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0, ns = 0;
  // Reads digits at fixed positions and does not look at the separators. An unreadable date gives
  // the default DateTime (year 1), not nullopt, which is kept for values of other types.
  if (!Digits(s, 0, 4, &y) || !Digits(s, 5, 2, &m) || !Digits(s, 8, 2, &d)) return DateTime{};
  // A shorter text has no full time part, so the time stays at midnight.
  if (s.size() >= 19) {
    Digits(s, 11, 2, &h);
    Digits(s, 14, 2, &mi);
    Digits(s, 17, 2, &sec);
    if (s.size() > 20 && s[19] == '.') {
      // Pads the fraction on the right to nine digits so that it counts nanoseconds: "5" becomes
      // "500000000". Digits past the ninth are dropped.
      std::string frac = s.substr(20, 9);
      frac.resize(9, '0');
      Digits(frac, 0, 9, &ns);
    }
  }
  // The zero date of the server has no calendar day; read it as the zero time.
  if (!ValidDate(y, m, d)) return DateTime{};
  return LocalDateTime(y, m, d, h, mi, sec, ns);
}

std::optional<std::string> YmdOf(const database::Value& v) {
  if (v.type() != database::Value::Type::Date && v.type() != database::Value::Type::DateTime) return std::nullopt;
  const std::string& s = v.Text();
  int y = 0, m = 0, d = 0;
  if (!Digits(s, 0, 4, &y) || !Digits(s, 5, 2, &m) || !Digits(s, 8, 2, &d) || !ValidDate(y, m, d)) return std::nullopt;
  // Joins the digits already checked above, so the text needs no formatting again.
  return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
}

bool IsCalendarDay(std::string_view yyyymmdd) { return LayoutCompact(yyyymmdd).has_value(); }

Result<DateTime> EndOfMonth(std::string_view period) {
  if (period.size() != 6) return Fail("periode harus YYYYMM (6 digit)");
  int y = 0, m = 0;
  if (!Atoi(period.substr(0, 4), &y) || !Atoi(period.substr(4, 2), &m) || m < 1 || m > 12)
    return Fail(fmt::Sprintf("format periode tidak valid: %s", period));
  // Lets the calendar choose the last day: "202402" gives 29, "202302" gives 28.
  chr::year_month_day_last last(chr::year(y), chr::month_day_last(chr::month(static_cast<unsigned>(m))));
  return LocalDateTime(y, m, static_cast<int>(static_cast<unsigned>(last.day())));
}

Result<DateTime> ParseFlexibleDate(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (s.empty() || s.starts_with("0000")) return Fail("tanggal kosong atau 0000");
  // The length test comes first because s[4] and s[7] are read without a bounds check.
  bool dashed = s.size() >= 8 && s[4] == '-' && s[7] == '-';
  if (s.size() == 10 && dashed) {
    if (auto t = LayoutIsoDate(s)) return *t;
  }
  if (s.size() >= 19 && dashed) {
    // Cutting to 19 characters drops a fraction or zone after the seconds. An 18-character text
    // with a one-digit hour misses this branch and is read by the last attempt below.
    if (auto t = LayoutIsoDateTime(s.substr(0, 19))) return *t;
  }
  if (auto t = LayoutIsoDate(s)) return *t;
  if (auto t = LayoutCompact(s)) return *t;
  if (auto t = LayoutDayFirst(s, '/')) return *t;
  // Cannot be confused with YYYY-MM-DD: the third character must be a dash here and a digit there.
  if (auto t = LayoutDayFirst(s, '-')) return *t;
  if (auto t = LayoutIsoDateTime(s)) return *t;
  return Fail(fmt::Sprintf("gagal mengenali format tanggal: %s", s));
}

}  // namespace tarvik::utils
