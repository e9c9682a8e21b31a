/*
 * Applies row changes in a series of short transactions, each carrying its own audit entries.
 * RunKeyedChange collects the distinct keys and builds the read and change statements,
 * RunKeyChunks cuts the key list into slices, and RunAuditedChunks owns the transaction, the audit
 * write and the commit around each slice. Chunks committed before a failure or a stop stay in
 * place. UpdateWorkerBase holds the state and progress reporting that update jobs share.
 */
#include "internal/service/slik/audited_chunks.h"

#include <algorithm>
#include <set>

#include "internal/service/sys_param_service.h"
#include "pkg/text/text.h"

namespace tarvik::service::slik {

std::string InList(size_t n) { return "(" + database::Placeholders(n) + ")"; }

Status RunAuditedChunks(database::DB& db, AuditService* audit, const report::Job& job, const ChunkStep& step) {
  std::string after;
  while (!job.Cancelled()) {
    auto tx = db.Begin();
    if (!tx) return Fail(tx.error());
    auto done = step(**tx, after);
    if (!done) return Fail(done.error());  // the transaction rolls back as it goes
    if (audit)
      if (auto st = audit->LogBatchIn(**tx, done->entries); !st) return st;
    if (auto st = (*tx)->Commit(); !st) return st;
    // An empty last key has to end the loop too, since passing it on as the cursor would start
    // again from the first key.
    if (!done->more || done->last.empty()) break;
    after = done->last;
  }
  return {};
}

Status RunKeyChunks(database::DB& db, AuditService* audit, const report::Job& job, const std::vector<std::string>& keys,
                    size_t chunk, const KeysStep& change) {
  if (keys.empty()) return {};  // nothing to change: no transaction to open and commit
  // Captured by reference, this position carries over from one chunk to the next, so the step
  // ignores the cursor key it is given. With 2500 keys and a chunk of 1000 the slices are 0-1000,
  // 1000-2000 and 2000-2500, and only the last leaves more false. The chunk must be above zero,
  // because part.back() needs a key.
  size_t next = 0;
  return RunAuditedChunks(db, audit, job, [&](database::Executor& tx, const std::string&) -> Result<ChunkDone> {
    ChunkDone out;
    if (next >= keys.size()) return out;
    const size_t end = std::min(keys.size(), next + chunk);
    std::vector<std::string> part(keys.begin() + next, keys.begin() + end);
    next = end;
    auto entries = change(tx, part);
    if (!entries) return Fail(entries.error());
    out.entries = std::move(*entries);
    out.last = part.back();
    out.more = next < keys.size();
    return out;
  });
}

Status RunKeyedChange(database::DB& db, AuditService& audit, const report::Job& job, const KeyedChange& c,
                      size_t chunk) {
  // One read finds the keys; each chunk then reads and changes its rows by key.
  auto found = db.QueryV("SELECT " + c.key + " AS k" + c.from_where + " AND " + c.key + " > ''", c.args);
  if (!found) return Fail(found.error());
  std::vector<std::string> keys;
  std::set<std::string> seen;
  // A key found on several rows is kept once, at its first position, so all its rows fall into one
  // chunk.
  for (const auto& r : *found)
    if (seen.insert(r["k"].Text()).second) keys.push_back(r["k"].Text());
  return RunKeyChunks(
      db, &audit, job, keys, chunk,
      [&](database::Executor& tx, const std::vector<std::string>& list) -> Result<std::vector<AuditAdjustmentEntry>> {
        std::vector<AuditAdjustmentEntry> entries;
        // Appended to both statements, so each must already end inside its WHERE clause, and the
        // key values must come last in the arguments.
        const std::string in = " AND " + c.key + " IN " + InList(list.size());
        std::vector<database::Param> args = c.args;
        for (const auto& k : list) args.emplace_back(k);
        // Read before the change runs, as afterwards the rows may be deleted or no longer match
        // the condition.
        auto rows = tx.QueryV("SELECT " + c.columns + c.from_where + in, args);
        if (!rows) return Fail(rows.error());
        for (const auto& r : *rows)
          if (auto e = c.entry(r)) entries.push_back(std::move(*e));
        args = c.change_args;
        for (const auto& k : list) args.emplace_back(k);
        if (auto r = tx.ExecV(c.change + in, args); !r) return Fail(r.error());
        return entries;
      });
}

// The job is held by reference and the step name as a bare pointer, so both must outlive the
// worker.
UpdateWorkerBase::UpdateWorkerBase(const report::DbContext& ctx, report::Period period, std::string prefix,
                                   std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                   std::shared_ptr<AuditService> audit, report::Job& job, const char* step)
    : db_(ctx.db),
      db_pelaporan_(ctx.pelaporan_name),
      db_utama_(ctx.main_name),
      period_(std::move(period)),
      prefix_(std::move(prefix)),
      sys_param_(std::move(sys_param)),
      audit_(std::move(audit)),
      job_(job),
      step_(step) {}

std::string UpdateWorkerBase::param(const char* key) const { return sys_param_ ? sys_param_->Get(key) : ""; }

void UpdateWorkerBase::progress(int pct, const std::string& msg) {
  writes_.SetStep(msg);
  job_.Update(step_, "processing", pct, msg);
}

}  // namespace tarvik::service::slik
