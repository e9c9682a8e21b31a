// Audited changes to table rows, a chunk at a time: per chunk, on one connection
// and in one transaction, the chunk's keys are selected, exactly their rows
// changed and their audit entries written, then all of it is committed. A
// failed statement or audit write rolls the chunk back and ends the change; a
// stop between chunks leaves every changed row with its one entry and no entry
// without its change.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/period.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::slik {
class SysParamGetter;
}

namespace tarvik::service::slik {

// One chunk's work inside its transaction: given the last key of the previous
// chunk ("" at first), changes the rows of the next keys and answers their
// entries and the chunk's last key; an empty last key means no keys were left.
struct ChunkDone {
  std::vector<AuditAdjustmentEntry> entries;
  std::string last;
  bool more = false;  // a full chunk: more keys may follow
};
using ChunkStep = std::function<Result<ChunkDone>(database::Executor& tx, const std::string& after)>;

// Runs `step` chunk after chunk until no keys are left or the job is stopped
// (then it returns without error; the caller reads the stop). The first failure
// is returned, its chunk rolled back. Without an audit service no entries are
// written.
Status RunAuditedChunks(database::DB& db, AuditService* audit, const report::Job& job, const ChunkStep& step);

// The same over a list of keys found beforehand: `change` gets each chunk's
// keys inside its transaction, re-reads their rows there and changes them.
using KeysStep = std::function<Result<std::vector<AuditAdjustmentEntry>>(database::Executor& tx,
                                                                         const std::vector<std::string>& keys)>;
Status RunKeyChunks(database::DB& db, AuditService* audit, const report::Job& job, const std::vector<std::string>& keys,
                    size_t chunk, const KeysStep& change);

// The common shape of an audited rule over one key column.
struct KeyedChange {
  // The key column as the statements below name it, e.g. "x.`cif`".
  std::string key;
  // FROM and WHERE of the rows the rule changes, with `args` for its values,
  // e.g. " FROM t x WHERE x.a = ?". The key list and order are added.
  std::string from_where;
  std::vector<database::Param> args;
  // The columns read for the entries (the key first), e.g. "x.`cif`, x.`nik`".
  std::string columns;
  // The change of the chosen rows, e.g. "UPDATE t x SET x.a = 1 WHERE x.a = ?"
  // or "DELETE x FROM t x … WHERE …", with its own values; the key list is added
  // to its WHERE.
  std::string change;
  std::vector<database::Param> change_args;
  // The entry of one row read (nullopt: none, for an empty key).
  std::function<std::optional<AuditAdjustmentEntry>(const database::Row&)> entry;
};

// The keys above the empty text are found once; then per chunk of `chunk` keys
// the rows with those keys that still qualify are read for their entries and
// changed. Rows whose key is empty or NULL are left to the caller's own
// statement (they get no entry). The key column should be indexed: each chunk
// finds its rows by it.
Status RunKeyedChange(database::DB& db, AuditService& audit, const report::Job& job, const KeyedChange& c,
                      size_t chunk);

// What the two update jobs (default data, data after the computation) share:
// the report they change, the schemas of its tables and of the core's, the
// parameters, the audit and the job they report to.
class UpdateWorkerBase {
 public:
  // Audited changes are made this many keys per transaction.
  static constexpr size_t kAuditChunk = 1000;
  void SetAuditChunk(size_t n) { chunk_ = n > 0 ? n : kAuditChunk; }

 protected:
  // `step` names the job's progress ("UpdateData").
  UpdateWorkerBase(const report::DbContext& ctx, report::Period period, std::string prefix,
                   std::shared_ptr<tarvik::slik::SysParamGetter> sys_param, std::shared_ptr<AuditService> audit,
                   report::Job& job, const char* step);
  std::string param(const char* key) const;  // "" without parameters
  // The step the job shows and its failed statements are counted under.
  void progress(int pct, const std::string& msg);

  database::Handle db_;
  std::string db_pelaporan_, db_utama_;
  report::Period period_;
  std::string prefix_;
  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param_;
  std::shared_ptr<AuditService> audit_;
  report::Job& job_;
  report::JobWrites writes_;
  size_t chunk_ = kAuditChunk;

 private:
  const char* step_;
};

// "(?, ?, …)" for n values: an IN list.
std::string InList(size_t n);

}  // namespace tarvik::service::slik
