// The segment computation job ("perhitunganslik"): fills work copies of a
// report's segment tables from the nominative work table joined with the
// core-banking loans and customers, streamed once through a bounded queue to a
// pool of workers that call the segment builder, and puts them in place only
// when the job ends "done" (report::WorkCopies).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
#include "pkg/utils/date.h"

namespace tarvik::slik {
class SysParamGetter;
}
namespace tarvik::service {
class AuditService;
}  // namespace tarvik::service

namespace tarvik::service::slik {

class FunctionSlik;

class PerhitunganWorker {
 public:
  PerhitunganWorker(const report::DbContext& ctx, report::Period period, std::string prefix, std::string hitung_debius,
                    std::shared_ptr<tarvik::slik::SysParamGetter> sys_param, std::shared_ptr<AuditService> audit,
                    FunctionSlik& fs, report::Job& job);

  void SetLunasDates(const std::string& mulai, const std::string& selesai);
  // Worker tasks: max(4, min(16, the processors this process may use)) unless
  // set (benchmarks).
  void SetWorkers(int n) { workers_ = n; }
  Status Run();

  // Joined by account, the nominative table is read by its key (the account)
  // whatever its statistics say: the table preparation has just filled it.
  static constexpr const char* kNomiByKey = "FORCE INDEX (PRIMARY)";
  // work_key: the work table's account as compared with the core's (report::InKeySet).
  // loans_first: the loans lead the join, for tables whose keys and customers
  // compare as written (same collations); the rows come in the same order.
  static std::string buildMainSQL(const std::string& work_table, const std::string& utama, int deed_form,
                                  const std::string& work_key = "t.no_rekening", bool loans_first = false);
  // Adds the lookup indexes of the computation to core-banking tables when no
  // index already starts with the same columns. Failures are only logged.
  static void EnsureSlikIndexes(database::Executor& db, const std::string& utama);
  // The column blocks of the loan row; the passes build their variants from them.
  static const char* BlockA();
  static const char* BlockC();
  static std::string DeedBlock(int deed);
  // Sums each merge group's balance and first ceiling of one kind ("AKTIF",
  // "DEBIUS": condition '03') into the group's kept row (lowest account).
  static void MergeGroups(database::Executor& db, report::JobWrites& writes, const std::string& f01,
                          const std::string& kind);

 private:
  std::string param(const std::string& key);
  Status run(report::WorkCopies& copies);
  // The work copies of the segment tables `targets`, of the table that says
  // which carry branch codes (without the targets' marks) and, for a monthly
  // run, of the debtor history (without the month's rows).
  Status prepareWorkCopies(report::WorkCopies& copies, const std::vector<const char*>& targets, bool lunas,
                           const utils::DateTime& D);
  void progress(int pct, const std::string& msg);
  // `caches` waits for the builder's caches (muatCache) and gives their outcome.
  Status runMonthly(const std::string& P, const struct RunDates& dates, const std::string& varian,
                    const std::string& f06, bool m01, int deed, const std::function<Status()>& caches);
  // Last month's debtors and the lookups the builder keeps in memory.
  Status muatCache(bool m01);
  // Which deed columns the customers carry: 1 the founding deed's, 2 the
  // other spelling's, 3 none.
  int bentukAkta();

  struct MonthlyRun;
  std::set<std::string> rekeningPelunasan();
  // Streams the month's loans through the queue to `n_workers` workers, which
  // start once `caches` has ended well; `handled` counts the rows built.
  Status alirkanPinjaman(const std::string& sql, const MonthlyRun& m, int n_workers, std::atomic<int64_t>& handled,
                         const std::function<Status()>& caches);
  // Hands one loan row of the stream to the builders; `debtor`: the row makes
  // its customer's debtor records.
  void hitungPinjaman(const database::Row& row, bool debtor, const MonthlyRun& m);

  // The special-loan passes, run after the stream (monthly) or in its place
  // (paid-off reports).
  void processDebius(const std::string& P, const utils::DateTime& D, const std::string& f06);
  void processHapusTagih(const std::string& P, const utils::DateTime& D, const std::string& varian,
                         const std::string& f06, bool m01);
  // Last month's loans paid off this month, as read for their records: read
  // beside the stream (none of its tables change while it runs), built after it.
  struct BulananLunas {
    std::optional<database::Rows> rows;  // none without last month's list or when the read failed
    std::set<std::string> written_off;   // written off this month: not reported as paid off
  };
  BulananLunas readLaporanBulananLunas(const std::string& prev_nomi, const std::string& nomi, const utils::DateTime& D,
                                       int deed);
  void processLaporanBulananLunas(const BulananLunas& lunas, const std::string& P, const utils::DateTime& D, bool m01,
                                  const std::string& varian, const std::string& f06);
  void prosesPenggabunganEcommerce(const std::string& P, const std::string& kind);
  void prosesPerpanjanganF01(const std::string& P);
  void processLunasSaja(const std::string& P, const utils::DateTime& D, const std::string& S, const std::string& E,
                        bool m01, const std::string& varian, const std::string& f06, int deed);
  // Hands one paid-off or written-off row to the debtor, facility, guarantor and
  // collateral builders.
  void buildAll(const database::Row& row, const std::string& P, const utils::DateTime& D, const std::string& status,
                const std::string& segment, bool lunas, double balance, bool m01, const std::string& varian,
                const std::string& f06, bool f01_always);
  std::string T(const std::string& P, const char* name) const;
  // A pass's write, counted in the run's writes.
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    writes_->Exec(*db_, "", sql, args...);
  }
  bool tableExists(const std::string& schema, const std::string& table);

  database::Handle db_;
  std::string db_pelaporan_, db_utama_;
  report::Period period_;
  std::string prefix_, hitung_debius_, tgl_mulai_, tgl_selesai_;
  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param_;
  std::shared_ptr<AuditService> audit_;
  FunctionSlik& fs_;
  report::Job& job_;
  int workers_ = 0;
  report::JobWrites* writes_ = nullptr;  // the running job's, set by Run
  // Report table -> work copy of the running job (T names the copies).
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> work_;
};

}  // namespace tarvik::service::slik
