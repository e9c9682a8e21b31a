// The workbook exports and imports of the report modules. Exports stream each
// query into its sheet in constant memory; imports stream each sheet into its
// table, all sheets in one transaction. A module passes its queries, sheet names
// and the rule that turns a sheet name into one of its own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/column_value.h"
#include "internal/service/report/lifecycle.h"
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

// Refuses a workbook in which a sheet lost rows: "data <sheet> melebihi batas baris
// satu sheet (<n> baris)". A cut sheet must never go out as the whole table.
Status WholeSheets(const std::vector<SheetWritten>& made);

// The table a sheet fills, or nullopt to pass the sheet over (no table of the module).
using SheetTarget = std::function<std::optional<TableRef>(const std::string& sheet)>;

// A sheet whose rows went nowhere, and why ("bukan tabel laporan", "tabel
// tidak ada", "kolom <c> tidak ada di tabel", "sheet tidak dapat dibaca: ...").
struct SkippedSheet {
  std::string sheet;
  std::string reason;
};

// A table an import fills, and with how many rows.
struct ImportedTable {
  std::string sheet;
  std::string table;         // the table's own name (a report's carries its prefix)
  int64_t rows = 0;          // the sheet's data rows
  int64_t rows_before = -1;  // the rows it holds now, counted by a preview
};

struct ImportSummary {
  int64_t tables = 0;
  int64_t rows = 0;
  std::vector<ImportedTable> filled;  // in workbook order
  // In workbook order. A sheet of a table without a data row is not one: its
  // table is left as it is, as the import panels say.
  std::vector<SkippedSheet> skipped;
};

// How a module's workbook import reads its sheets. Every import is all or
// nothing: the sheets are written in one transaction on one connection and
// committed once, so a failed row, a refused sheet or a lost connection leaves
// every table as it was.
struct ImportRules {
  // Header cells trimmed before they are matched (case never counts); blank
  // header cells are then passed over rather than counting as unknown.
  bool trim_header = true;
  // Cell texts bound trimmed.
  bool trim_values = false;
  // A header naming no column of the table. false: the sheet is passed over, its
  // table untouched (reading stops there). true: the import is refused,
  // "sheet <sheet>: kolom <name> tidak ada di tabel <table>".
  bool unknown_header_refuses = false;
  // Headers of columns an export adds for reading (a customer's name): unless
  // the table has such a column, their cells are passed over.
  std::vector<std::string> passed_over = {};
  // Reads and checks every sheet as the import would (its refusals included)
  // and counts the rows each table holds now, writing nothing: what the
  // question before an import names. Safe on tables that take no transaction.
  bool preview = false;
  // The regulator file a sheet's table goes to: its values are refused where the
  // file cannot hold them (column_value.h). Unset: the table's own types alone.
  std::function<FileLayout(std::string_view sheet)> file_layout = nullptr;
};

// Reads each sheet that `target` names, row by row: the header against the
// table's columns (stopping at the first unknown one), then every data row,
// keeping only the cells under the header, sent to the database in bounded
// chunks; memory never follows the sheet's size. Each table a sheet fills is
// emptied first. A blank cell in a text column is the empty text when the file
// holds it (the exports write an empty text so) and NULL when the file leaves
// it out (an exported null), the empty text where the column takes no NULL; in
// a date or number column a blank is NULL (the lenient server would store a
// zero). A row without a value is passed over. Under a number column a number
// cell is the number it holds, whatever its format shows, and a text is read
// as a typed amount (utils::ReadTypedAmount) or refused naming its cell; a
// date is a real date or refused (the zero date too), and a value its file
// cannot hold (ImportRules::file_layout) is refused naming its field. A
// sheet without a data row
// leaves its table as it is. The first failed row stops the import (no later
// row is read) and rolls every sheet back: "sheet <sheet>: baris <sheet row>:
// <error>"; a text longer than its column's width is such a row ("... kolom
// <letter>: nilai kolom <c> tidak valid: '<v>' lebih dari <n> karakter"), never
// stored cut. A workbook the reader refuses (a limit of the file, or a client
// that left) fails the import the same way.
// An import that fills no table writes nothing and fails Invalid, naming every
// sheet: "tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas:
// <sheet> (<why>), ..." or, when the sheets that name tables hold no data row,
// "tidak ada baris yang diimpor: sheet <sheet>, ... tidak memuat baris data".
Result<ImportSummary> ImportSheets(database::DB& db, utils::XlsxReader& book, const SheetTarget& target,
                                   const ImportRules& rules);

// ImportSheets as a module's import route runs it: logs "✅ [<tag>] Import
// Excel selesai: %d tabel, %d baris", or "❌ [<tag>] Import Excel gagal: %v" and
// fails with "Import Excel gagal: <error>" (of the error's kind).
Result<ImportSummary> ImportWorkbook(database::DB& db, utils::XlsxReader& book, const SheetTarget& target,
                                     const ImportRules& rules, std::string_view tag);

// The import route of a module with master tables: each sheet whose trimmed name
// `is_table` accepts fills that table in the main database when `prefix` is
// empty, else the report's table <prefix>_<name>, once the prefix passed
// Lifecycle::CheckRequestPrefix. Logged and failed as ImportWorkbook.
Result<ImportSummary> ImportReportWorkbook(const DbContext& ctx, const Lifecycle& lc, utils::XlsxReader& book,
                                           std::string_view prefix,
                                           const std::function<bool(std::string_view)>& is_table,
                                           const ImportRules& rules, std::string_view tag);

// The reply to an import that filled tables: `done` as it stands when no sheet
// was skipped, else `done` (its final point dropped) followed by " untuk <n>
// sheet; <m> sheet dilewati: <sheet> (<why>), ...".
std::string ImportedMessage(const ImportSummary& sum, std::string_view done);

}  // namespace tarvik::service::report
