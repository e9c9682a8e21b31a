// The JSON replies of the API: the envelope and plain values.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"

namespace tarvik::response {

// Writes {"responseCode","responseMessage","responseData"} in that order, with
// Content-Type "application/json", <, > and & escaped, and a line end.
void JSON(http::Response& res, int status, const std::string& code, const std::string& message,
          const nlohmann::json& data = nullptr);

// Records whose keys must keep their field order: pass an ordered_json.
void JSONOrdered(http::Response& res, int status, const std::string& code, const std::string& message,
                 const nlohmann::ordered_json& data);

// Writes any JSON value the same way, without the envelope. A json object's keys
// come out in alphabetical order; an ordered_json keeps insertion order.
void WriteJSON(http::Response& res, int status, const nlohmann::json& value);
void WriteOrderedJSON(http::Response& res, int status, const nlohmann::ordered_json& value);

// The JSON text as the replies write it, without the line end (for tests and file writers).
std::string Marshal(const nlohmann::json& value);
std::string MarshalOrdered(const nlohmann::ordered_json& value);

}  // namespace tarvik::response
