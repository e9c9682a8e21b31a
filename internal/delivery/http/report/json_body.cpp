/*
 * Reads loosely typed JSON values into texts and ids, and writes JSON replies through the response
 * package. The readers report bad input through their result ("", 0 or nullopt), leaving the
 * caller to choose the reply. WriteEnvelope builds on WriteJSON, and RequestVal on the keyed
 * StrVal.
 */
#include "internal/delivery/http/report/json_body.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "pkg/response/response.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::http::report {

void WriteJSON(Response& res, int status, const nlohmann::ordered_json& value) {
  response::WriteOrderedJSON(res, status, value);
}

void WriteEnvelope(Response& res, int status, const std::string& code, const std::string& message) {
  WriteJSON(res, status, nlohmann::ordered_json{{"responseCode", code}, {"responseMessage", message}});
}

std::string StrVal(const nlohmann::json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return std::string(utils::TrimSpace(v.get_ref<const std::string&>()));
  return utils::ToString(v);
}

// An absent key, a null and a blank text all give "", so a caller that must tell them apart has to
// look at the JSON itself.
std::string StrVal(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it == obj.end() ? std::string() : StrVal(*it);
}

// A body text of blanks only is trimmed to "" and so falls through to the query, then to the form
// field.
std::string RequestVal(const Request& req, const nlohmann::json& body, const char* key) {
  std::string v = StrVal(body, key);
  if (v.empty()) v = req.Query(key);
  if (v.empty()) v = req.FormValue(key);
  return v;
}

int64_t IdVal(const nlohmann::json& v) {
  double d = std::trunc(utils::ToFloat64(v));
  // The limit lies just under 2^63 (about 9.223e18), so the cast stays in range. NaN fails the
  // comparison and gives 0 as well.
  return std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
}

std::optional<int64_t> ParseId(const nlohmann::json& value) {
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
    // Truncated before the test, so 5.9 gives 5 while 0.7 becomes 0 and is refused.
    double d = std::trunc(value.get<double>());
    if (d > 0 && d < 9.2e18) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (value.is_string()) {
    std::string_view t = text::Trim(std::string_view(value.get_ref<const std::string&>()));
    if (t.empty() || t == "<nil>") return std::nullopt;
    // from_chars does not accept a leading plus, so it is taken off here: "+12" gives 12. A lone
    // "+" leaves an empty text, which the next test catches.
    if (t.front() == '+') t.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be consumed: "5.0" stops at the point and gives none, as does a number
    // too large for 64 bits.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || v <= 0) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::optional<nlohmann::json> DecodeObject(const std::string& body) {
  // The `false` turns parse exceptions off; a malformed body comes back as a discarded value
  // instead.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Other characters are dropped, not refused, so "2024-06" becomes "202406" and different inputs
// can give the same name. The unsigned char matters: isalnum is undefined for negative values.
std::string CleanName(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c) || c == '_') out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace tarvik::http::report
