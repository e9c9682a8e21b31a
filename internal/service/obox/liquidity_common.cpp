/*
 * Reads the balances that liquidity forms are computed from. ReadLiquiditySettings decides between
 * two sources: history tables filtered by date, or one snapshot table per day. LiquidityDays and
 * HistoryTotal both follow that choice, so they should be given the same settings. SaldoList
 * instead takes ledger balances from the account service.
 */
#include "internal/service/obox/liquidity_common.h"

#include "internal/service/acc_service.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/sys_param_service.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::obox {

LiquiditySettings ReadLiquiditySettings(SysParamService& params, database::Executor& db, const std::string& main_name) {
  LiquiditySettings s;
  s.dates = IsOn(params, "OBX_LQ005_LQ006_HANYA_TGL_PELAPORAN") ? 1 : 2;
  s.gen2 = utils::IsPQAGen2(
      &db, main_name,
      {params.GetVal("LBI_VARIAN_PQA"), params.GetVal("SYS_KODE_VARIAN_PQA"), params.GetVal("OBX_VARIAN_PQA")});
  s.metode = params.GetVal("LBI_METODE_PERHITUNGAN");
  return s;
}

LiquidityDays::LiquidityDays(database::Executor& db, const std::string& main_name, const LiquiditySettings& cfg,
                             bool loans, const PeriodeDate& first, const PeriodeDate& last) {
  // The history tables need no search for a snapshot day: `days_` stays empty, For returns the day
  // it was given and Substitutes returns no text.
  if (cfg.gen2) return;
  const bool gabung = text::EqualFold(cfg.metode, "RE Gabung");
  std::vector<std::string> stems = {"tabung", "deposito"};
  if (loans) stems.push_back("kredit");
  // The ledger's balances come from the dated tables only with a snapshot method (AccService).
  if (gabung || text::EqualFold(text::Trim(cfg.metode), "RE Folder")) stems.push_back("acc");
  days_.emplace(db, SnapshotSchema(main_name, cfg.metode), std::move(stems), first, last);
}

Result<PeriodeDate> LiquidityDays::For(const PeriodeDate& d) const {
  if (!days_) return d;
  return days_->For(d);
}

std::string LiquidityDays::Substitutes(const std::vector<PeriodeDate>& days) const {
  return days_ ? days_->Substitutes(days) : std::string();
}

double SumOrZero(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args) {
  auto row = db.QueryRowV(sql, args);
  // A failed query and a query without a row both give 0, so the caller cannot tell them from a
  // true zero.
  return row && *row ? FloatVal((**row)[0]) : 0;
}

double HistoryTotal(database::Executor& db, const std::string& main_name, const LiquiditySettings& cfg,
                    const std::string& table, const PeriodeDate& d, const std::string& column) {
  if (cfg.gen2)
    return SumOrZero(db,
                     "SELECT SUM(" + database::Quote(column) + ") FROM " +
                         database::Qualified(main_name, table + "_history") + " WHERE tanggal = ?",
                     {d.iso});
  // The day is part of the table name here, so the query has no date filter.
  std::string re = SnapshotSchema(main_name, cfg.metode);
  // A holiday has no dated snapshot: its figure is 0.
  database::ExpectFailures day_table_may_be_missing;
  return SumOrZero(
      db, "SELECT SUM(" + database::Quote(column) + ") FROM " + database::Qualified(re, table + "_" + Yymmdd(d)), {});
}

double SaldoList(AccService* acc, const std::string& list, const PeriodeDate& d, bool round_each, double bobot) {
  if (!acc) return 0;
  double total = 0;
  for (const auto& t : AccountTerms(list)) {
    // `bobot` is a percentage: a balance of 1,000 at 50 counts as 500, and a minus term takes 500
    // off the total. With `round_each` the rounding comes before the sum, so the total is built
    // from rounded terms.
    double v = acc->GetSaldo(t.kode, d.ymd, "000") * bobot / 100;
    if (round_each) v = RoundHalfAway(v);
    total += t.minus ? -v : v;
  }
  return total;
}

}  // namespace tarvik::service::obox
