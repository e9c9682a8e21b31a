// The OBOX module's tables and names: the report's table set, the forms with
// their layout codes, the grid codes, the report date of a period text, and the
// one gate through which a table named by a request is reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/column_value.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/report/period.h"
#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::obox {

inline constexpr const char* kKodeObox = "OBOX";

// The lifecycle engine configured for OBOX: code "OBOX", the report table set, prefixes of an eight-digit report date,
// "_" and a type 0 to 3.
const report::Lifecycle& OboxLifecycle();

// The attachments of a report: a report table of no form.
inline constexpr const char* kAttachmentTable = "obx_unstructured";
// The entry book of blank-form stock and the account mapping: core-banking
// tables, one for all reports.
inline constexpr const char* kEntryBookTable = "obx_entry_buku";
inline constexpr const char* kMappingTable = "obx_mapping";

// The templates a report copies, in creation order: every form's table in
// registry order, then the attachments.
const std::vector<std::string>& ReportTableSet();

// Whether the text is the layout code of a registered form ("CR006-A").
bool IsLayoutCode(std::string_view code);

// The report tables, obx_mapping and obx_entry_buku: the tables that a
// request may name. Exact, lower case.
bool IsOboxTable(std::string_view table);

// The table of a grid code, matched after lower-casing: a form's code ("cr006"
// obx_cr_006), "entry-buku" obx_entry_buku, "uns" obx_unstructured; "" when
// unknown or when the code's job fills no table.
std::string MapFormCodeToTable(std::string_view code);

// The report date of a period text: its digits as YYYYMMDD when they form a
// date, the month's last day for YYYYMM, today otherwise.
struct PeriodeDate {
  int year = 0, month = 0, day = 0;
  std::string ymd;  // YYYYMMDD
  std::string iso;  // YYYY-MM-DD
};
PeriodeDate ParsePeriodeDate(std::string_view periode);
// The day a read period names.
PeriodeDate DayOf(const report::Period& period);

// Whether year, month and day make a calendar date (years 1 to 9999).
bool ValidDate(int year, int month, int day);

// A report table reached through a request: its reference, how the statement
// writes it, and its live columns (empty when it does not exist).
struct OboxTable {
  report::TableRef ref;
  std::vector<report::LiveColumn> live;
  bool Exists() const { return !live.empty(); }
};

// The table of `table` under a prefix: `reporting`.`<prefix>_<table>` with a
// prefix; without one `reporting`.`<table>` when the selector is "pelaporan"
// (any case), else the core-banking table. Unchecked.
report::TableRef ResolveTableName(const report::DbContext& ctx, std::string_view selector, std::string_view prefix,
                                  std::string_view table);

// The OBOX text file a form table (obx_cr_006, any letter case) goes to; no
// layout for another table.
report::FileLayout OboxFileLayout(std::string_view table);

// Opens a table named by a request. Refusals (Invalid), before any statement on
// the table: "tabel %s bukan tabel OBOX", "prefix laporan tidak valid: %s",
// "prefix laporan %s tidak terdaftar". A table that does not exist comes back
// with no live columns; a form table's columns carry its file (OboxFileLayout).
Result<OboxTable> OpenOboxTable(database::Executor& db, const report::DbContext& ctx, std::string_view selector,
                                std::string_view prefix, std::string_view table);

// The prefix is well formed and registered for OBOX.
Status CheckPrefix(database::Executor& db, std::string_view prefix);

}  // namespace tarvik::service::obox
