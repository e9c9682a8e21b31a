/*
 * Turns menu records into JSON replies and menu request bodies into records. An unset path, icon
 * or parent_id is written as null, and a null key in a body reads back as unset.
 */
#include "internal/domain/menu.h"

#include "internal/domain/decode.h"

namespace tarvik::domain {

nlohmann::ordered_json Menu::ToJSON() const {
  return {{"menu_id", menu_id},
          {"menu_name", menu_name},
          {"path", OptionalJSON(path)},
          {"icon", OptionalJSON(icon)},
          {"parent_id", OptionalJSON(parent_id)},
          {"order_num", order_num},
          {"aktif", aktif}};
}

Result<CreateMenuRequest> CreateMenuRequest::FromBody(std::string_view body) {
  auto obj = DecodeObject(body);
  if (!obj) return Fail(obj.error());
  CreateMenuRequest r;
  // The chain stops at the first key of a wrong type. An absent menu_id passes and stays empty.
  bool ok = ReadText(*obj, "menu_id", r.menu_id) && ReadText(*obj, "menu_name", r.menu_name) &&
            ReadOptionalText(*obj, "path", r.path) && ReadOptionalText(*obj, "icon", r.icon) &&
            ReadOptionalText(*obj, "parent_id", r.parent_id) && ReadInt(*obj, "order_num", r.order_num) &&
            ReadInt(*obj, "aktif", r.aktif);
  if (!ok) return Fail("tipe field tidak valid", ErrorKind::Invalid);
  return r;
}

}  // namespace tarvik::domain
