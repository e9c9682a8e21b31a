// Dates of the reports: the month end of a period and a tolerant reader for the
// date texts found in core-banking tables.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/database/value.h"
#include "pkg/errors/error.h"

namespace tarvik::utils {

// A civil date and time with the zone it was read in. A plain value type.
struct DateTime {
  int year = 1, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int nanosecond = 0;
  int offset_seconds = 0;  // east of UTC
  std::string zone = "UTC";

  // "YYYY-MM-DD hh:mm:ss[.fraction] +hhmm ZONE" (the plain text form).
  std::string String() const;
  std::string Ymd() const;       // YYYYMMDD
  std::string DateText() const;  // YYYY-MM-DD
  std::chrono::sys_seconds Instant() const;

  bool operator==(const DateTime&) const = default;
};

// The civil time in the machine's local zone, with its offset and abbreviation.
DateTime LocalDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int nanosecond = 0);
// A civil time in UTC.
DateTime UtcDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Date and date-time columns arrive in the server machine's local zone; other
// kinds give nullopt.
std::optional<DateTime> DateTimeOf(const database::Value& v);
// DateTimeOf(v)->Ymd() without the zone lookup, for the text files' rows; a
// date that names no calendar day (the server's zero date 0000-00-00) gives
// nullopt, so no file carries a day of year 1 for a missing date.
std::optional<std::string> YmdOf(const database::Value& v);

// Whether eight digits YYYYMMDD name a day of the calendar (00000000 names none).
bool IsCalendarDay(std::string_view yyyymmdd);

// 00:00 local of the last day of the month of a period YYYYMM. Fails with
// "periode harus YYYYMM (6 digit)" or "format periode tidak valid: <period>".
Result<DateTime> EndOfMonth(std::string_view period);

// Reads YYYY-MM-DD, YYYYMMDD, DD/MM/YYYY, DD-MM-YYYY and YYYY-MM-DD hh:mm:ss (the
// first 19 characters of a longer date-time text), as UTC. Fails with "tanggal
// kosong atau 0000" or "gagal mengenali format tanggal: <text>".
Result<DateTime> ParseFlexibleDate(std::string_view text);

}  // namespace tarvik::utils
