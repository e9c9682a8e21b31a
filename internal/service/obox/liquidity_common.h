// What the ratio forms LQ005 and LQ006 share: their dates, the generation, the
// savings and deposit totals of a date and the ledger sums of a mapped list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_helpers.h"
#include "pkg/database/database.h"

namespace tarvik::service {
class SysParamService;
class AccService;
}  // namespace tarvik::service

namespace tarvik::service::obox {

struct LiquiditySettings {
  int dates = 2;  // 1 with OBX_LQ005_LQ006_HANYA_TGL_PELAPORAN
  bool gen2 = false;
  std::string metode;  // LBI_METODE_PERHITUNGAN, as read
};
LiquiditySettings ReadLiquiditySettings(SysParamService& params, database::Executor& db, const std::string& main_name);

// The day whose figures the ratio forms read for each of their dates. The
// second generation reads every date itself (its history rows). The first
// reads the day's snapshot tables (`tabung_`, `deposito_`, with `loans` also
// `kredit_`, and `acc_` where the ledger is read from them), or those of the
// latest day before it within kSnapshotDaysBack (SnapshotDays).
class LiquidityDays {
 public:
  LiquidityDays(database::Executor& db, const std::string& main_name, const LiquiditySettings& cfg, bool loans,
                const PeriodeDate& first, const PeriodeDate& last);
  // The day read for `d`; the error of SnapshotDays::For.
  Result<PeriodeDate> For(const PeriodeDate& d) const;
  // The texts of SnapshotDays::Substitutes; empty in the second generation.
  std::string Substitutes(const std::vector<PeriodeDate>& days) const;

 private:
  std::optional<SnapshotDays> days_;
};

// The first column of the statement's row as a number; 0 on failure or NULL.
double SumOrZero(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args);

// The sum of `column` (saldo_akhir, saldo_bank) of <table>_history on the date
// in the second generation, of the snapshot <table>_YYMMDD in the first.
double HistoryTotal(database::Executor& db, const std::string& main_name, const LiquiditySettings& cfg,
                    const std::string& table, const PeriodeDate& d, const std::string& column = "saldo_akhir");

// The ledger balance (office "000") of a ";"-separated list, "-" pieces
// subtracted; `round_each` rounds every balance before it is added.
double SaldoList(AccService* acc, const std::string& list, const PeriodeDate& d, bool round_each, double bobot = 100);

}  // namespace tarvik::service::obox
