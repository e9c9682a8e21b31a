// Step 1 of the update-data phase: the off-balance positions of Form 01_1 that
// the loan, placement and written-off loan forms break down.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/update_carried.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_position_writes.h"

namespace tarvik::service::lapbul {
namespace {

struct KantorData {
  double longgar_tarik = 0;
  double pend_bunga_dlm_p = 0;
  double pend_bunga_dlm_penyelesaian = 0;
  double saldo_pokok = 0;
  double tgk_bunga_jenis10 = 0;
};

// Adds each office's sums of one grouped read; a failed read (counted) adds
// nothing. The reads scan their form whole (USE INDEX ()): through the office
// index a million-row form would be fetched row by row.
void Gather(UpdateDataContext& ctx, const std::string& sql, std::map<std::string, KantorData>& out,
            void (*add)(KantorData&, const database::Row&)) {
  auto rows = ctx.db->Query(sql);
  if (!rows) return;
  for (const auto& r : *rows) add(out[r["k"].Text()], r);
}

constexpr const char* kInterest = "CASE WHEN kualitas > 2 THEN tgk_bunga ELSE pend_bunga_dlm_p END";

// On a whole run, the loan form's sums of this step are read in one scan with
// the figures the later steps need of it, which they then take from the run
// rather than read the form again. False when not read so (a form lacking a
// column the later steps read is read for this step alone).
bool LoanFigures(UpdateDataContext& ctx, std::map<std::string, KantorData>& out) {
  if (!ctx.carry_figures) return false;
  std::vector<std::string> exprs = {"SUM(longgar_tarik)", std::string("SUM(") + kInterest + ")"};
  auto add = [&exprs](const std::vector<std::string>& more) { exprs.insert(exprs.end(), more.begin(), more.end()); };
  add(updstep::CleanupFigures("06"));
  add(updstep::LoanReconFigures(ctx));
  add(updstep::NominalFigures("06"));
  auto f = updstep::ReadFigures(ctx, "06", "sandi_kantor", exprs, true, true);
  std::vector<size_t> at;
  if (!f || !updstep::Locate(*f, {exprs[0], exprs[1]}, at)) return false;
  for (const auto& r : f->rows) {
    // As "sandi_kantor <> ''" leaves them out: no office, or only spaces.
    const std::string office = r[0].Text();
    if (r[0].IsNull() || office.find_first_not_of(' ') == std::string::npos) continue;
    out[office].longgar_tarik += r[at[0]].AsDouble();
    out[office].pend_bunga_dlm_p += r[at[1]].AsDouble();
  }
  return true;
}

}  // namespace

// The detail columns are summed as the clean-up rules of the next step leave
// them (interest in settlement of non-performing loans is their arrears; none
// for doubtful placements), so the positions match the final detail forms and
// a second run gives the same figures.
Status UpdateSaldoNominLbi201801_1(UpdateDataContext& ctx) {
  std::map<std::string, KantorData> totals;
  if (!LoanFigures(ctx, totals)) {
    Gather(ctx,
           "SELECT sandi_kantor AS k, SUM(longgar_tarik) AS a, SUM(" + std::string(kInterest) + ") AS b FROM " +
               ctx.Table("06") + " USE INDEX () WHERE sandi_kantor <> '' GROUP BY sandi_kantor",
           totals, [](KantorData& d, const database::Row& r) {
             d.longgar_tarik += r["a"].AsDouble();
             d.pend_bunga_dlm_p += r["b"].AsDouble();
           });
  }
  Gather(ctx,
         "SELECT sandi_kantor AS k, SUM(CASE WHEN kualitas > 1 THEN NULL ELSE pend_bunga_dlm_penyelesaian END) AS a "
         "FROM " +
             ctx.Table("05") + " USE INDEX () WHERE sandi_kantor <> '' GROUP BY sandi_kantor",
         totals, [](KantorData& d, const database::Row& r) { d.pend_bunga_dlm_penyelesaian += r["a"].AsDouble(); });
  Gather(ctx,
         "SELECT sandi_kantor AS k, SUM(saldo_pokok) AS a, SUM(CASE WHEN jenis = '10' THEN tgk_bunga ELSE 0 END) AS b "
         "FROM " +
             ctx.Table("15") + " USE INDEX () WHERE sandi_kantor <> '' GROUP BY sandi_kantor",
         totals, [](KantorData& d, const database::Row& r) {
           d.saldo_pokok += r["a"].AsDouble();
           d.tgk_bunga_jenis10 += r["b"].AsDouble();
         });

  // "000" is the bank: the sum of every office gathered, its own rows included.
  KantorData bank;
  for (const auto& [office, d] : totals) {
    bank.longgar_tarik += d.longgar_tarik;
    bank.pend_bunga_dlm_p += d.pend_bunga_dlm_p;
    bank.pend_bunga_dlm_penyelesaian += d.pend_bunga_dlm_penyelesaian;
    bank.saldo_pokok += d.saldo_pokok;
    bank.tgk_bunga_jenis10 += d.tgk_bunga_jenis10;
  }
  totals["000"] = bank;

  // Each position carries its figure in both columns.
  const std::vector<std::pair<const char*, double KantorData::*>> positions = {
      {kPosFasilitasKreditBelumDitarik, &KantorData::longgar_tarik},
      {kPosBungaDalamPenyelesaianKredit, &KantorData::pend_bunga_dlm_p},
      {kPosBungaDalamPenyelesaianPenempatan, &KantorData::pend_bunga_dlm_penyelesaian},
      {kPosKreditHapusBuku, &KantorData::saldo_pokok},
      {kPosBungaKreditHapusBuku, &KantorData::tgk_bunga_jenis10},
  };
  // Every office's positions in a few statements, not one per office.
  updstep::PositionWrites w(ctx, ctx.Table("01_1"), {"saldo_nomin", "jumlah"});
  for (const auto& [office, d] : totals) {
    for (const auto& [pos, figure] : positions) w.Set(office, pos, d.*figure);
  }
  w.Flush();
  return {};
}

}  // namespace tarvik::service::lapbul
