// Values read from and bound into SQL statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvik::database {

// One column value of a result row. Numbers keep their kind; DECIMAL columns keep
// their exact text (money must not pass through a double on the way).
class Value {
 public:
  enum class Type { Null, Int, Uint, Double, Decimal, Text, Bytes, Date, DateTime, Time };

  Value() = default;
  static Value Null() { return Value(); }
  static Value Int(int64_t v);
  static Value Uint(uint64_t v);
  static Value Double(double v);
  static Value Of(Type t, std::string text);  // Decimal, Text, Bytes, Date, DateTime, Time

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::Null; }
  bool IsNumber() const {
    return type_ == Type::Int || type_ == Type::Uint || type_ == Type::Double || type_ == Type::Decimal;
  }

  // The value as the server sent it: digits for numbers, "YYYY-MM-DD HH:MM:SS"
  // for date-times, the bytes for text. Empty for NULL.
  const std::string& Text() const { return text_; }
  // Text(), or nothing for NULL: for columns where NULL and "" differ.
  std::optional<std::string> OptionalText() const {
    if (IsNull()) return std::nullopt;
    return text_;
  }
  int64_t AsInt() const;    // numbers and numeric text; 0 otherwise
  double AsDouble() const;  // numbers and numeric text; 0 otherwise

  bool operator==(const Value&) const = default;

 private:
  Type type_ = Type::Null;
  std::string text_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
};

// A value bound into a statement. Written into the statement text by the client,
// escaped for the connection's character set, never as raw SQL.
struct Param {
  std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string> v;

  Param() = default;
  Param(std::nullptr_t) {}
  Param(std::monostate) {}
  Param(bool b) : v(b) {}
  Param(int x) : v(int64_t{x}) {}
  Param(long x) : v(int64_t{x}) {}
  Param(long long x) : v(int64_t{x}) {}
  Param(unsigned x) : v(uint64_t{x}) {}
  Param(unsigned long x) : v(uint64_t{x}) {}
  Param(unsigned long long x) : v(uint64_t{x}) {}
  Param(double x) : v(x) {}
  Param(const char* s) : v(std::string(s)) {}
  Param(std::string s) : v(std::move(s)) {}
  Param(std::string_view s) : v(std::string(s)) {}
  // A NULL value stays NULL; every other value is bound as its text, which MySQL
  // converts back to the column's type.
  Param(const Value& val);
};

}  // namespace tarvik::database
