#include "pkg/osx/zone.h"

#include <ctime>

#include "pkg/osx/os.h"

#ifndef _WIN32
#include <date/tz.h>
#endif

namespace tarvik::osx {

namespace {

// 1 January 1964 00:00 in Jakarta, then UTC+7:30: 31 December 1963 16:30 UTC.
constexpr std::chrono::sys_seconds kSince1964{std::chrono::seconds(-189'415'800)};

#ifndef _WIN32
// Loaded once; null when the machine has no zone database entry for it.
const date::time_zone* Database() {
  static const date::time_zone* zone = []() -> const date::time_zone* {
    try {
      return date::locate_zone("Asia/Jakarta");
    } catch (...) {
      return nullptr;
    }
  }();
  return zone;
}
#endif

}  // namespace

std::optional<std::chrono::seconds> JakartaOffsetByRule(std::chrono::system_clock::time_point t) {
  // Western Indonesian Time has been UTC+7 all year, without daylight saving,
  // since 1 January 1964; before that it changed several times.
  if (t < kSince1964) return std::nullopt;
  return std::chrono::hours(7);
}

std::optional<std::chrono::seconds> JakartaOffset(std::chrono::system_clock::time_point t) {
#ifndef _WIN32
  if (const date::time_zone* zone = Database()) {
    // The zone's data is read from disk at first use, and a line logged by a
    // thread while the process ends may find the database gone: the rule stands.
    try {
      return zone->get_info(std::chrono::floor<std::chrono::seconds>(t)).offset;
    } catch (...) {
    }
  }
#endif
  return JakartaOffsetByRule(t);
}

std::string FormatJakarta(std::chrono::system_clock::time_point t, const char* format) {
  const auto offset = JakartaOffset(t).value_or(std::chrono::hours(7));
  std::tm tm = UTCTime(std::chrono::system_clock::to_time_t(t) + offset.count());
  char buf[96];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string FormatJakartaNow(const char* format) { return FormatJakarta(std::chrono::system_clock::now(), format); }

}  // namespace tarvik::osx
