// The profit-and-loss roll-ups of Form 02, the year's profit carried into Form
// 01, and the inter-office eliminations of the consolidated office "000".
#include <string>
#include <vector>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "internal/service/lapbul/update_laba_rugi.h"
#include "internal/service/lapbul/update_step_sql.h"

namespace tarvik::service::lapbul {
namespace {

using updstep::OfficePositions;

// The lines of "000" that the office roll-up takes from the branches after its totals.
const std::vector<std::string>& PusatFromBranches() {
  static const std::vector<std::string> list = {"4101020200", "4299000000", kPosBebanOperasional,
                                                "5106019900", "5106039900", "5106060000"};
  return list;
}

}  // namespace

// `all`: every office's rows read before the first office, or null to read the office's own.
Status Lbi201802ComplexRekap(UpdateDataContext& ctx, const std::string& office, updstep::RollUpWrites& w,
                             const updstep::LedgerRows* all) {
  const std::string f02 = ctx.Table("02");
  OfficePositions p(ctx, w.form02, f02, office);
  // Nothing read, nothing to roll up: writing zeros would wipe the office.
  if (all) {
    p.Load(*all);
  } else if (!p.Load()) {
    return {};
  }
  updstep::RekapLabaRugi(ctx, p, {.carry_to_form01 = true}, w);
  if (office == updstep::kPusat) {
    for (const auto& pos : PusatFromBranches()) p.Set(pos, updstep::BranchSumAfter(ctx, w.form02, f02, pos, office));
  }
  return {};
}

Status Lbi201802ComplexRekap(UpdateDataContext& ctx, const std::string& office) {
  updstep::RollUpWrites w(ctx);
  auto st = Lbi201802ComplexRekap(ctx, office, w, nullptr);
  w.Flush();
  return st;
}

Status Lbi201802ComplexRekapAll(UpdateDataContext& ctx) {
  updstep::RollUpWrites w(ctx);
  updstep::LedgerRows all;
  if (!all.Load(ctx, ctx.Table("02"))) return {};
  auto st = RunKantorJob(ctx, ctx.Table("02"),
                         [&](const std::string& office) { return Lbi201802ComplexRekap(ctx, office, w, &all); });
  // What the offices before a stop or failure computed is written as it was
  // statement by statement.
  w.Flush();
  return st;
}

Status EliminasiPendapatanBeban(UpdateDataContext& ctx) {
  updstep::RollUpWrites w(ctx);
  OfficePositions p(ctx, w.form02, ctx.Table("02"), updstep::kPusat);
  if (!p.Load()) return {};
  if (updstep::RoundHalfAway(p.Get(kPosPendapatanAntarKantor)) != 0 ||
      updstep::RoundHalfAway(p.Get(kPosBebanAntarKantor)) != 0) {
    p.SetAll({kPosPendapatanAntarKantor, kPosBebanAntarKantor}, 0);
  }
  updstep::RekapLabaRugi(ctx, p,
                         {.lines = {kPosPendapatanNonOperasional, kPosBebanNonOperasional, kPosLabaNonOperasional}}, w);
  w.Flush();
  return {};
}

Status RekapEliminasiLbi01(UpdateDataContext& ctx) {
  const std::string f01 = ctx.Table("01");
  ctx.Write(updstep::ConsolidateSQL(f01, false));

  auto row = ctx.db->QueryRow(
      "SELECT SUM(CASE WHEN sandi_pos = ? THEN jumlah END),"
      " SUM(CASE WHEN sandi_pos = ? THEN jumlah END) FROM " +
          f01 + " WHERE sandi_kantor = '000'",
      kPosAntarKantorAset, kPosAntarKantorLiabilitas);
  if (row && *row &&
      (updstep::RoundHalfAway((**row)[0].AsDouble()) != 0 || updstep::RoundHalfAway((**row)[1].AsDouble()) != 0)) {
    ctx.Write("UPDATE " + f01 + " SET jumlah = 0 WHERE sandi_kantor = '000' AND sandi_pos IN (?, ?)",
              kPosAntarKantorAset, kPosAntarKantorLiabilitas);
    ctx.Write("UPDATE " + f01 + " SET jumlah = ROUND(jumlah) WHERE sandi_kantor <> '000' AND sandi_pos IN (?, ?)",
              kPosAntarKantorAset, kPosAntarKantorLiabilitas);
  }

  ctx.Write("UPDATE " + f01 + " t JOIN (SELECT sandi_kantor, COALESCE(SUM(jumlah), 0) AS s FROM " + ctx.Table("09") +
                " WHERE sandi_kantor <> '' GROUP BY sandi_kantor) x ON t.sandi_kantor = x.sandi_kantor"
                " SET t.saldo_nomin = x.s WHERE t.sandi_pos = ?",
            kPosAsetLainLain);

  // Unlike RekapHeadGroup123: an office without rows in a group keeps its head,
  // and a row without a description counts positive.
  for (const auto& [group, head] :
       {std::pair{"1", kPosAset}, std::pair{"2", kPosLiabilitas}, std::pair{"3", kPosEkuitas}}) {
    ctx.Write("UPDATE " + f01 +
                  " t JOIN (SELECT sandi_kantor, COALESCE(SUM(CASE WHEN deskripsi LIKE '%-/-%' THEN -jumlah"
                  " ELSE jumlah END), 0) AS s FROM " +
                  f01 +
                  " WHERE LEFT(sandi_pos, 1) = ? AND sandi_pos <> ? AND sandi_kantor IS NOT NULL"
                  " GROUP BY sandi_kantor) x ON t.sandi_kantor = x.sandi_kantor"
                  " SET t.jumlah = x.s WHERE t.sandi_pos = ?",
              group, head, head);
  }
  return {};
}

}  // namespace tarvik::service::lapbul
