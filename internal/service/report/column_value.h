// Posted values checked against the type and width of their column before they
// are written. The sessions' lenient SQL mode would otherwise store "abc" in an
// amount as 0, cut a text to its column's width and turn an impossible date into
// 0000-00-00, all without a word.
#pragma once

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
// date-time columns) in date columns. An empty text passes (the callers turn
// it into NULL or 0 explicitly). Other types are not checked. The refusal
// (Invalid) names the column: "nilai kolom %s tidak valid: ...".
Status CheckColumnValue(const LiveColumn& column, const nlohmann::json& value);

// The same for every key of `values` that names a column of `live` (exact
// spelling or not, as FindColumn matches); keys of no column are left to the
// caller.
Status CheckColumnValues(const std::vector<LiveColumn>& live, const nlohmann::json& values);

}  // namespace tarvik::service::report
