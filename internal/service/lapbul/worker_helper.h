// Small helpers every form worker of the monthly report uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

// Whether the table exists, answered once per process and name (a failed
// query answers no and is remembered too). Names compare exactly as passed.
// Columns are probed with database::ColumnExists.
bool CheckTableExists(database::Executor& db, std::string_view schema, std::string_view table);
// Whether the table has a row; no when the query fails. Not cached.
bool CheckTableHasData(database::Executor& db, std::string_view schema, std::string_view table);

// A number written with a decimal comma ("12,5"); anything unreadable gives 0.
double ParseAmountText(std::string_view text);

// Dates of the core banking: the first eight digits of a date text (YYYYMMDD),
// empty for fewer digits or the "no date" 1899-12-30.
std::string DigitsDate(std::string_view s);

// The date columns of a form table among the columns an insert writes, by the
// table's layout (LapbulTableDefs), so the insert writes a missing date as
// NULL where the lenient server would store the zero date: an empty text, or
// YYYYMMDD / YYYY-MM-DD[...] that names no calendar day. `first` is the
// position of columns[0] in the rows (1 when an id leads them).
class DateColumns {
 public:
  DateColumns(std::string_view table, const std::vector<std::string>& columns, size_t first = 0);
  void NullMissing(std::vector<database::Param>& row) const;
  void NullMissing(std::vector<std::vector<database::Param>>& rows) const {
    for (auto& row : rows) NullMissing(row);
  }

 private:
  std::vector<size_t> at_;
};

}  // namespace tarvik::service::lapbul
