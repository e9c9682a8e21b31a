// The headline figures of a monthly report beside the same figures taken from
// the core-banking data, so that a user can spot a difference before sending.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/service/report/db_context.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class SysParamService;
class AccService;
}  // namespace tarvik::service

namespace tarvik::service::lapbul {

// Named figures in their reply order.
using ResumeFigures = std::vector<std::pair<std::string, double>>;

// One cause of a summary line's difference: its accounts and the rupiah of
// the difference they make (report minus core).
struct ResumeSebab {
  // Explained: "pembulatan", "tanpa_baki_debet", "hapus_buku", "kualitas",
  // "produk", "nasabah"; not: "belum_dihitung" (the form holds no row),
  // "tidak_dijelaskan".
  std::string kode;
  std::string keterangan;  // the clerk's words
  int64_t rekening = 0;
  double nominal = 0;
  std::vector<std::string> contoh;  // the first accounts, by account number
};

// A summary line read account by account: the report's and the core's sums and
// the causes of their difference, unexplained last; `sesuai` when every rupiah
// of the difference has its cause (a form without rows explains nothing).
struct ResumeRincian {
  std::string key;  // as in the summaries: "kredit", "ckpn", "pyad", "tabungan", "deposito"
  std::string label;
  double laporan = 0, core = 0, selisih = 0;
  std::vector<ResumeSebab> sebab;
  bool sesuai = true;
};

// The words of each summary line, by its key (report and core sides alike).
const std::vector<std::pair<std::string, std::string>>& ResumeLabels();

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

  // The summary's account lines (loans, their impairment and interest
  // receivable, savings, deposits) account by account for the office (empty or
  // "000": all), with the causes of each difference. Fails Invalid for a prefix
  // of anything but letters, digits and "_", or one no LAPBUL report owns, and
  // for a date that names no day; the failed read.
  Result<std::vector<ResumeRincian>> ExplainResumeDifference(std::string_view prefix, std::string_view periode,
                                                             std::string_view kode_kantor);

  // One core sum: kind "kre", "tab" or "dep", a column of its data table, the
  // office (sandi_cabang; empty or "000" for all) and the date (eight digits, or
  // a six-digit period meaning its last day). 0 when the date is unreadable or
  // the query fails.
  double getSumFromRE(const report::DbContext& ctx, std::string_view kind, std::string_view column,
                      std::string_view kode_kantor, std::string_view tanggal);

 private:
  std::string ParamValue(std::string_view key) const;

  // The month-end source of a core sum: "FROM <data> h JOIN <master> m JOIN
  // app_kode_kantor kk [WHERE …]" and its bound values; nullopt for an unknown
  // kind or a date of fewer than eight digits.
  struct CoreSource {
    std::string master, from;
    std::vector<database::Param> args;
    bool gen2 = true;
  };
  std::optional<CoreSource> coreSource(const report::DbContext& ctx, std::string_view kind,
                                       std::string_view kode_kantor, std::string_view tanggal);

  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
  std::shared_ptr<AccService> acc_;
};

}  // namespace tarvik::service::lapbul
