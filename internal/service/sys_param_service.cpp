#include "internal/service/sys_param_service.h"

#include <charconv>
#include <mutex>

#include "config/manager.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"

namespace tarvik::service {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// keyvalue<N> for a whole number N above 0 in SYS_INDEX_MY_ID, else keyvalue.
std::string InstallationColumn(std::string_view index_text) {
  std::string_view t = Trim(index_text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0) return "keyvalue";
  return "keyvalue" + std::to_string(n);
}

// The installation column when it holds more than blanks, else keyvalue.
std::string ParamValue(const std::string* keyvalue, const std::string* custom) {
  if (custom && !Trim(*custom).empty()) return *custom;
  return keyvalue ? *keyvalue : std::string();
}

// The statements read this row from keyvalue itself, whatever column it selects.
std::string ReadInstallationColumn(database::DB& sys, const std::string& table) {
  auto row = sys.QueryRow("SELECT keyvalue FROM " + table + " WHERE keyname='SYS_INDEX_MY_ID' LIMIT 1");
  if (!row || !*row) return "keyvalue";
  return InstallationColumn((**row)[0].Text());
}

std::string SysTable(const std::string& sys_name) {
  return sys_name.empty() ? database::Quote("sys_mysysid") : database::Qualified(sys_name, "sys_mysysid");
}

}  // namespace

SysParamService::SysParamService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool)
    : cfg_(std::move(cfg)), pool_(std::move(pool)) {}

std::string SysParamService::GetVal(std::string_view raw_key) {
  std::string key(Trim(raw_key));
  if (key.empty()) return "";
  {
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  auto sys = pool_ ? pool_->GetSys() : nullptr;
  if (!sys) return "";
  std::string table = SysTable(cfg_->GetConfig()->database_sys.name);
  std::string column = ReadInstallationColumn(*sys, table);
  auto row = sys->QueryRow("SELECT keyvalue, " + database::Quote(column) + " AS custom_val FROM " + table +
                               " WHERE keyname=? LIMIT 1",
                           key);
  if (!row || !*row) return "";
  const auto& base = (**row)[0];
  const auto& custom = (**row)[1];
  std::string value = ParamValue(base.IsNull() ? nullptr : &base.Text(), custom.IsNull() ? nullptr : &custom.Text());
  std::unique_lock lock(mu_);
  cache_[key] = value;
  return value;
}

std::string SysParamService::Get(std::string_view key) { return GetVal(key); }

bool SysParamService::IsYa(std::string_view key) { return EqualFold(Trim(GetVal(key)), "YA"); }

bool SysParamService::IsNotTidak(std::string_view key) { return !EqualFold(Trim(GetVal(key)), "TIDAK"); }

void SysParamService::Refresh(std::string_view key) {
  std::string k(Trim(key));
  std::unique_lock lock(mu_);
  cache_.erase(k);
}

Status SysParamService::ClearCache() {
  std::unique_lock lock(mu_);
  cache_.clear();
  auto sys = pool_ ? pool_->GetSys() : nullptr;
  if (!sys) return Fail("database sistem belum terhubung");
  std::string table = SysTable(cfg_->GetConfig()->database_sys.name);
  std::string column = ReadInstallationColumn(*sys, table);
  auto st = sys->QueryEach(
      "SELECT keyname, keyvalue, " + database::Quote(column) + " AS custom_val FROM " + table,
      [&](const database::Row& r) {
        if (r[0].IsNull()) return true;
        const auto& base = r[1];
        const auto& custom = r[2];
        cache_[std::string(Trim(r[0].Text()))] =
            ParamValue(base.IsNull() ? nullptr : &base.Text(), custom.IsNull() ? nullptr : &custom.Text());
        return true;
      });
  if (!st) return Fail(fmt::Errorf("gagal memuat ulang parameter sistem: %w", st.error()));
  return {};
}

}  // namespace tarvik::service
