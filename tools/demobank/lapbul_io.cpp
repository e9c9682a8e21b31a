/*
 * Seeds a few customers, one loan account and sample rows in the templates lbi_2018_06,
 * lbi_2018_05 and lbi_2018_00_19. Tables and columns come first, because the later inserts name
 * them. Customers and the loan are added with INSERT IGNORE, while a template is filled only when
 * Empty finds no rows in it.
 */
#include "tools/demobank/lapbul_io.h"
#include "tools/demobank/table_ddl.h"

#include <string>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

// True only when the count was read and is zero. A failed query counts as not empty, so the caller
// leaves that table alone.
bool Empty(database::Executor& db, const std::string& table) {
  auto r = db.QueryRow("SELECT COUNT(*) FROM " + database::Quote(table));
  return r && *r && (**r)[0].AsInt() == 0;
}

}  // namespace

// The base tables are defined as in CreateInterbankCore, so either function may run first.
Status CreateLapbulIoData(database::Executor& main) {
  for (
      const char* ddl : {
          "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100), "
          "alamat VARCHAR(200), jenis_debitur VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
          "ALTER TABLE nasabah ADD COLUMN IF NOT EXISTS no_cif_slik VARCHAR(20) DEFAULT NULL",
          "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
          "DEFAULT CHARSET=utf8mb4",
          "CREATE TABLE IF NOT EXISTS tabung (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
          "DEFAULT CHARSET=utf8mb4",
          "CREATE TABLE IF NOT EXISTS deposito (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20)) "
          "DEFAULT CHARSET=utf8mb4",
      }) {
    if (auto st = Run(main, ddl); !st) return st;
  }
  // Must precede the lbi_2018_06 insert, which writes no_rekening_cbs.
  for (const char* t : {"lbi_2018_06", "lbi_2018_11", "lbi_2018_12", "lbi_2018_15"}) {
    if (auto st = Run(main, "ALTER TABLE " + database::Quote(t) +
                                " ADD COLUMN IF NOT EXISTS `no_rekening_cbs` VARCHAR(30) DEFAULT NULL");
        !st)
      return st;
  }
  // One customer per lookup: by id, by the regulator's number, through a loan
  // account; and one found by id whose name is empty.
  if (auto st = Run(main,
                    "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, no_cif_slik) VALUES "
                    "('C001', 'Budi Santoso', NULL), ('C002', '', NULL), ('C003', 'Siti Aminah', 'S003'), "
                    "('C004', 'Ani Lestari', NULL)");
      !st)
    return st;
  if (auto st = Run(main, "INSERT IGNORE INTO kredit (no_rekening, nasabah_id) VALUES ('K004', 'C004')"); !st)
    return st;

  // C001 matches a nasabah_id and S003 the no_cif_slik of C003. X999 matches neither, but its K004
  // leads through kredit to C004. X998 with K999 matches nothing seeded here, and C002 has an
  // empty name.
  if (Empty(main, "lbi_2018_06")) {
    if (auto st = Run(main,
                      "INSERT INTO lbi_2018_06 (flag_detail, sandi_kantor, nomor_cif, no_rekening, no_rekening_cbs, "
                      "kualitas, tanggal_mulai, jml_hari_tgk_pokok, suku_bunga, baki_debet) VALUES "
                      "('D01', '001', 'C001', '06001', 'K001', '1', '2023-05-01', 3, 12.50, 1500.00), "
                      "('D01', '001', 'S003', '06002', 'K003', '1', '2023-06-15', 0, 11.00, 2500.50), "
                      "('D01', '002', 'X999', '06003', 'K004', '2', '2022-01-31', 45, 10.00, 300.00), "
                      "('D01', '002', 'X998', '06004', 'K999', '1', NULL, NULL, NULL, NULL), "
                      "('D01', '001', 'C002', '06005', 'K005', '1', '2024-01-02', 0, 9.75, 100.00)");
        !st)
      return st;
  }
  // Easy totals to check: 3000.00 for jumlah and 350.50 for the interest column.
  if (Empty(main, "lbi_2018_05")) {
    if (auto st = Run(main,
                      "INSERT INTO lbi_2018_05 (flag_detail, sandi_kantor, sandi_bank, kualitas, jumlah, "
                      "pend_bunga_dlm_penyelesaian) VALUES ('D01', '001', '008', '1', 1000.00, 100.00), "
                      "('D01', '001', '009', '2', 2000.00, 250.50)");
        !st)
      return st;
  }
  // One path lies under /uploads/pdf/ and ends in kDemoAttachment; the other is relative and steps
  // up a directory.
  if (Empty(main, "lbi_2018_00_19")) {
    if (auto st = Run(main, "INSERT INTO lbi_2018_00_19 (flag_detail, path) VALUES ('D01', ?), ('D01', '../x.pdf')",
                      {std::string("/uploads/pdf/") + kDemoAttachment});
        !st)
      return st;
  }
  return {};
}

}  // namespace tarvik::demobank
