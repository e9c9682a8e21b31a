// Small pieces the update-data steps 4 to 29 share: sums read as numbers, one office's positions held while a roll-up
// rewrites them, and the consolidated-office update.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/update_carried.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_position_writes.h"
#include "internal/service/lapbul/update_split_scan.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/rounding.h"

namespace tarvik::service::lapbul::updstep {

inline constexpr const char* kPusat = "000";

using utils::RoundHalfAway;

inline Error CancelledError() { return Error("context canceled", ErrorKind::Cancelled); }

// The first column of the first row as a number; no row and a null give 0. A
// failed read gives 0 too, and is counted: the phase ends "error" after the step.
template <class... A>
double SumOr0(UpdateDataContext& ctx, const std::string& sql, const A&... args) {
  auto row = ctx.db->QueryRow(sql, args...);
  if (!row || !*row) return 0;
  return (**row)[0].AsDouble();
}

// "?, ?, …", one placeholder per code; the codes are appended to `args`.
inline std::string BindCodes(const std::vector<std::string>& codes, std::vector<database::Param>& args) {
  std::string marks;
  marks += database::Placeholders(codes.size());
  for (const auto& c : codes) args.emplace_back(c);
  return marks;
}

// Runs `head`, a placeholder per code and `tail` as one statement, the codes
// bound; false when it failed (counted).
inline bool WriteWithCodes(UpdateDataContext& ctx, const std::string& head, const std::vector<std::string>& codes,
                           const std::string& tail) {
  std::vector<database::Param> args;
  const std::string marks = BindCodes(codes, args);
  return ctx.WriteV(head + marks + tail, args);
}

// Rewrites with `set` the rows of `table` whose `id` is listed, a thousand to
// a statement; `also` (when not empty) further limits the rows. False when
// a statement failed (counted).
inline bool UpdateByIds(UpdateDataContext& ctx, const std::string& table, const std::string& set,
                        const std::vector<int64_t>& ids, const std::string& id = "id", const std::string& also = "") {
  constexpr size_t kBatch = 1000;
  bool ok = true;
  for (size_t i = 0; i < ids.size(); i += kBatch) {
    std::vector<database::Param> args(ids.begin() + i, ids.begin() + std::min(ids.size(), i + kBatch));
    const std::string in = database::Placeholders(args.size());
    ok = ctx.WriteV("UPDATE " + table + " SET " + set + " WHERE " + id + " IN (" + in + ")" +
                        (also.empty() ? "" : " AND " + also),
                    args) &&
         ok;
  }
  return ok;
}

// Rewrites with `set` the rows of the form for which `changed` holds (each
// row's new values from that row alone). The rows are found by a plain
// read first: on a large form a locking pass over every row costs about three
// plain reads, and most runs change few rows or none. When many rows change,
// one pass writes them all (in parts on parallel connections); so does a form
// where an earlier read of the run counted that many (`counted`). False when a
// statement failed (counted).
inline bool UpdateChanged(UpdateDataContext& ctx, const std::string& suffix, const std::string& set,
                          const std::string& changed, std::optional<double> counted = std::nullopt) {
  constexpr size_t kOnePass = 20000;
  if (counted && *counted > kOnePass) return WriteInParts(ctx, suffix, set, changed);
  // A large form's rows are found in parts, each part's ids in order in its own list.
  std::vector<std::vector<int64_t>> found(kMaxParts);
  std::vector<char> full(kMaxParts, 0);
  const int parts = ReadInParts(ctx, suffix, "id", changed, "", false, [&](int k, const database::Row& r) {
    auto& ids = found[static_cast<size_t>(k)];
    if (ids.size() == kOnePass) {
      full[static_cast<size_t>(k)] = 1;
      return false;
    }
    ids.push_back(r[0].AsInt());
    return true;
  });
  if (parts == 0) return false;
  std::vector<int64_t> ids;
  for (const auto& part : found) ids.insert(ids.end(), part.begin(), part.end());
  if (ids.size() > kOnePass || std::find(full.begin(), full.end(), 1) != full.end()) {
    return WriteInParts(ctx, suffix, set, changed);
  }
  return UpdateByIds(ctx, ctx.Table(suffix), set, ids);
}

// Adds to jumlah of each office's rows where `where` holds (bound from
// `where_args`) the office's own amount, for every office in one statement
// rather than one per office; a failed statement is counted.
inline void AddByOffice(UpdateDataContext& ctx, const std::string& table, const std::string& where,
                        const std::vector<database::Param>& where_args,
                        const std::vector<std::pair<std::string, double>>& adds) {
  if (adds.empty()) return;
  std::string cases, in;
  std::vector<database::Param> args, in_args;
  for (const auto& [office, d] : adds) {
    cases += " WHEN ? THEN ?";
    args.emplace_back(office);
    args.emplace_back(d);
    in_args.emplace_back(office);
  }
  in = database::Placeholders(in_args.size());
  args.insert(args.end(), where_args.begin(), where_args.end());
  args.insert(args.end(), in_args.begin(), in_args.end());
  ctx.WriteV("UPDATE " + table + " SET jumlah = COALESCE(jumlah, 0) + CASE sandi_kantor" + cases + " END WHERE " +
                 where + " AND sandi_kantor IN (" + in + ")",
             args);
}

// Whether Form 06's net outstanding amount is made of the column.
inline bool FeedsBakiDebetNetto(const std::string& column) {
  for (const char* c : {"baki_debet", "provisi_belum_diamor", "biaya_trans_blm_diamor", "pend_bunga_ditguhkan",
                        "cad_kerugian_restruk"}) {
    if (column == c) return true;
  }
  return false;
}

// Form 06's net outstanding amount of a row, nulls as 0.
inline std::string BakiDebetNetto() {
  return "COALESCE(baki_debet, 0) - COALESCE(provisi_belum_diamor, 0) + COALESCE(biaya_trans_blm_diamor, 0)"
         " - COALESCE(pend_bunga_ditguhkan, 0) - COALESCE(cad_kerugian_restruk, 0)";
}

// The loans whose net amount is not what their columns give, as a per-office figure.
inline std::string StaleBakiDebetNetto() { return "SUM(NOT (baki_debet_netto <=> " + BakiDebetNetto() + "))"; }

// Form 06's net outstanding amount where a row does not hold it yet; no pass
// when the run's carried figures show none stale.
inline void UpdateBakiDebetNetto(UpdateDataContext& ctx) {
  const auto stale = CarriedTotal(ctx, "06", StaleBakiDebetNetto());
  if (stale == 0.0) return;
  const std::string netto = BakiDebetNetto();
  const bool ok =
      UpdateChanged(ctx, "06", "baki_debet_netto = " + netto, "NOT (baki_debet_netto <=> " + netto + ")", stale);
  Forget(ctx, "06", {"baki_debet_netto"});
  if (ok) KnowZero(ctx, "06", StaleBakiDebetNetto());
}

// Sum of one position of a ledger table over the branch offices.
inline double BranchSum(UpdateDataContext& ctx, const std::string& table, const std::string& pos) {
  return SumOr0(
      ctx, "SELECT SUM(jumlah) FROM " + table + " WHERE sandi_pos = ? AND sandi_kantor <> '000' AND sandi_kantor <> ''",
      pos);
}

// The "000" rows of a ledger table set to the sum of the branches (offices
// other than "000" and the empty code) per position; positions the branches do
// not hold keep their "000" value. The grouped sub-select is materialised, so
// the table may be read while it is updated.
inline std::string ConsolidateSQL(const std::string& table, bool null_as_zero) {
  return "UPDATE " + table + " t JOIN (SELECT sandi_pos, " +
         (null_as_zero ? std::string("COALESCE(SUM(jumlah), 0)") : std::string("SUM(jumlah)")) + " AS s FROM " + table +
         " WHERE sandi_kantor <> '000' AND sandi_kantor <> '' AND sandi_pos IS NOT NULL GROUP BY sandi_pos) x" +
         " ON t.sandi_pos = x.sandi_pos SET t.jumlah = x.s WHERE t.sandi_kantor = '000'";
}

// Every office's rows of a ledger table (position and amount), read in one
// statement for a roll-up that goes through the offices, instead of one read
// per office: an office's rows change only by its own writes, so each office
// finds here what a read of its own at its turn would give.
class LedgerRows {
 public:
  // False when the read fails (counted in the run's writes).
  bool Load(UpdateDataContext& ctx, const std::string& table) {
    auto rows = ctx.db->Query("SELECT sandi_kantor, sandi_pos, jumlah FROM " + table +
                              " WHERE sandi_kantor IS NOT NULL AND sandi_pos IS NOT NULL");
    if (!rows) return false;
    for (const auto& r : *rows) by_office_[CollationKey(r[0].Text())].emplace_back(r[1].Text(), r[2].AsDouble());
    return true;
  }
  // The office's rows in the table's order, as the server compares office codes.
  const std::vector<std::pair<std::string, double>>& Of(const std::string& office) const {
    static const std::vector<std::pair<std::string, double>> none;
    auto it = by_office_.find(CollationKey(office));
    return it == by_office_.end() ? none : it->second;
  }

 private:
  std::map<std::string, std::vector<std::pair<std::string, double>>> by_office_;
};

// The amounts of one office of a ledger table by position, as a roll-up that
// writes position after position would read them back from the table: a
// position without a row reads 0 and is never written; a write to a position
// with several rows sets each of them. The writes go to `writes`, which the
// step writes out before it reads the table again.
class OfficePositions {
 public:
  OfficePositions(UpdateDataContext& ctx, PositionWrites& writes, std::string table, std::string office)
      : ctx_(ctx), writes_(writes), table_(std::move(table)), office_(std::move(office)) {}

  // Reads the office's rows; false when the read fails (everything reads 0; the
  // failure is counted in the run's writes).
  bool Load() {
    auto rows = ctx_.db->Query("SELECT sandi_pos, jumlah FROM " + table_ + " WHERE sandi_kantor = ?", office_);
    if (!rows) return false;
    for (const auto& r : *rows) {
      if (r[0].IsNull()) continue;
      Add(r[0].Text(), r[1].AsDouble());
    }
    return true;
  }
  // The office's rows from a read of every office's.
  void Load(const LedgerRows& all) {
    for (const auto& [pos, amount] : all.Of(office_)) Add(pos, amount);
  }

  const std::string& Office() const { return office_; }
  double Get(const std::string& pos) const {
    auto it = pos_.find(pos);
    return it == pos_.end() ? 0 : it->second.sum;
  }
  double Sum(const std::vector<std::string>& list) const {
    double s = 0;
    for (const auto& p : list) s += Get(p);
    return s;
  }
  // Sum over the positions beginning with `head`, leaving out `except`.
  double SumPrefix(const std::string& head, const std::vector<std::string>& except) const {
    double s = 0;
    for (const auto& [pos, v] : pos_) {
      if (pos.compare(0, head.size(), head) != 0) continue;
      bool skip = false;
      for (const auto& e : except) skip = skip || pos == e;
      if (!skip) s += v.sum;
    }
    return s;
  }

  // `value` for the positions' rows of the office; a failed write is counted
  // and ends the phase "error".
  void SetAll(const std::vector<std::string>& positions, double value) {
    for (const auto& p : positions) {
      auto it = pos_.find(p);
      if (it == pos_.end()) continue;
      writes_.Set(office_, p, value);
      it->second.sum = value * it->second.rows;
    }
  }
  void Set(const std::string& pos, double value) { SetAll({pos}, value); }

 private:
  struct Held {
    int rows = 0;
    double sum = 0;
  };
  void Add(const std::string& pos, double amount) {
    auto& p = pos_[pos];
    p.rows++;
    p.sum += amount;
  }
  UpdateDataContext& ctx_;
  PositionWrites& writes_;
  std::string table_;
  std::string office_;
  std::map<std::string, Held> pos_;
};

}  // namespace tarvik::service::lapbul::updstep
