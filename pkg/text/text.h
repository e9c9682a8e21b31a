// ASCII text helpers shared across the code base. Names, keys and flags read
// from the database and from requests are compared and trimmed byte-wise, so
// none of these consult the locale or touch bytes above 0x7F.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::text {

// s without ASCII white space (space, \t, \n, \v, \f, \r) at either end. The
// view forms point into s; the string form returns a copy, so it is the one a
// temporary std::string gets.
std::string_view Trim(std::string_view s);
std::string_view Trim(const char* s);
std::string Trim(const std::string& s);

// s with A-Z (ToLower) or a-z (ToUpper) changed; other bytes stay as they are.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// s with every `from` (not empty) replaced by `to`, left to right; a
// replacement is not searched again.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);

// a == b ignoring the case of ASCII letters.
bool EqualFold(std::string_view a, std::string_view b);

// True when s is not empty and holds only 0-9.
bool AllDigits(std::string_view s);

// The longest prefix of s of at most max bytes that does not split a UTF-8
// character.
std::string_view CutToBytes(std::string_view s, size_t max);

// The first max characters of s (UTF-8), or s whole when it has no more.
std::string_view CutToChars(std::string_view s, size_t max);

// Characters of a UTF-8 text, not bytes.
size_t CharCount(std::string_view s);

// The whole number of at least 1 that s spells (a query's page or limit), else def.
int64_t PositiveOr(std::string_view s, int64_t def);

}  // namespace tarvik::text
