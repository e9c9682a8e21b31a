// Posted values checked against the type and width of their column before they
// are written. The sessions' lenient SQL mode would otherwise store "abc" in an
// amount as 0, cut a text to its column's width and turn an impossible date into
// 0000-00-00, all without a word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/table_access.h"
#include "pkg/errors/error.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::service::report {

// The regulator file a table's rows go to: its name as a clerk knows it
// ("SLIK") and the layout its writer follows (null: none).
struct FileLayout {
  std::string file;
  const tablemap::TableDef* layout = nullptr;
};

// Marks every column of `live` that the layout lists (any letter case) with the
// file and the decimals its writer gives the column (ColumnDef::FileDecimals).
void ApplyFileLayout(std::vector<LiveColumn>& live, const FileLayout& f);

// How a refusal names a column to a clerk: "baki_debet" is "Baki debet".
std::string FieldLabel(std::string_view column);

// A text posted for a numeric column, read as a person types an amount
// (utils::ReadTypedAmount: "1.500" is 1500, "1.500.000,25" is 1500000.25) into
// its plain decimal text; nullopt for another column, a JSON number, or a text
// that reads no amount (CheckColumnValue refuses that one).
std::optional<std::string> AmountText(std::string_view column_type, const nlohmann::json& value);

// Ok when the column would store `value` as posted: null always; numbers (or
// texts that read as typed amounts, AmountText) in numeric columns, whole ones in
// integer columns, within a decimal's digits, and within the decimals the
// column's regulator file writes; texts of at most the width of a char or
// varchar column, in characters; real dates (YYYY-MM-DD, with a time for
// date-time columns, YYYYMMDD as the grids and text files write them, or RFC
// 3339 with a zone offset as the raw routes answer; never the zero date) in
// date columns. An empty text passes (the callers turn it into NULL or 0
// explicitly). Other types are not checked. The refusal (Invalid) names the
// column: "nilai kolom %s tidak valid: ...", or for a column of a regulator
// file its label and what the file takes ("Baki debet ditulis tanpa desimal
// di berkas SLIK: ...").
Status CheckColumnValue(const LiveColumn& column, const nlohmann::json& value);

// A date of a date or date-time column as the database takes it: YYYYMMDD as
// YYYY-MM-DD, RFC 3339 with a zone offset (as the raw routes answer) as the
// local date-time it shows; nullopt for any other value or column.
std::optional<std::string> DateText(std::string_view column_type, const nlohmann::json& value);

// `value` bound for the column `key` names (any letter case): JSONParam, with an
// eight-digit date as YYYY-MM-DD, an empty date as NULL (never the zero date)
// and a typed amount as its plain decimal text.
database::Param ColumnParam(const std::vector<LiveColumn>& live, std::string_view key, const nlohmann::json& value);

// The same for every key of `values` that names a column of `live` (exact
// spelling or not, as FindColumn matches); keys of no column are left to the
// caller.
Status CheckColumnValues(const std::vector<LiveColumn>& live, const nlohmann::json& values);

}  // namespace tarvik::service::report
