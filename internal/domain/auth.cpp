/*
 * Reads the login body and writes the signed-in user's record as JSON.
 */
#include "internal/domain/auth.h"

#include "internal/domain/decode.h"

namespace tarvik::domain {

// Absent or null fields pass and stay empty, so the caller must handle an empty username or
// password.
Result<LoginRequest> LoginRequest::FromBody(std::string_view body) {
  auto obj = DecodeObject(body);
  if (!obj) return Fail(obj.error());
  LoginRequest r;
  if (!ReadText(*obj, "username", r.username) || !ReadText(*obj, "password", r.password))
    return Fail("tipe field tidak valid", ErrorKind::Invalid);
  return r;
}

std::string UserResponse::UserIDText() const {
  // Text is taken out directly because dump would keep its JSON quotes; the number 42 dumps as 42.
  if (user_id.is_string()) return user_id.get<std::string>();
  if (user_id.is_null()) return "";
  return user_id.dump();
}

nlohmann::ordered_json UserResponse::ToJSON() const {
  nlohmann::ordered_json j;
  j["user_id"] = user_id;
  j["username"] = username;
  j["user_name"] = username;
  j["nama_lengkap"] = nama_lengkap;
  j["unit_kerja"] = unit_kerja;
  j["nama_kantor"] = nama_kantor;
  j["alamat_kantor"] = alamat_kantor;
  j["role_id"] = role_id;
  j["token"] = token;
  return j;
}

}  // namespace tarvik::domain
