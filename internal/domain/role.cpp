/*
 * Writes roles as JSON and reads the bodies of the role and permission routes, returning a failure
 * of kind Invalid for a field of the wrong type.
 */
#include "internal/domain/role.h"

#include "internal/domain/decode.h"

namespace tarvik::domain {

nlohmann::ordered_json Role::ToJSON() const {
  return {{"role_id", role_id}, {"role_name", role_name}, {"keterangan", OptionalJSON(keterangan)}};
}

Result<RoleRequest> RoleRequest::FromBody(std::string_view body) {
  auto obj = DecodeObject(body);
  if (!obj) return Fail(obj.error());
  RoleRequest r;
  if (!ReadText(*obj, "role_name", r.role_name) || !ReadOptionalText(*obj, "keterangan", r.keterangan))
    return Fail("tipe field tidak valid", ErrorKind::Invalid);
  return r;
}

Result<std::vector<std::string>> MenuIDsFromBody(std::string_view body) {
  auto obj = DecodeObject(body);
  // The decoder's own error is replaced by this route's message. A bare null body gets past here
  // and fails at the menu_ids check.
  if (!obj) return Fail("Format request body tidak valid", ErrorKind::Invalid);
  auto it = obj->find("menu_ids");
  if (it == obj->end() || !it->is_array())
    return Fail("Request body 'menu_ids' harus berupa array string", ErrorKind::Invalid);
  std::vector<std::string> ids;
  for (const auto& v : *it) {
    // ["a", 5, "", "b"] yields a and b.
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) ids.push_back(v.get<std::string>());
  }
  return ids;
}

}  // namespace tarvik::domain
