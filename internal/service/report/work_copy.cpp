#include "internal/service/report/work_copy.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::report {
namespace {

constexpr size_t kMaxName = 64;

uint32_t Fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Whether `name` is a shortened work or old name: exactly 64 characters whose
// last before the suffix are "_" and 8 hex digits.
bool Shortened(std::string_view name, std::string_view suffix) {
  if (name.size() != kMaxName) return false;
  auto tail = name.substr(kMaxName - suffix.size() - 9, 9);
  if (tail[0] != '_') return false;
  for (char c : tail.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

Result<bool> Exists(database::Executor& db, std::string_view schema, std::string_view table) {
  auto row = db.QueryRow("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                         std::string(schema), std::string(table));
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

Status Drop(database::Executor& db, std::string_view schema, std::string_view table) {
  if (auto r = db.Exec("DROP TABLE IF EXISTS " + database::Qualified(schema, table)); !r)
    return std::unexpected(r.error());
  return {};
}

// The old copy `old` of `table`: dropped when the table exists, renamed back
// when it does not.
Status SettleOld(database::Executor& db, std::string_view schema, std::string_view table, std::string_view old) {
  auto have = Exists(db, schema, table);
  if (!have) return std::unexpected(have.error());
  if (*have) {
    logger::Printf("🧹 Menghapus sisa hasil lama: %s", database::Qualified(schema, old));
    return Drop(db, schema, old);
  }
  logger::Printf("♻️ Mengembalikan hasil sebelumnya: %s → %s", database::Qualified(schema, old),
                 database::Qualified(schema, table));
  if (auto r =
          db.Exec("RENAME TABLE " + database::Qualified(schema, old) + " TO " + database::Qualified(schema, table));
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace

std::string WorkName(std::string_view table, std::string_view suffix) {
  std::string name = std::string(table) + std::string(suffix);
  if (name.size() <= kMaxName) return name;
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x", Fnv1a(table));
  // Report names are ASCII (a prefix and a fixed name): the cut splits no character.
  size_t keep = kMaxName - suffix.size() - 9;
  return std::string(table.substr(0, keep)) + "_" + hash + std::string(suffix);
}

bool IsWorkOrOldCopy(std::string_view name) { return EndsWith(name, kWorkSuffix) || EndsWith(name, kOldSuffix); }

Status RemoveLeftovers(database::Executor& db, std::string_view schema, std::string_view table) {
  auto old = WorkName(table, kOldSuffix);
  auto have_old = Exists(db, schema, old);
  if (!have_old) return std::unexpected(have_old.error());
  if (*have_old)
    if (auto st = SettleOld(db, schema, table, old); !st) return st;
  return Drop(db, schema, WorkName(table, kWorkSuffix));
}

Result<int> RemoveAllLeftovers(database::Executor& db, std::string_view schema) {
  auto rows = db.Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", std::string(schema));
  if (!rows) return std::unexpected(rows.error());
  std::set<std::string> names;
  for (const auto& r : *rows) names.insert(r[0].Text());
  int settled = 0;
  for (const auto& name : names) {
    if (EndsWith(name, kWorkSuffix)) {
      logger::Printf("🧹 Menghapus salinan kerja yang terhenti: %s", database::Qualified(schema, name));
      if (auto st = Drop(db, schema, name); !st) return std::unexpected(st.error());
      ++settled;
      continue;
    }
    if (!EndsWith(name, kOldSuffix)) continue;
    std::string table = name.substr(0, name.size() - kOldSuffix.size());
    if (Shortened(name, kOldSuffix)) {
      // A shortened name: its table is the one that shortens to it, if any is left.
      table.clear();
      for (const auto& t : names)
        if (WorkName(t, kOldSuffix) == name) table = t;
      if (table.empty()) {
        logger::Printf("⚠️ Hasil lama %s tidak diketahui tabelnya; dibiarkan", database::Qualified(schema, name));
        continue;
      }
    }
    if (auto st = SettleOld(db, schema, table, name); !st) return std::unexpected(st.error());
    ++settled;
  }
  return settled;
}

WorkCopies::~WorkCopies() { Discard(); }

Result<std::string> WorkCopies::Add(std::string_view table, Start start) {
  if (auto st = RemoveLeftovers(*db_, schema_, table); !st) return std::unexpected(st.error());
  std::string work = WorkName(table, kWorkSuffix);
  auto r =
      db_->Exec("CREATE TABLE " + database::Qualified(schema_, work) + " LIKE " + database::Qualified(schema_, table));
  if (!r) return std::unexpected(r.error());
  tables_.emplace_back(table);
  if (start == Start::kWithRows)
    if (auto c = db_->Exec("INSERT INTO " + database::Qualified(schema_, work) + " SELECT * FROM " +
                           database::Qualified(schema_, table));
        !c)
      return std::unexpected(c.error());
  return database::Qualified(schema_, work);
}

Result<std::string> WorkCopies::AddFresh(std::string_view table, std::string_view definition) {
  if (auto st = RemoveLeftovers(*db_, schema_, table); !st) return std::unexpected(st.error());
  std::string work = database::Qualified(schema_, WorkName(table, kWorkSuffix));
  if (auto r = db_->Exec("CREATE TABLE " + work + " " + std::string(definition)); !r) return std::unexpected(r.error());
  tables_.emplace_back(table);
  return work;
}

DbContext WorkCopies::RunContext(const DbContext& ctx) const {
  auto work = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (const auto& t : tables_) work->emplace(t, WorkName(t, kWorkSuffix));
  DbContext run = ctx;
  run.work = std::move(work);
  return run;
}

Status WorkCopies::Commit() {
  if (tables_.empty() || committed_) return {};
  std::string sql = "RENAME TABLE ";
  for (size_t i = 0; i < tables_.size(); ++i) {
    const auto& t = tables_[i];
    auto have = Exists(*db_, schema_, t);
    if (!have) return std::unexpected(have.error());
    if (i > 0) sql += ", ";
    if (*have)
      sql += database::Qualified(schema_, t) + " TO " + database::Qualified(schema_, WorkName(t, kOldSuffix)) + ", ";
    sql += database::Qualified(schema_, WorkName(t, kWorkSuffix)) + " TO " + database::Qualified(schema_, t);
  }
  if (auto r = db_->Exec(sql); !r) return std::unexpected(r.error());
  committed_ = true;
  // The new result is in place; an old copy left by a failed drop goes at the next run or start.
  database::ExpectFailures tolerated;
  for (const auto& t : tables_)
    if (auto st = Drop(*db_, schema_, WorkName(t, kOldSuffix)); !st)
      logger::Printf("⚠️ Gagal menghapus hasil lama %s: %v", database::Qualified(schema_, WorkName(t, kOldSuffix)),
                     st.error());
  return {};
}

Status WorkCopies::Finish(const Job& job, Status body) {
  if (body && !job.Cancelled() && job.Token().Watch()->Failures() == 0) {
    if (auto st = Commit(); !st) body = Fail(fmt::Sprintf("Gagal memasang hasil: %s", st.error().Message()));
  }
  Discard();
  return body;
}

void WorkCopies::Discard() {
  if (committed_ || tables_.empty()) return;
  database::WatchScope outside(nullptr);
  for (const auto& t : tables_)
    if (auto st = Drop(*db_, schema_, WorkName(t, kWorkSuffix)); !st)
      logger::Printf("⚠️ Gagal menghapus salinan kerja %s: %v",
                     database::Qualified(schema_, WorkName(t, kWorkSuffix)), st.error());
  tables_.clear();
}

}  // namespace tarvik::service::report
