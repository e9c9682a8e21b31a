// Reads .xlsx workbooks (the module imports' input): every sheet's rows as the
// text each cell displays. zip.h and expat.h stay in the .cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::utils {

// The limits of a worksheet in the file format.
inline constexpr int64_t kXlsxMaxRows = 1'048'576;
inline constexpr int kXlsxMaxColumns = 16'384;

// An opened workbook. Cells read as displayed: shared and inline strings as
// they stand, numbers in their number format (General: up to 15 significant
// digits), dates and times by their date format, booleans TRUE/FALSE, errors
// as their code. One reader belongs to one thread.
class XlsxReader {
 public:
  static Result<std::unique_ptr<XlsxReader>> Open(const std::string& path);
  // From an uploaded file's bytes; the reader keeps its own copy.
  static Result<std::unique_ptr<XlsxReader>> OpenBytes(std::string bytes);
  // An uploaded file on disk, read in place; errors read as OpenBytes' do.
  static Result<std::unique_ptr<XlsxReader>> OpenUpload(const std::string& path);
  ~XlsxReader();

  // Sheet names in workbook order.
  const std::vector<std::string>& SheetNames() const;

  // Streams the rows of a sheet in file order: the 1-based row number and its
  // cells from column A (gaps as "", trailing empty cells dropped). Rows with no
  // cell are not passed. `each` returns false to stop. Fails for an unknown sheet,
  // a damaged file, or a row or column beyond the workbook limits
  // (kXlsxMaxRows, kXlsxMaxColumns).
  //
  // Memory follows the cells present, never the row numbers a file claims.
  Status ReadSheet(std::string_view sheet, const std::function<bool(int64_t, const std::vector<std::string>&)>& each);

  // ReadSheet keeping only the cells left of `*max_columns` (read at every cell,
  // so `each` may narrow it after the header): a row costs what its caller will
  // use, however many cells the file claims.
  Status ReadSheet(std::string_view sheet, const std::function<bool(int64_t, const std::vector<std::string>&)>& each,
                   const int* max_columns);

  // The rows of a sheet that hold a cell, in file order (missing rows are not
  // filled in, so the first row present is the header).
  Result<std::vector<std::vector<std::string>>> Rows(std::string_view sheet);

 private:
  XlsxReader() = default;
  // zip_source_t and zip_error_t stay in the .cpp.
  static Result<std::unique_ptr<XlsxReader>> OpenSource(std::unique_ptr<XlsxReader> r, void* source, void* error);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Column index (0 for A) of a cell reference such as "AB12"; -1 when there is none.
int ColumnIndexOf(std::string_view ref);

// Displayed text of a numeric cell value under a number format code.
std::string FormatCellNumber(std::string_view raw, std::string_view format_code, bool date1904);

}  // namespace tarvik::utils
