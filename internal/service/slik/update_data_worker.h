// The post-computation update job ("updatedata"): set-based corrections of one
// report's segment tables after the computation, pari-passu shares of shared
// collateral, removal of rows that lost their parent, the plafond and the
// unchanged-debtor code. Also run inline at the end of a paid-off computation.
#pragma once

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
#include "internal/service/slik/audited_chunks.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::slik {
class SysParamGetter;
}
namespace tarvik::service {
class AuditService;
struct AuditAdjustmentEntry;
}  // namespace tarvik::service

namespace tarvik::service::slik {

class KeyedUpdate;

class UpdateDataWorker : public UpdateWorkerBase {
 public:
  UpdateDataWorker(const report::DbContext& ctx, report::Period period, std::string prefix,
                   std::shared_ptr<tarvik::slik::SysParamGetter> sys_param, std::shared_ptr<AuditService> audit,
                   report::Job& job);

  // Ends "error" with the first failed statement when any failed; every step
  // runs all the same.
  Status Run();

  // Shares of one collateral by the balances of its facilities: rounded
  // half away from zero, the rest to the first of the largest shares.
  static std::vector<int> ParipasuShares(const std::vector<double>& balances);

  // The report's table that says which of its tables already carry branch
  // codes (unqualified), and its creation when missing (an empty one says
  // the same as none: nothing translated yet).
  static std::string KodeKantorMarksTable(const std::string& prefix);
  static Status EnsureKodeKantorMarks(database::Executor& db, const std::string& db_pelaporan,
                                      const std::string& prefix);

  // Corrects the work copies `work` names (report table -> work copy, in the
  // reporting database) instead of those tables: the paid-off computation's
  // run, before its copies are put in place.
  void SetWorkTables(std::shared_ptr<const std::map<std::string, std::string, std::less<>>> work) {
    work_tables_ = std::move(work);
  }

 private:
  std::string T(const std::string& name) const;
  AuditAdjustmentEntry entry(const char* tipe, const char* form, const char* table, const char* field) const;
  // Runs an audited rule chunk by chunk (without an audit service, its change
  // as one statement); false when it did not finish, so the rule's statements
  // that follow must not run.
  bool audited(const std::string& key, const std::string& from_where, const std::string& columns,
               const std::string& change,
               const std::function<std::optional<AuditAdjustmentEntry>(const database::Row&)>& make);
  bool chunks(const ChunkStep& step);
  // The condition that leaves an audited change's own statement the rows
  // without a key (none without an audit service: then it changes them all).
  std::string unkeyed(const std::string& key) const;
  bool keyChunks(const std::vector<std::string>& keys, const KeysStep& step);
  void ensureIndexes();
  // The trimmed values of `table`.`column` in a keyed work table, made once:
  // all of them, or where the column is indexed only its padded ones ("" when
  // it has none).
  std::string keySet(const std::string& table, const std::string& column);
  // The joins that find `key` (e.g. "x.`cif`") among the rows of `table` by
  // `column`, both sides trimmed; `where` gets (after an AND) the condition
  // that none was found. `alias` names the joined tables.
  std::string noParent(const std::string& table, const std::string& column, const std::string& key,
                       const std::string& alias, std::string& where);
  void dropWorkTables();

  void updateOperasiDataDebiturBaru(const std::string& D, const std::string& M);
  void updateKodeKantor(const std::vector<std::string>& tables);
  void updateTanggalMacet(const std::string& D);
  // Gives each late row of one chunk its new bad-debt date, with an entry each;
  // `in` and `keys` name the chunk's accounts.
  Result<std::vector<AuditAdjustmentEntry>> koreksiTanggalMacet(database::Executor& tx, const database::Rows& late,
                                                                const std::string& in,
                                                                const std::vector<database::Param>& keys,
                                                                const std::string& D, const KeyedUpdate& dates);
  void updateProsentaseParipasu();
  // The register codes that more than one row of A01 carries, with each
  // code's collation weight; false when they cannot be read.
  bool kodeAgunanBersama(const std::string& a01, std::vector<std::string>& shared,
                         std::map<std::string, std::string>& weight);
  // One chunk of shared codes: each code's rows get their shares through
  // `shares`, with an entry each.
  Result<std::vector<AuditAdjustmentEntry>> bagiParipasu(database::Executor& tx, const std::vector<std::string>& codes,
                                                         const std::map<std::string, std::string>& weight,
                                                         const KeyedUpdate& shares);
  // A code whose shares still sum over 100 takes the excess off its largest share.
  void koreksiParipasuLebih(const std::string& a01);
  void batchUpdates();
  void kosongkanPasanganNonMenikah(const std::string& d01);
  void takeoverTanpaAsal(const std::string& f01);
  void hapusFasilitasTanpaDebitur(const std::string& f01);
  void koreksiFasilitas(const std::string& f01, const std::string& f06);
  void restructuring();
  // The new contract numbers of restructured accounts: from kretrans_restruk
  // where the core has it (J_in_src then compares with its accounts), else
  // from kretrans, else none (an empty text).
  std::string sumberSpkBaru(const std::string& J, std::string& J_in_src);
  void sinkronNoAkadAkhir(const std::string& f01, const std::string& src, const std::string& J_in_src);
  void updateOpDarDebiturLunas();
  void performRelationalCleanup();
  void checkDemographicNoChange();
  // True when every orphan is gone.
  bool logOrphanAudit(const char* form, const char* table, const char* field, const std::string& from_where,
                      const char* tipe, const char* note);
  bool tableExists(const std::string& schema, const std::string& table);

  std::vector<std::string> work_;  // work tables of this run, dropped at its end
  // "table.column" -> its key set among work_ ("": none needed)
  std::map<std::string, std::string> keys_;
  std::set<std::string> indexed_;  // "table.column" of the segment columns with an index
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> work_tables_;
};

}  // namespace tarvik::service::slik
