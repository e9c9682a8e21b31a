// A segment record built by column name, and the statement that writes such
// records. The columns are those of the segment's definition
// (tablemap::SlikSegments()); the row is the reports' shared one
// (report/table_row.h): a name the definition lacks, or a column left unset,
// makes the row's binding fail naming the column, and such a row is never
// written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/service/report/table_row.h"
#include "pkg/database/value.h"
#include "pkg/errors/error.h"

namespace tarvik::service::slik {

using SegmentShape = report::RowShape;
using SegmentRow = report::TableRow;

// The parts of the INSERT … ON DUPLICATE KEY UPDATE of a segment's rows into
// `table` (quoted already): `id` and the definition's columns, each row's group
// of placeholders (dates as NULLIF(?, '')) and the duplicate-key assignments.
// A record whose key the table holds already (a debtor's second loan) sets
// every column of that row but `id` and the key columns: the later record's
// values stand, and the row keeps the key and number it was first written with.
struct SegmentInsert {
  std::string head;   // "INSERT INTO t (`id`, `c1`, …) VALUES "
  std::string group;  // "?,?,NULLIF(?, ''),…" for one row
  std::string tail;   // " ON DUPLICATE KEY UPDATE …"
};
SegmentInsert MakeSegmentInsert(const SegmentShape& shape, const std::string& table);

// A record's values are bound with report::BindNumberedRow: its id, then the
// definition's columns, in the statement's order.

}  // namespace tarvik::service::slik
