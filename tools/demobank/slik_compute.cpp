/*
 * Fills a core-banking database with generated loans, customers, collateral, transactions, owners
 * and month-end figures from which a monthly credit report can be computed. The rows come from
 * INSERT ... SELECT over MariaDB's sequence tables (seq_1_to_N), so the size is an option and the
 * values follow from the row number. Tables are created if absent, rows of earlier runs are
 * deleted by prefix, and then the new ones are inserted. The month-end figures come last, built by
 * MonthRow for either a history table or dated snapshots. SetSlikParams is independent of these
 * steps and writes one setting to the system database.
 */
#include "tools/demobank/slik_compute.h"

#include <string>
#include <vector>

#include "pkg/errors/format.h"
#include "tools/demobank/table_ddl.h"

namespace tarvik::demobank {
namespace {

// Takes effect only where kredit does not exist; an existing table keeps its own columns. The loan
// insert leaves out several columns, such as kondisi, sebab_macet, take_over_dari and
// tanggal_kondisi, which stay NULL, while others, such as slik_kode_sektor_ekonomi and
// slik_kode_kondisi, are written as empty strings. Code that reads this data therefore meets both
// forms of a missing value. The primary key is why the SKR accounts must be deleted before they
// are inserted again.
const char* kKredit =
    "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
    "kode_kantor VARCHAR(5), baki_debet DECIMAL(20,2) DEFAULT 0, jml_pinjaman DECIMAL(20,2) DEFAULT 0, "
    "tgl_realisasi DATE, debius TINYINT(1) DEFAULT 0, no_rekening_slik VARCHAR(30), no_spk VARCHAR(50), "
    "tgl_jatuh_tempo DATE, suku_bunga_per_tahun DECIMAL(8,4) DEFAULT 0, slik_kode_program_pemerintah VARCHAR(5), "
    "take_over_dari VARCHAR(20), sebab_macet VARCHAR(50), cara_restrukturisasi VARCHAR(50), kondisi VARCHAR(20), "
    "slik_keterangan VARCHAR(200), jenis_fasilitas VARCHAR(10), slik_kode_sifat_kredit VARCHAR(5), "
    "slik_kode_jenis_kredit VARCHAR(5), slik_kode_akad_pembiayaan VARCHAR(5), slik_kode_kategori_debitur VARCHAR(5), "
    "slik_kode_jenis_penggunaan VARCHAR(5), slik_kode_orientasi_penggunaan VARCHAR(5), slik_kode_sektor_ekonomi "
    "VARCHAR(10), slik_kode_kab_penggunaan VARCHAR(10), slik_kode_valuta VARCHAR(5), slik_kode_sebab_macet "
    "VARCHAR(5), slik_kode_cara_restrukturisasi VARCHAR(5), slik_kode_kondisi VARCHAR(5), penjamin VARCHAR(100), "
    "alamat_penjamin VARCHAR(200), identitas_penjamin VARCHAR(40), nama_lengkap_penjamin VARCHAR(100), "
    "slik_kode_identitas_penjamin VARCHAR(5), slik_persentasi_penjamin DECIMAL(8,2) DEFAULT 0, "
    "slik_keterangan_penjamin VARCHAR(200), slik_kode_gol_penjamin VARCHAR(5), tanggal_kondisi DATE, type_kredit "
    "INT DEFAULT 100, slik_kode_jenis_suku_bunga VARCHAR(5), flag_pelunasan INT DEFAULT 0, kode_chanelling "
    "VARCHAR(5)) DEFAULT CHARSET=utf8mb4";

// Serves individuals and entities in one table, told apart by jenis_debitur: the customer insert
// writes 1 for every tenth row and 2 for the rest. For an individual the deed number is empty and
// the deed date NULL. Columns the insert does not name, such as status_gelar, propinsi,
// no_id_pasangan and rating_debitur, stay NULL. Entities have even numbers, so they all fall in
// office 001, which agrees with the fixed 001 in their owner and statement rows.
const char* kNasabah =
    "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100), "
    "no_cif_slik VARCHAR(30), nama_nasabah_sesuai_identitas VARCHAR(100), alamat VARCHAR(200), tempatlahir "
    "VARCHAR(50), tgllahir DATE, nama_ibu_kandung VARCHAR(100), slik_jenis_id VARCHAR(10), no_id VARCHAR(40), "
    "nama_nasabah_sid VARCHAR(100), status_gelar VARCHAR(10), jenis_kelamin VARCHAR(2), slik_npwp VARCHAR(30), desa "
    "VARCHAR(50), kecamatan VARCHAR(50), propinsi VARCHAR(50), kota_kab VARCHAR(50), slik_kode_kota_kab VARCHAR(10), "
    "kodepos VARCHAR(10), slik_telpon VARCHAR(30), hp VARCHAR(30), email VARCHAR(100), slik_kode_negara VARCHAR(5), "
    "slik_kode_pekerjaan VARCHAR(5), tempat_bekerja VARCHAR(100), slik_kode_bidang_usaha VARCHAR(10), alamat_kantor "
    "VARCHAR(200), penghasilan_utama DECIMAL(20,2) DEFAULT 0, slik_kode_sumber_penghasilan VARCHAR(5), "
    "no_id_pasangan VARCHAR(40), slik_kode_hubungan_ljk VARCHAR(5), slik_kode_gol_debitur VARCHAR(5), status_marital "
    "VARCHAR(5), nama_suami_atau_istri VARCHAR(100), tgl_lahir_suami_atau_istri DATE, pisah_harta VARCHAR(2), "
    "langgar_bmpk VARCHAR(2), lampaui_bmpk VARCHAR(2), kode_kantor VARCHAR(5), jenis_debitur VARCHAR(2), "
    "tgl_register DATE, slik_kode_status_perkawinan VARCHAR(5), slik_kode_status_gelar VARCHAR(5), "
    "jumlah_tanggungan DECIMAL(5,1) DEFAULT 0, slik_kode_badan_usaha VARCHAR(5), tempat_badan_usaha VARCHAR(50), "
    "no_akta_pendirian_awal VARCHAR(50), tgl_akta_pendirian_awal DATE, no_akta_pendirian_akhir VARCHAR(50), "
    "tgl_akta_pendirian_akhir DATE, go_public VARCHAR(2), rating_debitur VARCHAR(10), slik_kode_lembaga_pemeringkat "
    "VARCHAR(5), tanggal_pemeringkat DATE, nama_group_debitur VARCHAR(100)) DEFAULT CHARSET=utf8mb4";

// Goes straight after a table name, hence the leading space. One table holds all dates, so tanggal
// is part of the row and of the index. That index is not unique: one row per loan and date holds
// only because the old rows are deleted before each insert. The days overdue are called
// hari_menunggak_pokok and hari_menunggak_bunga here, unlike in the snapshots.
const char* kHistoryCols =
    " (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), tanggal DATE, baki_debet DECIMAL(20,2) DEFAULT "
    "0, plafond DECIMAL(20,2) DEFAULT 0, tunggakan_pokok DECIMAL(20,2) DEFAULT 0, tunggakan_bunga DECIMAL(20,2) "
    "DEFAULT 0, ft_pokok DECIMAL(7,2) DEFAULT 0, ft_bunga DECIMAL(7,2) DEFAULT 0, ft_jt DECIMAL(7,2) DEFAULT 0, "
    "kolektibilitas VARCHAR(3), my_kolek_number INT, reschedulling INT DEFAULT 0, hari_menunggak_pokok INT DEFAULT "
    "0, hari_menunggak_bunga INT DEFAULT 0, tgl_mulai_macet DATE, denda DECIMAL(20,2) DEFAULT 0, KEY idx_rek_tgl "
    "(no_rekening, tanggal)) DEFAULT CHARSET=utf8mb4";

// A snapshot has no date column, because the date is in the table's name (kredit_231231). It has
// no key either, so a repeated insert would double the loans without any error. The days overdue
// are called jml_hari_pokok and jml_hari_bunga; apart from that the figures are the ones the
// history insert writes.
const char* kSnapshotCols =
    " (no_rekening VARCHAR(30), baki_debet DECIMAL(20,2) DEFAULT 0, plafond DECIMAL(20,2) DEFAULT 0, "
    "tunggakan_pokok DECIMAL(20,2) DEFAULT 0, tunggakan_bunga DECIMAL(20,2) DEFAULT 0, ft_pokok DECIMAL(7,2) DEFAULT "
    "0, ft_bunga DECIMAL(7,2) DEFAULT 0, ft_jt DECIMAL(7,2) DEFAULT 0, kolektibilitas VARCHAR(3), my_kolek_number "
    "INT, reschedulling INT DEFAULT 0, jml_hari_pokok INT DEFAULT 0, jml_hari_bunga INT DEFAULT 0, tgl_mulai_macet "
    "DATE) DEFAULT CHARSET=utf8mb4";

// The month-end figures of loan `seq` at one date; `base` differs per month.
std::string MonthRow(const std::string& base) {
  // The values are positional and must match both column lists below, from baki_debet to
  // tgl_mulai_macet. base is numeric text, spliced in without quotes. With base 900000, loan 24
  // gets a balance of 924,000, a plafond of 1,524,000, arrears of 50,000 and 20,000 (24 % 4 = 0),
  // grade M with number 4 (24 % 5 = 4), 24 and 59 days, and the date 2023-06-30. Loan 25 gets
  // grade L with number 0, no arrears and a NULL date. ELT counts from 1 while the remainder
  // starts at 0, hence the + 1.
  return base +
         " + seq * 1000, 1500000 + seq * 1000, IF(seq % 4 = 0, 50000, 0), IF(seq % 4 = 0, 20000, 0), 0, 0, "
         "0, ELT(seq % 5 + 1, 'L', 'DP', 'KL', 'D', 'M'), seq % 5, 0, seq % 50, seq % 50 + 35, "
         "IF(seq % 5 = 4, '2023-06-30', NULL)";
}

}  // namespace

// The list runs in order: tables, deletes, inserts. Deleting by prefix (SKR, SN, AGN) means a
// smaller rerun leaves nothing in these tables from a larger one, and the SLK loans and C
// customers of slik.cpp stay. Odd-numbered collateral names its loan in no_rekening_agunan,
// even-numbered is tied to it through kre_agunan_relasi. With 100 loans, AGN50 secures loans 50,
// 51 and 52, while AGN100 finds no further loans. Transaction numbers are 5000000 + seq * 3 plus
// 0, 1 or 2, so the three kinds cannot collide with each other.
Status CreateSlikComputeData(database::Executor& main, const SlikComputeOptions& o) {
  // The counts as SQL text, used in sequence table names and in arithmetic. Loans are dealt to
  // customers in turn by (seq - 1) % C + 1: with 100 customers, loan 100 belongs to SN000100 and
  // loan 101 to SN000001 again. C is the divisor, so it must be at least 1. LPAD also cuts longer
  // numbers, so more than 999,999 customers or 9,999,999 loans would repeat a key. Owners and
  // financial statements belong to every tenth customer, so fewer than ten customers produce none.
  const std::string L = std::to_string(o.loans), C = std::to_string(o.customers);
  // This is an SQL expression for the loan insert, not a value. With other_facility_every at 5 it
  // reads IF(seq % 5 = 0, 'P01', ''), so loans 5, 10, 15 and so on get P01. Zero or less leaves
  // the code empty for each loan and keeps a zero divisor out of the SQL.
  const std::string jenis_kredit =
      o.other_facility_every > 0 ? "IF(seq % " + std::to_string(o.other_facility_every) + " = 0, 'P01', '')" : "''";
  // clang-format off
  std::vector<std::string> sql = {
      kKredit,
      kNasabah,
      "CREATE TABLE IF NOT EXISTS kretrans (id BIGINT AUTO_INCREMENT PRIMARY KEY, kretrans_id INT, no_rekening "
      "VARCHAR(30), tgl_trans DATE, my_kode_trans INT, kode_trans VARCHAR(10), pokok DECIMAL(20,2) DEFAULT 0, "
      "keterangan VARCHAR(200)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, nama_kantor "
      "VARCHAR(100), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, sandi_cabang) VALUES ('001', 'KANTOR PUSAT', "
      "'001'), ('002', 'KANTOR CABANG', '002')",
      "CREATE TABLE IF NOT EXISTS kre_agunan (agunan_id VARCHAR(30) NOT NULL PRIMARY KEY, no_rekening VARCHAR(30), "
      "no_rekening_agunan VARCHAR(30), tgl_register DATE, slik_agunan_id VARCHAR(40), slik_status_agunan VARCHAR(2), "
      "slik_kode_jenis_agunan VARCHAR(5), slik_peringkat VARCHAR(10), slik_kode_lembaga_pemeringkat VARCHAR(5), "
      "slik_kode_jenis_pengikatan VARCHAR(5), slik_tgl_pengikatan DATE, pemilik_agunan VARCHAR(100), bukti_milik "
      "VARCHAR(100), alamat_agunan VARCHAR(200), slik_kode_kab_lokasi VARCHAR(10), nilai_njop_detail DECIMAL(20,2), "
      "nilai_taksasi_detail DECIMAL(20,2), nilai_agunan_bank DECIMAL(20,2), nilai_agunan DECIMAL(20,2), "
      "nilai_agunan_penilai DECIMAL(20,2), slik_tgl_penilian_ljk DATE, penilai_independen VARCHAR(100), "
      "tgl_penilaian DATE, slik_status_paripasu VARCHAR(2), paripasu DECIMAL(8,2), slik_status_joint VARCHAR(2), "
      "asuransi VARCHAR(2), slik_keterangan VARCHAR(200), slik_nama_pemilik VARCHAR(100), slik_alamat_agunan "
      "VARCHAR(200), slik_bukti_kepemilikan VARCHAR(100), slik_nilai_agunan_pelapor DECIMAL(20,2), "
      "slik_nilai_agunan_independen DECIMAL(20,2), slik_tgl_penilaian_independen DATE, "
      "slik_nama_penilai_independen VARCHAR(100), kode_kantor VARCHAR(5), kode_jenis_agunan VARCHAR(5), "
      "ikatan_agunan_detail VARCHAR(10), slik_persentase_paripasu DECIMAL(8,2), slik_diasuransikan VARCHAR(2), "
      "jenis_agunan_detail VARCHAR(10)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS kre_agunan_relasi (id BIGINT AUTO_INCREMENT PRIMARY KEY, agunan_id VARCHAR(30), "
      "no_rekening VARCHAR(30)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS slik_pemilik (id INT(11) NOT NULL AUTO_INCREMENT PRIMARY KEY, nasabah_id "
      "VARCHAR(20) NOT NULL, no_identitas_pemilik VARCHAR(40), jenis_identitas_pemilik VARCHAR(5), nama_pemilik "
      "VARCHAR(100), jenis_kelamin_pemilik VARCHAR(2), alamat_pemilik VARCHAR(200), kelurahan_pemilik VARCHAR(50), "
      "kecamatan_pemilik VARCHAR(50), kota_kab_pemilik VARCHAR(10), kode_jabatan_pemilik VARCHAR(5), "
      "pangsa_kepemilikan DECIMAL(8,2), status_pemilik VARCHAR(5), kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS slik_keuangan (id INT(11) NOT NULL AUTO_INCREMENT PRIMARY KEY, nasabah_id "
      "VARCHAR(20) NOT NULL, kode_kantor_cabang VARCHAR(10)) DEFAULT CHARSET=utf8mb4",
      "DELETE FROM kredit WHERE no_rekening LIKE 'SKR%'",
      "DELETE FROM nasabah WHERE nasabah_id LIKE 'SN%'",
      "DELETE FROM kretrans WHERE no_rekening LIKE 'SKR%'",
      "DELETE FROM kre_agunan WHERE agunan_id LIKE 'AGN%'",
      "DELETE FROM kre_agunan_relasi WHERE agunan_id LIKE 'AGN%'",
      "DELETE FROM slik_pemilik WHERE nasabah_id LIKE 'SN%'",
      "DELETE FROM slik_keuangan WHERE nasabah_id LIKE 'SN%'",
      // Customers: every tenth an entity with deeds; the rest individuals.
      "INSERT INTO nasabah (nasabah_id, nama_nasabah, no_cif_slik, alamat, tempatlahir, tgllahir, nama_ibu_kandung, "
      "slik_jenis_id, no_id, nama_nasabah_sid, jenis_kelamin, slik_npwp, desa, kecamatan, slik_kode_kota_kab, kodepos, "
      "slik_telpon, hp, email, slik_kode_negara, slik_kode_pekerjaan, tempat_bekerja, slik_kode_bidang_usaha, "
      "alamat_kantor, penghasilan_utama, slik_kode_sumber_penghasilan, slik_kode_hubungan_ljk, slik_kode_gol_debitur, "
      "kode_kantor, jenis_debitur, tgl_register, slik_kode_status_perkawinan, slik_kode_status_gelar, "
      "jumlah_tanggungan, slik_kode_badan_usaha, tempat_badan_usaha, no_akta_pendirian_awal, "
      "tgl_akta_pendirian_awal, go_public, nama_group_debitur) SELECT CONCAT('SN', LPAD(seq, 6, '0')), "
      "CONCAT(IF(seq % 10 = 0, 'CV USAHA ', 'NASABAH '), seq), '', CONCAT('Jl. Demo No. ', seq), 'SLEMAN', "
      "DATE_ADD('1970-01-01', INTERVAL seq % 9000 DAY), 'IBU DEMO', 'KTP', CONCAT('3404', LPAD(seq, 12, '0')), '', "
      "IF(seq % 2 = 0, 'P', 'L'), CONCAT('01.234.', LPAD(seq, 6, '0')), 'CATURTUNGGAL', 'DEPOK', '0391', '55281', "
      "CONCAT('0274-', seq), CONCAT('0812 ', seq), CONCAT('n', seq, '@demo.id'), 'ID', '099', 'TOKO DEMO', '47111', "
      "'Jl. Kerja 1', 2500000 + seq, '1', 'T', '9000', IF(seq % 2 = 0, '001', '002'), IF(seq % 10 = 0, '1', '2'), "
      "'2020-01-01', '1', '00', seq % 4, IF(seq % 10 = 0, '04', ''), IF(seq % 10 = 0, 'SLEMAN', ''), "
      "IF(seq % 10 = 0, CONCAT('AKTA-', seq), ''), IF(seq % 10 = 0, '2015-05-05', NULL), 'T', '' FROM seq_1_to_" +
          C,
      // Loans; on request every n-th an other facility (credit type P01), reported in F06.
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, baki_debet, jml_pinjaman, tgl_realisasi, debius, "
      "no_rekening_slik, no_spk, tgl_jatuh_tempo, suku_bunga_per_tahun, slik_kode_program_pemerintah, "
      "slik_keterangan, slik_kode_sifat_kredit, slik_kode_jenis_kredit, slik_kode_akad_pembiayaan, "
      "slik_kode_kategori_debitur, slik_kode_jenis_penggunaan, slik_kode_orientasi_penggunaan, "
      "slik_kode_sektor_ekonomi, slik_kode_kab_penggunaan, slik_kode_valuta, slik_kode_kondisi, penjamin, "
      "alamat_penjamin, identitas_penjamin, nama_lengkap_penjamin, slik_kode_identitas_penjamin, "
      "slik_persentasi_penjamin, slik_kode_gol_penjamin, type_kredit, slik_kode_jenis_suku_bunga, flag_pelunasan, "
      "kode_chanelling) SELECT CONCAT('SKR', LPAD(seq, 7, '0')), CONCAT('SN', LPAD((seq - 1) % " +
          C +
          " + 1, 6, '0')), IF(seq % 2 = 0, '001', '002'), 1000000 + seq * 1000, 1500000 + seq * 1000, "
          "DATE_ADD('2022-01-15', INTERVAL seq % 700 DAY), 0, '', CONCAT('SPK/', seq), "
          "DATE_ADD('2025-01-15', INTERVAL seq % 700 DAY), 12.5, '', '', '', " + jenis_kredit + ", '', '', '', '', '', '', "
          "'', '', "
          "IF(seq % 3 = 0, CONCAT('PENJAMIN ', seq), ''), 'Jl. Jamin', CONCAT('3404', LPAD(seq, 12, '0')), '', "
          "'1', 100, '9000', IF(seq % 7 = 0, 510, 100), '', 0, '' FROM seq_1_to_" +
          L,
      "INSERT INTO kre_agunan (agunan_id, no_rekening, no_rekening_agunan, tgl_register, slik_agunan_id, "
      "slik_kode_jenis_agunan, pemilik_agunan, bukti_milik, alamat_agunan, slik_kode_kab_lokasi, nilai_njop_detail, "
      "nilai_agunan, kode_kantor) SELECT CONCAT('AGN', seq), CONCAT('SKR', LPAD(seq, 7, '0')), "
      "IF(seq % 2 = 0, '', CONCAT('SKR', LPAD(seq, 7, '0'))), '2022-01-15', CONCAT('REG', seq), '176', "
      "'PEMILIK DEMO', 'SHM', 'Jl. Agunan', '0391', 50000000, 60000000, '001' FROM seq_1_to_" +
          L,
      "INSERT INTO kre_agunan_relasi (agunan_id, no_rekening) SELECT CONCAT('AGN', seq), CONCAT('SKR', LPAD(seq, 7, "
      "'0')) FROM seq_1_to_" +
          L + " WHERE seq % 2 = 0",
      // Every 50th collateral also secures the next two loans (pari-passu).
      "INSERT INTO kre_agunan_relasi (agunan_id, no_rekening) SELECT CONCAT('AGN', seq), CONCAT('SKR', LPAD(seq + "
      "k, 7, '0')) FROM seq_1_to_" +
          L + " JOIN (SELECT 1 AS k UNION ALL SELECT 2) two WHERE seq % 50 = 0 AND seq + k <= " + L,
      // Write-offs of 1,000 with 400 repaid; a restructuring on every 11th loan.
      "INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
      "SELECT 5000000 + seq * 3, CONCAT('SKR', LPAD(seq, 7, '0')), '2023-10-10', 810, '810', 1000, 'HAPUS BUKU' FROM "
      "seq_1_to_" +
          L + " WHERE seq % 20 = 0",
      "INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
      "SELECT 5000000 + seq * 3 + 1, CONCAT('SKR', LPAD(seq, 7, '0')), '2023-11-10', 910, '910', 400, 'ANGSURAN "
      "HAPUS BUKU' FROM seq_1_to_" +
          L + " WHERE seq % 20 = 0",
      "INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
      "SELECT 5000000 + seq * 3 + 2, CONCAT('SKR', LPAD(seq, 7, '0')), '2023-12-12', 61, '061', 0, "
      "'RESTRUKTURISASI' FROM seq_1_to_" +
          L + " WHERE seq % 11 = 0",
      // Transactions the other modules' demo data wrote carry their own number too, as in the core system:
      // the restructuring copy keys on it.
      "ALTER TABLE kretrans ADD COLUMN IF NOT EXISTS kretrans_id INT",
      "UPDATE kretrans SET kretrans_id = id WHERE kretrans_id IS NULL",
      "INSERT INTO slik_pemilik (nasabah_id, no_identitas_pemilik, jenis_identitas_pemilik, nama_pemilik, "
      "jenis_kelamin_pemilik, alamat_pemilik, kota_kab_pemilik, kode_jabatan_pemilik, pangsa_kepemilikan, "
      "status_pemilik, kode_kantor) SELECT CONCAT('SN', LPAD(seq, 6, '0')), CONCAT('3404.99', seq), '1', "
      "CONCAT('PEMILIK ', seq), 'L', 'Jl. Pemilik', '0391', '01', 60, '1', '001' FROM seq_1_to_" +
          C + " WHERE seq % 10 = 0",
      "INSERT INTO slik_pemilik (nasabah_id, no_identitas_pemilik, jenis_identitas_pemilik, nama_pemilik, "
      "jenis_kelamin_pemilik, alamat_pemilik, kota_kab_pemilik, kode_jabatan_pemilik, pangsa_kepemilikan, "
      "status_pemilik, kode_kantor) SELECT CONCAT('SN', LPAD(seq, 6, '0')), CONCAT('3404.98', seq), '1', "
      "CONCAT('PENGURUS ', seq), 'P', 'Jl. Pemilik', '0391', '02', 40, '1', '001' FROM seq_1_to_" +
          C + " WHERE seq % 10 = 0",
  };
  // clang-format on
  for (const auto& s : sql)
    if (auto st = RunExtending(main, s); !st) return st;
  // slik_keuangan carries the K01 template's columns; fill the figures the demo knows.
  if (auto st = RunExtending(main,
                             "INSERT INTO slik_keuangan (nasabah_id, cif, posisi_laporan_keuangan, aset, aset_lancar, "
                             "liabilitas, ekuitas, kode_kantor_cabang) SELECT CONCAT('SN', LPAD(seq, 6, '0')), "
                             "CONCAT('SN', LPAD(seq, 6, '0')), '2023-12-31', 900000000 + seq, 400000000, 300000000, "
                             "600000000 + seq, '001' FROM seq_1_to_" +
                                 C + " WHERE seq % 10 = 0");
      !st)
    return st;

  // Besides the date, only base differs between the months, so each loan stands 100,000 lower in
  // December. January's 1000000 + seq * 1000 equals the baki_debet written to kredit, so the live
  // balance agrees with the later month end. Each loan is running at both dates: disbursements end
  // at 2023-12-15 (2022-01-15 plus at most 699 days) and maturities start at 2025-01-15.
  for (const auto& [tanggal, yymmdd, base] :
       {std::tuple{"2023-12-31", "231231", "900000"}, std::tuple{"2024-01-31", "240131", "1000000"}}) {
    // Just one of the two forms is written. Switching gen2 on the same database leaves the figures
    // of the other form in place, because each branch deletes from its own table alone.
    if (o.gen2) {
      if (auto st = RunExtending(main, std::string("CREATE TABLE IF NOT EXISTS kredit_history") + kHistoryCols); !st)
        return st;
      // The date keeps the January pass from erasing the December rows, and the prefix spares
      // loans written by other demo data.
      if (auto st = RunExtending(
              main,
              std::string("DELETE FROM kredit_history WHERE no_rekening LIKE 'SKR%' AND tanggal = '") + tanggal + "'");
          !st)
        return st;
      // The account number needs the same prefix and width of seven digits as in kredit; otherwise
      // the figures would match no loan.
      if (auto st = RunExtending(
              main,
              "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, tunggakan_pokok, "
              "tunggakan_bunga, ft_pokok, ft_bunga, ft_jt, kolektibilitas, my_kolek_number, reschedulling, "
              "hari_menunggak_pokok, hari_menunggak_bunga, tgl_mulai_macet) SELECT CONCAT('SKR', LPAD(seq, "
              "7, '0')), '" +
                  std::string(tanggal) + "', " + MonthRow(base) + " FROM seq_1_to_" + L);
          !st)
        return st;
    } else {
      // The name has no database in front, so the snapshot goes into the connection's own
      // database. It holds just letters, digits and an underscore and needs no quoting.
      std::string snap = std::string("kredit_") + yymmdd;
      if (auto st = RunExtending(main, "CREATE TABLE IF NOT EXISTS " + snap + kSnapshotCols); !st) return st;
      // No date is needed in the condition, since the whole table belongs to one month end.
      if (auto st = RunExtending(main, "DELETE FROM " + snap + " WHERE no_rekening LIKE 'SKR%'"); !st) return st;
      // The column list differs from the history insert in two ways: there is no tanggal, and the
      // days overdue go to the jml_hari columns. The order of the figures must stay the same,
      // because MonthRow serves both.
      if (auto st =
              RunExtending(main, "INSERT INTO " + snap +
                                     " (no_rekening, baki_debet, plafond, tunggakan_pokok, tunggakan_bunga, ft_pokok, "
                                     "ft_bunga, ft_jt, kolektibilitas, my_kolek_number, reschedulling, jml_hari_pokok, "
                                     "jml_hari_bunga, tgl_mulai_macet) SELECT CONCAT('SKR', LPAD(seq, 7, '0')), " +
                                     MonthRow(base) + " FROM seq_1_to_" + L);
          !st)
        return st;
    }
  }
  return {};
}

// Expects a connection to the database that holds sys_mysysid, not the core one. REPLACE
// overwrites an earlier value only if KEYNAME is a unique key of that table; without one, a rerun
// would add a second row.
Status SetSlikParams(database::Executor& sys) {
  // The owners and managers of the companies (slik_pemilik) are reported in M01.
  auto r = sys.Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES ('SLIK_INSERT_M01', 'YA')");
  // The prefix names the failed step, and the server's own error follows it.
  if (!r) return Fail(fmt::Errorf("demobank slik compute: %w", r.error()));
  return {};
}

}  // namespace tarvik::demobank
