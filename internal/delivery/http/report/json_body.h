// How every report module's handlers read a JSON body and write a reply. One
// rule for a body's texts: a text is taken trimmed (a value copied from a grid
// or a text file often carries blanks around it, and no name, period, code or
// prefix of this system has any), a number or boolean in its printed form,
// null or an absent key as "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"

namespace tarvik::http::report {

// Content-Type "application/json", the status, compact JSON with <, > and &
// escaped inside strings, and one closing newline. Keys keep their order.
void WriteJSON(Response& res, int status, const nlohmann::ordered_json& value);

// {"responseCode", "responseMessage"} with the status.
void WriteEnvelope(Response& res, int status, const std::string& code, const std::string& message);

// A body value as text, by the rule above.
std::string StrVal(const nlohmann::json& v);
// The value under a key of an object, as StrVal; "" when `obj` is no object.
std::string StrVal(const nlohmann::json& obj, const char* key);

// A request value a download may carry in the JSON body, the query or a form
// field (the browser's download links and forms send it differently): the first
// that is not empty, as StrVal.
std::string RequestVal(const Request& req, const nlohmann::json& body, const char* key);

// A record id read as a number (a number, or a numeric text), truncated; 0
// for anything else.
int64_t IdVal(const nlohmann::json& v);

// A positive record id from a decoded JSON value: a whole number above 0, the
// integer part of a fractional number, or a trimmed decimal text above 0.
// Anything else (null, booleans, arrays, objects, "5.0", "<nil>") gives none.
std::optional<int64_t> ParseId(const nlohmann::json& value);

// The body as a JSON object; nullopt when it is not one (an empty body is none).
std::optional<nlohmann::json> DecodeObject(const std::string& body);

// Letters, digits and underscores of a period or prefix.
std::string CleanName(const std::string& s);

}  // namespace tarvik::http::report
