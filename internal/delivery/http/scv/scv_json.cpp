/*
 * Turns request JSON into trimmed strings, ids and table-name parts, and writes JSON replies, with
 * fallbacks such as "" or 0 in place of exceptions for absent or unusable input.
 */
#include "internal/delivery/http/scv/scv_json.h"

#include <cctype>
#include <cmath>

#include "pkg/response/response.h"
#include "pkg/utils/value.h"

namespace tarvik::http::scv {

void writeJSON(Response& res, int status, const nlohmann::ordered_json& value) {
  response::WriteOrderedJSON(res, status, value);
}

void writeEnvelope(Response& res, int status, const std::string& code, const std::string& message) {
  writeJSON(res, status, nlohmann::ordered_json{{"responseCode", code}, {"responseMessage", message}});
}

std::string strVal(const nlohmann::json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return std::string(utils::TrimSpace(v.get_ref<const std::string&>()));
  return utils::ToString(v);
}

std::string strVal(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it == obj.end() ? std::string() : strVal(*it);
}

int64_t idVal(const nlohmann::json& v) {
  double d = std::trunc(utils::ToFloat64(v));
  // The bound keeps the cast inside the int64_t range: -3.9 becomes -3, while 9.3e18 gives 0, and
  // so does NaN, since its comparison is false.
  return std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
}

std::optional<nlohmann::json> decodeObject(const std::string& body) {
  // The false argument makes a syntax error return a discarded value instead of throwing.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Drops every other character rather than refusing the name: "ab-1_c;" becomes "ab1_c", and the
// result may be empty.
std::string cleanName(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c) || c == '_') out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace tarvik::http::scv
