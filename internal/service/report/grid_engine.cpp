#include "internal/service/report/grid_engine.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <variant>

#include "internal/service/report/column_value.h"
#include "pkg/database/generation.h"
#include "pkg/database/interruptible.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/grid_filter.h"
#include "pkg/utils/value.h"
#include "pkg/database/table_names.h"
#include "pkg/database/watched_threads.h"

namespace tarvik::service::report {

using nlohmann::json;
using nlohmann::ordered_json;

void to_json(ordered_json& j, const ColumnDescriptor& c) {
  j = ordered_json{{"name", c.name}, {"key", c.name}, {"type", c.type}, {"label", c.label}};
}

std::string DefaultLabel(std::string_view column) {
  std::string out(column);
  for (char& ch : out) ch = ch == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::string FormColumnLabel(std::string_view column) {
  return text::ToLower(column) == "flag_detail" ? "DETAIL" : DefaultLabel(column);
}

std::optional<std::vector<ColumnDescriptor>> DescribeColumns(const ColumnPlan& plan) {
  if (plan.fixed) return plan.fixed;
  std::vector<ColumnDescriptor> out;
  auto label = [&](const std::string& name) {
    auto it = plan.labels.find(text::ToLower(name));
    return it != plan.labels.end() ? it->second : DefaultLabel(name);
  };
  if (plan.layout && !plan.layout->Columns.empty()) {
    out.push_back({"id", "number", "ID"});
    for (const auto& c : plan.layout->Columns) {
      out.push_back({c.Name, c.Type, label(c.Name)});
      for (const auto& [after, d] : plan.insert_after)
        if (text::ToLower(c.Name) == after) out.push_back(d);
    }
  } else {
    for (const auto& n : plan.fallback) out.push_back({n, "string", DefaultLabel(n)});
  }
  if (plan.live) {
    bool has = std::any_of(out.begin(), out.end(), [](const auto& d) { return text::ToLower(d.name) == "selisih"; });
    if (!has && ColumnType(*plan.live, "selisih")) out.push_back({"selisih", "decimal", "SELISIH"});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string NameJoinSource(database::Executor& db, const TableRef& t, const NameJoin& j, std::string* select) {
  std::string cust = database::Qualified(j.main_schema, "nasabah");
  std::string acct = database::Qualified(j.main_schema, j.account_table);
  const TableRef customers{j.main_schema, "nasabah"};
  // A regulator's customer number may be held by several customers: the one
  // with the lowest id answers, so that a form row is never repeated.
  std::string n2_on = "n2.`nasabah_id` = (SELECT MIN(x.`nasabah_id`) FROM " + cust +
                      " x WHERE x.`no_cif_slik` = " + InKeySet(db, customers, "no_cif_slik", "t.`nomor_cif`") +
                      (j.first_found ? "" : " AND x.`nama_nasabah` <> ''") + ")";
  std::string n3_on = "n3.`nasabah_id` = a.`nasabah_id`";
  std::string name;
  if (j.first_found) {
    n2_on = "n1.`nasabah_id` IS NULL AND " + n2_on;
    n3_on = "n1.`nasabah_id` IS NULL AND n2.`nasabah_id` IS NULL AND " + n3_on;
    name =
        "CASE WHEN n1.`nasabah_id` IS NOT NULL THEN COALESCE(NULLIF(n1.`nama_nasabah`, ''), '-') "
        "WHEN n2.`nasabah_id` IS NOT NULL THEN COALESCE(NULLIF(n2.`nama_nasabah`, ''), '-') "
        "ELSE COALESCE(NULLIF(n3.`nama_nasabah`, ''), '-') END";
  } else {
    name =
        "COALESCE(NULLIF(n1.`nama_nasabah`, ''), NULLIF(n2.`nama_nasabah`, ''), NULLIF(n3.`nama_nasabah`, ''), "
        "'-')";
  }
  if (select) *select = "t.*, " + name + " AS " + database::Quote(j.column);
  return t.Qualified() + " t LEFT JOIN " + cust +
         " n1 ON n1.`nasabah_id` = " + InKeySet(db, customers, "nasabah_id", "t.`nomor_cif`") + " LEFT JOIN " + cust +
         " n2 ON " + n2_on + " LEFT JOIN " + acct + " a ON a.`no_rekening` = " +
         InKeySet(db, {j.main_schema, j.account_table}, "no_rekening", "t.`no_rekening_cbs`") + " LEFT JOIN " + cust +
         " n3 ON " + n3_on;
}

namespace {

struct Where {
  std::string sql;  // " WHERE ..." or ""
  std::vector<database::Param> args;
};

std::string Col(const std::string& alias, const std::string& column) {
  return alias.empty() ? database::Quote(column) : alias + "." + database::Quote(column);
}

// `joined`: conditions on the alias t, with the name filter and the selisih
// condition; otherwise the fallback's bare filters.
Result<Where> BuildWhere(const std::vector<LiveColumn>& live, const GridQuery& q, bool joined, bool full) {
  std::string alias = joined ? "t" : "";
  std::vector<std::string> conds;
  Where w;
  if (!q.non_empty.empty()) {
    std::string c = Col(alias, q.non_empty);
    conds.push_back("(" + c + " IS NOT NULL AND " + c + " <> '')");
  }
  if (full && q.only_selisih && ColumnType(live, "selisih"))
    conds.push_back("COALESCE(" + Col(alias, "selisih") + ", 0) <> 0");
  for (const auto& [name, raw] : q.filters) {
    std::string value(utils::TrimSpace(raw));
    if (value.empty()) continue;
    if (q.join && text::ToLower(name) == text::ToLower(q.join->column)) {
      if (!joined || !full) continue;
      conds.push_back("(n1.`nama_nasabah` LIKE ? OR n2.`nama_nasabah` LIKE ? OR n3.`nama_nasabah` LIKE ?)");
      for (int i = 0; i < 3; ++i) w.args.emplace_back("%" + value + "%");
      continue;
    }
    if (q.joined && text::ToLower(name) == text::ToLower(q.joined->column)) {
      if (!joined || !full) continue;
      conds.push_back("(" + q.joined->filter + ")");
      for (char ch : q.joined->filter)
        if (ch == '?') w.args.emplace_back("%" + value + "%");
      continue;
    }
    auto col = FindColumn(live, name);
    if (!col) return Fail(fmt::Sprintf("kolom filter tidak dikenal: %s", name), ErrorKind::Invalid);
    utils::SQLCondition c = utils::BuildSQLFilter(*col, value);
    if (c.empty()) continue;
    std::string sql = c.sql;
    if (!alias.empty()) {
      std::string quoted = database::Quote(utils::CleanColumnName(*col));
      std::string out;
      size_t pos = 0;
      for (size_t at; (at = sql.find(quoted, pos)) != std::string::npos; pos = at + quoted.size())
        out += sql.substr(pos, at - pos) + alias + "." + quoted;
      sql = out + sql.substr(pos);
    }
    conds.push_back("(" + sql + ")");
    for (auto& a : c.args) w.args.emplace_back(a);
  }
  for (size_t i = 0; i < conds.size(); ++i) w.sql += (i == 0 ? " WHERE " : " AND ") + conds[i];
  return w;
}

std::string OrderBy(const GridQuery& q, const std::string& alias) {
  std::string out;
  for (size_t i = 0; i < q.order_by.size(); ++i)
    out += (i == 0 ? " ORDER BY " : ", ") + Col(alias, q.order_by[i]) + (q.descending ? " DESC" : "");
  return out;
}

// Names the rows that the page expression of `j` left null, from their key.
Status Complete(database::Executor& db, const JoinedSource& j, std::vector<ordered_json>& rows) {
  auto key_of = [&](const ordered_json& r) -> const std::string* {
    auto v = r.find(j.column);
    if (v == r.end() || !v->is_null()) return nullptr;
    auto k = r.find(j.complete_key);
    return k != r.end() && k->is_string() ? k->get_ptr<const std::string*>() : nullptr;
  };
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (const auto& r : rows)
    if (const std::string* k = key_of(r); k && seen.insert(*k).second) keys.push_back(*k);
  std::map<std::string, std::string> found;
  if (!keys.empty()) {
    auto got = j.complete(db, keys);
    if (!got) return std::unexpected(got.error());
    found = std::move(*got);
  }
  for (auto& r : rows) {
    auto v = r.find(j.column);
    if (v == r.end() || !v->is_null()) continue;
    const std::string* k = key_of(r);
    auto f = k ? found.find(*k) : found.end();
    *v = f != found.end() ? f->second : j.complete_default;
  }
  return {};
}

// Whether a statement can run beside a read that streams on `db`: on the pool,
// or on a sibling of a stoppable read (a held connection has neither).
bool CanRunBeside(database::Executor& db) {
  return dynamic_cast<database::DB*>(&db) || dynamic_cast<database::Interruptible*>(&db);
}
// Runs `f` there (CanRunBeside holds).
Status RunBeside(database::Executor& db, const std::function<Status(database::Executor&)>& f) {
  if (auto* pool = dynamic_cast<database::DB*>(&db)) return f(*pool);
  auto sibling = dynamic_cast<database::Interruptible&>(db).Sibling();
  return f(*sibling);
}

// A whole read named by `complete` hands its rows on in batches of this many.
constexpr size_t kCompleteBatch = 2000;

// `fill`: the rows' joined column is completed (Complete) before they are kept
// or handed on.
// `last`: the last row read, as the database gave it (a page read only).
Status RunRead(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args,
               const GridQuery& q, GridResult& out, const JoinedSource* fill = nullptr,
               database::Row* last = nullptr) {
  out.rows.clear();
  const DateForm form = q.day_dates ? DateForm::kDay : q.dates;
  if (!q.each) {
    auto st = db.QueryEachV(sql, args, [&](const database::Row& r) {
      out.rows.push_back(RowJSONAs(r, form));
      if (last) *last = r;
      return true;
    });
    if (!st || !fill) return st;
    return Complete(db, *fill, out.rows);
  }
  if (!fill) return db.QueryEachV(sql, args, [&](const database::Row& r) { return q.each(RowJSONAs(r, form)); });
  // The read holds its connection while a batch is named on another.
  std::vector<ordered_json> batch;
  Status named;
  bool more = true;
  auto hand_on = [&] {
    named = RunBeside(db, [&](database::Executor& e) { return Complete(e, *fill, batch); });
    for (auto it = batch.begin(); named && more && it != batch.end(); ++it) more = q.each(std::move(*it));
    batch.clear();
    return named && more;
  };
  auto st = db.QueryEachV(sql, args, [&](const database::Row& r) {
    batch.push_back(RowJSONAs(r, form));
    return batch.size() < kCompleteBatch || hand_on();
  });
  if (!st) return st;
  if (named && more && !batch.empty()) hand_on();
  return named;
}

// Whether `column` alone is a unique key of the table: a join on it never
// repeats the joining row.
bool UniqueColumn(database::Executor& db, const std::string& schema, const std::string& table,
                  const std::string& column) {
  // A unique key found stays so while the server works on the same databases;
  // a missing one is looked for again, as the table may be made or indexed later.
  static database::GenerationMap<std::string, bool> known;
  std::string key = schema + "." + table + "." + column;
  if (known.Find(key)) return true;
  const uint64_t gen = database::Generation();
  database::ExpectFailures probe;
  auto r = db.QueryRow(
      "SELECT COUNT(*) FROM information_schema.STATISTICS s WHERE s.TABLE_SCHEMA = ? AND s.TABLE_NAME = ? "
      "AND s.NON_UNIQUE = 0 AND s.COLUMN_NAME = ? AND (SELECT COUNT(*) FROM information_schema.STATISTICS k "
      "WHERE k.TABLE_SCHEMA = s.TABLE_SCHEMA AND k.TABLE_NAME = s.TABLE_NAME AND k.INDEX_NAME = s.INDEX_NAME) = 1",
      schema, database::TableName(schema, table), column);
  bool unique = r && *r && (**r)[0].AsInt() > 0;
  if (unique) known.Put(key, true, gen);
  return unique;
}

// Totals of recent reads, so that turning pages of one filter does not count a
// million rows again. A total keyed by the versions of the tables it counts
// serves every read of its filter, the first page too, until one of them
// changes; one without them serves only later pages, for a few seconds. A count
// already running for the same statement is shared by the reads that arrive
// meanwhile, so fifty clients opening one grid count it once.
constexpr auto kTotalReuse = std::chrono::seconds(5);
constexpr auto kVersionedReuse = std::chrono::seconds(600);
constexpr size_t kTotalsKept = 1024;
// A total, and for a large table in id order the rows of each id range.
struct Counted {
  int64_t total = 0;
  std::vector<int64_t> from;   // range i holds ids from[i] up to from[i+1] - 1
  std::vector<int64_t> count;  // rows of range i that pass the filters
};
struct CachedTotal {
  Counted counted;
  std::chrono::steady_clock::time_point at;
  std::chrono::seconds keep = kTotalReuse;
};
// Where the pages of a read in key order begin: the key values of the last
// row before each offset seen, so that the next page starts after them rather
// than stepping over every row before it.
struct PageMarks {
  std::map<int64_t, std::vector<database::Param>> at;
  std::chrono::steady_clock::time_point used;
};
constexpr auto kMarkReuse = std::chrono::minutes(10);
constexpr size_t kMarkedReads = 256;
constexpr size_t kMarksPerRead = 64;
// The ids a costly filter passes (KeyCondition::costly), sorted. Kept within a
// small budget, so that the process's memory comes back after the requests.
struct KeptIds {
  std::shared_ptr<const std::vector<int64_t>> ids;
  std::chrono::steady_clock::time_point at;
};
constexpr size_t kKeptIdsBudget = 262144;  // ids over every kept set: 2 MiB
struct TotalCache {
  std::mutex mu;
  std::map<std::string, CachedTotal> done;
  std::map<std::string, std::shared_future<std::optional<Counted>>> running;
  std::map<std::string, PageMarks> marks;
  std::map<std::string, KeptIds> id_sets;
};
TotalCache& Totals() {
  static TotalCache cache;
  return cache;
}

std::string TotalKey(const std::string& source, const Where& w) {
  // The table first: a write forgets its totals by that prefix.
  std::string key = source + "\n" + std::to_string(database::Generation()) + "\n" + w.sql;
  for (const auto& a : w.args)
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>)
            key += "\nNULL";
          else if constexpr (std::is_same_v<V, std::string>)
            key += "\ns" + v;
          else
            key += "\nn" + std::to_string(v);
        },
        a.v);
  return key;
}

std::optional<Counted> ReusedTotal(const std::string& key) {
  auto& c = Totals();
  std::lock_guard lock(c.mu);
  auto it = c.done.find(key);
  if (it != c.done.end() && std::chrono::steady_clock::now() - it->second.at < it->second.keep)
    return it->second.counted;
  return std::nullopt;
}

// Runs `count` once for the reads of one key that overlap in time, and keeps
// what it found for the later pages; a failed count gives 0 and is not kept.
Counted CountShared(const std::string& key, bool reuse, const std::function<std::optional<Counted>()>& count,
                    std::chrono::seconds keep = kTotalReuse) {
  if (reuse)
    if (auto hit = ReusedTotal(key)) return *hit;
  auto& c = Totals();
  std::shared_future<std::optional<Counted>> other;
  std::promise<std::optional<Counted>> mine;
  {
    std::lock_guard lock(c.mu);
    auto it = c.running.find(key);
    if (it != c.running.end())
      other = it->second;
    else
      c.running.emplace(key, mine.get_future().share());
  }
  if (other.valid()) return other.get().value_or(Counted{});
  auto started = std::chrono::steady_clock::now();
  std::optional<Counted> got = count();
  {
    std::lock_guard lock(c.mu);
    c.running.erase(key);
    if (got) {
      for (auto it = c.done.begin(); it != c.done.end();)
        it = started - it->second.at >= it->second.keep ? c.done.erase(it) : std::next(it);
      if (c.done.size() >= kTotalsKept && !c.done.count(key))
        c.done.erase(std::min_element(c.done.begin(), c.done.end(),
                                      [](const auto& a, const auto& b) { return a.second.at < b.second.at; }));
      c.done[key] = {*got, started, keep};
    }
  }
  mine.set_value(got);
  return got.value_or(Counted{});
}

std::optional<Counted> CountOnce(database::Executor& db, const std::string& source, const Where& w) {
  auto count = db.QueryRowV("SELECT COUNT(*) FROM " + source + w.sql, w.args);
  if (!count || !*count) return std::nullopt;
  return Counted{(**count)[0].AsInt(), {}, {}};
}

// A write through the grid shows in the next total of its table.
void ForgetTotals(const TableRef& t) {
  std::string prefix = t.Qualified();
  auto& c = Totals();
  std::lock_guard lock(c.mu);
  for (auto it = c.done.begin(); it != c.done.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? c.done.erase(it) : std::next(it);
  for (auto it = c.marks.begin(); it != c.marks.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? c.marks.erase(it) : std::next(it);
  for (auto it = c.id_sets.begin(); it != c.id_sets.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? c.id_sets.erase(it) : std::next(it);
}

// The nearest mark at or before `offset`: (its offset, the key values).
std::optional<std::pair<int64_t, std::vector<database::Param>>> MarkBefore(const std::string& key, int64_t offset) {
  auto& c = Totals();
  std::lock_guard lock(c.mu);
  auto it = c.marks.find(key);
  if (it == c.marks.end() || std::chrono::steady_clock::now() - it->second.used >= kMarkReuse) return std::nullopt;
  auto m = it->second.at.upper_bound(offset);
  if (m == it->second.at.begin()) return std::nullopt;
  --m;
  it->second.used = std::chrono::steady_clock::now();
  return *m;
}

void KeepMark(const std::string& key, int64_t offset, std::vector<database::Param> values) {
  auto& c = Totals();
  std::lock_guard lock(c.mu);
  const auto now = std::chrono::steady_clock::now();
  for (auto it = c.marks.begin(); it != c.marks.end();)
    it = now - it->second.used >= kMarkReuse ? c.marks.erase(it) : std::next(it);
  if (c.marks.size() >= kMarkedReads && !c.marks.count(key)) {
    auto oldest = std::min_element(c.marks.begin(), c.marks.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    c.marks.erase(oldest);
  }
  auto& m = c.marks[key];
  m.used = now;
  if (m.at.size() >= kMarksPerRead && !m.at.count(offset)) m.at.erase(std::prev(m.at.end()));
  m.at[offset] = std::move(values);
}

struct ForgetTotalsAfter {
  const TableRef& t;
  ~ForgetTotalsAfter() { ForgetTotals(t); }
};

// Runs statements on executors of their own from other threads: other
// connections of the pool, or for a stoppable read siblings stopped with the
// same request. The threads answer to the caller's statement watch (a job's).
// None for a held connection or a transaction.
class Side {
 public:
  static std::optional<Side> For(database::Executor& db) {
    Side s;
    s.pool_ = dynamic_cast<database::DB*>(&db);
    if (!s.pool_) s.watched_ = dynamic_cast<database::Interruptible*>(&db);
    if (!s.pool_ && !s.watched_) return std::nullopt;
    return s;
  }
  template <class F>
  auto Run(F f) -> std::future<decltype(f(std::declval<database::Executor&>()))> {
    if (pool_) return database::WatchedAsync([pool = pool_, f] { return f(*pool); });
    // The sibling ends with the statement, not with the future, so its
    // connection goes back to the pool at once.
    return database::WatchedAsync([side = watched_->Sibling(), f]() mutable {
      auto mine = std::move(side);
      return f(*mine);
    });
  }

 private:
  database::DB* pool_ = nullptr;
  database::Interruptible* watched_ = nullptr;
};

// Before a wait on statements of other threads: a stoppable read gives back
// the connection it holds, as they may need it from a full pool.
void LetGo(database::Executor& db) {
  if (auto* watched = dynamic_cast<database::Interruptible*>(&db)) watched->Release();
}

// A page this many rows past its nearest known start may be read from the end.
constexpr int64_t kBackwardsFrom = 1000;
// A table this many ids wide or wider is counted in ranges side by side when filtered.
constexpr int64_t kSplitIds = 200000;
constexpr int kRanges = 8;
// A sorted page this far from its start is read as one statement; so is a
// sort of a table narrower than this many ids.
constexpr int64_t kSplitSortRows = 1000;
constexpr int64_t kSplitSortIds = 100000;
// Values a page bound by the ids a costly filter passes may bind.
constexpr size_t kIdsBound = 20000;

// The count in id ranges, each on its own connection at once, so that a
// million rows cost about an eighth of one count, and a page can start at its
// range instead of stepping over every row before it.
std::optional<Counted> CountByRanges(Side& side, const std::string& table, const Where& w, int64_t low, int64_t high) {
  Counted out;
  int64_t step = (high - low + kRanges) / kRanges;
  for (int64_t from = low; from <= high; from += step) out.from.push_back(from);
  out.from.push_back(high + 1);
  std::string sql =
      "SELECT COUNT(*) FROM " + table + w.sql + (w.sql.empty() ? " WHERE" : " AND") + " t.`id` >= ? AND t.`id` < ?";
  std::vector<std::future<std::optional<Counted>>> parts;
  for (size_t i = 0; i + 1 < out.from.size(); ++i) {
    std::vector<database::Param> args = w.args;
    args.emplace_back(out.from[i]);
    args.emplace_back(out.from[i + 1]);
    parts.push_back(side.Run([sql, args](database::Executor& e) -> std::optional<Counted> {
      auto r = e.QueryRowV(sql, args);
      if (!r || !*r) return std::nullopt;
      return Counted{(**r)[0].AsInt(), {}, {}};
    }));
  }
  bool ok = true;
  for (auto& p : parts) {
    auto part = p.get();
    ok = ok && part.has_value();
    out.count.push_back(part ? part->total : 0);
    out.total += part ? part->total : 0;
  }
  if (!ok) return std::nullopt;
  return out;
}

// The total of a read. Counted on another connection while the page is read,
// so a first read costs the slower of the two rather than both; on a held
// connection or a transaction it is counted first.
class Total {
 public:
  // `version`: of the tables counted (TablesVersion); empty when unknown.
  Total(database::Executor& db, std::string source, const Where& w, bool reuse, const std::string& version)
      : db_(&db) {
    std::string key = TotalKey(source, w);
    const auto keep = version.empty() ? kTotalReuse : kVersionedReuse;
    if (!version.empty()) key += "\nv" + version;
    reuse = reuse || !version.empty();
    if (reuse)
      if (auto hit = ReusedTotal(key)) {
        value_ = *hit;
        return;
      }
    auto count = [source = std::move(source), w](database::Executor& e) { return CountOnce(e, source, w); };
    if (auto side = Side::For(db)) {
      pending_ = side->Run([key, reuse, count, keep](database::Executor& e) {
        return CountShared(key, reuse, [&] { return count(e); }, keep);
      });
    } else {
      value_ = CountShared(key, reuse, [&] { return count(db); }, keep);
    }
  }
  // Counted in id ranges, first (the page's start depends on it).
  Total(database::Executor& db, Side& side, const std::string& table, const Where& w, bool reuse,
        const std::string& version, int64_t low, int64_t high)
      : db_(&db) {
    std::string key = TotalKey(table, w);
    if (!version.empty()) key += "\nv" + version;
    LetGo(db);
    value_ = CountShared(
        key, reuse || !version.empty(),
        [&]() -> std::optional<Counted> {
          if (auto ranges = CountByRanges(side, table, w, low, high)) return ranges;
          return CountOnce(db, table, w);
        },
        version.empty() ? kTotalReuse : kVersionedReuse);
  }
  int64_t Get() { return Counts().total; }
  const Counted& Counts() {
    if (pending_.valid()) {
      LetGo(*db_);
      value_ = pending_.get();
    }
    return value_;
  }

 private:
  database::Executor* db_;
  std::future<Counted> pending_;
  Counted value_;
};

// The ids of one statement run with each of `reads`, each on its own
// connection at once, in the order of `reads`. None when a read failed.
std::optional<std::vector<int64_t>> IdsSideBySide(Side& side, const std::string& sql,
                                                  const std::vector<std::vector<database::Param>>& reads) {
  using Part = std::optional<std::vector<int64_t>>;
  std::vector<std::future<Part>> parts;
  for (const auto& args : reads) {
    parts.push_back(side.Run([sql, args](database::Executor& e) -> Part {
      std::vector<int64_t> ids;
      auto st = e.QueryEachV(sql, args, [&](const database::Row& r) {
        ids.push_back(r[0].AsInt());
        return true;
      });
      if (!st) return std::nullopt;
      return ids;
    }));
  }
  std::vector<int64_t> out;
  bool ok = true;
  for (auto& p : parts) {
    auto ids = p.get();
    ok = ok && ids.has_value();
    if (ids) out.insert(out.end(), ids->begin(), ids->end());
  }
  if (!ok) return std::nullopt;
  return out;
}

// The ids of a page that spans several id ranges, read from each range at once
// (the counts say how many each gives). None when the page lies in one range,
// past the end, or a read failed: then one statement reads it.
std::optional<std::vector<int64_t>> IdsByRanges(Side& side, const std::string& table, const Where& w, const Counted& c,
                                                size_t at, int64_t skip, int64_t size) {
  std::string sql = "SELECT t.`id` FROM " + table + w.sql + (w.sql.empty() ? " WHERE" : " AND") +
                    " t.`id` >= ? AND t.`id` < ? ORDER BY t.`id` LIMIT ? OFFSET ?";
  std::vector<std::vector<database::Param>> reads;
  int64_t want = size;
  for (size_t j = at; j < c.count.size() && want > 0; ++j) {
    int64_t from = j == at ? skip : 0;
    int64_t take = std::min(want, c.count[j] - from);
    if (take <= 0) continue;
    want -= take;
    reads.push_back(w.args);
    for (int64_t v : {c.from[j], c.from[j + 1], take, from}) reads.back().emplace_back(v);
  }
  if (reads.size() < 2) return std::nullopt;
  auto out = IdsSideBySide(side, sql, reads);
  if (!out || out->empty()) return std::nullopt;
  return out;
}

// The lowest and highest id of the table.
std::optional<std::pair<int64_t, int64_t>> IdRange(database::Executor& db, const TableRef& t) {
  auto range = db.QueryRow("SELECT MIN(`id`), MAX(`id`) FROM " + t.Qualified());
  if (!range || !*range || (**range)[0].IsNull()) return std::nullopt;
  return std::make_pair((**range)[0].AsInt(), (**range)[1].AsInt());
}

// Whether an index of the table starts with `column`: a sort on it then walks
// the index, and splitting the read would make it read every row.
bool IndexLeadsWith(database::Executor& db, const TableRef& t, const std::string& column) {
  database::ExpectFailures probe;
  auto r = db.QueryRow(
      "SELECT COUNT(*) FROM information_schema.STATISTICS s WHERE s.TABLE_SCHEMA = ? AND s.TABLE_NAME = ? "
      "AND s.SEQ_IN_INDEX = 1 AND s.COLUMN_NAME = ?",
      t.schema, database::TableName(t.schema, t.table), column);
  return !r || !*r || (**r)[0].AsInt() > 0;  // unknown: read as one statement
}

// A sorted page's candidates on a table whose ids span several ranges: the
// first `want` ids of each id range in the page's order, each range on its own
// connection at once. The page's rows are among them, as each range gives every
// row that could come before them. None on a narrower table or when a read failed.
std::optional<std::vector<int64_t>> SortedByRanges(database::Executor& db, Side& side, const TableRef& t,
                                                   const std::string& where, const std::vector<database::Param>& args,
                                                   const std::string& order, int64_t want) {
  auto range = db.QueryRow("SELECT MIN(`id`), MAX(`id`) FROM " + t.Qualified());
  if (!range || !*range || (**range)[0].IsNull()) return std::nullopt;
  const int64_t low = (**range)[0].AsInt(), high = (**range)[1].AsInt();
  if (high - low + 1 < kSplitSortIds) return std::nullopt;
  LetGo(db);
  const std::string sql = "SELECT t.`id` FROM " + t.Qualified() + " t" + where + (where.empty() ? " WHERE" : " AND") +
                          " t.`id` >= ? AND t.`id` < ?" + order + " LIMIT ?";
  const int64_t step = (high - low + kRanges) / kRanges;
  std::vector<std::vector<database::Param>> reads;
  for (int64_t from = low; from <= high; from += step) {
    reads.push_back(args);
    for (int64_t v : {from, std::min(from + step, high + 1), want}) reads.back().emplace_back(v);
  }
  return IdsSideBySide(side, sql, reads);
}

// Whether the read is in id order alone, ascending, on a table whose integer
// id is a unique key: then a page can be found by id.
bool ById(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live, const GridQuery& q) {
  if (q.descending || q.order_by.size() != 1 || text::ToLower(q.order_by[0]) != "id") return false;
  auto type = ColumnType(live, "id");
  return type && text::ToLower(*type).find("int") != std::string::npos && UniqueColumn(db, t.schema, t.table, "id");
}

// Whether the order names every row apart (it ends with the unique id), so
// that choosing the page's ids first and sorting them again gives the same rows
// in the same order.
bool OrderEndsWithId(const GridQuery& q) { return !q.order_by.empty() && text::ToLower(q.order_by.back()) == "id"; }

// The joined source the total is counted over: the joins that can repeat a
// form row, and only those, since counting through every join of a million rows
// costs seconds. The name filter needs them all.
std::string CountSource(database::Executor& db, const TableRef& t, const NameJoin& j, bool name_filter) {
  if (name_filter || j.first_found) return NameJoinSource(db, t, j, nullptr);
  std::string cust = database::Qualified(j.main_schema, "nasabah");
  bool id_unique = UniqueColumn(db, j.main_schema, "nasabah", "nasabah_id");
  bool acct_unique = UniqueColumn(db, j.main_schema, j.account_table, "no_rekening");
  std::string src = t.Qualified() + " t";
  if (!id_unique)
    src += " LEFT JOIN " + cust +
           " n1 ON n1.`nasabah_id` = " + InKeySet(db, {j.main_schema, "nasabah"}, "nasabah_id", "t.`nomor_cif`");
  if (!(acct_unique && id_unique))
    src += " LEFT JOIN " + database::Qualified(j.main_schema, j.account_table) + " a ON a.`no_rekening` = " +
           InKeySet(db, {j.main_schema, j.account_table}, "no_rekening", "t.`no_rekening_cbs`") + " LEFT JOIN " + cust +
           " n3 ON n3.`nasabah_id` = a.`nasabah_id`";
  return src;
}

// The first `n` joins of `j` (all when n is 0).
std::string JoinClauses(const JoinedSource& j, size_t n = 0) {
  std::string out;
  for (size_t i = 0; i < j.tables.size() && (n == 0 || i < n); ++i) {
    const auto& p = j.tables[i];
    out += " LEFT JOIN " + (p.derived.empty() ? p.table.Qualified() : "(" + p.derived + ")") + " " + p.alias + " ON " +
           p.on;
  }
  return out;
}

bool JoinsUnique(database::Executor& db, const JoinedSource& j, size_t n = 0) {
  for (size_t i = 0; i < j.tables.size() && (n == 0 || i < n); ++i) {
    const auto& p = j.tables[i];
    if (p.derived.empty() && !UniqueColumn(db, p.table.schema, p.table.table, p.key_column)) return false;
  }
  return true;
}

std::vector<std::string> Names(const std::vector<LiveColumn>& live) {
  std::vector<std::string> out;
  for (const auto& c : live) out.push_back(c.name);
  return out;
}

// The first filter value on `column`, trimmed; empty when there is none.
std::string FilterOn(const GridQuery& q, const std::string& column) {
  for (const auto& [name, raw] : q.filters)
    if (text::ToLower(name) == text::ToLower(column) && !utils::TrimSpace(raw).empty())
      return std::string(utils::TrimSpace(raw));
  return {};
}
// Whether the query filters on `column` with a value.
bool FiltersOn(const GridQuery& q, const std::string& column) { return !FilterOn(q, column).empty(); }

// The tables' creation and last change as the server keeps them, so that
// what was learnt about their rows is not used once one was refilled or
// changed. The server keeps them to the second: a table changed within the
// last two seconds may change again unseen within its second, so it has no
// version yet. Empty when a table has none or is unknown.
std::string TablesVersion(database::Executor& db, const std::vector<TableRef>& tables) {
  database::ExpectFailures probe;
  std::string out;
  std::set<std::string> seen;
  for (const auto& t : tables) {
    if (!seen.insert(t.Qualified()).second) continue;
    // One table a statement: the server then opens that table alone.
    auto r = db.QueryRow(
        "SELECT x.CREATE_TIME, x.UPDATE_TIME, TIMESTAMPDIFF(SECOND, GREATEST(x.CREATE_TIME, "
        "COALESCE(x.UPDATE_TIME, x.CREATE_TIME)), NOW()) >= 2 FROM information_schema.TABLES x "
        "WHERE x.TABLE_SCHEMA = ? AND x.TABLE_NAME = ?",
        t.schema, database::TableName(t.schema, t.table));
    if (!r || !*r || (**r)[0].IsNull() || (**r)[2].AsInt() != 1) return {};
    out += (**r)[0].Text() + "/" + (**r)[1].Text() + ";";
  }
  return out;
}

using KeptIdSet = std::shared_ptr<const std::vector<int64_t>>;

// The ids kept under `key` (PassingKey); none for an empty key.
KeptIdSet KeptPassingIds(const std::string& key) {
  if (key.empty()) return nullptr;
  auto& c = Totals();
  std::lock_guard lock(c.mu);
  auto it = c.id_sets.find(key);
  if (it == c.id_sets.end() || std::chrono::steady_clock::now() - it->second.at >= kVersionedReuse) return nullptr;
  return it->second.ids;
}

// `ids` sorted and unique, kept under `key` while they fit the budget (the
// oldest sets give way); an empty key keeps nothing.
KeptIdSet KeepPassingIds(const std::string& key, std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto out = std::make_shared<const std::vector<int64_t>>(std::move(ids));
  if (key.empty() || out->size() > kKeptIdsBudget) return out;
  auto& c = Totals();
  std::lock_guard lock(c.mu);
  const auto now = std::chrono::steady_clock::now();
  size_t held = out->size();
  for (auto it = c.id_sets.begin(); it != c.id_sets.end();)
    if (now - it->second.at >= kVersionedReuse || it->first == key) {
      it = c.id_sets.erase(it);
    } else {
      held += it->second.ids->size();
      ++it;
    }
  while (held > kKeptIdsBudget) {
    auto oldest = std::min_element(c.id_sets.begin(), c.id_sets.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    held -= oldest->second.ids->size();
    c.id_sets.erase(oldest);
  }
  c.id_sets[key] = {out, now};
  return out;
}

// The condition (alias t) that names exactly `ids` (sorted, unique): runs of
// consecutive ids as ranges, so that a filter passing most rows binds few
// values. None past `max_values` bound values.
std::optional<Where> IdsCondition(const std::vector<int64_t>& ids, size_t max_values) {
  if (ids.empty()) return Where{" WHERE FALSE", {}};
  std::vector<database::Param> single, ranges;
  for (size_t i = 0; i < ids.size();) {
    size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    if (j - i >= 2) {
      ranges.emplace_back(ids[i]);
      ranges.emplace_back(ids[j]);
    } else {
      for (size_t k = i; k <= j; ++k) single.emplace_back(ids[k]);
    }
    if (single.size() + ranges.size() > max_values) return std::nullopt;
    i = j + 1;
  }
  Where w;
  if (!single.empty()) w.sql = "t.`id` IN (" + database::Placeholders(single.size()) + ")";
  for (size_t i = 0; i < ranges.size(); i += 2)
    w.sql += (w.sql.empty() ? "" : " OR ") + std::string("t.`id` BETWEEN ? AND ?");
  w.sql = " WHERE (" + w.sql + ")";
  w.args = std::move(single);
  w.args.insert(w.args.end(), ranges.begin(), ranges.end());
  return w;
}

// Whether a column's values, read and bound again, compare exactly as the
// order compares them: not floating point, not binary.
bool ExactKeyType(const std::string& type) {
  for (const char* t : {"float", "double", "real", "blob", "binary", "bit"})
    if (type.find(t) != std::string::npos) return false;
  return true;
}

// The rows after the key values `at` in the order of `keys` (alias t), the last
// key the unique id: k1 > v1 OR (k1 = v1 AND (k2 > v2 OR ...)), reversed for a
// descending order, where nulls come last. Decimals are compared as decimals.
std::string AfterKey(const std::vector<LiveColumn>& keys, const std::vector<database::Param>& at, bool descending,
                     std::vector<database::Param>& args) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string c = "t." + database::Quote(keys[i].name);
    const std::string v = keys[i].type.starts_with("decimal") ? "CAST(? AS DECIMAL(65,30))" : "?";
    out += "(" + c + (descending ? " < " : " > ") + v;
    args.push_back(at[i]);
    if (descending && keys[i].nullable) out += " OR " + c + " IS NULL";
    if (i + 1 < keys.size()) {
      out += " OR (" + c + " = " + v + " AND ";
      args.push_back(at[i]);
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) out += i + 1 < keys.size() ? "))" : ")";
  return out;
}

// Where a page lies on the table alone (alias t): its condition, values and limit.
struct PageBounds {
  std::string where;
  std::vector<database::Param> args;
  std::string limit;
};

// One ReadGrid call: the page it asks for, and the result it fills.
class GridReader {
 public:
  GridReader(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live, const GridQuery& q)
      : db_(db),
        t_(t),
        live_(live),
        q_(q),
        // Without a limit a read is still one page, the first: a whole table is
        // read only by a caller that takes its rows one at a time.
        paged_(!q.each),
        size_(!paged_ ? 0 : std::min(q.limit >= 1 ? q.limit : q.unlimited_page, q.max_page_size)),
        offset_(paged_ && q.limit >= 1 ? PageOffset(q.page, q.first_page, size_) : 0),
        reuse_(q.page != q.first_page) {}

  Result<GridResult> Joined(const JoinedSource& j) {
    auto w = BuildWhere(live_, q_, true, true);
    if (!w) return std::unexpected(w.error());
    std::string select = "t.*, " + j.expression + " AS " + database::Quote(j.column);
    Status st;
    // The rows the first joins leave unnamed are named afterwards, a whole
    // read's batches on another connection than the one it reads on.
    const bool deferred = j.page_tables > 0 && j.complete && (!q_.each || CanRunBeside(db_));
    const size_t joins = deferred ? j.page_tables : 0;
    const bool unique = JoinsUnique(db_, j, joins);
    const bool filtered = FiltersOn(q_, j.column);
    // The rows a costly filter passed, kept under the read before its narrowing.
    const bool by_ids = filtered && j.narrow && paged_ && unique && FindColumn(live_, "id") &&
                        UniqueColumn(db_, t_.schema, t_.table, "id");
    const std::string kept = by_ids ? PassingKey(j, *w) : std::string();
    auto ids = KeptPassingIds(kept);
    bool costly = false;
    if (!ids)
      if (auto st = Narrow(j, *w, costly); !st) return std::unexpected(st.error());
    if (!filtered && unique) {
      // The joins cannot repeat a row: count and page on the table alone, then
      // join the page's rows only, so a deep page costs no joins for the rows before it.
      if (deferred) select = "t.*, " + j.page_expression + " AS " + database::Quote(j.column);
      // In an order that ends with the unique id a deep page steps over ids.
      const bool ids_first =
          paged_ && OrderEndsWithId(q_) && FindColumn(live_, "id") && UniqueColumn(db_, t_.schema, t_.table, "id");
      st = PageThenJoin(*w, select, JoinClauses(j, joins), ids_first, deferred ? &j : nullptr);
    } else if (ids || (costly && by_ids)) {
      if (deferred) select = "t.*, " + j.page_expression + " AS " + database::Quote(j.column);
      st = FromPassingIds(j, *w, !ids, kept, ids, select, JoinClauses(j, joins), deferred ? &j : nullptr);
    } else {
      std::string source = t_.Qualified() + " t" + JoinClauses(j);
      std::vector<TableRef> counted;
      for (const auto& p : j.tables) counted.push_back(p.table);
      st = Read(source, select, *w, OrderBy(q_, "t"), source, counted);
    }
    if (st) return Columns(j.column);
    // A joined table or column is missing: the table alone, column filters only.
    auto wb = BuildWhere(live_, q_, false, false);
    if (!wb) return std::unexpected(wb.error());
    if (auto st2 = Read(t_.Qualified(), "*", *wb, OrderBy(q_, ""), t_.Qualified()); !st2)
      return std::unexpected(st2.error());
    return Columns("");
  }

  Result<GridResult> NameJoined(const NameJoin& j) {
    auto w = BuildWhere(live_, q_, true, true);
    if (!w) return std::unexpected(w.error());
    std::string select;
    std::string source = NameJoinSource(db_, t_, j, &select);
    bool name_filter = FiltersOn(q_, j.column);
    Status st;
    if (!name_filter && UniqueColumn(db_, j.main_schema, "nasabah", "nasabah_id") &&
        UniqueColumn(db_, j.main_schema, j.account_table, "no_rekening")) {
      // No join can repeat a row: count and page on the form table alone, then
      // join the page's rows only.
      std::string table = t_.Qualified() + " t";
      st = PageThenJoin(*w, select, source.substr(table.size()), FindColumn(live_, "id").has_value());
    } else {
      st = Read(source, select, *w, OrderBy(q_, "t"), CountSource(db_, t_, j, name_filter),
                {{j.main_schema, "nasabah"}, {j.main_schema, j.account_table}});
    }
    if (st) return Columns(j.column);
    // The core-banking side of the join is missing: the form table alone.
    GridQuery bare = q_;
    bare.order_by = {"id"};
    auto wb = BuildWhere(live_, bare, false, false);
    if (!wb) return std::unexpected(wb.error());
    if (auto st2 = Read(t_.Qualified(), "*", *wb, OrderBy(bare, ""), t_.Qualified()); !st2)
      return std::unexpected(st2.error());
    return Columns("");
  }

  Result<GridResult> IdsFirst() {
    auto w = BuildWhere(live_, q_, true, true);
    if (!w) return std::unexpected(w.error());
    if (auto st = PageThenJoin(*w, "t.*", "", true); !st) return std::unexpected(st.error());
    return Columns("");
  }

  Result<GridResult> TableAlone() {
    auto w = BuildWhere(live_, q_, false, true);
    if (!w) return std::unexpected(w.error());
    if (auto st = Read(t_.Qualified(), "*", *w, OrderBy(q_, ""), t_.Qualified()); !st)
      return std::unexpected(st.error());
    return Columns("");
  }

 private:
  // The live columns, and the joined one when there is one.
  GridResult Columns(const std::string& joined) {
    out_.columns = Names(live_);
    if (!joined.empty()) out_.columns.push_back(joined);
    return std::move(out_);
  }

  // A filter on the joined column first narrows the read to the rows it can
  // pass (JoinedSource::narrow).
  Status Narrow(const JoinedSource& j, Where& w, bool& costly) {
    const std::string value = FilterOn(q_, j.column);
    if (!j.narrow || value.empty()) return {};
    auto c = j.narrow(db_, "%" + value + "%");
    if (!c) return std::unexpected(c.error());
    if (c->sql.empty()) return {};
    costly = c->costly;
    w.sql += (w.sql.empty() ? " WHERE (" : " AND (") + c->sql + ")";
    w.args.insert(w.args.end(), c->args.begin(), c->args.end());
    return {};
  }

  // The key the ids a costly filter passes are kept under: the read before
  // its narrowing (the narrowing follows from it and the tables' rows) and the
  // versions of every table it reads. Empty when a version is unknown.
  std::string PassingKey(const JoinedSource& j, const Where& plain) {
    std::vector<TableRef> read{t_};
    for (const auto& p : j.tables) read.push_back(p.table);
    const std::string version = TablesVersion(db_, read);
    return version.empty() ? std::string() : TotalKey(t_.Qualified() + " t" + JoinClauses(j), plain) + "\nv" + version;
  }

  // A read through a costly narrowing: the ids of every row that passes (`ids`,
  // else found through all of `j`'s joins and kept under `kept`) give the
  // total; the page is chosen among them and joined with `joins` only.
  // `narrowed`: `w` holds the narrowing (Narrow ran).
  Status FromPassingIds(const JoinedSource& j, Where& w, bool narrowed, const std::string& kept, KeptIdSet ids,
                        const std::string& select, const std::string& joins, const JoinedSource* fill) {
    if (!ids) {
      std::vector<int64_t> found;
      auto st = db_.QueryEachV("SELECT t.`id` FROM " + t_.Qualified() + " t" + JoinClauses(j) + w.sql, w.args,
                               [&](const database::Row& r) {
                                 found.push_back(r[0].AsInt());
                                 return true;
                               });
      if (!st) return st;
      ids = KeepPassingIds(kept, std::move(found));
    }
    const std::string table = t_.Qualified() + " t";
    const std::string order = OrderBy(q_, "t");
    Status st;
    if (auto page = IdsCondition(*ids, kIdsBound)) {
      page->args.emplace_back(size_);
      page->args.emplace_back(offset_);
      st = RunRead(db_,
                   "SELECT " + select + " FROM (SELECT t.`id` FROM " + table + page->sql + order +
                       " LIMIT ? OFFSET ?) p JOIN " + table + " ON t.`id` = p.`id`" + joins + order,
                   page->args, q_, out_, fill);
    } else {
      // Too scattered to bind: the page through every join, as its ids were
      // found (a kept set skipped the narrowing).
      bool costly = false;
      if (!narrowed)
        if (auto st2 = Narrow(j, w, costly); !st2) return st2;
      std::vector<database::Param> args = w.args;
      args.emplace_back(size_);
      args.emplace_back(offset_);
      st = RunRead(db_, "SELECT " + select + " FROM " + table + JoinClauses(j) + w.sql + order + " LIMIT ? OFFSET ?",
                   args, q_, out_, fill);
    }
    out_.total = static_cast<int64_t>(ids->size());
    return st;
  }

  // A read whose total is counted over `count_source` (no page chosen first),
  // which reads the grid's table and `counted`.
  Status Read(const std::string& source, const std::string& select, const Where& w, const std::string& order,
              const std::string& count_source, std::vector<TableRef> counted = {}) {
    counted.insert(counted.begin(), t_);
    Total total(db_, count_source, w, reuse_, TablesVersion(db_, counted));
    std::vector<database::Param> args = w.args;
    std::string limit;
    if (paged_) {
      limit = " LIMIT ? OFFSET ?";
      args.emplace_back(size_);
      args.emplace_back(offset_);
    }
    Status st = RunRead(db_, "SELECT " + select + " FROM " + source + w.sql + order + limit, args, q_, out_);
    out_.total = total.Get();
    return st;
  }

  // The page chosen on the table (alias t) alone, then `joins` for its rows
  // only. In id order the page starts at its first id when the ids run without
  // a gap, else at the id range that holds it.
  Status PageThenJoin(const Where& w, const std::string& select, const std::string& joins, bool ids_first,
                      const JoinedSource* fill = nullptr) {
    std::string table = t_.Qualified() + " t";
    std::string order = OrderBy(q_, "t");
    bool by_id = paged_ && ById(db_, t_, live_, q_);
    auto range = by_id ? IdRange(db_, t_) : std::nullopt;
    auto side = range && range->second - range->first + 1 >= kSplitIds ? Side::For(db_) : std::nullopt;
    // Unfiltered, the plain count: the server takes it from the smallest
    // index, while id ranges read the clustered one, the whole table, which a
    // small buffer pool reads from disk at every count.
    const bool ranged = side && !w.sql.empty();
    const std::string version = TablesVersion(db_, {t_});
    std::optional<Total> total;
    if (ranged)
      total.emplace(db_, *side, table, w, reuse_, version, range->first, range->second);
    else
      total.emplace(db_, table, w, reuse_, version);
    PageBounds b{w.sql, w.args, ""};
    // Out of id order, a page starts after the last key of an earlier page.
    std::optional<std::vector<LiveColumn>> keys = paged_ && ids_first && !by_id ? KeyOrder() : std::nullopt;
    const std::string marks = keys && !version.empty() ? MarksKey(table, w, version) : std::string();
    bool backwards = false;
    if (!marks.empty())
      b = AfterMark(w, *keys, marks, *total, backwards);
    else if (paged_)
      b = Bounds(w, table, *total, range, side, ranged);
    if (ids_first && paged_ && !by_id && !backwards) SplitSort(order, b);
    std::string sql;
    if (ids_first) {
      GridQuery reversed = q_;
      reversed.descending = !q_.descending;
      std::string ids =
          "SELECT t.`id` FROM " + table + b.where + (backwards ? OrderBy(reversed, "t") : order) + b.limit;
      sql = "SELECT " + select + " FROM (" + ids + ") p JOIN " + table + " ON t.`id` = p.`id`" + joins + order;
    } else {
      sql = "SELECT " + select + " FROM (SELECT t.* FROM " + table + b.where + order + b.limit + ") t" + joins + order;
    }
    database::Row last;
    Status st = RunRead(db_, sql, b.args, q_, out_, fill, marks.empty() ? nullptr : &last);
    if (st && !marks.empty() && static_cast<int64_t>(out_.rows.size()) == size_) Mark(marks, *keys, last);
    out_.total = total->Get();
    return st;
  }

  // A page near the start of a sort on a column no index leads with, on a
  // large table: the sort reads every row, so each id range is sorted on its
  // own connection at once and the page is chosen among their first rows.
  void SplitSort(const std::string& order, PageBounds& b) {
    if (!OrderEndsWithId(q_) || q_.order_by.size() < 2 || b.limit.empty() || b.args.size() < 2) return;
    const auto* size = std::get_if<int64_t>(&b.args[b.args.size() - 2].v);
    const auto* skip = std::get_if<int64_t>(&b.args.back().v);
    if (!size || !skip || *skip + *size > kSplitSortRows || IndexLeadsWith(db_, t_, q_.order_by[0])) return;
    auto side = Side::For(db_);
    if (!side) return;
    std::vector<database::Param> args(b.args.begin(), b.args.end() - 2);
    auto ids = SortedByRanges(db_, *side, t_, b.where, args, order, *skip + *size);
    if (!ids) return;
    b.where = ids->empty() ? " WHERE FALSE" : " WHERE t.`id` IN (" + database::Placeholders(ids->size()) + ")";
    std::vector<database::Param> page(ids->begin(), ids->end());
    page.emplace_back(*size);
    page.emplace_back(*skip);
    b.args = std::move(page);
  }

  // The order's columns when a page can start after a key: the order ends
  // with the unique id and every column compares exactly with its value read
  // back. None otherwise.
  std::optional<std::vector<LiveColumn>> KeyOrder() const {
    std::vector<LiveColumn> out;
    for (const auto& name : q_.order_by) {
      auto it = std::find_if(live_.begin(), live_.end(),
                             [&](const LiveColumn& c) { return text::ToLower(c.name) == text::ToLower(name); });
      if (it == live_.end() || !ExactKeyType(it->type)) return std::nullopt;
      out.push_back(*it);
    }
    return out;
  }

  // The key under which this read's page marks are kept: the filtered read,
  // its order and the table's version.
  std::string MarksKey(const std::string& table, const Where& w, const std::string& version) {
    return TotalKey(table, w) + "\nv" + version + "\n" + OrderBy(q_, "t");
  }

  // The page from the nearest mark at or before its offset, else from the
  // start; or, nearer the end than either, from the end in the reverse order
  // (`backwards`: the page's ids are read in that order). The total is then
  // of the table's current version, exact.
  PageBounds AfterMark(const Where& w, const std::vector<LiveColumn>& keys, const std::string& marks, Total& total,
                       bool& backwards) {
    PageBounds b{w.sql, w.args, " LIMIT ? OFFSET ?"};
    auto m = offset_ > 0 ? MarkBefore(marks, offset_) : std::nullopt;
    int64_t skip = m ? offset_ - m->first : offset_;
    if (skip >= kBackwardsFrom) {
      const int64_t rows = total.Get();
      const int64_t take = std::clamp<int64_t>(rows - offset_, 0, size_);
      if (rows - offset_ - take < skip) {
        backwards = true;
        b.args.emplace_back(take);
        b.args.emplace_back(std::max<int64_t>(rows - offset_ - take, 0));
        return b;
      }
    }
    if (m) b.where += (b.where.empty() ? " WHERE " : " AND ") + AfterKey(keys, m->second, q_.descending, b.args);
    b.args.emplace_back(size_);
    b.args.emplace_back(skip);
    return b;
  }

  // The page's last key marks where the next page starts; a key with a null
  // is not kept (nulls do not compare).
  void Mark(const std::string& marks, const std::vector<LiveColumn>& keys, const database::Row& last) {
    if (offset_ > std::numeric_limits<int64_t>::max() - size_) return;
    std::vector<database::Param> values;
    for (const auto& k : keys) {
      if (!last.Has(k.name) || last[k.name].IsNull()) return;
      values.emplace_back(last[k.name]);
    }
    KeepMark(marks, offset_ + size_, std::move(values));
  }

  PageBounds Bounds(const Where& w, const std::string& table, Total& total,
                    const std::optional<std::pair<int64_t, int64_t>>& range, std::optional<Side>& side, bool ranged) {
    PageBounds b{w.sql, w.args, ""};
    int64_t skip = offset_;
    bool paged_by_ids = false;
    if (range && (offset_ > 0 || ranged)) {
      const Counted& c = total.Counts();
      if (w.sql.empty() && range->second - range->first + 1 == c.total) {
        b.where = " WHERE t.`id` >= ?";
        b.args = {database::Param(offset_ > range->second - range->first ? range->second + 1 : range->first + offset_)};
        skip = 0;
      } else if (!c.count.empty()) {
        paged_by_ids = WithinRanges(b, *side, table, w, c, skip);
      }
    }
    if (!paged_by_ids) {
      b.limit = " LIMIT ? OFFSET ?";
      b.args.emplace_back(size_);
      b.args.emplace_back(skip);
    }
    return b;
  }

  // The page within the counted id ranges: its ids when a read of each range
  // finds them (true: they bound the page, no limit), else from the first id
  // of the range it starts in, `skip` rows on.
  bool WithinRanges(PageBounds& b, Side& side, const std::string& table, const Where& w, const Counted& c,
                    int64_t& skip) {
    int64_t before = 0;
    size_t at = 0;
    while (at + 1 < c.count.size() && before + c.count[at] <= offset_) before += c.count[at++];
    skip = offset_ - before;
    auto ids = IdsByRanges(side, table, w, c, at, skip, size_);
    if (!ids) {
      b.where = (w.sql.empty() ? std::string(" WHERE") : w.sql + " AND") + " t.`id` >= ?";
      b.args.emplace_back(c.from[at]);
      return false;
    }
    b.where = " WHERE t.`id` IN (" + database::Placeholders(ids->size()) + ")";
    b.args.assign(ids->begin(), ids->end());
    return true;
  }

  database::Executor& db_;
  const TableRef& t_;
  const std::vector<LiveColumn>& live_;
  const GridQuery& q_;
  const bool paged_;
  const int64_t size_;
  const int64_t offset_;
  const bool reuse_;
  GridResult out_;
};

}  // namespace

int64_t PageOffset(int64_t page, int64_t first_page, int64_t size) {
  // A page number near the largest integer stays a page past the end.
  __int128 off = (static_cast<__int128>(page) - first_page) * std::max<int64_t>(size, 0);
  if (off <= 0) return 0;
  return off >= std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(off);
}

int64_t ParseCount(std::string_view s) {
  s = utils::TrimSpace(s);
  if (s.empty()) return 0;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    if (v > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::numeric_limits<int64_t>::max();
    v = v * 10 + (c - '0');
  }
  return v;
}

Status EnsureNameJoinIndexes(database::Executor& db, const std::string& main_schema) {
  const std::string nasabah = database::TableName(main_schema, "nasabah");
  auto has = db.QueryRow(
      "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?), "
      "(SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
      "COLUMN_NAME = 'no_cif_slik'), (SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND "
      "TABLE_NAME = ? AND COLUMN_NAME = 'no_cif_slik' AND SEQ_IN_INDEX = 1)",
      main_schema, nasabah, main_schema, nasabah, main_schema, nasabah);
  if (!has) return std::unexpected(has.error());
  if (!*has || (**has)[0].AsInt() == 0 || (**has)[1].AsInt() == 0 || (**has)[2].AsInt() > 0) return {};
  logger::Printf("⚠️ Indeks nasabah.no_cif_slik tidak ada di %s: dibuat untuk nama nasabah di grid", main_schema);
  auto r = db.Exec("ALTER TABLE " + database::Qualified(main_schema, "nasabah") +
                   " ADD INDEX `idx_nasabah_no_cif_slik` (`no_cif_slik`)");
  if (!r) return std::unexpected(r.error());
  logger::Printf("➕ [DB] index idx_nasabah_no_cif_slik (no_cif_slik) ditambahkan pada %s.nasabah", main_schema);
  return {};
}

Result<GridResult> ReadGrid(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                            const GridQuery& q) {
  GridReader read(db, t, live, q);
  if (q.joined) return read.Joined(*q.joined);
  if (q.join) return read.NameJoined(*q.join);
  // A page in an order that ends with the unique id: its ids first, so a deep
  // page steps over ids rather than whole rows.
  if (!q.each && OrderEndsWithId(q) && FindColumn(live, "id") && UniqueColumn(db, t.schema, t.table, "id"))
    return read.IdsFirst();
  return read.TableAlone();
}

Result<std::map<std::string, int64_t>> JoinedValues(database::Executor& db, const TableRef& t, const JoinedSource& j) {
  const bool deferred = j.page_tables > 0 && j.complete;
  const std::string key = database::Quote(j.complete_key);
  // Each key once with its rows, then the joins for the keys alone.
  const std::string sql = "SELECT t." + key + ", t.`rows`, " + (deferred ? j.page_expression : j.expression) +
                          " FROM (SELECT t." + key + ", COUNT(*) AS `rows` FROM " + t.Qualified() + " t GROUP BY t." +
                          key + ") t" + JoinClauses(j, deferred ? j.page_tables : 0);
  std::vector<ordered_json> keys;
  std::vector<int64_t> rows;
  auto st = db.QueryEachV(sql, {}, [&](const database::Row& r) {
    ordered_json k;
    k[j.complete_key] = r[0].IsNull() ? ordered_json(nullptr) : ordered_json(r[0].Text());
    k[j.column] = r[2].IsNull() ? ordered_json(nullptr) : ordered_json(r[2].Text());
    keys.push_back(std::move(k));
    rows.push_back(r[1].AsInt());
    return true;
  });
  if (!st) return std::unexpected(st.error());
  for (size_t at = 0; deferred && at < keys.size(); at += kCompleteBatch) {
    std::vector<ordered_json> batch(keys.begin() + at, keys.begin() + std::min(keys.size(), at + kCompleteBatch));
    if (auto done = Complete(db, j, batch); !done) return std::unexpected(done.error());
    std::move(batch.begin(), batch.end(), keys.begin() + at);
  }
  std::map<std::string, int64_t> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto& v = keys[i][j.column];
    out[v.is_string() ? v.get<std::string>() : std::string()] += rows[i];
  }
  return out;
}

Result<GridClauses> BuildGridClauses(const std::vector<LiveColumn>& live, const GridQuery& q) {
  GridQuery plain = q;
  plain.join.reset();
  auto w = BuildWhere(live, plain, false, true);
  if (!w) return std::unexpected(w.error());
  return GridClauses{w->sql, OrderBy(plain, ""), std::move(w->args)};
}

Result<GridResult> ReadFirstRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                const GridQuery& q) {
  GridQuery plain = q;
  plain.join.reset();
  auto w = BuildWhere(live, plain, false, true);
  if (!w) return std::unexpected(w.error());
  GridResult out;
  if (auto st = RunRead(db, "SELECT * FROM " + t.Qualified() + w->sql + " LIMIT 1", w->args, plain, out); !st)
    return std::unexpected(st.error());
  out.total = static_cast<int64_t>(out.rows.size());
  out.columns = Names(live);
  return out;
}

database::Param NormalizeValue(std::string_view column, const json& value, std::string_view column_type) {
  std::string type = text::ToLower(column_type);
  std::string name = text::ToLower(column);
  bool dateish = type.find("date") != std::string::npos || type.find("time") != std::string::npos;
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) {
    if (name.find("tanggal") != std::string::npos || name.find("tgl") != std::string::npos || dateish) return nullptr;
    for (const char* p : {"int", "tinyint", "smallint", "bigint", "decimal", "float", "double", "numeric"})
      if (type.rfind(p, 0) == 0) return int64_t{0};
    return JSONParam(value);
  }
  // Eight digits, as the grid shows a date, go back as the date they show.
  if (auto d = DateText(column_type, value)) return *d;
  // An amount as the grid shows it ("1.500.000,25"), never as strtod reads it.
  if (auto a = AmountText(column_type, value)) return *a;
  if (value.is_string() && dateish) {
    std::string_view s = utils::TrimSpace(value.get_ref<const std::string&>());
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') return std::string(s);
  }
  return JSONParam(value);
}

namespace {

// CheckColumnValue of every key that names a column exactly, as the saves keep them.
Status CheckExactColumns(const std::vector<LiveColumn>& live, const json& values) {
  for (auto it = values.begin(); it != values.end(); ++it)
    for (const auto& c : live)
      if (c.name == it.key())
        if (auto st = CheckColumnValue(c, it.value()); !st) return st;
  return {};
}

Result<SaveOutcome> SaveRowOn(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              json values, const SaveSpec& spec) {
  std::vector<std::pair<std::string, database::Param>> kept;
  std::map<std::string, bool> kept_null;
  for (auto it = values.begin(); it != values.end(); ++it) {
    auto type = ColumnType(live, it.key());
    if (!type) continue;
    kept.emplace_back(it.key(), NormalizeValue(it.key(), it.value(), *type));
    kept_null[it.key()] = std::holds_alternative<std::monostate>(kept.back().second.v);
  }
  bool has_id = ColumnType(live, "id").has_value();

  auto update = [&](const std::string& where, std::vector<database::Param> where_args) -> Result<SaveOutcome> {
    if (kept.empty()) return Fail(spec.no_column_message);
    std::string sql = "UPDATE " + t.Qualified() + " SET ";
    std::vector<database::Param> args;
    for (size_t i = 0; i < kept.size(); ++i) {
      sql += (i ? ", " : "") + database::Quote(kept[i].first) + " = ?";
      args.push_back(kept[i].second);
    }
    args.insert(args.end(), where_args.begin(), where_args.end());
    if (auto r = db.ExecV(sql + where, args); !r) return std::unexpected(r.error());
    return SaveOutcome{"update", 0, 1, false};
  };
  auto count = [&](const std::string& sql, std::vector<database::Param> args) -> int64_t {
    auto r = db.QueryRowV(sql, args);
    return r && *r ? (**r)[0].AsInt() : 0;
  };

  if (spec.id && has_id) {
    int64_t n = count("SELECT COUNT(*) FROM " + t.Qualified() + " WHERE `id` = ?", {database::Param(*spec.id)});
    if (n > 0) {
      auto r = update(" WHERE `id` = ?", {database::Param(*spec.id)});
      if (r) r->affected = n;
      return r;
    }
  }
  if (spec.single && count("SELECT COUNT(*) FROM " + t.Qualified(), {}) > 0) return update("", {});

  if (!spec.match_columns.empty() && has_id) {
    std::string where;
    std::vector<database::Param> args;
    bool all = true;
    for (const auto& m : spec.match_columns) {
      auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == m; });
      if (it == kept.end() || kept_null[m]) {
        all = false;
        break;
      }
      where += (where.empty() ? " WHERE " : " AND ") + database::Quote(m) + " = ?";
      args.push_back(it->second);
    }
    if (all) {
      auto found = db.QueryRowV("SELECT `id` FROM " + t.Qualified() + where + " LIMIT 1", args);
      if (!found) return std::unexpected(found.error());
      if (*found) {
        int64_t id = (**found)[0].AsInt();
        auto r = update(" WHERE `id` = ?", {database::Param(id)});
        if (r) {
          r->id = id;
          r->matched = true;
        }
        return r;
      }
    }
  }

  if (spec.id && has_id) {
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const auto& k) { return k.first == "id"; }), kept.end());
    if (spec.insert_with_id) kept.emplace_back("id", database::Param(*spec.id));
  }
  if (kept.empty()) return Fail(spec.no_column_message);
  std::string cols;
  std::vector<database::Param> args;
  for (size_t i = 0; i < kept.size(); ++i) {
    cols += (i ? ", " : "") + database::Quote(kept[i].first);
    args.push_back(kept[i].second);
  }
  const std::string marks = database::Placeholders(kept.size());
  auto r = db.ExecV("INSERT INTO " + t.Qualified() + " (" + cols + ") VALUES (" + marks + ")", args);
  if (!r) return std::unexpected(r.error());
  return SaveOutcome{"insert", static_cast<int64_t>(r->last_insert_id), static_cast<int64_t>(r->affected), false};
}

}  // namespace

Result<SaveOutcome> SaveRowDetailed(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                    json values, const SaveSpec& spec) {
  if (!spec.default_flag.empty()) {
    auto flag = values.find("flag_detail");
    if (flag == values.end() || flag->is_null() || utils::ToString(*flag).empty())
      values["flag_detail"] = spec.default_flag;
  }
  // Checked before anything is written: a value the column cannot hold refuses
  // the row instead of being changed on its way in.
  if (auto st = CheckExactColumns(live, values); !st) return std::unexpected(st.error());
  ForgetTotalsAfter written{t};
  if (!spec.delete_first) return SaveRowOn(db, t, live, std::move(values), spec);

  // The table is emptied and refilled in one transaction: a failed write
  // leaves the rows it had.
  auto tx = db.Begin();
  if (!tx) return std::unexpected(tx.error());
  if (auto r = (*tx)->Exec("DELETE FROM " + t.Qualified()); !r) return std::unexpected(r.error());
  auto out = SaveRowOn(**tx, t, live, std::move(values), spec);
  if (!out) return out;  // rolled back as the transaction goes
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
  return out;
}

Result<std::string> SaveRow(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live, json values,
                            const SaveSpec& spec) {
  auto r = SaveRowDetailed(db, t, live, std::move(values), spec);
  if (!r) return std::unexpected(r.error());
  return r->mode;
}

Result<uint64_t> DeleteRow(database::Executor& db, const TableRef& t, int64_t id) {
  ForgetTotalsAfter written{t};
  auto r = db.Exec("DELETE FROM " + t.Qualified() + " WHERE `id` = ?", id);
  if (!r) return std::unexpected(r.error());
  return r->affected;
}

namespace {

bool BlankKey(const json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

}  // namespace

Result<std::string> SaveRowByKey(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                 const json& values, const std::vector<std::string>& keys,
                                 std::string_view no_column_message) {
  if (auto st = CheckExactColumns(live, values); !st) return std::unexpected(st.error());
  ForgetTotalsAfter written{t};
  std::vector<std::pair<std::string, database::Param>> kept;
  std::map<std::string, json> raw;
  for (auto it = values.begin(); it != values.end(); ++it) {
    auto type = ColumnType(live, it.key());
    if (!type) continue;
    kept.emplace_back(it.key(), NormalizeValue(it.key(), it.value(), *type));
    raw[it.key()] = it.value();
  }
  if (kept.empty()) return Fail(std::string(no_column_message));

  std::string where;
  std::vector<database::Param> key_args;
  bool insert_only = false;
  for (const auto& k : keys) {
    auto it = raw.find(k);
    bool blank = it == raw.end() || BlankKey(it->second);
    if (blank) {
      auto col = std::find_if(live.begin(), live.end(), [&](const LiveColumn& c) { return c.name == k; });
      if (col != live.end() && col->auto_increment) {
        insert_only = true;
        continue;
      }
      return Fail(fmt::Sprintf("nilai kunci %s wajib diisi", k), ErrorKind::Invalid);
    }
    where += (where.empty() ? " WHERE " : " AND ") + database::Quote(k) + " = ?";
    for (const auto& [name, p] : kept)
      if (name == k) key_args.push_back(p);
  }
  // An auto-increment key left out leaves nothing to drop from the row.
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [&](const auto& e) {
                              auto it = raw.find(e.first);
                              return insert_only && it != raw.end() && BlankKey(it->second) &&
                                     std::find(keys.begin(), keys.end(), e.first) != keys.end();
                            }),
             kept.end());

  bool exists = false;
  if (!insert_only && !where.empty()) {
    auto r = db.QueryRowV("SELECT COUNT(*) FROM " + t.Qualified() + where, key_args);
    exists = r && *r && (**r)[0].AsInt() > 0;
  }
  if (exists) {
    std::string set;
    std::vector<database::Param> args;
    for (const auto& [name, p] : kept) {
      bool is_key =
          std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return text::EqualFold(k, name); });
      if (is_key) continue;
      set += (set.empty() ? "" : ", ") + database::Quote(name) + " = ?";
      args.push_back(p);
    }
    if (set.empty()) return std::string("skip");
    args.insert(args.end(), key_args.begin(), key_args.end());
    if (auto r = db.ExecV("UPDATE " + t.Qualified() + " SET " + set + where, args); !r)
      return std::unexpected(r.error());
    return std::string("update");
  }
  if (kept.empty()) return Fail(std::string(no_column_message));
  std::string cols;
  std::vector<database::Param> args;
  for (size_t i = 0; i < kept.size(); ++i) {
    cols += (i ? ", " : "") + database::Quote(kept[i].first);
    args.push_back(kept[i].second);
  }
  const std::string marks = database::Placeholders(kept.size());
  if (auto r = db.ExecV("INSERT INTO " + t.Qualified() + " (" + cols + ") VALUES (" + marks + ")", args); !r)
    return std::unexpected(r.error());
  return std::string("insert");
}

Result<int64_t> DeleteRowsByKey(database::Executor& db, const TableRef& t, const json& values,
                                const std::vector<std::string>& keys) {
  if (keys.empty()) return Fail("kunci primer tidak disertakan");
  ForgetTotalsAfter written{t};
  std::string where;
  std::vector<database::Param> args;
  for (const auto& k : keys) {
    auto it = values.is_object() ? values.find(k) : values.end();
    if (!values.is_object() || it == values.end() || BlankKey(*it))
      return Fail(fmt::Sprintf("nilai kunci %s wajib diisi", k), ErrorKind::Invalid);
    where += (where.empty() ? " WHERE " : " AND ") + database::Quote(k) + " = ?";
    args.push_back(JSONParam(*it));
  }
  auto r = db.ExecV("DELETE FROM " + t.Qualified() + where, args);
  if (!r) return std::unexpected(r.error());
  return static_cast<int64_t>(r->affected);
}

}  // namespace tarvik::service::report
