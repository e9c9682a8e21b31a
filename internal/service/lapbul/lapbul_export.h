// The monthly report's regulator text files and workbooks: the value formats of
// its file layouts and the queries its exports read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/service/report/grid_engine.h"
#include "internal/service/report/text_export.h"
#include "pkg/database/database.h"

namespace tarvik::service::lapbul {

// One field of a text line by its layout type: date "YYYYMMDD" (separators
// removed, cut to 8; a shorter rest keeps the text as it was), number a whole
// int64 else "0", decimal "%.0f" when whole else "%.2f" ("0" when unreadable),
// anything else the text; null gives "0" for number and decimal, else "".
// Unlike the other modules' formatters, the regulator's LAPBUL files want a
// zero for an empty amount, a whole amount without decimals, and no comma form.
std::string FormatColumnValue(std::string_view table, std::string_view column, const database::Value& value,
                              std::string_view type, const database::Row* row);
// A column of a table without layout: "" for null, else the value's text.
std::string FormatFallbackValue(const database::Value& value);

// "LBBPRK-<number>-<R|K>-M-<YYYYMMDD>-<bank>-01.<ext>".
std::string TxtFileName(std::string_view number, std::string_view mark, std::string_view ymd, std::string_view bank,
                        std::string_view ext);

// The customer-name join of the four customer forms (lbi_2018_06, _11, _12,
// _15); nullopt for every other table.
std::optional<report::NameJoin> CustomerJoin(std::string_view table, const std::string& main_schema, bool first_found);

// The single-form workbook: sheet "Data" with every row of the table; the four
// customer forms with nama_nasabah after their columns, rows by id (the plain
// table when that read fails). The file lives in a work folder that goes with
// the result. `main_schema` is the core-banking database of the name join.
Result<report::ExportFile> ExportFormWorkbook(database::Executor& db, const report::TableRef& table,
                                              std::string_view base, const std::string& main_schema);

}  // namespace tarvik::service::lapbul
