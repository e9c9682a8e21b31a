// Records of the menu routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::domain {

struct Menu {
  std::string menu_id;
  std::string menu_name;
  std::optional<std::string> path, icon, parent_id;  // null when NULL
  int64_t order_num = 0;
  int64_t aktif = 1;

  nlohmann::ordered_json ToJSON() const;
};

// The body of a menu create; an update reads the same keys and ignores menu_id.
// order_num is 0 and aktif 1 when absent.
struct CreateMenuRequest {
  std::string menu_id;
  std::string menu_name;
  std::optional<std::string> path, icon, parent_id;
  int64_t order_num = 0;
  int64_t aktif = 1;

  static Result<CreateMenuRequest> FromBody(std::string_view body);
};
using UpdateMenuRequest = CreateMenuRequest;

}  // namespace tarvik::domain
