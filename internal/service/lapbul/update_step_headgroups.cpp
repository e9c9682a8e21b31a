// The head-group totals of Form 01 and the consolidated office "000" of the
// ledger forms, repeated between the other steps of the update-data phase.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "internal/service/lapbul/update_step_sql.h"

namespace tarvik::service::lapbul {

Status RekapHeadGroup123(UpdateDataContext& ctx, const std::string& office) {
  const std::string f01 = ctx.Table("01");
  // A deduction row ("-/-") holds a positive amount that lowers its group; a
  // row without a description counts in neither sum.
  std::string sql =
      "SELECT sandi_kantor, LEFT(sandi_pos, 1),"
      " SUM(CASE WHEN deskripsi NOT LIKE '%-/-%' THEN jumlah END),"
      " SUM(CASE WHEN deskripsi LIKE '%-/-%' THEN jumlah END)"
      " FROM " +
      f01 + " WHERE LEFT(sandi_pos, 1) IN ('1', '2', '3') AND sandi_pos NOT IN (?, ?, ?)";
  if (!office.empty()) sql += " AND sandi_kantor = ?";
  sql += " GROUP BY sandi_kantor, LEFT(sandi_pos, 1)";
  auto rows = office.empty() ? ctx.db->Query(sql, kPosAset, kPosLiabilitas, kPosEkuitas)
                             : ctx.db->Query(sql, kPosAset, kPosLiabilitas, kPosEkuitas, office);
  if (!rows) return Fail(rows.error());

  std::map<std::string, std::array<double, 3>> groups;
  for (const auto& r : *rows) {
    if (r[0].IsNull()) continue;
    const std::string g = r[1].Text();
    if (g.size() != 1 || g[0] < '1' || g[0] > '3') continue;
    auto& amounts = groups.try_emplace(r[0].Text(), std::array<double, 3>{0, 0, 0}).first->second;
    amounts[static_cast<size_t>(g[0] - '1')] = r[2].AsDouble() - r[3].AsDouble();
  }
  if (groups.empty()) return {};

  std::vector<updstep::PositionValue> heads;
  for (const auto& [k, a] : groups) {
    heads.push_back({k, kPosAset, a[0]});
    heads.push_back({k, kPosLiabilitas, a[1]});
    heads.push_back({k, kPosEkuitas, a[2]});
  }
  // All offices' heads or none: a reader never sees half the bank updated.
  auto tx = ctx.db->Begin();
  if (!tx) return Fail(tx.error());
  for (const auto& [sql, args] : updstep::PositionUpdates(f01, {"jumlah"}, "sandi_pos", heads)) {
    auto r = (*tx)->ExecV(sql, args);
    if (!r) return Fail(r.error());
  }
  if (auto st = (*tx)->Commit(); !st) return st;
  return {};
}

Status Lbi201802AggregateElimination(UpdateDataContext& ctx, const std::string& office) {
  if (office != updstep::kPusat) return {};
  const std::string f02 = ctx.Table("02");
  ctx.Write(updstep::ConsolidateSQL(f02, true));
  auto row = ctx.db->QueryRow(
      "SELECT SUM(CASE WHEN sandi_pos = ? THEN jumlah END),"
      " SUM(CASE WHEN sandi_pos = ? THEN jumlah END) FROM " +
          f02 + " WHERE sandi_kantor = '000'",
      kPosPendapatanAntarKantor, kPosBebanAntarKantor);
  // Without the two amounts there is nothing safe to eliminate.
  if (!row || !*row) return {};
  const double income = (**row)[0].AsDouble();
  const double expense = (**row)[1].AsDouble();
  if (std::abs(income - expense) < 1 && updstep::RoundHalfAway(income) != 0) {
    ctx.Write("UPDATE " + f02 + " SET jumlah = 0 WHERE sandi_kantor = '000' AND sandi_pos IN (?, ?)",
              kPosPendapatanAntarKantor, kPosBebanAntarKantor);
  }
  return {};
}

Status SetKantorGabungan(UpdateDataContext& ctx) {
  for (const char* suffix : {"01", "01_1", "02"}) {
    auto r = ctx.db->Exec(updstep::ConsolidateSQL(ctx.Table(suffix), false));
    if (!r) return Fail(r.error());
  }
  return {};
}

}  // namespace tarvik::service::lapbul
