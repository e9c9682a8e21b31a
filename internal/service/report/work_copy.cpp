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

// Which of `names` are tables of `schema`, in one statement: each a lookup of
// the catalogue by name, which the server answers without listing the schema.
Result<std::vector<bool>> Present(database::Executor& db, std::string_view schema,
                                  const std::vector<std::string>& names) {
  std::string sql = "SELECT ";
  std::vector<database::Param> args;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "EXISTS (SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?)";
    args.emplace_back(std::string(schema));
    args.emplace_back(names[i]);
  }
  auto row = db.QueryRowV(sql, args);
  if (!row) return std::unexpected(row.error());
  std::vector<bool> out(names.size(), false);
  if (*row)
    for (size_t i = 0; i < names.size(); ++i) out[i] = (**row)[i].AsInt() != 0;
  return out;
}

Status Drop(database::Executor& db, std::string_view schema, std::string_view table) {
  if (auto r = db.Exec("DROP TABLE IF EXISTS " + database::Qualified(schema, table)); !r)
    return std::unexpected(r.error());
  return {};
}

// The qualified names, ", " between them.
std::string NameList(std::string_view schema, const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i > 0 ? ", " : "") + database::Qualified(schema, names[i]);
  return out;
}

// The tables `names` of `schema` dropped in one statement, those that exist.
Status DropAll(database::Executor& db, std::string_view schema, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (auto r = db.Exec("DROP TABLE IF EXISTS " + NameList(schema, names)); !r) return std::unexpected(r.error());
  return {};
}

// The old copy `old` of `table`: dropped when the table exists, renamed back
// when it does not.
Status SettleOld(database::Executor& db, std::string_view schema, std::string_view table, std::string_view old,
                 bool have_table) {
  if (have_table) {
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

// RemoveLeftovers, giving whether `table` exists afterwards (an old copy
// renamed back counts).
Result<bool> Settle(database::Executor& db, std::string_view schema, std::string_view table) {
  const std::string old = WorkName(table, kOldSuffix), work = WorkName(table, kWorkSuffix);
  auto present = Present(db, schema, {std::string(table), old, work});
  if (!present) return std::unexpected(present.error());
  const bool have_table = (*present)[0];
  if ((*present)[1])
    if (auto st = SettleOld(db, schema, table, old, have_table); !st) return std::unexpected(st.error());
  // A DROP TABLE is a schema change the server logs even when nothing is there.
  if ((*present)[2])
    if (auto st = Drop(db, schema, work); !st) return std::unexpected(st.error());
  return have_table || (*present)[1];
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
  if (auto have = Settle(db, schema, table); !have) return std::unexpected(have.error());
  return {};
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
    auto have = Exists(db, schema, table);
    if (!have) return std::unexpected(have.error());
    if (auto st = SettleOld(db, schema, table, name, *have); !st) return std::unexpected(st.error());
    ++settled;
  }
  return settled;
}

WorkCopies::~WorkCopies() { Discard(); }

Result<std::string> WorkCopies::Add(std::string_view table, Start start) {
  if (auto have = Settle(*db_, schema_, table); !have) return std::unexpected(have.error());
  std::string work = WorkName(table, kWorkSuffix);
  auto r =
      db_->Exec("CREATE TABLE " + database::Qualified(schema_, work) + " LIKE " + database::Qualified(schema_, table));
  if (!r) return std::unexpected(r.error());
  // The copy was made like the table, so the table is there to be replaced.
  tables_.push_back(Copy{std::string(table), true});
  if (start == Start::kWithRows)
    if (auto c = db_->Exec("INSERT INTO " + database::Qualified(schema_, work) + " SELECT * FROM " +
                           database::Qualified(schema_, table));
        !c)
      return std::unexpected(c.error());
  return database::Qualified(schema_, work);
}

Result<std::string> WorkCopies::AddFresh(std::string_view table, std::string_view definition) {
  auto have = Settle(*db_, schema_, table);
  if (!have) return std::unexpected(have.error());
  std::string work = database::Qualified(schema_, WorkName(table, kWorkSuffix));
  if (auto r = db_->Exec("CREATE TABLE " + work + " " + std::string(definition)); !r) return std::unexpected(r.error());
  tables_.push_back(Copy{std::string(table), *have});
  return work;
}

DbContext WorkCopies::RunContext(const DbContext& ctx) const {
  auto work = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (const auto& t : tables_) work->emplace(t.table, WorkName(t.table, kWorkSuffix));
  DbContext run = ctx;
  run.work = std::move(work);
  return run;
}

Status WorkCopies::Commit() {
  if (tables_.empty() || committed_) return {};
  // Whether each table is there was settled when its copy was added; a report's
  // tables stay while its job runs (its delete waits), and a table that came or
  // went meanwhile fails the rename, which then changes nothing.
  std::string sql = "RENAME TABLE ";
  std::vector<std::string> olds;
  for (size_t i = 0; i < tables_.size(); ++i) {
    const auto& t = tables_[i];
    if (i > 0) sql += ", ";
    if (t.existed) {
      olds.push_back(WorkName(t.table, kOldSuffix));
      sql += database::Qualified(schema_, t.table) + " TO " + database::Qualified(schema_, olds.back()) + ", ";
    }
    sql +=
        database::Qualified(schema_, WorkName(t.table, kWorkSuffix)) + " TO " + database::Qualified(schema_, t.table);
  }
  if (auto r = db_->Exec(sql); !r) return std::unexpected(r.error());
  committed_ = true;
  // The new result is in place; an old copy left by a failed drop goes at the next run or start.
  database::ExpectFailures tolerated;
  if (auto st = DropAll(*db_, schema_, olds); !st)
    logger::Printf("⚠️ Gagal menghapus hasil lama %s: %v", NameList(schema_, olds), st.error());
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
  std::vector<std::string> works;
  for (const auto& t : tables_) works.push_back(WorkName(t.table, kWorkSuffix));
  if (auto st = DropAll(*db_, schema_, works); !st)
    logger::Printf("⚠️ Gagal menghapus salinan kerja %s: %v", NameList(schema_, works), st.error());
  tables_.clear();
}

}  // namespace tarvik::service::report
