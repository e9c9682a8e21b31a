/*
 * Builds the loan side of the demo bank: contracts, month-end balances, journals, collateral and
 * impairment flags. CreateLapbulLoans creates or widens the tables and picks where the balances
 * go, either a dated history table or one table per day. It then clears the hand-checked loans and
 * queues their rows, and the generated ones if asked for, in the inserters of Writers; AddLoan
 * splits a Loan into its contract row and its balance row. Deletes and reference rows take effect
 * at once, but queued rows are complete in the database only after the final flush.
 */
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/table_ddl.h"

#include <random>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

// Multi-row inserts of at most 500 rows.
class Inserter {
 public:
  // The table name goes into the statement as it is, so a name that needs quoting or a database
  // prefix must arrive in that form. With the verb REPLACE, a row whose primary key exists is
  // replaced, and columns not listed in cols fall back to their defaults.
  Inserter(Executor& db, std::string table, std::vector<std::string> cols, std::string verb = "INSERT")
      : db_(db), table_(std::move(table)), cols_(std::move(cols)), verb_(std::move(verb)) {}

  // Takes one value per column, in the order of cols; the count is not compared here. The 500th
  // row sends the batch, so an error returned by Add may concern rows queued earlier. With 1001
  // rows, two batches go out from here and the last row waits for Flush.
  Status Add(std::vector<Param> row) {
    vals_.insert(vals_.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    if (++rows_ == 500) return Flush();
    return {};
  }

  // Has to be called once after the last Add, since no destructor sends what is left. With nothing
  // queued it does nothing, because an INSERT without tuples would not parse.
  Status Flush() {
    if (rows_ == 0) return {};
    std::string sql = verb_ + " INTO " + table_ + " (";
    for (size_t i = 0; i < cols_.size(); ++i) sql += (i ? ", " : "") + cols_[i];
    sql += ") VALUES ";
    std::string tuple = "(";
    // One mark per column, repeated for each row: two rows of three columns give (?,?,?),(?,?,?).
    for (size_t i = 0; i < cols_.size(); ++i) tuple += i ? ",?" : "?";
    tuple += ")";
    for (size_t i = 0; i < rows_; ++i) sql += (i ? "," : "") + tuple;
    auto r = db_.ExecV(sql, vals_);
    // Emptied before the result is looked at, so a failed batch is dropped and not sent again with
    // the next one.
    vals_.clear();
    rows_ = 0;
    if (!r) return Fail(fmt::Errorf("demobank: %s: %w", table_, r.error()));
    return {};
  }

 private:
  // Held by reference; the connection must outlive the inserter.
  Executor& db_;
  std::string table_;
  std::vector<std::string> cols_;
  std::string verb_;
  // The values of all queued rows in one flat list, rows_ times the number of columns long.
  std::vector<Param> vals_;
  size_t rows_ = 0;
};

// clang-format off
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
    "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_produk (kode_produk VARCHAR(10) NOT NULL PRIMARY KEY, "
    "deskripsi_produk VARCHAR(100)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100), "
    "alamat VARCHAR(200), jenis_debitur VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE nasabah ADD COLUMN IF NOT EXISTS no_cif_slik VARCHAR(30), ADD COLUMN IF NOT EXISTS npwp VARCHAR(30), "
    "ADD COLUMN IF NOT EXISTS no_id VARCHAR(40), ADD COLUMN IF NOT EXISTS no_id_pemegang_usaha VARCHAR(40), "
    "ADD COLUMN IF NOT EXISTS gol_debitur VARCHAR(5), ADD COLUMN IF NOT EXISTS slik_kode_bidang_usaha VARCHAR(10)",
    "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
    "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kredit ADD COLUMN IF NOT EXISTS kode_produk VARCHAR(10), "
    "ADD COLUMN IF NOT EXISTS no_rekening_slik VARCHAR(30), ADD COLUMN IF NOT EXISTS norek_tabungan VARCHAR(30), "
    "ADD COLUMN IF NOT EXISTS kode_kelompok_kredit VARCHAR(10), ADD COLUMN IF NOT EXISTS kode_group3 VARCHAR(10), "
    "ADD COLUMN IF NOT EXISTS jml_pinjaman DECIMAL(20,2), ADD COLUMN IF NOT EXISTS tgl_jatuh_tempo DATE, "
    "ADD COLUMN IF NOT EXISTS type_kredit VARCHAR(5), ADD COLUMN IF NOT EXISTS tgl_realisasi DATE, "
    "ADD COLUMN IF NOT EXISTS status INT DEFAULT 1, ADD COLUMN IF NOT EXISTS flag_lunas INT DEFAULT 0, "
    "ADD COLUMN IF NOT EXISTS suku_bunga_per_tahun DECIMAL(8,4), ADD COLUMN IF NOT EXISTS eir DECIMAL(8,4), "
    "ADD COLUMN IF NOT EXISTS type_kolek VARCHAR(5), ADD COLUMN IF NOT EXISTS bi_sifat VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS bi_jenis_penggunaan VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS slik_kode_jenis_penggunaan VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS kode_keterkaitan VARCHAR(5), ADD COLUMN IF NOT EXISTS kode_sumber_pelunasan VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS periode_pembayaran VARCHAR(5), ADD COLUMN IF NOT EXISTS periode_bayar_bunga VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS gol_kredit VARCHAR(5), ADD COLUMN IF NOT EXISTS kode_jenis_usaha VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS slik_kode_kab_penggunaan VARCHAR(10), ADD COLUMN IF NOT EXISTS kota_kab VARCHAR(10), "
    "ADD COLUMN IF NOT EXISTS slik_kode_sektor_ekonomi VARCHAR(10), "
    "ADD COLUMN IF NOT EXISTS slik_kode_sifat_kredit VARCHAR(5), ADD COLUMN IF NOT EXISTS bi_gol_penjamin VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS persen_penjamin DECIMAL(8,2), ADD COLUMN IF NOT EXISTS bi_gol_debitur VARCHAR(5), "
    "ADD COLUMN IF NOT EXISTS sandi_bank_debitur VARCHAR(10), ADD COLUMN IF NOT EXISTS sektor_ekonomi VARCHAR(100), "
    "ADD KEY IF NOT EXISTS idx_kantor_produk (kode_kantor, kode_produk)",
    "CREATE TABLE IF NOT EXISTS sid_ref_sektor_ekonomi (desc1 VARCHAR(100) NOT NULL PRIMARY KEY, kode_slik "
    "VARCHAR(10)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_kode_type (kode_type_kredit VARCHAR(5) NOT NULL PRIMARY KEY, sandi_ojk "
    "VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_accru_kyd (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
    "tgl_trans DATE, my_kode_trans INT, provisi DECIMAL(20,2), adm_lainnya DECIMAL(20,2), adm_lainnya1 "
    "DECIMAL(20,2), biaya DECIMAL(20,2), KEY idx_rek (no_rekening)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_accru_kyd_cad_restruk (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening "
    "VARCHAR(30), tgl_trans DATE, my_kode_trans INT, cad_restruk DECIMAL(20,2), bunga_ditangguhkan DECIMAL(20,2), "
    "bunga_kapitalisasi DECIMAL(20,2), KEY idx_rek (no_rekening)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kretrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), tgl_trans "
    "DATE, my_kode_trans INT, kode_trans VARCHAR(5), pokok DECIMAL(20,2) DEFAULT 0, bunga DECIMAL(20,2) DEFAULT 0, "
    "bunga_yad DECIMAL(20,2) DEFAULT 0, KEY idx_rek (no_rekening)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_kode_kelompok_debitur (kode_kelompok_debitur VARCHAR(10) NOT NULL PRIMARY KEY, "
    "deskripsi_kelompok_debitur VARCHAR(100)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_kode_kelompok (kode_kelompok VARCHAR(10) NOT NULL PRIMARY KEY, sandi_ojk "
    "VARCHAR(10)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS ckpn_detail (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
    "tanggal_periode DATE, is_individu INT) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_kode_ikatan_hukum_agunan (kode_ikatan_hukum VARCHAR(5) NOT NULL PRIMARY KEY, "
    "persen_default DECIMAL(8,2)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_kode_jenis_agunan (kode_jenis_agunan VARCHAR(5) NOT NULL PRIMARY KEY, sandi_ojk "
    "VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_agunan (agunan_id VARCHAR(30) NOT NULL PRIMARY KEY, kode_jenis_agunan "
    "VARCHAR(5), agunan_id_slik VARCHAR(30), alamat_agunan VARCHAR(300), slik_alamat_agunan VARCHAR(300), "
    "deskripsi_ringkas VARCHAR(300), slik_tgl_penilaian_independen DATE, tgl_penilaian DATE, "
    "slik_nilai_agunan_independen DECIMAL(20,2), slik_nilai_agunan_pelapor DECIMAL(20,2), saldo_blokir_dep_agunan "
    "DECIMAL(20,2), saldo_blokir_tab_agunan DECIMAL(20,2), tanah_desa VARCHAR(100), tanah_kelurahan VARCHAR(100), "
    "tanah_kabupaten VARCHAR(100), kend_alamat VARCHAR(300), slik_tgl_penilian_ljk DATE, tgl_register DATE, "
    "nilai_agunan_penilai DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_agunan_relasi (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
    "agunan_id VARCHAR(30), ikatan_agunan_detail VARCHAR(5), jenis_agunan_detail VARCHAR(5), nilai_taksasi_detail "
    "DECIMAL(20,2), nilai_pasar_detail DECIMAL(20,2), nilai_apht_detail DECIMAL(20,2), nilai_njop_detail "
    "DECIMAL(20,2), nilai_fidusia_detail DECIMAL(20,2), KEY idx_rek (no_rekening)) DEFAULT CHARSET=utf8mb4",
};
// clang-format on

// The month-end columns of either generation's loan source.
const char* const kHistoryColumns =
    "ADD COLUMN IF NOT EXISTS baki_debet DECIMAL(20,2) DEFAULT 0, ADD COLUMN IF NOT EXISTS kolektibilitas "
    "VARCHAR(5), ADD COLUMN IF NOT EXISTS reschedulling VARCHAR(2), ADD COLUMN IF NOT EXISTS nilai_ckpn DECIMAL(20,2), "
    "ADD COLUMN IF NOT EXISTS tunggakan_pokok DECIMAL(20,2), ADD COLUMN IF NOT EXISTS tunggakan_bunga "
    "DECIMAL(20,2), ADD COLUMN IF NOT EXISTS tgl_mulai_macet DATE";

// One loan with its month-end state. The defaults describe an ordinary active loan without
// arrears, so each loan below sets only what makes it special.
struct Loan {
  std::string rek, nasabah, kantor, produk, type, realisasi, jatuh_tempo;
  double plafon = 0, saldo = 0;
  // Kept as text because the data mixes notations: digits such as "5" stand beside "DPK" and
  // "dpk".
  std::string kolek, resched = "0";
  double bunga = 0, eir = 0;
  int status = 1;
  // sektor is a description that sid_ref_sektor_ekonomi translates: PERDAGANGAN has the entry 4711
  // there. The direct sector column of kredit is left empty by AddLoan.
  std::string slik_penggunaan = "2", bi_penggunaan = "", sektor = "PERDAGANGAN", bi_sifat = "03";
  std::string type_kolek = "001", gol_penjamin = "", gol_debitur = "876", sandi_bank = "";
  double persen = 0, tgk_pokok = 0, tgk_bunga = 0, ckpn = 0;
  // An empty mulai_macet means no such date, and AddLoan stores it as null.
  std::string mulai_macet, kelompok = "";
};

// Five loans with fixed values, each covering cases that the generated ones do not. Their numbers
// are used again in the journals, collateral and impairment rows of CreateLapbulLoans, so a
// changed loan number has to be changed there too.
std::vector<Loan> HandCheckedLoans() {
  std::vector<Loan> v;
  Loan a;
  // The slash in the loan number is deliberate, as is the suffix; the number is used as a plain
  // value throughout.
  a.rek = "KRD-001/A", a.nasabah = "C001", a.kantor = "001", a.produk = "K01", a.type = "510";
  a.realisasi = "2023-06-15", a.jatuh_tempo = "2026-06-15", a.plafon = 100000000, a.saldo = 60000000;
  a.kolek = "DPK", a.bunga = 14, a.eir = 1.5, a.slik_penggunaan = "1", a.sektor = "RUMAH TANGGA";
  // The fraction makes rounding visible: 1200000.4 counts as 1200000 where each loan is rounded.
  a.ckpn = 1200000.4, a.kelompok = "K1", a.tgk_pokok = 0, a.tgk_bunga = 0;
  v.push_back(a);
  Loan b;
  b.rek = "KRD-002", b.nasabah = "C002", b.kantor = "001", b.produk = "K01", b.type = "510";
  // Due on 2024-01-15, so already past its term at the end of January 2024, and with a principal
  // in arrears above the whole balance: 70000000 against 60000000.
  b.realisasi = "2021-01-10", b.jatuh_tempo = "2024-01-15", b.plafon = 100000000, b.saldo = 60000000;
  b.kolek = "5", b.resched = "1", b.bunga = 18, b.mulai_macet = "2021-07-31", b.tgk_pokok = 70000000;
  b.tgk_bunga = 750000, b.ckpn = 30000000;
  v.push_back(b);
  Loan c;
  c.rek = "KRD-003", c.nasabah = "C003", c.kantor = "002", c.produk = "K02", c.type = "100";
  // The due date lies before the date the loan was granted, and the rate of 120 is far above that
  // of the other loans.
  c.realisasi = "2024-01-05", c.jatuh_tempo = "2023-12-31", c.plafon = 5000000, c.saldo = 5000000;
  // A share of 75.9 has a fraction, so rounding to 76 and cutting to 75 give different results.
  c.kolek = "1", c.bunga = 120, c.type_kolek = "004", c.gol_penjamin = "100", c.persen = 75.9;
  c.gol_debitur = "", c.sandi_bank = "999", c.bi_sifat = "6";
  v.push_back(c);
  Loan d;
  d.rek = "KRD-004", d.nasabah = "C003", d.kantor = "002", d.produk = "K02", d.type = "100";
  // With a balance of 0 this loan is left out wherever only balances above 0 count, as in
  // LapbulBooks.
  d.realisasi = "2023-01-05", d.jatuh_tempo = "2025-01-05", d.plafon = 3000000, d.saldo = 0;
  d.kolek = "dpk", d.bunga = 12;
  v.push_back(d);
  Loan e;
  // Product K99 is not among the products inserted here, so a join with kre_produk drops the loan
  // although its balance is 3000000.
  e.rek = "KRD-005", e.nasabah = "C001", e.kantor = "001", e.produk = "K99", e.type = "100";
  e.realisasi = "2023-01-05", e.jatuh_tempo = "2025-01-05", e.plafon = 3000000, e.saldo = 3000000;
  e.kolek = "1", e.bunga = 12;
  v.push_back(e);
  return v;
}

// Turns 2024-01-31 into 240131, the suffix of the daily snapshot table. The positions are fixed,
// so the date must be written as YYYY-MM-DD.
std::string Yymmdd(const std::string& date) { return date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2); }

// All members have the same type, so the order of the initialisers in CreateLapbulLoans is what
// ties each to its table; two swapped entries would still compile. The tables in kSchema declare
// no foreign keys, which lets the members flush at different times.
struct Writers {
  Inserter kredit, nasabah, source, accru, restruk, kretrans, pyad, agunan, relasi;
};

// Queues the contract in kredit and the month-end state in the source table. Values stand in the
// column order that CreateLapbulLoans gives to the two inserters, so a column added there needs
// its value at the same place here.
Status AddLoan(Writers& w, const Loan& l, bool gen2, const std::string& tanggal) {
  if (auto st = w.kredit.Add({l.rek,
                              l.nasabah,
                              l.kantor,
                              l.produk,
                              l.type,
                              l.plafon,
                              l.realisasi,
                              l.jatuh_tempo,
                              l.status,
                              l.bunga,
                              l.eir,
                              l.type_kolek,
                              l.bi_sifat,
                              l.bi_penggunaan,
                              l.slik_penggunaan,
                              "2",
                              "",
                              "3",
                              "3",
                              "20",
                              "1",
                              "0391",
                              "0391",
                              "",
                              "",
                              l.gol_penjamin,
                              l.persen,
                              l.gol_debitur,
                              l.sandi_bank,
                              l.sektor,
                              l.kelompok,
                              l.rek + "-S"});
      !st)
    return st;
  // The column is a DATE, so an absent date goes in as null and not as empty text.
  Param macet = l.mulai_macet.empty() ? Param(nullptr) : Param(l.mulai_macet);
  if (gen2) {
    // The history table holds many dates, so the row carries its own. Days in arrears are not
    // counted but fixed: 95 where principal is overdue and 40 where interest is, otherwise 0.
    return w.source.Add({l.rek, tanggal, l.saldo, l.kolek, l.resched, l.ckpn, l.tgk_pokok, l.tgk_bunga, macet,
                         l.tgk_pokok > 0 ? 95 : 0, l.tgk_bunga > 0 ? 40 : 0, 0, l.saldo});
  }
  // A daily table stands for a single date through its name, so the row has no date. It also lacks
  // the collateral amount that the history row sets to 0.
  return w.source.Add({l.rek, l.saldo, l.kolek, l.resched, l.ckpn, l.tgk_pokok, l.tgk_bunga, macet,
                       l.tgk_pokok > 0 ? 95 : 0, l.tgk_bunga > 0 ? 40 : 0, l.saldo});
}

}  // namespace

// Widens the templates of the loan form and its collateral form. New columns start as null, and a
// column that exists is left alone, so the call can be repeated.
Status AddLoanFormColumns(Executor& main) {
  for (const char* sql : {
           "ALTER TABLE `lbi_2018_06` ADD COLUMN IF NOT EXISTS `ppap_dibentuk` DECIMAL(22,2) DEFAULT NULL, "
           "ADD COLUMN IF NOT EXISTS `kelebihan_ppap` DECIMAL(22,2) DEFAULT NULL, "
           "ADD COLUMN IF NOT EXISTS `jenis_ckpn` VARCHAR(2) DEFAULT NULL, "
           "ADD COLUMN IF NOT EXISTS `no_rekening_cbs` VARCHAR(30) DEFAULT NULL",
           "ALTER TABLE `lbi_2018_06_1` ADD COLUMN IF NOT EXISTS `nilai_yg_dperhtngkan_non_liq` DECIMAL(22,2) DEFAULT "
           "NULL, ADD COLUMN IF NOT EXISTS `ikatan_agunan_detail` VARCHAR(5) DEFAULT NULL",
       }) {
    if (auto st = RunExtending(main, sql); !st) return st;
  }
  return {};
}

// The order of the steps matters: tables first, then lookup rows, then the deletes, and only after
// them the new rows. Were the deletes to come later, they could remove rows that an inserter had
// already sent.
Status CreateLapbulLoans(Executor& main, const LoanOptions& o) {
  // Tables shared with other demo data are created in a short form and then widened by ALTER, so
  // one that already exists with fewer columns gets the rest.
  for (const char* sql : kSchema)
    if (auto st = RunExtending(main, sql); !st) return st;
  const std::string tanggal = o.period_end;
  std::string source;
  std::vector<std::string> sourceCols;
  if (o.gen2) {
    for (const std::string& sql :
         {std::string("CREATE TABLE IF NOT EXISTS kredit_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening "
                      "VARCHAR(30), tanggal DATE) DEFAULT CHARSET=utf8mb4"),
          std::string("ALTER TABLE kredit_history ") + kHistoryColumns +
              ", ADD COLUMN IF NOT EXISTS hari_menunggak_pokok INT, ADD COLUMN IF NOT EXISTS hari_menunggak_bunga INT, "
              "ADD COLUMN IF NOT EXISTS jaminan_diperhitungkan DECIMAL(20,2), "
              "ADD COLUMN IF NOT EXISTS saldo_bank DECIMAL(20,2) DEFAULT 0, ADD KEY IF NOT EXISTS idx_tgl_rek "
              "(tanggal, no_rekening)",
          std::string("CREATE TABLE IF NOT EXISTS ph_kredit_pyad (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening "
                      "VARCHAR(30), tgl_trans DATE, my_kode_trans INT, bunga DECIMAL(20,2), KEY idx_rek (no_rekening)) "
                      "DEFAULT CHARSET=utf8mb4")}) {
      if (auto st = RunExtending(main, sql); !st) return st;
    }
    // source and sourceCols belong together and have to match the row that AddLoan builds for the
    // same generation: 13 values here, 11 for a daily table.
    source = "kredit_history";
    sourceCols = {"no_rekening",
                  "tanggal",
                  "baki_debet",
                  "kolektibilitas",
                  "reschedulling",
                  "nilai_ckpn",
                  "tunggakan_pokok",
                  "tunggakan_bunga",
                  "tgl_mulai_macet",
                  "hari_menunggak_pokok",
                  "hari_menunggak_bunga",
                  "jaminan_diperhitungkan",
                  "saldo_bank"};
  } else {
    // For a month end of 2024-01-31 this is kredit_240131; another month end gets a table of its
    // own.
    std::string table = "kredit_" + Yymmdd(tanggal);
    if (!o.snapshot_db.empty()) {
      if (auto st = RunExtending(main, "CREATE DATABASE IF NOT EXISTS " + database::Quote(o.snapshot_db)); !st)
        return st;
    }
    // Already quoted, and qualified when the snapshots live in their own database, because the
    // name is pasted into the DDL, the deletes and the inserter alike.
    source = o.snapshot_db.empty() ? database::Quote(table) : database::Qualified(o.snapshot_db, table);
    for (const std::string& sql :
         {"CREATE TABLE IF NOT EXISTS " + source +
              " (no_rekening VARCHAR(30), saldo_bank DECIMAL(20,2)) DEFAULT "
              "CHARSET=utf8mb4",
          "ALTER TABLE " + source + " " + kHistoryColumns +
              ", ADD COLUMN IF NOT EXISTS jml_hari_pokok INT, ADD COLUMN IF NOT EXISTS jml_hari_bunga INT, "
              "ADD KEY IF NOT EXISTS idx_rek (no_rekening)"}) {
      if (auto st = RunExtending(main, sql); !st) return st;
    }
    sourceCols = {"no_rekening",    "baki_debet",      "kolektibilitas",  "reschedulling",
                  "nilai_ckpn",     "tunggakan_pokok", "tunggakan_bunga", "tgl_mulai_macet",
                  "jml_hari_pokok", "jml_hari_bunga",  "saldo_bank"};
  }

  // Reference rows.
  for (const char* sql : {
           "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
           "('001', 'KANTOR PUSAT', 'Jl. Merdeka 1', '001'), ('002', 'KANTOR CABANG SLEMAN', 'Jl. Kaliurang 9', '002')",
           "INSERT IGNORE INTO kre_produk (kode_produk, deskripsi_produk) VALUES ('K01', 'KREDIT MODAL KERJA'), "
           "('K02', 'KREDIT KONSUMTIF')",
           "REPLACE INTO sid_ref_sektor_ekonomi (desc1, kode_slik) VALUES ('PERDAGANGAN', '4711'), "
           "('RUMAH TANGGA', '0001')",
           "REPLACE INTO kre_kode_type (kode_type_kredit, sandi_ojk) VALUES ('100', '11'), ('510', '21')",
           "REPLACE INTO kre_kode_kelompok_debitur (kode_kelompok_debitur, deskripsi_kelompok_debitur) VALUES "
           "('K1', 'KEL1')",
           "REPLACE INTO kre_kode_kelompok (kode_kelompok, sandi_ojk) VALUES ('K1', 'OJK1')",
           "REPLACE INTO kre_kode_ikatan_hukum_agunan (kode_ikatan_hukum, persen_default) VALUES ('A', 100), "
           "('C', 100), ('H', 50), ('K', 80), ('J', 100)",
           "REPLACE INTO kre_kode_jenis_agunan (kode_jenis_agunan, sandi_ojk) VALUES ('TNH', '201'), ('KND', '209'), "
           "('DEP', '101'), ('LN', '')",
           "REPLACE INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur, no_cif_slik, npwp, no_id, "
           "gol_debitur) VALUES ('C001', 'ANDI', 'Jl. A', '2', 'SLIK-C001', '', '3201.0101-01/0001', '876'), "
           "('C002', 'BUDI', 'Jl. B', '2', '', '', '3201020202020002', '876'), "
           "('C003', 'CV MAJU', 'Jl. C', '1', '', '01.234.567.8-901.000', '', '')",
       }) {
    if (auto st = RunExtending(main, sql); !st) return st;
  }

  // Hand-checked loans replace their earlier rows.
  const auto loans = HandCheckedLoans();
  // Only the hand-checked loans are cleared, so loans from elsewhere keep their rows.
  for (const auto& l : loans) {
    // Apart from kredit, these tables have no key on the loan number, so inserting again would
    // double journals and balances. The delete on the source table names no date: in the history
    // table it takes the loan's rows of every month end, and afterwards the loan stands there only
    // at the current one.
    for (const std::string& sql :
         {std::string("DELETE FROM kredit WHERE no_rekening = ?"), "DELETE FROM " + source + " WHERE no_rekening = ?",
          std::string("DELETE FROM kre_accru_kyd WHERE no_rekening = ?"),
          std::string("DELETE FROM kre_accru_kyd_cad_restruk WHERE no_rekening = ?"),
          std::string("DELETE FROM kretrans WHERE no_rekening = ?"),
          std::string("DELETE FROM kre_agunan_relasi WHERE no_rekening = ?"),
          std::string("DELETE FROM ckpn_detail WHERE no_rekening = ?")}) {
      if (auto r = main.Exec(sql, l.rek); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
    }
    // Apart from the other deletes, because this table is created only for the second generation.
    // In the first, the same rows go to kretrans, which is cleared above.
    if (o.gen2)
      if (auto r = main.Exec("DELETE FROM ph_kredit_pyad WHERE no_rekening = ?", l.rek); !r)
        return Fail(fmt::Errorf("demobank: %w", r.error()));
  }

  // The entries follow the member order of Writers: contract, customer, balance, fees,
  // restructuring, transactions, accrued interest, collateral, collateral links. In the first
  // generation the sixth and seventh both write to kretrans, with different column lists.
  Writers w{
      Inserter(main, "kredit",
               {"no_rekening",
                "nasabah_id",
                "kode_kantor",
                "kode_produk",
                "type_kredit",
                "jml_pinjaman",
                "tgl_realisasi",
                "tgl_jatuh_tempo",
                "status",
                "suku_bunga_per_tahun",
                "eir",
                "type_kolek",
                "bi_sifat",
                "bi_jenis_penggunaan",
                "slik_kode_jenis_penggunaan",
                "kode_keterkaitan",
                "kode_sumber_pelunasan",
                "periode_pembayaran",
                "periode_bayar_bunga",
                "gol_kredit",
                "kode_jenis_usaha",
                "slik_kode_kab_penggunaan",
                "kota_kab",
                "slik_kode_sektor_ekonomi",
                "slik_kode_sifat_kredit",
                "bi_gol_penjamin",
                "persen_penjamin",
                "bi_gol_debitur",
                "sandi_bank_debitur",
                "sektor_ekonomi",
                "kode_kelompok_kredit",
                "no_rekening_slik"},
               "REPLACE"),
      Inserter(main, "nasabah", {"nasabah_id", "nama_nasabah", "alamat", "jenis_debitur", "no_id", "gol_debitur"},
               "REPLACE"),
      Inserter(main, source, sourceCols),
      Inserter(main, "kre_accru_kyd",
               {"no_rekening", "tgl_trans", "my_kode_trans", "provisi", "adm_lainnya", "adm_lainnya1", "biaya"}),
      Inserter(
          main, "kre_accru_kyd_cad_restruk",
          {"no_rekening", "tgl_trans", "my_kode_trans", "cad_restruk", "bunga_ditangguhkan", "bunga_kapitalisasi"}),
      Inserter(main, "kretrans", {"no_rekening", "tgl_trans", "my_kode_trans", "kode_trans", "pokok", "bunga_yad"}),
      Inserter(main, o.gen2 ? "ph_kredit_pyad" : "kretrans",
               o.gen2 ? std::vector<std::string>{"no_rekening", "tgl_trans", "my_kode_trans", "bunga"}
                      : std::vector<std::string>{"no_rekening", "tgl_trans", "my_kode_trans", "bunga_yad"}),
      Inserter(main, "kre_agunan",
               {"agunan_id", "kode_jenis_agunan", "alamat_agunan", "slik_tgl_penilaian_independen", "tgl_penilaian",
                "slik_nilai_agunan_independen", "saldo_blokir_dep_agunan", "tanah_desa", "tanah_kelurahan",
                "tanah_kabupaten", "kend_alamat", "deskripsi_ringkas"},
               "REPLACE"),
      Inserter(main, "kre_agunan_relasi",
               {"no_rekening", "agunan_id", "ikatan_agunan_detail", "jenis_agunan_detail", "nilai_taksasi_detail",
                "nilai_pasar_detail", "nilai_apht_detail", "nilai_fidusia_detail"}),
  };
  // Only queued at this point; five rows do not fill a batch.
  for (const auto& l : loans)
    if (auto st = AddLoan(w, l, o.gen2, tanggal); !st) return st;

  // Journals of the hand-checked loans; a row after the month end never counts.
  for (auto&& row : std::vector<std::vector<Param>>{
           {"KRD-001/A", "2023-06-15", 100, 1200.4, 0.3, 0.3, 2.5},
           {"KRD-001/A", "2023-12-31", 200, 200, 0, 0, 0},
           {"KRD-001/A", "2024-02-15", 200, 999, 0, 0, 0},
       })
    if (auto st = w.accru.Add(row); !st) return st;
  // The two loans differ in their restructuring flag: KRD-002 carries "1" and KRD-003 keeps the
  // default "0", so equal kinds of journal rows lead to different results.
  for (auto&& row : std::vector<std::vector<Param>>{
           {"KRD-002", "2022-03-01", 100, 5000, 2000, 2000},
           {"KRD-003", "2024-01-10", 100, 7000, 3000, 3000},  // not restructured: written as 0
       })
    if (auto st = w.restruk.Add(row); !st) return st;
  // The repayments of KRD-001/A are examples and do not explain its balance: 100000000 less twice
  // 1500000 is not the 60000000 stored as month-end balance. The balance is set directly in the
  // source table.
  for (auto&& row : std::vector<std::vector<Param>>{
           {"KRD-002", "2021-09-01", 60, "061", 0, 0},
           {"KRD-002", "2021-12-01", 61, "061", 0, 0},
           {"KRD-002", "2022-03-01", 62, "062", 0, 0},
           {"KRD-002", "2022-04-01", 60, "069", 0, 0},  // the latest reschedule, but not counted
           {"KRD-001/A", "2023-07-15", 200, "201", 1500000, 0},
           {"KRD-001/A", "2023-08-15", 200, "201", 1500000, 0},
       })
    if (auto st = w.kretrans.Add(row); !st) return st;
  // Two rows on one day that differ in transaction code and amount. They name no interest column,
  // since the inserter already maps the last value to bunga or bunga_yad, depending on the
  // generation.
  for (auto&& row : std::vector<std::vector<Param>>{
           {"KRD-001/A", "2024-01-31", 400, 500000},
           {"KRD-001/A", "2024-01-31", 300, 100000},
       })
    if (auto st = w.pyad.Add(row); !st) return st;

  // Collateral.
  for (const char* id : {"AG-TNH-2", "AG-KND-2", "AG-DEP-3", "AG-Z-3"}) {
    // Collateral is keyed by its own id, so the deletes by loan number above do not reach it.
    if (auto r = main.Exec("DELETE FROM kre_agunan WHERE agunan_id = ?", id); !r)
      return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  // The rows vary what a reader has to cope with: spaces around a village and an address, an
  // independent valuation date beside a very old second one, no valuation date at all, and the
  // type LN, whose lookup entry has an empty code.
  for (auto&& row : std::vector<std::vector<Param>>{
           {"AG-TNH-2", "TNH", "Jl. Sawah", nullptr, "2020-05-01", 0, 0, " Sukamaju ", "Kel. Baru", "Sleman", "", ""},
           {"AG-KND-2", "KND", "", nullptr, "2020-05-01", 0, 0, "", "", "", " Jl. Motor 5 ", ""},
           {"AG-DEP-3", "DEP", "", "2023-10-31", "1899-12-30", 100, 150, "", "", "", "", "Deposito"},
           {"AG-Z-3", "LN", "", nullptr, nullptr, 0, 0, "", "", "", "", "Surat berharga"},
       })
    if (auto st = w.agunan.Add(row); !st) return st;
  // The binding codes are deliberately uneven: "h" and "a" in lower case against H and A in the
  // lookup table, and "Z " with a trailing space and no entry there. Both loans have two pieces of
  // collateral, so amounts per loan need a sum over the links.
  for (auto&& row : std::vector<std::vector<Param>>{
           {"KRD-002", "AG-TNH-2", "C", "6", 90000000, 85000000, 80000000, 0},
           {"KRD-002", "AG-KND-2", "h", "5", 25000000, 20000000, 0, 0},
           {"KRD-003", "AG-DEP-3", "a", "1", 120, 0, 0, 0},
           {"KRD-003", "AG-Z-3", "Z ", "9", 500, 0, 0, 0},
       })
    if (auto st = w.relasi.Add(row); !st) return st;

  // Individual impairment of KRD-001/A in the CKPN database; the core database
  // holds a stale flag for KRD-002 that the CKPN database overrides.
  const std::string ckpnDb = [&] {
    // The name is derived from the current database, so a demo database called bank gets
    // bank_ckpn. If the query fails or gives no row, the name stays empty and the separate
    // database is skipped.
    auto r = main.QueryRow("SELECT DATABASE()");
    return r && *r ? (**r)[0].Text() + "_ckpn" : std::string();
  }();
  if (!ckpnDb.empty()) {
    // Database, table and delete must run in this order. The delete covers both loans at every
    // period, so a repeated call leaves one row for each.
    for (const std::string& sql :
         {"CREATE DATABASE IF NOT EXISTS " + database::Quote(ckpnDb),
          "CREATE TABLE IF NOT EXISTS " + database::Qualified(ckpnDb, "ckpn_detail") +
              " (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), tanggal_periode DATE, is_individu INT)",
          "DELETE FROM " + database::Qualified(ckpnDb, "ckpn_detail") +
              " WHERE no_rekening IN ('KRD-001/A', 'KRD-002')"}) {
      if (auto st = RunExtending(main, sql); !st) return st;
    }
    // KRD-001/A is marked individual and KRD-002 is not, both at the month end that the balances
    // use.
    if (auto r = main.Exec("INSERT INTO " + database::Qualified(ckpnDb, "ckpn_detail") +
                               " (no_rekening, tanggal_periode, is_individu) VALUES ('KRD-001/A', ?, 1), "
                               "('KRD-002', ?, 0)",
                           tanggal, tanggal);
        !r)
      return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  // Says the opposite of the row just written for KRD-002, so a reader that takes the wrong
  // database is noticed. The earlier row was removed with the loan's other rows above.
  if (auto r = main.Exec("INSERT INTO ckpn_detail (no_rekening, tanggal_periode, is_individu) VALUES ('KRD-002', ?, 1)",
                         tanggal);
      !r)
    return Fail(fmt::Errorf("demobank: %w", r.error()));

  // Generated volume.
  if (o.bulk_loans > 0) {
    std::mt19937 rng(o.seed);
    std::vector<Param> offices, products;
    std::string sqlO =
        "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES ";
    // Builds the values of one statement, B01, B02 and so on, with branch codes from 101 upward.
    // At least one office and one product are needed: without them the statement has no values,
    // and the remainders below would divide by zero.
    for (int i = 1; i <= o.bulk_offices; ++i) {
      sqlO += fmt::Sprintf("%s('B%02d', 'CABANG %d', 'Jl. Cabang', '%d')", i > 1 ? ", " : "", i, i, 100 + i);
    }
    if (auto st = RunExtending(main, sqlO); !st) return st;
    std::string sqlP = "INSERT IGNORE INTO kre_produk (kode_produk, deskripsi_produk) VALUES ";
    for (int i = 1; i <= o.bulk_products; ++i)
      sqlP += fmt::Sprintf("%s('P%02d', 'PRODUK %d')", i > 1 ? ", " : "", i, i);
    if (auto st = RunExtending(main, sqlP); !st) return st;
    // Drawn evenly from seven entries, so three loans in seven on average are in class 1 and each
    // other class gets one in seven.
    const char* kolek[] = {"1", "1", "1", "2", "3", "4", "5"};
    for (int i = 0; i < o.bulk_loans; ++i) {
      Loan l;
      l.rek = fmt::Sprintf("G%07d", i);
      // Each generated loan has a customer of its own, with the same number.
      l.nasabah = fmt::Sprintf("G%07d", i);
      l.kantor = fmt::Sprintf("B%02d", i % o.bulk_offices + 1);
      // The product advances only after a full round of offices, so every office gets every
      // product. With 4 offices and 3 products, loan 5 goes to B02 and P02, and loans 0 to 11
      // cover all twelve pairs.
      l.produk = fmt::Sprintf("P%02d", (i / o.bulk_offices) % o.bulk_products + 1);
      l.type = i % 3 == 0 ? "510" : "100";
      // Granted between 2019 and 2023. Days stop at 28 so that the date exists in every month.
      l.realisasi = fmt::Sprintf("20%02d-%02d-%02d", 19 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 12),
                                 1 + static_cast<int>(rng() % 28));
      // Due between 2024 and 2028, hence always after the loan was granted.
      l.jatuh_tempo =
          fmt::Sprintf("20%02d-%02d-15", 24 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 12));
      // Whole millions from 1000000 to 200000000.
      l.plafon = 1000000.0 * (1 + rng() % 200);
      // Every fiftieth loan, the first being number 49, is paid off with a balance of 0. The
      // others have 0 to 99 percent of the limit plus 1, so a draw of 0 percent still leaves a
      // balance above 0.
      l.saldo = i % 50 == 49 ? 0 : l.plafon * (rng() % 100) / 100.0 + 1;
      l.kolek = kolek[rng() % 7];
      if (l.kolek == "5") l.mulai_macet = "2021-06-30";
      l.bunga = 10 + rng() % 15;
      l.resched = i % 10 == 0 ? "1" : "0";
      // Loans outside class 1 owe a tenth of their balance as overdue principal; a balance of
      // 50000001 gives 5000000.1. A paid-off loan therefore has none, though it can still show
      // overdue interest from the next line.
      l.tgk_pokok = l.kolek == "1" ? 0 : l.saldo / 10;
      l.tgk_bunga = l.kolek == "1" ? 0 : 100000;
      l.ckpn = l.saldo / 100;
      // The identity number is 3201 followed by the loan's index in twelve digits, 16 characters
      // in all and different for each customer.
      if (auto st = w.nasabah.Add({l.nasabah, "NASABAH", "Jl. Demo", "2", fmt::Sprintf("3201%012d", i), "876"}); !st)
        return st;
      if (auto st = AddLoan(w, l, o.gen2, tanggal); !st) return st;
      if (auto st = w.accru.Add({l.rek, l.realisasi, 100, 100000, 10000, 0, 5000}); !st) return st;
      if (auto st = w.accru.Add({l.rek, tanggal, 200, 20000, 0, 0, 1000}); !st) return st;
      if (auto st = w.pyad.Add({l.rek, tanggal, 400, 50000}); !st) return st;
      if (auto st = w.kretrans.Add({l.rek, l.realisasi, 100, "101", l.plafon, 0}); !st) return st;
      if (auto st = w.kretrans.Add({l.rek, tanggal, 200, "201", 100000, 0}); !st) return st;
      // Every tenth loan is restructured and gets both a reschedule transaction and a
      // restructuring journal, matching the flag in its balance row.
      if (l.resched == "1") {
        if (auto st = w.kretrans.Add({l.rek, l.realisasi, 61, "061", 0, 0}); !st) return st;
        if (auto st = w.restruk.Add({l.rek, l.realisasi, 100, 10000, 2000, 2000}); !st) return st;
      }
      // Drops the leading G and puts GA in front: loan G0000012 has collateral GA0000012, one
      // piece per loan.
      std::string ag = "GA" + l.rek.substr(1);
      // Odd loans get land and even ones a vehicle, but the address fields of both kinds are
      // filled, so a reader has to choose by type.
      if (auto st = w.agunan.Add({ag, i % 2 ? "TNH" : "KND", "Jl. Agunan", nullptr, "2023-01-01", 0, 0, "Desa", "Kel",
                                  "Kab", "Jl. Kendaraan", ""});
          !st)
        return st;
      // Type and binding follow the same odd and even split as the collateral row. The codes are
      // in lower case, like some of the hand-checked ones.
      if (auto st = w.relasi.Add(
              {l.rek, ag, i % 2 ? "c" : "h", i % 2 ? "6" : "5", l.plafon, l.plafon, l.plafon, l.plafon / 2});
          !st)
        return st;
    }
  }
  // Sends what each inserter still holds, up to 499 rows. Without generated loans this is the
  // first time any queued row is written, so leaving out one member would leave its table without
  // the demo rows. An error stops the loop, and the members after it stay unsent.
  for (Inserter* in :
       {&w.kredit, &w.nasabah, &w.source, &w.accru, &w.restruk, &w.kretrans, &w.pyad, &w.agunan, &w.relasi})
    if (auto st = in->Flush(); !st) return st;
  return {};
}

}  // namespace tarvik::demobank
