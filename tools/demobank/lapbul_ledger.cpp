#include "tools/demobank/lapbul_ledger.h"

#include <map>
#include <random>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

Status Run(Executor& db, const std::string& sql) {
  if (auto r = db.Exec(sql); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  return {};
}

enum class Kind { Asset, Liability, Equity, Income, Expense, OffBalance, Plug };

struct Account {
  const char* kode;
  const char* induk;
  const char* nama;
  const char* dk;  // side on which it grows
  Kind kind;
  int64_t base;  // typical balance; for income and expense one month's amount
};

// Signed balances as the core banking stores them: 10309 is a credit-side account
// among the assets and 10399 (allowance for losses) a debit-side account with a
// credit balance, so the balance sheet needs both a subtraction and deductions.
const std::vector<Account>& Chart() {
  static const std::vector<Account> chart = {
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
  return chart;
}

struct Group {
  const char* kode;
  const char* induk;
  const char* nama;
  const char* dk;
};

const Group kGroups[] = {
    {"101", "1", "KAS", "D"},
    {"102", "1", "PENEMPATAN PADA BANK LAIN", "D"},
    {"103", "1", "KREDIT", "D"},
    {"106", "1", "ASET LAINNYA", "D"},
    {"201", "2", "TABUNGAN", "K"},
    {"202", "2", "DEPOSITO", "K"},
    {"203", "2", "LIABILITAS LAIN", "K"},
    {"9", "", "REKENING ADMINISTRATIF", "D"},
};

struct TemplateRow {
  const char* table;
  const char* sandi_kantor;
  const char* sandi_pos;
  const char* deskripsi;
  const char* kode_perk;
};

// Added to the positions of CreateTemplates and CreateLapbulData.
const TemplateRow kTemplateRows[] = {
    {"lbi_2018_01", "", "1310000000", "-/- Pendapatan Bunga yang Ditangguhkan", "-10309"},
    {"lbi_2018_01", "", "1320000000", "-/- Cadangan Kerugian Penurunan Nilai", "10399"},
    {"lbi_2018_01", "", "1400000000", "Aset Lainnya", "10601; 10602;;"},
    {"lbi_2018_01", "", "2300000000", "Liabilitas Lainnya", "20301; 20302"},
    {"lbi_2018_01", "", "3200000000", "Saldo Laba", "30201"},
    {"lbi_2018_01", "", "3300000000", "Laba Tahun Berjalan", "40101; 40102;; -50101; -50201"},
    {"lbi_2018_02", "", "4200000000", "Pendapatan Operasional Lainnya", "40102"},
    {"lbi_2018_02", "", "3104040100", "Laba Tahun Berjalan", "40101;40102;-50101;-50201"},
    // The lines the update phase rolls the totals up from.
    {"lbi_2018_02", "", "4101010100", "Bunga Kontraktual - Kredit yang Diberikan", "40101"},
    {"lbi_2018_02", "", "4299000000", "Pendapatan Operasional Lainnya - Lainnya", "40102"},
    {"lbi_2018_02", "", "5101010000", "Beban Bunga Kontraktual - Tabungan", "50101"},
    {"lbi_2018_02", "", "5204010000", "Beban Tenaga Kerja - Gaji dan Upah", "50201"},
    {"lbi_2018_09", "001", "1299990000", "Aset Lainnya - Lain-lain", "10601"},
    {"lbi_2018_14", "001", "2299990000", "Liabilitas Lainnya - Lain-lain", "20302"},
};

int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

Status AddTemplateRows(Executor& db) {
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
    if (auto st = Run(db, ddl); !st) return st;
  }
  struct Pos {
    const char* table;
    const char* sandi_pos;
    const char* kode_perk;
  };
  const Pos extra[] = {
      {"lbi_2018_00_18", "100", "40101; 40102;; -50101; -50201"},
      {"lbi_2018_00_18", "200", "10101"},
      {"lbi_2018_00_18", "300", ""},
      {"lbi_2018_00_8", "0101", nullptr},
      {"lbi_2018_00_8", "0102", nullptr},
      {"lbi_2018_00_8", "0103", nullptr},
  };
  for (const auto& p : extra) {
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

}  // namespace

std::vector<std::string> LedgerDates(const LedgerOptions& o) {
  int y = std::stoi(o.first_periode.substr(0, 4)), m = std::stoi(o.first_periode.substr(4, 2));
  int y2 = m == 12 ? y + 1 : y, m2 = m == 12 ? 1 : m + 1;
  return {fmt::Sprintf("%04d-12-31", y - 1), fmt::Sprintf("%04d-%02d-%02d", y, m, DaysIn(y, m)),
          fmt::Sprintf("%04d-%02d-%02d", y2, m2, DaysIn(y2, m2))};
}

Status CreateLapbulLedger(Executor& db, const LedgerOptions& o) {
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

  const int offices = o.offices < 2 ? 2 : (o.offices > 3 ? 3 : o.offices);
  std::vector<std::string> codes;
  for (int k = 0; k < offices; ++k) codes.push_back(fmt::Sprintf("%03d", k + 1));
  for (int k = 0; k < offices; ++k) {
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
  for (const auto& a : Chart()) {
    const char* type = a.kind == Kind::Income ? "PENDAPATAN" : (a.kind == Kind::Expense ? "BIAYA" : "");
    auto r = db.Exec(
        "INSERT IGNORE INTO perkiraan (kode_perk, kode_induk, nama_perk, type_perk, g_or_d, d_or_k) "
        "VALUES (?, ?, ?, ?, 'D', ?)",
        a.kode, a.induk, a.nama, type, a.dk);
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }

  const auto dates = LedgerDates(o);
  auto have = db.QueryRow("SELECT COUNT(*) FROM acc_history WHERE tanggal = ? AND kode_kantor = '001'", dates[0]);
  if (!have) return Fail(fmt::Errorf("demobank: %w", have.error()));
  if (*have && (**have)[0].AsInt() > 0) return {};

  // Balances per office and date; income and expense run from January, so the
  // year end holds twelve months and the month ends their months so far.
  std::mt19937 rng(o.seed);
  const int first_month = std::stoi(o.first_periode.substr(4, 2));
  const int months[] = {12, first_month, first_month == 12 ? 1 : first_month + 1};
  const auto& chart = Chart();
  std::vector<std::vector<std::map<std::string, int64_t>>> saldo(offices,
                                                                 std::vector<std::map<std::string, int64_t>>(3));
  for (int k = 0; k < offices; ++k) {
    for (int t = 0; t < 3; ++t) {
      auto& s = saldo[k][t];
      int64_t debit = 0, credit = 0;
      for (const auto& a : chart) {
        if (a.kind == Kind::Plug) continue;
        int64_t scale = 10 + 3 * k;  // a bigger office is worth more
        int64_t v = a.base / 10 * scale;
        if (a.kind == Kind::Income || a.kind == Kind::Expense) v *= months[t];
        int64_t noise = static_cast<int64_t>(rng() % 900000) + 1000;
        if (a.kind == Kind::OffBalance) noise = 0;  // commitments come in equal pairs
        v += v < 0 ? -noise : noise;
        if (a.kind == Kind::OffBalance) v += 1000 * (t + 1);
        s[a.kode] = v;
        (std::string(a.dk) == "D" ? debit : credit) += v;
      }
      // Retained earnings close the books: debit side equals credit side.
      s["30201"] = debit - credit;
    }
  }

  std::vector<Param> hist;
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < offices; ++k) {
      for (const auto& a : chart) hist.insert(hist.end(), {codes[k], a.kode, saldo[k][t][a.kode], dates[t]});
    }
  }
  const size_t per = 400;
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
      int64_t id = static_cast<int64_t>(m->last_insert_id);
      std::vector<Param> lines;
      for (const auto& a : chart) {
        int64_t delta = saldo[k][t][a.kode] - (t == 0 ? 0 : saldo[k][t - 1][a.kode]);
        if (delta == 0) continue;
        bool grows_debit = std::string(a.dk) == "D";
        bool debit = (delta > 0) == grows_debit;
        int64_t amt = delta < 0 ? -delta : delta;
        lines.insert(lines.end(), {id, a.kode, debit ? amt : 0, debit ? 0 : amt});
      }
      std::string sql = "INSERT INTO transaksi_detail (master_id, kode_perk, debet, kredit) VALUES ";
      for (size_t i = 0; i < lines.size() / 4; ++i) sql += i ? ",(?,?,?,?)" : "(?,?,?,?)";
      if (auto r = db.ExecV(sql, lines); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
    }
  }

  // Ratios at every date but code 0103, so one position has none.
  for (size_t t = 0; t < dates.size(); ++t) {
    auto r =
        db.Exec("INSERT INTO ratio_history (tanggal, kode_ratio, nilai_ratio) VALUES (?, '0101', ?), (?, '0102', ?)",
                dates[t], 25.5 + static_cast<double>(t), dates[t], 2.75 - 0.25 * static_cast<double>(t));
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
