// A report row of an SCV table filled by column name against the table's one
// definition (scv_tables.h), as the reports' shared row (report/table_row.h): values set in any order,
// and a column the definition lacks or one left unset fails the row naming it,
// so two values can never land in each other's columns unnoticed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/table_row.h"
#include "pkg/database/value.h"
#include "pkg/errors/error.h"

namespace tarvik::service::scv {

using ScvRow = report::TableRow;

// The columns of report table `table`, built once and only read afterwards;
// a name not in Tables() has none.
const report::RowShape& RowShape(std::string_view table);

// An empty row of `table`.
inline ScvRow NewRow(std::string_view table) { return ScvRow(RowShape(table)); }

// "INSERT INTO <target> (`id`, `detail`, …) VALUES ": the head of the inserts
// into `target` (quoted already) whose rows AppendRow makes.
std::string InsertHead(std::string_view table, const std::string& target);

// Appends the row's insert values to `batch`: `id`, then the definition's
// columns. Fails "baris id <id>: kolom <name> tidak dikenal di <table>" for a
// name the definition lacks, else "baris id <id>: kolom <name> di <table> tidak
// diisi", appending nothing.
Status AppendRow(int64_t id, ScvRow& row, std::vector<std::vector<database::Param>>& batch);

}  // namespace tarvik::service::scv
