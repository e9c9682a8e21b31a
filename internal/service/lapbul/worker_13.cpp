// Form 13: funds of other banks held at the bank, from the borrowing module
// (abp/abptrans) or from the interbank list (lbi_antarbank).
#include <set>
#include <vector>

#include "internal/service/acc_service.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/interbank_common.h"
#include "internal/service/lapbul/interbank_rules.h"
#include "internal/service/lapbul/interbank_workers.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/core_rights.h"
#include "pkg/logger/logger.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;
using database::Qualified;

// Fills a report table with the funds other banks hold here, one row per account or ledger code
// with a positive balance. HitungForm13Task empties the table, reads the settings and picks a
// source: the borrowing module, or the interbank list after RefreshSaldoSatuan has written current
// ledger balances into it. Both queries feed one row callback, which reads columns by name, works
// out the customer number and amount, and saves whenever a batch is full. The rows left over are
// saved after the read, and the shared JobWrites is checked before the job is reported done.
constexpr size_t kBatch13 = 1000;

const std::vector<std::string>& Columns13() {
  // The 17 names must stay in the order of the value list in the row callback, since the INSERT
  // head and the date positions are both derived from them.
  static const std::vector<std::string> cols = {
      "flag_detail",     "sandi_kantor", "nomor_cif", "no_rekening",         "jenis_bank",
      "sandi_bank",      "lokasi_bank",  "jenis",     "hub_dengan_bank",     "tgl_mulai",
      "tgl_jatuh_tempo", "suku_bunga",   "nominal",   "nominal_yg_diblokir", "alasan_diblokir",
      "biaya_transaksi", "jumlah"};
  return cols;
}

// lbi_antarbank.saldo_satuan set to the whole bank's ledger balance of each
// entry's account at the month end: a change to the core-banking database,
// logged with the rows it touched. A date whose balances cannot be loaded
// changes nothing and ends the job "error" (zeros must not replace balances).
Status RefreshSaldoSatuan(WorkerService& ws, report::Job& job, database::Executor& db, const report::DbContext& ctx,
                          const report::Period& eom) {
  const std::string table = Qualified(ctx.main_name, "lbi_antarbank");
  auto rows = db.Query("SELECT kode_perk FROM " + table);
  if (!rows || !ws.Acc()) return {};
  // A set, so a code shared by several entries is updated once. The list is not narrowed to ABP,
  // so ABA entries, which Form 05 reads in list mode, are refreshed too.
  std::set<std::string> codes;
  for (const auto& r : *rows)
    if (!r[0].Text().empty()) codes.insert(r[0].Text());
  if (codes.empty()) return {};
  // Loaded before the first UPDATE, so a failure here leaves every stored balance as it was.
  auto saldo = ledger::LoadSaldo(job, "", ws.Acc().get(), eom.ymd);
  if (!saldo) return Fail(saldo.error());
  logger::Printf("🔄 [LAPBUL Form 13] Memperbarui %s.lbi_antarbank.saldo_satuan dari saldo buku besar (%d kode)...",
                 ctx.main_name, static_cast<int64_t>(codes.size()));
  int64_t changed = 0;
  for (const auto& kode : codes) {
    // A stop ends the loop yet returns success with part of the codes updated; the caller tests
    // Cancelled() right afterwards and goes no further.
    if (job.Cancelled()) break;
    auto r = db.Exec("UPDATE " + table + " SET saldo_satuan=? WHERE kode_perk=?", (*saldo)->GetSaldo(kode, ""), kode);
    // The list is read from the balances written here: one refused is the end.
    if (!r) return Fail(report::CoreWriteFailed("perbarui lbi_antarbank.saldo_satuan", "UPDATE", table, r.error()));
    changed += static_cast<int64_t>(r->affected);
  }
  logger::Printf("✅ [LAPBUL Form 13] %s.lbi_antarbank.saldo_satuan diperbarui: %d baris diubah", ctx.main_name,
                 changed);
  return {};
}

// Sums balances per account up to a date, taking codes 1xx as plus and 2xx as minus. The markers
// are the date and then the own bank code twice, whichever form the code filter takes.
std::string ModuleQuery13(database::Executor& db, const report::DbContext& ctx, bool nasabah_id, bool salah_satu) {
  const std::string& m = ctx.main_name;
  auto bal = [](const char* col, const char* as) {
    return std::string("SUM(CASE WHEN FLOOR(a.my_kode_trans/100)=1 THEN a.") + col +
           " ELSE 0 END) - SUM(CASE WHEN FLOOR(a.my_kode_trans/100)=2 THEN a." + col + " ELSE 0 END) AS " + as;
  };
  std::string sql = "SELECT a.no_rekening, " + bal("tab_pokok", "saldo_tab") + ", " + bal("dep_pokok", "saldo_dep") +
                    ", b.kode_kantor, IFNULL(b.jenis_bank, '') AS jenis_bank, b.sandi_bank, b.lokasi_bank, b.jenis, "
                    "b.keterkaitan, b.tgl_mulai, b.tgl_jt, b.suku_bunga, b.sandi_bpr, b.kode_integrasi, c.sandi_cabang";
  if (nasabah_id) sql += ", b.nasabah_id";
  sql += " FROM " + Qualified(m, "abptrans") + " a LEFT JOIN " + Qualified(m, "abp") +
         " b ON a.no_rekening=b.no_rekening LEFT JOIN " + Qualified(m, "app_kode_kantor") +
         " c ON b.kode_kantor=c.kode_kantor WHERE a.tgl_trans <= ?";
  if (database::ColumnExists(db, m, "abp", "jenis_bank")) sql += " AND b.jenis_bank<>'998'";
  // With the flag, one differing code is enough; without it both must differ. An account whose
  // sandi_bank is the own code and whose sandi_bpr is another passes the first form and fails the
  // second. The parentheses keep the OR from bypassing the date condition.
  sql += salah_satu ? " AND (b.sandi_bank <> ? OR b.sandi_bpr <> ?)" : " AND b.sandi_bank <> ? AND b.sandi_bpr <> ?";
  sql += " GROUP BY a.no_rekening HAVING saldo_tab>0 OR saldo_dep>0";
  return sql;
}

// After the refresh, each entry of a kode_perk carries that code's full balance, so grouping by
// code reports it once: two entries of 500 under one code give one row of 500, not 1000 in total.
std::string ListQuery13(const report::DbContext& ctx) {
  return "SELECT a.no_rekening, b.kode_kantor, a.sandi_bank, a.lokasi_bank, a.jenis, a.jenis_bank, a.keterkaitan, "
         "a.tgl_mulai, a.tgl_jt, a.kualitas, a.suku_bunga, 0 AS nominal_blokir, '' AS alasan_blokir, a.sandi_bpr, "
         "b.sandi_cabang, a.saldo_satuan, 0 AS saldo_tab, 0 AS saldo_dep FROM " +
         Qualified(ctx.main_name, "lbi_antarbank") + " a LEFT JOIN " + Qualified(ctx.main_name, "app_kode_kantor") +
         " b ON a.kode_kantor=b.kode_kantor WHERE a.aba_or_abp='ABP' GROUP BY a.kode_perk HAVING saldo_satuan>0";
}

}  // namespace

Status HitungForm13Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  auto run = ledger::OpenRun(ctx, prefix, "lbi_2018_13");
  if (!run) return Fail(run.error());
  auto& db = *run->db;
  report::JobWrites writes;

  job.Update("processing", 5, "Inisialisasi tabel Form 13...");
  writes.Exec(db, "kosongkan Form 13", "TRUNCATE TABLE " + run->table);

  const bool list_mode = antarbank::FlagOn(antarbank::Param(ws, "LBI_SETTING_HITUNG_APP_ABA_NON_MODUL"));
  const bool browse_nasabah = antarbank::FlagOn(antarbank::Param(ws, "ABP_SETTING_BROWSE_NASABAH_ID"));
  const bool cif_dari_bpr = antarbank::FlagOn(antarbank::Param(ws, "APP_SETTING_CIF_ABP_DARI_SANDI_BPR"));
  const bool salah_satu = antarbank::FlagOn(antarbank::Param(ws, "APP_SETTING_ABP_SANDI_BANK_OR_SANDI_BPR"));
  const std::string sandi_bank_sendiri = antarbank::Param(ws, "LBI_SANDI_BANK");

  job.Update("processing", 15, "Menyiapkan query Form 13...");
  if (job.Cancelled()) return ledger::Stopped();
  if (list_mode) {
    if (auto st = RefreshSaldoSatuan(ws, job, db, ctx, period); !st) {
      if (job.Cancelled()) return ledger::Stopped();
      job.Update("error", 100, "Gagal menyiapkan Form 13: " + st.error().Message());
      return st;
    }
    if (job.Cancelled()) return ledger::Stopped();
  }

  // The setting alone is not enough: the column is added to the query only if the schema has it,
  // as selecting an absent column would fail the read.
  const bool with_nasabah = browse_nasabah && database::ColumnExists(db, ctx.main_name, "abp", "nasabah_id");
  job.Update("processing", 30, "Mengekstrak dan memproses data Form 13...");
  const std::string head = "INSERT INTO " + run->table + " (" + antarbank::JoinColumns(Columns13()) + ") VALUES ";
  // Holds the positions of the date columns, with which NullMissing turns a text naming no day,
  // such as "" or "20230230", into NULL.
  const DateColumns date_columns("lbi_2018_13", Columns13());
  std::vector<std::vector<Param>> batch;
  auto each = [&](const database::Row& r) {
    // Returning false ends the read early; the Cancelled() test after the query then tells this
    // apart from a finished read.
    if (job.Cancelled()) return false;
    auto t = [&](const char* col) { return r[col].Text(); };
    const std::string no_rekening = t("no_rekening"), sandi_bpr = t("sandi_bpr");
    std::string bank = antarbank::BankCode(t("sandi_bank"), sandi_bpr);
    // The account number is the fallback. A non-empty sandi_bpr takes precedence when its setting
    // is on, and nasabah_id is considered only if that did not apply.
    std::string cif = lapbul::CleanTextNum(no_rekening);
    if (cif_dari_bpr && !sandi_bpr.empty()) {
      cif = lapbul::CleanTextNum(sandi_bpr);
    } else if (browse_nasabah && !t("nasabah_id").empty()) {
      cif = lapbul::CleanTextNum(t("nasabah_id"));
    }
    const std::string jenis = t("jenis");
    double amount = 0;
    if (list_mode) {
      amount = ParseAmountText(t("saldo_satuan"));
    } else if (jenis == "20") {
      amount = ParseAmountText(t("saldo_tab"));
    } else if (jenis == "30") {
      amount = ParseAmountText(t("saldo_dep"));
    }
    // Also drops module rows whose jenis is neither "20" nor "30", because their amount was never
    // set.
    if (!(amount > 0)) return true;
    auto dates = antarbank::DatesForm13(t("tgl_mulai"), t("tgl_jt"), period);
    amount = RoundHalfAway(amount);
    // nominal and jumlah receive the same amount, with the transaction cost between them fixed at
    // 0.
    batch.push_back({"D01", t("sandi_cabang"), cif, no_rekening, t("jenis_bank"), bank, t("lokasi_bank"),
                     antarbank::KindForm13(jenis), antarbank::RelationForm13(t("keterkaitan")), dates.start, dates.due,
                     ParseAmountText(t("suku_bunga")), amount, int64_t{0}, "", int64_t{0}, amount});
    if (batch.size() >= kBatch13) {
      antarbank::InsertRows(db, writes, "simpan baris Form 13", head, "", Columns13().size(), batch, kBatch13,
                            &date_columns);
      batch.clear();
    }
    return true;
  };
  // The list query has no markers and so takes no parameters, while the module query needs its
  // three in marker order.
  Status read = list_mode ? db.QueryEach(ListQuery13(ctx), each)
                          : db.QueryEach(ModuleQuery13(db, ctx, with_nasabah, salah_satu), each, period.iso,
                                         sandi_bank_sendiri, sandi_bank_sendiri);
  if (job.Cancelled()) return ledger::Stopped();
  if (!read) {
    job.Update("error", 100, read.error().Message());
    return Fail(read.error());
  }
  // Saves the rows gathered since the last full batch: with 2300 rows, the callback stores 2000
  // and this call the other 300. It runs only after a complete read.
  antarbank::InsertRows(db, writes, "simpan baris Form 13", head, "", Columns13().size(), batch, kBatch13, &date_columns);
  if (auto st = writes.Result(); !st) return st;
  job.Update("done", 100, "✅ Form 13 (ABP) selesai dihitung dan disimpan.");
  return {};
}

}  // namespace tarvik::service::lapbul
