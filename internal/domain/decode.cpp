/*
 * Reads typed fields from JSON request bodies and words the refusals for bad ones. DecodeObject
 * gives the object that the Read functions then query through Find, which treats a null field as
 * absent. The Read functions return false only for a value of the wrong type, so a required field
 * needs a check of its own, such as FirstMissing.
 */
#include "internal/domain/decode.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "pkg/utils/civil_days.h"

namespace tarvik::domain {

using nlohmann::json;

namespace {

// The pointer leads into obj, so it must not be used after obj is changed or destroyed.
const json* Find(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

bool AsInt(const json& v, int64_t& out) {
  // The unsigned test must come first, as is_number_integer is also true for unsigned values.
  // 9223372036854775808 is refused here, where a plain conversion would turn it negative. Floats
  // are refused as well, even 5.0.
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
  // With exceptions turned off, a parse failure, an empty body included, comes back as a discarded
  // value.
  json j = json::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_discarded()) return Fail("body bukan JSON yang valid", ErrorKind::Invalid);
  // A body of null counts as an object without fields.
  if (j.is_null()) return json::object();
  if (!j.is_object()) return Fail("body bukan objek JSON", ErrorKind::Invalid);
  return j;
}

bool ReadText(const json& obj, std::string_view key, std::string& out) {
  const json* v = Find(obj, key);
  // An absent field leaves out as it was, so a default set by the caller survives;
  // ReadOptionalText clears it instead.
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

// The order of keys decides which one is reported. An empty string counts as present.
std::optional<std::string> FirstMissing(const json& obj, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (!Find(obj, k)) return std::string(k);
  return std::nullopt;
}

std::string MissingFieldMessage(std::string_view key) { return std::string(key) + " wajib disertakan"; }

// Only judges the value and converts nothing: 12, 12.0 and "12" pass, while 1.5, "12a" and "" are
// refused.
std::optional<std::string> IdRefusal(const json* v, std::string_view key) {
  if (!v || v->is_null()) return MissingFieldMessage(key);
  if (v->is_number_integer() || v->is_number_unsigned()) return std::nullopt;
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The bound lies just under the int64_t maximum of about 9.22e18, so an accepted float fits
    // that type.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return std::nullopt;
  } else if (v->is_string()) {
    std::string_view t = v->get_ref<const std::string&>();
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (!t.empty() && ec == std::errc() && p == t.data() + t.size()) return std::nullopt;
  }
  return std::string(key) + " harus berupa angka";
}

bool IsCalendarDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  auto num = [&](size_t at, size_t n) {
    unsigned v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(t[i] - '0');
    return v;
  };
  const unsigned y = num(0, 4), m = num(5, 2), d = num(8, 2);
  // 2023-02-30 passes these range checks, but its day count converts back to 2 March, and month 3
  // is not 2. 2024-02-29 stays in February and is accepted.
  if (y == 0 || m < 1 || m > 12 || d < 1) return false;
  // A day past the month's end runs on into the next month.
  return utils::CivilFromDays(utils::DaysFromCivil(y, m, d)).month == m;
}

// An empty optional becomes an explicit null, so the key stays in the answer.
json OptionalJSON(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json OptionalJSON(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace tarvik::domain
