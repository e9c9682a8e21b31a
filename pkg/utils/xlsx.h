// Workbooks written row by row in constant memory, and the query-to-workbook
// export built on them. xlsxwriter.h stays in the .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::utils {

// The last sheet row a data row may take (row 1 holds the header).
inline constexpr int64_t kXlsxLastRow = 1048575;
inline constexpr int64_t kXlsxMaxDataRows = kXlsxLastRow - 1;
// Longest cell text, in bytes (cut on a whole character).
inline constexpr size_t kXlsxMaxCellBytes = 32767;

// One cell: text, a number, or nothing. An empty text is written as a blank
// cell the file holds, nothing as no cell at all, so a reader can tell them
// apart (XlsxReader::ReadSheetHeld).
struct XlsxCell {
  enum class Kind { Empty, Text, Int, Float };
  Kind kind = Kind::Empty;
  std::string text;
  int64_t i = 0;
  double f = 0;

  static XlsxCell Text(std::string s) { return {Kind::Text, std::move(s)}; }
  static XlsxCell Int(int64_t v) { return {Kind::Int, {}, v}; }
  static XlsxCell Float(double v) { return {Kind::Float, {}, 0, v}; }
};

// Text for a cell: control characters removed, cut to 32,767 bytes.
std::string CleanCellText(std::string_view s);

// A database value as a cell: null nothing (no cell), dates as YYYYMMDD text, integer and
// decimal columns as numbers (integers beyond 15 digits, which a sheet cannot
// hold exactly, as text), everything else as cleaned text.
XlsxCell CellOf(const database::Value& v);

// A new workbook written sheet after sheet, row after row, in constant memory.
// One writer belongs to one thread. The file exists once Close succeeds.
class XlsxWriter {
 public:
  static Result<std::unique_ptr<XlsxWriter>> Create(const std::string& path);
  ~XlsxWriter();

  // Starts the next sheet (name cut to 31 bytes, "Sheet1" when empty).
  Status AddSheet(std::string_view name);
  // Writes the next row of the current sheet; refuses rows past the sheet's end.
  Status WriteRow(const std::vector<XlsxCell>& cells);
  // Rows written to the current sheet so far, header included.
  int64_t RowsWritten() const { return next_row_; }
  // Saves the file.
  Status Close();

 private:
  XlsxWriter() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int64_t next_row_ = 0;
};

// What StreamQueryToXlsx wrote.
struct XlsxExport {
  std::string path;
  int64_t data_rows = 0;
  // The query had more rows than the sheet can hold; the file holds the first
  // kXlsxMaxDataRows and the caller must say so in its reply.
  bool truncated = false;
};

// Writes the result of one query (values bound) into a new one-sheet workbook
// <temp>/<sub_folder>/<prefix>_<unix ms>.xlsx: the column names in row 1, then
// one row per result row in result order, streamed without holding the result.
// Errors name their step ("query error: ...", "failed to save excel: ...").
Result<XlsxExport> StreamQueryToXlsx(database::Executor& db, std::string_view query,
                                     const std::vector<database::Param>& args, std::string_view sheet_name,
                                     std::string_view sub_folder, std::string_view file_prefix);

// One sheet of a multi-sheet export: a query and its bound values.
struct SheetQuery {
  std::string sheet;
  std::string query;
  std::vector<database::Param> args;
};

// What one sheet received.
struct SheetExport {
  std::string sheet;
  int64_t data_rows = 0;
  bool truncated = false;  // more rows than the sheet holds; say so in the reply
};

// Writes each query into its own sheet of a new workbook at `path`, in order,
// the same way StreamQueryToXlsx writes its one sheet.
Result<std::vector<SheetExport>> WriteQueriesToXlsx(database::Executor& db, const std::vector<SheetQuery>& sheets,
                                                    const std::string& path);

// The sheet name a workbook can take: "Sheet1" for an empty one, cut to 31 bytes.
std::string SheetName(std::string_view name);

}  // namespace tarvik::utils
