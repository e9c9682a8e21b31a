// Records of the user routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::domain {

struct UserListItem {
  std::string user_id;
  std::string user_name;
  std::string nama_lengkap;              // empty when NULL
  std::string unit_kerja;                // empty when NULL
  std::optional<int64_t> role_id;        // the stored role; null when none
  std::optional<std::string> role_name;  // null when no role or the role is gone
  std::optional<std::string> nama_kantor;

  nlohmann::ordered_json ToJSON() const;
};

struct UpdateUserRoleRequest {
  std::optional<int64_t> role_id;  // absent or null clears the role

  static Result<UpdateUserRoleRequest> FromBody(std::string_view body);
};

}  // namespace tarvik::domain
