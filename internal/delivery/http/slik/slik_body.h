// How the SLIK routes read a JSON body: one JSON value (anything after it is
// ignored), object keys matched without regard to letter case, and a value of
// the wrong JSON type for its key making the whole body invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::http::slik {

class Body {
 public:
  // nullopt when the text holds no JSON value or the value is neither an object nor null.
  static std::optional<Body> Parse(const std::string& text);

  // The member for `key` (exact spelling first, then any letter case); nullptr when absent.
  const nlohmann::json* Find(std::string_view key) const;

  // Each getter marks the body invalid when the member has another JSON type;
  // absent or null gives the zero value. Texts come trimmed, as every report
  // module reads a body's texts (report::StrVal).
  std::string Text(std::string_view key);
  bool Bool(std::string_view key);
  // A whole JSON number (no fraction, no exponent).
  int64_t Int(std::string_view key);
  std::vector<std::string> Texts(std::string_view key);
  // Any JSON value as printed text: whole numbers without fraction, null as "<nil>".
  std::string Printed(std::string_view key) const;
  // A number's integer part or a decimal text with optional sign; anything else 0.
  int64_t Id(std::string_view key) const;

  bool Valid() const { return valid_; }

 private:
  nlohmann::json j_ = nlohmann::json::object();
  bool valid_ = true;
};

}  // namespace tarvik::http::slik
