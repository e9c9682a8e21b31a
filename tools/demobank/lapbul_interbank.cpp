/*
 * Builds the interbank and customer part of the demo bank: tables first, then columns, then rows.
 * CreateInterbankData calls CreateInterbankCore, adds the offices and then, as InterbankOptions
 * asks, fixed placement rows, history tables and numbered customers with balances. Rows are
 * gathered in flat Param vectors, so the order of the values must match the column list and the
 * count handed to InsertValues. The first error is returned at once, and nothing here takes back
 * what was written before it. AddInterbankColumns alters the lbi_2018 templates, which must
 * already exist, and SetInterbankParams writes to the system database; neither is called by the
 * other functions.
 */
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/table_ddl.h"

#include <algorithm>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

using database::Param;

// ALTER TABLE t ADD COLUMN IF NOT EXISTS for each "name TYPE".
Status Widen(database::Executor& db, const std::string& table, const std::vector<std::string>& cols) {
  std::string sql = "ALTER TABLE " + database::Quote(table);
  // One ALTER carries all the columns: {"a INT", "b INT"} becomes ADD COLUMN IF NOT EXISTS a INT,
  // ADD COLUMN IF NOT EXISTS b INT. The entries go into the SQL as they stand, so each must be a
  // complete column definition.
  for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : " ") + std::string("ADD COLUMN IF NOT EXISTS ") + cols[i];
  return RunExtending(db, sql);
}

// clang-format off
const std::vector<std::string> kBankColumns = {
    "nama_bank VARCHAR(100)",   "kode_kantor VARCHAR(5)",   "sandi_bank VARCHAR(10)",  "sandi_bpr VARCHAR(12)",
    "lokasi_bank VARCHAR(10)",  "jenis VARCHAR(5)",         "jenis_bank VARCHAR(5)",   "keterkaitan VARCHAR(5)",
    "tgl_mulai DATE",           "tgl_jt DATE",              "kualitas VARCHAR(2)",     "suku_bunga DECIMAL(8,4)",
    "alamat VARCHAR(200)",      "npwp VARCHAR(25)",         "no_telp VARCHAR(25)"};

}  // namespace

Status AddInterbankColumns(database::Executor& main) {
  // lbi_2018_13.jumlah and lbi_2018_00_7.kode_kantor are also added by AddLapbulDetailColumns,
  // with the same types. Whichever runs first decides the definition and the other skips the
  // column, so a change of type has to be made in both places.
  const std::vector<std::pair<std::string, std::vector<std::string>>> widen = {
      {"lbi_2018_05",
       {"ppap_dibentuk DECIMAL(22,2) DEFAULT NULL", "no_rekening_internal VARCHAR(30) DEFAULT NULL",
        "jenis_ckpn VARCHAR(5) DEFAULT NULL"}},
      {"lbi_2018_13", {"jumlah DECIMAL(22,2) DEFAULT NULL"}},
      {"lbi_2018_00_7", {"kode_kantor VARCHAR(10) DEFAULT NULL", "no_rekening_internal VARCHAR(30) DEFAULT NULL"}},
      {"lbi_2018_00_15",
       {"sandi_kantor VARCHAR(10) DEFAULT NULL", "nomor_cif VARCHAR(30) DEFAULT NULL",
        "gol_kreditur VARCHAR(10) DEFAULT NULL", "sandi_bank VARCHAR(10) DEFAULT NULL",
        "lokasi_kreditur VARCHAR(10) DEFAULT NULL", "jenis VARCHAR(5) DEFAULT NULL",
        "hub_dengan_bank VARCHAR(5) DEFAULT NULL", "tanggal_mulai DATE DEFAULT NULL",
        "tanggal_jatuh_tempo DATE DEFAULT NULL", "suku_bunga DECIMAL(8,4) DEFAULT NULL",
        "suku_bunga_cara VARCHAR(5) DEFAULT NULL", "nominal_plafon DECIMAL(22,2) DEFAULT NULL",
        "diskonto_blm_diamortisasi DECIMAL(22,2) DEFAULT NULL",
        "no_rekening_internal VARCHAR(30) DEFAULT NULL"}},
      {"lbi_2018_00_16", {"alamat VARCHAR(150) DEFAULT NULL"}},
  };
  for (const auto& [table, cols] : widen)
    if (auto st = Widen(main, table, cols); !st) return st;
  return {};
}
// clang-format on

Status CreateInterbankCore(database::Executor& main) {
  // clang-format off
  const char* ddl[] = {
      "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
      "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS aba (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS abp (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS abatrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tgl_trans DATE, my_kode_trans INT, giro_pokok DECIMAL(20,2) DEFAULT 0, tab_pokok DECIMAL(20,2) DEFAULT 0, "
      "dep_pokok DECIMAL(20,2) DEFAULT 0, bunga_pad DECIMAL(20,2) DEFAULT 0, bunga_trans DECIMAL(20,2) DEFAULT 0, "
      "KEY idx_rek (no_rekening, tgl_trans)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS abptrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tgl_trans DATE, my_kode_trans INT, giro_pokok DECIMAL(20,2) DEFAULT 0, tab_pokok DECIMAL(20,2) DEFAULT 0, "
      "dep_pokok DECIMAL(20,2) DEFAULT 0, kre_pokok DECIMAL(20,2) DEFAULT 0, KEY idx_rek (no_rekening, tgl_trans)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS lbi_antarbank (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "kode_kantor VARCHAR(5), sandi_bank VARCHAR(10), sandi_bpr VARCHAR(12), lokasi_bank VARCHAR(10), jenis "
      "VARCHAR(5), jenis_bank VARCHAR(5), keterkaitan VARCHAR(5), tgl_mulai DATE, tgl_jt DATE, kualitas VARCHAR(2), "
      "suku_bunga DECIMAL(8,4), saldo_satuan DECIMAL(20,2), aba_or_abp VARCHAR(3), kode_perk VARCHAR(20)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100), "
      "alamat VARCHAR(200), jenis_debitur VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS tabung (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS deposito (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
      "DEFAULT CHARSET=utf8mb4",
  };
  // clang-format on
  for (const char* s : ddl)
    if (auto st = RunExtending(main, s); !st) return st;
  // abp takes a copy, so that its loan and collateral columns don't reach aba, which gets the
  // shared list unchanged. Both tables are created with their key alone and receive the rest
  // through Widen; a table that existed before with fewer columns is thus filled up in the same
  // way.
  std::vector<std::string> abp = kBankColumns;
  abp.insert(abp.end(), {"jml_pinjaman DECIMAL(20,2)", "gol_kreditur VARCHAR(10)", "suku_bunga_cara VARCHAR(5)",
                         "jenis_agunan VARCHAR(10)", "nilai_agunan DECIMAL(20,2)", "kode_integrasi VARCHAR(20)",
                         "nasabah_id VARCHAR(20)"});
  // clang-format off
  const std::vector<std::pair<std::string, std::vector<std::string>>> widen = {
      {"aba", kBankColumns},
      {"abp", abp},
      {"nasabah",
       {"kode_kantor VARCHAR(5)", "no_id VARCHAR(30)", "jenis_kelamin VARCHAR(2)", "telpon VARCHAR(25)",
        "hp VARCHAR(25)", "jenis_id VARCHAR(2)", "kota_kab VARCHAR(10)", "npwp VARCHAR(25)", "tgllahir DATE",
        "no_cif_slik VARCHAR(20)", "slik_jenis_id VARCHAR(2)", "gol_debitur VARCHAR(5)",
        "no_id_pemegang_usaha VARCHAR(30)", "tanggal_pemeringkat DATETIME", "nama_group_debitur VARCHAR(100)"}},
      {"tabung", {"kode_kantor VARCHAR(5)", "kode_keterkaitan VARCHAR(5)", "kode_bi_pemilik VARCHAR(5)"}},
      {"deposito", {"kode_kantor VARCHAR(5)", "kode_keterkaitan VARCHAR(5)", "kode_bi_pemilik VARCHAR(5)"}},
      {"kredit",
       {"kode_kantor VARCHAR(5)", "kode_keterkaitan VARCHAR(5)", "bi_gol_debitur VARCHAR(5)",
        "kode_kelompok_debitur VARCHAR(10)"}},
  };
  // clang-format on
  for (const auto& [table, cols] : widen)
    if (auto st = Widen(main, table, cols); !st) return st;
  // Has to follow the widening: nasabah is created above without kode_kantor, and an index on a
  // column that isn't there fails.
  return RunExtending(main, "CREATE INDEX IF NOT EXISTS idx_nasabah_kantor ON nasabah (kode_kantor)");
}

// With the default options this gives two offices, the fixed placement rows and three empty
// history tables, but no customers. The options are independent of each other, except that gen2
// also decides where customer balances go.
Status CreateInterbankData(database::Executor& main, const InterbankOptions& o) {
  if (auto st = CreateInterbankCore(main); !st) return st;
  std::vector<Param> offices;
  // Zero or a negative number still gives office 001. The placement rows below name offices 001
  // and 002, so with a count of 1 this loop doesn't supply the second of them.
  for (int i = 1; i <= std::max(1, o.offices); ++i) {
    // Codes are padded to three digits, 7 becoming 007. The customer loop builds its office codes
    // with the same format, and the two must stay alike for customers to match app_kode_kantor.
    std::string k = fmt::Sprintf("%03d", i);
    offices.insert(offices.end(), {k, "KANTOR " + k, "Jl. Demo " + k, k});
  }
  // An office that is already present keeps its name and address, since IGNORE drops the new row
  // on a duplicate key.
  if (auto st = InsertValues(
          main, "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang)", 4,
          offices);
      !st)
    return st;

  // The dates and amounts in this block are fixed and don't move with o.period_end. Absent values
  // appear both as NULL and as an empty string: ABA-002 has a NULL sandi_bank, ABP-001/23 an empty
  // one. Code that reads these rows has to cope with both.
  if (o.placements) {
    // no_rekening, nama_bank, kode_kantor, sandi_bank, sandi_bpr, lokasi_bank, jenis, jenis_bank, keterkaitan,
    // tgl_mulai, tgl_jt, kualitas, suku_bunga, alamat, npwp, no_telp
    const std::vector<Param> aba = {
        "ABA-001",
        "BANK RAKYAT INDONESIA",
        "001",
        "002",
        nullptr,
        "0391",
        "10",
        "100",
        "1",
        "2023-06-01",
        nullptr,
        "1",
        2.5,
        "Jl. Sudirman 44",
        "013000111222000",
        "0274512345",
        "ABA-002",
        "BPR MITRA SEJAHTERA",
        "001",
        nullptr,
        "600123456",
        "0391",
        "20",
        "600",
        "2",
        "2023-09-15",
        nullptr,
        "",
        4.75,
        "",
        nullptr,
        nullptr,
        "ABA-003",
        "BANK MANDIRI",
        "002",
        "008",
        nullptr,
        "0391",
        "30",
        "100",
        "12",
        "2023-12-01",
        "2024-06-01",
        "1",
        5.0,
        "Jl. Malioboro 3",
        nullptr,
        "0274777888",
        "ABA-004",
        "BANK BPD DIY",
        "002",
        "112",
        nullptr,
        "0391",
        "50",
        "100",
        "",
        "2023-10-01",
        nullptr,
        "",
        3.0,
        "",
        nullptr,
        nullptr,
    };
    // The 16 is the number of values per account. A new column needs a change to the column list,
    // to this count and to each account above, or the values shift into the wrong columns.
    if (auto st = InsertValues(
            main,
            "INSERT IGNORE INTO aba (no_rekening, nama_bank, kode_kantor, sandi_bank, sandi_bpr, lokasi_bank, "
            "jenis, jenis_bank, keterkaitan, tgl_mulai, tgl_jt, kualitas, suku_bunga, alamat, npwp, no_telp)",
            16, aba);
        !st)
      return st;
    // no_rekening, tgl_trans, my_kode_trans, giro, tab, dep, bunga_pad
    const std::vector<Param> abatrans = {
        "ABA-001", "2023-06-01", 100, 50000000, 0,        0,         0,
        "ABA-001", "2024-01-31", 100, 0,        0,        0,         125000,
        "ABA-002", "2023-09-15", 100, 0,        25000000, 0,         0,
        "ABA-003", "2023-12-01", 100, 0,        0,        100000000, 0,
        "ABA-003", "2024-01-10", 200, 0,        0,        20000000,  0,
        "ABA-004", "2023-10-01", 100, 0,        0,        10000000,  0,
        "ABA-001", "2024-02-05", 100, 99000000, 0,        0,         0,
    };
    // Amounts are positive throughout, so my_kode_trans is what tells movements apart: ABA-003 has
    // 100,000,000 under code 100 and 20,000,000 under code 200. The 99,000,000 of ABA-001 is dated
    // 2024-02-05, after the default period_end, so a balance at that date has to leave it out.
    // bunga_trans isn't listed and takes its default of 0.
    if (auto st = InsertValues(
            main,
            "INSERT INTO abatrans (no_rekening, tgl_trans, my_kode_trans, giro_pokok, tab_pokok, dep_pokok, "
            "bunga_pad)",
            7, abatrans);
        !st)
      return st;
    // no_rekening, nama_bank, kode_kantor, sandi_bank, sandi_bpr, lokasi_bank, jenis, jenis_bank, keterkaitan,
    // tgl_mulai, tgl_jt, suku_bunga, jml_pinjaman, gol_kreditur, jenis_agunan, nilai_agunan
    const std::vector<Param> abp = {
        "ABP-001/23", "BPR DANA MAKMUR", "001",        "",    "600222333", "0391", "30",    "600",
        "3",          "2024-01-05",      "2024-07-05", 6.0,   0,           "",     nullptr, nullptr,
        "ABP-002/23", "BANK BTN",        "002",        "013", "",          "0391", "20",    "100",
        "1",          "2023-05-01",      nullptr,      3.0,   0,           "",     nullptr, nullptr,
        "ABP/07-001", "BPR ARTHA DAYA",  "001",        "",    "600444555", "0392", "50",    "602",
        "20",         "2023-03-15",      "2026-03-15", 9.5,   100000000,   "9",    "1",     120000000,
        "ABP/15-001", "BPR ARTHA DAYA",  "002",        "",    "600444555", "0392", "60",    "602",
        "20",         "2023-08-01",      "2025-08-01", 8.0,   0,           "9",    nullptr, nullptr,
    };
    // kualitas, alamat, npwp and no_telp exist in abp through the shared list but aren't set here,
    // so they stay NULL. ABP/07-001 is the one account with a jml_pinjaman above zero,
    // 100,000,000, which differs from the 80,000,000.40 booked for it in abptrans.
    if (auto st = InsertValues(
            main,
            "INSERT IGNORE INTO abp (no_rekening, nama_bank, kode_kantor, sandi_bank, sandi_bpr, lokasi_bank, "
            "jenis, jenis_bank, keterkaitan, tgl_mulai, tgl_jt, suku_bunga, jml_pinjaman, gol_kreditur, "
            "jenis_agunan, nilai_agunan)",
            16, abp);
        !st)
      return st;
    // Six values per row, in another order than abatrans: savings, deposit, then loan principal,
    // with giro_pokok left to its default of 0. The .4 on ABP/07-001 gives a balance that isn't a
    // whole number, so rounding shows in whatever reads it. ABP/15-001 has two movements,
    // 30,000,000 under code 100 and 5,000,000 under code 200.
    const std::vector<Param> abptrans = {
        "ABP-001/23", "2024-01-05", 100, 0,        40000000, 0,
        "ABP-002/23", "2023-05-01", 100, 15000000, 0,        0,
        "ABP/07-001", "2023-03-15", 100, 0,        0,        80000000.4,
        "ABP/15-001", "2023-08-01", 100, 0,        0,        30000000,
        "ABP/15-001", "2023-12-01", 200, 0,        0,        5000000,
    };
    if (auto st = InsertValues(
            main, "INSERT INTO abptrans (no_rekening, tgl_trans, my_kode_trans, tab_pokok, dep_pokok, kre_pokok)", 6,
            abptrans);
        !st)
      return st;
    // The interbank list of banks that keep placements outside the module.
    const std::vector<Param> list = {
        "LA-ABA-1", "001", "009",   nullptr,      "0391",       "10",       "100", "1",     "2023-01-01", nullptr,
        "1",        1.5,   7500000, "ABA",        "10201",      "LA-ABP-1", "002", "",      "600777888",  "0391",
        "30",       "600", "20",    "2024-03-15", "2024-06-15", "1",        6.5,   5000000, "ABP",        "20201",
        "LA-ABP-2", "002", "",      "600777999",  "0391",       "20",       "600", "20",    "2023-02-01", nullptr,
        "1",        3.5,   0,       "ABP",        "",
    };
    // These rows carry their balance in saldo_satuan and have no transactions; aba_or_abp gives
    // the side. LA-ABP-1 starts on 2024-03-15, after the default period_end, and LA-ABP-2 has a
    // zero balance and an empty kode_perk. Each row has 15 values, but the lines above don't break
    // between rows: LA-ABP-1 begins near the end of the second line.
    if (auto st = InsertValues(
            main,
            "INSERT INTO lbi_antarbank (no_rekening, kode_kantor, sandi_bank, sandi_bpr, lokasi_bank, jenis, "
            "jenis_bank, keterkaitan, tgl_mulai, tgl_jt, kualitas, suku_bunga, saldo_satuan, aba_or_abp, "
            "kode_perk)",
            15, list);
        !st)
      return st;
  }

  // This stands outside the customer block, so the history tables exist, though empty, even when
  // no customers are asked for. The snapshot tables, by contrast, are created only together with
  // customers.
  if (o.gen2) {
    for (const auto& [hist, bal] :
         {std::pair{"tabung_history", "saldo_akhir"}, std::pair{"deposito_history", "saldo_akhir"},
          std::pair{"kredit_history", "saldo_bank"}}) {
      if (auto st =
              RunExtending(main, std::string("CREATE TABLE IF NOT EXISTS ") + hist +
                                     " (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), tanggal DATE) "
                                     "DEFAULT CHARSET=utf8mb4");
          !st)
        return st;
      // The balance column is added separately, so a history table that already existed without it
      // gets it too. Loans keep theirs in saldo_bank, savings and deposits in saldo_akhir, and the
      // inserts further down rely on those names.
      if (auto st = Widen(main, hist, {std::string(bal) + " DECIMAL(20,2) DEFAULT 0"}); !st) return st;
    }
  }

  if (o.customers > 0) {
    // Cuts the table suffix out of a YYYY-MM-DD date: 2024-01-31 gives 240131, hence
    // tabung_240131. A string shorter than eight characters makes substr throw, and this line runs
    // with gen2 as well.
    const std::string yymmdd = o.period_end.substr(2, 2) + o.period_end.substr(5, 2) + o.period_end.substr(8, 2);
    for (const char* acc : {"tabung", "deposito", "kredit"}) {
      // Leaves the loop on its first pass, because with gen2 the balances go to the history tables
      // made above.
      if (o.gen2) break;
      std::string bal = std::string(acc) == "kredit" ? "saldo_bank" : "saldo_akhir";
      // A snapshot has no date column; its date is in the table name. That is why its rows hold
      // two values where history rows hold three.
      if (auto st =
              RunExtending(main, "CREATE TABLE IF NOT EXISTS " + database::Quote(std::string(acc) + "_" + yymmdd) +
                                     " (no_rekening VARCHAR(30), " + bal + " DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4");
          !st)
        return st;
    }
    // Limited in the same way as the office loop, which also keeps the modulus below from being
    // zero.
    const int n_off = std::max(1, o.offices);
    const int per = 5000;
    // Works in batches to bound the memory held and the size of each insert call: 12,000 customers
    // run as 1 to 5000, 5001 to 10000 and 10001 to 12000. The vectors are declared inside the
    // loop, so each batch starts empty and no row is sent twice.
    for (int start = 1; start <= o.customers; start += per) {
      int end = std::min(o.customers, start + per - 1);
      std::vector<Param> nas, tab, tabh, dep, deph, kre, kreh;
      for (int i = start; i <= end; ++i) {
        std::string id = fmt::Sprintf("C%06d", i);
        // Offices are dealt out in turn: with two of them, customer 1 goes to 001, 2 to 002 and 3
        // to 001 again. As every 50th customer is a company and 50 is even, all companies then
        // fall in office 002.
        std::string office = fmt::Sprintf("%03d", (i - 1) % n_off + 1);
        bool company = i % 50 == 0;
        // Fourteen values, in the order of the nasabah insert below. Every 7th customer has an
        // npwp, the others NULL. Param is written around both arms of the conditionals so that
        // they share one type and nullptr stays a null parameter instead of turning into a string.
        nas.insert(nas.end(), {id, (company ? "PT NASABAH " : "NASABAH ") + std::to_string(i),
                               "Jl. Desa " + std::to_string(i % 97), company ? "1" : "0", office,
                               fmt::Sprintf("3404%012d", i), i % 2 ? "L" : "P", fmt::Sprintf("0812%07d", i), "", "1",
                               "0391", i % 7 == 0 ? Param(fmt::Sprintf("%015d", i)) : Param(nullptr),
                               company ? Param(nullptr) : Param("1985-05-17"), company ? "875" : "874"});
        tab.insert(tab.end(), {"T" + id, id, office, "20", ""});
        // Balances run from 100,000 to 1,099,000 and repeat every 1000 customers, so none is zero.
        // Customer 15, the first with all three accounts, has 115,000 in savings, 575,000 on
        // deposit and a loan of 1,150,000.
        double saldo = 100000 + (i % 1000) * 1000;
        // Rows are three values wide with gen2 and two without. The inserts at the end of the
        // batch test the same option and pass the matching count.
        if (o.gen2) {
          tabh.insert(tabh.end(), {"T" + id, o.period_end, saldo});
        } else {
          tabh.insert(tabh.end(), {"T" + id, saldo});
        }
        if (i % 5 == 0) {
          dep.insert(dep.end(), {"D" + id, id, office, "20", ""});
          if (o.gen2) {
            deph.insert(deph.end(), {"D" + id, o.period_end, saldo * 5});
          } else {
            deph.insert(deph.end(), {"D" + id, saldo * 5});
          }
        }
        // The fifth value goes to bi_gol_debitur here, while in the savings and deposit rows it
        // fills kode_bi_pemilik.
        if (i % 3 == 0) {
          kre.insert(kre.end(), {"K" + id, id, office, "20", "874"});
          if (o.gen2) {
            kreh.insert(kreh.end(), {"K" + id, o.period_end, saldo * 10});
          } else {
            kreh.insert(kreh.end(), {"K" + id, saldo * 10});
          }
        }
      }
      // Customers already present are kept as they are. The C001 to C004 of CreateLapbulIoData are
      // different keys from C000001 and up, so both sets can share the table.
      if (auto st =
              InsertValues(main,
                           "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur, kode_kantor, "
                           "no_id, jenis_kelamin, telpon, hp, jenis_id, kota_kab, npwp, tgllahir, gol_debitur)",
                           14, nas);
          !st)
        return st;
      if (auto st = InsertValues(main,
                                 "INSERT IGNORE INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, "
                                 "kode_bi_pemilik)",
                                 5, tab);
          !st)
        return st;
      if (auto st = InsertValues(main,
                                 "INSERT IGNORE INTO deposito (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, "
                                 "kode_bi_pemilik)",
                                 5, dep);
          !st)
        return st;
      if (auto st = InsertValues(main,
                                 "INSERT IGNORE INTO kredit (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, "
                                 "bi_gol_debitur)",
                                 5, kre);
          !st)
        return st;
      // The balances of this batch go to one kind of table or the other, never both. The names are
      // put together as in the creation step, yymmdd included, so a change there has to be
      // repeated here.
      if (o.gen2) {
        if (auto st = InsertValues(main, "INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir)", 3, tabh);
            !st)
          return st;
        if (auto st = InsertValues(main, "INSERT INTO deposito_history (no_rekening, tanggal, saldo_akhir)", 3, deph);
            !st)
          return st;
        if (auto st = InsertValues(main, "INSERT INTO kredit_history (no_rekening, tanggal, saldo_bank)", 3, kreh); !st)
          return st;
      } else {
        if (auto st = InsertValues(
                main, "INSERT INTO " + database::Quote("tabung_" + yymmdd) + " (no_rekening, saldo_akhir)", 2, tabh);
            !st)
          return st;
        if (auto st = InsertValues(
                main, "INSERT INTO " + database::Quote("deposito_" + yymmdd) + " (no_rekening, saldo_akhir)", 2, deph);
            !st)
          return st;
        if (auto st = InsertValues(
                main, "INSERT INTO " + database::Quote("kredit_" + yymmdd) + " (no_rekening, saldo_bank)", 2, kreh);
            !st)
          return st;
      }
    }
  }
  return {};
}

Status SetInterbankParams(database::Executor& sys) {
  // REPLACE swaps out an earlier value only if KEYNAME is a primary or unique key; without one it
  // would add a second row.
  return RunExtending(sys, std::string("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES ('LBI_SANDI_BANK', '") +
                               kDemoSandiBank + "')");
}

}  // namespace tarvik::demobank
