// The two helpers every handler of the monthly report uses.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "pkg/httpapi/api.h"

namespace tarvik::http::lapbul {

// Content-Type "application/json", the status, compact JSON with <, > and &
// escaped inside strings, and one closing newline. Keys keep their order.
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);

// A positive record id from a decoded JSON value: a whole number above 0, the
// integer part of a fractional number, or a trimmed decimal text above 0.
// Anything else (null, booleans, arrays, objects, "5.0", "<nil>") gives none.
std::optional<int64_t> parseId(const nlohmann::json& value);

}  // namespace tarvik::http::lapbul
