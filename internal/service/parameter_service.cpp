/*
 * Stands between the parameter editor and the repository: each operation asks for the system
 * database's name and passes the call on. Only Upsert adds checks, refusing a blank key and
 * letting CheckParamValue judge or respell the value before the repository is called. Both cfg_
 * and repo_ must be set, as the operations dereference them.
 */
#include "internal/service/parameter_service.h"

#include "config/manager.h"
#include "internal/repository/mysql/parameter_repository.h"
#include "internal/service/param_choices.h"
#include "pkg/text/text.h"

namespace tarvik::service {

ParameterService::ParameterService(std::shared_ptr<config::Manager> cfg,
                                   std::shared_ptr<repository::ParameterRepository> repo)
    : cfg_(std::move(cfg)), repo_(std::move(repo)) {}

std::string ParameterService::SysDB() const { return cfg_->GetConfig()->database_sys.name; }

Result<std::vector<domain::SettingParameterItem>> ParameterService::ListAll() {
  return repo_->ListParameters(SysDB(), {"OBX_", "SLIK", "LBI_", "APP_", "SYS_", "SCV_"});
}

Result<std::vector<domain::SettingParameterItem>> ParameterService::ListSlik() {
  return repo_->ListParameters(SysDB(), {"SLIK", "APP_", "SYS_"});
}

Result<std::optional<domain::SettingParameterItem>> ParameterService::GetOne(const std::string& key) {
  return repo_->GetParameter(SysDB(), key);
}

Result<std::string> ParameterService::Upsert(const std::string& old_key, const std::string& new_key,
                                             const std::optional<std::string>& value, const std::string& keterangan) {
  if (text::Trim(new_key).empty()) {
    return Fail("keyname wajib diisi", ErrorKind::Invalid);
  }
  // An absent value has no text to check and goes on as it is.
  if (!value) return repo_->UpsertParameter(SysDB(), old_key, new_key, value, keterangan);
  // Judged by new_key, because after a rename the value stands under that name.
  auto checked = CheckParamValue(new_key, *value);
  if (!checked) return Fail(checked.error());
  return repo_->UpsertParameter(SysDB(), old_key, new_key, *checked, keterangan);
}

Result<int64_t> ParameterService::Delete(const std::string& key) { return repo_->DeleteParameter(SysDB(), key); }

}  // namespace tarvik::service
