// The workbook exports and imports of the report modules. Exports stream each
// query into its sheet in constant memory; imports add each sheet's rows to its
// table in one transaction per table. A module passes its queries, sheet names
// and the rule that turns a sheet name into one of its own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::service::report {

struct SheetSpec {
  std::string sheet;
  std::string query;  // its column names head the sheet; empty (and no error): the sheet stays empty
  std::vector<database::Param> args;
  // How a value becomes a cell; utils::CellOf when unset.
  std::function<utils::XlsxCell(const database::Value&)> cell = nullptr;
  // Every cell as cleaned text (numbers and dates in their printed form); `cell` wins.
  bool as_text = false;
  // A query that fails still gets its sheet: "ERROR" in A1 and the error in A2,
  // or with `error_in_a1` "ERROR: <error>" in A1 alone.
  bool error_sheet = false;
  bool error_in_a1 = false;
  // Text before the error in A2 ("Gagal ambil data: ").
  std::string error_prefix = {};
  // Decimal columns as the text the database gives (12.50 stays "12.50").
  bool decimal_as_text = false;
  // When set, the sheet shows this error as above and no query runs.
  std::string error = {};
};

struct SheetWritten {
  std::string sheet;
  int64_t data_rows = 0;
  // The query had more rows than a sheet holds; the caller must say so.
  bool truncated = false;
};

// Writes one sheet per query that runs, in order, into a new workbook at `path`;
// a query that fails (a table that is missing) gets no sheet unless its SheetSpec
// asks for an error sheet. With no sheet at
// all the workbook holds one empty "Sheet1". Gives the sheets made.
Result<std::vector<SheetWritten>> WriteWorkbook(database::Executor& db, const std::vector<SheetSpec>& sheets,
                                                const std::string& path);

// The table a sheet fills, or nullopt to pass the sheet over (no table of the module).
using SheetTarget = std::function<std::optional<TableRef>(const std::string& sheet)>;

struct ImportSummary {
  int64_t tables = 0;
  int64_t rows = 0;
};

// For each sheet with a header row and at least one data row: pairs each header
// cell (taken as it stands) with the row's cell below it; blank cells are left
// out so the column keeps its default; a row with no cell left is passed over.
// Each remaining row is inserted with the trimmed texts bound, all rows of one
// table in one transaction. Any failed row (a header naming no column of the
// table counts as one) rolls that table back and stops the import with
// "<n> dari <total> baris gagal diimpor ke <table>: <first error>"; tables
// imported before it stay.
Result<ImportSummary> AppendSheets(database::DB& db, utils::XlsxReader& book, const SheetTarget& target);

// For each sheet with a header row and at least one data row whose header cells
// all name columns of its table (other sheets are passed over, their tables
// untouched): empties the table and inserts every data row, each header column
// bound to the cell below it as it stands, an empty or missing cell as NULL. One
// transaction per table: any failed row rolls that table back and stops the
// import with "<n> dari <total> baris gagal diimpor ke <sheet>: <first error>";
// tables replaced before it stay. With `name_row` the first error is preceded
// by the sheet row it came from ("baris 7: ...").
Result<ImportSummary> ReplaceSheets(database::DB& db, utils::XlsxReader& book, const SheetTarget& target,
                                    bool name_row = false);

// ReplaceSheets as a module's import route runs it: logs "✅ [<tag>] Import
// Excel selesai: %d tabel, %d baris", or "❌ [<tag>] Import Excel gagal: %v" and
// fails with "Import Excel gagal: <error>".
Status ImportWorkbook(database::DB& db, utils::XlsxReader& book, const SheetTarget& target, bool name_row,
                      std::string_view tag);

}  // namespace tarvik::service::report
