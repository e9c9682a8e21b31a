// The form data grids of the report modules: column descriptors, the filtered,
// sorted and paged read (optionally with the customer-name join), and the
// one-row save and delete. A module passes its table (already checked to be
// one of its own), its column plan and its messages; the reply shape is its own.
#pragma once

#include <cstdint>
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
  std::string account_table;   // kredit, tabung or deposito
  // false: the first of the three names that is neither null nor empty;
  // true: the name of the first source that found a customer ("-" when empty).
  bool first_found = false;
  std::string column = "nama_nasabah";
};

// The SELECT list and FROM clause of the joined read (form table alias `t`).
std::string NameJoinSource(const TableRef& t, const NameJoin& j, std::string* select);

struct GridQuery {
  // Column filters in request order: (name as sent, filter text). Blank filters
  // are ignored; a name that is no column of the table is refused.
  std::vector<std::pair<std::string, std::string>> filters;
  bool only_selisih = false;          // rows whose selisih (null as 0) is not 0
  std::string non_empty;              // a column kept neither null nor empty
  std::vector<std::string> order_by;  // columns, ascending
  int64_t page = 0, limit = 0;        // limit < 1: every row
  int64_t max_page_size = 5000;
  std::optional<NameJoin> join;
};

struct GridResult {
  std::vector<std::string> columns;  // of the read
  std::vector<nlohmann::ordered_json> rows;
  int64_t total = 0;
};

// The rows of one page and the total. A joined read that fails is repeated on
// the form table alone (filters only, no name filter, no selisih condition), as
// a core-banking database may lack one of the joined tables. A failed count
// leaves the total at 0. Errors: Invalid "kolom filter tidak dikenal: <name>"
// before any statement, or the database's error.
Result<GridResult> ReadGrid(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                            const GridQuery& q);

// The first row that passes the filters (one-row forms): no join, no order.
Result<GridResult> ReadFirstRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                const GridQuery& q);

// A posted value made fit for its column: empty in a date column null, in a
// numeric column 0; a padded YYYY-MM-DD trimmed in a date column.
database::Param NormalizeValue(std::string_view column, const nlohmann::json& value, std::string_view column_type);

struct SaveSpec {
  std::optional<int64_t> id;
  bool single = false;        // the table holds one row: a save rewrites it
  bool delete_first = false;  // a save replaces every row
  std::string default_flag = "D01";
  std::string no_column_message = "Tidak ada kolom yang valid untuk disimpan";
};

// Saves one row: an update of the row with the id when it exists, a rewrite of
// the one-row table when it holds its row, else an insert. Keys that are no
// column (exact spelling) are dropped. Gives "update" or "insert". Errors: the
// spec's no-column message, or the database's error.
// A value its column cannot hold (column_value.h) refuses the row before any
// write. A delete-first save empties and refills the table in one transaction.
Result<std::string> SaveRow(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                            nlohmann::json values, const SaveSpec& spec);

// Deletes the rows with the id; none is no error.
Status DeleteRow(database::Executor& db, const TableRef& t, int64_t id);

}  // namespace tarvik::service::report
