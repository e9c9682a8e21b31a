// Records of the role and permission routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::domain {

struct Role {
  int64_t role_id = 0;
  std::string role_name;
  std::optional<std::string> keterangan;  // null when NULL

  nlohmann::ordered_json ToJSON() const;
};

// The body of a role create or update.
struct RoleRequest {
  std::string role_name;
  std::optional<std::string> keterangan;

  static Result<RoleRequest> FromBody(std::string_view body);
};
using CreateRoleRequest = RoleRequest;
using UpdateRoleRequest = RoleRequest;

// The permission body {"menu_ids": [...]}: the non-empty texts of the array in
// order; numbers, nulls and empty texts are dropped. Fails with kind Invalid and
// the message "Format request body tidak valid" when the body is not an object,
// or "Request body 'menu_ids' harus berupa array string" when menu_ids is not an array.
Result<std::vector<std::string>> MenuIDsFromBody(std::string_view body);

}  // namespace tarvik::domain
