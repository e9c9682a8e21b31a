/*
 * Writes user list rows as JSON and reads the body that sets a user's role.
 */
#include "internal/domain/user.h"

#include "internal/domain/decode.h"

namespace tarvik::domain {

nlohmann::ordered_json UserListItem::ToJSON() const {
  return {{"user_id", user_id},
          {"user_name", user_name},
          {"nama_lengkap", nama_lengkap},
          {"unit_kerja", unit_kerja},
          {"role_id", OptionalJSON(role_id)},
          {"role_name", OptionalJSON(role_name)},
          {"nama_kantor", OptionalJSON(nama_kantor)}};
}

Result<UpdateUserRoleRequest> UpdateUserRoleRequest::FromBody(std::string_view body) {
  auto obj = DecodeObject(body);
  if (!obj) return Fail(obj.error());
  UpdateUserRoleRequest r;
  // {"role_id": 3} gives 3, while {} and {"role_id": null} both leave it unset and succeed; "3" as
  // text is refused.
  if (!ReadOptionalInt(*obj, "role_id", r.role_id)) return Fail("tipe field tidak valid", ErrorKind::Invalid);
  return r;
}

}  // namespace tarvik::domain
