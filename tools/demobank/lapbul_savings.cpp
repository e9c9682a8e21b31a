/*
 * Fills a demo database with savings accounts, deposits and the rows that hang on them, so that
 * reports have known figures to read. Tables and columns come first, then masters, then the
 * balances for one date, then costs, fees, pledges and rollovers, and last an optional bulk set.
 * Masters are written by key, with REPLACE or INSERT IGNORE, while balance and movement rows have
 * generated ids and are deleted before they are inserted, which keeps a repeated call from
 * doubling them. The first statement that fails ends the run and its status is returned.
 */
#include "tools/demobank/lapbul_savings.h"
#include "tools/demobank/table_ddl.h"

#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

// clang-format off
const char* kDDL[] = {
    "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
    "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS tab_produk (kode_produk VARCHAR(10) NOT NULL PRIMARY KEY, "
    "deskripsi_produk VARCHAR(100)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100), "
    "alamat VARCHAR(200), jenis_debitur VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE nasabah ADD COLUMN IF NOT EXISTS no_id VARCHAR(30), ADD COLUMN IF NOT EXISTS npwp VARCHAR(30), "
    "ADD COLUMN IF NOT EXISTS kode_tingkat_resiko VARCHAR(20), ADD COLUMN IF NOT EXISTS no_id_pemegang_usaha "
    "VARCHAR(30), ADD COLUMN IF NOT EXISTS kota_kab VARCHAR(10), ADD COLUMN IF NOT EXISTS no_cif_slik VARCHAR(30), "
    "ADD COLUMN IF NOT EXISTS gol_debitur VARCHAR(10)",
    "CREATE TABLE IF NOT EXISTS tabung (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
    "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE tabung ADD COLUMN IF NOT EXISTS kode_produk VARCHAR(10), ADD COLUMN IF NOT EXISTS kode_jenis "
    "VARCHAR(5), ADD COLUMN IF NOT EXISTS kode_keterkaitan VARCHAR(5), ADD COLUMN IF NOT EXISTS tgl_register DATE, "
    "ADD COLUMN IF NOT EXISTS tgl_jt DATE, ADD COLUMN IF NOT EXISTS suku_bunga DECIMAL(8,4), ADD COLUMN IF NOT "
    "EXISTS kode_bi_pemilik VARCHAR(10), ADD COLUMN IF NOT EXISTS saldo_blokir DECIMAL(20,2)",
    // Core banking keeps its masters indexed by office and product.
    "ALTER TABLE tabung ADD INDEX IF NOT EXISTS idx_kantor_produk (kode_kantor, kode_produk)",
    "CREATE TABLE IF NOT EXISTS deposito (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
    "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE deposito ADD COLUMN IF NOT EXISTS kode_keterkaitan VARCHAR(5), ADD COLUMN IF NOT EXISTS tgl_mulai "
    "DATE, ADD COLUMN IF NOT EXISTS tgl_jt DATE, ADD COLUMN IF NOT EXISTS suku_bunga DECIMAL(8,4), ADD COLUMN IF "
    "NOT EXISTS kode_bi_pemilik VARCHAR(10), ADD COLUMN IF NOT EXISTS nominal_blokir DECIMAL(20,2), ADD COLUMN IF "
    "NOT EXISTS status_aktif VARCHAR(2)",
    "CREATE TABLE IF NOT EXISTS tab_amortisasi_premi (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening "
    "VARCHAR(30), tgl_trans DATE, my_kode_trans INT, biaya DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS tab_biaya_trans (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
    "tgl_trans DATE, my_kode_trans INT, jml_biaya DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS dep_accru_fee (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
    "tgl_trans DATE, my_kode_trans INT, fee_dep DECIMAL(20,2), cashback DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_agunan (agunan_id VARCHAR(30) NOT NULL PRIMARY KEY) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kre_agunan ADD COLUMN IF NOT EXISTS norek_dep_agunan VARCHAR(30), ADD COLUMN IF NOT EXISTS "
    "no_rekening_agunan VARCHAR(30), ADD COLUMN IF NOT EXISTS saldo_blokir_dep_agunan DECIMAL(20,2)",
    "CREATE TABLE IF NOT EXISTS kre_data_agunan_trans (id_trans BIGINT AUTO_INCREMENT PRIMARY KEY, agunan_id "
    "VARCHAR(30), tgl_trans DATE, kode_trans VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS dep_history_perpanjangan (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening "
    "VARCHAR(30), tgl_registrasi_lama DATE, tgl_jt_lama DATE, tgl_registrasi_baru DATE, tgl_jt_baru DATE) "
    "DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS lbi_ref_24_kabupatenkota (sandi VARCHAR(10) NOT NULL PRIMARY KEY, deskripsi "
    "VARCHAR(100)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE lbi_2018_11 ADD COLUMN IF NOT EXISTS status_data VARCHAR(2) DEFAULT NULL",
    "ALTER TABLE lbi_2018_12 ADD COLUMN IF NOT EXISTS no_rekening_cbs VARCHAR(30) DEFAULT NULL",
};
// clang-format on

struct Tab {
  // One savings account. All values but the balance go to the master row in tabung; the account
  // number links the two.
  const char* rek;
  const char* cif;
  const char* kantor;
  const char* produk;
  // Stored as kode_keterkaitan; pemilik below is stored as kode_bi_pemilik.
  const char* keterkaitan;
  const char* pemilik;
  // Written as saldo_akhir to the balance table for the requested date, not to tabung.
  double saldo;
  double blokir;
};

// One deposit. As with Tab, the balance goes to the balance table and the rest to the master, here
// deposito.
struct Dep {
  const char* rek;
  const char* cif;
  const char* kantor;
  // Start of the current term (tgl_mulai); jt is its maturity (tgl_jt). Both are fixed dates that
  // do not move with the requested balance date.
  const char* mulai;
  const char* jt;
  double saldo;
  // Stored as nominal_blokir; it may exceed saldo, as in DEP003.
  double blokir;
  const char* aktif;
};

}  // namespace

// Expects lbi_2018_11 and lbi_2018_12 to exist, since kDDL alters them without creating them. No
// transaction is opened here, so after an error the statements already run keep their effect.
Status CreateLapbulSavingsData(Executor& db, const SavingsOptions& o) {
  // The order of kDDL matters: a table is created before it is altered, and the index on tabung
  // needs the kode_produk column that the entry before it adds.
  for (const char* s : kDDL)
    if (auto st = RunExtending(db, s); !st) return st;
  // Expects YYYY-MM-DD: "2024-01-31" gives "240131". A string shorter than eight characters makes
  // substr throw, also when gen2 is set and the result is not used.
  const std::string yymmdd = o.tanggal.substr(2, 2) + o.tanggal.substr(5, 2) + o.tanggal.substr(8, 2);
  // With gen2 the balances of all dates share one history table; otherwise each date has its own,
  // such as tabung_240131. The rest of the function uses only these names and so serves both
  // layouts.
  const std::string tab_src = o.gen2 ? "tabung_history" : "tabung_" + yymmdd;
  const std::string dep_src = o.gen2 ? "deposito_history" : "deposito_" + yymmdd;
  const std::string kre_src = o.gen2 ? "kredit_history" : "kredit_" + yymmdd;
  // All three tables get the same columns, although savings and deposits fill saldo_akhir and the
  // loan fills baki_debet.
  for (const auto& t : {tab_src, dep_src, kre_src}) {
    if (auto st = RunExtending(db, "CREATE TABLE IF NOT EXISTS " + database::Quote(t) +
                                       " (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), tanggal DATE, "
                                       "KEY idx_rek (no_rekening)) DEFAULT CHARSET=utf8mb4");
        !st)
      return st;
    // Kept apart from the CREATE because a table that exists already skips the CREATE whole and
    // would otherwise lack these columns and the index.
    if (auto st =
            RunExtending(db, "ALTER TABLE " + database::Quote(t) +
                                 " ADD COLUMN IF NOT EXISTS saldo_akhir DECIMAL(20,2) DEFAULT 0, ADD COLUMN IF NOT "
                                 "EXISTS baki_debet DECIMAL(20,2) DEFAULT 0, ADD INDEX IF NOT EXISTS idx_rek_tgl "
                                 "(no_rekening, tanggal)");
        !st)
      return st;
  }

  // Offices and products already present are left as they are, but customers are replaced: REPLACE
  // deletes the old row, so a column not named here, such as no_cif_slik, falls back to its
  // default.
  for (const char* s : {
           "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
           "('001', 'KANTOR PUSAT', 'Jl. Merdeka 1', '001'), ('002', 'KANTOR CABANG SLEMAN', 'Jl. Kaliurang 9', '002')",
           "INSERT IGNORE INTO tab_produk (kode_produk, deskripsi_produk) VALUES ('T01', 'TABUNGAN UMUM'), "
           "('T02', 'TABUNGAN PELAJAR')",
           "REPLACE INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, npwp, kode_tingkat_resiko, kota_kab, "
           "gol_debitur) VALUES ('C-001', 'BUDI', '1', '3404-01', '12.345.678-9', 'sedang', '0391', ''), "
           "('C002', 'SITI', '0', '', '', '', '9998', ''), ('C003', 'ANDI', '0', '3471 02', '', 'TINGGI', '0391', '')",
           "REPLACE INTO lbi_ref_24_kabupatenkota (sandi, deskripsi) VALUES ('0391', 'Kab. Sleman'), ('0392', '')",
       })
    if (auto st = RunExtending(db, s); !st) return st;

  // TAB001 has fractions on both sides of one half (.4 and .6), so rounding to whole units goes
  // down for the balance and up for the blocked amount. TAB003 has a zero balance and still gets a
  // balance row.
  const std::vector<Tab> tabs = {
      {"TAB001", "C-001", "001", "T01", "3", "871", 1000000.4, 250.6},
      {"TAB-002", "C002", "002", "T01", "", "", 500000, 0},
      {"TAB003", "C-001", "001", "T02", "1", "", 0, 0},
  };
  // DEP003 has more blocked (5,000,000) than its balance (1,000,000), and its term starts on the
  // day its last rollover below takes effect. DEP002 is the one with a status other than "1".
  const std::vector<Dep> deps = {
      {"DEP001", "C-001", "001", "2023-12-01", "2024-03-01", 10000000, 0, "1"},
      {"DEP002", "C002", "002", "2023-10-01", "2024-04-01", 2000000, 100, "3"},
      {"DEP003", "C003", "001", "2024-02-15", "2024-05-15", 1000000, 5000000, "1"},
      {"DEP004", "C002", "002", "2023-09-01", "2024-09-01", 3000000, 0, "1"},
  };
  for (const auto& t : tabs) {
    // The arguments fill the question marks in order, with the literals in between, so a new
    // column must be placed alike in the column list, the values and the arguments.
    if (auto st =
            RunExtending(db,
                         "REPLACE INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_produk, kode_jenis, "
                         "kode_keterkaitan, tgl_register, tgl_jt, suku_bunga, kode_bi_pemilik, saldo_blokir) VALUES "
                         "(?, ?, ?, ?, '', ?, '2020-05-06', NULL, 2.5, ?, ?)",
                         {t.rek, t.cif, t.kantor, t.produk, t.keterkaitan, t.pemilik, t.blokir});
        !st)
      return st;
  }
  for (const auto& d : deps) {
    if (auto st =
            RunExtending(db,
                         "REPLACE INTO deposito (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, tgl_mulai, "
                         "tgl_jt, suku_bunga, kode_bi_pemilik, nominal_blokir, status_aktif) VALUES "
                         "(?, ?, ?, '1', ?, ?, 5.25, '874', ?, ?)",
                         {d.rek, d.cif, d.kantor, d.mulai, d.jt, d.blokir, d.aktif});
        !st)
      return st;
  }

  // Balances, costs, fees, pledges and rollovers are made again on every call.
  std::vector<std::string> fixed_tab, fixed_dep;
  // Taken from the same lists that are inserted below, so an account added to tabs or deps is also
  // cleared on the next call. KRD900 is a literal and must match the loan insert further down.
  for (const auto& t : tabs) fixed_tab.push_back(t.rek);
  for (const auto& d : deps) fixed_dep.push_back(d.rek);
  for (const auto& [table, accounts] : {std::pair{tab_src, fixed_tab}, std::pair{dep_src, fixed_dep},
                                        std::pair{kre_src, std::vector<std::string>{"KRD900"}}}) {
    std::vector<Param> args;
    // One mark per account, so three accounts give "?,?,?". The list must not be empty, because IN
    // () is not valid SQL.
    std::string marks;
    for (const auto& a : accounts) {
      marks += marks.empty() ? "?" : ",?";
      args.emplace_back(a);
    }
    // There is no condition on tanggal, so these accounts lose their rows for every date in the
    // table. In a history table, a call for 2024-02-29 therefore removes the rows of an earlier
    // call for 2024-01-31; with dated tables both remain. The BT and BD patterns clear generated
    // balances even when no bulk set is asked for.
    if (auto st = RunExtending(db,
                               "DELETE FROM " + database::Quote(table) + " WHERE no_rekening IN (" + marks +
                                   ") OR no_rekening LIKE 'BT%' OR no_rekening LIKE 'BD%'",
                               args);
        !st)
      return st;
  }
  // These tables have no key on the account or pledge, so inserting again without this step would
  // add second copies. kre_agunan is not in the list because it is replaced by agunan_id.
  for (const char* sql : {"DELETE FROM tab_amortisasi_premi WHERE no_rekening = 'TAB001'",
                          "DELETE FROM tab_biaya_trans WHERE no_rekening = 'TAB001'",
                          "DELETE FROM dep_accru_fee WHERE no_rekening = 'DEP001'",
                          "DELETE FROM kre_data_agunan_trans WHERE agunan_id IN ('AGD1', 'AGD2')",
                          "DELETE FROM dep_history_perpanjangan WHERE no_rekening = 'DEP003'"})
    if (auto st = RunExtending(db, sql); !st) return st;

  // A flat list with three values per row, in the order of the column list; the 3 given to
  // InsertValues must match it.
  std::vector<Param> bal;
  for (const auto& t : tabs) bal.insert(bal.end(), {t.rek, o.tanggal, t.saldo});
  if (auto st =
          InsertValues(db, "INSERT INTO " + database::Quote(tab_src) + " (no_rekening, tanggal, saldo_akhir)", 3, bal);
      !st)
    return st;
  bal.clear();
  for (const auto& d : deps) bal.insert(bal.end(), {d.rek, o.tanggal, d.saldo});
  if (auto st =
          InsertValues(db, "INSERT INTO " + database::Quote(dep_src) + " (no_rekening, tanggal, saldo_akhir)", 3, bal);
      !st)
    return st;
  // This function writes the loan only as a balance row, not as a master. Both pledges below name
  // it.
  if (auto st = RunExtending(db,
                             "INSERT INTO " + database::Quote(kre_src) +
                                 " (no_rekening, tanggal, baki_debet) VALUES "
                                 "('KRD900', ?, 5000000)",
                             {o.tanggal});
      !st)
    return st;

  // The dates are fixed, whatever o.tanggal is. Seen from 2024-01-31, the premium row of 999 and
  // the '03' movement of AGD1 lie in the future, and the latest AGD1 movement is '01' of 20
  // January. The two DEP003 rollovers form a chain: the new term of the first is the old term of
  // the second, whose new term equals the master's.
  for (
      const char* s : {
          "INSERT INTO tab_amortisasi_premi (no_rekening, tgl_trans, my_kode_trans, biaya) VALUES "
          "('TAB001', '2024-01-05', 100, 1000), ('TAB001', '2024-01-20', 200, 200), ('TAB001', '2024-02-05', 100, 999)",
          "INSERT INTO tab_biaya_trans (no_rekening, tgl_trans, my_kode_trans, jml_biaya) VALUES "
          "('TAB001', '2024-01-07', 101, 150.4)",
          "INSERT INTO dep_accru_fee (no_rekening, tgl_trans, my_kode_trans, fee_dep, cashback) VALUES "
          "('DEP001', '2024-01-10', 100, 100, 20), ('DEP001', '2024-01-25', 200, 30, 0)",
          "REPLACE INTO kre_agunan (agunan_id, norek_dep_agunan, no_rekening_agunan, saldo_blokir_dep_agunan) VALUES "
          "('AGD1', 'DEP001', 'KRD900', 4000000.4), ('AGD2', 'DEP004', 'KRD900', 1000000)",
          "INSERT INTO kre_data_agunan_trans (agunan_id, tgl_trans, kode_trans) VALUES "
          "('AGD1', '2024-01-10', '02'), ('AGD1', '2024-01-20', '01'), ('AGD1', '2024-02-05', '03'), "
          "('AGD2', '2024-01-05', '05')",
          "INSERT INTO dep_history_perpanjangan (no_rekening, tgl_registrasi_lama, tgl_jt_lama, tgl_registrasi_baru, "
          "tgl_jt_baru) VALUES ('DEP003', '2023-08-15', '2023-11-15', '2023-11-15', '2024-02-15'), "
          "('DEP003', '2023-11-15', '2024-02-15', '2024-02-15', '2024-05-15')",
      })
    if (auto st = RunExtending(db, s); !st) return st;

  // Generated accounts for benchmarks.
  if (o.bulk_savings > 0 || o.bulk_deposits > 0) {
    std::vector<Param> offices;
    // Counts from 1 to match the "i % o.bulk_offices + 1" used for the accounts. That remainder
    // needs at least one office.
    for (int i = 1; i <= o.bulk_offices; ++i) {
      std::string k = fmt::Sprintf("B%02d", i);
      offices.insert(offices.end(), {k, "KANTOR " + k, k});
    }
    if (auto st =
            InsertValues(db, "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, sandi_cabang)", 3, offices);
        !st)
      return st;
    std::vector<Param> cust;
    // Accounts i and i + 1 share a customer for even i, and savings and deposits draw on the same
    // customers, so the larger count decides. Five accounts use customers 0 to 2, and 5 / 2 + 1 =
    // 3.
    const int customers = std::max(o.bulk_savings, o.bulk_deposits) / 2 + 1;
    // The traits repeat at steps of 3, 4 and 5, so their combinations recur only after 60
    // customers.
    for (int i = 0; i < customers; ++i)
      cust.insert(cust.end(), {fmt::Sprintf("BC%07d", i), "NASABAH", i % 3 == 0 ? "1" : "0",
                               fmt::Sprintf("3404%012d", i), i % 3 == 0 ? "01.234.567.8-999" : "",
                               i % 4 == 0 ? "SEDANG" : "RENDAH", i % 5 == 0 ? "9998" : "0391"});
    if (auto st = InsertValues(db,
                               "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, npwp, "
                               "kode_tingkat_resiko, kota_kab)",
                               7, cust);
        !st)
      return st;
    std::vector<Param> master, balance;
    for (int i = 0; i < o.bulk_savings; ++i) {
      // The BT prefix, like BD for deposits, is what the DELETE above matches; a different prefix
      // would let balances pile up with each call.
      std::string rek = fmt::Sprintf("BT%08d", i);
      // With three offices, i = 5 gives BT00000005, customer BC0000002, office B03 and product
      // T02.
      master.insert(master.end(), {rek, fmt::Sprintf("BC%07d", i / 2), fmt::Sprintf("B%02d", i % o.bulk_offices + 1),
                                   i % 2 ? "T02" : "T01", i % 7 == 0 ? "3" : "2", i % 11 == 0 ? 1000.5 : 0.0});
      // Runs from 10,000 to 1,243,265.5 and repeats after 1,000 accounts, so it stays above the
      // blocked 1,000.5.
      balance.insert(balance.end(), {rek, o.tanggal, 10000.0 + (i % 1000) * 1234.5});
    }
    // Masters from an earlier call are kept, so a later call with another bulk_offices does not
    // move existing accounts to other offices.
    if (auto st = InsertValues(db,
                               "INSERT IGNORE INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_produk, "
                               "kode_keterkaitan, saldo_blokir)",
                               6, master);
        !st)
      return st;
    if (auto st = InsertValues(db, "INSERT INTO " + database::Quote(tab_src) + " (no_rekening, tanggal, saldo_akhir)",
                               3, balance);
        !st)
      return st;
    // Both lists are reused for deposits; without clearing, the savings rows would be sent again
    // to the deposit tables.
    master.clear();
    balance.clear();
    for (int i = 0; i < o.bulk_deposits; ++i) {
      std::string rek = fmt::Sprintf("BD%08d", i);
      // Uses the same customer and office formula as savings, so BD00000005 belongs to the same
      // customer and office as BT00000005. Every thirteenth deposit, from the first on, has status
      // "3".
      master.insert(master.end(), {rek, fmt::Sprintf("BC%07d", i / 2), fmt::Sprintf("B%02d", i % o.bulk_offices + 1),
                                   "2023-12-01", "2024-06-01", i % 13 == 0 ? "3" : "1"});
      // Runs from 1,000,000 to 5,990,000 in steps of 10,000 and repeats after 500 deposits.
      balance.insert(balance.end(), {rek, o.tanggal, 1000000.0 + (i % 500) * 10000.0});
    }
    if (auto st = InsertValues(db,
                               "INSERT IGNORE INTO deposito (no_rekening, nasabah_id, kode_kantor, tgl_mulai, tgl_jt, "
                               "status_aktif)",
                               6, master);
        !st)
      return st;
    if (auto st = InsertValues(db, "INSERT INTO " + database::Quote(dep_src) + " (no_rekening, tanggal, saldo_akhir)",
                               3, balance);
        !st)
      return st;
  }
  return {};
}

}  // namespace tarvik::demobank
