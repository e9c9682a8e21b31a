// Fixed-point numbers for the text files, written from the digits the database
// sends instead of through a double and printf: the same bytes wherever the
// double would round as the digits do, and a clear "no" everywhere else, so a
// writer keeps its float path for the few values where the two could differ.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pkg/database/value.h"

namespace tarvik::utils {

// A plain decimal text: an optional sign, digits, an optional point and
// digits (either side of the point may be empty, not both), nothing else.
struct PlainDecimal {
  bool negative = false;
  std::string_view whole;     // without its leading zeros; empty for zero
  std::string_view fraction;  // without its trailing zeros
};

// Nullopt for any other text (blanks, an exponent, grouping, letters).
std::optional<PlainDecimal> ReadPlainDecimal(std::string_view text);

// An amount as a person types it, read in the format the grids show it
// (Indonesian: dots group thousands, a comma is the decimal point): "1.500" is
// "1500", "1.500,25" is "1500.25", "1500,25" and "1500" stand as they are. A
// plain "1500.25" (a dot and exactly two decimals, nothing else) can only be a
// decimal point and is read so. The plain decimal text, or nullopt for
// anything else: another convention ("1,500.25"), a text that reads two ways
// ("1,500", "1.5", "0.125"), misplaced separators ("1.50.0"). Blanks at the
// ends are ignored. The web's editors read by the same rule and cases
// (web/src/lib/amountCases.json).
std::optional<std::string> ReadTypedAmount(std::string_view typed);
// The form a refusal shows.
inline constexpr const char* kTypedAmountExample = "1.500.000,25";

// Appends printf("%.<places>f", strtod(text)) with `point` as the decimal
// point, computed on the digits. The double read from the text is within one
// part in 2^53 of it, too little to show in 15 digits, so the digits decide
// when at most 15 are in play (from the first non-zero whole digit to the last
// decimal read or written, whichever is further) and the value is not exactly
// halfway between two results; then this gives true.
// Otherwise the double's binary value decides: it gives false and leaves `out`
// as it was, and the caller prints the double as before.
bool AppendFixed(std::string& out, const PlainDecimal& d, int places, char point = '.');
bool AppendFixed(std::string& out, std::string_view text, int places, char point = '.');

// AppendFixed of the text that ToFloat64 would read from the value: a byte
// string (DECIMAL) as it stands, text trimmed and without commas, an integer
// in decimal. False for other kinds and where AppendFixed gives false.
bool AppendFixedOf(std::string& out, const database::Value& v, int places, char point = '.');

}  // namespace tarvik::utils
