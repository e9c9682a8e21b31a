// What every row-level engine of the report modules shares: a checked table,
// its live columns, and row values as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// A table of a module, unquoted; the module has checked that the name is one of
// its own before it makes one.
struct TableRef {
  std::string schema;
  std::string table;
  std::string Qualified() const { return database::Qualified(schema, table); }
};

// True when t lies in the core-banking database of ctx: a template or reference
// table (named without a report prefix, or sent to the core database on
// purpose). Writes there are for administrators only, in every module; reads
// stay open to every signed-in user. An empty schema is the connection's own
// database, which is the core-banking one.
bool InCoreBanking(const DbContext& ctx, const TableRef& t);

struct LiveColumn {
  std::string name;  // as the database spells it
  std::string type;  // lower case, e.g. "decimal(22,2)", "varchar(50)"
  bool nullable = true;
  bool auto_increment = false;
  // Set from the regulator file's layout (ApplyFileLayout): the decimals the
  // file writes for it (0: a whole number), and the file's name ("SLIK").
  std::optional<int> file_decimals;
  std::string file;
};

// The columns of the table in table order, read from information_schema with
// the names bound. Empty when the table does not exist.
Result<std::vector<LiveColumn>> LiveColumns(database::Executor& db, const TableRef& t);

// `expr` (a value of another database, e.g. "t.`nomor_cif`") in the form that
// a core table's key column `column` is compared with: turned into the
// column's character set and stated in its collation, so the comparison works
// whatever the two databases' collations and the core table's index still
// serves the join (a utf8mb4 value compared with a latin1 column would convert
// the column and read every row). Unchanged for a non-text column, or when the
// probe fails. The probe's answer is kept per column once it succeeded.
std::string InKeySet(database::Executor& db, const TableRef& core, const std::string& column, const std::string& expr);
// Drops the kept answers: a new connection set (another server, or a bank that
// converted its tables) is probed afresh.
void ForgetKeyCollations();
// The same for `expr`, a column `other_column` of table `other` (e.g. a
// snapshot's "h.no_rekening"): unchanged while both columns have the same
// character set and collation, so a join between two tables of one collation
// reads as before; otherwise as InKeySet.
std::string InKeySetOf(database::Executor& db, const TableRef& core, const std::string& column, const TableRef& other,
                       const std::string& other_column, const std::string& expr);
// Whether columns `a_column` of `a` and `b_column` of `b` have the same
// character set and collation (non-text columns count as the same), so that
// they sort and compare alike; false while the catalogue does not answer.
bool SameCollation(database::Executor& db, const TableRef& a, const std::string& a_column, const TableRef& b,
                   const std::string& b_column);

// The type the web UI's grids format a live column by: "decimal" for fixed and
// floating point columns (amounts), "date", "datetime"; anything else, whole
// numbers included (they hold codes and years as often as sums), "string".
std::string GridType(std::string_view sql_type);
// GridType of the table's column `name` ("string" when the table lacks it).
std::string GridTypeOf(const std::vector<LiveColumn>& cols, std::string_view name);

// The table's spelling of `name`, compared without regard to case.
std::optional<std::string> FindColumn(const std::vector<LiveColumn>& cols, std::string_view name);
// The column's type, compared exactly; nullopt when the table lacks it.
std::optional<std::string> ColumnType(const std::vector<LiveColumn>& cols, std::string_view name);

// How a reply shows a date or date-time value.
enum class DateForm {
  kRfc3339,  // 2024-02-29T00:00:00+07:00, with the machine's offset
  kDay,      // 2024-02-29, the time dropped
  kCompact,  // 20240229, as the regulator's files write dates (the OBOX and SCV grids)
  // Dates as their eight digits, zero dates too (00000000); date-times as the
  // database writes them: what a backup file keeps so a restore gives it back.
  kStored,
};
// A row value for a JSON reply: text, decimal and byte columns as text, whole
// and floating numbers as numbers, dates and date-times in `dates`' form, null
// as null. The one conversion of a database value for every grid and raw read.
nlohmann::ordered_json GridValue(const database::Value& v, DateForm dates);
// GridValue in RFC 3339.
nlohmann::json ValueJSON(const database::Value& v);
// A row as an object from column name to GridValue, in result order.
nlohmann::ordered_json RowJSONAs(const database::Row& row, DateForm dates);
// RowJSONAs in RFC 3339.
nlohmann::ordered_json RowJSON(const database::Row& row);
// The same with dates and date-times as their day, YYYY-MM-DD (the time dropped).
nlohmann::ordered_json RowJSONDays(const database::Row& row);

// A posted JSON value bound as it came: numbers as doubles, texts, booleans,
// null; arrays and objects as their JSON text.
database::Param JSONParam(const nlohmann::json& v);

}  // namespace tarvik::service::report
