/*
 * Turns database values and JSON values into text and numbers under largely the same rules. An
 * overload of KindOf first sorts either sort of value into one set of kinds, and the conversions
 * then choose by kind. PlainText is the base form: ToString trims it for most kinds, and ToFloat64
 * parses it for kinds without a numeric branch of their own. The GetString and GetFloat64
 * overloads add the column lookup and give "" or 0 for a null row or an absent JSON field.
 */
#include "pkg/utils/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"
#include "pkg/utils/date.h"

namespace tarvik::utils {

using database::Value;
using Json = nlohmann::json;

namespace {

// The kinds that the conversions tell apart.
enum class Kind { Null, Int, Uint, Float, Text, Bytes, Bool, DateTime, Composite };

Kind KindOf(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      return Kind::Null;
    case Value::Type::Int:
      return Kind::Int;
    case Value::Type::Uint:
      return Kind::Uint;
    case Value::Type::Double:
      return Kind::Float;
    case Value::Type::Text:
      return Kind::Text;
    case Value::Type::Date:
    case Value::Type::DateTime:
      return Kind::DateTime;
    // The client hands DECIMAL, TIME and binary columns over as raw bytes.
    case Value::Type::Decimal:
    case Value::Type::Time:
    case Value::Type::Bytes:
      return Kind::Bytes;
  }
  // The switch has no default, so a compiler can warn when a new type is not handled; a value
  // outside the enum counts as null.
  return Kind::Null;
}

Kind KindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return Kind::Null;
    case Json::value_t::number_integer:
      return Kind::Int;
    case Json::value_t::number_unsigned:
      return Kind::Uint;
    case Json::value_t::number_float:
      return Kind::Float;
    case Json::value_t::string:
      return Kind::Text;
    case Json::value_t::binary:
      return Kind::Bytes;
    case Json::value_t::boolean:
      return Kind::Bool;
    case Json::value_t::array:
    case Json::value_t::object:
      return Kind::Composite;
  }
  return Kind::Null;
}

std::string BytesOf(const Json& v) {
  const auto& b = v.get_binary();
  return std::string(b.begin(), b.end());
}

// Commas are taken as digit grouping and dropped: "1,250.50" gives 1250.5, and "12,5" gives 125.
// Text that is no number gives 0, which callers can't tell from a real zero.
double TextToFloat(std::string_view text) {
  std::string_view t = TrimSpace(text);
  std::string s;
  s.reserve(t.size());
  for (char c : t)
    if (c != ',') s += c;
  double out = 0;
  return ParseFloat(s, &out) ? out : 0;
}

// Stricter than TextToFloat: neither blanks nor commas are removed, so " 5" and "1,250" give 0.
double BytesToFloat(std::string_view text) {
  double out = 0;
  return ParseFloat(text, &out) ? out : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) { return text::Trim(s); }

// Checks the form by hand because strtod alone would also take leading blanks, hexadecimal, "inf"
// and "nan", and would stop quietly at trailing text. *out is left alone when this returns false.
bool ParseFloat(std::string_view s, double* out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough, so ".5" and "5." pass while "." and "-"
  // don't.
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // The whole text must have been used up: "12abc" is refused, not read as 12.
  if (i != s.size()) return false;
  // strtod in the "C" locale: overflow gives the signed infinity, as wanted.
  *out = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double. The
  // exponent in this form then decides the notation.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  int exp = std::atoi(sci.c_str() + e + 1);
  // 123456 has exponent 5 and stays "123456", while 1250000 has 6 and becomes "1.25e+06". At the
  // small end 0.0001 stays plain and 0.00001 becomes "1e-05".
  if (exp < -4 || exp >= 6) return sci;
  // Only exponents from -4 to 5 get here, so the text fits in buf; a plain 1e300 would not.
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string PlainText(const Value& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return {};
    case Kind::Float:
      return FormatFloat(v.AsDouble());
    case Kind::DateTime:
      return DateTimeOf(v)->String();
    default:
      return v.Text();
  }
}

std::string PlainText(const Json& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return {};
    case Kind::Int:
      return std::to_string(v.get<int64_t>());
    case Kind::Uint:
      return std::to_string(v.get<uint64_t>());
    case Kind::Float:
      return FormatFloat(v.get<double>());
    case Kind::Text:
      return v.get<std::string>();
    case Kind::Bytes:
      return BytesOf(v);
    case Kind::Bool:
      return v.get<bool>() ? "true" : "false";
    // KindOf never gives this kind for JSON; the case keeps the switch complete.
    case Kind::DateTime:
      return {};
    case Kind::Composite: {
      // Lists as [a b], maps as map[k:v] with the keys in order.
      std::string out = v.is_array() ? "[" : "map[";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ' ';
        first = false;
        if (v.is_object()) out += it.key() + ":";
        // Nested values go through the same function, and a null leaves its place empty:
        // {"b":[1,null],"a":"x"} gives "map[a:x b:[1 ]]".
        out += PlainText(*it);
      }
      return out + "]";
    }
  }
  return {};
}

double ToFloat64(const Value& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return 0;
    case Kind::Int:
      return static_cast<double>(v.AsInt());
    case Kind::Float:
      return v.AsDouble();
    case Kind::Text:
      return TextToFloat(v.Text());
    case Kind::Bytes:
      return BytesToFloat(v.Text());
    default:
      return BytesToFloat(PlainText(v));
  }
}

double ToFloat64(const Json& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return 0;
    case Kind::Int:
      return static_cast<double>(v.get<int64_t>());
    case Kind::Float:
      return v.get<double>();
    case Kind::Text:
      return TextToFloat(v.get_ref<const std::string&>());
    case Kind::Bytes:
      return BytesToFloat(BytesOf(v));
    default:
      // The JSON parser stores whole numbers without a minus sign as unsigned, so a plain 5 comes
      // here and is read back from its digits. Booleans, lists and maps don't parse as numbers and
      // give 0.
      return BytesToFloat(PlainText(v));
  }
}

// Raw bytes keep their outer blanks, since these may belong to the content; other kinds are
// trimmed.
std::string ToString(const Value& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return {};
    case Kind::Bytes:
      return v.Text();
    default:
      return std::string(TrimSpace(PlainText(v)));
  }
}

std::string ToString(const Json& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return {};
    case Kind::Bytes:
      return BytesOf(v);
    default:
      return std::string(TrimSpace(PlainText(v)));
  }
}

std::string GetString(const database::Row* row, std::string_view column) {
  if (row == nullptr) return {};
  return GetString((*row)[column]);
}

// Unlike ToString, this trims the raw byte kinds as well.
std::string GetString(const Value& v) {
  switch (KindOf(v)) {
    case Kind::Null:
      return {};
    case Kind::Float:
    case Kind::DateTime:
      return std::string(TrimSpace(PlainText(v)));
    default:
      // PlainText's own text, trimmed without a copy of it first: the row
      // readers of the computations call this for every field.
      return std::string(TrimSpace(v.Text()));
  }
}

std::string GetString(const database::Row& row, std::string_view column) { return GetString(&row, column); }

std::string GetString(const Json& object, std::string_view column) {
  // A list or a single value has no fields, so it reads like an object without the column.
  if (!object.is_object()) return {};
  auto it = object.find(column);
  if (it == object.end() || it->is_null()) return {};
  return std::string(TrimSpace(PlainText(*it)));
}

double GetFloat64(const database::Row* row, std::string_view column) {
  if (row == nullptr) return 0;
  return ToFloat64((*row)[column]);
}

double GetFloat64(const database::Row& row, std::string_view column) { return GetFloat64(&row, column); }

double GetFloat64(const Json& object, std::string_view column) {
  if (!object.is_object()) return 0;
  auto it = object.find(column);
  if (it == object.end()) return 0;
  // A null field needs no test of its own here, as ToFloat64 turns it into 0.
  return ToFloat64(*it);
}

std::string RemoveControlChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // char may be signed: without the cast the bytes of non-ASCII UTF-8 letters would be negative,
    // fall below 0x20 and be dropped.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    out += ch;
  }
  return out;
}

std::string_view CutUTF8(std::string_view s, size_t max_bytes) { return text::CutToBytes(s, max_bytes); }

}  // namespace tarvik::utils
