// The table preparation job ("tableprep"): builds a report's work tables in the
// reporting database: the nominative loan list `<prefix>_slik_nomi`, the
// charged-off loans `<prefix>_slik_debius` (both for the previous month's
// routine prefix and the report's own) and the restructurings `<prefix>_slik_rest`.
// Each is built as a work copy and put in place only when the job ends "done":
// a stopped or failed run leaves the tables of the previous run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/period.h"
#include "internal/service/report/work_copy.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::slik {
class SysParamGetter;
}

namespace tarvik::service::slik {

class LoanColumns;

class TablePrepWorker {
 public:
  TablePrepWorker(const report::DbContext& ctx, report::Period period, std::string prefix, std::string hitung_debius,
                  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param, report::Job& job);

  void SetLunasDates(const std::string& mulai, const std::string& selesai);
  // Every failed write ends the job "error" with the first error.
  Status Run();

 private:
  Status runSteps();
  // Starts the work copy of `<prefix>_<name>` with `definition`; table() names it from then on.
  Status freshTable(const std::string& prefix, const char* name, const char* definition);
  // Counts the statistics of the tables it filled, for the plans of the reads
  // that follow.
  void refreshStatistics();
  Status prepareTempTables(const std::string& prefix);
  // The charged-off list of a report: the prefix of its table, the last day
  // it counts and the accounts it leaves out.
  struct DebiusList {
    std::string prefix, date;
    std::set<std::string> skip;
  };
  // Fills the period's nominative list and says how its charged-off list is made.
  Status processPeriode(const report::Period& period, const std::string& prefix, DebiusList& debius);
  // Accounts already reported in a paid-off report of this period.
  std::set<std::string> rekeningLunas(const report::Period& period);
  // The statement that reads the period's loans: from the daily history (its
  // last day not after D, put in H) or from the first generation's month-end
  // snapshot. The channelling setting applies to both.
  std::string sumberHistory(const std::string& D, const std::string& chan, std::string& H);
  std::string sumberSnapshot(const report::Period& period, const std::string& chan);
  // One loan's values in the order of the nominative columns, into `out`
  // (the batch's row, whose storage is used again).
  void barisNominatif(const database::Row& r, const LoanColumns& c, std::string rek, bool gen2,
                      std::vector<database::Param>& out);
  Status processPeriodeLunasSaja(const std::string& prefix, const std::string& mulai, const std::string& selesai);
  void insertDebiusData(const std::vector<DebiusList>& lists);
  Status processRestrukturisasi();
  // The branch code of an office code, by the office table's key and
  // comparison; the code itself for no office.
  database::Param kodeCabang(const std::string& kode);
  std::string param(const std::string& key);
  std::string table(const std::string& prefix, const char* name) const;
  bool channellingAll();
  void progress(int pct, const std::string& msg);

  database::Handle db_;
  std::string db_pelaporan_, db_utama_;
  report::Period period_;
  std::string prefix_, hitung_debius_, tgl_mulai_, tgl_selesai_;
  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param_;
  report::Job& job_;
  report::JobWrites writes_;
  int64_t fixed_ = 0;                               // values cut to their column or set null (bad dates)
  report::WorkCopies* copies_ = nullptr;            // during Run
  std::map<std::string, std::string> work_;         // table name -> its work copy, qualified
  std::map<std::string, database::Param> offices_;  // office code -> branch code, for the run
  std::map<std::string, std::string> params_;       // settings read in this run
  bool kolek_by_db_ = false;  // a loan's collectability the database compares (set by barisNominatif)
};

}  // namespace tarvik::service::slik
