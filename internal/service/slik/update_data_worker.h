// The post-computation update job ("updatedata"): set-based corrections of one
// report's segment tables after the computation, pari-passu shares of shared
// collateral, removal of rows that lost their parent, the plafond and the
// unchanged-debtor code. Also run inline at the end of a paid-off computation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/service/report/job_runner.h"
#include "internal/service/report/job_writes.h"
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

class UpdateDataWorker {
 public:
  UpdateDataWorker(database::Handle db, std::string db_pelaporan, std::string periode, std::string prefix,
                   std::shared_ptr<tarvik::slik::SysParamGetter> sys_param, std::shared_ptr<AuditService> audit,
                   report::Job& job);

  // Ends "error" with the first failed statement when any failed; every step
  // runs all the same.
  Status Run();

  // Shares of one collateral by the balances of its facilities: rounded
  // half away from zero, the rest to the first of the largest shares.
  static std::vector<int> ParipasuShares(const std::vector<double>& balances);

 private:
  std::string T(const std::string& name) const;
  void progress(int pct, const std::string& msg);
  void audit(std::vector<AuditAdjustmentEntry> entries);
  AuditAdjustmentEntry entry(const char* tipe, const char* form, const char* table, const char* field) const;

  void updateOperasiDataDebiturBaru(const std::string& D, const std::string& M);
  void updateKodeKantor(const std::string& table);
  void updateTanggalMacet(const std::string& D);
  void updateProsentaseParipasu();
  void batchUpdates();
  void restructuring();
  void updateOpDarDebiturLunas();
  void performRelationalCleanup();
  void processPlafond();
  void checkDemographicNoChange();
  void logOrphanAudit(const char* form, const char* table, const char* field, const std::string& query,
                      const char* tipe, const char* note);
  bool tableExists(const std::string& schema, const std::string& table);
  bool columnExists(const std::string& schema, const std::string& table, const std::string& column);

  database::Handle db_;
  std::string db_pelaporan_, db_utama_, periode_, prefix_;
  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param_;
  std::shared_ptr<AuditService> audit_;
  report::Job& job_;
  report::JobWrites writes_;
};

}  // namespace tarvik::service::slik
