#include "internal/domain/decode.h"

#include <limits>

namespace tarvik::domain {

using nlohmann::json;

namespace {

const json* Find(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

bool AsInt(const json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return true;
  }
  return false;
}

}  // namespace

Result<json> DecodeObject(std::string_view body) {
  json j = json::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_discarded()) return Fail("body bukan JSON yang valid", ErrorKind::Invalid);
  if (j.is_null()) return json::object();
  if (!j.is_object()) return Fail("body bukan objek JSON", ErrorKind::Invalid);
  return j;
}

bool ReadText(const json& obj, std::string_view key, std::string& out) {
  const json* v = Find(obj, key);
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool ReadOptionalText(const json& obj, std::string_view key, std::optional<std::string>& out) {
  const json* v = Find(obj, key);
  if (!v) {
    out.reset();
    return true;
  }
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool ReadInt(const json& obj, std::string_view key, int64_t& out) {
  const json* v = Find(obj, key);
  if (!v) return true;
  return AsInt(*v, out);
}

bool ReadOptionalInt(const json& obj, std::string_view key, std::optional<int64_t>& out) {
  const json* v = Find(obj, key);
  if (!v) {
    out.reset();
    return true;
  }
  int64_t n = 0;
  if (!AsInt(*v, n)) return false;
  out = n;
  return true;
}

std::optional<std::string> FirstMissing(const json& obj, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (!Find(obj, k)) return std::string(k);
  return std::nullopt;
}

std::string MissingFieldMessage(std::string_view key) { return std::string(key) + " wajib disertakan"; }

json OptionalJSON(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json OptionalJSON(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace tarvik::domain
