/*
 * Prepares loans, their collateral and inventory assets, each with dated transactions, by running
 * one fixed list of SQL statements in order. The list first widens four report tables and creates
 * or widens the source tables, then deletes the transaction and link rows of an earlier run, and
 * last writes the data. The four report tables (lbi_2018_07, 08, 15 and 17) are only altered, so
 * they have to exist before the call. The rows refer to customers and offices by code, but neither
 * is written here.
 */
#include "tools/demobank/lapbul_assets.h"
#include "tools/demobank/table_ddl.h"

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

// clang-format off
const char* kStatements[] = {
    "ALTER TABLE lbi_2018_07 ADD COLUMN IF NOT EXISTS nilai_bersih_yg_direalisasikan DECIMAL(22,2) DEFAULT NULL, "
    "ADD COLUMN IF NOT EXISTS no_rekening_internal VARCHAR(30) DEFAULT NULL, ADD COLUMN IF NOT EXISTS "
    "agunan_id_internal VARCHAR(30) DEFAULT NULL",
    "ALTER TABLE lbi_2018_08 ADD COLUMN IF NOT EXISTS inventaris_id_internal VARCHAR(30) DEFAULT NULL, ADD COLUMN "
    "IF NOT EXISTS metode_pengukuran VARCHAR(2) DEFAULT NULL",
    "ALTER TABLE lbi_2018_15 ADD COLUMN IF NOT EXISTS nilai_agunan DECIMAL(22,2) DEFAULT NULL",
    "ALTER TABLE lbi_2018_17 ADD COLUMN IF NOT EXISTS metode_pengukuran INT DEFAULT NULL",

    "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
    "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kredit ADD COLUMN IF NOT EXISTS kode_produk VARCHAR(10), ADD COLUMN IF NOT EXISTS "
    "kode_keterkaitan VARCHAR(5), ADD COLUMN IF NOT EXISTS bi_gol_debitur VARCHAR(10), ADD COLUMN IF NOT EXISTS "
    "agunan_id1 VARCHAR(30)",
    "CREATE TABLE IF NOT EXISTS kretrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30)) "
    "DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kretrans ADD COLUMN IF NOT EXISTS kode_kantor VARCHAR(5), ADD COLUMN IF NOT EXISTS tgl_trans DATE, "
    "ADD COLUMN IF NOT EXISTS my_kode_trans INT, ADD COLUMN IF NOT EXISTS kode_trans VARCHAR(5), ADD COLUMN IF NOT "
    "EXISTS pokok DECIMAL(20,2) DEFAULT 0, ADD COLUMN IF NOT EXISTS bunga DECIMAL(20,2) DEFAULT 0",
    "CREATE TABLE IF NOT EXISTS kre_agunan (agunan_id VARCHAR(30) NOT NULL PRIMARY KEY) DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kre_agunan ADD COLUMN IF NOT EXISTS alamat_agunan VARCHAR(200), ADD COLUMN IF NOT EXISTS "
    "slik_alamat_agunan VARCHAR(200), ADD COLUMN IF NOT EXISTS deskripsi_ringkas VARCHAR(200), ADD COLUMN IF NOT "
    "EXISTS ikatan_agunan_detail VARCHAR(10), ADD COLUMN IF NOT EXISTS nilai_ayda_detail DECIMAL(20,2), ADD COLUMN "
    "IF NOT EXISTS jenis_agunan_detail VARCHAR(10), ADD COLUMN IF NOT EXISTS nilai_pasar_detail DECIMAL(20,2)",
    "CREATE TABLE IF NOT EXISTS kre_agunan_relasi (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
    "agunan_id VARCHAR(30)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS kre_kode_ikatan_hukum_agunan (kode_ikatan_hukum VARCHAR(10) NOT NULL PRIMARY KEY) "
    "DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kre_kode_ikatan_hukum_agunan ADD COLUMN IF NOT EXISTS sandi_ayda_ojk VARCHAR(5), ADD COLUMN IF NOT "
    "EXISTS persen_default DECIMAL(8,2)",
    "CREATE TABLE IF NOT EXISTS kre_kode_jenis_agunan (kode_jenis_agunan VARCHAR(10) NOT NULL PRIMARY KEY) "
    "DEFAULT CHARSET=utf8mb4",
    "ALTER TABLE kre_kode_jenis_agunan ADD COLUMN IF NOT EXISTS sandi_ojk VARCHAR(5)",
    "CREATE TABLE IF NOT EXISTS inv_kode_jenis (kode_jenis VARCHAR(10) NOT NULL PRIMARY KEY, sandi_ojk VARCHAR(5)) "
    "DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS inventaris (inventaris_id VARCHAR(30) NOT NULL PRIMARY KEY, kode_kantor VARCHAR(5), "
    "kode_jenis VARCHAR(10), status INT, nilai_perolehan DECIMAL(20,2), tanah_desa VARCHAR(60), tanah_kecamatan "
    "VARCHAR(60), tanah_kabupaten VARCHAR(60)) DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS invtrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, inventaris_id VARCHAR(30), "
    "tgl_trans DATE, my_kode_trans INT, pokok DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4",

    "DELETE FROM kretrans WHERE no_rekening IN ('KRD701', 'KRD702', 'KRD703', 'KRD704', 'KRD705', 'KRD801', "
    "'KRD802', 'KRD803', 'KRD804', 'KRD-805')",
    "DELETE FROM kre_agunan_relasi WHERE agunan_id IN ('AGA1', 'AGA2', 'AGA3', 'AGA4', 'AGF1')",
    "DELETE FROM invtrans WHERE inventaris_id LIKE 'INV%'",

    "REPLACE INTO kredit (no_rekening, nasabah_id, kode_kantor, kode_produk, kode_keterkaitan, bi_gol_debitur, "
    "agunan_id1) VALUES ('KRD701', 'C701', '001', 'K01', '2', '874', ''), ('KRD702', 'C702', '002', 'K01', '2', "
    "'874', ''), ('KRD703', 'C703', '001', 'K01', '2', '874', ''), ('KRD704', 'C704', '001', 'K01', '2', '874', ''), "
    "('KRD705', 'C705', '001', 'K01', '2', '874', ''), ('KRD801', 'C-801', '001', 'K01', '1', '876', 'AGF1'), "
    "('KRD802', 'C802', '001', 'K01', '3', NULL, ''), ('KRD803', 'C803', '001', 'K01', '', '874', ''), "
    "('KRD804', 'C804', '002', 'K02', '2', '874', ''), ('KRD-805', 'C805', '002', 'K02', NULL, '874', '')",
    "INSERT INTO kretrans (no_rekening, kode_kantor, tgl_trans, my_kode_trans, kode_trans, pokok, bunga) VALUES "
    "('KRD701', '001', '2023-06-10', 700, '700', 100000000, 0), ('KRD701', '001', '2023-09-01', 701, '701', "
    "10000000, 0), ('KRD701', '001', '2024-01-15', 702, '702', 20000000, 0), ('KRD701', '001', '2024-02-10', 703, "
    "'703', 5000000, 0), "
    "('KRD702', '002', '2023-05-01', 700, '700', 40000000, 0), ('KRD702', '002', '2023-07-01', 700, '700', "
    "20000000, 0), ('KRD702', '002', '2023-10-01', 701, '701', 10000000, 0), "
    "('KRD703', '001', '2023-04-01', 700, '700', 30000000, 0), ('KRD703', '001', '2023-11-01', 701, '701', "
    "30000000, 0), "
    "('KRD704', '001', '2024-02-05', 700, '700', 15000000, 0), ('KRD705', '001', '2023-03-03', 700, '700', "
    "9000000, 0), "
    "('KRD801', '001', '2023-03-01', 800, '800', 10000000, 2000000), ('KRD801', '001', '2023-08-01', 900, '900', "
    "4000000, 500000), "
    "('KRD802', '001', '2023-02-01', 800, '800', 5000000, 0), ('KRD802', '001', '2023-09-01', 900, '900', 1000000, "
    "300000), "
    "('KRD803', '001', '2023-02-01', 800, '800', 3000000, 100000), ('KRD803', '001', '2023-09-01', 900, '900', 0, "
    "250000), "
    "('KRD804', '002', '2023-02-01', 800, '800', 1000000, 100000), ('KRD804', '002', '2023-09-01', 900, '900', "
    "1000000, 100000), "
    "('KRD-805', '002', '1899-12-30', 800, '800', 2000000, 0)",
    "REPLACE INTO kre_kode_ikatan_hukum_agunan (kode_ikatan_hukum, sandi_ayda_ojk, persen_default) VALUES "
    "('SHM', '01', 100), ('X', '', 0)",
    "REPLACE INTO kre_kode_jenis_agunan (kode_jenis_agunan, sandi_ojk) VALUES ('T01', '187')",
    "REPLACE INTO kre_agunan (agunan_id, alamat_agunan, slik_alamat_agunan, deskripsi_ringkas, ikatan_agunan_detail, "
    "nilai_ayda_detail, jenis_agunan_detail, nilai_pasar_detail) VALUES "
    "('AGA1', 'Jl. Kenari 5', 'Jl. Kenari No. 5 Sleman', 'Rumah', 'SHM', 50000000, 'T01', 80000000), "
    "('AGA2', '', '', 'Tanah kosong', 'X', 0, 'T01', 10000000), "
    "('AGA3', 'Jl. Mawar 2', '', 'Ruko', 'SHM', 0, 'T01', 60000000), "
    "('AGA4', 'Jl. Dahlia 3', '', 'Rumah', 'SHM', 0, 'T01', 30000000), "
    "('AGF1', 'Jl. Melati 7', '', 'Rumah', 'SHM', 0, 'T01', 25000000.4)",
    "INSERT INTO kre_agunan_relasi (no_rekening, agunan_id) VALUES ('KRD701', 'AGA1'), ('KRD701', 'AGA2'), "
    "('KRD702', 'AGA3'), ('KRD703', 'AGA4'), ('KRD801', 'AGF1')",

    "REPLACE INTO inv_kode_jenis (kode_jenis, sandi_ojk) VALUES ('J1', '101'), ('J2', '102'), ('J3', NULL)",
    "REPLACE INTO inventaris (inventaris_id, kode_kantor, kode_jenis, status, nilai_perolehan, tanah_desa, "
    "tanah_kecamatan, tanah_kabupaten) VALUES "
    "('INV1', '002', 'J2', 2, 10000000, NULL, NULL, NULL), ('INV2', '001', 'J2', 1, 3000000, NULL, NULL, NULL), "
    "('INV3', '001', 'J2', 2, 2000000, NULL, NULL, NULL), ('INV4', '002', 'J1', 2, 5000000, NULL, NULL, NULL), "
    "('INV5', '009', 'J2', 2, 1000000, NULL, NULL, NULL), ('INV6', '001', 'J1', 3, 7000000, NULL, NULL, NULL), "
    "('INV7', '001', 'J3', 2, 4000000, NULL, NULL, NULL), "
    "('INV8', '001', 'J1', 2, 500000000, 'Sukamaju', 'Depok', 'Sleman'), ('INV-9', '002', NULL, 2, 200000000, NULL, "
    "NULL, NULL), ('INV10', '001', 'J1', 2, 90000000, 'A', 'B', 'C'), ('INV11', '001', 'J1', 2, 50000000, 'A', 'B', "
    "'C')",
    "INSERT INTO invtrans (inventaris_id, tgl_trans, my_kode_trans, pokok) VALUES "
    "('INV1', '2023-01-01', 100, 10000000), ('INV1', '2023-12-31', 200, 4000000), ('INV1', '2024-02-29', 200, "
    "1000000), "
    "('INV2', '2023-01-01', 100, 3000000), ('INV2', '2023-12-31', 200, 1000000), "
    "('INV3', '2020-01-01', 100, 2000000), ('INV3', '2023-12-31', 200, 2000000), "
    "('INV4', '2022-01-01', 100, 5000000), ('INV4', '2024-01-10', 300, 5000000), "
    "('INV5', '2023-01-01', 100, 1000000), ('INV6', '2023-01-01', 100, 7000000), "
    "('INV7', '2023-01-01', 100, 4000000), "
    "('INV8', '2023-02-01', 400, 500000000), ('INV8', '2023-06-30', 500, 60000000), ('INV8', '2023-12-31', 500, "
    "60000000), ('INV8', '2024-02-29', 500, 10000000), "
    "('INV-9', '2023-03-01', 400, 200000000), ('INV10', '2024-02-15', 400, 90000000), "
    "('INV11', '2020-01-01', 400, 50000000), ('INV11', '2023-12-31', 500, 50000000)",
};
// clang-format on

}  // namespace

// Can be called again with the same result apart from new row ids. Tables with a key of their own
// are filled by REPLACE, which drops the old row whole, so columns it does not list fall back to
// their defaults. kretrans, kre_agunan_relasi and invtrans have only an automatic id, so their old
// rows are deleted first. A loan or collateral added to the inserts must also go into the DELETE
// lists, or each call adds its rows once more. For assets, an id that begins with INV is enough,
// and that pattern takes every such row, whoever wrote it.
Status CreateLapbulAssetData(database::Executor& main) {
  // The order of the list matters: the DELETE and INSERT statements need the tables and columns
  // made above them. Several tables are created with little more than their key and get the other
  // columns by ALTER, so a table that another part made earlier with fewer columns is widened too.
  // inventaris, invtrans, inv_kode_jenis and kre_agunan_relasi have no such ALTER and must already
  // have all columns named here if they exist. CREATE and ALTER commit on their own in MySQL and
  // MariaDB, so a transaction around the call does not undo them.
  for (const char* s : kStatements)
    if (auto st = RunExtending(main, s); !st) return st;
  // The rows now fit together, and a change to one has to keep this. Each asset's transaction of
  // code 100 or 400 equals its nilai_perolehan: 10,000,000 for INV1, 500,000,000 for INV8. The
  // later amounts depend on the date up to which they are summed: INV1 has 4,000,000 by 2023-12-31
  // and 5,000,000 by 2024-02-29, INV8 has 120,000,000 and then 130,000,000. For INV3, INV4 and
  // INV11 they equal the full value. KRD701 is linked to two collaterals, KRD702, KRD703 and
  // KRD801 to one each, and the other loans to none.
  return {};
}

}  // namespace tarvik::demobank
