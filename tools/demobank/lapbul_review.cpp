/*
 * Seeds a demo bank with two month ends of figures in two shapes: core-banking tables with history
 * and snapshots, and finished monthly report tables. Both shapes are written from the one static
 * data set in Months(), so an account's balance in the core tables agrees with its row in the
 * report. The balance sheet is not stored there but computed from the detail rows, with cash and
 * paid-in capital as the balancing figures. The core part creates the tables it needs, while the
 * report and mapping parts expect their template tables to be in the main database already. Each
 * step returns the first failed Status at once, leaving the rows written before it in place.
 */
#include "tools/demobank/lapbul_review.h"
#include "tools/demobank/table_ddl.h"

#include <map>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

// One loan at one month end. The same values go to kredit_history, to the snapshots and to Form
// 06, where kol becomes kualitas, ckpn becomes cad_kerugian_penurunan and pyad becomes pbyad.
struct ReviewLoan {
  const char* kantor;
  const char* rek;
  const char* cif;
  const char* kol;
  double baki_debet, ckpn, pyad;
};

// One savings or deposit account at one month end; which of the two it is depends only on the
// Month list that holds it. The nominal is saldo_akhir in the core tables and nominal in Forms 11
// and 12.
struct Simpanan {
  const char* kantor;
  const char* rek;
  const char* cif;
  double nominal;
};

// One detail amount: `kode` is the position (Forms 09, 10, 14) or the asset type
// (Form 08); unused elsewhere.
struct Amount {
  const char* kantor;
  const char* kode;
  // Written as deskripsi in Forms 09, 10 and 14 and as the collateral address in Form 07; Forms 05
  // and 08 do not store it.
  const char* uraian;
  double jumlah;
};

// All input for one reporting month. Months() fills it by position, so a field added or moved here
// needs the same change in both initializers there.
struct Month {
  const char* tanggal;
  const char* periode;
  const char* prefix;
  std::vector<ReviewLoan> loans;
  std::vector<Simpanan> tabungan, deposito;
  std::vector<Amount> penempatan, ayda, aset, aset_lain, liab_segera, liab_lain;
  // Neraca and FillReport read both maps with at(), which throws when an office is absent, so each
  // branch needs an entry in each map. Total assets is a given figure and cash is worked out from
  // it.
  std::map<std::string, double> total_aset, laba;  // per branch office
};

// Builds the data once, on the first call, and then hands out the same read-only vector. The lists
// declared before the months are copied into both of them, so fixed assets, other assets and the
// two liability lists do not change between months; loans, savings, deposits, placements, total
// assets and profit do.
const std::vector<Month>& Months() {
  // clang-format off
  static const std::vector<Amount> aset = {
      {"001", "150", "Gedung Kantor", 90000}, {"001", "250", "Inventaris Kantor", 15000}, {"002", "110", "Tanah", 10000}};
  // These amounts enter the balance sheet under position 1299000000, whatever code the detail row
  // has: 10,000 for office 001 and 5,000 for 002.
  static const std::vector<Amount> aset_lain = {{"001", "1299010000", "Biaya Dibayar di Muka", 10000},
                                                {"002", "1299010000", "Biaya Dibayar di Muka", 5000}};
  static const std::vector<Amount> segera = {{"001", "2101010000", "Kewajiban Segera Lainnya", 20000},
                                             {"002", "2101010000", "Kewajiban Segera Lainnya", 5000}};
  // Kept at the head office only, as many banks do; the last row has no
  // position and belongs to no balance-sheet figure.
  static const std::vector<Amount> lain = {{"001", "2299010000", "Pendapatan Diterima di Muka", 18000},
                                           {"001", "2299020000", "Titipan Lainnya", 12000},
                                           {"001", "", "Catatan tanpa pos", 7777}};
  // The earlier month comes first. Between the two, KRD002 goes from quality 2 to 3 while its
  // reserve rises from 1,600 to 15,000, and KRD004 goes from 3 to 4, which gives a month-on-month
  // comparison something to show. An office without rows in a list, such as 002 in the collateral
  // list, simply sums to zero.
  static const std::vector<Month> months = {
      {kReviewTanggalLalu,
       "202401",
       kReviewPrefixLalu,
       {{"001", "KRD001", "CIF001", "1", 300000, 3000, 900},
        {"001", "KRD002", "CIF002", "2", 160000, 1600, 400},
        {"002", "KRD003", "CIF003", "1", 150000, 1500, 600},
        {"002", "KRD004", "CIF004", "3", 55000, 11000, 0}},
       {{"001", "TAB001", "CIF001", 280000}, {"002", "TAB002", "CIF003", 120000}},
       {{"001", "DEP001", "CIF002", 190000}, {"002", "DEP002", "CIF004", 80000}},
       {{"001", "", "Giro BRI", 100000}, {"002", "", "Tabungan BPD", 20000}},
       {{"001", "", "Tanah Jl. Demo 5", 40000}},
       aset,
       aset_lain,
       segera,
       lain,
       {{"001", 750000}, {"002", 250000}},
       {{"001", 30000}, {"002", 20000}}},
      {kReviewTanggalIni,
       "202402",
       kReviewPrefixIni,
       {{"001", "KRD001", "CIF001", "1", 400000, 4000, 1000},
        {"001", "KRD002", "CIF002", "3", 150000, 15000, 500},
        {"002", "KRD003", "CIF003", "1", 200000, 2000, 700},
        {"002", "KRD004", "CIF004", "4", 50000, 25000, 0}},
       {{"001", "TAB001", "CIF001", 300000}, {"002", "TAB002", "CIF003", 150000}},
       {{"001", "DEP001", "CIF002", 200000}, {"002", "DEP002", "CIF004", 100000}},
       {{"001", "", "Giro BRI", 120000}, {"002", "", "Tabungan BPD", 30000}},
       {{"001", "", "Tanah Jl. Demo 5", 40000}},
       aset,
       aset_lain,
       segera,
       lain,
       {{"001", 890000}, {"002", 360000}},
       {{"001", 55000}, {"002", 45000}}},
  };
  // clang-format on
  return months;
}

// Asks the server for the connection's default database. DATABASE() is NULL when none is selected,
// and that is turned into an error, because the caller builds the name of the report database from
// the result.
Result<std::string> CurrentDatabase(Executor& db) {
  auto row = db.QueryRow("SELECT DATABASE()");
  if (!row) return Fail(fmt::Errorf("demobank: %w", row.error()));
  if (!*row || (**row)[0].IsNull()) return Fail("demobank: koneksi tanpa database utama");
  return (**row)[0].Text();
}

// Adds up one office's amounts; no matching row gives 0. With positions_only, rows whose kode is
// the empty string are left out: office 001's other liabilities come to 18,000 + 12,000 = 30,000
// without the 7,777 note. The test reads the first character of kode, so kode must never be a null
// pointer.
double Sum(const std::vector<Amount>& rows, const std::string& kantor, bool positions_only = false) {
  double s = 0;
  for (const auto& a : rows)
    if (a.kantor == kantor && (!positions_only || *a.kode)) s += a.jumlah;
  return s;
}

// One balance-sheet line. CreateMappingData borrows the type for a code and a description only and
// leaves jumlah at 0.
struct ReviewPosition {
  const char* sandi_pos;
  const char* deskripsi;
  double jumlah;
};

// The balance sheet of one branch office, derived from its detail forms so that
// every cross-form rule holds: cash and paid-in capital close the totals.
std::vector<ReviewPosition> Neraca(const Month& m, const std::string& k) {
  // The office in k is a std::string, so the comparisons with the const char* fields below compare
  // text, not pointers.
  double kredit = 0, ckpn = 0, tabungan = 0, deposito = 0;
  for (const auto& l : m.loans)
    if (l.kantor == k) kredit += l.baki_debet, ckpn += l.ckpn;
  for (const auto& s : m.tabungan)
    if (s.kantor == k) tabungan += s.nominal;
  for (const auto& s : m.deposito)
    if (s.kantor == k) deposito += s.nominal;
  // Only asset types 100 to 199 count as fixed assets here: 150 / 100 is 1, while 250 / 100 is 2.
  // Office 001 therefore shows 90,000 and not 105,000, although Form 08 lists both rows. The
  // office is tested first, so stoi, which throws on text that is not a number, sees only this
  // office's codes.
  double tetap = 0;
  for (const auto& a : m.aset)
    if (a.kantor == k && std::stoi(a.kode) / 100 == 1) tetap += a.jumlah;
  const double penempatan = Sum(m.penempatan, k), ayda = Sum(m.ayda, k), aset_lain = Sum(m.aset_lain, k);
  const double segera = Sum(m.liab_segera, k), lain = Sum(m.liab_lain, k, true);
  const double total = m.total_aset.at(k), laba = m.laba.at(k);
  // Cash is what remains of total assets after the other assets, with loans taken net of their
  // reserve. January, office 001: 750,000 - (460,000 - 4,600 + 100,000 + 40,000 + 90,000 + 10,000)
  // = 54,600. A larger detail amount lowers cash, so total_aset must be raised with it to keep
  // cash from going negative.
  const double kas = total - (kredit - ckpn + penempatan + ayda + tetap + aset_lain);
  const double liabilitas = tabungan + deposito + segera + lain;
  // The reserve is listed as a positive amount although it reduces assets. Equity is total assets
  // less liabilities, and paid-in capital is equity less profit: January, office 001, 750,000 -
  // 520,000 = 230,000, of which 200,000 is capital and 30,000 profit. The set and order of the
  // lines must be the same for each office, since FillReport adds the offices up by index.
  return {
      {"1000000000", "ASET", total},
      {"1101000000", "Kas", kas},
      {"1103010000", "Penempatan pada Bank Lain", penempatan},
      {"1104010100", "Kredit yang Diberikan", kredit},
      {"1104020000", "-/- Cadangan Kerugian Penurunan Nilai Kredit", ckpn},
      {"1201000000", "Agunan yang Diambil Alih", ayda},
      {"1202010000", "Aset Tetap", tetap},
      {"1299000000", "Aset Lain-lain", aset_lain},
      {"2000000000", "LIABILITAS", liabilitas},
      {"2101000000", "Liabilitas Segera", segera},
      {"2102010100", "Tabungan", tabungan},
      {"2102020100", "Deposito", deposito},
      {"2299000000", "Liabilitas Lain-lain", lain},
      {"3000000000", "EKUITAS", total - liabilitas},
      {"3101000000", "Modal Disetor", total - liabilitas - laba},
      {"3105020000", "Laba Tahun Berjalan", laba},
  };
}

// Adds one row to a form that is keyed by position code. The amount goes into both jumlah and
// saldo_nomin, and the account list kode_perk stays empty. The table name is pasted into the SQL
// as it comes, so callers pass it already quoted; the values are bound as parameters.
Status InsertLedger(Executor& db, const std::string& table, const std::string& kantor, const char* sandi_pos,
                    const char* deskripsi, double jumlah) {
  return Run(db,
             "INSERT INTO " + table +
                 " (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk, jumlah, saldo_nomin) "
                 "VALUES ('D01', ?, ?, ?, '', ?, ?)",
             {kantor, sandi_pos, deskripsi, jumlah, jumlah});
}

// Writes one month into its prefixed tables in database rep. The tables must exist and be empty,
// as CreateReviewReports leaves them, because this function only inserts. Office 000 gets rows in
// Forms 01 and 02 only; the detail forms hold branch rows.
Status FillReport(Executor& db, const std::string& rep, const Month& m) {
  auto t = [&](const char* base) { return database::Qualified(rep, std::string(m.prefix) + "_" + base); };
  const std::vector<std::string> branches = {"001", "002"};

  // The sheets are kept until all branches are done, because the consolidated rows are added up
  // from them.
  std::vector<std::vector<ReviewPosition>> per_office;
  for (const auto& k : branches) per_office.push_back(Neraca(m, k));
  for (size_t i = 0; i < branches.size(); ++i) {
    for (const auto& p : per_office[i])
      if (auto st = InsertLedger(db, t("lbi_2018_01"), branches[i], p.sandi_pos, p.deskripsi, p.jumlah); !st) return st;
  }
  // The consolidated office "000" is the sum of the branches.
  for (size_t j = 0; j < per_office[0].size(); ++j) {
    // Index j means the same position in each sheet. January cash, for example, is 54,600 + 22,500
    // = 77,100. As assets equal liabilities plus equity in each branch, they also do in the sum.
    double sum = 0;
    for (const auto& office : per_office) sum += office[j].jumlah;
    const auto& p = per_office[0][j];
    if (auto st = InsertLedger(db, t("lbi_2018_01"), "000", p.sandi_pos, p.deskripsi, sum); !st) return st;
  }
  // The profit written to Form 02 is the same map entry that Neraca puts in the balance sheet as
  // profit for the year, so the two forms agree per branch and in total.
  double laba_total = 0;
  for (const auto& k : branches) {
    laba_total += m.laba.at(k);
    if (auto st = InsertLedger(db, t("lbi_2018_02"), k, "3104040400", "Laba Bersih Setelah Pajak", m.laba.at(k)); !st)
      return st;
  }
  if (auto st = InsertLedger(db, t("lbi_2018_02"), "000", "3104040400", "Laba Bersih Setelah Pajak", laba_total); !st)
    return st;

  for (const auto& l : m.loans) {
    if (auto st = Run(db,
                      "INSERT INTO " + t("lbi_2018_06") +
                          " (flag_detail, sandi_kantor, no_rekening, nomor_cif, kualitas, baki_debet, "
                          "cad_kerugian_penurunan, pbyad) VALUES ('D01', ?, ?, ?, ?, ?, ?, ?)",
                      {l.kantor, l.rek, l.cif, l.kol, l.baki_debet, l.ckpn, l.pyad});
        !st)
      return st;
  }
  // Savings and deposits have the same row layout, so one loop fills both forms; the pairs hold
  // pointers to avoid copying the lists.
  for (const auto& [base, list] : {std::pair{"lbi_2018_11", &m.tabungan}, std::pair{"lbi_2018_12", &m.deposito}}) {
    for (const auto& s : *list) {
      if (auto st = Run(db,
                        "INSERT INTO " + t(base) +
                            " (flag_detail, sandi_kantor, no_rekening, nomor_cif, nominal) VALUES ('D01', ?, ?, ?, ?)",
                        {s.kantor, s.rek, s.cif, s.nominal});
          !st)
        return st;
    }
  }
  for (const auto& a : m.penempatan) {
    if (auto st =
            Run(db, "INSERT INTO " + t("lbi_2018_05") + " (flag_detail, sandi_kantor, jumlah) VALUES ('D01', ?, ?)",
                {a.kantor, a.jumlah});
        !st)
      return st;
  }
  for (const auto& a : m.ayda) {
    if (auto st = Run(db,
                      "INSERT INTO " + t("lbi_2018_07") +
                          " (flag_detail, sandi_kantor, alamat_agunan, jumlah) VALUES ('D01', ?, ?, ?)",
                      {a.kantor, a.uraian, a.jumlah});
        !st)
      return st;
  }
  // All asset types are written here, including type 250, which Neraca keeps out of its
  // fixed-asset line.
  for (const auto& a : m.aset) {
    if (auto st = Run(db,
                      "INSERT INTO " + t("lbi_2018_08") +
                          " (flag_detail, sandi_kantor, jenis_aset, biaya_perolehan) VALUES ('D01', ?, ?, ?)",
                      {a.kantor, a.kode, a.jumlah});
        !st)
      return st;
  }
  // The row without a position is inserted into Form 14 too, with an empty sandi_pos, so that
  // form's plain total for office 001 is 37,777 while the balance sheet shows 30,000.
  for (const auto& [base, list] : {std::pair{"lbi_2018_09", &m.aset_lain}, std::pair{"lbi_2018_10", &m.liab_segera},
                                   std::pair{"lbi_2018_14", &m.liab_lain}}) {
    for (const auto& a : *list)
      if (auto st = InsertLedger(db, t(base), a.kantor, a.kode, a.uraian, a.jumlah); !st) return st;
  }
  return {};
}

// The templates that are copied for each month. FillReport writes to each of these, so a form
// added there must be added here as well, or its insert finds no table.
const char* kReportTables[] = {"lbi_2018_01", "lbi_2018_02", "lbi_2018_05", "lbi_2018_06", "lbi_2018_07", "lbi_2018_08",
                               "lbi_2018_09", "lbi_2018_10", "lbi_2018_11", "lbi_2018_12", "lbi_2018_14"};

}  // namespace

// Creates the core tables where they are missing and stores both months as daily history and as
// dated snapshots. A rerun replaces the demo accounts' rows and leaves those of other accounts
// alone. REPLACE drops the whole old master row, so columns not named in the statement fall back
// to their defaults.
Status CreateReviewCore(Executor& main, const std::string& snapshot_db) {
  // clang-format off
  const char* ddl[] = {
      "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
      "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
      "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS tabung (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
      "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS deposito (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id VARCHAR(20), "
      "kode_kantor VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      // The history tables may exist already with fewer columns.
      "CREATE TABLE IF NOT EXISTS kredit_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tanggal DATE) DEFAULT CHARSET=utf8mb4",
      "ALTER TABLE kredit_history ADD COLUMN IF NOT EXISTS saldo_bank DECIMAL(20,2) DEFAULT 0, "
      "ADD COLUMN IF NOT EXISTS nilai_ckpn DECIMAL(20,2) DEFAULT 0, ADD COLUMN IF NOT EXISTS saldo_pyad DECIMAL(20,2) "
      "DEFAULT 0, ADD COLUMN IF NOT EXISTS kolektibilitas VARCHAR(2)",
      "CREATE TABLE IF NOT EXISTS tabung_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tanggal DATE) DEFAULT CHARSET=utf8mb4",
      "ALTER TABLE tabung_history ADD COLUMN IF NOT EXISTS saldo_akhir DECIMAL(20,2) DEFAULT 0",
      "CREATE TABLE IF NOT EXISTS deposito_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, no_rekening VARCHAR(30), "
      "tanggal DATE, saldo_akhir DECIMAL(20,2) DEFAULT 0) DEFAULT CHARSET=utf8mb4",
      "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
      "('001', 'KANTOR PUSAT', 'Jl. Merdeka 1', '001'), ('002', 'KANTOR CABANG SLEMAN', 'Jl. Kaliurang 9', '002')",
  };
  // clang-format on
  for (const char* s : ddl)
    if (auto st = Run(main, s); !st) return st;
  // The database must exist before the snapshot tables below can be created in it.
  if (!snapshot_db.empty())
    if (auto st = Run(main, "CREATE DATABASE IF NOT EXISTS " + database::Quote(snapshot_db)); !st) return st;

  for (const auto& m : Months()) {
    const std::string tanggal = m.tanggal;
    // Turns YYYY-MM-DD into the YYMMDD table suffix: 2024-01-31 gives 240131, hence kredit_240131.
    // The cuts are by position, so the date must keep its dashes and leading zeros.
    const std::string yymmdd = tanggal.substr(2, 2) + tanggal.substr(5, 2) + tanggal.substr(8, 2);
    // The empty name stands for the connection's own database. Snapshots are written there in any
    // case, and a second time to snapshot_db when one is given.
    std::vector<std::string> dbs{""};
    if (!snapshot_db.empty()) dbs.push_back(snapshot_db);
    auto snapshot = [&](const std::string& db, const std::string& master) {
      return db.empty() ? database::Quote(master + "_" + yymmdd) : database::Qualified(db, master + "_" + yymmdd);
    };
    for (const auto& db : dbs) {
      for (const std::string& sql :
           {"CREATE TABLE IF NOT EXISTS " + snapshot(db, "kredit") +
                " (no_rekening VARCHAR(30), saldo_bank DECIMAL(20,2), nilai_ckpn DECIMAL(20,2), saldo_pyad "
                "DECIMAL(20,2), kolektibilitas VARCHAR(2)) DEFAULT CHARSET=utf8mb4",
            "CREATE TABLE IF NOT EXISTS " + snapshot(db, "tabung") +
                " (no_rekening VARCHAR(30), saldo_akhir DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4",
            "CREATE TABLE IF NOT EXISTS " + snapshot(db, "deposito") +
                " (no_rekening VARCHAR(30), saldo_akhir DECIMAL(20,2)) DEFAULT CHARSET=utf8mb4"}) {
        if (auto st = Run(main, sql); !st) return st;
      }
    }
    for (const auto& l : m.loans) {
      if (auto st = Run(main, "REPLACE INTO kredit (no_rekening, nasabah_id, kode_kantor) VALUES (?, ?, ?)",
                        {l.rek, l.cif, l.kantor});
          !st)
        return st;
      // The history key is an auto-increment id, so a second insert for the same account and day
      // would be accepted as a duplicate. Deleting that day's row first keeps one row per account
      // and month end.
      if (auto st = Run(main, "DELETE FROM kredit_history WHERE no_rekening = ? AND tanggal = ?", {l.rek, tanggal});
          !st)
        return st;
      if (auto st = Run(main,
                        "INSERT INTO kredit_history (no_rekening, tanggal, saldo_bank, nilai_ckpn, saldo_pyad, "
                        "kolektibilitas) VALUES (?, ?, ?, ?, ?, ?)",
                        {l.rek, tanggal, l.baki_debet, l.ckpn, l.pyad, l.kol});
          !st)
        return st;
      for (const auto& db : dbs) {
        if (auto st = Run(main, "DELETE FROM " + snapshot(db, "kredit") + " WHERE no_rekening = ?", {l.rek}); !st)
          return st;
        if (auto st =
                Run(main,
                    "INSERT INTO " + snapshot(db, "kredit") +
                        " (no_rekening, saldo_bank, nilai_ckpn, saldo_pyad, kolektibilitas) VALUES (?, ?, ?, ?, ?)",
                    {l.rek, l.baki_debet, l.ckpn, l.pyad, l.kol});
            !st)
          return st;
      }
    }
    // The name in each pair serves as master table, as stem of the history table and as stem of
    // the snapshot, so the three must keep following the same naming.
    for (const auto& [master, list] :
         {std::pair{std::string("tabung"), &m.tabungan}, std::pair{std::string("deposito"), &m.deposito}}) {
      for (const auto& s : *list) {
        if (auto st = Run(main, "REPLACE INTO " + master + " (no_rekening, nasabah_id, kode_kantor) VALUES (?, ?, ?)",
                          {s.rek, s.cif, s.kantor});
            !st)
          return st;
        if (auto st =
                Run(main, "DELETE FROM " + master + "_history WHERE no_rekening = ? AND tanggal = ?", {s.rek, tanggal});
            !st)
          return st;
        if (auto st =
                Run(main, "INSERT INTO " + master + "_history (no_rekening, tanggal, saldo_akhir) VALUES (?, ?, ?)",
                    {s.rek, tanggal, s.nominal});
            !st)
          return st;
        for (const auto& db : dbs) {
          if (auto st = Run(main, "DELETE FROM " + snapshot(db, master) + " WHERE no_rekening = ?", {s.rek}); !st)
            return st;
          if (auto st = Run(main, "INSERT INTO " + snapshot(db, master) + " (no_rekening, saldo_akhir) VALUES (?, ?)",
                            {s.rek, s.nominal});
              !st)
            return st;
        }
      }
    }
  }
  return {};
}

// Rebuilds the report tables of both months in a database named after the main one plus
// _pelaporan, then registers each month in status_pelaporan. The lbi_2018 templates and
// status_pelaporan must already exist in the main database.
Status CreateReviewReports(Executor& main) {
  auto main_name = CurrentDatabase(main);
  if (!main_name) return Fail(main_name.error());
  const std::string rep = *main_name + "_pelaporan";
  if (auto st = Run(main, "CREATE DATABASE IF NOT EXISTS " + database::Quote(rep)); !st) return st;
  for (const auto& m : Months()) {
    for (const char* base : kReportTables) {
      std::string target = database::Qualified(rep, std::string(m.prefix) + "_" + base);
      // Dropping first means a rerun starts from empty tables and picks up columns since added to
      // the template. CREATE TABLE ... LIKE copies columns and indexes but no rows. Anything
      // edited by hand in these tables is lost.
      if (auto st = Run(main, "DROP TABLE IF EXISTS " + target); !st) return st;
      if (auto st = Run(main, "CREATE TABLE " + target + " LIKE " + database::Qualified(*main_name, base)); !st)
        return st;
    }
    if (auto st = FillReport(main, rep, m); !st) return st;
    std::string periode = m.periode;
    // The month is registered only after its tables are filled, so a failed fill adds no status
    // entry. IGNORE lets an existing entry with the same unique key stand unchanged. The period
    // 202401 is split into year 2024 and month 01.
    if (auto st = Run(main,
                      "INSERT IGNORE INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, "
                      "jenis_pelaporan, prefix_table, dibuat_oleh, tanggal_dibuat) VALUES ('LAPBUL', ?, ?, ?, ?, '0', "
                      "?, 'System', NOW())",
                      {"Laporan Bulanan " + periode + " - Pelaporan Rutin", periode, periode.substr(0, 4),
                       periode.substr(4, 2), m.prefix});
        !st)
      return st;
  }
  return {};
}

// Adds the mapping columns to two reference tables, which must exist, and then a few sample rows.
// Each row is inserted only when its key is not found, so a rerun makes no duplicates and keeps
// mappings changed in the meantime.
Status CreateMappingData(Executor& main) {
  for (const char* s : {
           "ALTER TABLE lbi_2018_00_15 ADD COLUMN IF NOT EXISTS jenis_transaksi VARCHAR(100) DEFAULT NULL, "
           "ADD COLUMN IF NOT EXISTS kode_trans_tab TEXT, ADD COLUMN IF NOT EXISTS kode_trans_dep TEXT",
           "ALTER TABLE lbi_2018_00_18 ADD COLUMN IF NOT EXISTS sandi_kantor VARCHAR(10) DEFAULT NULL, "
           "ADD COLUMN IF NOT EXISTS deskripsi VARCHAR(255) DEFAULT NULL, ADD COLUMN IF NOT EXISTS kode_perk TEXT",
       }) {
    if (auto st = Run(main, s); !st) return st;
  }
  struct Trans {
    const char* sandi;
    const char* jenis;
    const char* tab;
    const char* dep;
  };
  // The transaction codes are stored as one text per column, with several codes separated by
  // semicolons, as in 100;101.
  for (const Trans& t : {Trans{"1", "Penambahan", "100;101", "200"}, Trans{"2", "Penarikan", "110", "210;211"}}) {
    auto n =
        main.QueryRow("SELECT COUNT(*) FROM lbi_2018_00_15 WHERE sandi = ? AND jenis_transaksi = ?", t.sandi, t.jenis);
    if (!n) return Fail(fmt::Errorf("demobank: %w", n.error()));
    if (*n && (**n)[0].AsInt() > 0) continue;
    if (auto st =
            Run(main,
                "INSERT INTO lbi_2018_00_15 (flag_detail, sandi, jenis_transaksi, kode_trans_tab, kode_trans_dep) "
                "VALUES ('D01', ?, ?, ?, ?)",
                {t.sandi, t.jenis, t.tab, t.dep});
        !st)
      return st;
  }
  for (const ReviewPosition& p :
       {ReviewPosition{"0101000000", "Penerimaan bunga", 0}, ReviewPosition{"0102000000", "Pembayaran bunga", 0}}) {
    // The check looks at office 001 only, the office the insert uses; the same position under
    // another office does not prevent the insert.
    auto n =
        main.QueryRow("SELECT COUNT(*) FROM lbi_2018_00_18 WHERE sandi_pos = ? AND sandi_kantor = '001'", p.sandi_pos);
    if (!n) return Fail(fmt::Errorf("demobank: %w", n.error()));
    if (*n && (**n)[0].AsInt() > 0) continue;
    if (auto st = Run(main,
                      "INSERT INTO lbi_2018_00_18 (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk) "
                      "VALUES ('D01', '001', ?, ?, '')",
                      {p.sandi_pos, p.deskripsi});
        !st)
      return st;
  }
  return {};
}

}  // namespace tarvik::demobank
