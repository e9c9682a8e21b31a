// Form 05: placements with other banks, from the placement module (aba/abatrans)
// or from the interbank list (lbi_antarbank).
#include <map>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/interbank_common.h"
#include "internal/service/lapbul/interbank_rules.h"
#include "internal/service/lapbul/interbank_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/core_rights.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/database/table_names.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;
using database::Qualified;

// Fills a report table with one row for each interbank placement whose balance is positive.
// HitungForm05Task drives the run: it empties the form, rebuilds a rate table, reads the settings,
// completes tgl_register in the core database, loads the placements into memory as Lbi05Data and
// then turns them into insert rows saved batch by batch. Two sources feed the same struct, the
// placement module with balances summed from transactions or a plain list with a ready balance,
// and Setting05.list_mode picks between them. The steps share one JobWrites, whose Result()
// decides whether the job may report itself done.
struct Lbi05Data {
  std::string noRekening, kodeKantor, sandiBank, lokasiBank, jenis, keterkaitan, tglRegister, tglMulai, tglJt, kualitas;
  double sukuBunga = 0, nominalBlokir = 0;
  std::string alasanBlokir, sandiBpr, sandiCabang;
  // The first three balances are filled from the module query and saldoSatuan from the list query.
  // Those of the other source stay 0, so NominalPenempatan05 must be told which source the record
  // came from.
  double saldoGiro = 0, saldoTab = 0, saldoDep = 0, saldoSatuan = 0;
};

// Row count at which the main loop saves. A placement adds at most one row between two checks, so
// a batch never grows past this number.
constexpr size_t kBatch = 1000;

const std::vector<std::string>& Columns05() {
  // The order is a contract: the INSERT head, the DateColumns positions and the value list built
  // in HitungForm05Task all follow it. A column added or moved here needs the same change in that
  // value list, or values land under the wrong names.
  static const std::vector<std::string> cols = {"flag_detail",
                                                "sandi_kantor",
                                                "sandi_bank",
                                                "lokasi_bank",
                                                "jenis",
                                                "hub_dengan_bank",
                                                "tanggal_mulai",
                                                "tanggal_jatuh_tempo",
                                                "kualitas",
                                                "suku_bunga",
                                                "jumlah",
                                                "nominal_diblokir",
                                                "alasan_diblokir",
                                                "ppap_dibentuk",
                                                "pbyad",
                                                "pend_bunga_dlm_penyelesaian",
                                                "status_bmpk",
                                                "no_rekening_internal",
                                                "id_pihak_lawan",
                                                "jenis_ckpn",
                                                "cad_kerugian_penurunan",
                                                "klasifikasi_aset_keuangan"};
  return cols;
}

// The placement module's source query with its probes.
std::string ModuleQuery(database::Executor& db, const report::DbContext& ctx) {
  const std::string& m = ctx.main_name;
  // Whichever blocked-amount column exists, saldo_blokir first, is selected under one alias. With
  // neither, a constant 0 holds the place, because ReadPlacement reads by position and a missing
  // column would shift everything after it.
  std::string blokir = database::ColumnExists(db, m, "aba", "saldo_blokir")     ? "b.saldo_blokir AS nominal_blokir"
                       : database::ColumnExists(db, m, "aba", "nominal_blokir") ? "b.nominal_blokir AS nominal_blokir"
                                                                                : "0 AS nominal_blokir";
  std::string alasan =
      database::ColumnExists(db, m, "aba", "alasan_blokir") ? "b.alasan_blokir" : "'' AS alasan_blokir";
  // Added only where the column exists, since naming an absent column would make the whole query
  // fail.
  std::string kind = database::ColumnExists(db, m, "aba", "jenis_bank") ? " AND b.jenis_bank <> '998'" : "";
  // Builds a net balance: transaction codes 100 to 199 add and 200 to 299 subtract, while other
  // codes count as 0. For example, 500 under code 150 and 120 under code 200 give 380.
  auto bal = [](const char* col, const char* as) {
    return std::string("SUM(CASE WHEN FLOOR(a.my_kode_trans/100)=1 THEN a.") + col +
           " ELSE 0 END) - SUM(CASE WHEN FLOOR(a.my_kode_trans/100)=2 THEN a." + col + " ELSE 0 END) AS " + as;
  };
  // The three markers are the cut-off date and the bank's own code twice, bound in that order by
  // BacaPenempatan05. Comparing NULL with <> never yields true in SQL, so the OR arms keep a
  // placement that carries just one of sandi_bank and sandi_bpr; one with both NULL is left out.
  return "SELECT a.no_rekening, b.kode_kantor, b.sandi_bank, b.lokasi_bank, b.jenis, b.keterkaitan, b.tgl_register, "
         "b.tgl_mulai, b.tgl_jt, b.kualitas, b.suku_bunga, " +
         blokir + ", " + alasan + ", b.sandi_bpr, c.sandi_cabang, " + bal("giro_pokok", "saldo_giro") + ", " +
         bal("tab_pokok", "saldo_tab") + ", " + bal("dep_pokok", "saldo_dep") + " FROM " + Qualified(m, "abatrans") +
         " a LEFT JOIN " + Qualified(m, "aba") + " b ON a.no_rekening=b.no_rekening LEFT JOIN " +
         Qualified(m, "app_kode_kantor") +
         " c ON b.kode_kantor=c.kode_kantor WHERE a.tgl_trans <= ? AND (b.sandi_bank <> ? OR (b.sandi_bank IS NULL "
         "AND b.sandi_bpr IS NOT NULL)) AND (b.sandi_bpr <> ? OR (b.sandi_bpr IS NULL AND b.sandi_bank IS NOT NULL))" +
         kind + " GROUP BY a.no_rekening HAVING saldo_giro > 0 OR saldo_tab > 0 OR saldo_dep > 0";
}

std::string ListQuery(const report::DbContext& ctx) {
  // Column order matches ModuleQuery except that tgl_register is absent and a single saldo_satuan
  // replaces the three balances. ReadPlacement depends on exactly these two differences. The
  // constant 0 and '' stand in for the blocked amount and its reason.
  return "SELECT a.no_rekening, b.kode_kantor, a.sandi_bank, a.lokasi_bank, a.jenis, a.keterkaitan, a.tgl_mulai, "
         "a.tgl_jt, a.kualitas, a.suku_bunga, 0 AS nominal_blokir, '' AS alasan_blokir, a.sandi_bpr, b.sandi_cabang, "
         "a.saldo_satuan FROM " +
         Qualified(ctx.main_name, "lbi_antarbank") + " a LEFT JOIN " + Qualified(ctx.main_name, "app_kode_kantor") +
         " b ON a.kode_kantor=b.kode_kantor WHERE a.aba_or_abp='ABA' AND a.saldo_satuan>0 ORDER BY a.no_rekening";
}

// Maps a row by position, so the select lists of ModuleQuery and ListQuery must change together
// with it. The running index absorbs the one-column shift: tgl_mulai is at 7 in a module row and
// at 6 in a list row, and the balances begin at 15 and 14.
Lbi05Data ReadPlacement(const database::Row& r, bool list_mode) {
  Lbi05Data d;
  auto t = [&](size_t i) { return r[i].Text(); };
  auto n = [&](size_t i) { return r[i].AsDouble(); };
  d.noRekening = t(0), d.kodeKantor = t(1), d.sandiBank = t(2), d.lokasiBank = t(3), d.jenis = t(4),
  d.keterkaitan = t(5);
  size_t i = 6;
  if (!list_mode) d.tglRegister = t(i++);
  d.tglMulai = t(i++), d.tglJt = t(i++), d.kualitas = t(i++);
  d.sukuBunga = n(i++), d.nominalBlokir = n(i++);
  d.alasanBlokir = t(i++), d.sandiBpr = t(i++), d.sandiCabang = t(i++);
  if (list_mode) {
    d.saldoSatuan = n(i);
  } else {
    d.saldoGiro = n(i), d.saldoTab = n(i + 1), d.saldoDep = n(i + 2);
  }
  return d;
}

// Loss provisions by account; empty when the source is not there.
std::map<std::string, double> LoadProvisions(WorkerService& ws, database::Executor& db, const report::DbContext& ctx,
                                             const report::Period& eom, bool gen2) {
  std::map<std::string, double> out;
  std::string metode(text::Trim(antarbank::Param(ws, "LBI_METODE_PERHITUNGAN")));
  // Starting as a failure lets the case where no source applies leave through the same empty-map
  // exit as a query that fails.
  Result<database::Rows> rows = Fail("no source");
  database::ExpectFailures source_may_be_missing;
  if (gen2) {
    rows = db.Query(
        "SELECT no_rekening, nilai_ckpn FROM " + Qualified(ctx.main_name, "aba_history") + " WHERE tanggal=?", eom.iso);
  } else if (text::EqualFold(metode, "RE Gabung") || text::EqualFold(metode, "RE Folder")) {
    // The method picks the schema: with main_name "bank", "RE Folder" reads from "bank_re" and "RE
    // Gabung" from "bank" itself. The table name carries the period in both cases.
    std::string schema = text::EqualFold(metode, "RE Folder") ? ctx.main_name + "_re" : ctx.main_name;
    rows = db.Query("SELECT no_rekening, nilai_ckpn FROM " + Qualified(schema, "aba_" + eom.yymmdd));
  }
  if (!rows) return out;
  for (const auto& r : *rows) {
    if (r[0].IsNull() || r[0].Text().empty()) continue;
    // Assignment means that the last row read wins when an account occurs twice; amounts are not
    // summed.
    out[r[0].Text()] = RoundHalfAway(r[1].AsDouble());
  }
  return out;
}

// The placement's accrued interest at the month end; 0 when none.
double AccruedInterest(database::Executor& db, const report::DbContext& ctx, const std::string& rekening,
                       const report::Period& eom, bool bunga_trans) {
  // The flag switches the column and the code groups together: bunga_trans is netted as 3xx minus
  // 4xx, bunga_pad as 1xx minus 2xx. With the flag set, 900 under code 301 and 250 under code 400
  // give 650.
  const char* col = bunga_trans ? "bunga_trans" : "bunga_pad";
  int plus = bunga_trans ? 3 : 1, minus = bunga_trans ? 4 : 2;
  auto row = db.QueryRow(fmt::Sprintf("SELECT SUM(CASE WHEN FLOOR(my_kode_trans/100)=%d THEN %s ELSE 0 END) - "
                                      "SUM(CASE WHEN FLOOR(my_kode_trans/100)=%d THEN %s ELSE 0 END) AS v FROM ",
                                      plus, col, minus, col) +
                             Qualified(ctx.main_name, "abatrans") +
                             " WHERE no_rekening = ? AND tgl_trans <= ? GROUP BY no_rekening",
                         rekening, eom.iso);
  // Because of the GROUP BY, an account without transactions up to the date returns no row at all,
  // rather than one row holding NULL.
  if (!row || !*row) return 0;
  double v = (**row)[0].AsDouble();
  return v > 0 ? RoundHalfAway(v) : 0;
}

// aba.tgl_register filled from tgl_mulai: a change to the core-banking database,
// logged with the rows it touched. The column is probed afresh, so a cached "no"
// of an earlier run never sends a duplicate ALTER. A refused change fails the
// job here: the placements' read names the column it would have added.
Status FillTglRegister(database::Executor& db, const report::DbContext& ctx) {
  const std::string aba = Qualified(ctx.main_name, "aba");
  logger::Printf("🔄 [LAPBUL Form 05] Mengisi %s.tgl_register dari tgl_mulai di database inti...", ctx.main_name);
  auto has = db.QueryRow(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
      "COLUMN_NAME = 'tgl_register'",
      ctx.main_name, database::TableName(ctx.main_name, "aba"));
  if (!has) return Fail(fmt::Errorf("cek kolom aba.tgl_register: %w", has.error()));
  if (!*has || (**has)[0].AsInt() == 0) {
    if (auto r = db.Exec("ALTER TABLE " + aba + " ADD COLUMN tgl_register DATE NULL"); !r)
      return Fail(report::CoreWriteFailed("tambah kolom aba.tgl_register", "ALTER", aba, r.error()));
    logger::Printf("➕ [LAPBUL Form 05] kolom tgl_register DATE ditambahkan pada %s", aba);
  }
  // Only NULL dates are filled, so registration dates already present survive and a repeated run
  // touches just the rows added since.
  auto r = db.Exec("UPDATE " + aba + " SET tgl_register = tgl_mulai WHERE tgl_register IS NULL");
  if (!r) return Fail(report::CoreWriteFailed("isi aba.tgl_register", "UPDATE", aba, r.error()));
  logger::Printf("✅ [LAPBUL Form 05] %s.tgl_register terisi: %d baris diubah", ctx.main_name,
                 static_cast<int64_t>(r->affected));
  return {};
}

// The form emptied, and the LPS rate table made afresh.
void SiapkanTabel05(database::Executor& db, report::JobWrites& writes, const std::string& table,
                    const std::string& rate_table) {
  // TRUNCATE commits implicitly in MySQL and cannot be rolled back, so a run that is stopped after
  // this point does not bring the previous rows back.
  writes.Exec(db, "kosongkan Form 05", "TRUNCATE TABLE " + table);
  writes.Exec(db, "hapus tabel suku bunga LPS", "DROP TABLE IF EXISTS " + rate_table);
  // The primary key on no_rekening is what allows IsiSukuBungaLps05 to use INSERT IGNORE for one
  // row per account. The default of 0 is the rate that remains when the LPS setting is off.
  writes.Exec(db, "buat tabel suku bunga LPS",
              "CREATE TABLE IF NOT EXISTS " + rate_table +
                  " (no_rekening CHAR(25) NOT NULL PRIMARY KEY, sandi_bank CHAR(4), sandi_bpr CHAR(9), bunga_lps "
                  "DOUBLE(5,2) DEFAULT 0) ENGINE=MyISAM DEFAULT CHARSET=latin1");
}

// Settings read once per run and passed on unchanged, so that all placements are computed under
// the same rules. pbyad_300 takes effect only together with gen2, and the two rates only when
// mengacu_lps is set.
struct Setting05 {
  bool list_mode = false, mengacu_lps = false, pbyad_300 = false;
  double lps_umum = 0, lps_bpr = 0;
  std::string sandi_bank_sendiri;
  bool gen2 = false;
};

Setting05 BacaSetting05(WorkerService& ws, database::Executor& db, const report::DbContext& ctx) {
  Setting05 s;
  s.list_mode = antarbank::FlagOn(antarbank::Param(ws, "LBI_SETTING_HITUNG_APP_ABA_NON_MODUL"));
  s.mengacu_lps = antarbank::FlagOn(antarbank::Param(ws, "APP_SETTING_PPAP_ABA_MENGACU_LPS"));
  s.pbyad_300 = antarbank::FlagOn(antarbank::Param(ws, "APP_SETTING_PBYAD_GEN2_KE_300_400"));
  // ParseAmountText takes a comma as the decimal sign, so "3,75" gives 3.75. Text it cannot read
  // to the end gives 0: "1.250,50" becomes "1.250.50" and therefore 0.
  s.lps_umum = ParseAmountText(antarbank::Param(ws, "ABA_SETTING_SUKU_BUNGA_LPS_UMUM"));
  s.lps_bpr = ParseAmountText(antarbank::Param(ws, "ABA_SETTING_SUKU_BUNGA_LPS_BPR"));
  s.sandi_bank_sendiri = antarbank::Param(ws, "LBI_SANDI_BANK");
  s.gen2 = antarbank::Gen2(ws, db, ctx);
  return s;
}

// Collects all placements before any is processed, which gives the main loop its total and lets
// the per-account interest queries run after this read has ended. A failed read may leave part of
// the list in placements; the caller then ends the job without using it.
Status BacaPenempatan05(database::Executor& db, const report::DbContext& ctx, const report::Period& eom,
                        const Setting05& s, std::vector<Lbi05Data>& placements) {
  if (s.list_mode) {
    return db.QueryEach(ListQuery(ctx), [&](const database::Row& r) {
      placements.push_back(ReadPlacement(r, true));
      return true;
    });
  }
  return db.QueryEach(
      ModuleQuery(db, ctx),
      [&](const database::Row& r) {
        placements.push_back(ReadPlacement(r, false));
        return true;
      },
      eom.iso, s.sandi_bank_sendiri, s.sandi_bank_sendiri);
}

// The LPS rate table of the placements: one row per account, the rate by kind of counterparty.
void IsiSukuBungaLps05(database::Executor& db, report::JobWrites& writes, const std::string& rate_table,
                       const std::vector<Lbi05Data>& placements, const Setting05& s) {
  if (!placements.empty()) {
    std::vector<std::vector<Param>> rates;
    rates.reserve(placements.size());
    for (const auto& p : placements) rates.push_back({p.noRekening, p.sandiBank, p.sandiBpr});
    // IGNORE drops a second row for the same account instead of failing on the primary key, so the
    // first placement read supplies the bank codes.
    antarbank::InsertRows(db, writes, "isi tabel suku bunga LPS",
                          "INSERT IGNORE INTO " + rate_table + " (no_rekening, sandi_bank, sandi_bpr) VALUES ", "", 3,
                          rates, 5000);
  }
  // Order matters for an account holding both codes: the second UPDATE overwrites the first, so it
  // ends with lps_bpr. With rates 4 and 6.5, such an account is left at 6.5.
  if (s.mengacu_lps) {
    writes.Exec(db, "suku bunga LPS bank umum",
                "UPDATE " + rate_table + " SET bunga_lps=? WHERE sandi_bank IS NOT NULL AND sandi_bank<>''",
                s.lps_umum);
    writes.Exec(db, "suku bunga LPS BPR",
                "UPDATE " + rate_table + " SET bunga_lps=? WHERE sandi_bpr IS NOT NULL AND sandi_bpr<>''", s.lps_bpr);
  }
}

// An empty quality reads as "1" (Lancar), audited when the service keeps an audit.
std::string KualitasPenempatan05(WorkerService& ws, const Lbi05Data& p, const report::Period& period,
                                 const std::string& prefix, std::vector<AuditAdjustmentEntry>& audit) {
  if (!p.kualitas.empty()) return p.kualitas;
  // The entry is only collected here. SimpanBatch05 writes it with the batch, and because entries
  // arise solely when an audit service exists, it can use ws.Audit() whenever the list is not
  // empty.
  if (ws.Audit()) {
    AuditAdjustmentEntry e;
    e.Modul = "LAPBUL", e.Periode = period.text, e.PrefixTable = prefix, e.FormCode = "0500",
    e.TableName = "lbi_2018_05", e.RecordID = p.noRekening, e.FieldName = "kualitas",
    e.TipePenyesuaian = "KODE_DEFAULT", e.NilaiAwal = "", e.NilaiBaru = "1",
    e.Keterangan = "Penetapan kualitas default '1' (Lancar) karena data ABA kosong";
    audit.push_back(std::move(e));
  }
  return "1";
}

// The balance of the placement's kind, rounded.
double NominalPenempatan05(const Lbi05Data& p, bool list_mode) {
  // A jenis not matched below keeps 0, and the caller then writes no row for that placement. As an
  // example, jenis "25" with saldoTab 700 and saldoDep 50 yields 700.
  double amount = 0;
  if (list_mode) {
    amount = p.saldoSatuan;
  } else if (p.jenis == "10") {
    amount = p.saldoGiro;
  } else if (p.jenis == "20" || p.jenis == "25") {
    amount = p.saldoTab;
  } else if (p.jenis == "30" || p.jenis == "35" || p.jenis == "40") {
    amount = p.saldoDep;
  }
  return RoundHalfAway(amount);
}

// A batch's rows and the audit entries of its defaulted qualities commit together, so a stopped run
// never keeps rows without their entries. False when no transaction could be opened.
bool SimpanBatch05(WorkerService& ws, database::DB& db, report::JobWrites& writes, const std::string& head,
                   const std::vector<std::vector<Param>>& batch, const std::vector<AuditAdjustmentEntry>& audit) {
  auto tx = db.Begin();
  if (!writes.Check("transaksi Form 05", tx)) return false;
  // Static, so the date positions are looked up on the first batch and reused; this works because
  // table and columns are fixed.
  static const DateColumns dates("lbi_2018_05", Columns05());
  bool ok = antarbank::InsertRows(**tx, writes, "simpan baris Form 05", head, "", Columns05().size(), batch, kBatch,
                                  &dates);
  if (ok && !audit.empty()) ok = writes.Check("catat audit Form 05", ws.Audit()->LogBatchIn(**tx, audit));
  // Reached only when the rows and any audit entries were both accepted. A refusal before this
  // leaves the transaction uncommitted and still returns true, with the failure recorded in
  // writes.
  if (ok) writes.Check("commit Form 05", (*tx)->Commit());
  return true;
}

}  // namespace

// The order of steps is binding: tgl_register must exist before the module query names it, and the
// placements must be loaded before the rate table can be filled. Cancellation is checked between
// steps and for each placement; batches committed before a stop remain in the table.
Status HitungForm05Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  auto run = ledger::OpenRun(ctx, prefix, "lbi_2018_05");
  if (!run) return Fail(run.error());
  auto& db = *run->db;
  const std::string rate_table = LapbulLifecycle().ReportTable(ctx, prefix, "aba_lps");
  report::JobWrites writes;

  job.Update("processing", 5, "Menyiapkan tabel Form 05...");
  SiapkanTabel05(db, writes, run->table, rate_table);
  if (job.Cancelled()) return ledger::Stopped();

  job.Update("processing", 10, "Membaca sysparam Form 05...");
  const Setting05 s = BacaSetting05(ws, db, ctx);

  if (auto st = FillTglRegister(db, ctx); !st) {
    // A stop can itself make the statement fail, so cancellation is tested first and the job is
    // not marked "error" for it.
    if (job.Cancelled()) return ledger::Stopped();
    job.Update("error", 100, "Gagal menyiapkan Form 05: " + st.error().Message());
    return st;
  }
  if (job.Cancelled()) return ledger::Stopped();

  job.Update("processing", 15, "Menyiapkan query data Form 05...");
  std::vector<Lbi05Data> placements;
  job.Update("processing", 20, "Membaca data Form 05...");
  if (Status read = BacaPenempatan05(db, ctx, period, s, placements); !read) {
    if (job.Cancelled()) return ledger::Stopped();
    job.Update("error", 100, "Gagal membaca data Form 05: " + read.error().Message());
    return Fail(read.error());
  }
  IsiSukuBungaLps05(db, writes, rate_table, placements, s);

  job.Update("processing", 30, "Prefetch cadangan kerugian CKPN...");
  auto ckpn = LoadProvisions(ws, db, ctx, period, s.gen2);

  job.Update("processing", 35, "Memproses baris data Form 05...");
  if (placements.empty()) {
    // Table preparation may have failed even though there is nothing to insert, so the collected
    // outcome is checked before "done".
    if (auto st = writes.Result(); !st) return st;
    job.Update("done", 100, "✅ Form 05 selesai (tidak ada data).");
    return {};
  }

  const std::string head = "INSERT INTO " + run->table + " (" + antarbank::JoinColumns(Columns05()) + ") VALUES ";
  std::vector<std::vector<Param>> batch;
  std::vector<AuditAdjustmentEntry> audit;
  const bool bunga_trans = s.gen2 && s.pbyad_300;
  const int64_t total = static_cast<int64_t>(placements.size());
  for (int64_t pos = 0; pos < total; ++pos) {
    if (job.Cancelled()) return ledger::Stopped();
    const auto& p = placements[pos];
    auto cp = antarbank::CounterpartyForm05(p.sandiBank, p.sandiBpr);
    const std::string kualitas = KualitasPenempatan05(ws, p, period, prefix, audit);
    double provision = 0;
    // An account missing from the map keeps a provision of 0.
    if (auto it = ckpn.find(p.noRekening); it != ckpn.end()) provision = it->second;
    const double amount = NominalPenempatan05(p, s.list_mode);
    double pbyad = AccruedInterest(db, ctx, p.noRekening, period, bunga_trans);
    auto dates = antarbank::DatesForm05(p.tglMulai, p.tglRegister, p.tglJt, period);
    if (amount > 0) {
      // Values stand in Columns05 order, 22 in all. cp.sandi_bank fills both sandi_bank and
      // id_pihak_lawan.
      batch.push_back({"D01",          p.sandiCabang,  cp.sandi_bank,
                       p.lokasiBank,   p.jenis,        antarbank::RelationForm05(p.keterkaitan),
                       dates.start,    dates.due,      kualitas,
                       p.sukuBunga,    amount,         RoundHalfAway(p.nominalBlokir),
                       p.alasanBlokir, int64_t{0},     pbyad,
                       int64_t{0},     cp.status_bmpk, p.noRekening,
                       cp.sandi_bank,  int64_t{2},     provision,
                       nullptr});
    }
    // The second condition saves the remainder, and it sits outside the amount test so that a last
    // placement without a balance still triggers it. With 2300 placements that all have balances,
    // saves happen after 1000, 2000 and 2300.
    if (batch.size() >= kBatch || pos + 1 == total) {
      if (!SimpanBatch05(ws, db, writes, head, batch, audit)) break;
      batch.clear();
      audit.clear();
      int64_t pct = antarbank::ProgressForm05(pos + 1, total);
      job.Update("processing", pct, fmt::Sprintf("Proses Form 05: %d%%", pct));
    }
  }
  if (auto st = writes.Result(); !st) return st;
  job.Update("done", 100, "✅ Form 05 (ABA) selesai dihitung dan disimpan.");
  return {};
}

}  // namespace tarvik::service::lapbul
