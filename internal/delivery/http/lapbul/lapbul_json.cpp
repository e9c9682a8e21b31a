/*
 * Writes replies and reads single values out of a parsed JSON body; a value that is missing or of
 * the wrong type comes back empty instead of raising an error.
 */
#include "internal/delivery/http/lapbul/lapbul_json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http::lapbul {

void writeJSON(Response& res, int status, const nlohmann::ordered_json& value) {
  response::WriteOrderedJSON(res, status, value);
}

void Reply(Response& res, const std::string& code, const std::string& message) {
  writeJSON(res, 200, nlohmann::ordered_json{{"responseCode", code}, {"responseMessage", message}});
}

std::string Text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> parseId(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    if (v > 0) return v;
    return std::nullopt;
  }
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > 0 && v <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    // The fraction is dropped: 12.9 gives 12, while 0.5 becomes 0 and is refused. The bound of
    // 9.2e18 lies below INT64_MAX, so the cast cannot overflow.
    double d = std::trunc(value.get<double>());
    if (d > 0 && d < 9.2e18) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (value.is_string()) {
    std::string s = value.get<std::string>();
    std::string_view t = text::Trim(std::string_view(s));
    if (t.empty() || t == "<nil>") return std::nullopt;
    // from_chars takes no plus sign, so one is removed first: "+42" gives 42, and a lone "+" is
    // left empty and refused.
    if (t.front() == '+') t.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Reading must end at the last character, so "12a" is refused, as are 0, negatives and numbers
    // beyond int64_t.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || v <= 0) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace tarvik::http::lapbul
