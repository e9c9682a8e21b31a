// How deep a request body nests, read before any handler parses it: a JSON
// parser builds every level it opens before it finds the body invalid, so a few
// megabytes of "[" would cost hundreds of megabytes that stay resident.
#pragma once

#include <string_view>

namespace tarvik::http {

// No route's body nests deeper than this.
inline constexpr int kMaxJSONNesting = 64;

// False when the body is a JSON array or object (after an optional byte order
// mark and white space, as the parser reads it) that opens more than `limit`
// arrays and objects inside each other before it closes. Text in strings, with
// its escapes, does not count. Any other body is true: it is not parsed as a
// container, or the parser stops at its first value.
bool JSONNestingWithin(std::string_view body, int limit = kMaxJSONNesting);

}  // namespace tarvik::http
