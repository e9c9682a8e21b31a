// The rules of the parameter editor: which key prefixes each list shows and which
// key names may be stored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/setting_parameter.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::repository {
class ParameterRepository;
}

namespace tarvik::service {

// Stateless besides its references; safe for concurrent use. Every operation works
// on the system database of the current configuration and returns the
// repository's errors unchanged. The editor never touches the parameter cache.
class ParameterService {
 public:
  ParameterService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::ParameterRepository> repo);

  // Keys beginning with OBX_, SLIK, LBI_, APP_, SYS_ or SCV_, descending.
  Result<std::vector<domain::SettingParameterItem>> ListAll();
  // Keys beginning with SLIK, APP_ or SYS_, descending.
  Result<std::vector<domain::SettingParameterItem>> ListSlik();
  // Any key; nullopt when it has no row.
  Result<std::optional<domain::SettingParameterItem>> GetOne(const std::string& key);
  // "update" (old_key's row changed, renamed to new_key) or "insert". A new key
  // that is blank is refused with "keyname wajib diisi" (ErrorKind::Invalid) and
  // nothing runs; keys are otherwise stored as given, blanks included. A key
  // with a known set of values (param_choices.h) takes only one of them, in the
  // set's spelling; another is refused (Invalid) and nothing runs.
  Result<std::string> Upsert(const std::string& old_key, const std::string& new_key,
                             const std::optional<std::string>& value, const std::string& keterangan);
  // The number of rows deleted.
  Result<int64_t> Delete(const std::string& key);

 private:
  std::string SysDB() const;
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::ParameterRepository> repo_;
};

}  // namespace tarvik::service
