// How a request of the monthly report names one of its tables: a form table
// name, a report prefix and a database selector. Every route that takes a table
// from a request goes through here before any statement touches the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/column_value.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

// The table the three names point to, unchecked: a prefixed table in the
// reporting database unless the selector is "main"/"core", an unprefixed one in
// the core-banking database unless the selector is "pelaporan" (any case).
report::TableRef FormTableRef(const report::DbContext& ctx, std::string_view table, std::string_view prefix,
                              std::string_view selector);

struct FormTable {
  report::TableRef ref;
  std::vector<report::LiveColumn> live;
};

// The table when it is one of the 46 form tables, its prefix (when given) is a
// registered monthly-report prefix, and the table exists. Refusals (Invalid)
// name the table: "tabel %s bukan tabel laporan bulanan", "tabel %s tidak ditemukan";
// a well-formed prefix no longer registered is "Laporan ini telah dihapus".
// Its columns carry their file (LapbulFileLayout).
Result<FormTable> OpenFormTable(database::Executor& db, const report::DbContext& ctx, std::string_view table,
                                std::string_view prefix, std::string_view selector);

// The monthly report's text file a form table (lbi_2018_06) goes to.
report::FileLayout LapbulFileLayout(std::string_view table);

}  // namespace tarvik::service::lapbul
