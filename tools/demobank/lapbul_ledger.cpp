/*
 * Fills the demo bank's books and keeps them closed on three dates. CreateLapbulLedger creates the
 * tables, template rows and chart of accounts, then draws the balances of each office and date in
 * memory; the history and the journal are both written from that one set, which is why they agree.
 * LapbulBooks comes before it when wanted: it sums the detail tables into a LedgerBook that the
 * caller passes on in LedgerOptions. UseRegulatorPositions comes last, because it renames position
 * rows inserted under the short codes.
 */
#include "tools/demobank/lapbul_ledger.h"
#include "tools/demobank/table_ddl.h"

#include <algorithm>
#include <map>
#include <random>

#include "pkg/errors/format.h"
#include "pkg/utils/calendar.h"
#include "tools/demobank/lapbul_interbank.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

// Decides how CreateLapbulLedger draws a balance. Income and expense are multiplied by the months
// run so far, OffBalance gets no noise and moves by the same step on both sides, and Plug is not
// drawn but computed from all the others. Whether an amount counts as debit or credit comes from
// dk, not from the kind.
enum class Kind { Asset, Liability, Equity, Income, Expense, OffBalance, Plug };

// Balances are signed on the side given by dk, so a negative amount on a D account works as a
// credit. induk has to name an entry of kGroups; otherwise GroupBalances leaves the account out of
// the totals without an error.
struct LedgerAccount {
  const char* kode;
  const char* induk;
  const char* nama;
  const char* dk;  // side on which it grows
  Kind kind;
  // Multiples of 10, because drawing divides by 10 before it multiplies by the office's scale:
  // -64000000 at scale 13 gives exactly -83200000.
  int64_t base;  // typical balance; for income and expense one month's amount
};

// Signed balances as the core banking stores them: 10309 is a credit-side account
// among the assets and 10399 (allowance for losses) a debit-side account with a
// credit balance, so the balance sheet needs both a subtraction and deductions.
const std::vector<LedgerAccount>& LedgerChart() {
  // clang-format off
  static const std::vector<LedgerAccount> chart = {
      {"10101", "101", "Kas Besar", "D", Kind::Asset, 150000000},
      {"10201", "102", "Giro pada Bank Lain", "D", Kind::Asset, 300000000},
      {"10202", "102", "Tabungan pada Bank Lain", "D", Kind::Asset, 200000000},
      {"10301", "103", "Kredit Modal Kerja", "D", Kind::Asset, 2000000000},
      {"10302", "103", "Kredit Konsumsi", "D", Kind::Asset, 1200000000},
      {"10309", "103", "Pendapatan Bunga Ditangguhkan", "K", Kind::Asset, 15000000},
      {"10399", "103", "Cadangan Kerugian Penurunan Nilai", "D", Kind::Asset, -64000000},
      {"10601", "106", "Aset Lain-lain", "D", Kind::Asset, 80000000},
      {"10602", "106", "Biaya Dibayar di Muka Sewa Kantor Cabang", "D", Kind::Asset, 20000000},
      {"20101", "201", "Tabungan Umum", "K", Kind::Liability, 1500000000},
      {"20201", "202", "Deposito Berjangka", "K", Kind::Liability, 1400000000},
      {"20301", "203", "Kewajiban Segera", "K", Kind::Liability, 30000000},
      {"20302", "203", "Titipan Nasabah", "K", Kind::Liability, 40000000},
      {"30101", "3", "Modal Disetor", "K", Kind::Equity, 500000000},
      {"30201", "3", "Saldo Laba", "K", Kind::Plug, 0},
      {"40101", "4", "Pendapatan Bunga Kredit", "K", Kind::Income, 60000000},
      {"40102", "4", "Pendapatan Operasional Lainnya", "K", Kind::Income, 5000000},
      {"50101", "5", "Beban Bunga Tabungan", "D", Kind::Expense, 25000000},
      {"50201", "5", "Beban Gaji", "D", Kind::Expense, 20000000},
      {"90101", "9", "Tagihan Komitmen", "D", Kind::OffBalance, 50000000},
      {"90201", "9", "Kewajiban Komitmen", "K", Kind::OffBalance, 50000000},
  };
  // clang-format on
  return chart;
}

// A total account; its balance is computed from the accounts below it and the journal never posts
// to it. An empty induk marks a top level, whose total is passed on to nothing.
struct Group {
  const char* kode;
  const char* induk;
  const char* nama;
  const char* dk;
};

// Children before their parents, so one pass sums every level.
// clang-format off
const Group kGroups[] = {
    {"101", "1", "KAS", "D"},
    {"102", "1", "PENEMPATAN PADA BANK LAIN", "D"},
    {"103", "1", "KREDIT", "D"},
    {"106", "1", "ASET LAINNYA", "D"},
    {"201", "2", "TABUNGAN", "K"},
    {"202", "2", "DEPOSITO", "K"},
    {"203", "2", "LIABILITAS LAIN", "K"},
    {"1", "", "ASET", "D"},
    {"2", "", "LIABILITAS", "K"},
    {"3", "", "EKUITAS", "K"},
    {"4", "", "PENDAPATAN", "K"},
    {"5", "", "BEBAN", "D"},
    {"9", "", "REKENING ADMINISTRATIF", "D"},
};
// clang-format on

// The balance of every group on its own side: a child growing on the other side
// counts against it (10309 among the assets, 90201 among the commitments).
std::map<std::string, int64_t> GroupBalances(const std::map<std::string, int64_t>& detail) {
  std::map<std::string, std::pair<int64_t, std::string>> sums;  // group -> (balance, side)
  for (const auto& g : kGroups) sums[g.kode] = {0, g.dk};
  // With the base amounts, group 103 comes to 2000000000 + 1200000000 - 15000000 - 64000000 =
  // 3121000000. Account 10309 is taken off because its side is K, while 10399 is added as the
  // negative amount it holds. A parent that is not in the map, such as the empty one of the top
  // levels, is skipped.
  auto add = [&](const std::string& induk, int64_t v, const std::string& side) {
    auto it = sums.find(induk);
    if (it != sums.end()) it->second.first += side == it->second.second ? v : -v;
  };
  // The input must hold every account of the chart, the plug 30201 included, since at() throws on
  // an absent key.
  for (const auto& a : LedgerChart()) add(a.induk, detail.at(a.kode), a.dk);
  // A group passes its total on when its turn comes, so the total must be complete by then. A
  // deeper level added to kGroups has to stand before its own parent.
  for (const auto& g : kGroups) add(g.induk, sums[g.kode].first, g.dk);
  std::map<std::string, int64_t> out;
  for (const auto& [kode, v] : sums) out[kode] = v.first;
  return out;
}

struct TemplateRow {
  const char* table;
  const char* sandi_kantor;
  const char* sandi_pos;
  const char* deskripsi;
  // Stored exactly as written: accounts separated by semicolons, with a leading minus on those to
  // subtract. The uneven spaces and empty items, as in "40101; 40102;; -50101; -50201", are part
  // of the demo data.
  const char* kode_perk;
};

// Added to the positions of CreateTemplates and CreateLapbulData.
// clang-format off
const TemplateRow kTemplateRows[] = {
    {"lbi_2018_01", "", "1310000000", "-/- Pendapatan Bunga yang Ditangguhkan", "-10309"},
    {"lbi_2018_01", "", "1320000000", "-/- Cadangan Kerugian Penurunan Nilai", "10399"},
    {"lbi_2018_01", "", "1400000000", "Aset Lainnya", "10601; 10602;;"},
    {"lbi_2018_01", "", "2300000000", "Liabilitas Lainnya", "20301; 20302"},
    {"lbi_2018_01", "", "3200000000", "Saldo Laba", "30201"},
    {"lbi_2018_01", "", "3300000000", "Laba Tahun Berjalan", "40101; 40102;; -50101; -50201"},
    {"lbi_2018_02", "", "4200000000", "Pendapatan Operasional Lainnya", "40102"},
    {"lbi_2018_02", "", "3104040100", "Laba Tahun Berjalan", "40101;40102;-50101;-50201"},
    {"lbi_2018_09", "001", "1299990000", "Aset Lainnya - Lain-lain", "10601"},
    {"lbi_2018_14", "001", "2299990000", "Liabilitas Lainnya - Lain-lain", "20302"},
};
// clang-format on

Status AddTemplateRows(Executor& db) {
  // A row is recognised by position and office, where a null office equals an empty one. A row
  // found keeps its own description and account list, so an edit in kTemplateRows does not reach a
  // database that already has the position.
  for (const auto& r : kTemplateRows) {
    auto n = db.QueryRow(
        "SELECT COUNT(*) FROM " + database::Quote(r.table) + " WHERE sandi_pos = ? AND COALESCE(sandi_kantor, '') = ?",
        r.sandi_pos, r.sandi_kantor);
    if (!n) return Fail(fmt::Errorf("demobank: %w", n.error()));
    if (*n && (**n)[0].AsInt() > 0) continue;
    auto ins = db.Exec("INSERT INTO " + database::Quote(r.table) +
                           " (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk) VALUES ('D01', ?, ?, ?, ?)",
                       r.sandi_kantor, r.sandi_pos, r.deskripsi, r.kode_perk);
    if (!ins) return Fail(fmt::Errorf("demobank: %s: %w", r.table, ins.error()));
  }

  // Cash flow and ratio forms: the columns their computations fill.
  for (const char* ddl : {
           "ALTER TABLE lbi_2018_00_18 ADD COLUMN IF NOT EXISTS kode_perk TEXT, "
           "ADD COLUMN IF NOT EXISTS jumlah_tahun_sebelumnya DECIMAL(22,2) DEFAULT 0",
           "ALTER TABLE lbi_2018_00_8 ADD COLUMN IF NOT EXISTS nilai_rasio DECIMAL(22,4) DEFAULT 0",
           "CREATE TABLE IF NOT EXISTS ratio_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, tanggal DATE, "
           "kode_ratio VARCHAR(20), nilai_ratio DECIMAL(20,4), KEY idx_tgl (tanggal)) DEFAULT CHARSET=utf8mb4",
       }) {
    // The columns have to exist before the rows below are inserted, because those inserts name
    // kode_perk on lbi_2018_00_18.
    if (auto st = Run(db, ddl); !st) return st;
  }
  // An empty kode_perk and a null one differ: the empty text is stored as a list without accounts,
  // while null leaves the column out of the INSERT, as the ratio form is not given that column
  // here.
  struct Pos {
    const char* table;
    const char* sandi_pos;
    const char* kode_perk;
  };
  // clang-format off
  const Pos extra[] = {
      {"lbi_2018_00_18", "100", "40101; 40102;; -50101; -50201"},
      {"lbi_2018_00_18", "200", "10101"},
      {"lbi_2018_00_18", "300", ""},
      {"lbi_2018_00_8", "0101", nullptr},
      {"lbi_2018_00_8", "0102", nullptr},
      {"lbi_2018_00_8", "0103", nullptr},
  };
  // clang-format on
  for (const auto& p : extra) {
    // These rows are looked up by position alone, since their INSERT sets no office.
    auto n = db.QueryRow("SELECT COUNT(*) FROM " + database::Quote(p.table) + " WHERE sandi_pos = ?", p.sandi_pos);
    if (!n) return Fail(fmt::Errorf("demobank: %w", n.error()));
    if (*n && (**n)[0].AsInt() > 0) continue;
    Result<database::ExecResult> ins =
        p.kode_perk ? db.Exec("INSERT INTO " + database::Quote(p.table) +
                                  " (flag_detail, sandi_pos, kode_perk) VALUES ('D01', ?, ?)",
                              p.sandi_pos, p.kode_perk)
                    : db.Exec("INSERT INTO " + database::Quote(p.table) + " (flag_detail, sandi_pos) VALUES ('D01', ?)",
                              p.sandi_pos);
    if (!ins) return Fail(fmt::Errorf("demobank: %s: %w", p.table, ins.error()));
  }
  return {};
}

// The demo's short position codes in the regulator's numbering, for every line
// that a cross-form rule, the summary or the update-data phase reads; the
// update-data phase rolls the profit and loss up from the sub-positions of its
// lists (4100000000 from 4101010302 …), so income and expenses move there. Kas,
// which nothing reads by position, keeps its short code, and so does the
// deferred interest (1310000000): account 10309 is no loan's deferred interest,
// and on the regulator's line the update-data phase would book it into Form 06.
// Forms 09, 10 and 14 break down their Form 01 lines: other assets, immediate
// and other liabilities.
struct Recode {
  const char* table;
  const char* kantor;     // "" the position rows, "001" the head office's rows
  const char* from;       // null: a row added
  const char* sandi_pos;  // null: the row removed
  const char* deskripsi;
  // Given where a line's accounts change along with its code. The old 2300000000 held 20301 and
  // 20302; its successor 2299000000 keeps 20302 and the added 2101000000 takes 20301, so the two
  // lines together still carry the same sum.
  const char* kode_perk;  // null: kept
};

// clang-format off
const Recode kRegulatorPositions[] = {
    {"lbi_2018_01", "", "1200000000", "1103010000", "Penempatan pada Bank Lain", nullptr},
    {"lbi_2018_01", "", "1300000000", "1104010100", "Kredit yang Diberikan - Baki Debet", nullptr},
    {"lbi_2018_01", "", "1320000000", "1104020000", "-/- Cadangan Kerugian Penurunan Nilai Kredit", nullptr},
    {"lbi_2018_01", "", "1400000000", "1299000000", "Aset Lain-lain", nullptr},
    {"lbi_2018_01", "", "2100000000", "2102010100", "Tabungan", nullptr},
    {"lbi_2018_01", "", "2200000000", "2102020100", "Deposito", nullptr},
    {"lbi_2018_01", "", "2300000000", "2299000000", "Liabilitas Lain-lain", "20302"},
    {"lbi_2018_01", "", nullptr, "2101000000", "Liabilitas Segera", "20301"},
    {"lbi_2018_01", "", "3100000000", "3101000000", "Modal Disetor", nullptr},
    {"lbi_2018_01", "", "3200000000", "3105010000", "Saldo Laba Tahun-tahun Lalu", nullptr},
    {"lbi_2018_01", "", "3300000000", "3105020000", "Laba Tahun Berjalan", nullptr},
    {"lbi_2018_02", "", "4100000000", "4101010302", "Pendapatan Bunga Kredit yang Diberikan", nullptr},
    {"lbi_2018_02", "", "4200000000", "4102990000", "Pendapatan Operasional Lainnya", nullptr},
    {"lbi_2018_02", "", "5100000000", "5101010100", "Beban Bunga Tabungan", nullptr},
    {"lbi_2018_02", "", "5200000000", "5103010000", "Beban Tenaga Kerja", nullptr},
    {"lbi_2018_02", "", "3104040100", "3104040400", "Laba (Rugi) Bersih Setelah Pajak", nullptr},
    {"lbi_2018_02", "", nullptr, "4100000000", "PENDAPATAN OPERASIONAL", ""},
    {"lbi_2018_02", "", nullptr, "5100000000", "BEBAN OPERASIONAL", ""},
    {"lbi_2018_02", "", nullptr, "3104040100", "Laba (Rugi) Operasional", ""},
    {"lbi_2018_02", "", nullptr, "3104040200", "Laba (Rugi) Non Operasional", ""},
    {"lbi_2018_02", "", nullptr, "3104040300", "Laba (Rugi) Sebelum Pajak", ""},
    {"lbi_2018_09", "001", "9100000000", "1299010000", "Biaya Dibayar di Muka", "10602"},
    {"lbi_2018_09", "001", "9200000000", nullptr, nullptr, nullptr},
    {"lbi_2018_10", "001", "1010000000", "2101030000", "Liabilitas Segera Lainnya", "20301"},
    {"lbi_2018_10", "001", "1020000000", nullptr, nullptr, nullptr},
    {"lbi_2018_14", "001", "2010000000", nullptr, nullptr, nullptr},
};
// clang-format on

}  // namespace

// Adds the rows of five grouped queries per date into a map that starts with a zero for each
// office, date and account. The zeros matter: CreateLapbulLedger takes every entry as given, so an
// office without loans gets a loan balance of 0 instead of a drawn one.
Result<LedgerBook> LapbulBooks(Executor& db, const LedgerOptions& o) {
  const auto dates = LedgerDates(o);
  // Clamped just as in CreateLapbulLedger, so that both name the same offices: 1 becomes 2, and 20
  // becomes 9.
  const int offices = std::clamp(o.offices, 2, 9);
  LedgerBook book;
  for (int k = 0; k < offices; ++k)
    for (const auto& d : dates)
      for (const char* kode : {"10201", "10202", "10301", "10302", "10399", "20101", "20201"})
        book[{fmt::Sprintf("%03d", k + 1), d, kode}] = 0;

  // Each statement gives office, account and amount on the date bound first.
  const std::string loans =
      " FROM kredit_history h JOIN kredit b ON b.no_rekening = h.no_rekening JOIN nasabah c ON c.nasabah_id = "
      "b.nasabah_id JOIN app_kode_kantor d ON d.kode_kantor = b.kode_kantor JOIN kre_produk p ON p.kode_produk = "
      "b.kode_produk WHERE h.tanggal = ? AND h.baki_debet > 0 GROUP BY 1, 2";
  // Placements: each account's principal of its kind summed from its
  // transactions up to the date, placements with the bank itself left out.
  const std::string principal =
      "CASE WHEN b.jenis = '10' THEN a.giro_pokok WHEN b.jenis IN ('20', '25') THEN a.tab_pokok ELSE a.dep_pokok END";
  // Transaction codes 100 to 199 add and 200 to 299 take off: 500000 under 100 and 200000 under
  // 201 leave 300000. Each account is rounded and must be above 0 before the office is summed, so
  // an overdrawn one does not lower the total. The null tests keep a placement that has only one
  // of the two bank codes, because a comparison with null is not true in SQL; one with neither
  // code drops out.
  const std::string placements =
      "SELECT x.kode_kantor, IF(x.jenis = '10', '10201', '10202'), SUM(ROUND(x.v)) FROM (SELECT b.kode_kantor, "
      "b.jenis, SUM(CASE FLOOR(a.my_kode_trans / 100) WHEN 1 THEN " +
      principal + " WHEN 2 THEN -(" + principal +
      ") ELSE 0 END) AS v FROM abatrans a JOIN aba b ON b.no_rekening = a.no_rekening JOIN app_kode_kantor c ON "
      "c.kode_kantor = b.kode_kantor WHERE a.tgl_trans <= ? AND b.jenis IN ('10', '20', '25', '30', '35', '40') AND "
      "COALESCE(b.jenis_bank, '') <> '998' AND (b.sandi_bank <> ? OR (b.sandi_bank IS NULL AND b.sandi_bpr IS NOT "
      "NULL)) AND (b.sandi_bpr <> ? OR (b.sandi_bpr IS NULL AND b.sandi_bank IS NOT NULL)) GROUP BY a.no_rekening, "
      "b.kode_kantor, b.jenis) x WHERE ROUND(x.v) > 0 GROUP BY 1, 2";
  // clang-format off
  const std::string statements[] = {
      placements,
      "SELECT b.kode_kantor, IF(b.kode_produk = 'K02', '10302', '10301'), SUM(ROUND(h.baki_debet))" + loans,
      "SELECT b.kode_kantor, '10399', -SUM(GREATEST(0, ROUND(h.nilai_ckpn)))" + loans,
      "SELECT b.kode_kantor, '20101', SUM(ROUND(h.saldo_akhir)) FROM tabung_history h JOIN tabung b ON "
      "b.no_rekening = h.no_rekening JOIN app_kode_kantor d ON d.kode_kantor = b.kode_kantor AND d.sandi_cabang <> '' "
      "JOIN tab_produk p ON p.kode_produk = b.kode_produk WHERE h.tanggal = ? AND h.saldo_akhir > 0 GROUP BY 1, 2",
      "SELECT b.kode_kantor, '20201', SUM(ROUND(h.saldo_akhir)) FROM deposito_history h JOIN deposito b ON "
      "b.no_rekening = h.no_rekening JOIN nasabah c ON c.nasabah_id = b.nasabah_id JOIN app_kode_kantor d ON "
      "d.kode_kantor = b.kode_kantor WHERE h.tanggal = ? AND h.saldo_akhir > 0 GROUP BY 1, 2",
  };
  // clang-format on
  for (const auto& d : dates) {
    for (const auto& sql : statements) {
      std::vector<Param> args{d};
      // The placements query has three marks: the date, then the bank's own code once for
      // sandi_bank and once for sandi_bpr. The other queries take the date alone.
      if (sql == placements) args.insert(args.end(), {kDemoSandiBank, kDemoSandiBank});
      auto rows = db.QueryV(sql, args);
      if (!rows) return Fail(fmt::Errorf("demobank: buku rincian %s: %w", d, rows.error()));
      for (const auto& r : *rows) {
        // Rows of an office outside the ledger, such as a generated branch B01, match no key and
        // are left out.
        auto it = book.find({r[0].Text(), d, r[1].Text()});
        // The hand-checked loans of CreateLapbulLoans alone, when in kredit_history on this date,
        // give office 001 60000000 + 60000000 = 120000000 on 10301 and -(1200000 + 30000000) =
        // -31200000 on 10399. Each loan is rounded before the sum, so the 0.4 on one impairment is
        // gone.
        if (it != book.end()) it->second += r[2].AsInt();
      }
    }
  }
  return book;
}

// An entry with both codes renames a row, one without from adds a row, and one without sandi_pos
// removes a row. List order matters where a code is vacated and used again: 3104040100 must be
// renamed to 3104040400 before the new 3104040100 is added, or the addition would find the old row
// and be skipped.
Status UseRegulatorPositions(Executor& db) {
  for (const auto& r : kRegulatorPositions) {
    const std::string table = database::Quote(r.table);
    const std::string where = " WHERE sandi_pos = ? AND COALESCE(sandi_kantor, '') = ?";
    // The test looks for the new code, not the old one. On a second run 4100000000 exists again as
    // a head row, and without the test it would be renamed to 4101010302 as if it were the short
    // code.
    if (r.sandi_pos) {
      // Done already: the line is there (a head row added where a renamed row was).
      auto n = db.QueryRow("SELECT COUNT(*) FROM " + table + where, r.sandi_pos, r.kantor);
      if (!n) return Fail(fmt::Errorf("demobank: %w", n.error()));
      if (*n && (**n)[0].AsInt() > 0) continue;
    }
    Result<database::ExecResult> done = database::ExecResult{};
    if (r.from && !r.sandi_pos) {
      // Deleting a row that is already gone succeeds and changes nothing, so removals need no test
      // beforehand.
      done = db.Exec("DELETE FROM " + table + where, r.from, r.kantor);
    } else if (r.from) {
      // Arguments follow the order of the marks: new code and description, the account list if
      // there is one, and last the two values of the condition. When no row has the old code, the
      // update changes nothing and still counts as success.
      std::string sql = "UPDATE " + table + " SET sandi_pos = ?, deskripsi = ?";
      std::vector<Param> args{r.sandi_pos, r.deskripsi};
      if (r.kode_perk) {
        sql += ", kode_perk = ?";
        args.emplace_back(r.kode_perk);
      }
      args.insert(args.end(), {r.from, r.kantor});
      done = db.ExecV(sql + where, args);
    } else {
      done = db.Exec("INSERT INTO " + table +
                         " (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk) VALUES ('D01', ?, ?, ?, ?)",
                     r.kantor, r.sandi_pos, r.deskripsi, r.kode_perk);
    }
    if (!done) return Fail(fmt::Errorf("demobank: %s: %w", r.table, done.error()));
  }
  return {};
}

// For 202401 the dates are 2023-12-31, 2024-01-31 and 2024-02-29; for 202312 they are 2022-12-31,
// 2023-12-31 and 2024-01-31, the month after December falling in the next year. The period must be
// six digits, since std::stoi throws on text that is no number.
std::vector<std::string> LedgerDates(const LedgerOptions& o) {
  int y = std::stoi(o.first_periode.substr(0, 4)), m = std::stoi(o.first_periode.substr(4, 2));
  int y2 = m == 12 ? y + 1 : y, m2 = m == 12 ? 1 : m + 1;
  return {fmt::Sprintf("%04d-12-31", y - 1), fmt::Sprintf("%04d-%02d-%02d", y, m, utils::DaysInMonth(y, m)),
          fmt::Sprintf("%04d-%02d-%02d", y2, m2, utils::DaysInMonth(y2, m2))};
}

Status CreateLapbulLedger(Executor& db, const LedgerOptions& o) {
  // Checked before anything is created, because LedgerDates cuts the year and month out by
  // position.
  if (o.first_periode.size() != 6) return Fail("demobank: first_periode harus YYYYMM");
  for (const char* ddl : {
           "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
           "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
           "CREATE TABLE IF NOT EXISTS perkiraan (kode_perk VARCHAR(20) NOT NULL PRIMARY KEY, kode_induk VARCHAR(20), "
           "nama_perk VARCHAR(100), type_perk VARCHAR(20), g_or_d CHAR(1), d_or_k CHAR(1)) DEFAULT CHARSET=utf8mb4",
           "CREATE TABLE IF NOT EXISTS acc_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
           "kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), tanggal DATE, KEY idx_tgl (tanggal, kode_kantor, "
           "kode_perk)) DEFAULT CHARSET=utf8mb4",
           "CREATE TABLE IF NOT EXISTS transaksi_master (trans_id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor "
           "VARCHAR(5), tgl_trans DATE, kode_jurnal VARCHAR(10), KEY idx_tgl (tgl_trans)) DEFAULT CHARSET=utf8mb4",
           "CREATE TABLE IF NOT EXISTS transaksi_detail (id BIGINT AUTO_INCREMENT PRIMARY KEY, master_id BIGINT, "
           "kode_perk VARCHAR(20), debet DECIMAL(20,2) DEFAULT 0, kredit DECIMAL(20,2) DEFAULT 0, KEY idx_master "
           "(master_id)) DEFAULT CHARSET=utf8mb4",
       }) {
    if (auto st = Run(db, ddl); !st) return st;
  }
  if (auto st = AddTemplateRows(db); !st) return st;

  const int offices = std::clamp(o.offices, 2, 9);
  std::vector<std::string> codes;
  for (int k = 0; k < offices; ++k) codes.push_back(fmt::Sprintf("%03d", k + 1));
  for (int k = 0; k < offices; ++k) {
    // An office already listed keeps its name and address. CreateLapbulLoans also inserts 001 and
    // 002 this way, so whichever runs first decides what they are called.
    auto r = db.Exec(
        "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES (?, ?, ?, "
        "?)",
        codes[k], k == 0 ? std::string("KANTOR PUSAT") : fmt::Sprintf("KANTOR CABANG %d", k),
        fmt::Sprintf("Jl. Buku Besar No. %d", k + 1), codes[k]);
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  for (const auto& g : kGroups) {
    auto r = db.Exec(
        "INSERT IGNORE INTO perkiraan (kode_perk, kode_induk, nama_perk, type_perk, g_or_d, d_or_k) "
        "VALUES (?, ?, ?, '', 'G', ?)",
        g.kode, g.induk, g.nama, g.dk);
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  for (const auto& a : LedgerChart()) {
    // Only detail accounts of income and expense carry a type; their groups 4 and 5 are stored
    // with an empty one.
    const char* type = a.kind == Kind::Income ? "PENDAPATAN" : (a.kind == Kind::Expense ? "BIAYA" : "");
    auto r = db.Exec(
        "INSERT IGNORE INTO perkiraan (kode_perk, kode_induk, nama_perk, type_perk, g_or_d, d_or_k) "
        "VALUES (?, ?, ?, ?, 'D', ?)",
        a.kode, a.induk, a.nama, type, a.dk);
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }

  const auto dates = LedgerDates(o);
  // The first date of the head office stands for the whole ledger. Once it has a balance, the
  // history, journal and ratios are all left alone, so another seed or book has no effect on a
  // filled database.
  auto have = db.QueryRow("SELECT COUNT(*) FROM acc_history WHERE tanggal = ? AND kode_kantor = '001'", dates[0]);
  if (!have) return Fail(fmt::Errorf("demobank: %w", have.error()));
  if (*have && (**have)[0].AsInt() > 0) return {};

  // Balances per office and date; income and expense run from January, so the
  // year end holds twelve months and the month ends their months so far.
  std::mt19937 rng(o.seed);
  const int first_month = std::stoi(o.first_periode.substr(4, 2));
  // Months of income and expense contained in each date's balance: 12, 1, 2 for a first period of
  // January, and 12, 12, 1 for December, where the last date starts a new year.
  const int months[] = {12, first_month, first_month == 12 ? 1 : first_month + 1};
  const auto& chart = LedgerChart();
  // Indexed by office, date and account. All dates are settled in memory before the first row is
  // written, because the journal subtracts the balance of the date before.
  std::vector<std::vector<std::map<std::string, int64_t>>> saldo(offices,
                                                                 std::vector<std::map<std::string, int64_t>>(3));
  for (int k = 0; k < offices; ++k) {
    for (int t = 0; t < 3; ++t) {
      auto& s = saldo[k][t];
      // Signed totals of the two sides. With one month's base amounts and the equal commitments
      // left aside, office 001 has 3931000000 debit and 3550000000 credit, so retained earnings
      // become 381000000.
      int64_t debit = 0, credit = 0;
      for (const auto& a : chart) {
        if (a.kind == Kind::Plug) continue;
        int64_t scale = 10 + 3 * k;  // a bigger office is worth more
        // Office 001 gets the base amount, 002 gets 1.3 times and 003 gets 1.6 times of it: cash
        // of 150000000 becomes 240000000 in the third office.
        int64_t v = a.base / 10 * scale;
        if (a.kind == Kind::Income || a.kind == Kind::Expense) v *= months[t];
        // Between 1000 and 900999. A number is drawn for OffBalance accounts too, even though it
        // is then set to 0.
        int64_t noise = static_cast<int64_t>(rng() % 900000) + 1000;
        if (a.kind == Kind::OffBalance) noise = 0;  // commitments come in equal pairs
        // Noise moves a balance away from zero, so the negative allowance 10399 stays negative.
        v += v < 0 ? -noise : noise;
        // The same step on both commitment accounts keeps them equal yet different at each date:
        // 50001000, 50002000 and 50003000 in office 001.
        if (a.kind == Kind::OffBalance) v += 1000 * (t + 1);
        s[a.kode] = v;
        (std::string(a.dk) == "D" ? debit : credit) += v;
      }
      // Retained earnings close the books: debit side equals credit side.
      s["30201"] = debit - credit;
      // Given balances replace drawn ones; cash takes the difference.
      int64_t moved = 0;  // debit minus credit that the given balances add
      // Runs after retained earnings are set, so these changes do not flow into equity.
      for (const auto& a : chart) {
        auto it = o.book.find({codes[k], dates[t], a.kode});
        if (it == o.book.end()) continue;
        const int64_t d = it->second - s[a.kode];
        // If savings are given 10000000 above the drawn amount, the credit side grows and moved
        // becomes -10000000; cash then rises by 10000000 and both sides match again.
        moved += std::string(a.dk) == "D" ? d : -d;
        s[a.kode] = it->second;
      }
      s["10101"] -= moved;
    }
  }

  std::vector<Param> hist;
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < offices; ++k) {
      for (const auto& a : chart) hist.insert(hist.end(), {codes[k], a.kode, saldo[k][t][a.kode], dates[t]});
      // The totals are computed from the final balances, after given amounts and cash have been
      // settled.
      for (const auto& [kode, v] : GroupBalances(saldo[k][t])) hist.insert(hist.end(), {codes[k], kode, v, dates[t]});
    }
  }
  const size_t per = 400;
  // hist is a flat list with four values per row, so the start advances by 1600 values for 400
  // rows. Nine offices make 3 x 9 x 34 = 918 rows, sent as 400, 400 and 118.
  for (size_t start = 0; start < hist.size(); start += per * 4) {
    size_t n = std::min(per, (hist.size() - start) / 4);
    std::string sql = "INSERT INTO acc_history (kode_kantor, kode_perk, saldo_akhir, tanggal) VALUES ";
    for (size_t i = 0; i < n; ++i) sql += i ? ",(?,?,?,?)" : "(?,?,?,?)";
    std::vector<Param> chunk(hist.begin() + start, hist.begin() + start + n * 4);
    if (auto r = db.ExecV(sql, chunk); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }

  // One balanced journal per office and date carrying the change since the date
  // before, so the journal summed up to a date gives that date's balances.
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < offices; ++k) {
      auto m = db.Exec("INSERT INTO transaksi_master (kode_kantor, tgl_trans, kode_jurnal) VALUES (?, ?, ?)", codes[k],
                       dates[t], t == 0 ? "SAW" : "UMUM");
      if (!m) return Fail(fmt::Errorf("demobank: %w", m.error()));
      // The detail lines refer to their journal by this generated key, so the master row has to be
      // inserted first.
      int64_t id = static_cast<int64_t>(m->last_insert_id);
      std::vector<Param> lines;
      for (const auto& a : chart) {
        // The first date has no predecessor and books its whole balance as an opening journal.
        int64_t delta = saldo[k][t][a.kode] - (t == 0 ? 0 : saldo[k][t - 1][a.kode]);
        if (delta == 0) continue;
        bool grows_debit = std::string(a.dk) == "D";
        // A rise goes to the account's own side and a fall to the other. The opening of 10399 at
        // about -64000000 is a fall on a D account, so it is booked as a positive credit.
        bool debit = (delta > 0) == grows_debit;
        int64_t amt = delta < 0 ? -delta : delta;
        lines.insert(lines.end(), {id, a.kode, debit ? amt : 0, debit ? 0 : amt});
      }
      // The drawn commitments differ by 1000 between dates, so a journal has lines even if the
      // other accounts did not move.
      std::string sql = "INSERT INTO transaksi_detail (master_id, kode_perk, debet, kredit) VALUES ";
      for (size_t i = 0; i < lines.size() / 4; ++i) sql += i ? ",(?,?,?,?)" : "(?,?,?,?)";
      if (auto r = db.ExecV(sql, lines); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
    }
  }

  // Ratios at every date but code 0103, so one position has none.
  for (size_t t = 0; t < dates.size(); ++t) {
    // Code 0101 rises over the dates as 25.5, 26.5, 27.5 and code 0102 falls as 2.75, 2.5, 2.25,
    // so a value taken from the wrong date shows.
    auto r =
        db.Exec("INSERT INTO ratio_history (tanggal, kode_ratio, nilai_ratio) VALUES (?, '0101', ?), (?, '0102', ?)",
                dates[t], 25.5 + static_cast<double>(t), dates[t], 2.75 - 0.25 * static_cast<double>(t));
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
