/*
 * Does the day arithmetic of the forms and decides which day's dated tables are read for a
 * requested day. Every date built here goes through MakeDate, so its numbers and its two text
 * forms agree, and the rest of the code compares days and names tables by that text. SnapshotDays
 * reads the catalogue once in its constructor and keeps the set of complete days; For and
 * Substitutes then answer from that set without the database. LoanSnapshots applies this to the
 * single stem "kredit" and turns the chosen day into a table reference.
 */
#include "internal/service/obox/worker_dates.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pkg/database/table_names.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {

namespace {

// Zero padding gives ymd a fixed width for four-digit years, so comparing the strings orders the
// days. The values are not checked here; callers pass a valid day.
PeriodeDate MakeDate(int y, int m, int d) {
  PeriodeDate p;
  p.year = y;
  p.month = m;
  p.day = d;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  p.ymd = buf;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  p.iso = buf;
  return p;
}

}  // namespace

PeriodeDate AddDays(const PeriodeDate& d, int days) {
  using namespace std::chrono;
  // Going through a serial day count lets the calendar handle month ends and leap years:
  // 2025-03-01 with -1 gives 2025-02-28.
  sys_days sd = year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)}, day{static_cast<unsigned>(d.day)}};
  year_month_day r{sd + std::chrono::days{days}};
  return MakeDate(static_cast<int>(r.year()), static_cast<int>(static_cast<unsigned>(r.month())),
                  static_cast<int>(static_cast<unsigned>(r.day())));
}

std::string Yymmdd(const PeriodeDate& d) { return d.ymd.substr(2); }

std::optional<PeriodeDate> ParseDateAny(const database::Value& v) {
  using T = database::Value::Type;
  if (v.type() != T::Date && v.type() != T::DateTime && v.type() != T::Text && v.type() != T::Bytes)
    return std::nullopt;
  const std::string& s = v.Text();
  // A date-time may carry fractional seconds ("… 10:00:00.123456"), as DATETIME(6) columns do.
  size_t len = s.size();
  // Only the length used for the checks is shortened: "2025-01-24 10:00:00.123456" has 26
  // characters and is treated as 19. A dot with no digits after it is not cut and fails the length
  // test.
  if (len > 20 && s[19] == '.' && std::all_of(s.begin() + 20, s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    len = 19;
  // Must come before the tests by position below, which rely on at least 10 characters, or 19 for
  // a date-time.
  if (len != 10 && len != 19) return std::nullopt;
  if (s[4] != '-' || s[7] != '-') return std::nullopt;
  if (len == 19 && (s[10] != ' ' || s[13] != ':' || s[16] != ':')) return std::nullopt;
  // Covers the eight digit positions of the date, so std::atoi below cannot meet a sign, blank or
  // letter.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(5, 2).c_str()),
      d = std::atoi(s.substr(8, 2).c_str());
  if (!ValidDate(y, m, d)) return std::nullopt;
  return MakeDate(y, m, d);
}

// Two days with first 0 give "CASE WHEN tanggal = ? THEN 0 WHEN tanggal = ? THEN 1 END"; a row of
// another day gets NULL. The list must not be empty, as a CASE without WHEN is not valid SQL.
std::string DayNumbers(const std::vector<PeriodeDate>& days, int first, std::vector<database::Param>& args) {
  std::string which = "CASE";
  for (size_t i = 0; i < days.size(); ++i) {
    which += " WHEN tanggal = ? THEN " + std::to_string(first + static_cast<int>(i));
    args.emplace_back(days[i].iso);
  }
  return which + " END";
}

// Arguments bind by position, so when this is used with DayNumbers the two must be called in the
// order their text stands in the statement.
std::string DayList(const std::vector<PeriodeDate>& days, std::vector<database::Param>& args) {
  for (const auto& day : days) args.emplace_back(day.iso);
  return database::Placeholders(days.size());
}

std::string SnapshotSchema(std::string_view main_name, std::string_view metode) {
  return text::EqualFold(metode, "RE Gabung") ? std::string(main_name) : std::string(main_name) + "_re";
}

SnapshotDays::SnapshotDays(database::Executor& db, const std::string& schema, std::vector<std::string> stems,
                           const PeriodeDate& first, const PeriodeDate& last)
    : stems_(std::move(stems)) {
  std::vector<PeriodeDate> days;
  // Starts a week early so that even the first day has its full window: for 2025-01-24 the
  // candidates begin at 2025-01-17.
  for (PeriodeDate day = AddDays(first, -kSnapshotDaysBack); day.ymd <= last.ymd; day = AddDays(day, 1))
    days.push_back(day);
  // The schema fills the first placeholder and the table names follow, hence args.size() - 1
  // placeholders in the IN list.
  std::vector<database::Param> args{schema};
  for (const auto& day : days)
    for (const auto& stem : stems_) args.emplace_back(database::TableName(schema, stem + "_" + Yymmdd(day)));
  std::set<std::string> found;  // lower case
  // A failed read is counted by the job's connection: the job ends "error" and its
  // work copy is dropped, so nothing computed from a short read is kept.
  (void)db.QueryEachV("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME IN (" +
                          database::Placeholders(args.size() - 1) + ")",
                      args, [&](const database::Row& r) {
                        found.insert(text::ToLower(r[0].Text()));
                        return true;
                      });
  for (const auto& day : days) {
    bool all = true;
    // found holds lower-case names and the stem is used as given, so stems must be passed in lower
    // case or no day counts as complete.
    for (const auto& stem : stems_) all = all && found.count(stem + "_" + Yymmdd(day));
    if (all) complete_.insert(day.ymd);
  }
}

Result<PeriodeDate> SnapshotDays::For(const PeriodeDate& d) const {
  // Tries the day itself first and then goes back one day at a time, so the nearest complete day
  // wins. With a limit of 7, eight days are tried.
  for (int back = 0; back <= kSnapshotDaysBack; ++back) {
    PeriodeDate day = AddDays(d, -back);
    if (complete_.count(day.ymd)) return day;
  }
  std::string tables;
  for (const auto& stem : stems_) tables += (tables.empty() ? "" : ", ") + stem + "_" + Yymmdd(d);
  return Fail(fmt::Sprintf("tabel harian %s tanggal %s tidak ada, juga pada %d hari sebelumnya", tables, DayText(d),
                           static_cast<int64_t>(kSnapshotDaysBack)));
}

std::string SnapshotDays::Substitutes(const std::vector<PeriodeDate>& days) const {
  std::string out;
  for (const auto& d : days) {
    auto used = For(d);
    // A day for which For fails adds nothing here; that error reaches the caller only through For
    // itself.
    if (used && used->ymd != d.ymd)
      out += fmt::Sprintf("; tanggal %s tanpa tabel harian (hari libur), memakai data %s", DayText(d), DayText(*used));
  }
  return out;
}

std::string DayText(const PeriodeDate& d) {
  return d.iso.substr(8, 2) + "-" + d.iso.substr(5, 2) + "-" + d.iso.substr(0, 4);
}

// Members are initialised in the order the class declares them, so schema_ must stay declared
// before days_, which reads it here.
LoanSnapshots::LoanSnapshots(database::Executor& db, std::string_view main_name, std::string_view metode,
                             const PeriodeDate& first, const PeriodeDate& last)
    : schema_(SnapshotSchema(main_name, metode)), days_(db, schema_, {"kredit"}, first, last) {}

Result<report::TableRef> LoanSnapshots::For(const PeriodeDate& d) const {
  auto day = days_.For(d);
  if (!day) return Fail(day.error());
  // The table name uses the day that was found, not the one asked for: if 2025-01-24 has no
  // snapshot but 2025-01-23 has, the result is kredit_250123.
  return report::TableRef{schema_, "kredit_" + Yymmdd(*day)};
}

}  // namespace tarvik::service::obox
