/*
 * Looks parameters up in memory first and in the system database on a miss. mu_ guards both cache_
 * and gen_, and the entries count only while gen_ equals the current database generation, so a
 * change of databases makes the whole cache stale at once. GetVal queries without holding the lock
 * and takes it again to store, whereas ClearCache keeps it for the whole reload. The on/off tests
 * go through GetVal and share its cache.
 */
#include "internal/service/sys_param_service.h"

#include <mutex>

#include "config/manager.h"
#include "internal/repository/mysql/sys_mysysid.h"
#include "pkg/database/generation.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service {
namespace {

using text::EqualFold;
using text::Trim;

// The installation column when it holds more than blanks, else keyvalue.
std::string ParamValue(const std::string* keyvalue, const std::string* custom) {
  // Null pointers stand for SQL NULL. With keyvalue "YA", a custom value of two blanks gives "YA",
  // while a custom " TIDAK " wins and keeps its blanks.
  if (custom && !Trim(*custom).empty()) return *custom;
  return keyvalue ? *keyvalue : std::string();
}

}  // namespace

SysParamService::SysParamService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool)
    : cfg_(std::move(cfg)), pool_(std::move(pool)) {}

std::string SysParamService::GetVal(std::string_view raw_key) {
  std::string key(Trim(raw_key));
  if (key.empty()) return "";
  // Taken before the handle and the query, so that a change of databases during the read shows up
  // as a different number afterwards.
  const uint64_t gen = database::Generation();
  {
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end() && gen_ == gen) return it->second;
  }
  auto sys = pool_ ? pool_->GetSys() : nullptr;
  if (!sys) return "";
  std::string table = repository::SysIdTable(cfg_->GetConfig()->database_sys.name);
  std::string column = repository::ReadInstallationColumn(*sys, table);
  // A column name cannot be bound as a parameter, so it is quoted into the text; the key is bound.
  auto row = sys->QueryRow(
      "SELECT keyvalue, " + database::Quote(column) + " AS custom_val FROM " + table + " WHERE keyname=? LIMIT 1", key);
  // A failed query and a missing row both end here uncached, so the next call asks the database
  // again.
  if (!row || !*row) return "";
  const auto& base = (**row)[0];
  const auto& custom = (**row)[1];
  std::string value = ParamValue(base.IsNull() ? nullptr : &base.Text(), custom.IsNull() ? nullptr : &custom.Text());
  std::unique_lock lock(mu_);
  // Read from other databases than the cache's: the cache starts afresh.
  if (gen != database::Generation()) return value;
  // With gen_ at 3 and a value read in generation 4, the entries of 3 are dropped before the new
  // one goes in. Otherwise they would pass as current once gen_ is raised.
  if (gen_ != gen) {
    cache_.clear();
    gen_ = gen;
  }
  cache_[key] = value;
  return value;
}

std::string SysParamService::Get(std::string_view key) { return GetVal(key); }

bool SysParamService::IsYa(std::string_view key) { return EqualFold(Trim(GetVal(key)), "YA"); }

// A failed read also gives the empty text, so it counts as on here but as off in IsYa.
bool SysParamService::IsNotTidak(std::string_view key) { return !EqualFold(Trim(GetVal(key)), "TIDAK"); }

void SysParamService::Refresh(std::string_view key) {
  // Trimmed as in GetVal, so both address the same entry.
  std::string k(Trim(key));
  std::unique_lock lock(mu_);
  cache_.erase(k);
}

Status SysParamService::ClearCache() {
  std::unique_lock lock(mu_);
  cache_.clear();
  // Set before the rows are read: if the databases change during the reload, gen_ lags behind and
  // GetVal ignores what was loaded.
  gen_ = database::Generation();
  auto sys = pool_ ? pool_->GetSys() : nullptr;
  if (!sys) return Fail("database sistem belum terhubung");
  std::string table = repository::SysIdTable(cfg_->GetConfig()->database_sys.name);
  std::string column = repository::ReadInstallationColumn(*sys, table);
  auto st = sys->QueryEach("SELECT keyname, keyvalue, " + database::Quote(column) + " AS custom_val FROM " + table,
                           [&](const database::Row& r) {
                             if (r[0].IsNull()) return true;
                             const auto& base = r[1];
                             const auto& custom = r[2];
                             // Names that differ only in surrounding blanks share one entry, and
                             // the row read last wins.
                             cache_[std::string(Trim(r[0].Text()))] = ParamValue(
                                 base.IsNull() ? nullptr : &base.Text(), custom.IsNull() ? nullptr : &custom.Text());
                             return true;
                           });
  if (!st) return Fail(fmt::Errorf("gagal memuat ulang parameter sistem: %w", st.error()));
  return {};
}

}  // namespace tarvik::service
