// The value rules of the SLIK exchange files and the replies of the segment grid:
// what a send flag counts as, how a value is written into a regulator text
// file, and how a row becomes a workbook cell. Pure functions, safe anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/text_export.h"
#include "pkg/database/database.h"
#include "pkg/utils/xlsx.h"

namespace tarvik::service::slik {

// Whether a row's status_kirim sends it: NULL yes; numbers when not 0; texts
// unless, trimmed, "0", "0.0", "0.00", "false" or "f" (any case).
bool IsStatusKirimActive(const database::Value& v);

// Used for every field of the SLIK segment files (slik_exchange.cpp; suku_bunga
// always as decimalkoma) only. Unlike LTBPR's, SCV's and OBOX's,
// a number is the stored text cut at its point, never rounded, and the fields
// of a "|"-separated record can hold neither "|" nor a line break.
// One field of a text file by its layout type (lower-cased): NULL empty; date
// YYYYMMDD; number the text before its first "."; decimalkoma two decimals with
// a comma ("0,00" for the empty text); anything else trimmed without a final
// ".00". A "|" or line break inside the result is written as a blank, since it
// would break the record apart.
std::string FormatSlikByType(const database::Value& v, std::string_view type);

// Days of month m of year y; month 0 counts as December of the year before.
int DaysInMonth(int y, int m);

// A value of the report workbook: NULL empty, dates YYYY-MM-DD text, integers and
// floats numbers, everything else (decimals included) text.
utils::XlsxCell SlikCellOf(const database::Value& v);

// The regulator ZIP of a report: the file in its work folder, and its name.
struct TxtZip {
  report::ExportFile file;
  std::string name;
  // Segments whose file holds no record while their table has rows (every
  // send flag off), with those rows: "F01:147".
  std::vector<std::string> empty_segments;
};

// One page of a segment grid. `rows` is empty when no row matched.
struct DynamicGetResult {
  std::vector<nlohmann::ordered_json> Rows;
  int64_t Total = 0;
  int64_t Count = 0;
  // The table's own columns, in table order (they describe a table without layout).
  std::vector<std::string> Columns;
  std::vector<std::string> ColumnTypes;  // lower case, e.g. "decimal(22,2)"
};

// The segment workbook: one sheet "Data" with the field names of the first row,
// then every row under those names; empty without rows. Rows are written as
// they come (Add); more than a sheet holds fails rather than dropping any.
class SegmentWorkbook {
 public:
  static Result<std::unique_ptr<SegmentWorkbook>> Create();
  ~SegmentWorkbook();
  // False once a row could not be written (Finish then says why).
  bool Add(const nlohmann::ordered_json& row);
  Result<report::ExportFile> Finish();

 private:
  SegmentWorkbook() = default;
  std::shared_ptr<report::WorkFolder> folder_;
  std::string path_;
  std::unique_ptr<utils::XlsxWriter> w_;
  std::vector<std::string> names_;
  int64_t rows_ = 0;
  Status failed_;
};

// "periode" as six digits of a real month; the refusal "periode tidak valid: %s".
Status CheckPeriode(std::string_view periode);

// The period of the SLIK report registered under the prefix; empty for a
// report known only by the legacy prefix column.
Result<std::string> RegisteredPeriode(database::Executor& db, std::string_view prefix);

}  // namespace tarvik::service::slik
