// Row-by-row access to one report table named by a request (the UI's loading of
// regulator text files back into the tables). The module checks that the table
// is one of its own; the engine checks every column against the live table
// before any statement runs, and binds every value as it came.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// Every row, in the table's order; nullopt when the table has none.
Result<std::optional<std::vector<nlohmann::ordered_json>>> RawSelectAll(database::Executor& db, const TableRef& t);

// One row of `data` (column -> value); an empty object inserts the defaults.
// A key that names no column: Invalid "kolom tidak dikenal: <key>". Gives the
// new row's auto-increment id (0 when the table has none).
Result<uint64_t> RawInsertRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                    const nlohmann::json& data);

// Sets the columns of `data` but `id` (any case) on the rows whose id equals
// `id` as it came (null or missing matches nothing). No column left to set is
// an error.
Status RawUpdateRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                    const nlohmann::json& id, const nlohmann::json& data);

// Sets the columns of `set` on the rows that match `where`: a key whose value is
// text (or a number) matches it, a null or empty text matches null or ''. Every key
// of both must name a column; an empty `set` is refused (Invalid), and so is an
// empty `where` unless `empty_where_updates_all` lets it set every row.
Status RawUpdateWhere(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                      const nlohmann::json& set, const nlohmann::json& where, bool empty_where_updates_all = false);

Status RawDeleteRow(database::Executor& db, const TableRef& t, const nlohmann::json& id);

// TRUNCATE: every row goes and the auto-increment starts again.
Status RawTruncate(database::Executor& db, const TableRef& t);

// Inserts every row in one transaction, with the columns of the first row (columns
// only later rows name are ignored; a key a row lacks is null). A row with a key
// that names no column fails ("kolom tidak dikenal: <key>"). Any failed row rolls
// all back: "<n> dari <total> baris gagal disimpan: <first error>".
// Gives the rows stored.
Result<int64_t> RawBulkInsert(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const nlohmann::json& rows);

}  // namespace tarvik::service::report
