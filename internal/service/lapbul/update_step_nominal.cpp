// Steps 4 to 8: the nominal balances (saldo_nomin) of Form 01 from the detail
// forms, so that the difference columns compare each reported amount with what
// the detail rows support.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "internal/service/lapbul/update_step_sql.h"

namespace tarvik::service::lapbul {
namespace {

using updstep::kPusat;
using updstep::SumOr0;

struct NominalSource {
  const char* table;   // suffix of the detail form's table
  const char* column;  // summed column
  const char* pos;     // Form 01 position
  const char* office;  // office column of the detail form
};

// Order matters only for the running totals of "000"; each row is one grouped read.
const std::vector<NominalSource>& NominalSources() {
  // clang-format off
  static const std::vector<NominalSource> rows = {
      {"05", "jumlah", kPosPenempatanBankLain, "sandi_kantor"},
      {"05", "cad_kerugian_penurunan", kPosCkpnPenempatan, "sandi_kantor"},
      {"06", "baki_debet", kPosKreditBakiDebet, "sandi_kantor"},
      {"06", "provisi_belum_diamor", kPosKreditProvisi, "sandi_kantor"},
      {"06", "biaya_trans_blm_diamor", kPosKreditBiayaTransaksi, "sandi_kantor"},
      {"06", "pend_bunga_ditguhkan", kPosKreditBungaDitangguhkan, "sandi_kantor"},
      {"06", "cad_kerugian_restruk", kPosKreditCadanganRestrukturisasi, "sandi_kantor"},
      {"06", "cad_kerugian_penurunan", kPosCkpnKredit, "sandi_kantor"},
      {"07", "jumlah", kPosAyda, "sandi_kantor"},
      {"09", "jumlah", kPosAsetLainLain, "sandi_kantor"},
      {"10", "jumlah", kPosLiabilitasSegera, "sandi_kantor"},
      {"11", "nominal", kPosTabungan, "sandi_kantor"},
      {"11", "biaya_transaksi", kPosTabunganBiayaTransaksi, "sandi_kantor"},
      {"12", "nominal", kPosDeposito, "sandi_kantor"},
      {"12", "biaya_transaksi", kPosDepositoBiayaTransaksi, "sandi_kantor"},
      {"13", "nominal", kPosSimpananBankLain, "sandi_kantor"},
      {"13", "biaya_transaksi", kPosSimpananBankLainBiayaTransaksi, "sandi_kantor"},
      {"17", "jumlah", kPosProperti, "sandi_kantor"},
      {"00_7", "baki_debet", kPosPinjamanDiterima, "kode_kantor"},
      {"00_7", "biaya_trans_belum_diamort", kPosPinjamanDiterimaBiayaTransaksi, "kode_kantor"},
      {"00_7", "diskonto_belum_diamortisasi", kPosPinjamanDiterimaDiskonto, "kode_kantor"},
      {"14", "jumlah", kPosLiabilitasLainLain, "sandi_kantor"},
  };
  // clang-format on
  return rows;
}

constexpr const char* kStaleSavings = "NOT (jumlah <=> nominal - biaya_transaksi)";

// The sums one grouped read of a form gives: its columns, and for the loan
// form the loans whose net amount is stale.
std::vector<std::string> GroupFigures(const std::vector<const NominalSource*>& g, bool count_netto) {
  std::vector<std::string> out;
  for (const auto* src : g) out.push_back("SUM(" + database::Quote(src->column) + ")");
  if (count_netto) out.push_back(updstep::StaleBakiDebetNetto());
  return out;
}

// The nominal balances by office and position, and, when the loan form's
// scan counted them, the loans whose net amount is stale.
struct NominalValues {
  std::map<std::string, std::map<std::string, double>> by_office;
  std::optional<int64_t> stale_netto;
};

// The sources read together: one scan per form and office column.
std::vector<std::vector<const NominalSource*>> NominalGroups() {
  std::vector<std::vector<const NominalSource*>> groups;
  for (const auto& src : NominalSources()) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return std::string_view(g.front()->table) == src.table && std::string_view(g.front()->office) == src.office;
    });
    if (it == groups.end())
      groups.push_back({&src});
    else
      it->push_back(&src);
  }
  return groups;
}

NominalValues ReadNominalValues(UpdateDataContext& ctx) {
  NominalValues out;
  auto& values = out.by_office;
  for (const auto& k : ctx.offices) values[k];
  values[kPusat];

  // Loans whose net amount is not what their columns give, counted in the
  // scan that sums Form 06 (over every row, whatever its office): when there
  // are none, the net amounts need no pass of their own.
  using Figures = updstep::CarriedFigures;
  auto take = [&](const std::vector<const NominalSource*>& g, const Figures& f, const std::vector<size_t>& at,
                  bool count_netto) {
    std::vector<double> total(g.size(), 0);
    if (count_netto) out.stale_netto = 0;
    for (const auto& r : f.rows) {
      if (count_netto) *out.stale_netto += r[at.back()].AsInt();
      const std::string office = r[0].Text();
      // As the server compares codes: "000 " is the head office too.
      if (office.find_first_not_of(' ') == std::string::npos ||
          office.substr(0, office.find_last_not_of(' ') + 1) == kPusat) {
        continue;
      }
      for (size_t i = 0; i < g.size(); ++i) {
        const double sum = r[at[i]].AsDouble();
        values[office][g[i]->pos] = sum;
        total[i] += sum;
      }
    }
    for (size_t i = 0; i < g.size(); ++i) values[kPusat][g[i]->pos] = total[i];
  };
  // A whole-form scan, or the figures an earlier step of the run read of it.
  // "000" and rows without an office are read too, and passed over above.
  auto sum_rows = [&](const std::vector<const NominalSource*>& g, bool count_netto, bool expected) {
    const auto exprs = GroupFigures(g, count_netto);
    std::vector<size_t> at;
    auto f = updstep::Figures(ctx, g.front()->table, g.front()->office, exprs, expected);
    if (!f || !updstep::Locate(*f, exprs, at)) return false;
    take(g, *f, at, count_netto);
    return true;
  };
  // One scan per form for all its sums: a million-row form read once, not six
  // times. A form whose merged read fails is read column by column, so that
  // an unreadable column leaves only its own position as it was.
  for (const auto& g : NominalGroups()) {
    if (g.size() > 1 && sum_rows(g, std::string_view(g.front()->table) == "06", true)) continue;
    // An unreadable source leaves the position as it was, "000" included.
    for (const auto* src : g) sum_rows({src}, false, false);
  }

  // Form 00.06 has no office: the capital is the whole bank's, shown at the head office too.
  const std::string f00_6 = ctx.Table("00_6");
  for (const auto& [jenis, pos] : {std::pair{"02", kPosModalJenis02}, std::pair{"03", kPosModalJenis03}}) {
    const double sum = SumOr0(ctx, "SELECT SUM(jumlah) FROM " + f00_6 + " WHERE jenis_modal = ?", jenis);
    values[kPusat][pos] = sum;
    if (auto it = values.find("001"); it != values.end()) it->second[pos] = sum;
  }
  return out;
}

void WriteSaldoNomin(UpdateDataContext& ctx, const std::map<std::string, std::map<std::string, double>>& values) {
  updstep::PositionWrites w(ctx, ctx.Table("01"), {"saldo_nomin"});
  for (const auto& [office, positions] : values) {
    for (const auto& [pos, v] : positions) w.Set(office, pos, v);
  }
  w.Flush();
}

}  // namespace

std::vector<std::string> updstep::NominalFigures(const std::string& suffix) {
  std::vector<const NominalSource*> g;
  for (const auto& src : NominalSources()) {
    if (suffix == src.table) g.push_back(&src);
  }
  // Not the stale net amounts: the clean-up rules leave none, and the
  // first step's scan would evaluate them twice.
  return GroupFigures(g, false);
}

std::string updstep::StaleSavings() { return "SUM(" + std::string(kStaleSavings) + ")"; }

std::vector<std::string> updstep::SavingsFigures() {
  auto out = NominalFigures("11");
  out.push_back(StaleSavings());
  return out;
}

Status EliminasiLainnya(UpdateDataContext& ctx) {
  const std::string f14_1 = ctx.Table("14_1");
  auto rows = ctx.db->Query("SELECT sandi_kantor, SUM(jumlah) FROM " + ctx.Table("14") +
                                " WHERE sandi_kantor <> '' AND sandi_pos = ? GROUP BY sandi_kantor",
                            kPosLiabilitasLainnyaLainLain);
  if (!rows) return Fail(rows.error());
  updstep::PositionWrites w(ctx, f14_1, {"jumlah"}, "uraian");
  double total = 0;
  for (const auto& r : *rows) {
    const std::string office = r[0].Text();
    const double sum = r[1].AsDouble();
    w.Set(office, "Lainnya", sum);
    // "000" is rebuilt from the branches below, whatever Form 14 holds for it.
    if (office != kPusat) total += sum;
  }
  w.Set(kPusat, "Lainnya", total);
  w.Flush();
  return {};
}

Status BulkUpdateSaldoNominForm01All(UpdateDataContext& ctx) {
  // Half a million savings rows: only those that differ are written, and
  // none when the clean-up made every amount current and no booking of the
  // reconciliation changed a row since.
  const auto stale = updstep::CarriedTotal(ctx, "11", updstep::StaleSavings());
  if (stale != 0.0) {
    updstep::UpdateChanged(ctx, "11", "jumlah = nominal - biaya_transaksi", kStaleSavings, stale);
    updstep::Forget(ctx, "11", {"jumlah"});
  }

  const auto nominal = ReadNominalValues(ctx);
  WriteSaldoNomin(ctx, nominal.by_office);

  if (!nominal.stale_netto || *nominal.stale_netto > 0) updstep::UpdateBakiDebetNetto(ctx);
  ctx.Write("UPDATE " + ctx.Table("00_7") +
            " SET baki_debet_netto = COALESCE(baki_debet, 0) - COALESCE(diskonto_belum_diamortisasi, 0)"
            " - COALESCE(biaya_trans_belum_diamort, 0)");
  return {};
}

Status AggregatePusat2101(UpdateDataContext& ctx) {
  const std::string f01 = ctx.Table("01");
  const double sum = updstep::BranchSum(ctx, f01, kPosLiabilitasSegera);
  auto r = ctx.db->Exec("UPDATE " + f01 + " SET saldo_nomin = ? WHERE sandi_kantor = '000' AND sandi_pos = ?", sum,
                        kPosLiabilitasSegera);
  if (!r) return Fail(r.error());
  return {};
}

Status UpdateAsetTetap(UpdateDataContext& ctx) {
  const std::string f01 = ctx.Table("01");
  const std::string f08 = ctx.Table("08");
  // Asset class: the three-digit jenis_aset divided by 100, rounded down. A row
  // with a null accumulation column adds nothing to the accumulation sums.
  const std::string figures =
      "SUM(CASE WHEN FLOOR(jenis_aset / 100) = 1 THEN biaya_perolehan END),"
      " SUM(CASE WHEN FLOOR(jenis_aset / 100) = 1 THEN akum_penyusutan + akum_kerugian_penurunan_nilai END),"
      " SUM(CASE WHEN FLOOR(jenis_aset / 100) = 2 THEN biaya_perolehan END),"
      " SUM(CASE WHEN FLOOR(jenis_aset / 100) = 2 THEN akum_penyusutan + akum_kerugian_penurunan_nilai END)"
      " FROM " +
      f08;
  static const char* const kPositions[4] = {kPosAsetTetap, kPosAkumPenyusutanAsetTetap, kPosInventaris,
                                            kPosAkumPenyusutanInventaris};
  // The branches' sums in one grouped read, by office as the server compares
  // codes; "000" has the sum over the branches, read whole so it is exact.
  std::map<std::string, database::Row> by_office;
  if (auto rows = ctx.db->Query("SELECT sandi_kantor, " + figures +
                                " WHERE sandi_kantor <> '000' AND "
                                "sandi_kantor <> '' GROUP BY sandi_kantor")) {
    for (auto& r : *rows) {
      if (!r[0].IsNull()) by_office.emplace(CollationKey(r[0].Text()), std::move(r));
    }
  }
  const auto pusat = ctx.db->QueryRow("SELECT " + figures + " WHERE sandi_kantor <> '000' AND sandi_kantor <> ''");
  updstep::PositionWrites w(ctx, f01, {"saldo_nomin"});
  for (const auto& office : ctx.offices) {
    if (ctx.Cancelled()) {
      w.Flush();
      return Fail(updstep::CancelledError());
    }
    const database::Row* row = nullptr;
    size_t first = 0;
    if (office == kPusat) {
      if (pusat && *pusat) row = &**pusat;
    } else if (auto it = by_office.find(CollationKey(office)); it != by_office.end()) {
      row = &it->second;
      first = 1;
    }
    for (size_t i = 0; i < 4; ++i) w.Set(office, kPositions[i], row ? (*row)[first + i].AsDouble() : 0);
  }
  w.Flush();
  return {};
}

Status Update3105010000(UpdateDataContext& ctx) {
  const std::string f01 = ctx.Table("01");
  const double sum = SumOr0(ctx, "SELECT SUM(jumlah) FROM " + f01 + " WHERE sandi_pos = ?", kPosSaldoLabaTahunLalu);
  auto r = ctx.db->Exec("UPDATE " + f01 + " SET saldo_nomin = ? WHERE sandi_kantor = '000' AND sandi_pos = ?", sum,
                        kPosSaldoLabaTahunLalu);
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace tarvik::service::lapbul
