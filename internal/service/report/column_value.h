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

namespace tarvik::service::report {

// Ok when the column would store `value` as posted: null always; numbers (or
// texts that read whole as numbers) in numeric columns, whole ones in integer
// columns, within a decimal's digits; texts of at most the width of a char or
// varchar column, in characters; real dates (YYYY-MM-DD, with a time for
// date-time columns, YYYYMMDD as the grids and text files write them, or RFC
// 3339 with a zone offset as the raw routes answer) in date columns. An empty text passes (the callers turn
// it into NULL or 0 explicitly). Other types are not checked. The refusal
// (Invalid) names the column: "nilai kolom %s tidak valid: ...".
Status CheckColumnValue(const LiveColumn& column, const nlohmann::json& value);

// A date of a date or date-time column as the database takes it: YYYYMMDD as
// YYYY-MM-DD, RFC 3339 with a zone offset (as the raw routes answer) as the
// local date-time it shows; nullopt for any other value or column.
std::optional<std::string> DateText(std::string_view column_type, const nlohmann::json& value);

// `value` bound for the column `key` names (any letter case): JSONParam, with an
// eight-digit date as YYYY-MM-DD.
database::Param ColumnParam(const std::vector<LiveColumn>& live, std::string_view key, const nlohmann::json& value);

// The same for every key of `values` that names a column of `live` (exact
// spelling or not, as FindColumn matches); keys of no column are left to the
// caller.
Status CheckColumnValues(const std::vector<LiveColumn>& live, const nlohmann::json& values);

}  // namespace tarvik::service::report
