// Audited changes to table rows, a chunk at a time: per chunk, on one connection
// and in one transaction, the chunk's keys are selected, exactly their rows
// changed and their audit entries written, then all of it is committed. A
// failed statement or audit write rolls the chunk back and ends the change; a
// stop between chunks leaves every changed row with its one entry and no entry
// without its change.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/report/job_runner.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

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

// "(?, ?, …)" for n values.
std::string Placeholders(size_t n);

}  // namespace tarvik::service::slik
