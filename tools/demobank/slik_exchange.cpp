/*
 * Builds a report database named after the main one plus "_pelaporan" and fills it with fixed SLIK
 * rows whose counts and exceptions can be worked out from the row number. The segment tables are
 * cloned from the templates in the main database, so those must exist first. Facilities, debtors,
 * guarantors and collaterals refer to each other only through matching FEB and CF numbers. The
 * customer table and the report registry are changed in the main database. The first failing
 * statement ends the build and leaves the earlier steps in place.
 */
#include "tools/demobank/slik_exchange.h"
#include "tools/demobank/table_ddl.h"

#include <vector>

#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::demobank {

using database::Executor;
using database::Param;
using database::Qualified;
using database::Quote;

namespace {}  // namespace

Status CreateSlikExchangeReport(Executor& main, const std::string& main_name) {
  const std::string pel = main_name + "_pelaporan";
  if (auto st = Run(main, "CREATE DATABASE IF NOT EXISTS " + Quote(pel)); !st) return st;
  auto t = [&](const char* seg) { return Qualified(pel, std::string(kSlikPrefixFeb) + "_" + seg); };
  for (const auto& seg : tablemap::SlikSegments()) {
    const char* table = seg.Table.c_str();
    // Dropping first empties the table on a repeat run and lets LIKE pick up the template's
    // present columns and indexes; LIKE copies no rows.
    if (auto st = Run(main, "DROP TABLE IF EXISTS " + t(table)); !st) return st;
    if (auto st = Run(main, "CREATE TABLE " + t(table) + " LIKE " + Qualified(main_name, table)); !st) return st;
  }
  std::string f01 =
      "INSERT INTO " + t("slik_f01") +
      " (flag_detail, no_rekening, cif, kode_sifat_kredit, kode_jenis_kredit, tanggal_akad_awal, tanggal_mulai, "
      "tanggal_jatuh_tempo, kode_valuta, suku_bunga, plafon, baki_debet, nilai_dalam_mata_uang_asal, "
      "kode_kolektibilitas, kode_kondisi, tanggal_kondisi, kode_kantor_cabang, operasi_data, status_kirim) VALUES ";
  // The placeholders are positional: each row appends six values in the order no_rekening, cif,
  // plafon, baki_debet, kode_kondisi, status_kirim. A changed column list needs the same change
  // here.
  std::vector<Param> args;
  for (int i = 1; i <= 120; ++i) {
    f01 += std::string(i > 1 ? ", " : "") +
           "('D', ?, ?, '10', '05', '2023-02-01', '2023-02-01', '2026-02-01', 'IDR', "
           "12.5, ?, ?, 0, '1', ?, '2024-02-10', '001', 'C', ?)";
    args.emplace_back(fmt::Sprintf("FEB%04d", i));
    args.emplace_back(fmt::Sprintf("CF%04d", i));
    // Row 1 gets a plafon of 10,001,000 and a baki_debet of 5,001,000, so each amount identifies
    // its row.
    args.emplace_back(10000000.0 + i * 1000);
    args.emplace_back(5000000.0 + i * 1000);
    // The two cycles overlap: rows 30, 60, 90 and 120 have condition "01" and are also held back.
    args.emplace_back(i % 15 == 0 ? "01" : "00");
    args.emplace_back(i % 10 == 0 ? 0 : 1);
  }
  if (auto st = Run(main, f01, args); !st) return st;
  std::string d01 = "INSERT INTO " + t("slik_d01") +
                    " (flag_detail, cif, jenis_identitas, nik, nama_lengkap, tanggal_lahir, kode_kantor_cabang, "
                    "operasi_data) VALUES ";
  args.clear();
  // Stops at 100 while the facilities run to 120, so CF0101 onwards have no debtor row and need
  // their name from elsewhere.
  for (int i = 1; i <= 100; ++i) {
    d01 += std::string(i > 1 ? ", " : "") + "('D', ?, '1', ?, ?, '1980-01-01', '001', 'C')";
    args.emplace_back(fmt::Sprintf("CF%04d", i));
    args.emplace_back(fmt::Sprintf("34040100%08d", i));
    args.emplace_back(fmt::Sprintf("DEBITUR %04d", i));
  }
  if (auto st = Run(main, d01, args); !st) return st;
  if (auto st = Run(main, "ALTER TABLE nasabah ADD COLUMN IF NOT EXISTS no_cif_slik VARCHAR(20) DEFAULT NULL"); !st)
    return st;
  // Clears the customers of an earlier run before they are inserted again. The patterns take every
  // id beginning with CF01 or NSB, so other demo customers must not use these prefixes.
  if (auto st = Run(main, "DELETE FROM nasabah WHERE nasabah_id LIKE 'CF01%' OR nasabah_id LIKE 'NSB%'"); !st)
    return st;
  for (int i = 101; i <= 115; ++i) {
    // Customer 110 is stored under the id CF0110 with a null no_cif_slik; customer 111 has the id
    // NSB0111 and is reachable only through no_cif_slik CF0111.
    bool by_id = i <= 110;
    if (auto st = Run(main, "INSERT INTO nasabah (nasabah_id, nama_nasabah, no_cif_slik) VALUES (?, ?, ?)",
                      {by_id ? fmt::Sprintf("CF%04d", i) : fmt::Sprintf("NSB%04d", i), fmt::Sprintf("NASABAH %04d", i),
                       by_id ? Param(nullptr) : Param(fmt::Sprintf("CF%04d", i))});
        !st)
      return st;
  }
  if (auto st = Run(main, "INSERT INTO " + t("slik_p01") +
                              " (flag_detail, no_identitas_penjamin, no_rekening, cif, nama_lengkap, operasi_data) "
                              "VALUES ('D', 'P001', 'FEB0001', 'CF0001', 'PENJAMIN SATU', 'C'), ('D', 'P002', "
                              "'FEB0010', 'CF0010', 'PENJAMIN DUA', 'C'), ('D', 'P003', 'FEB9999', 'CF9999', "
                              "'PENJAMIN TIGA', 'C')");
      !st)
    return st;
  if (auto st = Run(main, "INSERT INTO " + t("slik_a01") +
                              " (flag_detail, kode_register_agunan, no_rekening, cif, status_paripasu, "
                              "prosentase_paripasu, nilai_agunan_penilai_independen, operasi_data) VALUES "
                              "('D', 'KR001', 'FEB0002', 'CF0002', 'N', 50, 0, 'C'), "
                              "('D', 'KR002', 'FEB0020', 'CF0020', 'Y', 40, 1000000, 'C')");
      !st)
    return st;
  // The prefix is bound twice, once as the value and once for the existence test, so a row already
  // registered keeps its status and dates.
  return Run(main,
             "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, status_lapor, "
             "tanggal_dibuat, dibuat_oleh, jenis_pelaporan, no_surat, prefix_table) SELECT 'SLIK', "
             "'PELAPORAN SLIK FEBRUARI 2024', '202402', '2024', '02', 'Draft', NOW(), 'System', '0', '', ? FROM DUAL "
             "WHERE NOT EXISTS (SELECT 1 FROM status_pelaporan WHERE kode_laporan = 'SLIK' AND prefix_table = ?)",
             {kSlikPrefixFeb, kSlikPrefixFeb});
}

}  // namespace tarvik::demobank
