#include "internal/service/lapbul/update_split_scan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "pkg/database/watched_threads.h"
#include "pkg/utils/exact_decimal.h"

namespace tarvik::service::lapbul::updstep {
namespace {

enum class Merge { kAdd, kMax, kMin };

// How the parts' values of an aggregate combine; nullopt for anything but
// one plain SUM, COUNT, MAX or MIN over the rows.
std::optional<Merge> MergeOf(const std::string& expr) {
  if (expr.find("DISTINCT") != std::string::npos || expr.find("distinct") != std::string::npos) return std::nullopt;
  // clang-format off
  const std::pair<const char*, Merge> kinds[] = {
      {"SUM(", Merge::kAdd}, {"COUNT(", Merge::kAdd}, {"MAX(", Merge::kMax}, {"MIN(", Merge::kMin}};
  for (const auto& [head, merge] : kinds) {
    const std::string h = head;
    if (expr.compare(0, h.size(), h) != 0) continue;
    // The function's own parenthesis must close at the end: "SUM(a) - SUM(b)" is no one aggregate.
    int depth = 0;
    bool in_quote = false;
    for (size_t i = h.size() - 1; i < expr.size(); ++i) {
      const char c = expr[i];
      if (c == '\'') in_quote = !in_quote;
      if (in_quote) continue;
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return i + 1 == expr.size() ? std::optional<Merge>(merge) : std::nullopt;
    }
    return std::nullopt;
  }
  // clang-format on
  return std::nullopt;
}

// Folds `v` into `into`; false when the values cannot be combined exactly.
bool Fold(database::Value& into, const database::Value& v, Merge m) {
  using T = database::Value::Type;
  if (v.IsNull()) return true;
  if (into.IsNull()) {
    if (v.type() != T::Int && v.type() != T::Decimal) return false;
    into = v;
    return true;
  }
  if (v.type() != into.type()) return false;
  if (v.type() == T::Int) {
    const int64_t a = into.AsInt(), b = v.AsInt();
    if (m == Merge::kAdd) {
      int64_t s = 0;
      if (__builtin_add_overflow(a, b, &s)) return false;
      into = database::Value::Int(s);
    } else if ((m == Merge::kMax && b > a) || (m == Merge::kMin && b < a)) {
      into = v;
    }
    return true;
  }
  if (v.type() != T::Decimal) return false;
  const auto a = utils::ParseExactDecimal(into.Text()), b = utils::ParseExactDecimal(v.Text());
  if (!a || !b) return false;
  const int scale = std::max(a->scale, b->scale);
  const __int128 x = utils::RescaleUnits(*a, scale), y = utils::RescaleUnits(*b, scale);
  if (m == Merge::kAdd) {
    const std::string sum = utils::FormatUnits(x + y, scale);
    if (sum.size() > utils::kExactDigits + 2) return false;
    into = database::Value::Of(T::Decimal, sum);
  } else if ((m == Merge::kMax && y > x) || (m == Merge::kMin && y < x)) {
    into = v;
  }
  return true;
}

// Digits only: grouped and ordered by their bytes under any collation.
bool PlainOffice(const database::Value& v) {
  if (v.IsNull()) return true;
  const std::string& t = v.Text();
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr int kParts = kMaxParts;

}  // namespace

std::optional<FigureRows> MergeFigureRows(const std::vector<std::string>& exprs, const std::vector<FigureRows>& parts) {
  std::vector<Merge> merges;
  for (const auto& e : exprs) {
    auto m = MergeOf(e);
    if (!m) return std::nullopt;
    merges.push_back(*m);
  }
  // Null offices first, as the server groups them.
  std::map<std::pair<bool, std::string>, std::vector<database::Value>> by_office;
  for (const auto& part : parts) {
    for (const auto& row : part) {
      if (row.size() != exprs.size() + 1 || !PlainOffice(row[0])) return std::nullopt;
      auto [it, fresh] = by_office.try_emplace({!row[0].IsNull(), row[0].Text()});
      if (fresh) {
        it->second.assign(row.size(), database::Value::Null());
        it->second[0] = row[0];
      }
      for (size_t i = 0; i < merges.size(); ++i) {
        if (!Fold(it->second[i + 1], row[i + 1], merges[i])) return std::nullopt;
      }
    }
  }
  FigureRows out;
  for (auto& [office, row] : by_office) out.push_back(std::move(row));
  return out;
}

namespace {

// The id span of a form to cut into parts: kParts parts, 1 for one statement
// (a small form, one without the id key, or none at all), 0 when reading the
// span failed (counted, unless `expected`).
struct Span {
  int parts = 1;
  int64_t lo = 0, step = 0;
};

Span SpanOf(UpdateDataContext& ctx, const std::string& suffix, bool expected) {
  auto keyed = ctx.id_keyed.find(suffix);
  if (keyed == ctx.id_keyed.end()) {
    database::ExpectFailures probe;
    auto key = ctx.db->Handle()->QueryRow(
        "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?"
        " AND INDEX_NAME = 'PRIMARY' AND SEQ_IN_INDEX = 1 AND COLUMN_NAME = 'id'",
        ctx.pelaporan, ctx.prefix + "_lbi_2018_" + suffix);
    // A failed probe is asked again next time.
    if (!key) return {};
    keyed = ctx.id_keyed.emplace(suffix, *key && (**key)[0].AsInt() == 1).first;
  }
  if (!keyed->second) return {};
  // The form is there: a failed (or stopped) read of its span is the statement's own failure.
  std::optional<database::ExpectFailures> quiet;
  if (expected) quiet.emplace();
  auto span = ctx.db->QueryRow("SELECT MIN(id), MAX(id) FROM " + ctx.Table(suffix));
  if (!span) return {0};
  if (!*span || (**span)[0].IsNull()) return {};
  const int64_t lo = (**span)[0].AsInt(), hi = (**span)[1].AsInt();
  if (hi - lo + 1 < ctx.split_scan_rows) return {};
  return {kParts, lo, (hi - lo) / kParts + 1};
}

// Runs `part` for every part of the span on a thread of its own, with the
// part's id range as a condition and its values; true when every part did.
bool RunParts(const Span& span, bool expected,
              const std::function<bool(int, const std::string&, std::vector<database::Param>)>& part) {
  std::vector<char> ok(static_cast<size_t>(span.parts), 0);
  // The job's stop and failure count reach the parts' statements too.
  database::WatchedThreads threads(span.parts, [&](int k) {
    std::optional<database::ExpectFailures> quiet;
    if (expected) quiet.emplace();
    const int64_t start = span.lo + span.step * k;
    // The first and last parts are open-ended: every row lands in exactly one part.
    const std::string range = k == 0 ? "id < ?" : k + 1 == span.parts ? "id >= ?" : "id >= ? AND id < ?";
    std::vector<database::Param> args;
    if (k > 0) args.emplace_back(start);
    if (k + 1 < span.parts) args.emplace_back(start + span.step);
    ok[static_cast<size_t>(k)] = part(k, range, std::move(args)) ? 1 : 0;
  });
  threads.Join();
  return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

}  // namespace

int ReadInParts(UpdateDataContext& ctx, const std::string& suffix, const std::string& columns, const std::string& where,
                const std::string& tail, bool expected, const PartRow& each) {
  const std::string from = "SELECT " + columns + " FROM " + ctx.Table(suffix);
  const Span span = SpanOf(ctx, suffix, expected);
  if (span.parts == 0) return 0;
  if (span.parts == 1) {
    std::optional<database::ExpectFailures> quiet;
    if (expected) quiet.emplace();
    // Through a secondary index a large form would be fetched row by row.
    auto read = ctx.db->QueryEach(from + " USE INDEX ()" + (where.empty() ? "" : " WHERE " + where) + tail,
                                  [&](const database::Row& r) { return each(0, r); });
    return read ? 1 : 0;
  }
  const std::string head = from + " USE INDEX (PRIMARY) WHERE ";
  const bool ok = RunParts(span, expected, [&](int k, const std::string& range, std::vector<database::Param> args) {
    return ctx.db
        ->QueryEachV(head + range + (where.empty() ? "" : " AND (" + where + ")") + tail, args,
                     [&](const database::Row& r) { return each(k, r); })
        .has_value();
  });
  return ok ? span.parts : 0;
}

bool WriteInParts(UpdateDataContext& ctx, const std::string& suffix, const std::string& set, const std::string& where) {
  const std::string update = "UPDATE " + ctx.Table(suffix) + " SET " + set + " WHERE (" + where + ")";
  const Span span = SpanOf(ctx, suffix, false);
  if (span.parts == 0) return false;
  if (span.parts == 1) return ctx.Write(update);
  return RunParts(span, false, [&](int, const std::string& range, std::vector<database::Param> args) {
    return ctx.WriteV(update + " AND " + range, args);
  });
}

SplitScan ReadSplit(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                    const std::vector<std::string>& exprs, bool expected, FigureRows& out) {
  for (const auto& e : exprs) {
    if (!MergeOf(e)) return SplitScan::kNotSplit;
  }
  std::string cols = database::Quote(office);
  for (const auto& e : exprs) cols += ", " + e;
  std::vector<FigureRows> parts(kParts);
  const int n = ReadInParts(ctx, suffix, cols, "", " GROUP BY " + database::Quote(office), expected,
                            [&](int k, const database::Row& r) {
                              parts[static_cast<size_t>(k)].push_back(r.Values());
                              return true;
                            });
  if (n == 0) return SplitScan::kFailed;
  if (n == 1) {
    // One grouped scan: its rows as the server gave them.
    out = std::move(parts[0]);
    return SplitScan::kDone;
  }
  auto merged = MergeFigureRows(exprs, parts);
  if (!merged) return SplitScan::kNotSplit;
  out = std::move(*merged);
  return SplitScan::kDone;
}

}  // namespace tarvik::service::lapbul::updstep
