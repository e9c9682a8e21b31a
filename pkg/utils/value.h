// Conversion of database and JSON values of any kind into numbers and texts, as
// the report modules read rows whose columns they do not know in advance.
// None of these fail: what cannot be read becomes 0 or the empty text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "pkg/database/database.h"

namespace tarvik::utils {

// The plain text form of a value: text as it is, integers in decimal, floats in
// their shortest exact form (exponent when the decimal exponent is < -4 or >= 6),
// booleans "true"/"false", date-times "YYYY-MM-DD hh:mm:ss[.f] +hhmm ZONE".
// DECIMAL, TIME and binary columns are byte strings and keep the server's text.
std::string PlainText(const database::Value& v);
std::string PlainText(const nlohmann::json& v);
// Shortest decimal form of a double with the exponent rule above ("1.234567e+06", "0.5").
std::string FormatFloat(double v);

// Number of any value: text is trimmed and its commas (thousands separators)
// removed before parsing; a byte string is parsed as it stands; null, booleans,
// date-times, composites and unreadable text give 0.
double ToFloat64(const database::Value& v);
double ToFloat64(const nlohmann::json& v);

// Text of any value: null gives "", a byte string its bytes unchanged, anything
// else its plain text form trimmed.
std::string ToString(const database::Value& v);
std::string ToString(const nlohmann::json& v);

// The value under a column, trimmed (byte strings too); "" when the row is absent,
// lacks the column or holds null. Row columns match without regard to case.
std::string GetString(const database::Row* row, std::string_view column);
// GetString of a value found already: "" for null.
std::string GetString(const database::Value& v);
std::string GetString(const database::Row& row, std::string_view column);
std::string GetString(const nlohmann::json& object, std::string_view column);

// ToFloat64 of the value under a column; 0 when absent or null.
double GetFloat64(const database::Row* row, std::string_view column);
double GetFloat64(const database::Row& row, std::string_view column);
double GetFloat64(const nlohmann::json& object, std::string_view column);

// Parses a decimal float (optional sign, digits with an optional point, optional
// exponent) that must fill the whole text; beyond range gives the signed infinity.
bool ParseFloat(std::string_view text, double* out);

// Blanks (space, tab, CR, LF, VT, FF) removed at both ends.
std::string_view TrimSpace(std::string_view s);

// Removes the C0 control characters other than tab, line feed and carriage
// return, which workbook cells refuse.
std::string RemoveControlChars(std::string_view s);

// The longest prefix of at most max_bytes bytes that ends on a whole UTF-8 character.
std::string_view CutUTF8(std::string_view s, size_t max_bytes);

}  // namespace tarvik::utils
