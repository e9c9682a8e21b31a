// How deep a request body nests and how many values it holds, read before any
// handler parses it: a JSON parser builds every level it opens before it finds
// the body invalid, so a few megabytes of "[" would cost hundreds of megabytes,
// and a document costs about a hundred bytes a value, so a few megabytes of
// small values would cost a gigabyte.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvik::utils {

// No request body nests deeper than this.
inline constexpr int kMaxJSONNesting = 64;

enum class JSONShape { kWithin, kTooDeep, kTooManyValues };

// The shape of a JSON array or object body (after an optional byte order mark
// and white space, as the parser reads it): kTooDeep when it opens more than
// `max_depth` arrays and objects inside each other, kTooManyValues when its
// first value holds more than `max_values` values (strings, keys included,
// numbers, literals, arrays and objects; 0: not counted). Text in strings, with
// its escapes, counts as one value. Any other body is kWithin: it is not parsed
// as a container, or the parser stops at its first value.
JSONShape JSONShapeOf(std::string_view body, int max_depth = kMaxJSONNesting, int64_t max_values = 0);

}  // namespace tarvik::utils
