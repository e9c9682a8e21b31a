// Value rules of the interbank, borrowing and counterparty forms (05, 13, 00.07,
// 00.15, 00.16): codes, dates and cleaned numbers. Pure functions, no SQL.
#pragma once

#include "internal/service/lapbul/detail_form_helper.h"

#include <string>
#include <string_view>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/period.h"

namespace tarvik::service::lapbul::antarbank {

// The first n characters of a UTF-8 text, never a partial character.
std::string FirstChars(std::string_view s, size_t n);

struct Dates {
  std::string start;  // YYYYMMDD or empty
  std::string due;    // YYYYMMDD or empty
};

// Form 05: the start from tgl_mulai (tgl_register when that is empty), the month
// end when it is empty or unreadable (then without a due date). A start after
// the month end moves both dates back by the term in months.
Dates DatesForm05(std::string_view tgl_mulai, std::string_view tgl_register, std::string_view tgl_jt,
                  const report::Period& eom);
// Forms 13: the digits dates, both moved back by the term when the start lies
// after the month end.
Dates DatesForm13(std::string_view tgl_mulai, std::string_view tgl_jt, const report::Period& eom);

// Form 05 counterparty: bank code (sandi_bank, else the first six characters of
// sandi_bpr) and BMPK status ("00" for a BPR whose code is not three long).
struct Counterparty05 {
  std::string sandi_bank;
  std::string status_bmpk;
};
Counterparty05 CounterpartyForm05(std::string_view sandi_bank, std::string_view sandi_bpr);

// sandi_bank, or the first six characters of sandi_bpr when it is empty.
std::string BankCode(std::string_view sandi_bank, std::string_view sandi_bpr);

// "12" for keterkaitan "1" or "12"; Form 13 also "11" for "3"; else "20".
std::string RelationForm05(std::string_view keterkaitan);
std::string RelationForm13(std::string_view keterkaitan);

// Form 13 kind written: "02" for 3…, "01" for 2… or empty, else unchanged.
std::string KindForm13(std::string_view jenis);

// A flag set to "YA" (trimmed, any case).
bool FlagOn(std::string_view value);

// Form 05's progress after `done` of `total` placements: 35 plus 60 points
// spread over the placements, rounded (2,500 placements: 59, 83, 95).
int64_t ProgressForm05(int64_t done, int64_t total);

}  // namespace tarvik::service::lapbul::antarbank
