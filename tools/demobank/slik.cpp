/*
 * Builds a small credit-reporting data set in a core-banking database from two fixed lists, Loans
 * and Customers, so the loan table, the month-end balances and the finished reports agree with one
 * another. CreateSlikTemplates has to run before CreateSlikReports, which copies the templates
 * together with the column and keys added to them. Statements go through RunExtending one at a
 * time, and the first failure is returned with the earlier ones left in place. On a repeat run
 * rows are deleted, replaced or skipped, so they do not double.
 */
#include "tools/demobank/slik.h"
#include "tools/demobank/table_ddl.h"
#include "tools/demobank/templates.h"

#include <set>
#include <tuple>
#include <vector>

#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"

namespace tarvik::demobank {

using database::Executor;
using database::Param;
using database::Qualified;
using database::Quote;

namespace {

// A core table from a segment layout: `id`, nasabah_id, then the layout's
// columns but flag_detail and operasi_data.
std::string CoreTableSQL(const std::string& table, const char* segment, bool unique_nasabah) {
  // An unknown segment gives a null definition; the table then has just id, nasabah_id and its
  // keys.
  const auto* def = tablemap::SlikTableDefs().Find(segment);
  std::string sql = "CREATE TABLE IF NOT EXISTS " + Quote(table) +
                    " (`id` INT(11) NOT NULL AUTO_INCREMENT, `nasabah_id` VARCHAR(20) NOT NULL";
  // Holds the columns already written and the two to leave out. Names are compared in lower case
  // because the server ignores case in column names; a layout column named ID would otherwise be
  // declared twice and the CREATE refused.
  std::set<std::string> seen = {"id", "nasabah_id", "flag_detail", "operasi_data"};
  if (def)
    for (const auto& c : def->Columns)
      if (seen.insert(text::ToLower(c.Name)).second) sql += ", " + Quote(c.Name) + " " + LayoutSqlType(c.Type);
  sql += ", PRIMARY KEY (`id`)";
  // The financial statement is one row per customer, while owners need the plain index, since a
  // customer such as C104 has two.
  sql += unique_nasabah ? ", UNIQUE KEY `uk_nasabah` (`nasabah_id`)" : ", KEY `idx_nasabah` (`nasabah_id`)";
  return sql + ") ENGINE=InnoDB DEFAULT CHARSET=utf8";
}

// One loan, the source of its kredit row, its month-end balances and its F01 rows. des is the
// balance at 2023-12-31 and jan the one at 2024-01-31.
struct SlikLoan {
  const char* rek;
  const char* cif;
  const char* kantor;
  double jml_pinjaman;
  const char* tgl_realisasi;
  int debius;
  double des, jan;          // month-end outstanding
  // Empty keeps the loan out of F01 in both months, not just in January.
  const char* kondisi_jan;  // F01 condition code in January
};

// The known answers in the header depend on these figures. December adds up to 1,000,000 +
// 2,000,000 + 500,000 + 750,000 = 4,250,000, and January to 900,000 + 1,800,000 + 0 + 700,000 =
// 3,400,000. SLK003 falls to 0 by the 500,000 of its kretrans row. The values are positional, so a
// field inserted into SlikLoan shifts them.
const std::vector<SlikLoan>& Loans() {
  // clang-format off
  static const std::vector<SlikLoan> loans = {
      {"SLK001", "C101", "001", 1200000, "2023-06-15", 0, 1000000, 900000, "00"},
      {"SLK002", "C102", "001", 2500000, "2022-03-01", 1, 2000000, 1800000, "03"},
      {"SLK003", "C103", "002", 600000, "2023-01-10", 0, 500000, 0, "02"},
      {"SLK004", "C104", "002", 900000, "2021-11-20", 1, 750000, 700000, "00"},
      {"SLK005", "C105", "002", 300000, "2023-09-09", 0, 0, 0, ""},
      {"SLK006", "C999", "001", 100000, "2023-02-02", 1, 0, 0, ""},
  };
  // clang-format on
  return loans;
}

struct Customer {
  const char* cif;
  const char* nama;
  const char* nik;
};

// C999, which SLK006 names, must stay absent: the known debius list leaves that loan out for want
// of a customer row.
const std::vector<Customer>& Customers() {
  static const std::vector<Customer> c = {
      {"C101", "SITI AMINAH", "3404010101800001"},  {"C102", "BUDI SANTOSO", "3404010202750002"},
      {"C103", "DEWI LESTARI", "3404010303900003"}, {"C104", "CV MAJU JAYA", "3404010404850004"},
      {"C105", "AGUS SALIM", "3404010505700005"},
  };
  return c;
}

}  // namespace

// The segment templates must exist already, since they are altered here and not created.
Status CreateSlikTemplates(Executor& main) {
  // Each segment holds one row per key, as its definition marks it (the grid keys its rows so).
  for (const auto& seg : tablemap::SlikSegments()) {
    std::string cols;
    for (const auto& c : seg.KeyColumns()) cols += std::string(cols.empty() ? "" : ", ") + Quote(c);
    // The key is recognised by its name, uk_ plus the table name, so a rerun keeps an existing key
    // even if the key columns have changed since.
    if (auto st =
            RunExtending(main, "ALTER TABLE " + Quote(seg.Table) +
                                   " ADD COLUMN IF NOT EXISTS `status_kirim` INT(11) DEFAULT 1, ADD UNIQUE KEY IF NOT "
                                   "EXISTS " +
                                   Quote("uk_" + seg.Table) + " (" + cols + ")");
        !st)
      return st;
  }
  if (auto st = RunExtending(main, CoreTableSQL("slik_keuangan", "K01", true)); !st) return st;
  if (auto st = RunExtending(main, CoreTableSQL("slik_pemilik", "M01", false)); !st) return st;
  // The unique nasabah_id makes IGNORE skip the row on a rerun, so later edits to this statement
  // stay.
  if (auto st = RunExtending(main,
                             "INSERT IGNORE INTO slik_keuangan (nasabah_id, cif, posisi_laporan_keuangan, aset) VALUES "
                             "('C104', 'C104', '2023-12-31', 1500000000)");
      !st)
    return st;
  // No unique key stops duplicates here, so the owners of C104 are removed before both are
  // inserted again; edits to them are lost.
  if (auto st = RunExtending(main, "DELETE FROM slik_pemilik WHERE nasabah_id = 'C104'"); !st) return st;
  return RunExtending(
      main,
      "INSERT INTO slik_pemilik (nasabah_id, cif, no_identitas, nama_pemilik) VALUES "
      "('C104', 'C104', '3404019901700001', 'HENDRA WIJAYA'), ('C104', 'C104', '3404019902720002', 'RINA "
      "WIJAYA')");
}

Status CreateSlikCore(Executor& main, const std::string& snapshot_db) {
  // clang-format off
  const char* ddl[] = {
      "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
      "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
      "('001', 'KANTOR PUSAT', 'Jl. Merdeka 1', '001'), ('002', 'KANTOR CABANG SLEMAN', 'Jl. Kaliurang 9', '002')",
      "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
      "DEFAULT CHARSET=utf8mb4",
      "ALTER TABLE kredit ADD COLUMN IF NOT EXISTS nasabah_id VARCHAR(20), ADD COLUMN IF NOT EXISTS kode_kantor "
      "VARCHAR(5), ADD COLUMN IF NOT EXISTS baki_debet DECIMAL(20,2) DEFAULT 0, ADD COLUMN IF NOT EXISTS jml_pinjaman "
      "DECIMAL(20,2) DEFAULT 0, ADD COLUMN IF NOT EXISTS tgl_realisasi DATE, ADD COLUMN IF NOT EXISTS debius "
      "TINYINT(1) DEFAULT 0",
      "CREATE TABLE IF NOT EXISTS kretrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tgl_trans DATE, my_kode_trans INT, kode_trans VARCHAR(10), pokok DECIMAL(20,2) DEFAULT 0) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS kredit_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tanggal DATE) DEFAULT CHARSET=utf8mb4",
      "ALTER TABLE kredit_history ADD COLUMN IF NOT EXISTS baki_debet DECIMAL(20,2) DEFAULT 0",
  };
  // clang-format on
  for (const char* s : ddl)
    if (auto st = RunExtending(main, s); !st) return st;
  // REPLACE removes the old row first, so any other column of the customer goes back to its
  // default.
  for (const auto& c : Customers())
    if (auto st = RunExtending(main, "REPLACE INTO nasabah (nasabah_id, nama_nasabah) VALUES (?, ?)", {c.cif, c.nama});
        !st)
      return st;
  for (const auto& l : Loans()) {
    if (auto st = RunExtending(main, "DELETE FROM kredit WHERE no_rekening = ?", {l.rek}); !st) return st;
    // baki_debet takes the January figure, so the live balance agrees with the 2024-01-31
    // snapshot.
    if (auto st = RunExtending(main,
                               "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, baki_debet, jml_pinjaman, "
                               "tgl_realisasi, debius) VALUES (?, ?, ?, ?, ?, ?, ?)",
                               {l.rek, l.cif, l.kantor, l.jan, l.jml_pinjaman, l.tgl_realisasi, l.debius});
        !st)
      return st;
  }
  // These rows have just a generated id, so without the delete each run would add the same
  // transactions again.
  if (auto st = RunExtending(main, "DELETE FROM kretrans WHERE no_rekening IN ('SLK003', 'SLK004', 'SLK005')"); !st)
    return st;
  if (auto st =
          RunExtending(main,
                       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES "
                       "('SLK003', '2024-01-20', 93, '100', 500000), ('SLK004', '2023-12-05', 930, '930', 10000), "
                       "('SLK004', '2024-01-05', 930, '930', 40000), ('SLK005', '2024-01-07', 931, '931', 1000)");
      !st)
    return st;

  std::vector<std::string> dbs{""};
  if (!snapshot_db.empty()) {
    if (auto st = RunExtending(main, "CREATE DATABASE IF NOT EXISTS " + Quote(snapshot_db)); !st) return st;
    dbs.push_back(snapshot_db);
  }
  for (const auto& [tanggal, yymmdd, jan] :
       {std::tuple{"2023-12-31", "231231", false}, std::tuple{"2024-01-31", "240131", true}}) {
    for (const auto& db : dbs) {
      // When db.empty() holds, the name stays unqualified and resolves in the connection's own
      // database.
      std::string snap =
          db.empty() ? Quote(std::string("kredit_") + yymmdd) : Qualified(db, std::string("kredit_") + yymmdd);
      // The table may exist already with other columns and loans: ALTER adds the balance if it is
      // missing, and DELETE touches SLK accounts alone.
      for (const std::string& sql :
           {"CREATE TABLE IF NOT EXISTS " + snap + " (no_rekening VARCHAR(30)) DEFAULT CHARSET=utf8mb4",
            "ALTER TABLE " + snap + " ADD COLUMN IF NOT EXISTS baki_debet DECIMAL(20,2) DEFAULT 0",
            "DELETE FROM " + snap + " WHERE no_rekening LIKE 'SLK%'"})
        if (auto st = RunExtending(main, sql); !st) return st;
      for (const auto& l : Loans())
        if (auto st = RunExtending(main, "INSERT INTO " + snap + " (no_rekening, baki_debet) VALUES (?, ?)",
                                   {l.rek, jan ? l.jan : l.des});
            !st)
          return st;
    }
    // Without the date in the condition, the January pass would erase the December rows just
    // written.
    if (auto st =
            RunExtending(main, "DELETE FROM kredit_history WHERE no_rekening LIKE 'SLK%' AND tanggal = ?", {tanggal});
        !st)
      return st;
    for (const auto& l : Loans())
      if (auto st = RunExtending(main, "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet) VALUES (?, ?, ?)",
                                 {l.rek, tanggal, jan ? l.jan : l.des});
          !st)
        return st;
  }
  return {};
}

Status CreateSlikReports(Executor& main, const std::string& main_name) {
  const std::string pel = main_name + "_pelaporan";
  if (auto st = RunExtending(main, "CREATE DATABASE IF NOT EXISTS " + Quote(pel)); !st) return st;
  for (const auto& [prefix, periode, nama, jan] :
       {std::tuple{kSlikPrefixDes, "202312", "PELAPORAN SLIK DESEMBER 2023", false},
        std::tuple{kSlikPrefixJan, "202401", "PELAPORAN SLIK JANUARI 2024", true}}) {
    auto t = [&](const char* seg) { return Qualified(pel, std::string(prefix) + "_" + seg); };
    for (const auto& seg : tablemap::SlikSegments()) {
      const char* table = seg.Table.c_str();
      if (auto st = RunExtending(main, "DROP TABLE IF EXISTS " + t(table)); !st) return st;
      // LIKE copies columns, defaults and indexes but no rows, so the report table starts empty
      // and keeps the template's send flag and unique key.
      if (auto st = RunExtending(main, "CREATE TABLE " + t(table) + " LIKE " + Qualified(main_name, table)); !st)
        return st;
    }
    for (const auto& l : Loans()) {
      if (std::string(l.kondisi_jan).empty()) continue;  // never reported
      // December reports 00 for each loan, so SLK002 goes from 00 to 03 and SLK003 from 00 to 02
      // between the two reports.
      std::string kondisi = jan ? l.kondisi_jan : "00";
      if (auto st =
              RunExtending(main,
                           "INSERT INTO " + t("slik_f01") +
                               " (flag_detail, no_rekening, cif, kode_kondisi, baki_debet, kode_kantor_cabang) VALUES "
                               "('D', ?, ?, ?, ?, ?)",
                           {l.rek, l.cif, kondisi, jan ? l.jan : l.des, l.kantor});
          !st)
        return st;
    }
    // C105 goes in too, although its only loan, SLK005, is kept out of F01.
    for (const auto& c : Customers())
      if (auto st = RunExtending(main,
                                 "INSERT INTO " + t("slik_d01") +
                                     " (flag_detail, cif, nik, nama_lengkap) VALUES "
                                     "('D', ?, ?, ?)",
                                 {c.cif, c.nik, c.nama});
          !st)
        return st;
    // A row already registered under this prefix is kept, so a status changed from Draft survives
    // a rerun. Year and month are cut from periode: 202312 gives 2023 and 12. The parameters
    // follow the question marks in order, hence periode three times and prefix twice.
    if (auto st = RunExtending(
            main,
            "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, status_lapor, "
            "tanggal_dibuat, dibuat_oleh, jenis_pelaporan, no_surat, prefix_table) SELECT 'SLIK', ?, ?, "
            "LEFT(?, 4), RIGHT(?, 2), 'Draft', NOW(), 'System', '0', '', ? FROM DUAL WHERE NOT EXISTS "
            "(SELECT 1 FROM status_pelaporan WHERE kode_laporan = 'SLIK' AND prefix_table = ?)",
            {nama, periode, periode, periode, prefix, prefix});
        !st)
      return st;
  }
  return {};
}

}  // namespace tarvik::demobank
