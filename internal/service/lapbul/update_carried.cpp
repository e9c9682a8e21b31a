/*
 * Reads per-office sums of a form with one grouped scan and keeps them in the run's context, so
 * that later steps can look them up instead of scanning again. Every row holds the office at index
 * 0 and then one value per entry of `exprs`, in the same order, and each change here edits names
 * and rows together to keep that true. Steps that write to a form must call Forget, or KnowZero
 * for a figure they set to zero, before anyone reads the carried values again.
 */
#include "internal/service/lapbul/update_carried.h"

#include <algorithm>

#include "internal/service/lapbul/update_split_scan.h"

namespace tarvik::service::lapbul::updstep {

std::optional<CarriedFigures> ReadFigures(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                                          const std::vector<std::string>& exprs, bool expected, bool keep) {
  CarriedFigures out;
  std::string cols;
  for (const auto& e : exprs) {
    // A repeated expression is read once, so {a, b, a} selects a and b; Locate still finds a
    // column for each of the three.
    if (std::find(out.exprs.begin(), out.exprs.end(), e) != out.exprs.end()) continue;
    out.exprs.push_back(e);
    cols += ", " + e;
  }
  // Any outcome other than failed or done falls through to the single query below.
  const auto split = ReadSplit(ctx, suffix, office, out.exprs, expected, out.rows);
  if (split == SplitScan::kFailed) return std::nullopt;
  if (split == SplitScan::kDone) {
    if (keep && ctx.carry_figures) ctx.carried[suffix] = out;
    return out;
  }
  // Has to live until the query has returned, hence the optional at function scope rather than an
  // object inside the if.
  std::optional<database::ExpectFailures> quiet;
  if (expected) quiet.emplace();
  // Through the office index a large form would be fetched row by row.
  const std::string col = database::Quote(office);
  auto rows = ctx.db->Query("SELECT " + col + cols + " FROM " + ctx.Table(suffix) + " USE INDEX () GROUP BY " + col);
  if (!rows) return std::nullopt;
  for (const auto& r : *rows) out.rows.push_back(r.Values());
  if (keep && ctx.carry_figures) ctx.carried[suffix] = out;
  return out;
}

bool Locate(const CarriedFigures& f, const std::vector<std::string>& exprs, std::vector<size_t>& at) {
  at.clear();
  for (const auto& e : exprs) {
    auto pos = std::find(f.exprs.begin(), f.exprs.end(), e);
    if (pos == f.exprs.end()) return false;
    // Column 0 is the office: in a form carrying {a, b}, b has index 1 and sits in column 2.
    at.push_back(static_cast<size_t>(pos - f.exprs.begin()) + 1);
  }
  return true;
}

const CarriedFigures* Carried(const UpdateDataContext& ctx, const std::string& suffix,
                              const std::vector<std::string>& exprs, std::vector<size_t>& at) {
  auto it = ctx.carried.find(suffix);
  if (it == ctx.carried.end() || !Locate(it->second, exprs, at)) return nullptr;
  return &it->second;
}

std::optional<CarriedFigures> Figures(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                                      const std::vector<std::string>& exprs, bool expected) {
  std::vector<size_t> at;
  if (const auto* held = Carried(ctx, suffix, exprs, at)) return *held;
  auto it = ctx.carried.find(suffix);
  std::vector<std::string> missing;
  if (it != ctx.carried.end()) {
    for (const auto& e : exprs) {
      if (std::find(it->second.exprs.begin(), it->second.exprs.end(), e) == it->second.exprs.end()) {
        missing.push_back(e);
      }
    }
  }
  // Nothing missing at this point means that the form is not carried at all, since a full match
  // has returned above. With every expression missing there is nothing to join. Both cases read
  // the whole list and do not keep it.
  if (missing.empty() || missing.size() == exprs.size()) return ReadFigures(ctx, suffix, office, exprs, expected);
  auto read = ReadFigures(ctx, suffix, office, missing, expected);
  if (!read) return std::nullopt;
  // The same scan groups the same offices: joined row by row on the office as
  // the server gave it. Anything else is read whole again.
  const CarriedFigures& held = it->second;
  CarriedFigures joined;
  joined.exprs = held.exprs;
  joined.exprs.insert(joined.exprs.end(), read->exprs.begin(), read->exprs.end());
  bool same = held.rows.size() == read->rows.size();
  for (size_t i = 0; same && i < held.rows.size(); ++i) {
    // A NULL office and an empty one have the same text but are different groups, so both tests
    // are needed.
    const auto &a = held.rows[i][0], &b = read->rows[i][0];
    same = a.IsNull() == b.IsNull() && a.Text() == b.Text();
    if (!same) break;
    // Held {"001", 5} and read {"001", 7} become {"001", 5, 7}; the second office is skipped.
    auto row = held.rows[i];
    row.insert(row.end(), read->rows[i].begin() + 1, read->rows[i].end());
    joined.rows.push_back(std::move(row));
  }
  if (!same) return ReadFigures(ctx, suffix, office, exprs, expected);
  it->second = joined;
  return joined;
}

// A carried form without rows gives 0, which differs from nullopt for a figure that is not held.
std::optional<double> CarriedTotal(const UpdateDataContext& ctx, const std::string& suffix, const std::string& expr) {
  std::vector<size_t> at;
  const auto* f = Carried(ctx, suffix, {expr}, at);
  if (!f) return std::nullopt;
  double total = 0;
  for (const auto& r : f->rows) total += r[at[0]].AsDouble();
  return total;
}

void Forget(UpdateDataContext& ctx, const std::string& suffix, const std::vector<std::string>& columns) {
  auto it = ctx.carried.find(suffix);
  if (it == ctx.carried.end()) return;
  if (columns.empty()) {
    ctx.carried.erase(it);
    return;
  }
  // The entry stays even when its last figure goes: its rows then hold just the office, and
  // KnowZero can still add to them.
  auto& f = it->second;
  // A name inside another (baki_debet in baki_debet_netto) drops both: never too few.
  for (size_t i = f.exprs.size(); i-- > 0;) {
    const bool reads = std::any_of(columns.begin(), columns.end(),
                                   [&](const std::string& c) { return f.exprs[i].find(c) != std::string::npos; });
    if (!reads) continue;
    f.exprs.erase(f.exprs.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& r : f.rows) r.erase(r.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

void KnowZero(UpdateDataContext& ctx, const std::string& suffix, const std::string& expr) {
  auto it = ctx.carried.find(suffix);
  // Without an entry the offices are unknown, so there are no rows to put a zero in.
  if (it == ctx.carried.end()) return;
  auto& f = it->second;
  auto pos = std::find(f.exprs.begin(), f.exprs.end(), expr);
  if (pos == f.exprs.end()) {
    f.exprs.push_back(expr);
    for (auto& r : f.rows) r.push_back(database::Value::Int(0));
    return;
  }
  const size_t col = static_cast<size_t>(pos - f.exprs.begin()) + 1;
  for (auto& r : f.rows) r[col] = database::Value::Int(0);
}

}  // namespace tarvik::service::lapbul::updstep
