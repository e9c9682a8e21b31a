/*
 * Turns period text into a checked Period or into a name for display. Month and Day test length
 * and digits before ranges, then hand the numbers to Dated, which writes the date texts.
 * PeriodName uses the same digit helpers but gives unfit text back unchanged instead of failing.
 */
#include "internal/service/report/period.h"

#include <algorithm>

#include "pkg/errors/format.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::report {

namespace {

// True for empty text too, so callers test the length first.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing itself: callers have tested length and digits. DigitsAt("20240131", 4, 2) reads
// "01" and gives 1.
int DigitsAt(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (char c : s.substr(pos, n)) v = v * 10 + (c - '0');
  return v;
}

std::unexpected<Error> Malformed(std::string_view text) {
  return Fail(fmt::Sprintf("format periode tidak valid: %s", text), ErrorKind::Invalid);
}

}  // namespace

std::string MonthName(int month) {
  static const char* names[] = {"Januari", "Februari", "Maret",     "April",   "Mei",      "Juni",
                                "Juli",    "Agustus",  "September", "Oktober", "November", "Desember"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

std::string PeriodName(std::string_view periode) {
  if ((periode.size() != 6 && periode.size() != 8) || !AllDigits(periode)) return std::string(periode);
  std::string month = MonthName(DigitsAt(periode, 4, 2));
  if (month.empty()) return std::string(periode);
  std::string name = month + " " + std::string(periode.substr(0, 4));
  if (periode.size() == 8) {
    const int day = DigitsAt(periode, 6, 2);
    if (day < 1 || day > 31) return std::string(periode);
    name = std::to_string(day) + " " + name;
  }
  return name;
}

namespace {

// Fills the day's texts once: jobs read them per row.
Period Dated(std::string_view text, int year, int month, int day) {
  // The zero padding keeps the widths fixed: 2024, 2, 9 gives "20240209", "2024-02-09" and, with
  // 2024 % 100 = 24, "240209".
  return {std::string(text),
          year,
          month,
          day,
          fmt::Sprintf("%04d%02d%02d", year, month, day),
          fmt::Sprintf("%04d-%02d-%02d", year, month, day),
          fmt::Sprintf("%02d%02d%02d", year % 100, month, day)};
}

}  // namespace

Result<Period> Period::Month(std::string_view text) {
  if (text.size() != 6) return Fail("periode harus YYYYMM (6 digit)", ErrorKind::Invalid);
  if (!AllDigits(text)) return Malformed(text);
  const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 4, 2);
  if (month < 1 || month > 12) return Malformed(text);
  // A month stands for its last day, so "202402" is dated 29 February 2024.
  return Dated(text, year, month, utils::DaysInMonth(year, month));
}

Result<Period> Period::Day(std::string_view text) {
  if (text.size() == 6) {
    auto p = Month(text);
    // Month's own error is replaced, so Day answers with one wording for both lengths. Month lets
    // year 0000 through; it is refused here.
    if (!p || p->year < 1) return Malformed(text);
    return p;
  }
  if (text.size() != 8 || !AllDigits(text)) return Malformed(text);
  const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 4, 2), day = DigitsAt(text, 6, 2);
  // The month's length depends on the year: "20240229" passes, "20230229" fails because 29 > 28.
  if (year < 1 || day < 1 || day > utils::DaysInMonth(year, month)) return Malformed(text);
  return Dated(text, year, month, day);
}

}  // namespace tarvik::service::report
