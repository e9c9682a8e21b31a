// The headline figures of a monthly report beside the same figures taken from
// the core-banking data, so that a user can spot a difference before sending.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/service/report/db_context.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class SysParamService;
class AccService;
}  // namespace tarvik::service

namespace tarvik::service::lapbul {

// Named figures in their reply order.
using ResumeFigures = std::vector<std::pair<std::string, double>>;

// Safe for concurrent use. Balances come from a per-date snapshot of the
// ledger-balance service, so a summary neither changes nor waits for the
// balances a running job holds.
class LapbulResumeService {
 public:
  LapbulResumeService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                      std::shared_ptr<AccService> acc);

  // The ten report-side figures (total_aset … deposito) of the report's Forms
  // 01, 02, 06, 11 and 12 for the office (empty means "000"). Fails Invalid only
  // when the prefix holds anything but letters, digits and "_"; a prefix that no
  // LAPBUL report owns, a missing table or a failed query reads as 0.
  Result<ResumeFigures> GetResume(std::string_view prefix, std::string_view kode_kantor);

  // The thirteen core-side figures of the date: eight from the ledger balances
  // (rounded to cents) and five sums of the loan, savings and deposit data. A
  // period (six digits) means its month end, for the balances as for the sums.
  // An empty office is the whole bank with the inter-office accounts taken out.
  // Never fails: what cannot be read counts 0.
  Result<ResumeFigures> GetResumeCore(std::string_view periode, std::string_view kode_kantor);

  // One core sum: kind "kre", "tab" or "dep", a column of its data table, the
  // office (sandi_cabang; empty or "000" for all) and the date (eight digits, or
  // a six-digit period meaning its last day). 0 when the date is unreadable or
  // the query fails.
  double getSumFromRE(const report::DbContext& ctx, std::string_view kind, std::string_view column,
                      std::string_view kode_kantor, std::string_view tanggal);

 private:
  std::string ParamValue(std::string_view key) const;

  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
  std::shared_ptr<AccService> acc_;
};

}  // namespace tarvik::service::lapbul
