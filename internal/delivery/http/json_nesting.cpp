/*
 * Measures nesting in one pass over the bytes, building nothing, and stops once the limit is
 * passed or the first container closes.
 */
#include "internal/delivery/http/json_nesting.h"

namespace tarvik::http {

bool JSONNestingWithin(std::string_view body, int limit) {
  size_t i = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  if (i == body.size() || (body[i] != '[' && body[i] != '{')) return true;
  int depth = 0;
  bool in_string = false;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (in_string) {
      // Skipping the escaped character keeps \" from ending the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // The first value is closed: the parser accepts nothing after it but white space.
        if (--depth == 0) return true;
        break;
      default:
        break;
    }
  }
  // A body that ends while still open stayed within the limit; its validity is not judged here.
  return true;
}

}  // namespace tarvik::http
