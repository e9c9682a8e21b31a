// Row-by-row access to one report table named by a request (the UI's loading of
// regulator text files back into the tables). The module checks that the table
// is one of its own; the engine checks every column against the live table
// before any statement runs, and binds every value as it came.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// What a raw select gives before its rows: the result's column names (also
// when there is no row) and whether the table holds a row now. Read before a
// streamed reply sends its status, so that a table that cannot be read is
// refused as a whole reply. `by_id`: ordered by `id`, which the table must have.
struct RawSelectHead {
  std::vector<std::string> columns;
  bool any = false;
};
Result<RawSelectHead> ReadRawSelectHead(database::Executor& db, const TableRef& t, bool by_id);

// Hands every row to `each` as it is read (in the table's order, or by `id`),
// none held: a whole table never sits in memory. `each` returns false to stop.
Status RawSelectEach(database::Executor& db, const TableRef& t, bool by_id,
                     const std::function<bool(const nlohmann::ordered_json&)>& each);

// One row of `data` (column -> value). No key at all: Invalid "tidak ada kolom
// yang ditambahkan"; a key that names no column: Invalid "kolom tidak dikenal:
// <key>". A date may come as YYYY-MM-DD or YYYYMMDD. Gives the new row's
// auto-increment id (0 when the table has none).
Result<uint64_t> RawInsertRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const nlohmann::json& data);

// Sets the columns of `data` but `id` (any case) on the rows whose id equals
// `id` as it came. A null or empty id (Invalid "id baris wajib diisi") and no
// column left to set are refused.
Status RawUpdateRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                    const nlohmann::json& id, const nlohmann::json& data);

// Sets the columns of `set` on the rows that match `where`: a key whose value is
// text (or a number) matches it, a null or empty text matches null or ''. Every key
// of both must name a column; an empty `set` is refused (Invalid), and so is an
// empty `where` unless `allow_all` (then every row is updated).
Status RawUpdateWhere(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                      const nlohmann::json& set, const nlohmann::json& where, bool allow_all = false);

Status RawDeleteRow(database::Executor& db, const TableRef& t, const nlohmann::json& id);

// DELETE of every row: transactional, the auto-increment kept, no DROP right needed.
Status RawDeleteAll(database::Executor& db, const TableRef& t);

// The rows of a bulk insert, handed one at a time (read from the request body
// as they come, never held together): `each` returns false to stop. Read twice.
using RowReader = std::function<Status(const std::function<bool(const nlohmann::json&)>& each)>;

// Inserts every row in one transaction, several rows a statement, with the
// known columns of all rows (a key a row lacks is null). A row with a key that
// names no column fails ("kolom tidak dikenal: <key>"), as does a value its
// column cannot hold; a date may come as YYYY-MM-DD or YYYYMMDD. Any failed row
// rolls all back: "<n> dari <total> baris gagal disimpan: <first error>".
// Gives the rows stored.
Result<int64_t> RawBulkInsert(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const RowReader& rows);
// A bulk insert's body read without holding its rows as a document: `head` is
// the body without `rows` (the key matched exactly, or in any letter case),
// `rows` the shape of that member; Rows() reads its items from `text`, which
// must outlive it. Fails (Invalid) when the text is not JSON.
struct BulkBody {
  nlohmann::json head;
  bool rows_present = false;  // present and not null
  bool rows_array = false;
  int64_t rows = 0;
  bool all_objects = true;
  RowReader Rows() const;

  std::string_view text;
  bool any_case = false;
};
Result<BulkBody> ReadBulkBody(std::string_view text, bool any_case);

// The same for rows already in memory (an array of objects).
Result<int64_t> RawBulkInsert(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const nlohmann::json& rows);

}  // namespace tarvik::service::report
