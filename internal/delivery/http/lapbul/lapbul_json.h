// The helpers every handler of the monthly report uses.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pkg/httpapi/api.h"

namespace tarvik::http::lapbul {

// Content-Type "application/json", the status, compact JSON with <, > and &
// escaped inside strings, and one closing newline. Keys keep their order.
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);

// A positive record id from a decoded JSON value: a whole number above 0, the
// integer part of a fractional number, or a trimmed decimal text above 0.
// Anything else (null, booleans, arrays, objects, "5.0", "<nil>") gives none.
std::optional<int64_t> parseId(const nlohmann::json& value);

// {"responseCode","responseMessage"} with status 200.
void Reply(Response& res, const std::string& code, const std::string& message);

// The string member `key` of `j`; "" when it is absent or not a string.
std::string Text(const nlohmann::json& j, const char* key);

}  // namespace tarvik::http::lapbul
