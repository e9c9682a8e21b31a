#include "internal/service/slik/audited_chunks.h"

#include <set>

namespace tarvik::service::slik {

std::string Placeholders(size_t n) {
  std::string s = "(";
  for (size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s + ")";
}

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
    if (!done->more || done->last.empty()) break;
    after = done->last;
  }
  return {};
}

Status RunKeyedChange(database::DB& db, AuditService& audit, const report::Job& job, const KeyedChange& c,
                      size_t chunk) {
  return RunAuditedChunks(db, &audit, job, [&](database::Executor& tx, const std::string& after) -> Result<ChunkDone> {
    ChunkDone out;
    std::vector<database::Param> args = c.args;
    args.emplace_back(after);
    auto keys = tx.QueryV("SELECT " + c.key + " AS k" + c.from_where + " AND " + c.key + " > ? ORDER BY " + c.key +
                              " LIMIT " + std::to_string(chunk),
                          args);
    if (!keys) return Fail(keys.error());
    if (keys->size() == 0) return out;
    std::vector<std::string> list;
    std::set<std::string> seen;
    for (const auto& r : *keys)
      if (seen.insert(r["k"].Text()).second) list.push_back(r["k"].Text());
    out.last = keys->rows.back()["k"].Text();
    out.more = keys->size() == chunk;
    const std::string in = " AND " + c.key + " IN " + Placeholders(list.size());

    args = c.args;
    for (const auto& k : list) args.emplace_back(k);
    auto rows = tx.QueryV("SELECT " + c.columns + c.from_where + in, args);
    if (!rows) return Fail(rows.error());
    for (const auto& r : *rows)
      if (auto e = c.entry(r)) out.entries.push_back(std::move(*e));

    args = c.change_args;
    for (const auto& k : list) args.emplace_back(k);
    if (auto r = tx.ExecV(c.change + in, args); !r) return Fail(r.error());
    return out;
  });
}

}  // namespace tarvik::service::slik
