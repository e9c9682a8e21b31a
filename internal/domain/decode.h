// Reading request bodies into fixed records: unknown keys are ignored, absent
// keys and null keep the record's default, and a value of the wrong JSON type
// refuses the whole body.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::domain {

// The body as a JSON object. A bare null reads as an object without keys;
// anything else that is not an object fails.
Result<nlohmann::json> DecodeObject(std::string_view body);

// Each reader leaves `out` unchanged when the key is absent or null and returns
// false when the value has another JSON type. Integers must be JSON integers
// within the target's range (2.0 and "2" are refused).
bool ReadText(const nlohmann::json& obj, std::string_view key, std::string& out);
bool ReadOptionalText(const nlohmann::json& obj, std::string_view key, std::optional<std::string>& out);
bool ReadInt(const nlohmann::json& obj, std::string_view key, int64_t& out);
bool ReadOptionalInt(const nlohmann::json& obj, std::string_view key, std::optional<int64_t>& out);

// The first of the keys that is absent or null, for the reply "<key> wajib
// disertakan"; nullopt when every key holds a value.
std::optional<std::string> FirstMissing(const nlohmann::json& obj, std::initializer_list<std::string_view> keys);
// "<key> wajib disertakan".
std::string MissingFieldMessage(std::string_view key);
// Why the value `v` of `key` (nullptr when absent) cannot name a record: "<key>
// wajib disertakan" when absent or null, "<key> harus berupa angka" unless it is
// a whole JSON number or a text of decimal digits with an optional sign;
// nullopt when it can.
std::optional<std::string> IdRefusal(const nlohmann::json* v, std::string_view key);

// Whether the text is a date of the calendar written YYYY-MM-DD.
bool IsCalendarDate(std::string_view text);

// Writes an optional text as JSON (null when absent).
nlohmann::json OptionalJSON(const std::optional<std::string>& v);
nlohmann::json OptionalJSON(const std::optional<int64_t>& v);

}  // namespace tarvik::domain
