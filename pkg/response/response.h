// The JSON replies of the API: the envelope and plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"
#include "pkg/httpapi/api.h"

namespace tarvik::response {

// Writes {"responseCode","responseMessage","responseData"} in that order, with
// Content-Type "application/json", <, > and & escaped, and a line end.
void JSON(http::Response& res, int status, const std::string& code, const std::string& message,
          const nlohmann::json& data = nullptr);

// A service's refusal: 400 "02" with its message when the request was invalid,
// otherwise 500 "99" with `prefix` before the message.
void Failure(http::Response& res, const Error& e, const std::string& prefix);

// Records whose keys must keep their field order: pass an ordered_json.
void JSONOrdered(http::Response& res, int status, const std::string& code, const std::string& message,
                 const nlohmann::ordered_json& data);

// Writes any JSON value the same way, without the envelope. A json object's keys
// come out in alphabetical order; an ordered_json keeps insertion order.
void WriteJSON(http::Response& res, int status, const nlohmann::json& value);
void WriteOrderedJSON(http::Response& res, int status, const nlohmann::ordered_json& value);

// A whole read streamed into the reply as its rows are read, none held: the
// members of `before` (an object), then the member `list_key` whose items
// `items` hands to its writer one at a time (the writer returns false once the
// client is gone), then the members `after` gives for the number of items.
// With a null `before` the reply is the bare array. The text is the one
// WriteOrderedJSON would write for the whole value. `items` returns false when
// its read failed: the reply is then broken off, never closed as if whole.
using ItemWriter = std::function<bool(const nlohmann::ordered_json&)>;
void StreamOrderedList(http::Response& res, int status, const nlohmann::ordered_json& before,
                       const std::string& list_key, std::function<bool(const ItemWriter&)> items,
                       std::function<nlohmann::ordered_json(int64_t count)> after);

// The JSON text as the replies write it, without the line end (for tests and file writers).
std::string Marshal(const nlohmann::json& value);
std::string MarshalOrdered(const nlohmann::ordered_json& value);

}  // namespace tarvik::response
