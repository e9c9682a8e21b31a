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
// A cell holds at most this many characters in the file format; a longer text
// (a cell or a shared string) is refused, never cut.
inline constexpr size_t kXlsxMaxCellChars = 32'767;
// The shared strings are held for the whole read: their text and an 8-byte entry
// per string together stay within this, or the workbook is refused naming it.
inline constexpr size_t kXlsxMaxSharedStringsBytes = size_t(128) << 20;
// The text one row keeps before it is handed on.
inline constexpr size_t kXlsxMaxRowBytes = size_t(16) << 20;
// Elements open inside one another in one part; the writers' parts nest about
// ten deep.
inline constexpr int kXlsxMaxDepth = 64;
// The work one workbook may ask for, counted over all the parts read from it:
// elements, and cells of its sheets. A 100 MiB upload of real data holds a few
// tens of millions of cells at most.
inline constexpr int64_t kXlsxMaxElements = 256'000'000;
inline constexpr int64_t kXlsxMaxCells = 64'000'000;
// The bytes the parser may take in without handing on anything: one tag,
// comment or other piece of markup, which the parser holds whole (and scans
// again with each block) until it ends.
inline constexpr size_t kXlsxMaxMarkupBytes = size_t(4) << 20;

// An opened workbook. Cells read as displayed: shared and inline strings as
// they stand, numbers in their number format (General: up to 15 significant
// digits), dates and times by their date format, booleans TRUE/FALSE, errors
// as their code. One reader belongs to one thread.
//
// Memory and work stay bounded whatever the file claims: the shared strings
// within kXlsxMaxSharedStringsBytes, a row within kXlsxMaxRowBytes, a cell
// within kXlsxMaxCellChars, nesting within kXlsxMaxDepth, a piece of markup
// within kXlsxMaxMarkupBytes, the whole file within kXlsxMaxElements and
// kXlsxMaxCells; a part with a DTD (where entities would expand) is refused
// outright. A file beyond them is refused, with the limit named, as soon as
// the limit is passed.
//
// `keep_going`, when given, is asked while the parts are read (opening
// included); once it answers false the read stops with kind Cancelled, so an
// upload whose client has left stops costing a worker.
class XlsxReader {
 public:
  static Result<std::unique_ptr<XlsxReader>> Open(const std::string& path);
  // From an uploaded file's bytes; the reader keeps its own copy.
  static Result<std::unique_ptr<XlsxReader>> OpenBytes(std::string bytes, std::function<bool()> keep_going = nullptr);
  // An uploaded file on disk, read in place; errors read as OpenBytes' do.
  static Result<std::unique_ptr<XlsxReader>> OpenUpload(const std::string& path,
                                                        std::function<bool()> keep_going = nullptr);
  ~XlsxReader();

  // Sheet names in workbook order.
  const std::vector<std::string>& SheetNames() const;

  // Streams the rows of a sheet in file order: the 1-based row number and its
  // cells from column A (gaps as "", trailing empty cells dropped). Rows with no
  // cell are not passed. `each` returns false to stop. Fails for an unknown sheet,
  // a damaged file, a row or column beyond the workbook limits (kXlsxMaxRows,
  // kXlsxMaxColumns), or a cell or row above the limits above, naming the sheet,
  // row and cell ("xlsx: sheet S, sel B7: teks lebih dari 32767 karakter").
  //
  // Memory follows the cells present, never the row numbers a file claims.
  Status ReadSheet(std::string_view sheet, const std::function<bool(int64_t, const std::vector<std::string>&)>& each);

  // ReadSheet keeping only the cells left of `*max_columns` (read at every cell,
  // so `each` may narrow it after the header): a row costs what its caller will
  // use, however many cells the file claims.
  Status ReadSheet(std::string_view sheet, const std::function<bool(int64_t, const std::vector<std::string>&)>& each,
                   const int* max_columns);

  // A row, its cells, for each whether the file holds that cell (a blank cell
  // written with a format is held, a cell the file leaves out is not), and for
  // each the number a number cell holds, whatever its format shows ("1500.25"
  // shown as "1,500.25" or "150025%"); "" for text, dates, booleans and blanks.
  using HeldRowFn = std::function<bool(int64_t, const std::vector<std::string>&, const std::vector<bool>&,
                                       const std::vector<std::string>&)>;
  // ReadSheet passing which cells are held and their numbers; trailing blanks
  // are dropped only where the file leaves them out, so `held` and the numbers
  // are as long as the cells.
  Status ReadSheetHeld(std::string_view sheet, const HeldRowFn& each, const int* max_columns);

  // The rows of a sheet that hold a cell, in file order (missing rows are not
  // filled in, so the first row present is the header).
  Result<std::vector<std::vector<std::string>>> Rows(std::string_view sheet);

 private:
  XlsxReader() = default;
  // zip_source_t and zip_error_t stay in the .cpp.
  Status readSheet(std::string_view sheet, const std::function<bool(int64_t, const std::vector<std::string>&)>* each,
                   const HeldRowFn* each_held, const int* max_columns);
  static Result<std::unique_ptr<XlsxReader>> OpenSource(std::unique_ptr<XlsxReader> r, void* source, void* error);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Column index (0 for A) of a cell reference such as "AB12"; -1 when there is none.
int ColumnIndexOf(std::string_view ref);
// The letters of a column index: 0 gives "A", 27 gives "AB".
std::string ColumnLetters(int index);

// Displayed text of a numeric cell value under a number format code.
std::string FormatCellNumber(std::string_view raw, std::string_view format_code, bool date1904);

}  // namespace tarvik::utils
