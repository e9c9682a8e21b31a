// Refilling a table from the rows of an imported sheet, shared by the modules'
// workbook imports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::utils {

struct TableImport {
  std::string schema, table;
  // The sheet's header (column names) and its data rows, as the reader gives them.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // Header names left out even when the table has them (an auto-increment id).
  std::vector<std::string> skip_columns;
  // Rows removed before the refill: a condition on the table with its values
  // ("kode_laporan = ?"), or the whole table when empty.
  std::string delete_where;
  std::vector<database::Param> delete_args;
  // An empty cell goes in as NULL also in a text column that accepts NULL (a
  // workbook shows NULL and the empty text alike).
  bool empty_text_as_null = false;
};

struct ImportResult {
  int64_t deleted = 0;
  int64_t inserted = 0;
};

// Empties (or removes the delete_where rows of) the table and inserts the rows in
// one transaction. Header names that are not columns of the table are ignored
// (compared without regard to case); an empty cell goes in as NULL unless its
// column holds text, since a lenient server would turn it into 0 or a zero date.
// Inserts are chunked below 65,535 values and the server's max_allowed_packet.
// Any failed row rolls everything back; the error then says how many rows
// failed and the first error: "<n> dari <total> baris gagal diimpor ke <table>: <first error>".
Result<ImportResult> ImportTable(database::DB& db, const TableImport& in);

}  // namespace tarvik::utils
