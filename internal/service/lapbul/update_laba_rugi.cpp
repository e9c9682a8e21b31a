/*
 * Rebuilds the profit-and-loss totals of one office from a fixed table of rules. RekapLabaRugi
 * walks the rules in order, gives each result to the office's OfficePositions and remembers it, so
 * that a later total is computed from the fresh figure. Where "000" takes its profit from the
 * branches, the pending writes of other offices are flushed first, because that sum is read from
 * the database. Callers therefore roll up the branches before "000" and flush RollUpWrites at the
 * end.
 */
#include "internal/service/lapbul/update_laba_rugi.h"

#include <algorithm>
#include <map>
#include <utility>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/update_step_sql.h"

namespace tarvik::service::lapbul::updstep {

namespace {

// The empty prefix marks a term as a plain list of lines; RekapLabaRugi sums by prefix only when
// it is set.
LabaRugiTerm Times(double factor, std::vector<std::string> lines) { return {factor, std::move(lines), "", {}}; }
LabaRugiTerm Add(std::vector<std::string> lines) { return Times(1, std::move(lines)); }
LabaRugiTerm Sub(std::vector<std::string> lines) { return Times(-1, std::move(lines)); }
// Every line beginning with `prefix`, other than `except`.
LabaRugiTerm AddBeginningWith(std::string prefix, std::vector<std::string> except) {
  return {1, {}, std::move(prefix), std::move(except)};
}

}  // namespace

const std::vector<std::string>& PengurangPendapatanOperasional() {
  static const std::vector<std::string> list = {"4101030201", "4101030202", "4101040000"};
  return list;
}

const std::vector<LabaRugiLine>& LabaRugiRule() {
  static const std::vector<LabaRugiLine> rule = [] {
    // The deductions are also members of the list: taken off twice, they count negatively.
    const std::vector<std::string> pendapatan_operasional = {
        "4101010100", "4101010201", "4101010202", "4101010203", "4101010204", "4101010301",
        "4101010302", "4101020100", "4101020200", "4101030100", "4101030201", "4101030202",
        "4101040000", "4102010000", "4102020000", "4102030000", "4102040000", "4102050000",
        "4102060000", "4102070000", "4201020000", "4203000000", "4202020000", kPosPendapatanOperasionalLainnya,
    };
    const std::vector<std::string> pendapatan_non_operasional = {"4201010000", "4202010000", kPosPendapatanAntarKantor,
                                                                 "4205000000", "4299000000"};
    // Two 52 expense lines belong to the operating expenses.
    const std::string beban_52_operasional[] = {"5201020000", "5202020000"};
    const bool profit = true;
    // The order is binding: a total must stand below every total its terms name, or it would be
    // computed from the old stored value. With 4101030201 at 100, the first rule adds 100 and then
    // takes off 200, leaving -100.
    return std::vector<LabaRugiLine>{
        {{kPosPendapatanOperasional}, {Add(pendapatan_operasional), Times(-2, PengurangPendapatanOperasional())}},
        {{kPosPendapatanNonOperasional}, {Add(pendapatan_non_operasional)}},
        {{kPosBebanOperasional},
         {AddBeginningWith("51", {kPosBebanOperasional}), Add({beban_52_operasional[0]}),
          Add({beban_52_operasional[1]})}},
        {{kPosBebanNonOperasional},
         {AddBeginningWith("52", {kPosBebanNonOperasional, beban_52_operasional[0], beban_52_operasional[1]})}},
        {{kPosLabaOperasional}, {Add({kPosPendapatanOperasional}), Sub({kPosBebanOperasional})}, profit},
        {{kPosLabaNonOperasional}, {Add({kPosPendapatanNonOperasional}), Sub({kPosBebanNonOperasional})}, profit},
        {{kPosLabaSebelumPajak}, {Add({kPosLabaOperasional}), Add({kPosLabaNonOperasional})}, profit},
        {{kPosLabaBersih, kPosTotalLabaKomprehensif},
         {Add({kPosLabaSebelumPajak}), Sub({kPosTaksiranPajak}), Add({kPosPendapatanPajakTangguhan}),
          Sub({kPosBebanPajakTangguhan})},
         profit},
    };
  }();
  return rule;
}

RollUpWrites::RollUpWrites(UpdateDataContext& ctx)
    : form02(ctx, ctx.Table("02")), form01(ctx, ctx.Table("01"), {"saldo_nomin", "jumlah"}) {}

bool RollUpWrites::Flush() {
  // Form 02's result is kept first so that a failure there does not short-circuit the flush of
  // Form 01.
  const bool ok = form02.Flush();
  return form01.Flush() && ok;
}

double BranchSumAfter(UpdateDataContext& ctx, PositionWrites& w, const std::string& table, const std::string& pos,
                      const std::string& office) {
  // The office's own values wait: the branches' sum leaves "000" out.
  if (w.HoldsOtherThan(office)) w.Flush();
  return BranchSum(ctx, table, pos);
}

void RekapLabaRugi(UpdateDataContext& ctx, OfficePositions& p, const LabaRugiPass& pass, RollUpWrites& w) {
  const std::string f02 = ctx.Table("02");
  const bool pusat = p.Office() == kPusat;
  // A total's value as rebuilt, whether or not the office has a row for it.
  std::map<std::string, double> rebuilt;
  auto value = [&](const std::string& pos) {
    // The rebuilt figure wins over the office's row, which matters for a total that has no row to
    // hold it.
    auto it = rebuilt.find(pos);
    return it == rebuilt.end() ? p.Get(pos) : it->second;
  };

  for (const auto& line : LabaRugiRule()) {
    const std::string& first = line.targets.front();
    // A total left out here is not in `rebuilt`, so later totals that name it read the office's
    // stored row.
    if (!pass.lines.empty() && std::find(pass.lines.begin(), pass.lines.end(), first) == pass.lines.end()) continue;
    double v = 0;
    if (line.profit && pusat && pass.pusat_profit_from_branches) {
      // All targets of the line get the branch sum of its first target.
      v = BranchSumAfter(ctx, w.form02, f02, first, p.Office());
    } else {
      for (const auto& term : line.terms) {
        // `except` names the total itself where it shares the prefix; otherwise each rerun would
        // add the old total to the new one.
        double s = term.prefix.empty() ? 0 : p.SumPrefix(term.prefix, term.except);
        for (const auto& pos : term.lines) s += value(pos);
        v += term.factor * s;
      }
    }
    // Rounding comes before the value is stored, so later totals add up from the shown figures:
    // income 10.6 and expense 5.4 give 11 - 5 = 6, not 5.2 rounded to 5.
    if (pass.whole_numbers) v = RoundHalfAway(v);
    p.SetAll(line.targets, v);
    for (const auto& t : line.targets) rebuilt[t] = v;
  }

  if (!pass.carry_to_form01) return;
  const std::string f01 = ctx.Table("01");
  const double laba =
      pusat ? BranchSumAfter(ctx, w.form01, f01, kPosLabaTahunBerjalan, p.Office()) : value(kPosLabaBersih);
  w.form01.Set(p.Office(), kPosLabaTahunBerjalan, laba);
}

}  // namespace tarvik::service::lapbul::updstep
