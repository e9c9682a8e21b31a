// The reply and body helpers every SCV handler uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"

namespace tarvik::http::scv {

// Content-Type "application/json", the status, the value and a closing newline.
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);
// {"responseCode", "responseMessage"} with the status.
void writeEnvelope(Response& res, int status, const std::string& code, const std::string& message);

// A body value as trimmed text: null or absent "", a number in its printed form.
std::string strVal(const nlohmann::json& v);
std::string strVal(const nlohmann::json& obj, const char* key);
// A record id read as a number (a number, or a numeric text), truncated.
int64_t idVal(const nlohmann::json& v);
// The body as a JSON object; nullopt when it is not one.
std::optional<nlohmann::json> decodeObject(const std::string& body);
// Letters, digits and underscores of a period or prefix.
std::string cleanName(const std::string& s);

}  // namespace tarvik::http::scv
