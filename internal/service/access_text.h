// Small text rules shared by the access-control services.
#pragma once

#include <string>
#include <string_view>

namespace tarvik::service {

// Removes white space from both ends.
inline std::string TrimSpace(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace tarvik::service
