#include "pkg/utils/json_shape.h"

namespace tarvik::utils {

JSONShape JSONShapeOf(std::string_view body, int max_depth, int64_t max_values) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t i = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < body.size() && blank(body[i])) ++i;
  if (i == body.size() || (body[i] != '[' && body[i] != '{')) return JSONShape::kWithin;
  int depth = 0;
  int64_t values = 0;
  // A value starts at the first byte after a structural character; a number's
  // or a literal's later bytes are no new value.
  bool expect = true;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (blank(c)) continue;
    switch (c) {
      case '"':
        for (++i; i < body.size() && body[i] != '"'; ++i)
          if (body[i] == '\\') ++i;
        ++values;
        expect = false;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return JSONShape::kTooDeep;
        ++values;
        expect = true;
        break;
      case ']':
      case '}':
        expect = false;
        // The first value is closed: the parser accepts nothing after it but white space.
        if (--depth == 0) return max_values > 0 && values > max_values ? JSONShape::kTooManyValues : JSONShape::kWithin;
        break;
      case ',':
      case ':':
        expect = true;
        break;
      default:
        if (expect) ++values;
        expect = false;
        break;
    }
    if (max_values > 0 && values > max_values) return JSONShape::kTooManyValues;
  }
  return JSONShape::kWithin;
}

}  // namespace tarvik::utils
