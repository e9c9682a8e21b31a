/*
 * Builds a small bank from one seeded random generator: offices, a chart of accounts, customers,
 * and a ledger whose journals and daily closing balances come from the same running totals.
 * CreateCore collects the rows in memory as flat value lists and writes each list with one
 * InsertValues call, whose number is the count of columns per row. Office codes and detail
 * accounts made early on are reused for the customers and the ledger. CreateSystem adds logins and
 * parameters on a second handle, and Create runs both in that order.
 */
#include "tools/demobank/demobank.h"
#include "tools/demobank/table_ddl.h"

#include <random>
#include <vector>

#include "pkg/errors/format.h"
#include "pkg/utils/civil_days.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

// One line of the chart. induk holds the kode of the group above it. Only detail accounts (type D)
// get journals and balances; groups just give the tree its shape.
struct Account {
  const char* kode;
  const char* induk;
  const char* nama;
  const char* type;  // G group, D detail
  const char* dk;    // side on which it grows
};

// A small chart of accounts in the usual BPR numbering.
const std::vector<Account>& Chart() {
  // clang-format off
  static const std::vector<Account> chart = {
      {"1", "", "AKTIVA", "G", "D"},
      {"101", "1", "KAS", "G", "D"},
      {"10101", "101", "Kas Besar", "D", "D"},
      {"102", "1", "PENEMPATAN PADA BANK LAIN", "G", "D"},
      {"10201", "102", "Giro pada Bank Lain", "D", "D"},
      {"10202", "102", "Tabungan pada Bank Lain", "D", "D"},
      {"103", "1", "KREDIT YANG DIBERIKAN", "G", "D"},
      {"10301", "103", "Kredit Modal Kerja", "D", "D"},
      {"10302", "103", "Kredit Konsumsi", "D", "D"},
      {"2", "", "PASIVA", "G", "K"},
      {"201", "2", "TABUNGAN", "G", "K"},
      {"20101", "201", "Tabungan Umum", "D", "K"},
      {"202", "2", "DEPOSITO", "G", "K"},
      {"20201", "202", "Deposito Berjangka", "D", "K"},
      {"3", "", "MODAL", "G", "K"},
      {"30101", "3", "Modal Disetor", "D", "K"},
      {"4", "", "PENDAPATAN", "G", "K"},
      {"40101", "4", "Pendapatan Bunga Kredit", "D", "K"},
      {"5", "", "BEBAN", "G", "D"},
      {"50101", "5", "Beban Bunga Tabungan", "D", "D"},
      {"50201", "5", "Beban Gaji", "D", "D"},
  };
  // clang-format on
  return chart;
}

// YYYY-MM-DD of the day z days after 1970-01-01.
std::string Date(int64_t z) {
  // The zero padding gives the fixed-width form that DATE columns read.
  auto c = utils::CivilFromDays(z);
  return fmt::Sprintf("%04d-%02d-%02d", static_cast<int>(c.year), static_cast<int>(c.month), static_cast<int>(c.day));
}

}  // namespace

Status CreateCore(Executor& db, const Options& o) {
  // All random values come from this one generator, so the order of the draws matters. Each
  // customer takes four draws before the opening balances take theirs, so another number of
  // customers, or one more draw up here, changes every ledger amount after it.
  std::mt19937 rng(o.seed);
  // clang-format off
  const char* ddl[] = {
      "CREATE TABLE IF NOT EXISTS app_kode_kantor (kode_kantor VARCHAR(5) NOT NULL PRIMARY KEY, "
      "nama_kantor VARCHAR(100), alamat_kantor VARCHAR(200), sandi_cabang VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS perkiraan (kode_perk VARCHAR(20) NOT NULL PRIMARY KEY, kode_induk VARCHAR(20), "
      "nama_perk VARCHAR(100), type_perk VARCHAR(20), g_or_d CHAR(1), d_or_k CHAR(1)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS acc_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
      "kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), tanggal DATE, KEY idx_tgl (tanggal, kode_kantor, kode_perk)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS transaksi_master (trans_id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
      "tgl_trans DATE, kode_jurnal VARCHAR(10), KEY idx_tgl (tgl_trans)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS transaksi_detail (id BIGINT AUTO_INCREMENT PRIMARY KEY, master_id BIGINT, "
      "kode_perk VARCHAR(20), debet DECIMAL(20,2) DEFAULT 0, kredit DECIMAL(20,2) DEFAULT 0, KEY idx_master (master_id)) "
      "DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah VARCHAR(100), "
      "alamat VARCHAR(200), jenis_debitur VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS aba (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nama_bank VARCHAR(100), "
      "no_alternatif VARCHAR(30), no_rekening_bank VARCHAR(30)) DEFAULT CHARSET=utf8mb4",
  };
  // clang-format on
  for (const char* s : ddl) {
    // IF NOT EXISTS leaves a table that is already there as it is, with whatever columns it has.
    if (auto r = Run(db, s); !r) return r;
  }
  // These tables get only their key columns and no rows here.
  if (o.gen2) {
    for (const char* s : {"CREATE TABLE IF NOT EXISTS kredit_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, "
                          "no_rekening VARCHAR(30), tanggal DATE) DEFAULT CHARSET=utf8mb4",
                          "CREATE TABLE IF NOT EXISTS tabung_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, "
                          "no_rekening VARCHAR(30), tanggal DATE) DEFAULT CHARSET=utf8mb4"}) {
      if (auto r = Run(db, s); !r) return r;
    }
  }

  // Offices: head office 001 and the branches.
  std::vector<Param> offices;
  // Kept in step with the office rows: customers and ledger pick their office from this list.
  std::vector<std::string> codes;
  // The bound is inclusive because the head office comes on top of o.offices. With 3 branches the
  // codes run from 001 to 004. For i = 2 the row is 003, KANTOR CABANG 2, Jl. Demo No. 3,
  // sandi_cabang 102, so the internal code and sandi_cabang differ for every branch.
  for (int i = 0; i <= o.offices; ++i) {
    std::string kode = fmt::Sprintf("%03d", i + 1);
    codes.push_back(kode);
    offices.insert(offices.end(), {kode, i == 0 ? std::string("KANTOR PUSAT") : fmt::Sprintf("KANTOR CABANG %d", i),
                                   fmt::Sprintf("Jl. Demo No. %d", i + 1), fmt::Sprintf("%03d", i == 0 ? 1 : 100 + i)});
  }
  // IGNORE keeps a row whose primary key is already there, so an office written earlier keeps its
  // name and sandi_cabang.
  if (auto r = InsertValues(
          db, "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang)", 4, offices);
      !r)
    return r;

  std::vector<Param> chart;
  // The six values follow the column list below: a.type goes to g_or_d, and type_perk gets the
  // blank.
  for (const auto& a : Chart()) chart.insert(chart.end(), {a.kode, a.induk, a.nama, "", a.type, a.dk});
  if (auto r = InsertValues(
          db, "INSERT IGNORE INTO perkiraan (kode_perk, kode_induk, nama_perk, type_perk, g_or_d, d_or_k)", 6, chart);
      !r)
    return r;

  // Customers.
  static const char* first[] = {"Budi", "Siti", "Agus", "Dewi", "Rudi", "Ani", "Joko", "Sri", "Made", "Wayan"};
  static const char* last[] = {"Santoso", "Rahayu", "Wijaya", "Lestari", "Hartono", "Susanti", "Pratama", "Utami"};
  std::vector<Param> cust;
  for (int i = 0; i < o.customers; ++i) {
    // Customers are dealt to the offices in turn, and the running number is unique across all of
    // them. With four offices, i = 5 gives office 002 and the id 002000006. About one customer in
    // five gets jenis_debitur 2.
    cust.insert(cust.end(), {fmt::Sprintf("%s%06d", codes[i % codes.size()], i + 1),
                             fmt::Sprintf("%s %s", first[rng() % 10], last[rng() % 8]),
                             fmt::Sprintf("Desa Demo RT %02d", static_cast<int>(rng() % 20) + 1),
                             (rng() % 5 == 0) ? std::string("2") : std::string("1")});
  }
  if (auto r =
          InsertValues(db, "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur)", 4, cust);
      !r)
    return r;

  // Two rows of four values each, in the order of the column list below.
  std::vector<Param> aba = {"ABA001", "BANK RAKYAT INDONESIA",   "0020301", "1234567890",
                            "ABA002", "BANK PEMBANGUNAN DAERAH", "1130101", "9876543210"};
  if (auto r =
          InsertValues(db, "INSERT IGNORE INTO aba (no_rekening, nama_bank, no_alternatif, no_rekening_bank)", 4, aba);
      !r)
    return r;

  // Daily journal and closing balances per office and detail account, walking
  // forward to the period end so balances are consistent with the journal.
  int ey = std::stoi(o.period_end.substr(0, 4)), em = std::stoi(o.period_end.substr(5, 2)),
      ed = std::stoi(o.period_end.substr(8, 2));
  // period_end has to be YYYY-MM-DD: year, month and day are cut out at fixed positions, and
  // std::stoi throws when a piece does not start with a number. As a day count, the date can be
  // stepped through without regard to month ends.
  int64_t end = utils::DaysFromCivil(ey, em, ed);
  // The pointers stay valid because Chart() returns a static vector that is never changed. The
  // position in this list is also the second index of saldo.
  std::vector<const Account*> details;
  for (const auto& a : Chart())
    if (std::string(a.type) == "D") details.push_back(&a);
  // Running balance per office and detail account, in hundredths and as an integer so that sums
  // stay exact. It is positive on the side on which the account grows (dk), for debit and credit
  // accounts alike.
  std::vector<std::vector<int64_t>> saldo(codes.size(), std::vector<int64_t>(details.size(), 0));
  for (size_t k = 0; k < codes.size(); ++k)
    for (size_t a = 0; a < details.size(); ++a) saldo[k][a] = static_cast<int64_t>(rng() % 500000000) * 100;

  std::vector<Param> hist;
  // The ids are given out here rather than by AUTO_INCREMENT, so the detail rows can name their
  // master before either is written. They start at 1 and go in with a plain INSERT, so
  // transaksi_master must not hold these ids yet; a second call fails on the primary key.
  int64_t transId = 0;
  std::vector<Param> masters, detailsRows;
  // Opening balances as one journal per office the day before the history starts,
  // so that the journal summed up to a date gives that date's closing balances.
  for (size_t k = 0; k < codes.size(); ++k) {
    ++transId;
    // With the defaults (62 days up to 2026-10-31) this is 2026-08-30, and the first closing
    // balances are those of 2026-08-31.
    masters.insert(masters.end(), {transId, codes[k], Date(end - o.days), "SAW"});
    for (size_t a = 0; a < details.size(); ++a) {
      std::string amt = fmt::Sprintf("%d.%02d", saldo[k][a] / 100, saldo[k][a] % 100);
      // A balance stands on the account's own side: Kas Besar is debited, Tabungan Umum credited.
      bool debit = std::string(details[a]->dk) == "D";
      detailsRows.insert(detailsRows.end(), {transId, details[a]->kode, debit ? amt : "0", debit ? "0" : amt});
    }
  }
  for (int64_t day = end - o.days + 1; day <= end; ++day) {
    std::string date = Date(day);
    for (size_t k = 0; k < codes.size(); ++k) {
      // One balanced journal a day per office: debit one account, credit another.
      size_t a1 = rng() % details.size(), a2 = rng() % details.size();
      // When both draws hit the same account, the office has no journal that day, but its closing
      // balances are still written, unchanged.
      if (a1 != a2) {
        // Whole rupiah from 0 to 9,999,999, held in hundredths.
        int64_t amt = static_cast<int64_t>(rng() % 10000000) * 100;
        ++transId;
        masters.insert(masters.end(), {transId, codes[k], date, "UMUM"});
        detailsRows.insert(detailsRows.end(),
                           {transId, details[a1]->kode, fmt::Sprintf("%d.%02d", amt / 100, amt % 100), "0"});
        detailsRows.insert(detailsRows.end(),
                           {transId, details[a2]->kode, "0", fmt::Sprintf("%d.%02d", amt / 100, amt % 100)});
        // A debit raises a D account and lowers a K account; the credit in the next line works the
        // other way round. Debiting Tabungan Umum by 500 and crediting Kas Besar thus lowers both
        // by 500.
        saldo[k][a1] += std::string(details[a1]->dk) == "D" ? amt : -amt;
        saldo[k][a2] += std::string(details[a2]->dk) == "K" ? amt : -amt;
      }
      for (size_t a = 0; a < details.size(); ++a) {
        // An account can fall below zero. The sign is written apart because division and remainder
        // of a negative number would each carry it or lose it: -50 would give 0 and -50, while
        // this gives -0.50.
        int64_t s = saldo[k][a];
        hist.insert(hist.end(),
                    {codes[k], details[a]->kode,
                     fmt::Sprintf("%s%d.%02d", s < 0 ? "-" : "", std::llabs(s) / 100, std::llabs(s) % 100), date});
      }
    }
  }
  // One statement list for the whole period: acc_history gets a row per office, detail account and
  // day, which is 4 x 11 x 62 = 2728 with the defaults.
  if (auto r =
          InsertValues(db, "INSERT INTO transaksi_master (trans_id, kode_kantor, tgl_trans, kode_jurnal)", 4, masters);
      !r)
    return r;
  if (auto r = InsertValues(db, "INSERT INTO transaksi_detail (master_id, kode_perk, debet, kredit)", 4, detailsRows);
      !r)
    return r;
  // The ledger history carries the internal office code; reports map it to sandi_cabang.
  return InsertValues(db, "INSERT INTO acc_history (kode_kantor, kode_perk, saldo_akhir, tanggal)", 4, hist);
}

// Both inserts use IGNORE, so a user or parameter already there keeps its value, even when a
// second call comes with other options.
Status CreateSystem(Executor& db, const Options& o) {
  const char* ddl[] = {
      "CREATE TABLE IF NOT EXISTS sys_daftar_user (user_id VARCHAR(20) NOT NULL PRIMARY KEY, user_name VARCHAR(50), "
      "user_web_password VARCHAR(100), nama_lengkap VARCHAR(100), unit_kerja VARCHAR(5)) DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, "
      "keyvalue1 TEXT, keyvalue2 TEXT, KETERANGAN TEXT) DEFAULT CHARSET=utf8mb4",
  };
  for (const char* s : ddl) {
    if (auto r = Run(db, s); !r) return r;
  }
  // Two users of five values each; the third value is the password's digest, never the password
  // itself.
  std::vector<Param> users = {"1",
                              kDemoUser,
                              kDemoPasswordSha1,
                              "Administrator Demo",
                              "001",
                              "2",
                              "STAF",
                              "8CB2237D0679CA88DB6464EAC60DA96345513964",
                              "Staf Pelaporan",
                              "002"};
  if (auto r = InsertValues(db,
                            "INSERT IGNORE INTO sys_daftar_user (user_id, user_name, user_web_password, nama_lengkap, "
                            "unit_kerja)",
                            5, users);
      !r)
    return r;
  // SYS_INDEX_MY_ID stores only what follows the eight letters of "keyvalue", so keyvalue2 gives
  // 2. A column name shorter than eight letters makes substr throw.
  std::string index = o.installation_column == "keyvalue" ? "" : o.installation_column.substr(8);
  // clang-format off
  std::vector<Param> params = {
      "SYS_INDEX_MY_ID", index, "", "", "Kolom nilai instalasi",
      "LBI_VARIAN_PQA", o.gen2 ? "PQA Gen 2" : "PQA Gen 1", "", "", "Varian core banking",
      "LBI_METODE_PERHITUNGAN", "History", "", "", "Metode perhitungan saldo",
      "SYS_NAMA_BPR", "PT BPR DEMO SEJAHTERA", "", "", "Nama BPR",
      "LBI_SANDI_BPR", "600999", "", "", "Sandi BPR",
      "LBI_SANDI_BANK", "600999", "", "", "Sandi bank pada nama file laporan",
  };
  // clang-format on
  return InsertValues(db, "INSERT IGNORE INTO sys_mysysid (KEYNAME, keyvalue, keyvalue1, keyvalue2, KETERANGAN)", 5,
                      params);
}

// The system tables are not touched when the core fails.
Status Create(Executor& main, Executor& sys, const Options& o) {
  if (auto r = CreateCore(main, o); !r) return r;
  return CreateSystem(sys, o);
}

}  // namespace tarvik::demobank
