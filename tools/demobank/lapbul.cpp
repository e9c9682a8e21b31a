/*
 * Adds offices, product tables and a fixed list of report position rows to a database that already
 * has the lbi_2018 tables, which are not created here. CreateLapbulData first makes its own tables
 * and their rows with statements that can be repeated. It then takes the rows of Rows() one at a
 * time and inserts only those whose position and office are not yet in the table.
 */
#include "tools/demobank/lapbul.h"
#include "tools/demobank/table_ddl.h"

#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

// A position row as it is inserted. kode_perk is stored as written, also when it lists two
// accounts, as in 10301;10302.
struct LedgerRow {
  const char* table;
  const char* sandi_kantor;  // null: a row without an office
  const char* sandi_pos;
  const char* deskripsi;
  const char* kode_perk;
  double jumlah;
};

// Template position rows carry no office; Forms 09, 10 and 14 keep theirs under
// the head office. The office rows with amounts are a finished month's figures
// that a new report must not start with.
const std::vector<LedgerRow>& Rows() {
  // clang-format off
  static const std::vector<LedgerRow> rows = {
      {"lbi_2018_01", "001", "1100000000", "Kas", "10101", 1500000},
      {"lbi_2018_01", "002", "1100000000", "Kas", "10101", 250000},
      {"lbi_2018_01_1", "", "1100000000", "Kas dalam Rupiah", "10101", 0},
      {"lbi_2018_01_1", "", "1300000000", "Kredit yang Diberikan", "10301;10302", 0},
      {"lbi_2018_01_1", "", "1310000000", "-/- Cadangan Kerugian Penurunan Nilai", "-10399", 0},
      {"lbi_2018_01_1", "002", "1100000000", "Kas dalam Rupiah", "10101", 250000},
      {"lbi_2018_02", "001", "4100000000", "Pendapatan Bunga Kredit", "40101", 900000},
      {"lbi_2018_09", "001", "9100000000", "Tagihan Komitmen", "90101", 0},
      {"lbi_2018_09", "001", "9200000000", "Kewajiban Komitmen", "90201", 0},
      {"lbi_2018_09", "002", "9100000000", "Tagihan Komitmen", "90101", 75000},
      {"lbi_2018_10", "001", "1010000000", "Aset Lain-lain", "10601", 0},
      {"lbi_2018_10", "001", "1020000000", "Biaya Dibayar di Muka", "10602", 0},
      {"lbi_2018_10", "002", "1010000000", "Aset Lain-lain", "10601", 12000},
      {"lbi_2018_14", "001", "2010000000", "Kewajiban Segera", "20301", 0},
      {"lbi_2018_14", nullptr, "2020000000", "Titipan Nasabah", "20302", 0},
      {"lbi_2018_14", "002", "2010000000", "Kewajiban Segera", "20301", 33000},
  };
  // clang-format on
  return rows;
}

}  // namespace

// The office table has the same columns as in CreateCore, so either may run first, and the first
// one to write an office wins. After CreateCore with at least one branch, office 002 stays KANTOR
// CABANG 1 with sandi_cabang 101 and does not become KANTOR CABANG SLEMAN.
Status CreateLapbulData(database::Executor& main) {
  for (const char* ddl : {
           "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
           "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
           "CREATE TABLE IF NOT EXISTS kre_produk (kode_produk VARCHAR(10) NOT NULL PRIMARY KEY, "
           "deskripsi_produk VARCHAR(100)) DEFAULT CHARSET=utf8mb4",
           "CREATE TABLE IF NOT EXISTS tab_produk (kode_produk VARCHAR(10) NOT NULL PRIMARY KEY, "
           "deskripsi_produk VARCHAR(100)) DEFAULT CHARSET=utf8mb4",
       }) {
    if (auto st = Run(main, ddl); !st) return st;
  }
  for (const char* sql : {
           "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
           "('001', 'KANTOR PUSAT', 'Jl. Merdeka 1', '001'), ('002', 'KANTOR CABANG SLEMAN', 'Jl. Kaliurang 9', '002')",
           "INSERT IGNORE INTO kre_produk (kode_produk, deskripsi_produk) VALUES "
           "('K01', 'KREDIT MODAL KERJA'), ('K02', 'KREDIT KONSUMTIF')",
           "INSERT IGNORE INTO tab_produk (kode_produk, deskripsi_produk) VALUES ('T01', 'TABUNGAN UMUM')",
       }) {
    if (auto st = Run(main, sql); !st) return st;
  }
  for (const auto& r : Rows()) {
    // COALESCE lets a row without an office be found again: NULL = '' is not true in SQL, so
    // position 2020000000 of lbi_2018_14 would otherwise be added on every call. A null and a
    // blank office therefore count as the same.
    auto n = main.QueryRow(
        "SELECT COUNT(*) FROM " + database::Quote(r.table) + " WHERE sandi_pos = ? AND COALESCE(sandi_kantor, '') = ?",
        r.sandi_pos, r.sandi_kantor ? r.sandi_kantor : "");
    if (!n) return Fail(fmt::Errorf("demobank: %w", n.error()));
    // Only position and office decide. A row already there keeps its amounts and text, even if the
    // list above has changed.
    if (*n && (**n)[0].AsInt() > 0) continue;
    // r.jumlah is bound twice, as jumlah and as saldo_nomin, so the two start equal and selisih is
    // 0. A null office is bound as NULL, not as blank text.
    auto ins = main.Exec("INSERT INTO " + database::Quote(r.table) +
                             " (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk, jumlah, saldo_nomin, "
                             "selisih, penyesuaian, selisih_action) VALUES ('D01', ?, ?, ?, ?, ?, ?, 0, 0, '')",
                         r.sandi_kantor ? database::Param(r.sandi_kantor) : database::Param(nullptr), r.sandi_pos,
                         r.deskripsi, r.kode_perk, r.jumlah, r.jumlah);
    if (!ins) return Fail(fmt::Errorf("demobank: %s: %w", r.table, ins.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
