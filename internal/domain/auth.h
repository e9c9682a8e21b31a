// Records of the login routes.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::domain {

struct LoginRequest {
  std::string username;
  std::string password;

  // Fails (ErrorKind::Invalid) on a body that is not JSON or has a field of the wrong type.
  static Result<LoginRequest> FromBody(std::string_view body);
};

// The signed-in user as the login answers it.
struct UserResponse {
  nlohmann::json user_id;  // a number for an integer id column, else text
  std::string username;    // as the user table holds it
  std::string nama_lengkap;
  std::string unit_kerja;
  std::string nama_kantor;
  std::string alamat_kantor;
  int64_t role_id = 1;
  std::string token;

  // The id as text, for the session.
  std::string UserIDText() const;
  // user_id, username, user_name (same as username), nama_lengkap, unit_kerja,
  // nama_kantor, alamat_kantor, role_id, token.
  nlohmann::ordered_json ToJSON() const;
};

}  // namespace tarvik::domain
