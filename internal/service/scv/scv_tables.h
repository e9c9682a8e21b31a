// The SCV module's tables and names: the four report tables with their file
// codes and key columns, the report lifecycle, and the one gate through which a
// table named by a request is reached.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/column_value.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/final_results.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/report/source_check.h"
#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::scv {

inline constexpr const char* kKodeScv = "SCV";

// A column of a report table as its template declares it.
struct ScvColumn {
  std::string name;  // tgl_lahir
  std::string type;  // "date DEFAULT NULL": what follows the name in the template
  bool IsDate() const;
};

// The one definition of a report table: the template's statement and the
// computations' inserts are made from it, and their rows are filled by column
// name against it (ScvRow).
struct ScvTable {
  std::string table;              // scv_nasabah
  std::string code;               // DN: the file code and layout key
  std::string segment;            // nasabah: the grid route segment
  std::vector<std::string> keys;  // key columns, also the default order
  // The columns in table order; every table ends with `id`, its numbered
  // primary key, which is not listed.
  std::vector<ScvColumn> columns;
  std::vector<std::string> indexed;  // columns with an index of their own
};

// The four tables in the module's order (creation and exports): nasabah,
// kewajiban, simpanan, simpanan_joint.
const std::vector<ScvTable>& Tables();
// The table of that exact name, or null.
const ScvTable* FindTable(std::string_view table);

// The template's CREATE TABLE IF NOT EXISTS (utf8, `id` AUTO_INCREMENT primary
// key, one index per indexed column). Kept for the life of the process.
const std::string& TemplateStatement(const ScvTable& t);

// The reference tables of the core database that list the codes of the
// tables' coded columns (the interest rate table lists no codes).
const std::vector<std::string>& CodeTables();

// What the jobs read of other jobs' results: the update-data phase reads the
// DN, DK and DS tables. DK and DS read only the core. Only DN's rows are needed:
// without customers the phase would remove every obligation and saving as an
// orphan; empty savings are guarded by the phase itself, obligations may rightly
// be none.
const std::vector<report::JobReads>& JobDependencies();

// What a report's outputs (its text ZIP and workbooks) need: DN, DK and DS
// ended "done" and Update Data ran after them.
const report::FinalRule& OutputRule();

// The lifecycle engine configured for SCV: code "SCV", the four tables, prefixes
// of a six-digit period, "_" and a one-digit type.
const report::Lifecycle& ScvLifecycle();

// Well formed and registered for SCV; Invalid "prefix laporan tidak valid: %s"
// or "prefix laporan %s tidak terdaftar".
Status CheckPrefix(database::Executor& db, std::string_view prefix);

// The regulator file a table's rows go to: "SCV" and the layout of the table's
// file code (null for a name of no SCV file).
report::FileLayout ScvFileLayout(std::string_view table);

// The table of a request: with a prefix the report's `reporting`.`<prefix>_<t>`,
// without one the template `main`.`<t>`. Refusals (Invalid) before any
// statement on the table: "tabel %s bukan tabel SCV" and those of CheckPrefix.
// A table that does not exist comes back with no live columns; those of a
// table that has a file carry it (ScvFileLayout).
struct OpenTable {
  report::TableRef ref;
  std::vector<report::LiveColumn> live;
  bool Exists() const { return !live.empty(); }
};
Result<OpenTable> Open(database::Executor& db, const report::DbContext& ctx, std::string_view prefix,
                       std::string_view table);

}  // namespace tarvik::service::scv
