// Step 2 of the update-data phase: the regulator's consistency rules on the
// detail and general-information forms, then the users' adjustments of the
// ledger forms, each applied one in the audit log.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "pkg/errors/format.h"

namespace tarvik::service::lapbul {
namespace {


struct CleanupRule {
  const char* suffix;
  const char* set_where;  // "SET ... [WHERE ...]"
};

// Fields the regulator rejects when the row's own answer makes them meaningless,
// and values derived from others. Each rule gives the same result when run twice.
const std::vector<CleanupRule>& CleanupRules() {
  static const std::vector<CleanupRule> rules = {
      {"00",
       "SET audit_nama_kantor = NULL, audit_nama_ap = NULL, audit_ke = NULL, audit_no_sttd_kap = NULL, "
       "audit_no_sttd_ap = NULL WHERE audit_kap = '2'"},
      {"00", "SET pva_tanggal_izin = NULL, pva_jumlah = NULL WHERE pva_memiliki_izin = '2'"},
      {"00", "SET lakupandai_jml_agen = NULL WHERE lakupandai = '2'"},
      {"00_4", "SET jumlah_atm_kerjasama = NULL, atm_nama_pihak_bekerja_sama = NULL WHERE sandi_kantor <> '001'"},
      {"05", "SET alasan_diblokir = NULL WHERE nominal_diblokir = 0"},
      {"05", "SET pbyad = 0 WHERE kualitas > 1"},
      {"05", "SET status_bmpk = NULL WHERE CHAR_LENGTH(sandi_bank) = 3"},
      {"05",
       "SET ckpn_aset_baik = NULL, ckpn_aset_kurang_baik = NULL, ckpn_aset_tidak_baik = NULL, "
       "klasifikasi_aset_keuangan = NULL"},
      {"05", "SET pend_bunga_dlm_penyelesaian = NULL WHERE kualitas > 1"},
      {"06", "SET pbyad = NULL WHERE kualitas > 2"},
      {"06", "SET pend_bunga_dlm_p = tgk_bunga WHERE kualitas > 2"},
      {"06", "SET angsuran_pokok_pertama = NULL WHERE periode_pemb_pokok >= 7"},
      {"06", "SET ckpn_dalam_rangka_restruk = NULL, cad_kerugian_restruk = NULL WHERE status_restrukturisasi = 10"},
      {"06", "SET bagian_dijamin = NULL WHERE gol_penjamin = '000'"},
      {"06", "SET bagian_dijamin = 100 WHERE gol_penjamin <> '000' AND bagian_dijamin = 0"},
      {"06",
       "SET ckpn_aset_baik = NULL, ckpn_aset_kurang_baik = NULL, ckpn_aset_tidak_baik = NULL, "
       "klasifikasi_aset_keuangan = NULL"},
      {"06",
       "SET baki_debet_netto = COALESCE(baki_debet, 0) - COALESCE(provisi_belum_diamor, 0) + "
       "COALESCE(biaya_trans_blm_diamor, 0) - COALESCE(pend_bunga_ditguhkan, 0) - COALESCE(cad_kerugian_restruk, 0)"},
      {"00_7",
       "SET baki_debet_netto = COALESCE(baki_debet, 0) - COALESCE(diskonto_belum_diamortisasi, 0) - "
       "COALESCE(biaya_trans_belum_diamort, 0)"},
      {"00_7", "SET plafond = baki_debet WHERE baki_debet > plafond"},
      // The two collateral columns are spelled differently in the form's table.
      {"06_1", "SET nilai_yg_dperhtngkan_non_liq = NULL WHERE jenis_agunan IN ('101', '102', '103')"},
      {"06_1", "SET nilai_yg_diperhtngkan_liq = NULL WHERE jenis_agunan NOT IN ('101', '102', '103')"},
      {"11", "SET alasan_diblokir = NULL WHERE nominal_yg_diblokir = 0"},
      {"12", "SET alasan_diblokir = NULL WHERE nominal_yg_diblokir = 0"},
      {"13", "SET alasan_diblokir = NULL WHERE nominal_yg_diblokir = 0"},
      {"13", "SET nominal_yg_diblokir = nominal WHERE nominal_yg_diblokir > nominal"},
      {"11", "SET nominal_yg_diblokir = nominal WHERE nominal_yg_diblokir > nominal"},
      {"12", "SET nominal_yg_diblokir = nominal WHERE nominal_yg_diblokir > nominal"},
  };
  return rules;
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
    e.Periode = ctx.periode;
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

}  // namespace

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

Status ApplyPenyesuaian(UpdateDataContext& ctx) {
  for (const auto& rule : CleanupRules()) {
    ctx.Write("UPDATE " + ctx.Table(rule.suffix) + " " + rule.set_where);
  }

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
