// The reply helpers every OBOX handler uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"

namespace tarvik::http::obox {

// Content-Type "application/json", the status, compact JSON with <, > and &
// escaped inside strings, and one closing newline. Keys keep their order.
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);

// {"responseCode", "responseMessage"} with the status.
void writeEnvelope(Response& res, int status, const std::string& code, const std::string& message);

// A JSON value as text: null or absent "", a string as it is, anything else in
// its plain printed form.
std::string strVal(const nlohmann::json& v);
// The value under a key of an object, as strVal.
std::string strVal(const nlohmann::json& obj, const char* key);

// A record id read as a number (a number, or a numeric text), truncated.
int64_t idVal(const nlohmann::json& v);

// The body as a JSON object; nullopt when it is not one (an empty body is none).
std::optional<nlohmann::json> decodeObject(const std::string& body);

}  // namespace tarvik::http::obox
