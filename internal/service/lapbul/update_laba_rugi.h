// The roll-up of the profit and loss (Form 02): which lines sum into which
// total, written once and applied by every step of the update-data phase that
// rebuilds the totals, whatever else differs between them.
#pragma once

#include <string>
#include <vector>

#include "internal/service/lapbul/update_position_writes.h"

namespace tarvik::service::lapbul {
struct UpdateDataContext;
}  // namespace tarvik::service::lapbul

namespace tarvik::service::lapbul::updstep {

class OfficePositions;

// What a roll-up over the offices writes: Form 02's totals, and Form 01's
// current-year profit (saldo_nomin and jumlah). Written out when a read of the
// branches needs them and at the end of the step.
struct RollUpWrites {
  explicit RollUpWrites(UpdateDataContext& ctx);
  PositionWrites form02;
  PositionWrites form01;
  // Both tables' gathered values; false when a statement failed (counted).
  bool Flush();
};

// `factor` times the sum of `lines`, or of every line beginning with `prefix`
// other than `except`.
struct LabaRugiTerm {
  double factor = 1;
  std::vector<std::string> lines;
  std::string prefix;
  std::vector<std::string> except;
};

// A total line: every code of `targets` gets the sum of the terms.
struct LabaRugiLine {
  std::vector<std::string> targets;
  std::vector<LabaRugiTerm> terms;
  bool profit = false;  // one of the profit lines, which "000" may take from the branches
};

// The totals in the order they are rebuilt; a term naming a total reads the
// value this order gave it.
const std::vector<LabaRugiLine>& LabaRugiRule();

// The operating-income lines that count negatively in their total, and that the
// ledger form reports unsigned.
const std::vector<std::string>& PengurangPendapatanOperasional();

// What differs between the steps that roll the profit and loss up.
struct LabaRugiPass {
  // Only the totals whose first target is listed; empty: every total.
  std::vector<std::string> lines;
  // Each total rounded to a whole number before it is written and read on.
  bool whole_numbers = false;
  // The profit lines of "000" are the sums of the branches' rows of the line
  // (the first target's), not the rule over "000"'s own lines.
  bool pusat_profit_from_branches = false;
  // Form 01's current-year profit of the office set (both saldo_nomin and
  // jumlah) to its net profit; "000" gets the branches' Form 01 profit.
  bool carry_to_form01 = false;
};

// Rebuilds the totals of the office `p` holds (loaded, its writes going to
// `w.form02`) and gives each to its rows: a total without a row is not written,
// and later totals still read its value. Failed statements are counted in the
// run's writes.
void RekapLabaRugi(UpdateDataContext& ctx, OfficePositions& p, const LabaRugiPass& pass, RollUpWrites& w);

// Sum of one position of a ledger table over the branch offices, once the
// values `w` holds for offices other than `office` are written.
double BranchSumAfter(UpdateDataContext& ctx, PositionWrites& w, const std::string& table, const std::string& pos,
                      const std::string& office);

}  // namespace tarvik::service::lapbul::updstep
