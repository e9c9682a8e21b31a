// The form data grids of the report modules: column descriptors, the filtered,
// sorted and paged read (optionally with the customer-name join), and the
// one-row save and delete. A module passes its table (already checked to be
// one of its own), its column plan and its messages; the reply shape is its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::service::report {

// One grid column as the web UI receives it.
struct ColumnDescriptor {
  std::string name, type, label;
};
void to_json(nlohmann::ordered_json& j, const ColumnDescriptor& c);

// "tgl_mulai" -> "TGL MULAI".
std::string DefaultLabel(std::string_view column);
// DefaultLabel, but the row flag `flag_detail` reads "DETAIL".
std::string FormColumnLabel(std::string_view column);

// How a module describes a table's columns: a fixed list wins; else `id` then
// the layout's columns (with the module's own labels, and extra columns placed
// after a named one); else the fallback names as text columns. Unless the list
// is fixed, a live `selisih` column is appended when the list lacks one.
struct ColumnPlan {
  std::optional<std::vector<ColumnDescriptor>> fixed;
  const tablemap::TableDef* layout = nullptr;
  std::map<std::string, std::string> labels;  // lower-cased column -> label
  // (lower-cased column, descriptor) pairs: the descriptor follows that column.
  std::vector<std::pair<std::string, ColumnDescriptor>> insert_after;
  std::vector<std::string> fallback;
  const std::vector<LiveColumn>* live = nullptr;
};
// Null when nothing describes the table.
std::optional<std::vector<ColumnDescriptor>> DescribeColumns(const ColumnPlan& plan);

// The customer name of a form row, looked up in the core-banking database:
// by customer id = nomor_cif, by the regulator's customer number = nomor_cif,
// and through the account (no_rekening_cbs) to its customer. Outer joins: a
// row without a match stays, and every match yields a row.
struct NameJoin {
  std::string main_schema;
  std::string account_table;  // kredit, tabung or deposito
  // false: the first of the three names that is neither null nor empty;
  // true: the name of the first source that found a customer ("-" when empty).
  bool first_found = false;
  std::string column = "nama_nasabah";
};

// The SELECT list and FROM clause of the joined read (form table alias `t`); the
// form's keys are compared in the core columns' character set (InKeySet).
std::string NameJoinSource(database::Executor& db, const TableRef& t, const NameJoin& j, std::string* select);

// At start-up: the customer table's index on no_cif_slik, which the name join
// reads through (without it a page of a large form takes minutes). A missing
// one is logged and created. Nothing to do when the table is absent.
Status EnsureNameJoinIndexes(database::Executor& db, const std::string& main_schema);

// A name join a module builds itself: tables joined left to the grid's table
// (alias t), a computed column, and the condition a filter on that column
// becomes. When every join matches a unique key of its table, so that no join
// can repeat a row, the total is counted and the page chosen on the grid's table
// alone and only the page's rows are joined.
// A condition on the grid's table (alias t) with its values.
struct KeyCondition {
  std::string sql;
  std::vector<database::Param> args;
  // The condition itself reads whole tables (a set made in the statement): the
  // ids of the rows the read passes are then found once per filter and tables'
  // version, and the total and the pages are taken from them.
  bool costly = false;
};

struct JoinedTable {
  TableRef table;
  std::string alias;
  std::string on;          // the ON condition
  std::string key_column;  // the column of `table` that `on` matches
  // Instead of `table`: a SELECT whose rows are unique on `key_column` (a
  // grouped key), for a match the core holds in no column.
  std::string derived;
};
struct JoinedSource {
  std::vector<JoinedTable> tables;
  std::string column;      // the computed column
  std::string expression;  // its SQL expression
  // The condition a filter on `column` becomes; each ? takes the filter text
  // between two "%".
  std::string filter;
  // A read not filtered on `column` may join only the first `page_tables`
  // tables, with `page_expression` as the column: a row it leaves NULL is named
  // after the read by `complete`, which gives the column's value for the values
  // of `complete_key` it is handed (a value it leaves out reads
  // `complete_default`). For a match that only a scan of a joined table finds:
  // it is made for the few rows that need it. 0: every table, `expression`.
  size_t page_tables = 0;
  std::string page_expression;
  std::string complete_key;
  std::string complete_default = "-";
  std::function<Result<std::map<std::string, std::string>>(database::Executor&, const std::vector<std::string>&)>
      complete;
  // For a filter on `column`, given its LIKE pattern: a condition that every
  // row the filter can pass meets, found on the names' own tables, so that the
  // joins run for those rows only (the filter itself still decides). Empty:
  // the joins run for every row.
  std::function<Result<KeyCondition>(database::Executor&, const std::string& pattern)> narrow;
};

// The values of the joined column over the whole table, each with the rows
// that show it, by value. Only for a source whose joins read t's
// `complete_key` alone: it names each key once, not each row.
Result<std::map<std::string, int64_t>> JoinedValues(database::Executor& db, const TableRef& t, const JoinedSource& j);

struct GridQuery {
  // Column filters in request order: (name as sent, filter text). Blank filters
  // are ignored; a name that is no column of the table is refused.
  std::vector<std::pair<std::string, std::string>> filters;
  bool only_selisih = false;          // rows whose selisih (null as 0) is not 0
  std::string non_empty;              // a column kept neither null nor empty
  std::vector<std::string> order_by;  // columns, ascending
  int64_t page = 0, limit = 0;        // limit < 1: the first page of `unlimited_page` rows
  int64_t first_page = 1;             // the number of the first page
  bool descending = false;            // order_by descends
  int64_t max_page_size = 5000;
  int64_t unlimited_page = 5000;
  // Every row that passes, each handed to `each` as it is read and none held
  // (a route that needs the whole read, such as an export); `each` returns
  // false to stop. Page and limit are then ignored.
  std::function<bool(nlohmann::ordered_json&&)> each;
  DateForm dates = DateForm::kRfc3339;  // how rows show their dates
  bool day_dates = false;               // dates as DateForm::kDay whatever `dates` says
  std::optional<NameJoin> join;
  // Instead of `join`. A failed joined read is repeated on the table alone, in
  // `order_by` order, with the column filters only.
  std::optional<JoinedSource> joined;
};

// The row offset of a page: (page - first_page) * size, 0 below the first
// page, and the largest offset rather than a wrapped one for a page number
// near the largest integer.
int64_t PageOffset(int64_t page, int64_t first_page, int64_t size);

// A page number or size from a query: digits only (else 0), at most the
// largest integer, never wrapped.
int64_t ParseCount(std::string_view s);

struct GridResult {
  std::vector<std::string> columns;          // of the read
  std::vector<nlohmann::ordered_json> rows;  // empty when they went to `each`
  int64_t total = 0;
};

// The rows of one page and the total. A joined read that fails is repeated on
// the form table alone (filters only, no name filter, no selisih condition), as
// a core-banking database may lack one of the joined tables. A failed count
// leaves the total at 0. Errors: Invalid "kolom filter tidak dikenal: <name>"
// before any statement, or the database's error.
Result<GridResult> ReadGrid(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                            const GridQuery& q);

// The WHERE clause (" WHERE ..." or "") with its values and the ORDER BY clause
// of a plain read (no join), for a module that runs the read itself (an export).
struct GridClauses {
  std::string where, order;
  std::vector<database::Param> args;
};
Result<GridClauses> BuildGridClauses(const std::vector<LiveColumn>& live, const GridQuery& q);

// The first row that passes the filters (one-row forms): no join, no order.
Result<GridResult> ReadFirstRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                const GridQuery& q);

// A posted value made fit for its column: empty in a date column null, in a
// numeric column 0; a padded YYYY-MM-DD trimmed and YYYYMMDD written
// YYYY-MM-DD in a date column.
database::Param NormalizeValue(std::string_view column, const nlohmann::json& value, std::string_view column_type);

struct SaveSpec {
  std::optional<int64_t> id;
  bool single = false;        // the table holds one row: a save rewrites it
  bool delete_first = false;  // a save replaces every row
  std::string default_flag = "D01";
  std::string no_column_message = "Tidak ada kolom yang valid untuk disimpan";
  // false: an id that names no row is not written into the inserted row.
  bool insert_with_id = true;
  // Columns that name a row when the id does not: when the kept values hold all
  // of them, not null, the first row with those values is updated.
  std::vector<std::string> match_columns;
};

struct SaveOutcome {
  std::string mode;      // "update" or "insert"
  int64_t id = 0;        // the row updated through match_columns, or the new row's id
  int64_t affected = 0;  // rows the update's condition named
  bool matched = false;  // the row was found through match_columns
};

// Saves one row: an update of the row with the id when it exists, a rewrite of
// the one-row table when it holds its row, else an insert. Keys that are no
// column (exact spelling) are dropped. Gives "update" or "insert". Errors: the
// SaveSpec's no-column message, or the database's error.
// A value its column cannot hold (column_value.h) refuses the row before any
// write. A delete-first save empties and refills the table in one transaction.
Result<std::string> SaveRow(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                            nlohmann::json values, const SaveSpec& spec);

// SaveRow with what it did. A failed update is returned as it is: it never
// falls through to an insert.
Result<SaveOutcome> SaveRowDetailed(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                    nlohmann::json values, const SaveSpec& spec);

// Deletes the rows with the id and gives how many went; none is no error.
Result<uint64_t> DeleteRow(database::Executor& db, const TableRef& t, int64_t id);

// Saves one row identified by its key columns: the row with the same key
// values gets the other columns of `values` ("skip" when there are none), else a
// new row is inserted ("insert"). Keys of `values` name columns exactly; the
// others are dropped, and values are normalised for their column. A key column
// without a value, or with an empty one, is refused (Invalid "nilai kunci %s
// wajib diisi"), so a save never reaches every row whose key is blank; only an
// auto-increment key may be left out, and then the row is inserted. Errors:
// `no_column_message` when no key names a column, or the database's error.
Result<std::string> SaveRowByKey(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                 const nlohmann::json& values, const std::vector<std::string>& keys,
                                 std::string_view no_column_message);

// Deletes the rows whose key columns equal the values of `values` (as given).
// Refused like SaveRowByKey for a missing or empty key value; no row matching
// is no error. Gives the rows deleted.
Result<int64_t> DeleteRowsByKey(database::Executor& db, const TableRef& t, const nlohmann::json& values,
                                const std::vector<std::string>& keys);

}  // namespace tarvik::service::report
