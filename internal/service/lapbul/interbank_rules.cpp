/*
 * Turns raw column texts into dates, codes and flags for the interbank forms. Both date functions
 * parse with Read10, let ShiftWhenAfterMonthEnd move the pair back and print with Text; they
 * differ in what they return when a date cannot be read. Nothing here keeps state, and an
 * unreadable date leads to a fallback value instead of an error.
 */
#include "internal/service/lapbul/interbank_rules.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"
#include "pkg/utils/civil_days.h"

namespace tarvik::service::lapbul::antarbank {
namespace {

// The members have to stay in the order year, month, day, since the defaulted comparison goes
// through them in that order.
struct Ymd {
  int y = 0, m = 0, d = 0;
  auto operator<=>(const Ymd&) const = default;
};

// The first ten characters as a valid calendar date YYYY-MM-DD.
std::optional<Ymd> Read10(std::string_view s) {
  if (s.size() < 10) return std::nullopt;
  auto num = [&](size_t at, size_t n, int* out) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
  };
  Ymd d;
  if (!num(0, 4, &d.y) || s[4] != '-' || !num(5, 2, &d.m) || s[7] != '-' || !num(8, 2, &d.d)) return std::nullopt;
  if (d.m < 1 || d.m > 12 || d.d < 1 || d.d > utils::DaysInMonth(d.y, d.m)) return std::nullopt;
  return d;
}

// The date n calendar months earlier; a day past the shorter month's end runs on
// into the next month.
Ymd MonthsBack(const Ymd& d, int n) {
  int64_t months = static_cast<int64_t>(d.y) * 12 + (d.m - 1) - n;
  // Rounds down for negative month counts too, which keeps m within 1 to 12. For example,
  // 2024-03-31 less one month gives February 31, which comes out as 2024-03-02.
  int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
  unsigned m = static_cast<unsigned>(months - y * 12) + 1;
  auto c = utils::CivilFromDays(utils::DaysFromCivil(y, m, static_cast<unsigned>(d.d)));
  return Ymd{static_cast<int>(c.year), static_cast<int>(c.month), static_cast<int>(c.day)};
}

std::string Text(const Ymd& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.y, d.m, d.d);
  return buf;
}

// Both dates moved back by the term when the start lies after the month end.
void ShiftWhenAfterMonthEnd(Ymd* start, Ymd* due, const report::Period& eom) {
  // Counts calendar months, ignoring the days, and has to be taken before start changes. With
  // month end 2024-03-31, the pair 2024-04-10 and 2024-07-10 has term 3 and becomes 2024-01-10 and
  // 2024-04-10.
  int term = (due->y - start->y) * 12 + (due->m - start->m);
  if (*start > Ymd{eom.year, eom.month, eom.day} && term > 0) {
    *start = MonthsBack(*start, term);
    *due = MonthsBack(*due, term);
  }
}

}  // namespace

std::string FirstChars(std::string_view s, size_t n) { return std::string(text::CutToChars(s, n)); }

Dates DatesForm05(std::string_view tgl_mulai, std::string_view tgl_register, std::string_view tgl_jt,
                  const report::Period& eom) {
  // tgl_register steps in only for an empty tgl_mulai; one that is filled but unreadable leads to
  // the month end and drops even a readable due date.
  std::string_view start_text = tgl_mulai.empty() ? tgl_register : tgl_mulai;
  auto start = Read10(start_text);
  if (!start) return Dates{eom.ymd, ""};
  auto due = tgl_jt.empty() ? std::nullopt : Read10(tgl_jt);
  if (!due) return Dates{Text(*start), ""};
  ShiftWhenAfterMonthEnd(&*start, &*due, eom);
  return Dates{Text(*start), Text(*due)};
}

Dates DatesForm13(std::string_view tgl_mulai, std::string_view tgl_jt, const report::Period& eom) {
  // Kept as the fallback when Read10 rejects either date: these values go out unshifted, and no
  // month end replaces a missing start.
  Dates out{DigitsDate(tgl_mulai), DigitsDate(tgl_jt)};
  if (out.start.empty() || out.due.empty()) return out;
  auto start = Read10(tgl_mulai);
  auto due = Read10(tgl_jt);
  if (!start || !due) return out;
  ShiftWhenAfterMonthEnd(&*start, &*due, eom);
  return Dates{Text(*start), Text(*due)};
}

Counterparty05 CounterpartyForm05(std::string_view sandi_bank, std::string_view sandi_bpr) {
  std::string bpr = sandi_bank.empty() ? FirstChars(sandi_bpr, 6) : "";
  Counterparty05 c;
  c.sandi_bank = sandi_bank.empty() ? bpr : std::string(sandi_bank);
  if (!bpr.empty() && c.sandi_bank.size() != 3) c.status_bmpk = "00";
  return c;
}

std::string BankCode(std::string_view sandi_bank, std::string_view sandi_bpr) {
  if (!sandi_bank.empty()) return std::string(sandi_bank);
  return FirstChars(sandi_bpr, 6);
}

int64_t ProgressForm05(int64_t done, int64_t total) {
  if (total <= 0) return 35;
  // Adding total before dividing by 2 * total rounds to the nearest point: 1 of 3 gives 35 + 123 /
  // 6 = 55.
  return 35 + (done * 120 + total) / (2 * total);
}

std::string RelationForm05(std::string_view k) { return k == "1" || k == "12" ? "12" : "20"; }

std::string RelationForm13(std::string_view k) {
  if (k == "1" || k == "12") return "12";
  if (k == "3") return "11";
  return "20";
}

std::string KindForm13(std::string_view jenis) {
  // Only the first character decides, so 35 becomes 02 in the next test.
  if (jenis.empty() || jenis[0] == '2') return "01";
  if (jenis[0] == '3') return "02";
  return std::string(jenis);
}

bool FlagOn(std::string_view value) { return text::EqualFold(text::Trim(value), "YA"); }

}  // namespace tarvik::service::lapbul::antarbank
