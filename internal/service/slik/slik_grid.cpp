// The SLIK segment grid on the shared grid engine: the list with the debtor's
// name for F01, distinct values, and the save and delete by key.
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/service/report/grid_engine.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/report/table_index.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/database/interruptible.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::slik {

using nlohmann::json;

namespace {

// The widest of `columns` of `t` in characters; 0 when one is unknown or not
// a bounded text.
int64_t TextWidth(database::Executor& db, const report::TableRef& t, const std::vector<std::string>& columns) {
  database::ExpectFailures probe;
  int64_t widest = 0;
  for (const auto& c : columns) {
    auto r = db.QueryRow(
        "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
        "COLUMN_NAME = ? AND DATA_TYPE IN ('char', 'varchar')",
        t.schema, database::TableName(t.schema, t.table), c);
    if (!r || !*r || (**r)[0].IsNull()) return 0;
    widest = std::max(widest, (**r)[0].AsInt());
  }
  return widest;
}

// The debtor's name of an F01 row: the report's D01 or D02 segment, else the
// core-banking customer whose id or regulator's number is the row's as written
// (of several holding that number, the lowest id), else the customer whose
// number SLIK cleaned into the row's (of two whose numbers clean alike, the
// lower id, as SLIK reports them as one debtor).
report::JoinedSource F01Names(database::Executor& db, const report::DbContext& ctx, std::string_view periode,
                              std::string_view prefix) {
  report::JoinedSource j;
  const report::TableRef customers{ctx.main_name, "nasabah"};
  const std::string nasabah = customers.Qualified();
  auto as_number = [&](const std::string& expr) { return report::InKeySet(db, customers, "no_cif_slik", expr); };
  const report::TableRef f01 = ResolveTableRef(ctx, periode, prefix, "slik_f01");
  // Only the customers whose number cleaning changes: the others the two
  // indexed joins before find. No index leads to them, so a page names its rows
  // this way only where nothing else named them (`complete`). The cleaning
  // yields a text of unbounded type, which MariaDB cannot key (nor hold a set
  // of in memory): cut to the customers' own widest number, which the
  // cleaning never lengthens, or else one character longer than F01's
  // numbers, as a number still longer matches no row, the derived table is
  // keyed and names the rows it named before.
  const int64_t own = TextWidth(db, customers, {"nasabah_id", "no_cif_slik"});
  const int64_t f01_width = TextWidth(db, f01, {"cif"});
  const int64_t width = own > 0 && (f01_width == 0 || own <= f01_width) ? own : f01_width > 0 ? f01_width + 1 : 0;
  auto key = [width](std::string_view alias) {
    const std::string k = CustomerKeySql(alias);
    return width > 0 ? "LEFT(" + k + ", " + std::to_string(width) + ")" : k;
  };
  const std::string cleaned = "SELECT " + key("x") + " AS `cif`, MIN(x.`nasabah_id`) AS `nasabah_id` FROM " + nasabah +
                              " x WHERE " + CleanedDiffersSql("x") + " GROUP BY 1";
  const report::TableRef d01 = ResolveTableRef(ctx, periode, prefix, "slik_d01");
  const report::TableRef d02 = ResolveTableRef(ctx, periode, prefix, "slik_d02");
  // clang-format off
  j.tables = {
      {d01, "d01", "t.`cif` = d01.`cif`", "cif"},
      {d02, "d02", "t.`cif` = d02.`cif`", "cif"},
      {customers, "n", "n.`nasabah_id` = " + report::InKeySet(db, customers, "nasabah_id", "t.`cif`"), "nasabah_id"},
      {customers, "n2",
       "n.`nasabah_id` IS NULL AND n2.`nasabah_id` = (SELECT MIN(x.`nasabah_id`) FROM " + nasabah +
           " x WHERE x.`no_cif_slik` = " + as_number("t.`cif`") + ")",
       "nasabah_id"},
      {customers, "u", "u.`cif` = " + as_number("t.`cif`") + " AND n.`nasabah_id` IS NULL AND n2.`nasabah_id` IS NULL",
       "cif", cleaned},
      {customers, "n3", "n3.`nasabah_id` = u.`nasabah_id`", "nasabah_id"},
  };
  // clang-format on
  j.column = "nama_nasabah";
  j.expression =
      "COALESCE(NULLIF(d01.`nama_lengkap`, ''), NULLIF(d02.`nama_badan_usaha`, ''), NULLIF(n.`nama_nasabah`, ''), "
      "NULLIF(n2.`nama_nasabah`, ''), NULLIF(n3.`nama_nasabah`, ''), '-')";
  j.filter =
      "d01.`nama_lengkap` LIKE ? OR d02.`nama_badan_usaha` LIKE ? OR n.`nama_nasabah` LIKE ? OR n2.`nama_nasabah` "
      "LIKE ? OR n3.`nama_nasabah` LIKE ?";
  // The first four joins, NULL where the cleaned number is left to name the row.
  j.page_tables = 4;
  j.page_expression =
      "COALESCE(NULLIF(d01.`nama_lengkap`, ''), NULLIF(d02.`nama_badan_usaha`, ''), NULLIF(n.`nama_nasabah`, ''), "
      "NULLIF(n2.`nama_nasabah`, ''), IF(n.`nasabah_id` IS NULL AND n2.`nasabah_id` IS NULL, NULL, '-'))";
  j.complete_key = "cif";
  j.complete = [nasabah, cleaned, on = "u.`cif` = " + as_number("k.`k`")](
                   database::Executor& e,
                   const std::vector<std::string>& keys) -> Result<std::map<std::string, std::string>> {
    std::string list;
    std::vector<database::Param> args;
    for (const auto& k : keys) {
      list += list.empty() ? "SELECT ? AS `k`" : " UNION ALL SELECT ?";
      args.emplace_back(k);
    }
    std::map<std::string, std::string> out;
    auto st =
        e.QueryEachV("SELECT k.`k`, COALESCE(NULLIF(n3.`nama_nasabah`, ''), '-') FROM (" + list + ") k JOIN (" +
                         cleaned + ") u ON " + on + " JOIN " + nasabah + " n3 ON n3.`nasabah_id` = u.`nasabah_id`",
                     args, [&](const database::Row& r) {
                       out.emplace(r[0].Text(), r[1].Text());
                       return true;
                     });
    if (!st) return std::unexpected(st.error());
    return out;
  };
  // A name filter first finds the debtors that bear the name on their own
  // tables: D01/D02 by their name, the customers by theirs in their own
  // collation. A row can pass only through one of their keys: the segment's
  // number, the customer's id, or the customer's regulator's number as written
  // or as cleaned (compared as the joins compare them).
  const std::vector<std::pair<std::string, std::string>> segments = {{d01.Qualified(), "nama_lengkap"},
                                                                     {d02.Qualified(), "nama_badan_usaha"}};
  // Too many keys to bind: the same condition, each list the statement's own
  // set of the bearers' keys, made once per statement (a distinct derived
  // table, which MariaDB keys) and looked up for each row, in the customers'
  // collation for theirs, as the joins compare them. The joins then run for
  // the rows that hold such a key only; no row is compared with every customer.
  // Of the cleaned numbers only those the cleaning changes name a row.
  auto in_set = [](const std::string& expr, const std::string& keys) {
    return expr + " IN (SELECT k.`k` FROM (SELECT DISTINCT " + keys + ") k)";
  };
  std::string broad;
  for (const auto& [table, name] : segments)
    broad += in_set("t.`cif`", "s.`cif` AS `k` FROM " + table + " s WHERE s." + database::Quote(name) + " LIKE ?") +
             " OR ";
  // One pass over the customers gives every kind of their keys. Ids and
  // numbers compare alike: the cleaning above already needs their collations
  // to agree.
  const std::string kinds = "CASE w.`i` WHEN 0 THEN c.`nasabah_id` WHEN 1 THEN c.`no_cif_slik` ELSE " + key("c") +
                            " END AS `k` FROM " + nasabah +
                            " c STRAIGHT_JOIN (SELECT 0 AS `i` UNION ALL SELECT 1 UNION ALL SELECT 2) w WHERE "
                            "c.`nama_nasabah` LIKE ? AND (w.`i` < 2 OR " +
                            CleanedDiffersSql("c") + ")";
  broad += in_set(as_number("t.`cif`"), kinds);
  const size_t broad_patterns = segments.size() + 1;
  j.narrow = [segments, nasabah, f01, broad, broad_patterns,
              by_id = report::InKeySet(db, customers, "nasabah_id", "t.`cif`"),
              by_number = as_number("t.`cif`")](database::Executor& e,
                                                const std::string& pattern) -> Result<report::KeyCondition> {
    struct Keys {
      std::string expr;
      std::vector<database::Param> values;
      std::set<std::string> seen;
      void Add(const database::Value& v) {
        if (!v.IsNull() && seen.insert(v.Text()).second) values.emplace_back(v);
      }
    };
    Keys segment{"t.`cif`", {}, {}}, ids{by_id, {}, {}}, numbers{by_number, {}, {}};
    // Past the bound the server stops reading (a reader that stops taking rows
    // still receives the rest); a read cut there counts as past it.
    const std::string enough = " LIMIT " + std::to_string(kF01NameKeysBound + 1);
    size_t rows = 0;
    bool over = false;
    auto more = [&] {
      over = ++rows > kF01NameKeysBound ||
             segment.values.size() + ids.values.size() + numbers.values.size() > kF01NameKeysBound;
      return !over;
    };
    // A missing table leaves the read as it was: the joined read then says so.
    database::ExpectFailures optional;
    for (const auto& [table, name] : segments) {
      rows = 0;
      auto st = e.QueryEachV(
          "SELECT DISTINCT s.`cif` FROM " + table + " s WHERE s." + database::Quote(name) + " LIKE ?" + enough,
          {pattern}, [&](const database::Row& r) {
            segment.Add(r[0]);
            return more();
          });
      if (!st) return report::KeyCondition{};
      if (over) break;
    }
    rows = 0;
    auto st = over ? Status{}
                   : e.QueryEachV("SELECT c.`nasabah_id`, c.`no_cif_slik`, " + CustomerKeySql("c") + " FROM " +
                                      nasabah + " c WHERE c.`nama_nasabah` LIKE ?" + enough,
                                  {pattern}, [&](const database::Row& r) {
                                    ids.Add(r[0]);
                                    numbers.Add(r[1]);
                                    numbers.Add(r[2]);
                                    return more();
                                  });
    if (!st) return report::KeyCondition{};
    if (over) {
      // F01's index on its number, added as the module adds its others: the
      // count reads it alone instead of every whole row. Without it the read
      // still answers, more slowly.
      (void)report::EnsureIndexes(e, f01, {{"idx_upd_cif", {"cif"}}}, "SLIK", "filter nama F01");
      // Each statement of it reads the customers whole: the rows it passes
      // are found once.
      return report::KeyCondition{broad, std::vector<database::Param>(broad_patterns, pattern), true};
    }
    report::KeyCondition c;
    for (auto* k : {&segment, &ids, &numbers}) {
      if (k->values.empty()) continue;
      c.sql += (c.sql.empty() ? "" : " OR ") + k->expr + " IN (" + database::Placeholders(k->values.size()) + ")";
      c.args.insert(c.args.end(), k->values.begin(), k->values.end());
    }
    if (c.sql.empty()) c.sql = "FALSE";  // nobody bears the name
    return c;
  };
  return j;
}

// The prefix a save or delete names, taken out of its data.
std::string TakePrefix(json& data) {
  std::string prefix;
  if (!data.is_object()) return prefix;
  if (auto it = data.find("prefixTable"); it != data.end()) {
    if (it->is_string()) prefix = it->get<std::string>();
    data.erase(it);
  }
  return prefix;
}

}  // namespace

Result<DynamicGetResult> SlikService::DynamicGet(std::string_view table, std::string_view periode,
                                                 std::string_view prefix, const std::vector<std::string>& sort,
                                                 int64_t page, int64_t limit,
                                                 const std::vector<std::pair<std::string, std::string>>& filters,
                                                 bool only_selisih, bool descending,
                                                 std::function<bool(nlohmann::ordered_json&&)> each,
                                                 std::function<bool()> keep_going) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  auto ref = CheckTableRef(db, *ctx, periode, prefix, table);
  if (!ref) return std::unexpected(ref.error());
  auto live = report::LiveColumns(db, *ref);
  if (!live) return std::unexpected(live.error());

  for (const auto& n : sort)
    if (!report::ColumnType(*live, n)) return Fail("kolom urut tidak dikenal: " + n, ErrorKind::Invalid);
  report::GridQuery q;
  q.filters = filters;
  q.only_selisih = only_selisih;
  q.order_by = sort;
  // Rows that tie on the order come in id order: pages stay stable, and a
  // page's ids are chosen on the order's index alone.
  if (report::ColumnType(*live, "id") &&
      std::none_of(sort.begin(), sort.end(), [](const std::string& c) { return text::EqualFold(c, "id"); }))
    q.order_by.push_back("id");
  q.descending = descending;
  q.page = page;
  q.limit = limit;
  q.max_page_size = std::numeric_limits<int64_t>::max();
  q.first_page = 0;
  q.day_dates = true;
  q.each = std::move(each);
  if (text::EqualFold(table, "slik_f01")) q.joined = F01Names(db, *ctx, periode, prefix);
  std::optional<database::Interruptible> watched;
  if (keep_going) watched.emplace(*conn, std::move(keep_going));
  auto r = report::ReadGrid(watched ? static_cast<database::Executor&>(*watched) : db, *ref, *live, q);
  if (!r) {
    if (r.error().Is(ErrorKind::Invalid)) return std::unexpected(r.error());
    return Fail(fmt::Errorf("gagal query %s: %w", ref->Qualified(), r.error()));
  }
  DynamicGetResult out;
  out.Rows = std::move(r->rows);
  out.Total = r->total;
  out.Count = static_cast<int64_t>(out.Rows.size());
  for (const auto& c : *live) {
    out.Columns.push_back(c.name);
    out.ColumnTypes.push_back(c.type);
  }
  return out;
}

Result<std::vector<utils::DistinctValue>> SlikService::GetDistinctValues(std::string_view table,
                                                                         std::string_view periode,
                                                                         std::string_view prefix,
                                                                         std::string_view column,
                                                                         std::function<bool()> keep_going) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto ref = CheckTableRef(**conn, *ctx, periode, prefix, table);
  if (!ref) return std::unexpected(ref.error());
  std::optional<database::Interruptible> watched;
  if (keep_going) watched.emplace(*conn, std::move(keep_going));
  database::Executor& read = watched ? static_cast<database::Executor&>(*watched) : **conn;
  // F01's debtor name is joined, not held: its values are the names of the
  // segment's debtors, each counted over the rows it names.
  if (text::EqualFold(table, "slik_f01") && text::EqualFold(column, "nama_nasabah")) {
    auto names = report::JoinedValues(read, *ref, F01Names(**conn, *ctx, periode, prefix));
    if (!names) return std::unexpected(names.error());
    std::vector<utils::DistinctValue> out;
    for (const auto& [name, rows] : *names) out.push_back({name, name.empty() ? "(Blanks)" : name, rows});
    return out;
  }
  return utils::FetchDistinctValues(read, ref->schema, ref->table, column, 100000);
}

Result<std::string> SlikService::DynamicPost(std::string_view table, json data, const std::vector<std::string>& keys) {
  std::string prefix = TakePrefix(data);
  if (!data.is_object() || data.empty()) return Fail("tidak ada data untuk disimpan");
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  auto ref = CheckTableRef(db, *ctx, "", prefix, table);
  if (!ref) return std::unexpected(ref.error());
  auto live = report::LiveColumns(db, *ref);
  if (!live) return std::unexpected(live.error());
  report::ApplyFileLayout(*live, SlikFileLayout(table));
  return report::SaveRowByKey(db, *ref, *live, data, keys, "tidak ada kolom valid untuk disimpan");
}

Status SlikService::DynamicDelete(std::string_view table, json data, const std::vector<std::string>& keys) {
  std::string prefix = TakePrefix(data);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  auto ref = CheckTableRef(db, *ctx, "", prefix, table);
  if (!ref) return std::unexpected(ref.error());
  auto n = report::DeleteRowsByKey(db, *ref, data, keys);
  if (!n) return std::unexpected(n.error());
  return {};
}

}  // namespace tarvik::service::slik
