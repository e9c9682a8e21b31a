// Registry of the older form, LAPBUL template changes and the OBOX templates with the account mapping seed.
// Data file: each entry is one statement, run in this order.
#include "internal/service/patch/statements.h"

namespace tarvik::service::patch {

// clang-format off
namespace {

// The base list without the OBOX credit forms.
const std::vector<std::string_view>& BaseOwnStatements() {
  // A CREATE TABLE comes before the ALTERs of the same table: IF NOT EXISTS leaves an older table
  // as it stands, and the ALTERs then add the columns it may lack. On a table just created those
  // columns are already there, and MySQL answers the ALTER with a duplicate column error; the run
  // has to carry on past that, or the statements behind it are not reached. A column added to one
  // of these tables later therefore belongs in both places, the CREATE and an ALTER.
  static const std::vector<std::string_view> list = {
      R"sql(CREATE DATABASE IF NOT EXISTS `__TARGET_DB___pelaporan`)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `status_pelaporan` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `kode_laporan` varchar(20) NOT NULL,
  `nama_laporan` varchar(100) NOT NULL,
  `periode` char(8) NOT NULL,
  `tahun` char(4) DEFAULT NULL,
  `bulan` char(2) DEFAULT NULL,
  `tanggal` char(2) DEFAULT NULL,
  `status_lapor` enum('Sudah Lapor','Belum Lapor','Draft') DEFAULT 'Draft',
  `tanggal_dibuat` datetime DEFAULT NULL,
  `tanggal_update` datetime DEFAULT NULL,
  `dibuat_oleh` varchar(50) DEFAULT NULL,
  `keterangan` text,
  `jenis_pelaporan` varchar(50) DEFAULT NULL,
  `periode_pengiriman` varchar(50) DEFAULT NULL,
  `no_surat` text,
  `prefix_table` varchar(100) DEFAULT NULL,
  `tgl_lunas_mulai` date DEFAULT NULL,
  `tgl_lunas_selesai` date DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_laporan_periode` (`kode_laporan`, `periode`)
) DEFAULT CHARSET=utf8)sql",
      R"sql(alter table status_pelaporan add column prefix_table varchar(100) default null)sql",
      R"sql(alter table status_pelaporan add column tgl_lunas_mulai DATE DEFAULT NULL)sql",
      R"sql(alter table status_pelaporan add column tgl_lunas_selesai DATE DEFAULT NULL)sql",
      R"sql(ALTER TABLE `lbi_2018_09` ADD PRIMARY KEY (`id`))sql",
      R"sql(ALTER TABLE `lbi_2018_09` MODIFY `id` int(11) NOT NULL AUTO_INCREMENT)sql",
      R"sql(ALTER TABLE `lbi_2018_06` ADD COLUMN `no_rekening_cbs` varchar(30) DEFAULT NULL)sql",
      R"sql(ALTER TABLE `lbi_2018_12` ADD COLUMN `no_rekening_cbs` varchar(30) DEFAULT NULL)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `lbi_2018_00_19` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` varchar(3) DEFAULT '',
  `path` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `lbi_2018_00_20` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` varchar(3) DEFAULT '',
  `path` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `lbi_2018_00_21` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` varchar(3) DEFAULT '',
  `path` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8)sql",
      R"sql(ALTER TABLE `lbi_2018_00_19` ADD COLUMN `flag_detail` varchar(3) DEFAULT '')sql",
      R"sql(ALTER TABLE `lbi_2018_00_20` ADD COLUMN `flag_detail` varchar(3) DEFAULT '')sql",
      R"sql(ALTER TABLE `lbi_2018_00_21` ADD COLUMN `flag_detail` varchar(3) DEFAULT '')sql",
      R"sql(ALTER TABLE `lbi_2018_00_19` ADD COLUMN `path` varchar(255) DEFAULT '')sql",
      R"sql(ALTER TABLE `lbi_2018_00_20` ADD COLUMN `path` varchar(255) DEFAULT '')sql",
      R"sql(ALTER TABLE `lbi_2018_00_21` ADD COLUMN `path` varchar(255) DEFAULT '')sql",
      R"sql(ALTER TABLE `lbi_2018_00_19` ADD COLUMN `id` int(11) NOT NULL AUTO_INCREMENT PRIMARY KEY FIRST)sql",
      R"sql(ALTER TABLE `lbi_2018_00_20` ADD COLUMN `id` int(11) NOT NULL AUTO_INCREMENT PRIMARY KEY FIRST)sql",
      R"sql(ALTER TABLE `lbi_2018_00_21` ADD COLUMN `id` int(11) NOT NULL AUTO_INCREMENT PRIMARY KEY FIRST)sql",
  };
  // Key order matters in the lbi tables: MySQL accepts AUTO_INCREMENT only on an indexed column,
  // so lbi_2018_09 gets its primary key before the MODIFY, and the ids already there must be
  // distinct and not null. lbi_2018_00_19 to lbi_2018_00_21 get column, counter and key in one
  // statement, which numbers the rows already present. In status_pelaporan the unique key allows
  // one row per kode_laporan and periode, so a second one for the same pair is refused as a
  // duplicate.
  return list;
}

}  // namespace

// Appended to the base list, where the patch has always run them.
const std::vector<std::string_view>& OboxCreditFormStatements() {
  // Each table is dropped and then created, so a changed definition takes effect where IF NOT
  // EXISTS alone would keep the old table. The price is the content: whatever rows obx_cr_006 to
  // obx_cr_009 held are gone after a run. The DROP must stay before its CREATE. MySQL commits at
  // each of these statements, so a run that ends between the two leaves the table missing and
  // cannot be rolled back.
  static const std::vector<std::string_view> list = {
      R"sql(DROP TABLE IF EXISTS obx_cr_006)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_cr_006` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `nama_debitur` varchar(150) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `no_id` varchar(25) DEFAULT NULL,
  `kode_kelompok_kredit` varchar(15) DEFAULT NULL,
  `no_rekening` varchar(25) DEFAULT NULL,
  `jenis` varchar(2) DEFAULT NULL,
  `tgl_mulai` date DEFAULT NULL,
  `tgl_jt` date DEFAULT NULL,
  `jenis_debitur` varchar(4) DEFAULT NULL,
  `sektor_ekonomi` varchar(6) DEFAULT NULL,
  `kategori_usaha` varchar(1) DEFAULT NULL,
  `persen_suku_bunga` decimal(6,2) DEFAULT NULL,
  `perhitungan_suku_bunga` varchar(2) DEFAULT NULL,
  `plafon_awal` decimal(15,2) DEFAULT NULL,
  `plafon_efektif` decimal(15,2) DEFAULT NULL,
  `baki_debet` decimal(15,2) DEFAULT NULL,
  `jenis_agunan` varchar(3) DEFAULT NULL,
  `nilai_agunan` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_cr_007)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_cr_007` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `nama_debitur` varchar(150) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `no_id` varchar(25) DEFAULT NULL,
  `kode_kelompok_kredit` varchar(15) DEFAULT NULL,
  `no_rekening` varchar(25) DEFAULT NULL,
  `jenis_debitur` varchar(4) DEFAULT NULL,
  `tgl_topup` date DEFAULT NULL,
  `plafon_sebelum` decimal(15,2) DEFAULT NULL,
  `plafon_sesudah` decimal(15,2) DEFAULT NULL,
  `selisih_plafon` decimal(15,2) DEFAULT NULL,
  `baki_debet_sebelum` decimal(15,2) DEFAULT NULL,
  `baki_debet_sesudah` decimal(15,2) DEFAULT NULL,
  `selisih_baki_debet` decimal(15,2) DEFAULT NULL,
  `jml_rek_sebelum` decimal(3,2) DEFAULT NULL,
  `jml_rek` decimal(3,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_cr_008)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_cr_008` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `nama_debitur` varchar(150) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `no_id` varchar(25) DEFAULT NULL,
  `kode_kelompok_kredit` varchar(15) DEFAULT NULL,
  `no_rekening` varchar(25) DEFAULT NULL,
  `jenis_debitur` varchar(4) DEFAULT NULL,
  `plafon_sebelum` decimal(15,2) DEFAULT NULL,
  `plafon_sesudah` decimal(15,2) DEFAULT NULL,
  `selisih_plafon` decimal(15,2) DEFAULT NULL,
  `baki_debet_sebelum` decimal(15,2) DEFAULT NULL,
  `baki_debet_sesudah` decimal(15,2) DEFAULT NULL,
  `selisih_baki_debet` decimal(15,2) DEFAULT NULL,
  `jml_rek_sebelum` decimal(5,2) DEFAULT NULL,
  `jml_rek` decimal(5,2) DEFAULT NULL,
  `penyebab_penurunan` varchar(1) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_cr_009)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_cr_009` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `nama_debitur` varchar(150) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `no_id` varchar(25) DEFAULT NULL,
  `kode_kelompok_kredit` varchar(15) DEFAULT NULL,
  `no_rekening` varchar(25) DEFAULT NULL,
  `jenis_penggunaan` varchar(2) DEFAULT NULL,
  `jenis_debitur` varchar(4) DEFAULT NULL,
  `sektor_ekonomi` varchar(6) DEFAULT NULL,
  `kategori_usaha` varchar(1) DEFAULT NULL,
  `suku_bunga` decimal(6,2) DEFAULT NULL,
  `perhitungan_suku_bunga` varchar(2) DEFAULT NULL,
  `jml_rekening` decimal(5,2) DEFAULT 0.00,
  `perubahan_kualitas` varchar(2) DEFAULT NULL,
  `tgl_perubahan_kualitas` date DEFAULT NULL,
  `kualitas_lama` varchar(1) DEFAULT NULL,
  `kualitas_baru` varchar(1) DEFAULT NULL,
  `penyebab_perubahan_kualitas` varchar(2) DEFAULT NULL,
  `plafon` decimal(15,2) DEFAULT NULL,
  `baki_debet` decimal(15,2) DEFAULT NULL,
  `jenis_agunan` varchar(3) DEFAULT NULL,
  `nilai_agunan` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
  };
  // Column widths are limits for the code that fills the tables. Amounts in decimal(15,2) have 13
  // digits before the point. The counts differ by table: jml_rek is decimal(3,2) in obx_cr_007, up
  // to 9.99, and decimal(5,2) in obx_cr_008, up to 999.99. A value beyond its column is an error
  // in MySQL's strict mode and is otherwise cut to the limit with a warning. no_id takes 25
  // characters, the length CleanIDNumber cuts to.
  return list;
}

// The full base patch: the registry and LAPBUL statements followed by the credit form templates.
// The credit list is also offered on its own; running it after this one drops and recreates the
// four tables a second time, which empties them again.
const std::vector<std::string_view>& BaseStatements() {
  // The lambda runs once, on the first call, and later calls get the finished list. The static's
  // initialisation is thread-safe, so callers need no lock for it.
  static const std::vector<std::string_view> list = [] {
    // A copy, so that appending leaves the list inside BaseOwnStatements as it is. Only the views
    // are copied; the SQL text stays in the literals, which live as long as the program.
    std::vector<std::string_view> all = BaseOwnStatements();
    const auto& credit = OboxCreditFormStatements();
    // The 21 own statements come first and the 8 of the credit forms after them, 29 in all.
    // Appending keeps the order inside both lists, which the DROP and CREATE pairs and the CREATE
    // and ALTER sequences rely on.
    all.insert(all.end(), credit.begin(), credit.end());
    return all;
  }();
  // A reference to the static, so it stays valid until the program ends, and const, so callers
  // share one list and one order.
  return list;
}

// Unlike the form templates, this table has no DROP: its rows stay when the statement runs again.
// The other side is that a column changed here does not reach a table that exists already; that
// needs an ALTER, as the base list uses for status_pelaporan.
const std::vector<std::string_view>& EntryBookStatements() {
  // The stock columns are decimal(6,2), so each holds up to 9999.99: a stock of 9500 fits, one of
  // 12000 does not. Every column but id may be null, and no key covers jenis, sandi_kantor and
  // tanggal, so the table itself accepts two rows with the same three values. Code that wants one
  // row for them has to see to it before it inserts.
  static const std::vector<std::string_view> list = {
      R"sql(CREATE TABLE IF NOT EXISTS `obx_entry_buku` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `jenis` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `tanggal` date DEFAULT NULL,
  `jml_stok_awal` decimal(6,2) DEFAULT NULL,
  `tambahan_stok` decimal(6,2) DEFAULT NULL,
  `jml_digunakan` decimal(6,2) DEFAULT NULL,
  `jml_rusak` decimal(6,2) DEFAULT NULL,
  `jml_hilang` decimal(6,2) DEFAULT NULL,
  `jml_stok_akhir` decimal(6,2) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
  };
  // The nine data columns return by name in obx_op_003, with two differences that matter. jenis
  // and sandi_kantor stand in the other order there, so a copy between the tables has to name its
  // columns. The stock columns there are decimal(15,2), so every value held here fits, while a
  // value taken the other way can exceed 9999.99.
  return list;
}

// The eight tables from obx_lq_003 to obx_unstructured, as 16 statements in pairs of DROP and
// CREATE. As with the credit forms, a run leaves them empty, so rows still needed, the file paths
// in obx_unstructured included, must be saved before. obx_entry_buku is not in this list and keeps
// its rows.
const std::vector<std::string_view>& OboxFormStatements() {
  // The pairs do not depend on each other, since no table refers to another by a foreign key, so
  // only the order inside a pair is fixed. obx_lq_003 and obx_lq_004 have the same columns and
  // types; a change to one leaves the other as it is, so code that treats both alike needs the
  // change in both.
  static const std::vector<std::string_view> list = {
      R"sql(DROP TABLE IF EXISTS obx_lq_003)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_lq_003` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `nama_nasabah` varchar(150) DEFAULT NULL,
  `no_id` varchar(25) DEFAULT NULL,
  `jenis_dpk` varchar(1) DEFAULT NULL,
  `nominal` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_lq_004)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_lq_004` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `nama_nasabah` varchar(150) DEFAULT NULL,
  `no_id` varchar(25) DEFAULT NULL,
  `jenis_dpk` varchar(1) DEFAULT NULL,
  `nominal` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_lq_005)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_lq_005` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `periode_data` date DEFAULT NULL,
  `kas` decimal(15,2) DEFAULT NULL,
  `giro` decimal(15,2) DEFAULT NULL,
  `selisih_lebih_tab_antar_bank` decimal(15,2) DEFAULT NULL,
  `tab_pada_bank_lain` decimal(15,2) DEFAULT NULL,
  `tab_bank_umum` decimal(15,2) DEFAULT NULL,
  `tab_bpr` decimal(15,2) DEFAULT NULL,
  `jml_alat_liquid` decimal(15,2) DEFAULT NULL,
  `kewajiban_segera` decimal(15,2) DEFAULT NULL,
  `tabungan` decimal(15,2) DEFAULT NULL,
  `deposito_berjangka` decimal(15,2) DEFAULT NULL,
  `jml_kewajiban_lancar` decimal(15,2) DEFAULT NULL,
  `cash_ratio` decimal(6,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_lq_006)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_lq_006` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `periode_data` date DEFAULT NULL,
  `kredit_kpd_bank_lain` decimal(15,2) DEFAULT NULL,
  `kredit_kpd_pihak_ketiga` decimal(15,2) DEFAULT NULL,
  `jml_kredit_yg_diberikan` decimal(15,2) DEFAULT NULL,
  `simp_pihak_ketiga` decimal(15,2) DEFAULT NULL,
  `pinjaman_dr_bi` decimal(15,2) DEFAULT NULL,
  `dep_dr_bank_lain` decimal(15,2) DEFAULT NULL,
  `pinjaman_dr_bank_lain` decimal(15,2) DEFAULT NULL,
  `pinjaman_yg_diterima` decimal(15,2) DEFAULT NULL,
  `pinjaman_yg_diperhitungkan` decimal(15,2) DEFAULT NULL,
  `modal_inti` decimal(15,2) DEFAULT NULL,
  `jml_komponen_dana` decimal(15,2) DEFAULT NULL,
  `ldr` decimal(6,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_op_001)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_op_001` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `tanggal` date DEFAULT NULL,
  `saldo_awal_hari` decimal(15,2) DEFAULT NULL,
  `debit` decimal(15,2) DEFAULT NULL,
  `kredit` decimal(15,2) DEFAULT NULL,
  `saldo_akhir_hari` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_op_002)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_op_002` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `no_cif` varchar(20) DEFAULT NULL,
  `sandi_bank` varchar(6) DEFAULT NULL,
  `lokasi_bank` varchar(4) DEFAULT NULL,
  `no_rekening` varchar(35) DEFAULT NULL,
  `jenis` varchar(2) DEFAULT NULL,
  `saldo_awal` decimal(15,2) DEFAULT NULL,
  `debit` decimal(15,2) DEFAULT NULL,
  `kredit` decimal(15,2) DEFAULT NULL,
  `saldo_akhir` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_op_003)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_op_003` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `flag_detail` char(1) DEFAULT NULL,
  `sandi_kantor` varchar(3) DEFAULT NULL,
  `jenis` varchar(1) DEFAULT NULL,
  `tanggal` date DEFAULT NULL,
  `jml_stok_awal` decimal(15,2) DEFAULT NULL,
  `tambahan_stok` decimal(15,2) DEFAULT NULL,
  `jml_digunakan` decimal(15,2) DEFAULT NULL,
  `jml_rusak` decimal(15,2) DEFAULT NULL,
  `jml_hilang` decimal(15,2) DEFAULT NULL,
  `jml_stok_akhir` decimal(15,2) DEFAULT NULL,
  `status_uns` char(1) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(DROP TABLE IF EXISTS obx_unstructured)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_unstructured` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `no_referensi` varchar(30) DEFAULT NULL,
  `form` char(7) DEFAULT NULL,
  `nama_lampiran` varchar(50) DEFAULT NULL,
  `path` varchar(255) DEFAULT NULL,
  `filename` varchar(255) DEFAULT NULL,
  `ekstensi` char(5) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8)sql",
  };
  // The form tables share a frame: id, then flag_detail, the form's own columns, and status_uns
  // last. obx_unstructured is the exception, with neither flag_detail nor status_uns; its form
  // column takes 7 characters and ekstensi 5. The columns cash_ratio and ldr are decimal(6,2), two
  // decimals and at most 9999.99, so a ratio over a very small denominator can pass the limit
  // though the amounts themselves fit.
  return list;
}

// Recreates the account mapping and fills it with its 28 starting rows. Because of the DROP, a run
// also removes rows added or changed by hand and brings the values below back. The table has to
// exist before the first INSERT, so DROP and CREATE stay in front.
const std::vector<std::string_view>& MappingStatements() {
  // Ids are written out, and IGNORE skips a row whose id is taken instead of ending in an error.
  // After the DROP the table is empty and each of the 28 goes in. If the DROP did not take place,
  // IF NOT EXISTS and IGNORE keep the old table and its rows, and only missing ids are added; the
  // values below then do not replace different ones under the same id.
  static const std::vector<std::string_view> list = {
      R"sql(DROP TABLE IF EXISTS obx_mapping)sql",
      R"sql(CREATE TABLE IF NOT EXISTS `obx_mapping` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `kode_group` char(10) DEFAULT NULL,
  `kode_sandi` char(10) DEFAULT NULL,
  `deskripsi` varchar(255) DEFAULT NULL,
  `kode_perk` varchar(255) DEFAULT NULL,
  `bobot` decimal(5,2) DEFAULT NULL,
  PRIMARY KEY (`id`) USING BTREE
) ENGINE=InnoDB DEFAULT CHARSET=utf8 ROW_FORMAT=DYNAMIC)sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (1, 'OP001', '001', 'Kas', '101', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (2, 'LQ005', '001', 'Kas', '101', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (3, 'LQ005', '002', 'Giro', '10501', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (4, 'LQ005', '003', 'Tabungan Pada Bank Lain', '10502', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (5, 'LQ005', '004', 'Kewajiban Yang Segera Dibayar', '201', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (6, 'LQ00601', '001', 'Pinjaman Sub Ordinasi', '20701;20703;210', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (7, 'LQ00602', '001', 'Modal disetor', '301', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (8, 'LQ00602', '002', 'Agio', '30103', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (9, 'LQ00602', '003', 'Dana setoran modal', '30107', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (10, 'LQ00602', '004', 'Modal sumbangan', '30105', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (11, 'LQ00602', '005', 'Cadangan umum', '30301', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (12, 'LQ00602', '006', 'Cadangan tujuan', '30302', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (13, 'LQ00602', '007', 'Laba (Rugi) tahun - tahun lalu', '3040102;30303', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (14, 'LQ00602', '008', 'Laba (Rugi) tahun berjalan', '30402', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (15, 'LQ00602', '009', 'Kekurangan pembentukan PPAP -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (16, 'LQ00602', '010', 'Taksiran utang PPh -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (17, 'LQ00602', '011', 'Pajak Tangguhan (deferred tax) -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (18, 'LQ00602', '012', 'Goodwill - / ', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (19, 'LQ00602', '013', 'AYDA berupa tanah dan/atau bangunan ', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (20, 'LQ00602', '014', '     1. Melampaui jangka waktu 1 s.d. 3 tahun sejak pengambilalihan sebesar nilai tercatat pada laporan posisi keuangan BPR -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (21, 'LQ00602', '015', '     2. Melampaui jangka waktu 3 s.d. 5 tahun sejak pengambilalihan sebesar nilai tercatat pada laporan posisi keuangan BPR -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (22, 'LQ00602', '016', '     3. Melampaui jangka waktu 5 tahun sejak pengambilalihan sebesar nilai tercatat pada laporan posisi keuangan BPR -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (23, 'LQ00602', '017', 'AYDA berupa kendaraan bermotor dan sejenisnya ', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (24, 'LQ00602', '018', '     1. Melampaui jangka waktu 1 s.d. 2 tahun sejak pengambilalihan sebesar nilai tercatat pada laporan posisi keuangan BPR -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (25, 'LQ00602', '019', '     2. Melampaui jangka waktu 2 tahun sejak pengambilalihan sebesar nilai tercatat pada laporan posisi keuangan BPR -/', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (26, 'LQ00602', '020', 'Modal Inti Tambahan', '', 100.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (27, 'OP002', '001', 'Penempatan Pada Bank Lain Non Modul', '10501,10502,10503', 0.00))sql",
      R"sql(INSERT IGNORE INTO `obx_mapping` (`id`, `kode_group`, `kode_sandi`, `deskripsi`, `kode_perk`, `bobot`) VALUES (28, 'OP002', '001', 'Penempatan Pada Bank Lain Modul', '', 0.00))sql",
  };
  // A new row needs a free id, 29 next: one with id 28 again would be skipped without an error.
  // The id is the only unique key, as kode_sandi counts from 001 within a kode_group, and rows 27
  // and 28 even share OP002 and 001. kode_perk can hold several codes in one string, as
  // 20701;20703;210 in row 6. bobot is 100.00 for the twenty LQ00602 rows, ids 7 to 26, and 0.00
  // for the others.
  return list;
}

// clang-format on

}  // namespace tarvik::service::patch
