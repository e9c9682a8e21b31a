// Step 2 of the update-data phase: the regulator's consistency rules on the
// detail and general-information forms, then the users' adjustments of the
// ledger forms, each applied one in the audit log.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_step_sql.h"
#include "pkg/errors/format.h"

namespace tarvik::service::lapbul {
namespace {

struct CleanupRule {
  const char* suffix;
  const char* where;                                        // "" for every row
  std::vector<std::pair<const char*, const char*>> assign;  // column, new value
};

// Fields the regulator rejects when the row's own answer makes them meaningless,
// and values derived from others. Each rule gives the same result when run twice.
// A rule reads only its own row, and its condition none of the columns it sets.
const std::vector<CleanupRule>& CleanupRules() {
  // clang-format off
  static const std::vector<CleanupRule> rules = {
      {"00",
       "audit_kap = '2'",
       {{"audit_nama_kantor", "NULL"},
        {"audit_nama_ap", "NULL"},
        {"audit_ke", "NULL"},
        {"audit_no_sttd_kap", "NULL"},
        {"audit_no_sttd_ap", "NULL"}}},
      {"00", "pva_memiliki_izin = '2'", {{"pva_tanggal_izin", "NULL"}, {"pva_jumlah", "NULL"}}},
      {"00", "lakupandai = '2'", {{"lakupandai_jml_agen", "NULL"}}},
      {"00_4", "sandi_kantor <> '001'", {{"jumlah_atm_kerjasama", "NULL"}, {"atm_nama_pihak_bekerja_sama", "NULL"}}},
      {"05", "nominal_diblokir = 0", {{"alasan_diblokir", "NULL"}}},
      {"05", "kualitas > 1", {{"pbyad", "0"}}},
      {"05", "CHAR_LENGTH(sandi_bank) = 3", {{"status_bmpk", "NULL"}}},
      {"05",
       "",
       {{"ckpn_aset_baik", "NULL"},
        {"ckpn_aset_kurang_baik", "NULL"},
        {"ckpn_aset_tidak_baik", "NULL"},
        {"klasifikasi_aset_keuangan", "NULL"}}},
      {"05", "kualitas > 1", {{"pend_bunga_dlm_penyelesaian", "NULL"}}},
      {"06", "kualitas > 2", {{"pbyad", "NULL"}}},
      {"06", "kualitas > 2", {{"pend_bunga_dlm_p", "tgk_bunga"}}},
      {"06", "periode_pemb_pokok >= 7", {{"angsuran_pokok_pertama", "NULL"}}},
      {"06", "status_restrukturisasi = 10", {{"ckpn_dalam_rangka_restruk", "NULL"}, {"cad_kerugian_restruk", "NULL"}}},
      {"06", "gol_penjamin = '000'", {{"bagian_dijamin", "NULL"}}},
      {"06", "gol_penjamin <> '000' AND bagian_dijamin = 0", {{"bagian_dijamin", "100"}}},
      {"06",
       "",
       {{"ckpn_aset_baik", "NULL"},
        {"ckpn_aset_kurang_baik", "NULL"},
        {"ckpn_aset_tidak_baik", "NULL"},
        {"klasifikasi_aset_keuangan", "NULL"}}},
      {"06",
       "",
       {{"baki_debet_netto",
         "COALESCE(baki_debet, 0) - COALESCE(provisi_belum_diamor, 0) + COALESCE(biaya_trans_blm_diamor, 0) - "
         "COALESCE(pend_bunga_ditguhkan, 0) - COALESCE(cad_kerugian_restruk, 0)"}}},
      {"00_7",
       "",
       {{"baki_debet_netto",
         "COALESCE(baki_debet, 0) - COALESCE(diskonto_belum_diamortisasi, 0) - COALESCE(biaya_trans_belum_diamort, "
         "0)"}}},
      {"00_7", "baki_debet > plafond", {{"plafond", "baki_debet"}}},
      // The two collateral columns are spelled differently in the form's table.
      {"06_1", "jenis_agunan IN ('101', '102', '103')", {{"nilai_yg_dperhtngkan_non_liq", "NULL"}}},
      {"06_1", "jenis_agunan NOT IN ('101', '102', '103')", {{"nilai_yg_diperhtngkan_liq", "NULL"}}},
      {"11", "nominal_yg_diblokir = 0", {{"alasan_diblokir", "NULL"}}},
      {"12", "nominal_yg_diblokir = 0", {{"alasan_diblokir", "NULL"}}},
      {"13", "nominal_yg_diblokir = 0", {{"alasan_diblokir", "NULL"}}},
      {"13", "nominal_yg_diblokir > nominal", {{"nominal_yg_diblokir", "nominal"}}},
      {"11", "nominal_yg_diblokir > nominal", {{"nominal_yg_diblokir", "nominal"}}},
      {"12", "nominal_yg_diblokir > nominal", {{"nominal_yg_diblokir", "nominal"}}},
      // Derived here too, in the pass that writes most of the form's rows
      // anyway: the nominal step then finds only the rows a booking changed.
      {"11", "", {{"jumlah", "nominal - biaya_transaksi"}}},
  };
  // clang-format on
  return rules;
}

// The rules of each table as one pass over it: every rule becomes conditional
// assignments, in the rules' order. The server assigns left to right, each
// assignment seeing the row as the ones before it left it, so a rule still
// reads what an earlier rule wrote, as if the rules ran one after another.
// A million-row loan form is then read once instead of once per rule.
struct CleanupPass {
  std::string suffix;
  std::string set;                   // the assignments
  std::string changed;               // true for a row the assignments change
  std::vector<std::string> columns;  // the columns assigned
};

std::vector<CleanupPass> CleanupPasses() {
  std::vector<CleanupPass> passes;
  // Per pass, the conditions in order with what each must find to change a
  // row: assignments under the same condition share one test of it.
  std::vector<std::vector<std::pair<std::string, std::string>>> tests;
  for (const auto& rule : CleanupRules()) {
    auto it = std::find_if(passes.begin(), passes.end(), [&](const auto& p) { return p.suffix == rule.suffix; });
    if (it == passes.end()) {
      it = passes.insert(passes.end(), {rule.suffix, "", "", {}});
      tests.emplace_back();
    }
    auto& test = tests[static_cast<size_t>(it - passes.begin())];
    if (test.empty() || test.back().first != rule.where) test.emplace_back(rule.where, "");
    for (const auto& [column, value] : rule.assign) {
      const std::string col = database::Quote(column);
      it->columns.push_back(column);
      const std::string v = *rule.where ? "IF(" + std::string(rule.where) + ", " + value + ", " + col + ")" : value;
      it->set += (it->set.empty() ? "" : ", ") + col + " = " + v;
      // Read on the row as it was: until one assignment changes the row, every
      // later one sees the old values, so a row is changed exactly when this holds.
      // The plain test where the value is NULL: cheaper on a million rows.
      const std::string differs =
          std::string_view(value) == "NULL" ? col + " IS NOT NULL" : "NOT (" + col + " <=> " + value + ")";
      test.back().second += (test.back().second.empty() ? "" : " OR ") + differs;
    }
  }
  for (size_t i = 0; i < passes.size(); ++i) {
    for (const auto& [where, differs] : tests[i]) {
      passes[i].changed += (passes[i].changed.empty() ? "" : " OR ") +
                           (where.empty() ? "(" + differs + ")" : "(" + where + ") AND (" + differs + ")");
    }
  }
  return passes;
}

struct LedgerForm {
  const char* form_code;
  const char* suffix;
};

const LedgerForm kLedgerForms[] = {
    {"0100", "01"}, {"0110", "01_1"}, {"0200", "02"}, {"0900", "09"}, {"1000", "10"}, {"1400", "14"},
};

std::string TableName(const LedgerForm& form) { return std::string("lbi_2018_") + form.suffix; }

std::string RecordID(const database::Row& r) {
  return fmt::Sprintf("id:%d, pos:%s, ktr:%s", r["id"].AsInt(), r["sandi_pos"].Text(), r["sandi_kantor"].Text());
}

// Audit entries of the adjustments about to be applied, read before the update
// so they show the amounts before it. A row without an amount counts from 0, as
// the update applies it.
std::vector<AuditAdjustmentEntry> PendingAdjustments(UpdateDataContext& ctx, const LedgerForm& form) {
  std::vector<AuditAdjustmentEntry> out;
  auto rows = ctx.db->Query(
      "SELECT id, COALESCE(sandi_pos, '') AS sandi_pos, COALESCE(sandi_kantor, '') AS sandi_kantor, "
      "COALESCE(deskripsi, '') AS deskripsi, jumlah, penyesuaian FROM " +
      ctx.Table(form.suffix) + " WHERE penyesuaian <> 0 ORDER BY id");
  if (!rows) return out;
  const std::string table_name = TableName(form);
  for (const auto& r : *rows) {
    double jumlah = r["jumlah"].AsDouble();
    double penyesuaian = r["penyesuaian"].AsDouble();
    AuditAdjustmentEntry e;
    e.Modul = "LAPBUL";
    e.Periode = ctx.period.text;
    e.PrefixTable = ctx.prefix;
    e.FormCode = form.form_code;
    e.TableName = table_name;
    e.RecordID = RecordID(r);
    e.FieldName = "jumlah";
    e.TipePenyesuaian = "APPLY_PENYESUAIAN";
    e.NilaiAwal = fmt::Sprintf("%.2f", jumlah);
    e.NilaiBaru = fmt::Sprintf("%.2f", jumlah + penyesuaian);
    e.Keterangan = fmt::Sprintf("Penerapan nilai penyesuaian %+.2f pada pos %s %s", penyesuaian, r["sandi_pos"].Text(),
                                r["deskripsi"].Text());
    out.push_back(std::move(e));
  }
  return out;
}

// Rows of the pass that the assignments change, as a per-office figure.
std::string ChangedFigure(const CleanupPass& pass) { return "SUM(" + pass.changed + ")"; }

}  // namespace

std::vector<std::string> updstep::CleanupFigures(const std::string& suffix) {
  std::vector<std::string> out;
  for (const auto& pass : CleanupPasses()) {
    if (pass.suffix == suffix) out.push_back(ChangedFigure(pass));
  }
  return out;
}

std::optional<std::set<std::pair<std::string, std::string>>> StandingAdjustments(UpdateDataContext& ctx) {
  std::set<std::pair<std::string, std::string>> standing;
  for (const auto& form : kLedgerForms) {
    auto rows = ctx.db->Query(
        "SELECT id, COALESCE(sandi_pos, '') AS sandi_pos, COALESCE(sandi_kantor, '') AS sandi_kantor FROM " +
        ctx.Table(form.suffix) + " WHERE penyesuaian_temp <> 0");
    if (!rows) return std::nullopt;
    for (const auto& r : *rows) standing.emplace(TableName(form), RecordID(r));
  }
  return standing;
}

namespace {

// On a whole run, the savings form is read once before its clean-up for the
// rows that pass changes and the figures the reconciliation and the nominal
// step read of it. The pass writes neither the nominal amounts nor the costs
// those read, only the amount it derives from them, and nothing between here
// and the reconciliation writes the form. A failed read leaves each to read
// its own.
void ReadSavingsFigures(UpdateDataContext& ctx) {
  if (!ctx.carry_figures || ctx.carried.count("11")) return;
  auto exprs = updstep::CleanupFigures("11");
  for (const auto& more : {updstep::SavingsReconFigures(ctx), updstep::SavingsFigures()})
    exprs.insert(exprs.end(), more.begin(), more.end());
  updstep::ReadFigures(ctx, "11", "sandi_kantor", exprs, true, true);
}

}  // namespace

Status ApplyPenyesuaian(UpdateDataContext& ctx) {
  ReadSavingsFigures(ctx);
  for (const auto& pass : CleanupPasses()) {
    // The first step's scan of the form found no row to change: no pass.
    const auto counted = updstep::CarriedTotal(ctx, pass.suffix, ChangedFigure(pass));
    bool done = counted == 0.0;
    if (!done) {
      done = updstep::UpdateChanged(ctx, pass.suffix, pass.set, pass.changed, counted);
      updstep::Forget(ctx, pass.suffix, pass.columns);
    }
    // The loans' net amounts are now what their columns give.
    if (done && pass.suffix == "06") updstep::KnowZero(ctx, "06", updstep::StaleBakiDebetNetto());
    // And the savings amounts what their nominal less costs give.
    if (done && pass.suffix == "11") updstep::KnowZero(ctx, "11", updstep::StaleSavings());
  }

  AuditGathering audit(ctx);
  for (const auto& form : kLedgerForms) {
    std::vector<AuditAdjustmentEntry> entries;
    if (ctx.audit) entries = PendingAdjustments(ctx, form);
    // Assignments run left to right, each seeing the ones before. An adjustment
    // on a row without an amount applies to 0 rather than vanishing into NULL.
    auto applied =
        ctx.db->Exec("UPDATE " + ctx.Table(form.suffix) +
                     " SET saldo_temp = COALESCE(jumlah, 0), "
                     "jumlah = CAST(COALESCE(jumlah, 0) AS DECIMAL(20,2)) + CAST(penyesuaian AS DECIMAL(20,2)), "
                     "penyesuaian_temp = penyesuaian, penyesuaian = 0 WHERE penyesuaian <> 0");
    // The log tells what was applied: nothing when the update failed.
    if (applied) ctx.LogAudit(entries);
  }
  return {};
}

}  // namespace tarvik::service::lapbul
