// The days an OBOX form reads: days around the report date, dates read from
// values, and the dated snapshot tables that stand for a day.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::obox {

// A calendar day `days` after (negative: before) the given one.
PeriodeDate AddDays(const PeriodeDate& d, int days);
// YYMMDD, as dated snapshot tables are named.
std::string Yymmdd(const PeriodeDate& d);

// A read over several days of a history table numbers each row's day by the
// comparison its filter makes: "CASE WHEN tanggal = ? THEN <first> WHEN
// tanggal = ? THEN <first + 1> ... END", a day's argument appended to `args`
// for each; DayList gives the placeholders of "tanggal IN (...)" likewise.
std::string DayNumbers(const std::vector<PeriodeDate>& days, int first, std::vector<database::Param>& args);
std::string DayList(const std::vector<PeriodeDate>& days, std::vector<database::Param>& args);

// A date value, or text as YYYY-MM-DD or YYYY-MM-DD HH:MM:SS.
std::optional<PeriodeDate> ParseDateAny(const database::Value& v);

// The database of the first generation's dated snapshot tables: the main one
// for LBI_METODE_PERHITUNGAN "RE Gabung", else "<main>_re".
std::string SnapshotSchema(std::string_view main_name, std::string_view metode);

// How many days before a day a first-generation bank's forms look for the
// dated snapshot tables of a day that has none (a holiday, a long weekend):
// the same rule for every OBOX form.
inline constexpr int kSnapshotDaysBack = 7;

// Which day's dated snapshot tables (`<stem>_<yymmdd>` of each stem, in
// `schema`) stand for each day a first-generation form reads: the day itself
// when it has every one, else the latest day before it, at most
// kSnapshotDaysBack earlier, that has them all. A missing table would read as
// 0 and send the regulator a wrong ratio. The catalogue is read once, for the
// days from `first` back to kSnapshotDaysBack before it up to `last`; a failed
// read is counted by the job's watch. Read-only once made.
class SnapshotDays {
 public:
  SnapshotDays(database::Executor& db, const std::string& schema, std::vector<std::string> stems,
               const PeriodeDate& first, const PeriodeDate& last);
  // The day read for `d` (within the days given). Fails naming `d` and the
  // window when no day has the tables: "tabel harian acc_250124 tanggal
  // 24-01-2025 tidak ada, juga pada 7 hari sebelumnya".
  Result<PeriodeDate> For(const PeriodeDate& d) const;
  // "; tanggal 24-01-2025 tanpa tabel harian (hari libur), memakai data
  // 23-01-2025" for each day of `days` read in another's place, in their
  // order; empty when every day had its own.
  std::string Substitutes(const std::vector<PeriodeDate>& days) const;

 private:
  std::vector<std::string> stems_;
  std::set<std::string> complete_;  // YYYYMMDD of the days that have every table
};

// The dated loan snapshots `kredit_<yymmdd>` a first-generation credit form
// reads, under the holiday rule of SnapshotDays: a day without its snapshot
// reads the business day before's. The catalogue is read once for the days
// from `first` (and the week before it) to `last`.
class LoanSnapshots {
 public:
  LoanSnapshots(database::Executor& db, std::string_view main_name, std::string_view metode, const PeriodeDate& first,
                const PeriodeDate& last);
  // The snapshot read for `d`; the error of SnapshotDays::For.
  Result<report::TableRef> For(const PeriodeDate& d) const;
  // SnapshotDays::Substitutes.
  std::string Substitutes(const std::vector<PeriodeDate>& days) const { return days_.Substitutes(days); }

 private:
  std::string schema_;
  SnapshotDays days_;
};

// A day as the messages write it: DD-MM-YYYY.
std::string DayText(const PeriodeDate& d);

}  // namespace tarvik::service::obox
