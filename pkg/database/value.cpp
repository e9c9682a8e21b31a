/*
 * Holds a column value as text, with the parsed number beside it for Int, Uint and Double. The
 * number factories write the text from the number, Of goes the other way, and Param chooses the
 * bound type from the value's kind.
 */
#include "pkg/database/value.h"

#include <charconv>
#include <cstdlib>

#include "pkg/errors/format.h"

namespace tarvik::database {

Value Value::Int(int64_t v) {
  Value x;
  x.type_ = Type::Int;
  x.i_ = v;
  x.text_ = std::to_string(v);
  return x;
}

Value Value::Uint(uint64_t v) {
  Value x;
  x.type_ = Type::Uint;
  x.u_ = v;
  x.text_ = std::to_string(v);
  return x;
}

Value Value::Double(double v) {
  Value x;
  x.type_ = Type::Double;
  x.d_ = v;
  x.text_ = fmt::FormatDouble(v);
  return x;
}

Value Value::Of(Type t, std::string text) {
  Value x;
  x.type_ = t;
  x.text_ = std::move(text);
  if (t == Type::Int) {
    // The number stays 0 when the text does not start with one or it does not fit.
    std::from_chars(x.text_.data(), x.text_.data() + x.text_.size(), x.i_);
  } else if (t == Type::Uint) {
    std::from_chars(x.text_.data(), x.text_.data() + x.text_.size(), x.u_);
  } else if (t == Type::Double) {
    x.d_ = std::strtod(x.text_.c_str(), nullptr);
  }
  return x;
}

int64_t Value::AsInt() const {
  switch (type_) {
    case Type::Int:
      return i_;
    case Type::Uint:
      return static_cast<int64_t>(u_);
    case Type::Double:
      return static_cast<int64_t>(d_);
    // Read when asked: a DECIMAL is mostly written out as its text.
    case Type::Decimal:
      // The fraction is cut off, not rounded: "-12.75" gives -12.
      return static_cast<int64_t>(std::strtod(text_.c_str(), nullptr));
    case Type::Text:
    case Type::Bytes: {
      int64_t v = 0;
      // Reads the leading digits only: "12abc" gives 12, while " 12" and "+12" give 0.
      std::from_chars(text_.data(), text_.data() + text_.size(), v);
      return v;
    }
    default:
      return 0;
  }
}

double Value::AsDouble() const {
  switch (type_) {
    case Type::Int:
      return static_cast<double>(i_);
    case Type::Uint:
      return static_cast<double>(u_);
    case Type::Double:
      return d_;
    case Type::Decimal:
    case Type::Text:
    case Type::Bytes:
      return std::strtod(text_.c_str(), nullptr);
    default:
      return 0;
  }
}

Param::Param(const Value& val) {
  switch (val.type()) {
    case Value::Type::Null:
      break;
    case Value::Type::Int:
      v = val.AsInt();
      break;
    case Value::Type::Uint:
      // Read from the text because AsInt is signed and could not carry values above INT64_MAX.
      v = static_cast<uint64_t>(std::strtoull(val.Text().c_str(), nullptr, 10));
      break;
    case Value::Type::Double:
      v = val.AsDouble();
      break;
    default:
      // Decimals and dates are bound as text too, so a DECIMAL keeps its digits exactly.
      v = val.Text();
  }
}

}  // namespace tarvik::database
