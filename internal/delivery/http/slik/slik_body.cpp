/*
 * Turns a request body into an object that handlers query by key, every getter going through Find.
 * Text, Bool, Int and Texts do not stop at a wrong type: they return a zero value and clear
 * valid_, which nothing sets back, so a caller reads its fields first and asks Valid() afterwards.
 * Printed and Id leave valid_ alone.
 */
#include "internal/delivery/http/slik/slik_body.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::http::slik {

using nlohmann::json;

std::optional<Body> Body::Parse(const std::string& text) {
  Body b;
  // json::parse on the string would reject trailing text; the stream operator leaves it unread.
  // Empty text throws and ends as nullopt.
  std::istringstream in(text);
  json j;
  try {
    in >> j;  // stops after the first value
  } catch (const json::exception&) {
    return std::nullopt;
  }
  // A null body acts as an empty object: every key is absent.
  if (j.is_null()) return b;
  if (!j.is_object()) return std::nullopt;
  b.j_ = std::move(j);
  return b;
}

const json* Body::Find(std::string_view key) const {
  if (auto it = j_.find(std::string(key)); it != j_.end()) return &*it;
  // With {"Kode":1,"kode":2}, asking for "kode" gives 2 from the exact lookup; this loop alone
  // would stop at "Kode".
  for (auto it = j_.begin(); it != j_.end(); ++it)
    if (text::EqualFold(it.key(), key)) return &it.value();
  return nullptr;
}

std::string Body::Text(std::string_view key) {
  const json* v = Find(key);
  if (!v || v->is_null()) return "";
  if (!v->is_string()) {
    valid_ = false;
    return "";
  }
  return std::string(text::Trim(std::string_view(v->get_ref<const std::string&>())));
}

bool Body::Bool(std::string_view key) {
  const json* v = Find(key);
  if (!v || v->is_null()) return false;
  if (!v->is_boolean()) {
    valid_ = false;
    return false;
  }
  return v->get<bool>();
}

int64_t Body::Int(std::string_view key) {
  const json* v = Find(key);
  if (!v || v->is_null()) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned() && v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(v->get<uint64_t>());
  valid_ = false;
  return 0;
}

std::vector<std::string> Body::Texts(std::string_view key) {
  std::vector<std::string> out;
  const json* v = Find(key);
  if (!v || v->is_null()) return out;
  if (!v->is_array()) {
    valid_ = false;
    return out;
  }
  for (const auto& e : *v) {
    if (e.is_null()) {
      // A null element keeps its place as an empty text, so positions still match the array.
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      valid_ = false;
      return {};
    }
  }
  return out;
}

std::string Body::Printed(std::string_view key) const {
  const json* v = Find(key);
  if (!v || v->is_null()) return "<nil>";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) return fmt::FormatDouble(v->get<double>());
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return v->dump();
}

int64_t Body::Id(std::string_view key) const {
  const json* v = Find(key);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
  if (v->is_number_float()) {
    double d = std::trunc(v->get<double>());
    // Casting a double outside int64_t is undefined, so the bound stays just under 2^63 (about
    // 9.22e18). 12.9 gives 12.
    return std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
  }
  if (v->is_string()) {
    std::string s = v->get<std::string>();
    std::string_view t = s;
    bool neg = false;
    // from_chars takes no leading '+', so the sign comes off first: "-12" is read as 12, then
    // negated. "12a" stops before its end and gives 0.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
      neg = t.front() == '-';
      t.remove_prefix(1);
    }
    int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return 0;
    return neg ? -n : n;
  }
  return 0;
}

}  // namespace tarvik::http::slik
