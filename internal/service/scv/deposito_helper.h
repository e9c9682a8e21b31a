// The savings computation's side data, loaded once per report date: the
// deposit insurance agency's guarantee rates, the accrued interest of every time
// deposit and the rollovers around the date. Safe for concurrent use.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::scv {
class SysConfigGetter;
}

namespace tarvik::service::scv {

// Every column of one dep_history_perpanjangan row as text (dates yyyy-mm-dd);
// NULL and zero dates absent.
using Rollover = std::map<std::string, std::string>;
using RolloverPtr = std::shared_ptr<const Rollover>;

// yyyymmdd or yyyy-mm-dd (trimmed) as yyyy-mm-dd; nullopt when not a real date.
std::optional<std::string> ParseTanggalFlexible(std::string_view text);

class DepositoHelper {
 public:
  DepositoHelper(database::Handle db, std::string db_name, std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg)
      : db_(std::move(db)), db_name_(std::move(db_name)), cfg_(std::move(cfg)) {}

  // A new connection: rates and per-date maps load again on next use.
  void SetDB(database::Handle db);
  void SetDBName(std::string_view name);

  // Loads the four data sets for the date at once (four threads). A load that
  // failed leaves its data empty and its error comes back, so the job does not
  // report fallbacks as real figures.
  Status Preload(const std::string& date);

  // Drops the per-date maps (one entry per account) once the task that loaded
  // them has ended; the next Preload reads them again.
  void Release();

  double GetSukuBungaLPS(const std::string& date);
  int64_t HitungSaldoBungaAccrual(const std::string& rek, const std::string& date);
  RolloverPtr AmbilPerpanjanganTerakhir(const std::string& rek, const std::string& date);
  RolloverPtr AmbilPerpanjanganTerakhirBerikut(const std::string& rek, const std::string& date);

 private:
  struct Conn {
    database::Handle db;
    std::string name;
  };
  struct Rate {
    std::string awal, akhir;
    double rate = 0;
  };
  Conn Current() const;
  Status EnsureLps();
  Status EnsureAccrual(const std::string& date);
  Status EnsureRollover(const std::string& date, bool next);

  mutable std::shared_mutex conn_mu_;
  database::Handle db_;
  std::string db_name_;
  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg_;

  std::shared_mutex lps_mu_;
  bool lps_loaded_ = false;
  std::vector<Rate> lps_;
  double fallback_ = 0;

  std::shared_mutex accrual_mu_;
  std::optional<std::map<std::string, int64_t>> accrual_;
  std::string accrual_for_;

  std::shared_mutex last_mu_, next_mu_;
  std::optional<std::map<std::string, RolloverPtr>> last_, next_;
  std::string last_for_, next_for_;
};

std::shared_ptr<DepositoHelper> NewDepositoHelper(database::Handle db, std::string db_name,
                                                  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg);

}  // namespace tarvik::service::scv
