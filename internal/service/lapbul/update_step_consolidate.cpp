// The closing steps of the update-data phase: the profit-and-loss
// consolidation in whole numbers, the balance check with its audited booking,
// the difference columns, the detail flags; and the registration of steps 4 to
// 29 in the phase's step table.
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "internal/service/lapbul/update_laba_rugi.h"
#include "internal/service/lapbul/update_step_sql.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

using updstep::kPusat;
using updstep::OfficePositions;

struct KantorSaldo {
  double aset = 0;
  double liab = 0;
  double ekuitas = 0;
};

struct WantedIndex {
  const char* suffix;
  const char* name;
  std::vector<std::string> columns;
};

// The per-office and per-position statements of the phase; without these each
// of them scans its whole table, hundreds of times per run on a large bank.
const std::vector<WantedIndex>& WantedIndexes() {
  static const std::vector<WantedIndex> list = [] {
    std::vector<WantedIndex> out;
    for (const char* s : {"01", "01_1", "02", "09", "10", "14"}) {
      out.push_back({s, "idx_upd_kantor_pos", {"sandi_kantor", "sandi_pos"}});
      out.push_back({s, "idx_upd_pos", {"sandi_pos"}});
    }
    // Not the large detail forms (loans, savings, deposits): the phase reads
    // them whole, in grouped scans that an office index would only slow down,
    // and books onto their rows by id, so no account index is built for it.
    for (const char* s : {"05", "07", "08", "09_1", "14_1", "15", "17"}) {
      out.push_back({s, "idx_upd_kantor", {"sandi_kantor"}});
    }
    out.push_back({"00_7", "idx_upd_kantor", {"kode_kantor"}});
    return out;
  }();
  return list;
}

}  // namespace

void EnsureUpdateDataIndexes(UpdateDataContext& ctx) {
  // Leading columns of the indexes each table has, by index name.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> existing;
  // Index statements go to the bare handle: a missing index only costs time,
  // so its failure is logged rather than counted against the run.
  database::DB& bare = *ctx.db->Handle();
  database::ExpectFailures optional_indexes;
  auto rows = bare.Query(
      "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS"
      " WHERE TABLE_SCHEMA = ? AND LEFT(TABLE_NAME, ?) = ? ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX",
      ctx.pelaporan, static_cast<int64_t>(ctx.prefix.size() + 10), ctx.prefix + "_lbi_2018_");
  if (!rows) {
    logger::Printf("⚠️ [LAPBUL Update Data] Gagal membaca indeks tabel: %v", rows.error());
    return;
  }
  for (const auto& r : *rows) existing[r[0].Text()][r[1].Text()].push_back(r[2].Text());

  // The missing indexes of each table, added in one statement: every ALTER
  // costs a fixed time of its own, however small the table.
  std::map<std::string, std::vector<std::string>> missing;  // suffix → "ADD INDEX …" clauses
  for (const auto& want : WantedIndexes()) {
    const std::string raw = ctx.prefix + "_lbi_2018_" + want.suffix;
    auto table = existing.find(raw);
    if (table == existing.end()) continue;  // no such table in this report
    bool covered = false;
    for (const auto& [name, cols] : table->second) {
      if (cols.size() < want.columns.size()) continue;
      bool same = true;
      for (size_t i = 0; i < want.columns.size(); ++i) {
        same = same && text::ToLower(cols[i]) == want.columns[i];
      }
      covered = covered || same;
    }
    if (covered) continue;
    std::string cols;
    for (const auto& c : want.columns) cols += (cols.empty() ? "" : ", ") + database::Quote(c);
    missing[want.suffix].push_back("ADD INDEX " + database::Quote(want.name) + " (" + cols + ")");
  }
  for (const auto& [suffix, clauses] : missing) {
    std::string all;
    for (const auto& c : clauses) all += (all.empty() ? "" : ", ") + c;
    if (bare.Exec("ALTER TABLE " + ctx.Table(suffix) + " " + all)) continue;
    // A table without a column (an older template) simply stays without that
    // index; the others are added one by one.
    for (const auto& c : clauses) {
      auto r = bare.Exec("ALTER TABLE " + ctx.Table(suffix) + " " + c);
      if (!r) logger::Printf("⚠️ [LAPBUL Update Data] Indeks %s tidak dibuat: %v", c, r.error());
    }
  }
}

Status RekapKonsolidasiLbi02(UpdateDataContext& ctx) {
  // "000" comes last in the office list, so its sums take the branches' new values.
  updstep::RollUpWrites w(ctx);
  updstep::LedgerRows all;
  if (!all.Load(ctx, ctx.Table("02"))) return {};
  for (const auto& office : ctx.offices) {
    if (ctx.Cancelled()) {
      w.Flush();
      return Fail(updstep::CancelledError());
    }
    OfficePositions p(ctx, w.form02, ctx.Table("02"), office);
    p.Load(all);
    updstep::RekapLabaRugi(ctx, p, {.whole_numbers = true, .pusat_profit_from_branches = true, .carry_to_form01 = true},
                           w);
  }
  w.Flush();
  return {};
}

Status CekSelisihNeraca(UpdateDataContext& ctx) {
  auto rows = ctx.db->Query("SELECT sandi_kantor, sandi_pos, SUM(jumlah) FROM " + ctx.Table("01") +
                                " WHERE sandi_kantor <> '' AND sandi_pos IN (?, ?, ?) GROUP BY sandi_kantor, sandi_pos",
                            kPosAset, kPosLiabilitas, kPosEkuitas);
  if (!rows) return Fail(rows.error());
  std::map<std::string, KantorSaldo> saldo;
  for (const auto& r : *rows) {
    auto& s = saldo[r[0].Text()];
    const std::string pos = r[1].Text();
    const double v = r[2].AsDouble();
    if (pos == kPosAset) s.aset = v;
    if (pos == kPosLiabilitas) s.liab = v;
    if (pos == kPosEkuitas) s.ekuitas = v;
  }

  const std::string f02 = ctx.Table("02");
  // Every office's booking in one statement; a null amount would swallow it.
  std::vector<std::pair<std::string, double>> adds;
  for (const auto& [office, s] : saldo) {
    const double d = s.aset - (s.liab + s.ekuitas);
    if (std::abs(d) > 0.0001) adds.emplace_back(office, d);
  }
  updstep::AddByOffice(ctx, f02, "sandi_pos = ?", {kPosPendapatanOperasionalLainnya}, adds);
  AuditGathering audit(ctx);
  for (const auto& [office, d] : adds) {
    LogAuditSelisih(ctx, "form0200", 0, d, d, "lbi_2018_02",
                    "pos:" + std::string(kPosPendapatanOperasionalLainnya) + ", ktr:" + office, "jumlah",
                    "Penyesuaian Selisih Neraca Aset vs (Liabilitas+Ekuitas) pada Laba Rugi Pos 4102990000");
  }
  return {};
}

Status UpdateSelisihSaldoTemp(UpdateDataContext& ctx) {
  const std::string f01 = ctx.Table("01");
  const std::string f01_1 = ctx.Table("01_1");
  const std::string f09 = ctx.Table("09");

  // Totals, the year's profit and the eliminated inter-office positions have no
  // detail to compare with.
  // clang-format off
  static const std::vector<std::string> tanpa_selisih_01 = {
      kPosAset, kPosLiabilitas, kPosSaldoLabaTahunLalu, kPosLabaTahunBerjalan, kPosEkuitas, "1101010000",
      "1101020000", kPosAntarKantorAset, "2202000000", kPosAntarKantorLiabilitas, kPosModalBelumDisetor,
      "3104010000", "3104020000", "3103020000", kPosModalDasar};
  static const std::vector<std::string> tanpa_selisih_01_1 = {"6202000000", "6101010000", "6201990000"};
  static const std::vector<std::string> tanpa_selisih_09 = {
      kPosAsetLainnyaLainLain, "1299020000", "1299030000", "1299040000", "1299050000", "1299060000", "1299070000"};
  using updstep::WriteWithCodes;
  WriteWithCodes(ctx, "UPDATE " + f01 + " SET selisih = jumlah - saldo_nomin WHERE COALESCE(sandi_pos, '') NOT IN (",
                 tanpa_selisih_01, ")");
  ctx.Write("UPDATE " + f01 + " SET selisih = -selisih WHERE selisih < 0");
  WriteWithCodes(ctx, "UPDATE " + f01_1 + " SET selisih = jumlah - saldo_nomin WHERE COALESCE(sandi_pos, '') NOT IN (",
                 tanpa_selisih_01_1, ")");
  ctx.Write("UPDATE " + f01_1 + " SET selisih = -selisih WHERE selisih < 0");
  WriteWithCodes(ctx, "UPDATE " + f09 + " SET selisih = CASE WHEN sandi_pos IN (", tanpa_selisih_09,
                 ") THEN 0 ELSE jumlah - saldo_nomin END");
  ctx.Write("UPDATE " + f09 + " SET selisih = -selisih WHERE selisih < 0");

  for (const char* s : {"01", "02", "09", "10", "14", "01_1"}) {
    ctx.Write("UPDATE " + ctx.Table(s) + " SET saldo_temp = jumlah");
  }
  // clang-format on
  for (const char* s : {"02", "10", "14"}) {
    ctx.Write("UPDATE " + ctx.Table(s) + " SET selisih = 0");
  }

  // After the differences above: "000" was compared with its own earlier nominal.
  ctx.Write("UPDATE " + f01 + " t JOIN (SELECT sandi_pos, COALESCE(SUM(saldo_nomin), 0) AS s FROM " + f01 +
            " WHERE sandi_kantor <> '000' AND sandi_pos IS NOT NULL GROUP BY sandi_pos) x"
            " ON t.sandi_pos = x.sandi_pos SET t.saldo_nomin = x.s WHERE t.sandi_kantor = '000'");

  updstep::UpdateBakiDebetNetto(ctx);
  return {};
}

Status EnsureFlagDetailD01(UpdateDataContext& ctx) {
  for (const char* s : {"06_2", "19"}) {
    ctx.Write("UPDATE " + ctx.Table(s) + " SET flag_detail = 'D01' WHERE flag_detail IS NULL OR flag_detail = ''");
  }
  return {};
}

void RegisterUpdateSteps4To29() {
  auto head_groups = [](UpdateDataContext& ctx) { return RekapHeadGroup123(ctx, ""); };
  RegisterUpdateStep(4, EliminasiLainnya);
  RegisterUpdateStep(5, BulkUpdateSaldoNominForm01All);
  RegisterUpdateStep(6, AggregatePusat2101);
  RegisterUpdateStep(7, UpdateAsetTetap);
  RegisterUpdateStep(8, Update3105010000);
  RegisterUpdateStep(9, head_groups);
  RegisterUpdateStep(10, [](UpdateDataContext& ctx) { return Lbi201802AggregateElimination(ctx, kPusat); });
  RegisterUpdateStep(11, SetKantorGabungan);
  RegisterUpdateStep(12, Lbi201802ComplexRekapAll);
  RegisterUpdateStep(13, SetKantorGabungan);
  RegisterUpdateStep(14, EliminasiPendapatanBeban);
  RegisterUpdateStep(15, RekapEliminasiLbi01);
  RegisterUpdateStep(16, head_groups);
  RegisterUpdateStep(17, RekapKonsolidasiLbi02);
  RegisterUpdateStep(18, head_groups);
  RegisterUpdateStep(19, RekapEliminasiLbi01);
  RegisterUpdateStep(20, head_groups);
  RegisterUpdateStep(21, CekSelisihNeraca);
  RegisterUpdateStep(22, head_groups);
  RegisterUpdateStep(23, Lbi201802ComplexRekapAll);
  RegisterUpdateStep(24, SetKantorGabungan);
  RegisterUpdateStep(25, RekapKonsolidasiLbi02);
  RegisterUpdateStep(26, RekapEliminasiLbi01);
  RegisterUpdateStep(27, EliminasiPendapatanBeban);
  RegisterUpdateStep(28, UpdateSelisihSaldoTemp);
  RegisterUpdateStep(29, EnsureFlagDetailD01);
}

}  // namespace tarvik::service::lapbul
