// A report's period read once: the text as the report has it and the date it
// stands for, so the modules stop taking "YYYYMM" apart each in its own way.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace tarvik::service::report {

struct Period {
  std::string text;  // as given: YYYYMM, or YYYYMMDD for a daily report
  int year = 0, month = 0;
  int day = 0;         // the given day of a YYYYMMDD, the month's last of a YYYYMM
  std::string ymd;     // YYYYMMDD of the day
  std::string iso;     // YYYY-MM-DD of the day
  std::string yymmdd;  // YYMMDD of the day

  // A monthly period, six digits of a real month. Fails (Invalid) with
  // "periode harus YYYYMM (6 digit)" for another length, "format periode tidak
  // valid: <text>" otherwise.
  static Result<Period> Month(std::string_view text);
  // YYYYMMDD naming a calendar day, or a monthly period (its last day). Fails
  // (Invalid) with "format periode tidak valid: <text>".
  static Result<Period> Day(std::string_view text);
};

// "Januari" … "Desember"; empty for no month.
std::string MonthName(int month);
// A period as a clerk reads it: "202402" is "Februari 2024", "20240131" is
// "31 Januari 2024"; other text as given.
std::string PeriodName(std::string_view periode);

}  // namespace tarvik::service::report
