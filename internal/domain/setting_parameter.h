// One system parameter as the settings pages list it.
#pragma once

#include <optional>
#include <string>

namespace tarvik::domain {

// JSON keys in this order: KEYNAME, KEYVALUE (the installation's value column,
// null when NULL), KETERANGAN (null when NULL).
struct SettingParameterItem {
  std::string keyname;
  std::optional<std::string> keyvalue;
  std::optional<std::string> keterangan;
};

}  // namespace tarvik::domain
