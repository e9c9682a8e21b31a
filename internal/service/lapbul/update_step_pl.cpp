// The profit-and-loss roll-ups of Form 02, the year's profit carried into Form
// 01, and the inter-office eliminations of the consolidated office "000".
#include <string>
#include <vector>

#include "internal/service/lapbul/update_data_steps.h"
#include "internal/service/lapbul/update_step_sql.h"

namespace tarvik::service::lapbul {
namespace updstep {

const std::vector<std::string>& List4100() {
  static const std::vector<std::string> list = {
      "4101010100", "4101010201", "4101010202", "4101010203", "4101010204", "4101010301",
      "4101010302", "4101020100", "4101020200", "4101030100", "4101030201", "4101030202",
      "4101040000", "4102010000", "4102020000", "4102030000", "4102040000", "4102050000",
      "4102060000", "4102070000", "4201020000", "4203000000", "4202020000", "4102990000",
  };
  return list;
}

// Also in List4100: subtracting them twice makes them count negatively.
const std::vector<std::string>& Deduction4100() {
  static const std::vector<std::string> list = {"4101030201", "4101030202", "4101040000"};
  return list;
}

const std::vector<std::string>& List4200() {
  static const std::vector<std::string> list = {"4201010000", "4202010000", "4204000000", "4205000000",
                                                "4299000000"};
  return list;
}

const std::vector<std::string>& Except5100() {
  static const std::vector<std::string> list = {"5100000000"};
  return list;
}

const std::vector<std::string>& Except5200() {
  static const std::vector<std::string> list = {"5200000000", "5201020000", "5202020000"};
  return list;
}

}  // namespace updstep

using updstep::OfficePositions;

Status Lbi201802ComplexRekap(UpdateDataContext& ctx, const std::string& office) {
  const std::string f02 = ctx.Table("02");
  const std::string f01 = ctx.Table("01");
  OfficePositions p(ctx, f02, office);
  // Nothing read, nothing to roll up: writing zeros would wipe the office.
  if (!p.Load()) return {};

  p.Set("4100000000", p.Sum(updstep::List4100()) - 2 * p.Sum(updstep::Deduction4100()));
  p.Set("4200000000", p.Sum(updstep::List4200()));
  p.Set("5100000000", p.SumPrefix("51", updstep::Except5100()) + p.Get("5201020000") + p.Get("5202020000"));
  p.Set("5200000000", p.SumPrefix("52", updstep::Except5200()));
  p.Set("3104040100", p.Get("4100000000") - p.Get("5100000000"));
  p.Set("3104040200", p.Get("4200000000") - p.Get("5200000000"));
  p.Set("3104040300", p.Get("3104040100") + p.Get("3104040200"));
  p.SetAll({"3104040400", "3104040600"}, p.Get("3104040100") + p.Get("3104040200") - p.Get("5300000000") +
                                          p.Get("4400000000") - p.Get("5400000000"));

  const bool pusat = office == updstep::kPusat;
  const double laba =
pusat ? updstep::BranchSum(ctx, f01, "3105020000") : p.Get("3104040400");
  ctx.Write(
               "UPDATE " + f01 + " SET saldo_nomin = ?, jumlah = ? WHERE sandi_kantor = ? AND sandi_pos = '3105020000'",
               laba, laba, office);

  if (pusat) {
    for (const char* pos : {"4101020200", "4299000000", "5100000000", "5106019900", "5106039900", "5106060000"}) {
      p.Set(pos, updstep::BranchSum(ctx, f02, pos));
    }
  }
  return {};
}

Status EliminasiPendapatanBeban(UpdateDataContext& ctx) {
  OfficePositions p(ctx, ctx.Table("02"), updstep::kPusat);
  if (!p.Load()) return {};
  if (updstep::RoundHalfAway(p.Get("4204000000")) != 0 || updstep::RoundHalfAway(p.Get("5203000000")) != 0) {
    p.SetAll({"4204000000", "5203000000"}, 0);
  }
  const double pendapatan = p.Sum(updstep::List4200());
  p.Set("4200000000", pendapatan);
  const double beban = p.SumPrefix("52", updstep::Except5200());
  p.Set("5200000000", beban);
  p.Set("3104040200", pendapatan - beban);
  return {};
}

Status RekapEliminasiLbi01(UpdateDataContext& ctx) {
  const std::string f01 = ctx.Table("01");
  ctx.Write(updstep::ConsolidateSQL(f01, false));

  auto row = ctx.db->QueryRow("SELECT SUM(CASE WHEN sandi_pos = '1204000000' THEN jumlah END),"
                              " SUM(CASE WHEN sandi_pos = '2203000000' THEN jumlah END) FROM " +
                              f01 + " WHERE sandi_kantor = '000'");
  if (row && *row &&
      (updstep::RoundHalfAway((**row)[0].AsDouble()) != 0 || updstep::RoundHalfAway((**row)[1].AsDouble()) != 0)) {
    ctx.Write("UPDATE " + f01 +
                          " SET jumlah = 0 WHERE sandi_kantor = '000' AND sandi_pos IN ('1204000000', '2203000000')");
    ctx.Write("UPDATE " + f01 +
                          " SET jumlah = ROUND(jumlah) WHERE sandi_kantor <> '000'"
                          " AND sandi_pos IN ('1204000000', '2203000000')");
  }

  ctx.Write("UPDATE " + f01 + " t JOIN (SELECT sandi_kantor, COALESCE(SUM(jumlah), 0) AS s FROM " +
                        ctx.Table("09") +
                        " WHERE sandi_kantor <> '' GROUP BY sandi_kantor) x ON t.sandi_kantor = x.sandi_kantor"
                        " SET t.saldo_nomin = x.s WHERE t.sandi_pos = '1299000000'");

  // Unlike RekapHeadGroup123: an office without rows in a group keeps its head,
  // and a row without a description counts positive.
  for (const auto& [group, head] : {std::pair{"1", "1000000000"}, std::pair{"2", "2000000000"},
                                    std::pair{"3", "3000000000"}}) {
    ctx.Write(
                 "UPDATE " + f01 +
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
