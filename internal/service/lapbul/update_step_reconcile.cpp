// Step 3 of the update-data phase: the detail forms brought into line with the
// balance-sheet positions they break down. Each difference between a position
// and its detail column is booked whole onto one chosen detail row (one case
// spreads it over five) and audited; nothing is rounded, so only an exact zero
// is left alone. A failed statement is counted through the context, so the
// phase ends "error" after this step.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/update_carried.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_split_scan.h"
#include "internal/service/lapbul/update_step_sql.h"
#include "pkg/errors/format.h"
#include "pkg/utils/exact_decimal.h"

namespace tarvik::service::lapbul {
namespace {

// What every booking of one reconciliation writes into the audit log.
struct AuditInfo {
  const char* form_code;
  const char* table_name;
  const char* field;
  const char* note;
};

// The first column of the first row as a number; no row, null or a failed
// (counted) read: 0.
template <class... A>
double Number(UpdateDataContext& ctx, const std::string& sql, const A&... args) {
  auto row = ctx.db->QueryRow(sql, args...);
  if (!row || !*row) return 0;
  return (**row)[0].AsDouble();
}

// Rows a statement changed; a failed statement changed none.
uint64_t Changed(const Result<database::ExecResult>& r) { return r ? r->affected : 0; }

// Office and amount of every office other than "000" holding the position in
// the source form; nullopt when the listing fails (the reconciliation is skipped).
std::optional<std::vector<std::pair<std::string, double>>> PositionByOffice(UpdateDataContext& ctx,
                                                                            const std::string& src,
                                                                            const std::string& pos) {
  auto rows = ctx.db->Query("SELECT sandi_kantor, SUM(jumlah) FROM " + ctx.Table(src) +
                                " WHERE sandi_pos = ? AND sandi_kantor <> '000' GROUP BY sandi_kantor",
                            pos);
  if (!rows) return std::nullopt;
  std::vector<std::pair<std::string, double>> out;
  for (const auto& r : *rows) out.emplace_back(r[0].Text(), r[1].AsDouble());
  return out;
}

// The positions the step's reconciliations read of their source forms, by
// office as PositionByOffice gives them: every wanted position of a form in
// one grouped read, read again only once a reconciliation wrote that form.
class PositionCache {
 public:
  // A position the reconciliations will read.
  void Want(const std::string& src, const std::string& pos) { wanted_[src].insert(pos); }

  std::optional<std::vector<std::pair<std::string, double>>> Get(UpdateDataContext& ctx, const std::string& src,
                                                                 const std::string& pos) {
    auto want = wanted_.find(src);
    if (want == wanted_.end() || !want->second.count(pos)) return PositionByOffice(ctx, src, pos);
    auto form = read_.find(src);
    if (form == read_.end()) {
      std::string in;
      std::vector<database::Param> args;
      in += database::Placeholders(want->second.size());
      for (const auto& p : want->second) args.emplace_back(p);
      // Offices ascending within each position, as PositionByOffice lists them.
      auto rows = ctx.db->QueryV("SELECT sandi_pos, sandi_kantor, SUM(jumlah) FROM " + ctx.Table(src) +
                                     " WHERE sandi_pos IN (" + in +
                                     ") AND sandi_kantor <> '000' GROUP BY sandi_pos, sandi_kantor",
                                 args);
      if (!rows) return std::nullopt;
      form = read_.emplace(src, ByPosition{}).first;
      for (const auto& r : *rows) form->second[CollationKey(r[0].Text())].emplace_back(r[1].Text(), r[2].AsDouble());
    }
    auto it = form->second.find(CollationKey(pos));
    if (it == form->second.end()) return std::vector<std::pair<std::string, double>>{};
    return it->second;
  }

  // A reconciliation wrote the form: its positions are read again when next wanted.
  void Forget(const std::string& form) { read_.erase(form); }

 private:
  using ByPosition = std::map<std::string, std::vector<std::pair<std::string, double>>>;
  std::map<std::string, std::set<std::string>> wanted_;
  std::map<std::string, ByPosition> read_;
};

// The whole bank's amount of a Form 01 position; nullopt when "000" has no row
// of it (or the read fails). A bank whose template lacks the position reports
// nothing there, which is no amount of 0: reconciling against it would book
// the whole detail form away, so it is left alone as a branch without the
// position is.
std::optional<double> BankPosition(UpdateDataContext& ctx, const std::string& pos) {
  auto row = ctx.db->QueryRow(
      "SELECT COUNT(*), SUM(jumlah) FROM " + ctx.Table("01") + " WHERE sandi_kantor = '000' AND sandi_pos = ?", pos);
  if (!row || !*row || (**row)[0].AsInt() == 0) return std::nullopt;
  return (**row)[1].AsDouble();
}

std::string And(const char* filter) { return filter && *filter ? std::string(" AND ") + filter : std::string(); }

// ---------------------------------------------------------------------------
// Fixed row: the difference goes to one position of the detail form (and to
// the "Lainnya" rows of its sub-form).

struct FixedRecon {
  const char* pos;     // Form 01 position
  const char* detail;  // Form 09, 10 or 14
  const char* target;  // detail position receiving the difference
  const char* sub;     // sub-form with "Lainnya" rows, or nullptr
  AuditInfo audit;
};

// Sums of every office in one grouped read, by office as the server compares
// codes; a failed (counted) read gives none.
std::map<std::string, double> SumsByOffice(UpdateDataContext& ctx, const std::string& sql, const std::string& pos) {
  std::map<std::string, double> out;
  auto rows = pos.empty() ? ctx.db->Query(sql) : ctx.db->Query(sql, pos);
  if (!rows) return out;
  for (const auto& r : *rows) {
    if (!r[0].IsNull()) out.emplace(CollationKey(r[0].Text()), r[1].AsDouble());
  }
  return out;
}

// Each office's detail sum, the first target row's amount and the bookings
// are read and written for all offices at once: a handful of statements
// however many offices the bank has. A non-zero difference always changes the
// target rows an office has, so an office with one is booked and audited.
void RunFixed(UpdateDataContext& ctx, const FixedRecon& r, PositionCache& positions) {
  auto offices = positions.Get(ctx, "01", r.pos);
  if (!offices || offices->empty()) return;
  const std::string detail = ctx.Table(r.detail);
  const auto sums = SumsByOffice(
      ctx, "SELECT sandi_kantor, SUM(jumlah) FROM " + detail + " WHERE sandi_pos <> '' GROUP BY sandi_kantor", "");
  // The first row of each office at the target, as "LIMIT 1" of the office finds it.
  std::map<std::string, double> target;
  if (auto rows =
          ctx.db->Query("SELECT sandi_kantor, jumlah FROM " + detail + " WHERE sandi_pos = ? ORDER BY id", r.target)) {
    for (const auto& row : *rows) {
      if (!row[0].IsNull()) target.emplace(CollationKey(row[0].Text()), row[1].AsDouble());
    }
  }
  std::vector<std::pair<std::string, double>> adds;
  std::vector<double> olds;
  for (const auto& [office, value] : *offices) {
    auto s = sums.find(CollationKey(office));
    const double d = value - (s == sums.end() ? 0 : s->second);
    if (d == 0) continue;
    auto t = target.find(CollationKey(office));
    if (t == target.end()) continue;
    adds.emplace_back(office, d);
    olds.push_back(t->second);
  }
  if (adds.empty() || ctx.Cancelled()) return;
  updstep::AddByOffice(ctx, detail, "sandi_pos = ?", {r.target}, adds);
  // Without its target row the difference stays in the detail sum, so the
  // sub-form alone would receive it again on every run.
  if (r.sub) updstep::AddByOffice(ctx, ctx.Table(r.sub), "uraian = 'Lainnya'", {}, adds);
  for (size_t i = 0; i < adds.size(); ++i) {
    const auto& [office, d] = adds[i];
    LogAuditSelisih(ctx, r.audit.form_code, olds[i], olds[i] + d, d, r.audit.table_name,
                    fmt::Sprintf("pos:%s, ktr:%s", r.target, office), r.audit.field, r.audit.note);
  }
}

// ---------------------------------------------------------------------------
// Inter-office pair: what the branches claim from each other must net out; the
// second position of the head office (and of "000") takes the difference.

struct PairRecon {
  const char* form;
  const char* pos1;
  const char* pos2;
  AuditInfo audit;
};

void RunPair(UpdateDataContext& ctx, const PairRecon& r) {
  const std::string table = ctx.Table(r.form);
  auto branches = [&](const char* pos) {
    return Number(ctx, "SELECT SUM(jumlah) FROM " + table + " WHERE sandi_kantor <> '000' AND sandi_pos = ?", pos);
  };
  double d = branches(r.pos1) - branches(r.pos2);
  if (d == 0) return;
  double old =
      Number(ctx, "SELECT jumlah FROM " + table + " WHERE sandi_kantor = '001' AND sandi_pos = ? LIMIT 1", r.pos2);
  uint64_t changed = Changed(
      ctx.db->Exec("UPDATE " + table +
                       " SET jumlah = COALESCE(jumlah, 0) + ? WHERE sandi_pos = ? AND sandi_kantor IN ('001', '000')",
                   d, r.pos2));
  if (changed == 0) return;
  LogAuditSelisih(ctx, r.audit.form_code, old, old + d, d, r.audit.table_name, fmt::Sprintf("pos:%s, ktr:001", r.pos2),
                  r.audit.field, r.audit.note);
}

// ---------------------------------------------------------------------------
// Largest row: the difference goes to the row with the largest value, among
// those the difference cannot turn far below zero first.

struct LargestRecon {
  const char* src;  // "01", or "09" for the accrued-interest lines
  const char* pos;
  const char* detail;
  const char* column;
  const char* filter;                  // extra condition on the detail rows, or ""
  std::vector<const char*> keys;       // read with the choice; the first must be non-empty
  std::vector<const char*> book_keys;  // matched by the booking (with the office)
  size_t record_keys;                  // keys shown in the record id before the office
  const char* record_fmt;
  bool bank;               // office "000" against the whole table
  bool below_plafond;      // loans below their plafond go first
  bool sync_nilai_bersih;  // Form 07: net realisable value follows jumlah
  AuditInfo audit;
};

// A code as the server's comparison sees it: case and trailing spaces do not
// count. `plain` turns false for text beyond ASCII, which the comparison may
// fold further.
std::string FoldedCode(const std::string& s, bool* plain) {
  std::string out = s;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  for (char& ch : out) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x80) *plain = false;
    ch = static_cast<char>(std::tolower(u));
  }
  return out;
}

std::string OfficeKey(const std::string& s) {
  bool plain = true;
  return FoldedCode(s, &plain);
}

// What the choice of a row needs of one office: the sum of the column, its
// largest value over all rows and over the rows that go first, and whether the
// office has rows at all. Values are kept as the server's text.
struct OfficeStat {
  double sum = 0;
  database::Value max_all;
  database::Value max_first;
  int64_t rows = 0;
};
using OfficeStats = std::map<std::string, OfficeStat>;

std::string FirstRows(const LargestRecon& r) { return r.below_plafond ? "baki_debet < plafond_awal" : "1"; }

// Where each figure of one reconciliation sits among the expressions of a read.
struct At {
  size_t sum, max_all, max_first, rows;
};

// The expressions of the per-office figures of several reconciliations of one
// detail form, each once however many reconciliations share it: a scan's cost
// grows with the expressions it evaluates per row.
std::vector<std::string> StatsExprs(const std::vector<const LargestRecon*>& rs, std::vector<At>* at) {
  std::vector<std::string> exprs;
  auto column_of = [&](const std::string& e) {
    auto it = std::find(exprs.begin(), exprs.end(), e);
    if (it == exprs.end()) it = exprs.insert(exprs.end(), e);
    return static_cast<size_t>(it - exprs.begin());
  };
  auto only = [](const std::string& cond, const std::string& col) {
    return cond.empty() ? col : "CASE WHEN " + cond + " THEN " + col + " END";
  };
  for (const auto* r : rs) {
    const std::string col = database::Quote(r->column);
    const std::string in = r->filter;
    At a{};
    a.sum = column_of("SUM(" + only(in, col) + ")");
    a.max_all = column_of("MAX(" + only(in, col) + ")");
    a.max_first = r->below_plafond
                      ? column_of("MAX(" + only((in.empty() ? "" : in + " AND ") + FirstRows(*r), col) + ")")
                      : a.max_all;
    a.rows = column_of(in.empty() ? "COUNT(*)" : "SUM(" + in + ")");
    if (at) at->push_back(a);
  }
  return exprs;
}

// The per-office figures of several reconciliations of one detail form, read
// in one scan of the whole form, or taken from what an earlier read of the run
// carried. Empty when the read fails (counted unless `expected`).
std::optional<std::vector<OfficeStats>> ReadStats(UpdateDataContext& ctx, const std::vector<const LargestRecon*>& rs,
                                                  bool expected) {
  std::vector<At> at;
  const auto exprs = StatsExprs(rs, &at);
  std::vector<size_t> col;
  const auto* held = updstep::Carried(ctx, rs.front()->detail, exprs, col);
  std::optional<updstep::CarriedFigures> read;
  if (!held && ctx.carry_figures && std::string_view(rs.front()->detail) == "11") {
    // The nominal step's sums of the savings form, read along for it to take.
    auto all = exprs;
    const auto more = updstep::SavingsFigures();
    all.insert(all.end(), more.begin(), more.end());
    read = updstep::ReadFigures(ctx, "11", "sandi_kantor", all, true, true);
  }
  if (!held) {
    if (!read) read = updstep::ReadFigures(ctx, rs.front()->detail, "sandi_kantor", exprs, expected);
    if (!read || !updstep::Locate(*read, exprs, col)) return std::nullopt;
    held = &*read;
  }
  std::vector<OfficeStats> out(rs.size());
  for (const auto& row : held->rows) {
    if (row[0].IsNull()) continue;
    for (size_t i = 0; i < rs.size(); ++i) {
      auto& st = out[i][OfficeKey(row[0].Text())];
      st.sum = row[col[at[i].sum]].AsDouble();
      st.max_all = row[col[at[i].max_all]];
      st.max_first = row[col[at[i].max_first]];
      st.rows = row[col[at[i].rows]].AsInt();
    }
  }
  return out;
}

struct Chosen {
  std::vector<database::Value> keys;
  double value = 0;
  database::Value read;  // the value as read, exact
  int64_t id = 0;        // the row read, where the choice names one
};

// The offices that book onto the form: those with rows in it whose position
// differs from the column's sum, with the difference.
std::map<std::string, double> Differences(const std::vector<std::pair<std::string, double>>& offices,
                                          const OfficeStats& stats) {
  std::map<std::string, double> out;
  for (const auto& [office, value] : offices) {
    auto it = stats.find(OfficeKey(office));
    const double d = value - (it == stats.end() ? 0 : it->second.sum);
    if (d != 0 && it != stats.end() && it->second.rows > 0) out[office] = d;
  }
  return out;
}

// What one reconciliation books, for the choice of its rows.
struct ChoiceJob {
  const LargestRecon* r;
  const OfficeStats* stats;
  std::map<std::string, double> diffs;
};

// Where one office's booking may go: the values its rows are sought by.
struct ChoiceTarget {
  std::optional<double> first;  // the value among the rows that go first
  std::optional<double> all;    // the largest value; none: rows without a value
  std::string office;           // as the position names it
};
// Per reconciliation, by office key.
using ChoiceTargets = std::vector<std::map<std::string, ChoiceTarget>>;

// One scan of the form for all the reconciliations given: the rows holding one
// of the values sought, grouped by office and value, with the lowest id among
// the rows that go first and of all. Each reconciliation j has four columns
// from 1 + 4 j: its value, whether the row has none, and the two ids. Fills
// `targets`.
Result<database::Rows> ScanChoiceRows(UpdateDataContext& ctx, const std::string& table,
                                      const std::vector<ChoiceJob>& jobs, ChoiceTargets& targets) {
  std::string select, group, where;
  std::vector<database::Param> select_args, where_args;
  std::map<std::string, bool> offices;
  for (size_t j = 0; j < jobs.size(); ++j) {
    const LargestRecon& r = *jobs[j].r;
    const std::string col = r.column;
    const std::string in = *r.filter ? std::string(r.filter) : std::string("1");
    std::string list;
    std::vector<database::Param> values;
    bool none = false;
    for (const auto& [office, d] : jobs[j].diffs) {
      const auto& st = jobs[j].stats->at(OfficeKey(office));
      ChoiceTarget t;
      t.office = office;
      if (!st.max_first.IsNull() && st.max_first.AsDouble() > -std::fabs(d)) {
        t.first = st.max_first.AsDouble();
        values.emplace_back(st.max_first);
      }
      if (st.max_all.IsNull()) {
        none = true;
      } else {
        t.all = st.max_all.AsDouble();
        values.emplace_back(st.max_all);
      }
      targets[j][OfficeKey(office)] = t;
      offices[office] = true;
    }
    list += database::Placeholders(values.size());
    const std::string holds = values.empty() ? std::string("0") : col + " IN (" + list + ")";
    const std::string m = "m" + std::to_string(j), z = "z" + std::to_string(j);
    select += ", IF((" + in + ") AND " + holds + ", " + col + ", NULL) AS " + m + ", " +
              (none ? "IF((" + in + ") AND " + col + " IS NULL, 1, 0)" : std::string("0")) + " AS " + z + ", MIN(IF(" +
              FirstRows(r) + ", id, NULL)), MIN(id)";
    select_args.insert(select_args.end(), values.begin(), values.end());
    group += ", " + m + ", " + z;
    where += std::string(where.empty() ? "" : " OR ") + "((" + in + ") AND (" + holds +
             (none ? " OR " + col + " IS NULL" : "") + "))";
    where_args.insert(where_args.end(), values.begin(), values.end());
  }
  std::string in;
  std::vector<database::Param> args = select_args;
  in += database::Placeholders(offices.size());
  for (const auto& [office, unused] : offices) args.emplace_back(office);
  args.insert(args.end(), where_args.begin(), where_args.end());
  return ctx.db->QueryV("SELECT sandi_kantor" + select + " FROM " + table + " USE INDEX () WHERE sandi_kantor IN (" +
                            in + ") AND (" + where + ") GROUP BY sandi_kantor" + group,
                        args);
}

// The row each office of reconciliation `r` books onto, from the scan's groups
// (its columns from `base`): the first choice's lowest id, else the fallback's.
std::map<std::string, Chosen> PickRows(UpdateDataContext& ctx, const std::string& table, const LargestRecon& r,
                                       size_t base, std::map<std::string, ChoiceTarget>& targets,
                                       const database::Rows& groups) {
  // Per office: the lowest id holding the first choice's value, and the fallback's.
  std::map<std::string, std::pair<std::optional<int64_t>, std::optional<int64_t>>> ids;
  auto lower = [](std::optional<int64_t>& at, const database::Value& id) {
    if (!id.IsNull() && (!at || id.AsInt() < *at)) at = id.AsInt();
  };
  for (const auto& row : groups) {
    auto t = targets.find(OfficeKey(row[0].Text()));
    if (t == targets.end()) continue;
    const auto& m = row[base];
    auto& [first, all] = ids[t->first];
    if (t->second.first && !m.IsNull() && m.AsDouble() == *t->second.first) lower(first, row[base + 2]);
    if (t->second.all ? (!m.IsNull() && m.AsDouble() == *t->second.all) : row[base + 1].AsInt() == 1) {
      lower(all, row[base + 3]);
    }
  }
  // Every office's candidate rows in one read by their ids.
  std::string keys, in;
  for (auto* k : r.keys) keys += std::string(", ") + k;
  std::vector<database::Param> args;
  for (const auto& [key, found] : ids) {
    for (const auto& id : {found.first, found.second}) {
      if (id) args.emplace_back(*id);
    }
  }
  in = database::Placeholders(args.size());
  std::map<int64_t, Chosen> candidates;
  if (!in.empty()) {
    if (auto rows = ctx.db->QueryV(
            std::string("SELECT id, ") + r.column + keys + " FROM " + table + " WHERE id IN (" + in + ")", args)) {
      for (const auto& row : *rows) {
        Chosen c;
        c.id = row[0].AsInt();
        c.value = row[1].AsDouble();
        c.read = row[1];
        for (size_t i = 0; i < r.keys.size(); ++i) c.keys.push_back(row[i + 2]);
        if (!c.keys.front().Text().empty()) candidates.emplace(c.id, std::move(c));
      }
    }
  }
  auto row_of = [&](const std::optional<int64_t>& id) -> std::optional<Chosen> {
    if (!id) return std::nullopt;
    auto it = candidates.find(*id);
    if (it == candidates.end()) return std::nullopt;
    return it->second;
  };
  std::map<std::string, Chosen> out;
  for (const auto& [key, found] : ids) {
    auto chosen = row_of(found.first);
    if (!chosen) chosen = row_of(found.second);
    if (chosen) out[targets[key].office] = std::move(*chosen);
  }
  return out;
}

// The row each booking goes to, for every office that books: the row holding
// the largest value among the rows that go first, when that value is above
// -|difference|, and otherwise the row holding the largest value of all (then
// also when the first choice has no key). Ties go to the lowest id. One scan
// of the form for all the reconciliations given, which share their form.
std::vector<std::map<std::string, Chosen>> ChooseRows(UpdateDataContext& ctx, const std::vector<ChoiceJob>& jobs) {
  std::vector<std::map<std::string, Chosen>> out(jobs.size());
  const std::string table = ctx.Table(jobs.front().r->detail);
  ChoiceTargets targets(jobs.size());
  auto groups = ScanChoiceRows(ctx, table, jobs, targets);
  if (!groups) return out;
  for (size_t j = 0; j < jobs.size(); ++j) out[j] = PickRows(ctx, table, *jobs[j].r, 1 + 4 * j, targets[j], *groups);
  return out;
}

// The figures of every reconciliation on one detail form by office, read once
// for all of them when the first needs them. The reconciliations of a form
// write only their own column of the row they book, and none reads a column
// another one writes, so figures read before the first booking hold for all.
class StatsCache {
 public:
  StatsCache(std::vector<const LargestRecon*> all, PositionCache& positions)
      : all_(std::move(all)), positions_(positions) {}

  // `offices`: the position of `r` by office. The rows of every reconciliation
  // of the form are chosen along with the figures, in one more scan.
  const OfficeStats* Get(UpdateDataContext& ctx, const LargestRecon& r,
                         const std::vector<std::pair<std::string, double>>& offices) {
    auto& slot = read_[&r];
    if (slot) return &*slot;
    // Figures only for the positions the balance sheet holds: each one more
    // costs the scan a few expressions per row.
    std::vector<const LargestRecon*> same{&r};
    std::vector<std::vector<std::pair<std::string, double>>> positions{offices};
    for (const auto* o : all_) {
      if (o == &r || std::string_view(o->detail) != r.detail || read_[o]) continue;
      auto held = positions_.Get(ctx, o->src, o->pos);
      if (!held || held->empty()) continue;
      same.push_back(o);
      positions.push_back(std::move(*held));
    }
    // One column unreadable (an older template) leaves the others to be read alone.
    if (auto merged = ReadStats(ctx, same, same.size() > 1)) {
      std::vector<ChoiceJob> jobs;
      for (size_t i = 0; i < same.size(); ++i) {
        read_[same[i]] = std::move((*merged)[i]);
        auto diffs = Differences(positions[i], *read_[same[i]]);
        if (!diffs.empty()) jobs.push_back({same[i], &*read_[same[i]], std::move(diffs)});
      }
      if (!jobs.empty()) {
        auto rows = ChooseRows(ctx, jobs);
        for (size_t j = 0; j < jobs.size(); ++j) chosen_[jobs[j].r] = {jobs[j].diffs, std::move(rows[j])};
      }
      return &*read_[&r];
    }
    if (same.size() > 1) {
      if (auto alone = ReadStats(ctx, {&r}, false)) slot = std::move(alone->front());
    }
    return slot ? &*slot : nullptr;
  }

  // The rows `r` books onto for these differences: those chosen with the
  // figures, or chosen now when the differences are not those.
  std::map<std::string, Chosen> Rows(UpdateDataContext& ctx, const LargestRecon& r, const OfficeStats& stats,
                                     const std::map<std::string, double>& diffs) {
    auto it = chosen_.find(&r);
    if (it != chosen_.end() && it->second.first == diffs) return it->second.second;
    return ChooseRows(ctx, {{&r, &stats, diffs}}).front();
  }

 private:
  std::vector<const LargestRecon*> all_;
  PositionCache& positions_;
  std::map<const LargestRecon*, std::optional<OfficeStats>> read_;
  std::map<const LargestRecon*, std::pair<std::map<std::string, double>, std::map<std::string, Chosen>>> chosen_;
};

// The entry of one office's booking of `d` onto its chosen row.
void AuditLargest(UpdateDataContext& ctx, const LargestRecon& r, const std::string& office, double d,
                  const Chosen& chosen) {
  std::vector<fmt::Arg> rec;
  for (size_t i = 0; i < r.record_keys; ++i) rec.emplace_back(chosen.keys[i].Text());
  if (!r.bank) rec.emplace_back(office);
  LogAuditSelisih(ctx, r.audit.form_code, chosen.value, chosen.value + d, d, r.audit.table_name,
                  fmt::Format(r.record_fmt, rec), r.audit.field, r.audit.note);
}

// The booking of one office onto its chosen row's keys (the largest value
// among the rows sharing them); BookLargestByIds books rows by their ids.
void BookLargest(UpdateDataContext& ctx, const LargestRecon& r, const std::string& office, double d,
                 const Chosen& chosen) {
  std::string where = r.bank ? std::string("1=1") : std::string("sandi_kantor = ?");
  std::vector<database::Param> args;
  if (!r.bank) args.emplace_back(office);
  where += And(r.filter);

  // Keys matched null-safely; among rows sharing them the largest value is the
  // one chosen, so the entry's old value is the row that was changed.
  std::string book = where;
  auto book_args = args;
  for (size_t i = 0; i < r.book_keys.size(); ++i) {
    book += std::string(" AND ") + r.book_keys[i] + " <=> ?";
    for (size_t k = 0; k < r.keys.size(); ++k) {
      if (std::string_view(r.keys[k]) == r.book_keys[i]) book_args.emplace_back(chosen.keys[k]);
    }
  }
  const std::string col = r.column;
  std::vector<database::Param> set_args{d};
  set_args.insert(set_args.end(), book_args.begin(), book_args.end());
  // A loan's net amount follows the columns it is made of in the same
  // statement (assignments run left to right), so it stays current for the
  // later steps, which then need no pass over the loans to find it stale.
  const bool netto = std::string_view(r.detail) == "06" && updstep::FeedsBakiDebetNetto(col);
  const auto stale = netto ? updstep::CarriedTotal(ctx, "06", updstep::StaleBakiDebetNetto()) : std::nullopt;
  const std::string set =
      col + " = COALESCE(" + col + ", 0) + ?" + (netto ? ", baki_debet_netto = " + updstep::BakiDebetNetto() : "");
  auto booked = ctx.db->ExecV(
      "UPDATE " + ctx.Table(r.detail) + " SET " + set + " WHERE " + book + " ORDER BY " + col + " DESC LIMIT 1",
      set_args);
  uint64_t changed = Changed(booked);
  updstep::Forget(ctx, r.detail, {col});
  if (booked && stale == 0.0) updstep::KnowZero(ctx, "06", updstep::StaleBakiDebetNetto());
  if (r.sync_nilai_bersih) {
    ctx.Write("UPDATE " + ctx.Table(r.detail) + " SET nilai_bersih_yg_direalisasikan = jumlah WHERE sandi_kantor = ?",
              office);
    updstep::Forget(ctx, r.detail, {"nilai_bersih_yg_direalisasikan"});
  }
  if (changed == 0) return;
  AuditLargest(ctx, r, office, d, chosen);
}

// One office's booking by its chosen row.
struct BookingById {
  std::string office;
  double d = 0;
  const Chosen* chosen = nullptr;
};

// After the bookings by id, the carried sum of the booked column by office
// (the nominal step's figure) moved by what each booked row now holds less
// what it held, exactly, so that the form is not read again for it. False
// (nothing changed) when the sum is not carried, a row cannot be read back
// or an office is not among the carried ones: the caller then drops it.
// Only whole and decimal numbers: the server sums floating columns in floating point.
std::optional<utils::ExactDecimal> ExactOf(const database::Value& v) {
  using T = database::Value::Type;
  if (v.IsNull()) return utils::ExactDecimal{};
  if (v.type() != T::Decimal && v.type() != T::Int && v.type() != T::Uint) return std::nullopt;
  return utils::ParseExactDecimal(v.Text());
}

bool CarryBookedSum(UpdateDataContext& ctx, const LargestRecon& r, const std::vector<BookingById>& bookings) {
  const std::string sum = "SUM(" + database::Quote(r.column) + ")";
  std::vector<size_t> at;
  if (!updstep::Carried(ctx, r.detail, {sum}, at)) return false;
  std::string in;
  std::vector<database::Param> ids;
  in += database::Placeholders(bookings.size());
  for (const auto& b : bookings) ids.emplace_back(b.chosen->id);
  auto rows = ctx.db->QueryV(
      "SELECT id, " + std::string(r.column) + " FROM " + ctx.Table(r.detail) + " WHERE id IN (" + in + ")", ids);
  if (!rows) return false;
  std::map<int64_t, database::Value> now;
  for (const auto& row : *rows) now[row[0].AsInt()] = row[1];
  auto& f = ctx.carried[r.detail];
  std::map<size_t, utils::ExactDecimal> moved;  // by carried row
  for (const auto& b : bookings) {
    auto it = now.find(b.chosen->id);
    if (it == now.end() || it->second.IsNull()) return false;
    // The booking added to the value or to 0.
    auto after = ExactOf(it->second), before = ExactOf(b.chosen->read);
    size_t k = 0;
    while (k < f.rows.size() && (f.rows[k][0].IsNull() || OfficeKey(f.rows[k][0].Text()) != OfficeKey(b.office))) ++k;
    if (!after || !before || k == f.rows.size()) return false;
    auto& m = moved[k];
    const int scale = std::max({m.scale, after->scale, before->scale});
    m.units = utils::RescaleUnits(m, scale) + utils::RescaleUnits(*after, scale) - utils::RescaleUnits(*before, scale);
    m.scale = scale;
  }
  std::vector<std::pair<size_t, database::Value>> sums;
  for (const auto& [k, m] : moved) {
    auto base = ExactOf(f.rows[k][at[0]]);
    if (!base) return false;
    // The column's scale, as the server gives its sum.
    const int scale = std::max(base->scale, m.scale);
    sums.emplace_back(
        k, database::Value::Of(
               database::Value::Type::Decimal,
               utils::FormatUnits(utils::RescaleUnits(*base, scale) + utils::RescaleUnits(m, scale), scale)));
  }
  for (auto& [k, v] : sums) f.rows[k][at[0]] = std::move(v);
  return true;
}

// Drops the carried figures that read the booked column but its sum when
// that is `kept`.
void ForgetBooked(UpdateDataContext& ctx, const LargestRecon& r, bool kept) {
  const std::string sum = "SUM(" + database::Quote(r.column) + ")";
  std::vector<size_t> at;
  std::vector<database::Value> held;
  if (kept && updstep::Carried(ctx, r.detail, {sum}, at)) {
    for (const auto& row : ctx.carried[r.detail].rows) held.push_back(row[at[0]]);
  }
  updstep::Forget(ctx, r.detail, {r.column});
  auto it = ctx.carried.find(r.detail);
  if (held.empty() || it == ctx.carried.end() || it->second.rows.size() != held.size()) return;
  it->second.exprs.push_back(sum);
  for (size_t i = 0; i < held.size(); ++i) it->second.rows[i].push_back(std::move(held[i]));
}

// The bookings onto rows chosen by id, every office's in one statement (the
// same assignments as BookLargest's, each row taking its office's
// difference). Every listed row exists (just read by its id), so a non-zero
// difference changes each. False when the statement failed (counted) or
// there was none.
bool BookLargestByIds(UpdateDataContext& ctx, const LargestRecon& r, const std::vector<BookingById>& bookings) {
  if (bookings.empty()) return false;
  const std::string col = r.column;
  std::string cases, in;
  std::vector<database::Param> args, in_args;
  for (const auto& b : bookings) {
    cases += " WHEN ? THEN ?";
    args.emplace_back(b.chosen->id);
    args.emplace_back(b.d);
    in_args.emplace_back(b.chosen->id);
  }
  in = database::Placeholders(in_args.size());
  args.insert(args.end(), in_args.begin(), in_args.end());
  const bool netto = std::string_view(r.detail) == "06" && updstep::FeedsBakiDebetNetto(col);
  const auto stale = netto ? updstep::CarriedTotal(ctx, "06", updstep::StaleBakiDebetNetto()) : std::nullopt;
  const bool booked = ctx.WriteV(
      "UPDATE " + ctx.Table(r.detail) + " SET " + col + " = COALESCE(" + col + ", 0) + CASE id" + cases + " END" +
          (netto ? ", baki_debet_netto = " + updstep::BakiDebetNetto() : "") + " WHERE id IN (" + in + ")",
      args);
  ForgetBooked(ctx, r, booked && CarryBookedSum(ctx, r, bookings));
  if (booked && stale == 0.0) updstep::KnowZero(ctx, "06", updstep::StaleBakiDebetNetto());
  if (r.sync_nilai_bersih) {
    std::vector<database::Param> offices;
    std::string marks;
    marks += database::Placeholders(bookings.size());
    for (const auto& b : bookings) offices.emplace_back(b.office);
    ctx.WriteV("UPDATE " + ctx.Table(r.detail) +
                   " SET nilai_bersih_yg_direalisasikan = jumlah WHERE sandi_kantor IN (" + marks + ")",
               offices);
    updstep::Forget(ctx, r.detail, {"nilai_bersih_yg_direalisasikan"});
  }
  return booked;
}

// The whole bank against one row of "000": the largest row of the form, among
// those above -|difference| first.
std::optional<Chosen> ChooseBank(UpdateDataContext& ctx, const LargestRecon& r, std::optional<double> bound) {
  const std::string col = r.column;
  std::string sql = "SELECT ";
  for (auto* k : r.keys) sql += std::string(k) + ", ";
  sql += col + " FROM " + ctx.Table(r.detail) + " WHERE 1=1" + And(r.filter);
  std::vector<database::Param> args;
  if (bound) {
    sql += " AND " + col + " > ?";
    args.emplace_back(*bound);
  }
  sql += " ORDER BY " + col + " DESC LIMIT 1";
  auto row = ctx.db->QueryRowV(sql, args);
  if (!row || !*row) return std::nullopt;
  Chosen c;
  for (size_t i = 0; i < r.keys.size(); ++i) c.keys.push_back((**row)[i]);
  if (c.keys.front().Text().empty()) return std::nullopt;
  c.value = (**row)[r.keys.size()].AsDouble();
  return c;
}

// Whether the form has an index that leads with the column.
bool Indexed(UpdateDataContext& ctx, const std::string& suffix, const std::string& column) {
  database::ExpectFailures probe;
  auto row = ctx.db->Handle()->QueryRow(
      "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?"
      " AND SEQ_IN_INDEX = 1 AND COLUMN_NAME = ?",
      ctx.pelaporan, ctx.prefix + "_lbi_2018_" + suffix, column);
  return row && *row && (**row)[0].AsInt() > 0;
}

// The offices whose chosen row the keyed booking (the largest value among the
// office's rows with the chosen keys) would pick too, so that it can be
// booked by its id. A row chosen as the office's largest is the largest of
// its keys' rows as well. A loan chosen below its plafond is so only when no
// larger row shares its account: without an index on the account, the
// largest value of each chosen account is read in one grouped scan for all
// offices; with one, the keyed booking is cheap and is made as it is.
std::map<std::string, bool> BookedById(UpdateDataContext& ctx, const LargestRecon& r,
                                       const std::map<std::string, Chosen>& chosen) {
  std::map<std::string, bool> out;
  if (r.bank || r.keys.size() != r.book_keys.size() ||
      !std::equal(r.keys.begin(), r.keys.end(), r.book_keys.begin(),
                  [](const char* a, const char* b) { return std::string_view(a) == b; })) {
    return out;
  }
  if (!r.below_plafond) {
    for (const auto& [office, c] : chosen) out[office] = c.id != 0;
    return out;
  }
  if (r.keys.size() != 1 || chosen.empty() || Indexed(ctx, r.detail, r.keys.front())) return out;
  const std::string key = r.keys.front();
  std::string in;
  std::vector<database::Param> args;
  in += database::Placeholders(chosen.size());
  for (const auto& [office, c] : chosen) args.emplace_back(c.keys.front());
  auto rows = ctx.db->QueryV("SELECT sandi_kantor, " + key + ", MAX(" + r.column + ") FROM " + ctx.Table(r.detail) +
                                 " USE INDEX () WHERE " + key + " IN (" + in + ")" + And(r.filter) +
                                 " GROUP BY sandi_kantor, " + key,
                             args);
  if (!rows) return out;
  // By office and account as the server compares them; any text it may fold
  // further leaves every booking keyed.
  std::map<std::pair<std::string, std::string>, database::Value> largest;
  bool plain = true;
  for (const auto& row : *rows) {
    if (row[0].IsNull() || row[1].IsNull()) continue;
    largest[{FoldedCode(row[0].Text(), &plain), FoldedCode(row[1].Text(), &plain)}] = row[2];
  }
  for (const auto& [office, c] : chosen) {
    FoldedCode(office, &plain);
    FoldedCode(c.keys.front().Text(), &plain);
  }
  if (!plain) return out;
  for (const auto& [office, c] : chosen) {
    bool unused = true;
    auto it = largest.find({FoldedCode(office, &unused), FoldedCode(c.keys.front().Text(), &unused)});
    out[office] = c.id != 0 && it != largest.end() && !it->second.IsNull() && it->second.AsDouble() == c.value;
  }
  return out;
}

void RunLargest(UpdateDataContext& ctx, const LargestRecon& r, StatsCache& cache, PositionCache& positions) {
  const std::string detail = ctx.Table(r.detail);
  const std::string col = r.column;
  if (r.bank) {
    const auto value = BankPosition(ctx, r.pos);
    if (!value) return;
    double sum = Number(ctx, "SELECT SUM(" + col + ") FROM " + detail);
    double d = *value - sum;
    if (d == 0) return;
    auto chosen = ChooseBank(ctx, r, -std::fabs(d));
    if (!chosen) chosen = ChooseBank(ctx, r, std::nullopt);
    if (chosen) BookLargest(ctx, r, "000", d, *chosen);
    return;
  }
  auto offices = positions.Get(ctx, r.src, r.pos);
  if (!offices || offices->empty()) return;
  const OfficeStats* stats = cache.Get(ctx, r, *offices);
  if (!stats) return;
  const auto diffs = Differences(*offices, *stats);
  if (diffs.empty()) return;
  const auto chosen = cache.Rows(ctx, r, *stats, diffs);
  const auto by_id = BookedById(ctx, r, chosen);
  // The bookings by id, in one statement for every office; the others by
  // their keys, office by office.
  std::vector<BookingById> at_ids;
  for (const auto& [office, value] : *offices) {
    auto d = diffs.find(office);
    auto c = chosen.find(office);
    auto id = by_id.find(office);
    if (d == diffs.end() || c == chosen.end() || id == by_id.end() || !id->second) continue;
    at_ids.push_back({office, d->second, &c->second});
  }
  if (ctx.Cancelled()) return;
  const bool booked = BookLargestByIds(ctx, r, at_ids);
  // In the order of the position's offices, as the log shows them.
  for (const auto& [office, value] : *offices) {
    if (ctx.Cancelled()) return;
    auto d = diffs.find(office);
    auto c = chosen.find(office);
    if (d == diffs.end() || c == chosen.end()) continue;
    auto id = by_id.find(office);
    if (id != by_id.end() && id->second) {
      if (booked) AuditLargest(ctx, r, office, d->second, c->second);
      continue;
    }
    BookLargest(ctx, r, office, d->second, c->second);
  }
}

// ---------------------------------------------------------------------------
// Form 00.07 transaction costs: spread over the five largest rows, or cleared
// when the balance sheet holds 0 there (a template without the position
// leaves them as they are).

void RunSpread(UpdateDataContext& ctx) {
  const std::string t = ctx.Table("00_7");
  const char* note = "Perbaikan Simpanan biaya transaksi belum diamortisasi (2201020000): selisih Form 01 vs Form 00_7";
  const auto position = BankPosition(ctx, kPosPinjamanDiterimaBiayaTransaksi);
  if (!position) return;
  const double value = *position;
  double sum = Number(ctx, "SELECT SUM(biaya_trans_belum_diamort) FROM " + t);
  if (value == 0) {
    if (sum == 0) return;
    if (Changed(ctx.db->Exec("UPDATE " + t + " SET biaya_trans_belum_diamort = 0")) == 0) return;
    LogAuditSelisih(ctx, "form0007", sum, 0, -sum, "lbi_2018_00_7", "all", "biaya_trans_belum_diamort",
                    "Reset biaya transaksi belum diamortisasi Form 00_7 karena Form 01 bernilai 0");
    return;
  }
  double d = value - sum;
  if (d == 0) return;
  auto rows = ctx.db->Query("SELECT nomor_cif, biaya_trans_belum_diamort FROM " + t +
                            " ORDER BY biaya_trans_belum_diamort DESC LIMIT 5");
  if (!rows || rows->empty()) return;
  // Over the rows there are (at most five), so no part of the difference is
  // left for the next run to book again.
  const double n = static_cast<double>(rows->size());
  double share = std::floor(d / n);
  double rest = d - share * n;
  bool first = true;
  for (const auto& row : *rows) {
    double amount = first ? share + rest : share;
    first = false;
    double old = row[1].AsDouble();
    uint64_t changed =
        Changed(ctx.db->Exec("UPDATE " + t +
                                 " SET biaya_trans_belum_diamort = COALESCE(biaya_trans_belum_diamort, 0) "
                                 "+ ? WHERE nomor_cif <=> ? ORDER BY biaya_trans_belum_diamort DESC LIMIT 1",
                             amount, row[0]));
    if (changed == 0) continue;
    LogAuditSelisih(ctx, "form0007", old, old + amount, amount, "lbi_2018_00_7", fmt::Sprintf("cif:%s", row[0].Text()),
                    "biaya_trans_belum_diamort", note);
  }
}

// Form 00.06: paid-up capital is authorised capital less what is not yet paid in.
// Without the authorised capital in the bank's Form 01 there is nothing to
// reconcile; a missing unpaid line is none unpaid.
void RunCapital(UpdateDataContext& ctx) {
  auto row = ctx.db->QueryRow(
      "SELECT SUM(sandi_pos = ?), COALESCE(SUM(CASE WHEN sandi_pos = ? THEN jumlah END), 0) - "
      "COALESCE(SUM(CASE WHEN sandi_pos = ? THEN jumlah END), 0) FROM " +
          ctx.Table("01") + " WHERE sandi_kantor = '000'",
      kPosModalDasar, kPosModalDasar, kPosModalBelumDisetor);
  if (!row || !*row || (**row)[0].AsInt() == 0) return;
  const double value = (**row)[1].AsDouble();
  const std::string t = ctx.Table("00_6");
  double sum = Number(ctx, "SELECT SUM(jumlah) FROM " + t + " WHERE jenis_modal = '01'");
  double d = value - sum;
  if (d == 0) return;
  uint64_t changed = Changed(ctx.db->Exec("UPDATE " + t +
                                              " SET jumlah = jumlah + ? WHERE jenis_modal = '01' AND jumlah > ? "
                                              "ORDER BY jumlah DESC LIMIT 1",
                                          d, -std::fabs(d)));
  if (changed == 0) return;
  LogAuditSelisih(ctx, "form0006", sum, sum + d, d, "lbi_2018_00_6", "jenis_modal:01", "jumlah",
                  "Perbaikan Modal Dasar dikurangi Modal Belum Disetor (Form 01 vs Form 00_6)");
}

// ---------------------------------------------------------------------------
// Form 06 plafond (a loan without one takes its balance) and collateral
// values (the sums of the loan's Form 06.1 rows). Joined on the server, every
// loan would look up its collateral rows one by one; so both forms are read
// whole once, the loans whose values may differ are found here, and only those
// are rewritten by the server's own sums. Account numbers are compared in a
// form that never misses a match the server's comparison would make (case and
// trailing spaces folded; any other than plain ASCII taken as a possible
// match), and amounts with a margin far below a cent, so the loans found are
// all those the join would change, and perhaps a few more that it leaves as
// they are.

// The collateral values of one account.
struct CollateralSums {
  std::string account;  // folded (FoldedCode)
  double liq = 0, non_liq = 0;
};

// Form 06.1's sums per account, sorted by account; `plain` tells whether every
// account was plain ASCII. nullopt when the form could not be read.
std::optional<std::vector<CollateralSums>> ReadCollateralSums(UpdateDataContext& ctx, bool& plain) {
  // Large forms are read in parts on parallel connections, each part into its own lists.
  std::vector<std::vector<CollateralSums>> part_sums(updstep::kMaxParts);
  std::vector<char> part_plain(updstep::kMaxParts, 1);
  const int read =
      updstep::ReadInParts(ctx, "06_1", "no_rekening, nilai_yg_diperhtngkan_liq, nilai_yg_dperhtngkan_non_liq",
                           "no_rekening IS NOT NULL", "", false, [&](int k, const database::Row& r) {
                             bool own_plain = true;
                             part_sums[static_cast<size_t>(k)].push_back(
                                 {FoldedCode(r[0].Text(), &own_plain), r[1].AsDouble(), r[2].AsDouble()});
                             if (!own_plain) part_plain[static_cast<size_t>(k)] = 0;
                             return true;
                           });
  plain = std::find(part_plain.begin(), part_plain.end(), 0) == part_plain.end();
  if (read == 0) return std::nullopt;
  std::vector<CollateralSums> sums;
  for (auto& part : part_sums) {
    sums.insert(sums.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  part_sums.clear();
  std::sort(sums.begin(), sums.end(),
            [](const CollateralSums& a, const CollateralSums& b) { return a.account < b.account; });
  std::vector<CollateralSums> merged;
  for (auto& x : sums) {
    if (!merged.empty() && merged.back().account == x.account) {
      merged.back().liq += x.liq;
      merged.back().non_liq += x.non_liq;
    } else {
      merged.push_back(std::move(x));
    }
  }
  return merged;
}

// The collateral values of the loans `ids` (of the accounts `accounts`)
// rewritten from the server's sums of their own collateral rows; `whole`
// rewrites every loan in one pass instead.
void WriteCollateral(UpdateDataContext& ctx, const std::vector<int64_t>& ids, std::vector<std::string> accounts,
                     bool whole) {
  const std::string f06 = ctx.Table("06");
  // A loan without collateral rows finds no sums in the join and keeps its values.
  const std::string summed =
      " t JOIN (SELECT no_rekening, COALESCE(SUM(nilai_yg_diperhtngkan_liq), 0) AS liq, "
      "COALESCE(SUM(nilai_yg_dperhtngkan_non_liq), 0) AS non_liq FROM " +
      ctx.Table("06_1");
  const std::string join =
      " GROUP BY no_rekening) x ON t.no_rekening = x.no_rekening "
      "SET t.nilai_agun_liquid = x.liq, t.nilai_agun_non_liquid = x.non_liq";
  if (whole) {
    ctx.Write("UPDATE " + f06 + summed + join);
    return;
  }
  // Only the accounts of those loans are summed (the server compares them, so
  // every account it matches is in): one read of the collateral form, which
  // needs no index on the account (at most 2 × 20,000 values).
  std::sort(accounts.begin(), accounts.end());
  accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
  std::vector<database::Param> args;
  const std::string in_accounts = updstep::BindCodes(accounts, args);
  std::string in_ids;
  in_ids += database::Placeholders(ids.size());
  for (const auto id : ids) args.emplace_back(id);
  ctx.WriteV("UPDATE " + f06 + summed + " WHERE no_rekening IN (" + in_accounts + ")" + join + " WHERE t.id IN (" +
                 in_ids + ")",
             args);
}

void SyncLoanRows(UpdateDataContext& ctx) {
  // Past this many loans one pass over the whole form is cheaper.
  constexpr size_t kOnePass = 20000;
  bool plain = true;
  const auto sums = ReadCollateralSums(ctx, plain);
  const bool collateral = sums.has_value();
  auto differs = [](const database::Value& v, double want) {
    return v.IsNull() || std::fabs(v.AsDouble() - want) > 0.004;
  };
  // The same read finds the loans without a plafond, which take their balance.
  std::vector<std::vector<int64_t>> part_ids(updstep::kMaxParts), part_no_plafond(updstep::kMaxParts);
  std::vector<std::vector<std::string>> part_accounts(updstep::kMaxParts);
  const int read = updstep::ReadInParts(
      ctx, "06", "id, no_rekening, nilai_agun_liquid, nilai_agun_non_liquid, plafond_awal = 0", "", "", false,
      [&](int k, const database::Row& r) {
        auto& ids = part_ids[static_cast<size_t>(k)];
        if (r[4].AsInt() == 1) part_no_plafond[static_cast<size_t>(k)].push_back(r[0].AsInt());
        if (!collateral || r[1].IsNull()) return true;
        bool own_plain = true;
        const std::string account = FoldedCode(r[1].Text(), &own_plain);
        auto it = std::lower_bound(sums->begin(), sums->end(), account,
                                   [](const CollateralSums& a, const std::string& key) { return a.account < key; });
        const bool found = it != sums->end() && it->account == account;
        if ((!plain || !own_plain) || (found && (differs(r[2], it->liq) || differs(r[3], it->non_liq)))) {
          ids.push_back(r[0].AsInt());
          part_accounts[static_cast<size_t>(k)].push_back(r[1].Text());
        }
        return true;
      });
  if (read == 0) return;
  std::vector<int64_t> ids, no_plafond;
  std::vector<std::string> accounts;
  for (int k = 0; k < read; ++k) {
    ids.insert(ids.end(), part_ids[static_cast<size_t>(k)].begin(), part_ids[static_cast<size_t>(k)].end());
    accounts.insert(accounts.end(), part_accounts[static_cast<size_t>(k)].begin(),
                    part_accounts[static_cast<size_t>(k)].end());
    no_plafond.insert(no_plafond.end(), part_no_plafond[static_cast<size_t>(k)].begin(),
                      part_no_plafond[static_cast<size_t>(k)].end());
  }
  updstep::Forget(ctx, "06", {"plafond_awal", "nilai_agun_liquid", "nilai_agun_non_liquid"});
  const std::string f06 = ctx.Table("06");
  if (no_plafond.size() > kOnePass) {
    ctx.Write("UPDATE " + f06 + " SET plafond_awal = baki_debet WHERE plafond_awal = 0");
  } else {
    updstep::UpdateByIds(ctx, f06, "plafond_awal = baki_debet", no_plafond);
  }
  if (!collateral || ids.empty()) return;
  WriteCollateral(ctx, ids, std::move(accounts), ids.size() > kOnePass);
}

// ---------------------------------------------------------------------------

LargestRecon Largest(const char* src, const char* pos, const char* detail, const char* column,
                     std::vector<const char*> keys, const char* record_fmt, AuditInfo audit) {
  LargestRecon r{};
  r.src = src;
  r.pos = pos;
  r.detail = detail;
  r.column = column;
  r.filter = "";
  r.keys = keys;
  r.book_keys = std::move(keys);
  r.record_keys = 1;
  r.record_fmt = record_fmt;
  r.audit = audit;
  return r;
}

LargestRecon Rek(const char* pos, const char* detail, const char* column, const char* form_code, const char* table_name,
                 const char* note) {
  return Largest("01", pos, detail, column, {"no_rekening"}, "rek:%s, ktr:%s", {form_code, table_name, column, note});
}

LargestRecon Cif(const char* pos, const char* column, const char* note) {
  auto r = Largest("01", pos, "00_7", column, {"nomor_cif"}, "cif:%s", {"form0007", "lbi_2018_00_7", column, note});
  r.bank = true;
  return r;
}

LargestRecon Placement(const char* pos, const char* column, const char* note) {
  auto r = Largest("01", pos, "05", column, {"sandi_bank", "jenis"}, "bank:%s, jns:%s, ktr:%s",
                   {"0500", "lbi_2018_05", column, note});
  r.record_keys = 2;
  return r;
}

LargestRecon Asset(const char* pos, const char* column, const char* group, const char* note) {
  auto r =
      Largest("01", pos, "08", column, {"jenis_aset"}, "aset:%s, ktr:%s", {"form0800", "lbi_2018_08", column, note});
  r.filter = group;
  return r;
}

// The reconciliations of the loan form, in their order; the last (accrued
// interest, against Form 09) runs apart from the others.
std::vector<LargestRecon> LoanRecons() {
  std::vector<LargestRecon> out;
  out.push_back(Rek(kPosKreditBakiDebet, "06", "baki_debet", "form0600", "lbi_2018_06",
                    "Perbaikan Kredit baki debet (1104010100): selisih Form 01 vs Form 06"));
  out.back().below_plafond = true;
  out.push_back(Rek(kPosKreditProvisi, "06", "provisi_belum_diamor", "form0600", "lbi_2018_06",
                    "Perbaikan Kredit provisi belum diamortisasi (1104010200): selisih Form 01 vs Form 06"));
  out.push_back(Rek(kPosKreditBiayaTransaksi, "06", "biaya_trans_blm_diamor", "form0600", "lbi_2018_06",
                    "Perbaikan Kredit biaya transaksi belum diamortisasi (1104010300): selisih Form 01 vs Form 06"));
  out.push_back(Rek(kPosKreditBungaDitangguhkan, "06", "pend_bunga_ditguhkan", "form0600", "lbi_2018_06",
                    "Perbaikan Kredit pendapatan bunga ditangguhkan (1104010400): selisih Form 01 vs Form 06"));
  out.push_back(Rek(kPosKreditCadanganRestrukturisasi, "06", "cad_kerugian_restruk", "form0600", "lbi_2018_06",
                    "Perbaikan Kredit cadangan kerugian restrukturisasi (1104010500): selisih Form 01 vs Form 06"));
  out.push_back(Rek(kPosCkpnKredit, "06", "cad_kerugian_penurunan", "form0600", "lbi_2018_06",
                    "Perbaikan Kredit CKPN cadangan penurunan nilai (1104020000): selisih Form 01 vs Form 06"));
  out.push_back(Rek(kPosPyadKredit, "06", "pbyad", "form0600", "lbi_2018_06",
                    "Perbaikan PYAD Kredit (1299010200): selisih Form 09 vs Form 06"));
  out.back().src = "09";
  return out;
}

// The reconciliations of the savings form, in their order.
std::vector<LargestRecon> SavingsRecons() {
  std::vector<LargestRecon> out;
  out.push_back(Rek(kPosTabungan, "11", "nominal", "form1100", "lbi_2018_11",
                    "Perbaikan Giro nominal (2102010100): selisih Form 01 vs Form 11"));
  out.push_back(Rek(kPosTabunganBiayaTransaksi, "11", "biaya_transaksi", "form1100", "lbi_2018_11",
                    "Perbaikan Giro biaya transaksi (2102010200): selisih Form 01 vs Form 11"));
  return out;
}

// The figures of those of `recons` whose position the ledger holds (the ones
// that read figures); none when none does.
std::vector<std::string> HeldReconFigures(UpdateDataContext& ctx, const std::vector<LargestRecon>& recons) {
  std::vector<const LargestRecon*> held;
  for (const auto& r : recons) {
    auto offices = PositionByOffice(ctx, r.src, r.pos);
    if (offices && !offices->empty()) held.push_back(&r);
  }
  if (held.empty()) return {};
  return StatsExprs(held, nullptr);
}

constexpr const char* kGroup1 = "FLOOR(jenis_aset / 100) = 1";
constexpr const char* kGroup2 = "FLOOR(jenis_aset / 100) = 2";

// The reconciliations in their order, each run to its end before the next.
std::vector<std::function<void(UpdateDataContext&)>> Reconciliations() {
  std::vector<std::function<void(UpdateDataContext&)>> out;
  // Each reconciliation that writes a form has its positions read again.
  auto positions = std::make_shared<PositionCache>();
  auto fixed = [&](FixedRecon r) {
    positions->Want("01", r.pos);
    out.push_back([r, positions](UpdateDataContext& c) {
      RunFixed(c, r, *positions);
      positions->Forget(r.detail);
      if (r.sub) positions->Forget(r.sub);
    });
  };
  auto pair = [&](PairRecon r) {
    out.push_back([r, positions](UpdateDataContext& c) {
      RunPair(c, r);
      positions->Forget(r.form);
    });
  };
  auto other = [&](void (*run)(UpdateDataContext&), const char* writes) {
    out.push_back([run, writes, positions](UpdateDataContext& c) {
      run(c);
      positions->Forget(writes);
    });
  };
  // Held by every reconciliation of the list; filled as they are added, read
  // when they run.
  auto recons = std::make_shared<std::vector<std::unique_ptr<LargestRecon>>>();
  auto cache = std::make_shared<std::optional<StatsCache>>();
  auto largest = [&](LargestRecon r) {
    if (!r.bank) positions->Want(r.src, r.pos);
    recons->push_back(std::make_unique<LargestRecon>(std::move(r)));
    const LargestRecon* held = recons->back().get();
    out.push_back([held, recons, cache, positions](UpdateDataContext& c) {
      if (!*cache) {
        std::vector<const LargestRecon*> all;
        for (const auto& x : *recons) {
          if (!x->bank) all.push_back(x.get());
        }
        cache->emplace(std::move(all), *positions);
      }
      RunLargest(c, *held, **cache, *positions);
      positions->Forget(held->detail);
    });
  };
  auto exec = [&](std::string suffix, std::string set) {
    out.push_back([suffix, set, positions](UpdateDataContext& c) {
      c.Write("UPDATE " + c.Table(suffix) + " " + set);
      positions->Forget(suffix);
    });
  };

  fixed({kPosAsetLainLain,
         "09",
         kPosAsetLainnyaLainLain,
         "09_1",
         {"form0900", "lbi_2018_09", "jumlah", "Perbaikan Aset Lain-lain (1299000000): selisih Form 01 vs Form 09"}});
  pair({"01",
        kPosAntarKantorAset,
        kPosAntarKantorLiabilitas,
        {"form0100", "lbi_2018_01", "jumlah",
         "Perbaikan Neraca Antar Kantor: selisih Pos 1204000000 vs Pos 2203000000"}});
  pair({"02",
        kPosPendapatanAntarKantor,
        kPosBebanAntarKantor,
        {"form0200", "lbi_2018_02", "jumlah",
         "Perbaikan Laba Rugi Antar Kantor: selisih Pos 4204000000 vs Pos 5203000000"}});
  fixed({kPosLiabilitasSegera,
         "10",
         kPosLiabilitasSegeraLainnya,
         nullptr,
         {"form1000", "lbi_2018_10", "jumlah", "Perbaikan Giro (2101000000): selisih Form 01 vs Form 10"}});
  fixed(
      {kPosLiabilitasLainLain,
       "14",
       kPosLiabilitasLainnyaLainLain,
       "14_1",
       {"form1400", "lbi_2018_14", "jumlah", "Perbaikan Kewajiban Lainnya (2299000000): selisih Form 01 vs Form 14"}});
  for (auto& r : SavingsRecons()) largest(std::move(r));
  largest(Rek(kPosDeposito, "12", "nominal", "form1200", "lbi_2018_12",
              "Perbaikan Tabungan nominal (2102020100): selisih Form 01 vs Form 12"));
  largest(Rek(kPosSimpananBankLain, "13", "nominal", "form1300", "lbi_2018_13",
              "Perbaikan Deposito nominal (2103010000): selisih Form 01 vs Form 13"));
  largest(Rek(kPosSimpananBankLainBiayaTransaksi, "13", "biaya_transaksi", "form1300", "lbi_2018_13",
              "Perbaikan Deposito biaya transaksi (2103020000): selisih Form 01 vs Form 13"));
  exec("13", "SET jumlah = COALESCE(nominal, 0) - COALESCE(biaya_transaksi, 0)");
  largest(Cif(kPosPinjamanDiterima, "baki_debet",
              "Perbaikan Simpanan dari Bank Lain baki debet (2201010000): selisih Form 01 vs Form 00_7"));
  other(RunSpread, "00_7");
  largest(Cif(kPosPinjamanDiterimaDiskonto, "diskonto_belum_diamortisasi",
              "Perbaikan Simpanan diskonto belum diamortisasi (2201030000): selisih Form 01 vs Form 00_7"));
  largest(Placement(kPosPenempatanBankLain, "jumlah",
                    "Perbaikan Penempatan Bank Lain (Pos 1103010000): selisih Form 01 vs Form 05"));
  largest(Placement(kPosCkpnPenempatan, "cad_kerugian_penurunan",
                    "Perbaikan Cadangan Kerugian Penempatan (Pos 1103020000): selisih Form 01 vs Form 05"));
  other(RunCapital, "00_6");
  {
    auto r = Largest("01", kPosAyda, "07", "jumlah", {"jenis_agunan", "alamat_agunan"}, "agunan:%s, ktr:%s",
                     {"form0700", "lbi_2018_07", "jumlah",
                      "Perbaikan AYDA nilai pengakuan awal (1201000000): selisih Form 01 vs Form 07"});
    r.sync_nilai_bersih = true;
    largest(r);
  }
  const auto loans = LoanRecons();
  for (size_t i = 0; i + 1 < loans.size(); ++i) largest(loans[i]);
  largest(Asset(kPosAsetTetap, "biaya_perolehan", kGroup1,
                "Perbaikan Aset Tetap biaya perolehan (1202010000): selisih Form 01 vs Form 08"));
  largest(Asset(kPosAkumPenyusutanAsetTetap, "akum_penyusutan", kGroup1,
                "Perbaikan Aset Tetap akumulasi penyusutan (1202020000): selisih Form 01 vs Form 08"));
  largest(Asset(kPosInventaris, "biaya_perolehan", kGroup2,
                "Perbaikan Aset Inventaris biaya perolehan (1203010000): selisih Form 01 vs Form 08"));
  largest(Asset(kPosAkumPenyusutanInventaris, "akum_penyusutan", kGroup2,
                "Perbaikan Aset Inventaris akumulasi penyusutan (1203020000): selisih Form 01 vs Form 08"));
  exec("08", "SET nilai_tercatat = COALESCE(biaya_perolehan, 0) - COALESCE(akum_penyusutan, 0)");
  {
    auto r =
        Largest("09", kPosPyadPenempatan, "05", "pbyad", {"sandi_bank"}, "bank:%s, ktr:%s",
                {"0500", "lbi_2018_05", "pbyad", "Perbaikan PYAD Penempatan (1299010100): selisih Form 09 vs Form 05"});
    largest(r);
  }
  largest(loans.back());
  other(SyncLoanRows, "06");
  return out;
}

}  // namespace

std::vector<std::string> updstep::LoanReconFigures(UpdateDataContext& ctx) {
  // Only the reconciliations whose position the ledger holds read figures;
  // the clean-up between here and them changes amounts, never which rows exist.
  return HeldReconFigures(ctx, LoanRecons());
}

std::vector<std::string> updstep::SavingsReconFigures(UpdateDataContext& ctx) {
  return HeldReconFigures(ctx, SavingsRecons());
}

Status PerbaikanDataSelisih(UpdateDataContext& ctx) {
  // The step's entries are logged together at its end.
  AuditGathering audit(ctx);
  // A stop ends the step early; the runner then stops before the next step.
  for (const auto& recon : Reconciliations()) {
    if (ctx.Cancelled()) return {};
    recon(ctx);
  }
  return {};
}

}  // namespace tarvik::service::lapbul
