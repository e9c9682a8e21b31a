/*
 * Keeps one process-wide record of how the catalogue spells the tables of each loaded schema.
 * LoadTableNames fills its own maps without holding the lock, then replaces the entries of the
 * schemas it was given under the exclusive lock, so a lookup sees either the old set or the new
 * one. TableName searches under the shared lock, first among the names that clash and then among
 * the spellings.
 */
#include "pkg/database/table_names.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::database {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, std::map<std::string, std::string>> names;    // schema → lower-case name → spelling
  std::map<std::string, std::map<std::string, std::string>> clashes;  // schema → lower-case name → the pair
  std::atomic<bool> any{false};  // Qualified costs no lock on a server that ignores case
};

// Built on the first call, so code running during another file's static initialisation finds it
// constructed.
Registry& Names() {
  static Registry r;
  return r;
}

}  // namespace

Status LoadTableNames(Executor& db, const std::vector<std::string>& schemas) {
  auto lc = db.QueryRow("SELECT @@lower_case_table_names");
  if (!lc) return Fail(fmt::Errorf("nama tabel: %w", lc.error()));
  // Only 0 means names compare by case. With another value, or no row, `found` stays empty and the
  // swap below merely drops what was kept.
  const bool by_case = *lc && (**lc)[0].AsInt() == 0;
  std::map<std::string, std::map<std::string, std::string>> found;
  std::vector<std::string> clashes;
  std::map<std::string, std::map<std::string, std::string>> ambiguous;
  if (by_case) {
    const std::string in = Placeholders(schemas.size());
    std::vector<Param> args;
    for (const auto& s : schemas) {
      args.emplace_back(s);
      found[s];
    }
    if (in.empty()) return {};
    // The schemas compared in a list: the catalogue then reads the databases
    // instead of looking one spelling up.
    auto rows = db.QueryV("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA IN (" +
                              in + ", NULL) ORDER BY TABLE_SCHEMA, TABLE_NAME",
                          args);
    // Returning before the swap leaves the names of the last load in force.
    if (!rows) return Fail(fmt::Errorf("nama tabel: %w", rows.error()));
    for (const auto& r : *rows) {
      const std::string schema = r[0].Text(), name = r[1].Text(), key = text::ToLower(name);
      auto [it, added] = found[schema].emplace(key, name);
      if (!added) {
        // `NASABAH` and `nasabah` share the key `nasabah`, so the second emplace fails and the
        // pair is written in byte order. A third spelling adds another pair to the list, while
        // `ambiguous` keeps the first.
        const auto& [first, second] = std::minmax(it->second, name);
        std::string pair =
            fmt::Sprintf("%s dan %s", Quote(schema) + "." + Quote(first), Quote(schema) + "." + Quote(second));
        clashes.push_back(pair);
        ambiguous[schema].emplace(key, std::move(pair));
      }
    }
    // Erased only after the last row: dropping a key at its first clash would let a third spelling
    // enter as if it were unique.
    for (const auto& [schema, keys] : ambiguous)
      for (const auto& [k, pair] : keys) found[schema].erase(k);
  }
  {
    auto& reg = Names();
    std::unique_lock lock(reg.mu);
    // Dropping the old entries first means a schema that has lost its tables keeps no stale
    // spelling. Schemas outside the list stay as they were.
    for (const auto& s : schemas) reg.names.erase(s), reg.clashes.erase(s);
    for (auto& [schema, names] : found)
      if (!names.empty()) reg.names[schema] = std::move(names);
    for (auto& [schema, pairs] : ambiguous) reg.clashes[schema] = std::move(pairs);
    reg.any = !reg.names.empty() || !reg.clashes.empty();
  }
  // The registry is already updated here, so the unambiguous names resolve even though the load
  // returns an error.
  if (!clashes.empty()) {
    std::string list;
    for (const auto& c : clashes) list += (list.empty() ? "" : "; ") + c;
    return Fail("nama tabel hanya berbeda huruf besar/kecil, tidak dapat dipilih: " + list);
  }
  return {};
}

std::string TableName(std::string_view schema, std::string_view table) {
  auto& reg = Names();
  if (!reg.any.load(std::memory_order_acquire)) return std::string(table);
  const std::string key = text::ToLower(table);
  std::shared_lock lock(reg.mu);
  if (auto c = reg.clashes.find(std::string(schema)); c != reg.clashes.end())
    if (auto pair = c->second.find(key); pair != c->second.end()) {
      // Either table may be the one meant: a job that names it fails, saying
      // which two, instead of reading one of them unnoticed.
      if (auto watch = CurrentWatch())
        watch->RecordFailure(Error("tabel " + pair->second + " hanya berbeda huruf besar/kecil, tidak dapat dipilih"));
      return std::string(table);
    }
  auto s = reg.names.find(std::string(schema));
  if (s == reg.names.end()) return std::string(table);
  auto t = s->second.find(key);
  return t == s->second.end() ? std::string(table) : t->second;
}

}  // namespace tarvik::database
