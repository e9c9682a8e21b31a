// The default-data job ("updatedefault"): fills empty SLIK columns of the bank's
// own customer, loan and collateral records (`nasabah`, `kredit`, `kre_agunan`)
// from other columns, reference tables, parameters or fixed defaults, and audits
// every record that gets one of the audited defaults. Administrators only: the
// route checks the role before it starts the job.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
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
}  // namespace tarvik::service

namespace tarvik::service::slik {

class UpdateDefaultWorker : public UpdateWorkerBase {
 public:
  UpdateDefaultWorker(const report::DbContext& ctx, report::Period period, std::string prefix,
                      std::shared_ptr<tarvik::slik::SysParamGetter> sys_param, std::shared_ptr<AuditService> audit,
                      report::Job& job);

  Status Run();

 private:
  struct Default {
    const char* form;
    const char* table;  // nasabah or kredit
    const char* key;
    const char* field;
    const char* where;  // over the table's own columns
    const char* old_value;
    const char* new_value;
    const char* note;
  };

  // Runs one statement when every "table.column" of `needs` exists; counts the
  // rows it changed under `rule`.
  void exec(const std::string& rule, const std::string& needs, const std::string& sql,
            const std::vector<database::Param>& args = {});
  bool has(const std::string& needs);
  // Fills one audited default: with an audit service, chunk by chunk of
  // records, each with its entries in one transaction; value_sql gives each
  // record's own value (empty: the default's fixed value). False when the
  // audited part did not finish (failed or stopped): the caller's further
  // statements of that default must not run.
  bool fillAudited(const Default& d, const std::string& value_sql = "");
  void fillDefault(const Default& d);
  std::string tabel(const char* name) const;
  // The columns of the tables the rules touch; false when the catalogue cannot be read.
  bool bacaKolom();

  // The rules in their order, one group of progress steps each; `init` is the
  // setting SLK_SETTING_INISIALISASI_UPDATE_DATA as read.
  void identitasNasabah();
  void penjaminDanSektor(const std::string& init);
  void statusPerkawinan();
  void kodeNasabahDanKredit();
  void dataAgunan(const std::string& init);
  void agunanLanjutan(const std::string& init);
  void logRingkasan();

  std::map<std::string, std::set<std::string>> columns_;  // table → its columns (lower case)
  std::vector<std::pair<std::string, uint64_t>> changed_;
  std::vector<std::string> skipped_;
  // A change the account may not make: the rules after it read what it would
  // have written, so none of them runs.
  bool refused_ = false;
};

}  // namespace tarvik::service::slik
