// The statements of the parameter editor on sys_mysysid of the system database.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/setting_parameter.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Holds no state besides the pool; safe for concurrent use. Every operation takes
// the system database name (checked when the configuration was loaded) and the
// system handle of that moment, and fails with "database sistem belum terhubung"
// without one. The value column written and read is the installation's
// (keyvalue<N> named by SYS_INDEX_MY_ID, else keyvalue), never the fallback.
class ParameterRepository {
 public:
  explicit ParameterRepository(std::shared_ptr<database::DBPool> pool);

  // The parameters whose key begins with one of the prefixes (all with none), in
  // descending key order. A row that cannot be read fails the whole list.
  Result<std::vector<domain::SettingParameterItem>> ListParameters(const std::string& sys_db,
                                                                   const std::vector<std::string>& prefixes);
  // The row of the key; nullopt when there is none.
  Result<std::optional<domain::SettingParameterItem>> GetParameter(const std::string& sys_db, const std::string& key);
  // Updates the row of old_key (renaming it to new_key) and answers "update", or
  // inserts new_key when old_key has no row and answers "insert". A null value
  // stores NULL in the value column.
  Result<std::string> UpsertParameter(const std::string& sys_db, const std::string& old_key, const std::string& new_key,
                                      const std::optional<std::string>& value, const std::string& keterangan);
  // The number of rows deleted (0 when the key has no row).
  Result<int64_t> DeleteParameter(const std::string& sys_db, const std::string& key);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
