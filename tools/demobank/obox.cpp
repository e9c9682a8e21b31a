/*
 * Builds the demo bank's OBOX data around one report date. CreateOboxTemplates replays the patch's
 * statements without their drops; CreateOboxData then makes or widens the core tables, removes the
 * rows of an earlier run and writes loans, savings, deposits, interbank accounts, office cash and
 * the entry book. The dates it writes are counted from the report date, so the whole set moves
 * with it. The tables app_kode_kantor, obx_entry_buku and obx_mapping are not made by
 * CreateOboxData and must exist before it runs. Work stops at the first failed statement, and
 * earlier ones are not undone here.
 */
#include "tools/demobank/obox.h"

#include "internal/service/patch/statements.h"
#include <chrono>
#include <cstdio>

#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::demobank {

Status CreateOboxTemplates(database::Executor& main) {
  namespace patch = service::patch;
  for (auto s : patch::OboxStatements()) {
    // Trimming comes before the comparison because the test looks at exactly the first ten
    // characters; leading blanks would hide a drop. Upper-casing catches "drop table" as well.
    std::string sql(text::Trim(s));
    // As the patch does: an OBOX table is never dropped.
    if (sql.empty() || text::ToUpper(sql.substr(0, 10)) == "DROP TABLE") continue;
    if (auto r = main.Exec(sql); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace tarvik::demobank

namespace tarvik::demobank {
namespace {

using database::Param;

// Reduces a statement's result to success or its error, so that callers can return the status
// directly. The arguments fill the question marks from left to right.
Status ExecObox(database::Executor& db, const std::string& sql, const std::vector<Param>& args = {}) {
  if (auto r = db.ExecV(sql, args); !r) return std::unexpected(r.error());
  return {};
}

// Adds the column when the table lacks it, so tables other steps made keep theirs.
Status EnsureColumn(database::Executor& db, const std::string& table, const std::string& column,
                    const std::string& type) {
  // A plain ADD COLUMN fails when the column is there, so the lookup has to come first. A column
  // that is found keeps its type, even if it differs from the one asked for.
  auto has = database::ColumnExistsNow(db, "DATABASE()", table, column);
  if (!has) return std::unexpected(has.error());
  if (*has) return {};
  return ExecObox(db, "ALTER TABLE " + database::Quote(table) + " ADD COLUMN " + database::Quote(column) + " " + type);
}

// One core table as CreateOboxData needs it. The key is used only when the table is created; a
// table that already exists gets missing entries of cols but no new key.
struct Table {
  std::string name;
  std::string key;  // the CREATE's first column(s)
  // Column name and its SQL type. The type is pasted into the DDL unquoted, so it may also carry a
  // default, as in "INT DEFAULT 0".
  std::vector<std::pair<std::string, std::string>> cols;
};

// No definition refers to another table through a foreign key, so the order of the list does not
// matter. A column that an insert below starts to use must be added here too, or the insert fails
// on tables that lack it.
const std::vector<Table>& Tables() {
  // clang-format off
  static const std::vector<Table> t = {
      {"nasabah", "nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY",
       {{"nama_nasabah", "VARCHAR(100)"}, {"jenis_debitur", "VARCHAR(5)"}, {"no_id", "VARCHAR(30)"},
        {"no_cif_slik", "VARCHAR(20)"}, {"slik_npwp", "VARCHAR(25)"}, {"kode_kelompok_debitur", "VARCHAR(10)"}}},
      {"kredit", "no_rekening VARCHAR(30) NOT NULL PRIMARY KEY",
       {{"nasabah_id", "VARCHAR(20)"}, {"kode_kantor", "VARCHAR(5)"}, {"no_rekening_slik", "VARCHAR(30)"},
        {"bi_sifat", "VARCHAR(5)"}, {"tgl_realisasi", "DATE"}, {"tgl_jatuh_tempo", "DATE"},
        {"bi_gol_debitur", "VARCHAR(5)"}, {"sektor_ekonomi", "VARCHAR(10)"}, {"gol_kredit", "VARCHAR(5)"},
        {"suku_bunga_per_tahun", "DECIMAL(6,2)"}, {"type_kredit", "VARCHAR(5)"}, {"jml_pinjaman", "DECIMAL(20,2)"},
        {"type_kolek", "VARCHAR(5)"}, {"kode_jenis_usaha", "VARCHAR(5)"}, {"kode_chanelling", "VARCHAR(5)"},
        {"agunan_id1", "VARCHAR(20)"}}},
      {"kredit_history", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tanggal", "DATE"}, {"baki_debet", "DECIMAL(20,2)"},
        {"plafond", "DECIMAL(20,2)"}, {"jaminan_diperhitungkan", "DECIMAL(20,2)"}, {"kolektibilitas", "VARCHAR(5)"},
        {"my_kolek_number", "INT"}, {"saldo_bank", "DECIMAL(20,2)"}}},
      {"kretrans", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tgl_trans", "DATE"}, {"my_kode_trans", "INT"}, {"kode_trans", "VARCHAR(5)"},
        {"pokok", "DECIMAL(20,2)"}, {"keterangan", "VARCHAR(200)"}}},
      {"kre_kode_type", "kode_type_kredit VARCHAR(5) NOT NULL PRIMARY KEY",
       {{"deskripsi_type_kredit", "VARCHAR(100)"}, {"sandi_ojk", "VARCHAR(5)"}}},
      {"kre_kode_kelompok_debitur", "kode_kelompok_debitur VARCHAR(10) NOT NULL PRIMARY KEY",
       {{"deskripsi_kelompok_debitur", "VARCHAR(100)"}}},
      {"kre_agunan", "agunan_id VARCHAR(20) NOT NULL PRIMARY KEY",
       {{"jenis_agunan_detail", "VARCHAR(5)"}, {"ikatan_agunan_detail", "VARCHAR(5)"},
        {"nilai_njop_detail", "DECIMAL(20,2)"}}},
      {"kre_kode_ikatan_hukum_agunan", "kode_ikatan_hukum VARCHAR(5) NOT NULL PRIMARY KEY", {{"sandi_ojk", "VARCHAR(5)"}}},
      {"kre_agunan_relasi", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"agunan_id", "VARCHAR(20)"}, {"primer", "INT"}}},
      {"tabung", "no_rekening VARCHAR(30) NOT NULL PRIMARY KEY", {{"nasabah_id", "VARCHAR(20)"}, {"abp", "INT DEFAULT 0"}}},
      {"tabung_history", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tanggal", "DATE"}, {"saldo_akhir", "DECIMAL(20,2)"}}},
      {"deposito_history", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tanggal", "DATE"}, {"saldo_akhir", "DECIMAL(20,2)"}}},
      {"tabtrans", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tgl_trans", "DATE"}, {"my_kode_trans", "INT"}, {"kode_trans", "VARCHAR(5)"},
        {"pokok", "DECIMAL(20,2)"}}},
      {"deposito", "no_rekening VARCHAR(30) NOT NULL PRIMARY KEY", {{"nasabah_id", "VARCHAR(20)"}}},
      {"deptrans", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tgl_trans", "DATE"}, {"my_kode_trans", "INT"}, {"kode_trans", "VARCHAR(5)"},
        {"pokok_trans", "DECIMAL(20,2)"}}},
      {"aba", "no_rekening VARCHAR(30) NOT NULL PRIMARY KEY",
       {{"nama_bank", "VARCHAR(100)"}, {"no_alternatif", "VARCHAR(30)"}, {"no_rekening_bank", "VARCHAR(30)"},
        {"sandi_bank", "VARCHAR(6)"}, {"kode_kantor", "VARCHAR(5)"}, {"sandi_bpr", "VARCHAR(6)"},
        {"lokasi_bank", "VARCHAR(4)"}, {"jenis", "INT"}, {"jkw", "INT"}}},
      {"abatrans", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tgl_trans", "DATE"}, {"my_kode_trans", "INT"}, {"kode_trans", "VARCHAR(5)"},
        {"giro_pokok", "DECIMAL(20,2)"}, {"tab_pokok", "DECIMAL(20,2)"}, {"dep_pokok", "DECIMAL(20,2)"},
        {"kre_pokok", "DECIMAL(20,2)"}}},
      {"abp", "no_rekening VARCHAR(30) NOT NULL PRIMARY KEY",
       {{"nama_bank", "VARCHAR(100)"}, {"no_alternatif", "VARCHAR(30)"}, {"jenis", "INT"}, {"jenis_bank", "VARCHAR(5)"},
        {"jkw", "INT"}}},
      {"abptrans", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"no_rekening", "VARCHAR(30)"}, {"tgl_trans", "DATE"}, {"my_kode_trans", "INT"}, {"kode_trans", "VARCHAR(5)"},
        {"giro_pokok", "DECIMAL(20,2)"}, {"tab_pokok", "DECIMAL(20,2)"}, {"dep_pokok", "DECIMAL(20,2)"},
        {"kre_pokok", "DECIMAL(20,2)"}}},
      {"lbi_antarbank", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"aba_or_abp", "VARCHAR(3)"}, {"no_rekening", "VARCHAR(30)"}, {"no_rekening_bank", "VARCHAR(30)"},
        {"nama_bank", "VARCHAR(100)"}, {"kode_perk", "VARCHAR(20)"}, {"jenis", "INT"}, {"jkw", "INT"}}},
      {"acc_history", "id BIGINT AUTO_INCREMENT PRIMARY KEY",
       {{"kode_kantor", "VARCHAR(5)"}, {"kode_perk", "VARCHAR(20)"}, {"tanggal", "DATE"},
        {"saldo_awal", "DECIMAL(20,2) DEFAULT 0"}, {"debet", "DECIMAL(20,2) DEFAULT 0"},
        {"kredit", "DECIMAL(20,2) DEFAULT 0"}, {"saldo_akhir", "DECIMAL(20,2)"}}},
  };
  // clang-format on
  return t;
}

// YYYY-MM-DD of the day `back` days before `ymd` (after it when negative).
std::string DaysBefore(const std::string& ymd, int back) {
  using namespace std::chrono;
  // The parts are cut at fixed positions, so the input must be a full YYYY-MM-DD; std::stoi throws
  // when it finds no digits there.
  year_month_day day{year{std::stoi(ymd.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(ymd.substr(5, 2)))},
                     std::chrono::day{static_cast<unsigned>(std::stoi(ymd.substr(8, 2)))}};
  // Converting to sys_days turns the date into a day count, which takes care of month lengths and
  // leap years: one day before 2024-03-01 is 2024-02-29, and -365 from 2024-01-31 gives
  // 2025-01-30.
  year_month_day r{sys_days{day} - days{back}};
  char buf[16];
  // The zero padding matters beyond the SQL: it makes these strings sort in date order, and the
  // loan history below compares them as text.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(r.year()), static_cast<unsigned>(r.month()),
                static_cast<unsigned>(r.day()));
  return buf;
}

}  // namespace

// d is the report date as YYYY-MM-DD and the last day of the data. The order of the steps counts:
// tables before deletes, deletes before inserts, so that a second run replaces the demo rows
// instead of adding to them.
Status CreateOboxData(database::Executor& db, const std::string& d) {
  for (const auto& t : Tables()) {
    std::string ddl = "CREATE TABLE IF NOT EXISTS " + database::Quote(t.name) + " (" + t.key;
    for (const auto& [c, type] : t.cols) ddl += ", " + database::Quote(c) + " " + type;
    if (auto st = ExecObox(db, ddl + ") DEFAULT CHARSET=utf8mb4"); !st) return st;
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the columns are checked one
    // by one afterwards. For a table just created this pass changes nothing.
    for (const auto& [c, type] : t.cols)
      if (auto st = EnsureColumn(db, t.name, c, type); !st) return st;
  }
  // Rows of an earlier run go first: every demo row here carries the OBX mark.
  for (const char* sql : {
           "DELETE FROM nasabah WHERE nasabah_id LIKE 'OBX%'",
           "DELETE FROM kredit WHERE no_rekening LIKE 'OBXK%'",
           "DELETE FROM kredit_history WHERE no_rekening LIKE 'OBXK%'",
           "DELETE FROM kretrans WHERE no_rekening LIKE 'OBXK%'",
           "DELETE FROM kre_agunan WHERE agunan_id LIKE 'OBX%'",
           "DELETE FROM kre_agunan_relasi WHERE no_rekening LIKE 'OBXK%'",
           "DELETE FROM tabung WHERE no_rekening LIKE 'OBXT%'",
           "DELETE FROM tabung_history WHERE no_rekening LIKE 'OBXT%'",
           "DELETE FROM deposito_history WHERE no_rekening LIKE 'OBXD%'",
           "DELETE FROM tabtrans WHERE no_rekening LIKE 'OBXT%'",
           "DELETE FROM deposito WHERE no_rekening LIKE 'OBXD%'",
           "DELETE FROM deptrans WHERE no_rekening LIKE 'OBXD%'",
           "DELETE FROM aba WHERE no_rekening LIKE 'OBXA%'",
           "DELETE FROM abatrans WHERE no_rekening LIKE 'OBXA%'",
           "DELETE FROM abp WHERE no_rekening LIKE 'OBXP%'",
           "DELETE FROM abptrans WHERE no_rekening LIKE 'OBXP%'",
           "DELETE FROM lbi_antarbank WHERE no_rekening LIKE 'OBX%'",
           "DELETE FROM obx_entry_buku",
       })
    if (auto st = ExecObox(db, sql); !st) return st;

  const std::string s = DaysBefore(d, 13);  // first day of the 14-day window
  // Seven days before the window opens (20 - 13). The interbank opening amounts are booked on this
  // day so that they count as older stock and not as movements of the window.
  const std::string before = DaysBefore(d, 20);
  // Reference codes.
  if (auto st = ExecObox(
          db,
          "INSERT IGNORE INTO kre_kode_type (kode_type_kredit, deskripsi_type_kredit, sandi_ojk) VALUES "
          "('101', 'Kredit Modal Kerja', '11'), ('201', 'Kredit Konsumsi', '21'), ('512', 'Kredit Karyawan', '11')");
      !st)
    return st;
  // IGNORE keeps a code that is already in the table together with its description. The customers
  // below alternate between these two groups.
  if (auto st = ExecObox(
          db,
          "INSERT IGNORE INTO kre_kode_kelompok_debitur (kode_kelompok_debitur, deskripsi_kelompok_debitur) VALUES ('0100', 'UMKM'), ('9999', 'Lainnya')");
      !st)
    return st;
  // The collateral below is tied by H for odd loans and by K for even ones; these rows give both
  // codes their sandi_ojk.
  if (auto st = ExecObox(
          db,
          "INSERT IGNORE INTO kre_kode_ikatan_hukum_agunan (kode_ikatan_hukum, sandi_ojk) VALUES ('H', '212'), ('K', '213'), ('Z', '299')");
      !st)
    return st;

  // Twelve debtors and their loans; loans 1-8 disbursed in the window, 9-12
  // older with top-ups, decreases and quality changes.
  for (int i = 1; i <= 12; ++i) {
    // Loan 7 gets customer OBX0007, account OBXK00007 and collateral OBXAG007. The prefixes must
    // keep matching the LIKE patterns of the deletes above, or a repeated run would meet its own
    // old rows.
    std::string cif = fmt::Sprintf("OBX%04d", i), rek = fmt::Sprintf("OBXK%05d", i),
                agunan = fmt::Sprintf("OBXAG%03d", i);
    // Spreads the loans over three offices: loan 1 goes to 002, loan 2 to 003, loan 3 to 001, and
    // so on. The codes are fixed and do not depend on app_kode_kantor.
    std::string office = fmt::Sprintf("%03d", (i % 3) + 1);
    bool fresh = i <= 8;
    double plafon = 25000000.0 * i;
    // The values stand in the order of the INSERT's column list. Customers 4, 8 and 12 get
    // jenis_debitur "1", the others "2". The identity number is padded to 16 digits, so customer 7
    // has 3201000000000007.
    std::vector<Param> cust{cif,
                            fmt::Sprintf("Debitur OBOX %d", i),
                            i % 4 == 0 ? "1" : "2",
                            fmt::Sprintf("32010%011d", i),
                            fmt::Sprintf("SLIK%04d", i),
                            fmt::Sprintf("01.234.%03d.5-678.000", i),
                            i % 2 ? "0100" : "9999"};
    if (auto st =
            ExecObox(db,
                     "INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, no_cif_slik, slik_npwp, "
                     "kode_kelompok_debitur) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     cust);
        !st)
      return st;
    // Loans 1 to 8 start one to eight days before the report date and so fall inside the 14-day
    // window. Loans 9 to 12 start 209 to 212 days before it, well outside.
    std::string realisasi = fresh ? DaysBefore(d, i) : DaysBefore(d, 200 + i);
    // Sixteen values for sixteen placeholders, so a new column needs an entry at the same
    // position. The negative offset puts the maturity 730 days after the report date. Two loans
    // stand out on purpose of the data: loan 8 has type 512 and loan 5 has type_kolek "004",
    // values that no other loan of this loop carries.
    std::vector<Param> loan{rek,
                            cif,
                            office,
                            i % 3 == 0 ? "3" : "1",
                            realisasi,
                            DaysBefore(d, -365 * 2),
                            "874",
                            "6190",
                            i % 2 ? "10" : "20",
                            14.5 + i * 0.25,
                            i == 8 ? "512" : (i % 2 ? "101" : "201"),
                            plafon,
                            i == 5 ? "004" : "001",
                            "2",
                            "000",
                            agunan};
    if (auto st =
            ExecObox(db,
                     "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, "
                     "tgl_jatuh_tempo, bi_gol_debitur, sektor_ekonomi, gol_kredit, suku_bunga_per_tahun, type_kredit, "
                     "jml_pinjaman, type_kolek, kode_jenis_usaha, kode_chanelling, agunan_id1) VALUES "
                     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     loan);
        !st)
      return st;
    // The collateral is valued at one and a half times the loan: loan 4 with 100,000,000 has
    // 150,000,000. The daily history below counts half of the loan amount as
    // jaminan_diperhitungkan, here 50,000,000.
    if (auto st = ExecObox(
            db,
            "INSERT INTO kre_agunan (agunan_id, jenis_agunan_detail, ikatan_agunan_detail, nilai_njop_detail) VALUES (?, ?, ?, ?)",
            {agunan, i % 3 == 0 ? "6" : "5", i % 2 ? "H" : "K", plafon * 1.5});
        !st)
      return st;
    // The link is stored twice, here with primer 1 and in agunan_id1 of the loan row, and both
    // must name the same collateral.
    if (auto st = ExecObox(db, "INSERT INTO kre_agunan_relasi (no_rekening, agunan_id, primer) VALUES (?, ?, 1)",
                           {rek, agunan});
        !st)
      return st;
    // Daily state over the window and a week before it: the older loans pay
    // down, loan 10 is topped up, loan 11 slips from L to DPK, loan 12 to KL.
    for (int back = 30; back >= 0; --back) {
      std::string day = DaysBefore(d, back);
      // A new loan has no state before its disbursement. Loan 3, paid out three days before the
      // report date, gets four rows, for offsets 3 down to 0.
      if (fresh && day < realisasi) continue;
      // A new loan stays at its full amount. An older one starts at 60 % and falls by 100,000 a
      // day: loan 9 with 225,000,000 goes from 135,000,000 on the first day to 132,000,000 on the
      // report date.
      double baki = fresh ? plafon : plafon * 0.6 - (30 - back) * 100000.0;
      double plafond = plafon;
      // Offset 5 is also the date of the top-up transactions written after this loop, and the two
      // must move together. Limit and balance rise by the same 50,000,000: the balance of loan 10
      // goes from 147,600,000 to 197,500,000 overnight, its limit from 250,000,000 to 300,000,000.
      if (i == 10 && back <= 5) {
        plafond += 50000000.0;
        baki += 50000000.0;
      }
      // The quality is stored as text and as a number, so both are set together. Loan 11 shows DPK
      // on the last five days; loan 12 goes straight from L to KL for the last three.
      std::string kolek = "L";
      int kolek_no = 1;
      if (i == 11 && back <= 4) kolek = "DPK", kolek_no = 2;
      if (i == 12 && back <= 2) kolek = "KL", kolek_no = 3;
      // The balance is bound twice, for baki_debet and again for saldo_bank. The collateral share
      // uses the original amount, so the top-up of loan 10 does not raise it.
      if (auto st =
              ExecObox(db,
                       "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, jaminan_diperhitungkan, "
                       "kolektibilitas, my_kolek_number, saldo_bank) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       {rek, day, baki, plafond, plafon * 0.5, kolek, kolek_no, baki});
          !st)
        return st;
    }
    // A new loan gets its disbursement (code 100) with the date and amount of its loan row, so
    // transactions and master agree. The older loans get only a repayment of 1,000,000 inside the
    // window; their own disbursement is not written.
    if (fresh) {
      if (auto st =
              ExecObox(db,
                       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
                       "VALUES (?, ?, 100, '100', ?, 'Pencairan kredit')",
                       {rek, realisasi, plafon});
          !st)
        return st;
    } else {
      if (auto st =
              ExecObox(db,
                       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
                       "VALUES (?, ?, 300, '300', 1000000, 'Angsuran pokok')",
                       {rek, DaysBefore(d, 3)});
          !st)
        return st;
    }
  }
  // A correction in the window never makes a loan new by itself.
  if (auto st =
          ExecObox(db,
                   "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
                   "('OBXK00009', ?, 100, '140', 500000, 'Penyesuaian pokok'), "
                   "('OBXK00010', ?, 80, '080', 50000000, 'Top up'), "
                   "('OBXK00010', ?, 100, '140', 50000000, 'Pencairan top up')",
                   {DaysBefore(d, 6), DaysBefore(d, 5), DaysBefore(d, 5)});
      !st)
    return st;

  // One loan per decrease and improvement rule, realised a year ago: 13 repaid
  // in part ("Pelunasan Sebagian", cause 1), 14 paid off before maturity (cause
  // 2), 15 improved from KL (3) to L (1) after a restructuring (code 60).
  for (int i = 13; i <= 15; ++i) {
    // Loans 13 to 15 belong to customers 1 to 3 of the first loop, who thus hold two loans each.
    // No customer rows are added here, so that loop has to run first.
    std::string rek = fmt::Sprintf("OBXK%05d", i), cif = fmt::Sprintf("OBX%04d", i - 12);
    if (auto st = ExecObox(
            db,
            "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, tgl_jatuh_tempo, "
            "bi_gol_debitur, sektor_ekonomi, gol_kredit, suku_bunga_per_tahun, type_kredit, jml_pinjaman, "
            "type_kolek, kode_jenis_usaha, kode_chanelling) VALUES (?, ?, '001', '1', ?, ?, '874', '6190', "
            "'10', 15, '101', 40000000, '001', '2', '000')",
            {rek, cif, DaysBefore(d, 365), DaysBefore(d, -365)});
        !st)
      return st;
    const char* repay = i == 13 ? "Pelunasan Sebagian" : i == 14 ? "Pelunasan" : "Angsuran pokok";
    // Of the 40,000,000 lent, loan 13 repays 15,000,000 and keeps 25,000,000, loan 14 repays
    // everything and ends at zero, and loan 15 repays nothing.
    double paid = i == 13 ? 15000000.0 : i == 14 ? 40000000.0 : 0.0;
    if (auto st = ExecObox(
            db,
            "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) VALUES "
            "(?, ?, 100, '100', 40000000, 'Pencairan kredit')",
            {rek, DaysBefore(d, 365)});
        !st)
      return st;
    // The amount also selects the transaction: loans 13 and 14 get a repayment four days before
    // the report date, loan 15 a restructuring with no principal six days before it.
    if (paid > 0) {
      if (auto st =
              ExecObox(db,
                       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
                       "VALUES (?, ?, 300, '300', ?, ?)",
                       {rek, DaysBefore(d, 4), paid, repay});
          !st)
        return st;
    } else if (auto st = ExecObox(
                   db,
                   "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) "
                   "VALUES (?, ?, 60, '060', 0, 'Restrukturisasi')",
                   {rek, DaysBefore(d, 6)});
               !st) {
      return st;
    }
    for (int back = 30; back >= 0; --back) {
      // Offset 6 is the day of the restructuring row, so loan 15 turns from KL to L on that same
      // day.
      bool improved = i == 15 && back <= 6;
      // The balance drops on the day of the repayment, offset 4. If one of the two dates changes,
      // the other must follow, or history and transactions disagree.
      double baki = 40000000.0 - (back <= 4 ? paid : 0.0);
      if (auto st =
              ExecObox(db,
                       "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, jaminan_diperhitungkan, "
                       "kolektibilitas, my_kolek_number, saldo_bank) VALUES (?, ?, ?, 40000000, 0, ?, ?, ?)",
                       {rek, DaysBefore(d, back), baki, i == 15 ? (improved ? "L" : "KL") : "L",
                        i == 15 ? (improved ? 1 : 3) : 1, baki});
          !st)
        return st;
    }
  }

  // Savings and deposits of the first eight customers, with deposits and
  // withdrawals in the window.
  for (int i = 1; i <= 8; ++i) {
    // Customer 1 gets savings account OBXT00001 and deposit OBXD00001. The customers are those of
    // the loan loop, so the same people appear as debtors and as depositors.
    std::string cif = fmt::Sprintf("OBX%04d", i), tab = fmt::Sprintf("OBXT%05d", i), dep = fmt::Sprintf("OBXD%05d", i);
    if (auto st = ExecObox(db, "INSERT INTO tabung (no_rekening, nasabah_id) VALUES (?, ?)", {tab, cif}); !st)
      return st;
    if (auto st = ExecObox(db, "INSERT INTO deposito (no_rekening, nasabah_id) VALUES (?, ?)", {dep, cif}); !st)
      return st;
    // The three transaction days lie 2, 6 and 10 days before the report date, all inside the
    // window.
    for (int k = 0; k < 3; ++k) {
      std::string day = DaysBefore(d, 2 + k * 4);
      // Each day has one deposit and one withdrawal, scaled in opposite directions. Customer 1
      // puts in 1,500,000 and takes out 5,600,000 on the latest day; customer 8 puts in 12,000,000
      // and takes out 700,000.
      if (auto st = ExecObox(db,
                             "INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES "
                             "(?, ?, 100, '100', ?), (?, ?, 200, '200', ?)",
                             {tab, day, 1500000.0 * (i + k), tab, day, 700000.0 * (9 - i)});
          !st)
        return st;
    }
    // Daily balances of both accounts over the window and a week before it.
    for (int back = 30; back >= 0; --back) {
      // Savings grow by 100,000 a day from 5,000,000 times the customer's number: customer 1 goes
      // from 5,000,000 to 8,000,000.
      if (auto st = ExecObox(db, "INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) VALUES (?, ?, ?)",
                             {tab, DaysBefore(d, back), 5000000.0 * i + (30 - back) * 100000.0});
          !st)
        return st;
      if (auto st = ExecObox(db, "INSERT INTO deposito_history (no_rekening, tanggal, saldo_akhir) VALUES (?, ?, ?)",
                             {dep, DaysBefore(d, back), 20000000.0 * i});
          !st)
        return st;
    }
    // The two dates mirror each other and stay between one and eight days back, inside the window.
    // Customer 2 places 20,000,000 two days before the report date and withdraws 35,000,000 seven
    // days before it.
    if (auto st =
            ExecObox(db,
                     "INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) VALUES "
                     "(?, ?, 100, '100', ?), (?, ?, 200, '200', ?)",
                     {dep, DaysBefore(d, i), 10000000.0 * i, dep, DaysBefore(d, 9 - i), 5000000.0 * (9 - i)});
        !st)
      return st;
  }

  // Interbank: placements at four banks (current account, savings, deposit,
  // loan) and liabilities to two, with their ledger codes.
  struct Bank {
    const char* rek;
    const char* alt;
    const char* nama;
    const char* sandi;
    // jenis decides which amount column a transaction fills: 10 giro_pokok, 20 tab_pokok, 30
    // dep_pokok and 50 kre_pokok. An account with another value would get rows with only zeros.
    int jenis, jkw;
    const char* perk;
  };
  const Bank placements[] = {{"OBXA001", "1234500001", "Bank Umum Satu", "008", 10, 0, "10501"},
                             {"OBXA002", "1234500002", "Bank Umum Dua", "009", 20, 0, "10502"},
                             {"OBXA003", "1234500003", "BPR Tetangga", "600999", 30, 6, "10503"},
                             {"OBXA004", "1234500004", "BPR Sahabat", "600888", 50, 12, "10504"}};
  for (const auto& b : placements) {
    // The alternative number is bound twice, for no_alternatif and for no_rekening_bank, so both
    // columns hold the same value.
    if (auto st = ExecObox(
            db,
            "INSERT INTO aba (no_rekening, nama_bank, no_alternatif, no_rekening_bank, sandi_bank, kode_kantor, "
            "sandi_bpr, lokasi_bank, jenis, jkw) VALUES (?, ?, ?, ?, ?, '001', '600123', '0391', ?, ?)",
            {b.rek, b.nama, b.alt, b.alt, b.sandi, b.jenis, b.jkw});
        !st)
      return st;
    // Three rows per account: the opening before the window, an addition four days and a reduction
    // two days before the report date. OBXA001 thus comes to 80 + 5 - 3 = 82 million and OBXA002
    // to 60 + 2.5 - 1 = 61.5 million. The deposit keeps its opening amount, with zeros in the
    // later rows.
    if (auto st = ExecObox(
            db,
            "INSERT INTO abatrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, giro_pokok, tab_pokok, "
            "dep_pokok, kre_pokok) VALUES (?, ?, 100, '100', ?, ?, ?, ?), (?, ?, 100, '100', ?, ?, ?, ?), "
            "(?, ?, 200, '200', ?, ?, ?, ?)",
            {b.rek, before, b.jenis == 10 ? 80000000.0 : 0.0, b.jenis == 20 ? 60000000.0 : 0.0,
             b.jenis == 30 ? 100000000.0 : 0.0, b.jenis == 50 ? 150000000.0 : 0.0, b.rek, DaysBefore(d, 4),
             b.jenis == 10 ? 5000000.0 : 0.0, b.jenis == 20 ? 2500000.0 : 0.0, 0.0, 0.0, b.rek, DaysBefore(d, 2),
             b.jenis == 10 ? 3000000.0 : 0.0, b.jenis == 20 ? 1000000.0 : 0.0, 0.0, b.jenis == 50 ? 10000000.0 : 0.0});
        !st)
      return st;
    // This row ties the account to its ledger code; 'ABA' marks a placement, while the liabilities
    // below are written with 'ABP'.
    if (auto st = ExecObox(
            db,
            "INSERT INTO lbi_antarbank (aba_or_abp, no_rekening, no_rekening_bank, nama_bank, kode_perk, jenis, "
            "jkw) VALUES ('ABA', ?, ?, ?, ?, ?, ?)",
            {b.rek, b.alt, b.nama, b.perk, b.jenis, b.jkw});
        !st)
      return st;
  }
  const Bank liabilities[] = {{"OBXP001", "9876500001", "Bank Umum Tiga", "002", 20, 0, "20201"},
                              {"OBXP002", "9876500002", "BPR Mitra", "600777", 30, 12, "20202"}};
  for (const auto& b : liabilities) {
    if (auto st = ExecObox(db,
                           "INSERT INTO abp (no_rekening, nama_bank, no_alternatif, jenis, jenis_bank, jkw) VALUES "
                           "(?, ?, ?, ?, ?, ?)",
                           {b.rek, b.nama, b.alt, b.jenis, b.jenis == 20 ? "700" : "600", b.jkw});
        !st)
      return st;
    // Both rows carry code 100, so the liabilities only grow: the savings account from 40 to 52
    // million, the deposit from 75 to 95 million. Only the second row falls inside the window.
    if (auto st =
            ExecObox(db,
                     "INSERT INTO abptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, giro_pokok, tab_pokok, "
                     "dep_pokok) VALUES (?, ?, 100, '100', 0, ?, ?), (?, ?, 100, '100', 0, ?, ?)",
                     {b.rek, before, b.jenis == 20 ? 40000000.0 : 0.0, b.jenis == 30 ? 75000000.0 : 0.0, b.rek,
                      DaysBefore(d, 3), b.jenis == 20 ? 12000000.0 : 0.0, b.jenis == 30 ? 20000000.0 : 0.0});
        !st)
      return st;
    if (auto st = ExecObox(
            db,
            "INSERT INTO lbi_antarbank (aba_or_abp, no_rekening, no_rekening_bank, nama_bank, kode_perk, jenis, "
            "jkw) VALUES ('ABP', ?, ?, ?, ?, ?, ?)",
            {b.rek, b.alt, b.nama, b.perk, b.jenis, b.jkw});
        !st)
      return st;
  }

  // Daily cash of every office over the window (account 101 of the seeded mapping).
  auto offices = db.Query("SELECT kode_kantor FROM app_kode_kantor ORDER BY kode_kantor");
  if (!offices) return std::unexpected(offices.error());
  // These rows have no OBX mark, so they are cleared by account and date. BETWEEN includes both
  // ends and covers the same 31 days the loop below writes; cash rows from other steps on those
  // days go too, which leaves one set of balances per day.
  if (auto st = ExecObox(db, "DELETE FROM acc_history WHERE kode_perk = '101' AND tanggal BETWEEN ? AND ?",
                         {DaysBefore(d, 30), d});
      !st)
    return st;
  int o = 0;
  for (const auto& row : *offices) {
    std::string office = row[0].Text();
    // The opening depends on the office's place in the sorted list, not on its code: the first
    // starts at 50,000,000, the second at 100,000,000.
    double saldo = 50000000.0 * (++o);
    for (int back = 30; back >= 0; --back) {
      // The debit shrinks by 10,000 a day towards the report date. The first office starts with
      // 2,300,000 in and 1,500,000 out, which takes it from 50,000,000 to 50,800,000.
      double debet = 2000000.0 * o + back * 10000.0, kredit = 1500000.0 * o;
      if (auto st = ExecObox(
              db,
              "INSERT INTO acc_history (kode_kantor, kode_perk, tanggal, saldo_awal, debet, kredit, saldo_akhir) "
              "VALUES (?, '101', ?, ?, ?, ?, ?)",
              {office, DaysBefore(d, back), saldo, debet, kredit, saldo + debet - kredit});
          !st)
        return st;
      // The closing balance becomes the opening of the next day, so the days have to be written
      // from oldest to newest.
      saldo += debet - kredit;
    }
    // The entry book: savings books (1) and deposit certificates (2) per day.
    for (int back = 13; back >= 0; back -= 3) {
      // The days are 13, 10, 7, 4 and 1 before the report date, with two rows per office on each.
      // The stock adds up within a row, 100 + 20 - 15 - 1 - 0 = 104, but is not carried over to
      // the next one. A second run does not double these rows because the unconditional delete
      // near the top empties the table.
      for (const char* jenis : {"1", "2"}) {
        if (auto st = ExecObox(
                db,
                "INSERT INTO obx_entry_buku (jenis, sandi_kantor, tanggal, jml_stok_awal, tambahan_stok, "
                "jml_digunakan, jml_rusak, jml_hilang, jml_stok_akhir) VALUES (?, ?, ?, 100, 20, 15, 1, 0, 104)",
                {jenis, office, DaysBefore(d, back)});
            !st)
          return st;
      }
    }
  }
  // The placement accounts that users name in the mapping row of the module's accounts.
  return ExecObox(
      db,
      "UPDATE obx_mapping SET kode_perk = 'OBXA001,OBXA002' WHERE id = 28 AND (kode_perk IS NULL OR kode_perk = '')");
}

}  // namespace tarvik::demobank
