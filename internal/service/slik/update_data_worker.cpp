#include "internal/service/slik/update_data_worker.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "internal/service/audit_service.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {
namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// The first n UTF-8 characters of s, as the column keeps them.
std::string FirstChars(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t chars = 0; i < s.size() && chars < n; ++chars) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::string Ymd(int y, int m, int d) { return fmt::Sprintf("%04d-%02d-%02d", y, m, d); }

}  // namespace

UpdateDataWorker::UpdateDataWorker(database::Handle db, std::string db_pelaporan, std::string periode,
                                   std::string prefix, std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                   std::shared_ptr<AuditService> audit, report::Job& job)
    : db_(std::move(db)),
      db_pelaporan_(std::move(db_pelaporan)),
      db_utama_(Replace(db_pelaporan_, "_pelaporan", "")),
      periode_(std::move(periode)),
      prefix_(std::move(prefix)),
      sys_param_(std::move(sys_param)),
      audit_(std::move(audit)),
      job_(job) {}

std::string UpdateDataWorker::T(const std::string& name) const {
  return database::Qualified(db_pelaporan_, prefix_ + "_" + name);
}

void UpdateDataWorker::progress(int pct, const std::string& msg) {
  writes_.SetStep(msg);
  job_.Update("UpdateData", "processing", pct, msg);
}

AuditAdjustmentEntry UpdateDataWorker::entry(const char* tipe, const char* form, const char* table,
                                             const char* field) const {
  AuditAdjustmentEntry e;
  e.Modul = "SLIK";
  e.Periode = periode_;
  e.PrefixTable = prefix_;
  e.TipePenyesuaian = tipe;
  e.FormCode = form;
  e.TableName = table;
  e.FieldName = field;
  return e;
}

void UpdateDataWorker::audit(std::vector<AuditAdjustmentEntry> entries) {
  if (!audit_ || entries.empty()) return;
  // The audit service writes in bounded statements and logs its own failures.
  if (auto st = audit_->LogBatch(entries); !st)
    logger::Printf("⚠️ [SLIK UpdateData] audit gagal ditulis: %v", st.error());
}

bool UpdateDataWorker::tableExists(const std::string& schema, const std::string& table) {
  auto r = db_->QueryRow("SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                         schema, table);
  return r && *r && (**r)["n"].AsInt() > 0;
}

bool UpdateDataWorker::columnExists(const std::string& schema, const std::string& table, const std::string& column) {
  auto r = db_->QueryRow(
      "SELECT COUNT(*) AS n FROM information_schema.columns WHERE table_schema = ? AND table_name = ? AND "
      "column_name = ?",
      schema, table, column);
  return r && *r && (**r)["n"].AsInt() > 0;
}

std::vector<int> UpdateDataWorker::ParipasuShares(const std::vector<double>& balances) {
  std::vector<int> out;
  if (balances.empty()) return out;
  double sum = 0;
  for (double b : balances) sum += b;
  const double n = static_cast<double>(balances.size());
  int total = 0;
  for (double b : balances) {
    double share = sum > 0 ? b / sum * 100.0 : 100.0 / n;
    out.push_back(static_cast<int>(std::round(share)));  // halves away from zero
    total += out.back();
  }
  if (total != 100) {
    size_t big = 0;
    for (size_t i = 1; i < out.size(); ++i)
      if (out[i] > out[big]) big = i;
    out[big] += 100 - total;
  }
  return out;
}

Status UpdateDataWorker::Run() {
  if (!db_) return Fail("koneksi database utama belum aktif");
  std::string D, M;
  if (auto eom = utils::EndOfMonth(periode_); eom) {
    D = Ymd(eom->year, eom->month, eom->day);
    M = Ymd(eom->year, eom->month, 1);
  } else {
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    D = Ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    M = Ymd(tm.tm_year + 1900, tm.tm_mon + 1, 1);
  }
  auto& db = *db_;
  const std::string d01 = T("slik_d01"), f01 = T("slik_f01");

  progress(5, "🔄 Memproses tanggal lahir pasangan...");
  writes_.Exec(db, "", "UPDATE " + d01 + " SET tanggal_lahir_pasangan = '1900-01-01' WHERE YEAR(tanggal_lahir_pasangan) < 1900");

  progress(10, "🔄 Memproses frekuensi tunggakan...");
  writes_.Exec(db, "", "UPDATE " + f01 + " SET frekuensi_tunggakan = 1 WHERE frekuensi_tunggakan = 0 AND (tunggakan_pokok > 0 OR tunggakan_bunga > 0)");
  writes_.Exec(db, "", "UPDATE " + f01 + " SET jumlah_hari_tunggakan = 1 WHERE jumlah_hari_tunggakan = 0 AND frekuensi_tunggakan = 1");

  progress(15, "🔄 Memproses kode kondisi...");
  writes_.Exec(db, "", "UPDATE " + f01 + " SET kode_kondisi = '00' WHERE kode_kondisi = '0'");
  writes_.Exec(db, "", "UPDATE " + f01 + " SET tanggal_kondisi = NULL WHERE kode_kondisi = '00'");

  progress(20, "🔄 Memproses operasi data debitur baru...");
  updateOperasiDataDebiturBaru(D, M);

  progress(30, "🔄 Memproses kode kantor cabang...");
  for (const char* t : {"slik_a01", "slik_d01", "slik_d02", "slik_f01", "slik_f02", "slik_f06", "slik_k01", "slik_m01",
                        "slik_p01"})
    updateKodeKantor(T(t));

  progress(50, "🔄 Memproses tanggal macet...");
  updateTanggalMacet(D);

  progress(60, "🔄 Memproses persentase agunan paripasu...");
  updateProsentaseParipasu();

  progress(70, "🔄 Menjalankan batch updates & regulatory hardening...");
  batchUpdates();

  progress(80, "🔄 Memproses operasi data debitur lunas...");
  updateOpDarDebiturLunas();

  progress(85, "🔄 Melakukan pembersihan integritas relasional...");
  performRelationalCleanup();

  progress(90, "🔄 Memproses plafond...");
  processPlafond();

  progress(95, "🔄 Memproses deteksi perubahan data demografis...");
  checkDemographicNoChange();

  progress(100, "✅ Selesai. Update Data SLIK completed.");
  if (job_.Cancelled()) return Fail("dihentikan");
  return writes_.Result();
}

void UpdateDataWorker::updateOperasiDataDebiturBaru(const std::string& D, const std::string& M) {
  const std::string h = T("slik_history_debitur");
  if (!writes_.Exec(*db_, "", "CREATE TABLE IF NOT EXISTS " + h +
                                  " (`cif` VARCHAR(20) NOT NULL, `nik` VARCHAR(25) DEFAULT NULL, `nama_identitas` "
                                  "VARCHAR(150) DEFAULT NULL, `tempat_lahir_ktp` VARCHAR(50) DEFAULT NULL, "
                                  "`tanggal_lahir` DATE DEFAULT NULL, `alamat` VARCHAR(300) DEFAULT NULL, "
                                  "`kode_kantor_cabang` CHAR(3) DEFAULT NULL, `bulan_data` CHAR(6) DEFAULT NULL, "
                                  "`segmen` VARCHAR(3) DEFAULT NULL, PRIMARY KEY (`cif`), KEY `cif_idx` (`cif`)) "
                                  "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"))
    return;
  const std::string fresh = "(SELECT DISTINCT f.cif FROM " + T("slik_f01") + " f LEFT JOIN " + h +
                            " h ON h.cif = f.cif WHERE f.tanggal_akad_awal BETWEEN ? AND ? AND h.cif IS NULL AND "
                            "f.cif <> '') n";
  for (const char* seg : {"slik_d01", "slik_d02"})
    writes_.Exec(*db_, "", "UPDATE " + T(seg) + " d JOIN " + fresh + " ON n.cif = d.cif SET d.operasi_data = 'C'", M, D);
}

void UpdateDataWorker::updateKodeKantor(const std::string& table) {
  // A value that already is a branch code stays, so a second run changes nothing
  // even where one office's code is another's branch code.
  const std::string k = database::Qualified(db_utama_, "app_kode_kantor");
  writes_.Exec(*db_, "", "UPDATE " + table + " t JOIN " + k +
                             " k ON k.kode_kantor = t.kode_kantor_cabang SET t.kode_kantor_cabang = k.sandi_cabang "
                             "WHERE k.kode_kantor <> k.sandi_cabang AND NOT EXISTS (SELECT 1 FROM " + k +
                             " s WHERE s.sandi_cabang = t.kode_kantor_cabang)");
}

void UpdateDataWorker::updateTanggalMacet(const std::string& D) {
  const std::string f01 = T("slik_f01");
  auto rows = db_->Query("SELECT no_rekening, cif, tanggal_macet, tanggal_kondisi FROM " + f01 +
                             " WHERE tanggal_macet > ?",
                         D);
  if (!rows) return;  // counted by the job's handle
  std::vector<AuditAdjustmentEntry> entries;
  for (const auto& r : *rows) {
    const std::string rek = r["no_rekening"].Text(), cif = r["cif"].Text();
    std::string baru;
    auto other = db_->QueryRow("SELECT tanggal_macet FROM " + f01 +
                                   " WHERE cif = ? AND no_rekening <> ? AND tanggal_macet <= ? LIMIT 1",
                               cif, rek, D);
    if (other && *other) baru = (**other)["tanggal_macet"].Text();
    if (baru.empty()) baru = r["tanggal_kondisi"].Text();
    if (baru.empty()) baru = D;
    baru = baru.substr(0, 10);
    if (!writes_.Exec(*db_, "", "UPDATE " + f01 + " SET tanggal_macet = ? WHERE no_rekening = ?", baru, rek)) continue;
    auto e = entry("KOREKSI_TANGGAL_MACET", "F01", "slik_f01", "tanggal_macet");
    e.RecordID = rek;
    e.NilaiAwal = r["tanggal_macet"].Text();
    e.NilaiBaru = baru;
    e.Keterangan = fmt::Sprintf("Penyesuaian tanggal macet melebihi tanggal laporan untuk rekening %s", rek);
    entries.push_back(std::move(e));
  }
  audit(std::move(entries));
}

void UpdateDataWorker::updateProsentaseParipasu() {
  const std::string a01 = T("slik_a01"), f01 = T("slik_f01"), f06 = T("slik_f06");
  writes_.Exec(*db_, "", "UPDATE " + a01 +
                             " SET kode_register_agunan = REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(kode_register_agunan, "
                             "'.', ''), '-', ''), '/', ''), ' ', ''), '_', '')");
  auto codes = db_->Query("SELECT kode_register_agunan AS k FROM " + a01 +
                          " WHERE TRIM(COALESCE(kode_register_agunan, '')) <> '' GROUP BY kode_register_agunan HAVING "
                          "COUNT(*) > 1");
  if (!codes) return;
  std::vector<AuditAdjustmentEntry> entries;
  for (const auto& c : *codes) {
    const std::string reg = c["k"].Text();
    auto rows = db_->Query("SELECT a.no_rekening AS rek, COALESCE((SELECT f.baki_debet FROM " + f01 +
                               " f WHERE f.no_rekening = a.no_rekening LIMIT 1), (SELECT g.baki_debet FROM " + f06 +
                               " g WHERE g.no_rekening = a.no_rekening LIMIT 1), 0) AS b FROM " + a01 +
                               " a WHERE a.kode_register_agunan = ?",
                           reg);
    if (!rows) continue;
    std::vector<std::string> reks;
    std::vector<double> bal;
    for (const auto& r : *rows) {
      if (r["rek"].IsNull()) continue;  // a row without its account cannot be shared out
      reks.push_back(r["rek"].Text());
      bal.push_back(r["b"].AsDouble());
    }
    if (reks.size() < 2) continue;
    auto shares = ParipasuShares(bal);
    for (size_t i = 0; i < reks.size(); ++i) {
      if (!writes_.Exec(*db_, "", "UPDATE " + a01 +
                                      " SET status_paripasu = 'Y', prosentase_paripasu = ? WHERE kode_register_agunan "
                                      "= ? AND no_rekening = ?",
                        static_cast<int64_t>(shares[i]), reg, reks[i]))
        continue;
      auto e = entry("AUTO_BALANCE_PARIPASU", "A01", "slik_a01", "prosentase_paripasu");
      e.RecordID = reks[i];
      e.NilaiBaru = std::to_string(shares[i]);
      e.Keterangan = fmt::Sprintf("Distribusi paripasu agunan %s rekening %s (%d%%)", reg, reks[i], shares[i]);
      entries.push_back(std::move(e));
    }
  }
  audit(std::move(entries));

  auto over = db_->Query("SELECT kode_register_agunan AS reg, SUM(prosentase_paripasu) AS s FROM " + a01 +
                         " WHERE status_paripasu = 'Y' GROUP BY kode_register_agunan HAVING SUM(prosentase_paripasu) > "
                         "100");
  if (!over) return;
  for (const auto& o : *over) {
    const std::string reg = o["reg"].Text();
    const double excess = o["s"].AsDouble() - 100;
    auto mx = db_->QueryRow("SELECT MAX(prosentase_paripasu) AS m FROM " + a01 +
                                " WHERE status_paripasu = 'Y' AND kode_register_agunan = ?",
                            reg);
    if (!mx || !*mx) continue;
    const double largest = (**mx)["m"].AsDouble();
    if (largest <= excess) continue;
    writes_.Exec(*db_, "", "UPDATE " + a01 +
                               " SET prosentase_paripasu = ? WHERE kode_register_agunan = ? AND status_paripasu = 'Y' "
                               "AND prosentase_paripasu = ? LIMIT 1",
                 largest - excess, reg, largest);
  }
}

void UpdateDataWorker::batchUpdates() {
  auto& db = *db_;
  const std::string d01 = T("slik_d01"), d02 = T("slik_d02"), f01 = T("slik_f01"), f06 = T("slik_f06"),
                    m01 = T("slik_m01");
  auto run = [&](const std::string& sql) { writes_.Exec(db, "", sql); };
  run("UPDATE " + d01 + " SET status_perkawinan_debitur = '1' WHERE status_perkawinan_debitur = '' OR "
      "status_perkawinan_debitur IS NULL");
  run("UPDATE " + f01 + " SET kode_kondisi = '00' WHERE baki_debet > 0 AND kode_kondisi NOT IN ('02', '03', '04') AND "
      "keterangan <> '01'");
  run("UPDATE " + f01 + " SET kode_kondisi = '00' WHERE baki_debet > 0 AND kode_kondisi = '02'");
  run("UPDATE " + f01 + " SET cara_restrukturisasi = '' WHERE cara_restrukturisasi = '00'");
  if (audit_) {
    std::vector<AuditAdjustmentEntry> entries;
    if (auto rows = db.Query("SELECT cif, COALESCE(nik_pasangan, '') AS nik, COALESCE(nama_pasangan, '') AS nama FROM " +
                             d01 + " WHERE status_perkawinan_debitur <> '1' AND (TRIM(COALESCE(nik_pasangan, '')) <> '' "
                             "OR TRIM(COALESCE(nama_pasangan, '')) <> '')");
        rows) {
      for (const auto& r : *rows) {
        const std::string cif = r["cif"].Text();
        if (cif.empty()) continue;
        auto e = entry("OJK_ERROR_4037_CLEANUP", "D01", "slik_d01", "data_pasangan");
        e.RecordID = cif;
        e.NilaiAwal = fmt::Sprintf("NIK:%s, Nama:%s", r["nik"].Text(), r["nama"].Text());
        e.NilaiBaru = "Dikosongkan";
        e.Keterangan = fmt::Sprintf("Pembersihan data pasangan untuk debitur non-menikah CIF %s", cif);
        entries.push_back(std::move(e));
      }
    }
    audit(std::move(entries));
  }
  run("UPDATE " + d01 + " SET nama_pasangan = '', nik_pasangan = '', tanggal_lahir_pasangan = NULL WHERE "
      "status_perkawinan_debitur <> '1'");
  run("UPDATE " + d01 + " SET tanggal_lahir_pasangan = '1900-01-01' WHERE status_perkawinan_debitur = '1' AND "
      "(tanggal_lahir_pasangan IS NULL OR YEAR(tanggal_lahir_pasangan) < 1900)");
  run("UPDATE " + d01 + " SET nama_pasangan = '', tanggal_lahir_pasangan = NULL, perjanjian_pisah_harta = '' WHERE "
      "TRIM(COALESCE(nik_pasangan, '')) = ''");
  run("UPDATE " + f01 + " SET tanggal_kondisi = NULL WHERE YEAR(tanggal_kondisi) < 1900");
  run("UPDATE " + d02 + " SET tanggal_pemeringkat = NULL WHERE YEAR(tanggal_pemeringkat) < 1900");
  const std::string changed = "(SELECT DISTINCT cif FROM " + f01 + " WHERE operasi_data = 'U')";
  for (const auto& t : {d01, d02, m01})
    run("UPDATE " + t + " SET operasi_data = 'U' WHERE operasi_data = 'C' AND cif IN " + changed);
  run("UPDATE " + f01 + " f JOIN (SELECT DISTINCT cif FROM " + d01 + " WHERE operasi_data = 'C') d ON d.cif = f.cif "
      "SET f.operasi_data = 'C' WHERE f.operasi_data <> 'C'");
  run("UPDATE " + f01 + " SET tanggal_kondisi = tanggal_akad_awal WHERE tanggal_kondisi < tanggal_akad_awal AND "
      "tanggal_akad_awal IS NOT NULL");

  const std::string takeover = " WHERE kode_sifat_kredit = '2' AND TRIM(COALESCE(take_over_dari, '')) = ''";
  if (audit_) {
    std::vector<AuditAdjustmentEntry> entries;
    if (auto rows = db.Query("SELECT no_rekening FROM " + f01 + takeover); rows) {
      for (const auto& r : *rows) {
        const std::string rek = r["no_rekening"].Text();
        if (rek.empty()) continue;
        auto e = entry("REGULASI_OJK_TAKEOVER", "F01", "slik_f01", "kode_sifat_kredit");
        e.RecordID = rek;
        e.NilaiAwal = "2";
        e.NilaiBaru = "9";
        e.Keterangan =
            fmt::Sprintf("Penyesuaian sifat kredit 2->9 rekening %s karena bank asal takeover kosong", rek);
        entries.push_back(std::move(e));
      }
    }
    audit(std::move(entries));
  }
  run("UPDATE " + f01 + " SET kode_sifat_kredit = '9'" + takeover);

  const std::string no_debtor = " FROM " + f01 + " f LEFT JOIN " + d01 + " d ON TRIM(d.cif) = TRIM(f.cif) LEFT JOIN " +
                                d02 + " e ON TRIM(e.cif) = TRIM(f.cif) WHERE f.baki_debet = 0 AND d.cif IS NULL AND "
                                "e.cif IS NULL";
  if (audit_) {
    std::vector<AuditAdjustmentEntry> entries;
    if (auto rows = db.Query("SELECT f.no_rekening AS rek, COALESCE(f.cif, '') AS cif" + no_debtor); rows) {
      for (const auto& r : *rows) {
        const std::string rek = r["rek"].Text();
        if (rek.empty()) continue;
        auto e = entry("CLEANUP_FASILITAS_TANPA_DEBITUR", "F01", "slik_f01", "no_rekening");
        e.RecordID = rek;
        e.NilaiAwal = fmt::Sprintf("CIF:%s, BakiDebet:0", r["cif"].Text());
        e.NilaiBaru = "Dihapus";
        e.Keterangan = fmt::Sprintf(
            "Penghapusan fasilitas kredit tanpa debitur dan baki debet 0 untuk rekening %s", rek);
        entries.push_back(std::move(e));
      }
    }
    audit(std::move(entries));
  }
  run("DELETE f" + no_debtor);

  restructuring();

  run("UPDATE " + f01 + " SET frekuensi_restrukturisasi = 1 WHERE kode_sifat_kredit = '1' AND "
      "(frekuensi_restrukturisasi IS NULL OR frekuensi_restrukturisasi = 0) AND tanggal_restrukturisasi_awal IS NOT "
      "NULL");
  if (text::ToUpper(std::string(utils::TrimSpace(sys_param_ ? sys_param_->Get(
                                                                   "SLIK_F01_KODE_SIFAT_MENGIKUTI_HISTORY_KREDIT_RESTRUK")
                                                             : ""))) != "YA")
    run("UPDATE " + f01 + " SET kode_sifat_kredit = '9' WHERE frekuensi_restrukturisasi = 0 AND kode_sifat_kredit = "
        "'1'");
  run("UPDATE " + f01 + " SET kode_sifat_kredit = '1' WHERE frekuensi_restrukturisasi > 0 AND cara_restrukturisasi = "
      "'02' AND kode_kondisi IN ('03', '02')");
  run("UPDATE " + f01 + " SET tanggal_jatuh_tempo = tanggal_akad_akhir WHERE frekuensi_restrukturisasi > 0 AND "
      "cara_restrukturisasi = '02' AND tanggal_jatuh_tempo < tanggal_akad_akhir");
  run("UPDATE " + f01 + " SET kode_jenis_kredit = 'P99' WHERE TRIM(kode_jenis_kredit) IN ('N01', 'N02')");
  for (const auto& t : {f01, f06})
    run("UPDATE " + t + " SET kode_kondisi = '00' WHERE kode_kondisi IS NULL OR TRIM(kode_kondisi) = ''");
  for (const auto& t : {f01, f06}) run("UPDATE " + t + " SET tanggal_kondisi = NULL WHERE TRIM(kode_kondisi) = '00'");
  run("UPDATE " + f01 + " SET frekuensi_restrukturisasi = 0 WHERE TRIM(kode_sifat_kredit) IN ('9', '09')");
  run("UPDATE " + f01 + " SET tanggal_restrukturisasi_awal = NULL, tanggal_restrukturisasi_akhir = NULL, "
      "cara_restrukturisasi = '' WHERE frekuensi_restrukturisasi = 0");
  for (const auto& t : {f01, f06})
    run("UPDATE " + t + " SET tanggal_macet = NULL, kode_sebab_macet = '' WHERE kode_kolektibilitas <> '5'");
}

void UpdateDataWorker::restructuring() {
  auto& db = *db_;
  const std::string f01 = T("slik_f01");
  // The core account number where the report keeps it beside the SLIK one.
  const std::string J = columnExists(db_pelaporan_, prefix_ + "_slik_f01", "no_rekening_cbs") ? "no_rekening_cbs"
                                                                                              : "no_rekening";
  const std::string kretrans = database::Qualified(db_utama_, "kretrans");
  const std::string restruk_trans =
      " WHERE FLOOR(my_kode_trans / 10) IN (6, 8) AND kode_trans <> '069' AND tgl_trans IS NOT NULL";
  writes_.Exec(db, "", "UPDATE " + f01 + " f JOIN (SELECT no_rekening, MIN(tgl_trans) AS awal, MAX(tgl_trans) AS akhir "
                       "FROM " + kretrans + restruk_trans + " GROUP BY no_rekening) r ON f." + J +
                       " = r.no_rekening SET f.tanggal_restrukturisasi_awal = r.awal, "
                       "f.tanggal_restrukturisasi_akhir = r.akhir, f.cara_restrukturisasi = CASE WHEN "
                       "TRIM(COALESCE(f.cara_restrukturisasi, '')) IN ('', '00') THEN '02' ELSE "
                       "f.cara_restrukturisasi END WHERE f.kode_sifat_kredit = '1' AND "
                       "f.tanggal_restrukturisasi_awal IS NULL");

  std::string src;
  if (tableExists(db_utama_, "kretrans_restruk") && columnExists(db_utama_, "kretrans_restruk", "no_spk_baru")) {
    const std::string kr = database::Qualified(db_utama_, "kretrans_restruk");
    const std::string has = "TRIM(COALESCE(no_spk_baru, '')) <> ''";
    src = "(SELECT r.no_rekening, r.no_spk_baru AS baru FROM " + kr + " r JOIN (SELECT no_rekening, MAX(tgl_trans) AS t "
          "FROM " + kr + " WHERE " + has + " GROUP BY no_rekening) m ON m.no_rekening = r.no_rekening AND m.t = "
          "r.tgl_trans WHERE TRIM(COALESCE(r.no_spk_baru, '')) <> '')";
  } else if (columnExists(db_utama_, "kretrans", "no_spk_akhir")) {
    const std::string has = " AND TRIM(COALESCE(no_spk_akhir, '')) <> ''";
    src = "(SELECT r.no_rekening, r.no_spk_akhir AS baru FROM " + kretrans + " r JOIN (SELECT no_rekening, "
          "MAX(tgl_trans) AS t FROM " + kretrans + restruk_trans + has + " GROUP BY no_rekening) m ON m.no_rekening = "
          "r.no_rekening AND m.t = r.tgl_trans" + Replace(restruk_trans, " WHERE ", " AND r.") + has + ")";
    src = Replace(src, " AND r.FLOOR(my_kode_trans", " AND FLOOR(r.my_kode_trans");
  } else {
    src = "(SELECT CAST(NULL AS CHAR) AS no_rekening, CAST(NULL AS CHAR) AS baru FROM DUAL WHERE 1 = 0)";
  }
  const std::string same = "(TRIM(COALESCE(f.no_akad_akhir, '')) = TRIM(COALESCE(f.no_akad_awal, '')) OR "
                           "TRIM(COALESCE(f.no_akad_akhir, '')) = '')";
  const std::string usable = "s.baru IS NOT NULL AND TRIM(s.baru) <> '' AND TRIM(s.baru) <> "
                             "TRIM(COALESCE(f.no_akad_awal, ''))";
  if (audit_) {
    std::vector<AuditAdjustmentEntry> entries;
    if (auto rows = db.Query("SELECT f.no_rekening AS rek, COALESCE(f.no_akad_awal, '') AS awal, s.baru FROM " + f01 +
                             " f JOIN " + src + " s ON f." + J + " = s.no_rekening WHERE f.kode_sifat_kredit = '1' "
                             "AND " + usable + " AND " + same);
        rows) {
      for (const auto& r : *rows) {
        const std::string rek = r["rek"].Text();
        if (rek.empty()) continue;
        auto e = entry("RESTRUKTURISASI_NO_SPK", "F01", "slik_f01", "no_akad_akhir");
        e.RecordID = rek;
        e.NilaiAwal = r["awal"].Text();
        e.NilaiBaru = FirstChars(r["baru"].Text(), 50);
        e.Keterangan = fmt::Sprintf("Sinkronisasi no akad akhir SPK baru untuk rekening restrukturisasi %s", rek);
        entries.push_back(std::move(e));
      }
    }
    audit(std::move(entries));
  }
  writes_.Exec(db, "", "UPDATE " + f01 + " f LEFT JOIN " + src + " s ON f." + J + " = s.no_rekening SET "
                       "f.no_akad_akhir = CASE WHEN " + usable + " THEN LEFT(s.baru, 50) ELSE '' END WHERE "
                       "f.kode_sifat_kredit = '1' AND " + same);
}

void UpdateDataWorker::updateOpDarDebiturLunas() {
  for (const char* seg : {"slik_a01", "slik_p01"})
    writes_.Exec(*db_, "", "UPDATE " + T(seg) + " x JOIN " + T("slik_f01") +
                               " f ON f.no_rekening = x.no_rekening SET x.operasi_data = 'D' WHERE f.baki_debet = 0");
}

void UpdateDataWorker::logOrphanAudit(const char* form, const char* table, const char* field, const std::string& query,
                                      const char* tipe, const char* note) {
  if (!audit_) return;
  auto rows = db_->Query(query);
  if (!rows) return;
  std::vector<AuditAdjustmentEntry> entries;
  for (const auto& r : *rows) {
    const std::string key = r[0].Text();
    if (key.empty()) continue;
    auto e = entry(tipe, form, table, field);
    e.RecordID = key;
    e.NilaiAwal = key;
    e.NilaiBaru = "Dihapus";
    e.Keterangan = fmt::Sprintf(note, key);
    entries.push_back(std::move(e));
  }
  audit(std::move(entries));
}

void UpdateDataWorker::performRelationalCleanup() {
  struct Orphan {
    const char *form, *table, *key, *parent1, *parent2, *note;
  } orphans[] = {
      {"A01", "slik_a01", "no_rekening", "slik_f01", "slik_f06", "Pembersihan agunan A01 tanpa rekening kredit (%s)"},
      {"P01", "slik_p01", "no_rekening", "slik_f01", "slik_f06", "Pembersihan penjamin P01 tanpa rekening kredit (%s)"},
      {"D01", "slik_d01", "cif", "slik_f01", "slik_f06", "Pembersihan debitur D01 tanpa fasilitas kredit (CIF %s)"},
      {"D02", "slik_d02", "cif", "slik_f01", "slik_f06", "Pembersihan badan usaha D02 tanpa fasilitas kredit (CIF %s)"},
      {"M01", "slik_m01", "cif", "slik_d01", "slik_d02", "Pembersihan pengurus M01 tanpa debitur (CIF %s)"},
      {"K01", "slik_k01", "cif", "slik_d01", "slik_d02", "Pembersihan keuangan K01 tanpa debitur (CIF %s)"},
  };
  for (const auto& o : orphans) {
    const std::string k = database::Quote(o.key);
    const std::string from = " FROM " + T(o.table) + " x LEFT JOIN " + T(o.parent1) + " p ON TRIM(p." + k +
                             ") = TRIM(x." + k + ") LEFT JOIN " + T(o.parent2) + " q ON TRIM(q." + k + ") = TRIM(x." +
                             k + ") WHERE p." + k + " IS NULL AND q." + k + " IS NULL";
    logOrphanAudit(o.form, o.table, o.key, "SELECT x." + k + from, "CLEANUP_ORPHAN", o.note);
    writes_.Exec(*db_, "", "DELETE x" + from);
  }
}

void UpdateDataWorker::processPlafond() {
  const std::string v = sys_param_ ? sys_param_->Get("SLK_SETTING_PALFOND") : std::string();
  if (v == "BAKI_DEBET") {
    writes_.Exec(*db_, "", "UPDATE " + T("slik_f01") + " SET plafon = baki_debet");
  } else if (v == "JML_PINJAMAN") {
    writes_.Exec(*db_, "", "UPDATE " + T("slik_f01") + " SET plafon = plafon_awal");
  }
}

void UpdateDataWorker::checkDemographicNoChange() {
  static const char* d01_cols[] = {
      "jenis_identitas", "nik", "nama_identitas", "nama_lengkap", "kode_status_gelar", "jenis_kelamin",
      "tempat_lahir_ktp", "tanggal_lahir", "npwp", "alamat", "kelurahan", "kecamatan", "kode_kab", "kode_pos",
      "no_telepon", "no_telepon_genggam", "alamat_email", "kode_negara", "kode_pekerjaan", "tempat_bekerja",
      "kode_bidang_usaha", "alamat_tempat_bekerja", "penghasilan_kotor", "kode_sumber_penghasilan",
      "jumlah_tanggungan", "kode_hubungan_ljk", "kode_golongan_debitur", "status_perkawinan_debitur", "nik_pasangan",
      "nama_pasangan", "tanggal_lahir_pasangan", "perjanjian_pisah_harta", "melanggar_bmpk", "melampaui_bmpk",
      "nama_gadis_ibu_kandung", "kode_kantor_cabang"};
  static const char* d02_cols[] = {
      "no_identitas_badan_usaha", "nama_badan_usaha", "kode_jenis_badan_usaha", "tempat_pendirian",
      "no_akte_pendirian", "tanggal_akte_pendirian", "no_akte_perubahan_terakhir", "tanggal_akte_perubahan_terakhir",
      "no_telepon", "no_telepon_genggam", "alamat_email", "alamat", "kelurahan", "kecamatan", "kode_kab", "kode_pos",
      "kode_negara", "kode_bidang_usaha", "kode_hubungan_ljk", "melanggar_bmpk", "melampaui_bmpk", "go_public",
      "kode_golongan_debitur", "peringkat_debitur", "lembaga_pemeringkat", "tanggal_pemeringkat", "nama_group_debitur",
      "kode_kantor_cabang"};
  const std::string prev = PerhitunganWorker::getPrevPeriode(periode_) + "_0";
  const bool has_d01 = tableExists(db_pelaporan_, prev + "_slik_d01");
  const bool has_d02 = tableExists(db_pelaporan_, prev + "_slik_d02");
  auto mark = [&](const char* seg, const auto& cols) {
    std::string same;
    for (const char* c : cols) same += " AND c." + database::Quote(c) + " <=> p." + database::Quote(c);
    writes_.Exec(*db_, "", "UPDATE " + T(seg) + " c JOIN " +
                               database::Qualified(db_pelaporan_, prev + "_" + seg) +
                               " p ON p.cif = c.cif SET c.operasi_data = 'N' WHERE 1 = 1" + same);
  };
  if (has_d01) mark("slik_d01", d01_cols);
  if (has_d02) mark("slik_d02", d02_cols);
}

}  // namespace tarvik::service::slik
