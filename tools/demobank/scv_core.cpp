/*
 * Writes one demo portfolio twice, as dated tables whose names end in the day and as history rows
 * that carry the day in a column, so both layouts hold the same accounts and balances. Filling
 * first creates or extends the tables, then deletes the rows under its own id prefixes, then
 * inserts rows computed from their number. Special cases are picked by remainders, and a case that
 * spans two tables needs the same remainder in both. No transaction is opened here; a new run
 * clears what a failed one left.
 */
#include "tools/demobank/scv_core.h"

#include <cstdio>
#include <functional>
#include <tuple>

#include "tools/demobank/table_ddl.h"

namespace tarvik::demobank {
namespace {

// The leading S marks the row as this module's own, and the clean-up deletes by it. Id('T', 5)
// gives ST0000005; a number above 9999999 only makes the id longer.
std::string Id(char c, int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "S%c%07lld", c, static_cast<long long>(n));
  return buf;
}

Status Insert(database::Executor& db, const std::string& head, int64_t n,
              const std::function<std::string(int64_t)>& row) {
  std::string sql;
  // Counts the rows kept, not the rows asked for, since `row` may return an empty string to leave
  // a number out. 60 deposits with every fourth kept make one statement of 15 rows; if none is
  // kept, no statement is sent and the result is success.
  int64_t in = 0;
  for (int64_t i = 1; i <= n; ++i) {
    std::string r = row(i);
    if (r.empty()) continue;
    sql += (sql.empty() ? head + " VALUES " : ",") + r;
    if (++in % 1000 == 0) {
      if (auto st = Run(db, sql); !st) return st;
      sql.clear();
    }
  }
  return sql.empty() ? Status{} : Run(db, sql);
}

}  // namespace

Status CreateScvCoreTables(database::Executor& db, const std::string& d6) {
  // The dated loan table has no write-off column: that amount sits in the debius_ table of the
  // same day, while kredit_history holds both. A change of columns here must be matched by the
  // INSERT heads in FillScvCoreBank.
  const std::string kredit_bal =
      " (no_rekening VARCHAR(30), baki_debet DECIMAL(18,2), my_kolek_number VARCHAR(5), tunggakan_pokok "
      "DECIMAL(18,2), tunggakan_bunga DECIMAL(18,2), jenis_agunan VARCHAR(5), INDEX (no_rekening))";
  const std::string saldo = " (no_rekening VARCHAR(30), saldo_akhir DECIMAL(18,2), INDEX (no_rekening))";
  // `d6` becomes part of four table names as it stands, without quoting, so it must be plain
  // digits such as 240131.
  for (const std::string& s : {
           std::string("CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, "
                       "nama_nasabah VARCHAR(100), jenis_debitur VARCHAR(2), no_id VARCHAR(40), "
                       "no_id_badan_hukum_usaha VARCHAR(40), nama_lengkap_pemegang_usaha VARCHAR(100), "
                       "jenis_id_pemegang_usaha VARCHAR(5), no_id_pemegang_usaha VARCHAR(40), nama_ibu_kandung "
                       "VARCHAR(100), tgllahir DATE, alamat VARCHAR(200), kota_kab VARCHAR(10), hp VARCHAR(30), "
                       "kode_area VARCHAR(10), telpon VARCHAR(30), kode_kantor VARCHAR(5), gol_debitur VARCHAR(10), "
                       "slik_kode_gol_debitur VARCHAR(10), slik_kode_hubungan_ljk VARCHAR(5), jenis_id VARCHAR(5))"),
           std::string("CREATE TABLE IF NOT EXISTS kredit (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id "
                       "VARCHAR(20), KODE_chanelling VARCHAR(5), jml_pinjaman DECIMAL(18,2), tgl_realisasi DATE, "
                       "tgl_jatuh_tempo DATE, kode_kantor VARCHAR(5), bi_sifat VARCHAR(5), kode_jenis_usaha "
                       "VARCHAR(5), INDEX (nasabah_id))"),
           std::string("CREATE TABLE IF NOT EXISTS tabung (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, nasabah_id "
                       "VARCHAR(20), kode_jenis VARCHAR(5), tgl_register DATE, suku_bunga DECIMAL(9,4), tgl_jt DATE, "
                       "kode_kantor VARCHAR(5), saldo_blokir DECIMAL(18,2), joint_account VARCHAR(200), "
                       "kode_keterkaitan VARCHAR(5), INDEX (nasabah_id))"),
           std::string("CREATE TABLE IF NOT EXISTS deposito (no_rekening VARCHAR(30) NOT NULL PRIMARY KEY, "
                       "nasabah_id VARCHAR(20), tgl_mulai DATE, suku_bunga DECIMAL(9,4), tgl_jt DATE, kode_kantor "
                       "VARCHAR(5), joint_account VARCHAR(200), INDEX (nasabah_id))"),
           "CREATE TABLE IF NOT EXISTS kredit_" + d6 + kredit_bal,
           "CREATE TABLE IF NOT EXISTS debius_" + d6 + " (no_rekening VARCHAR(30), saldo_debius DECIMAL(18,2))",
           "CREATE TABLE IF NOT EXISTS tabung_" + d6 + saldo,
           "CREATE TABLE IF NOT EXISTS deposito_" + d6 + saldo,
           std::string("CREATE TABLE IF NOT EXISTS kredit_history (no_rekening VARCHAR(30), tanggal DATE, baki_debet "
                       "DECIMAL(18,2), saldo_debius DECIMAL(18,2), my_kolek_number VARCHAR(5), tunggakan_pokok "
                       "DECIMAL(18,2), tunggakan_bunga DECIMAL(18,2), jenis_agunan VARCHAR(5), INDEX (no_rekening))"),
           std::string("CREATE TABLE IF NOT EXISTS tabung_history (no_rekening VARCHAR(30), tanggal DATE, saldo_akhir "
                       "DECIMAL(18,2), INDEX (no_rekening))"),
           std::string("CREATE TABLE IF NOT EXISTS deposito_history (no_rekening VARCHAR(30), tanggal DATE, "
                       "saldo_akhir DECIMAL(18,2), INDEX (no_rekening))"),
           std::string("CREATE TABLE IF NOT EXISTS deptrans (no_rekening VARCHAR(30), MY_KODE_TRANS INT, tgl_trans "
                       "DATE, bunga_trans DECIMAL(18,2), BUNGA_TRANS_BMHD DECIMAL(18,2), INDEX (no_rekening))"),
           std::string("CREATE TABLE IF NOT EXISTS dep_history_perpanjangan (no_rekening VARCHAR(30), "
                       "tgl_perpanjangan DATE, suku_bunga_lama DECIMAL(9,4), tgl_jt_lama DATE, tgl_jt_baru DATE, "
                       "tgl_registrasi_lama DATE, tgl_registrasi_baru DATE, INDEX (no_rekening))"),
       })
    if (auto st = CreateOrExtend(db, s); !st) return st;
  return {};
}

Status FillScvCoreBank(database::Executor& db, const std::string& d10, const ScvCoreRows& rows) {
  // The positions are those of YYYY-MM-DD: 2024-01-31 gives 24, 01 and 31, so 240131. A text
  // shorter than eight characters makes substr throw.
  std::string d6 = d10.substr(2, 2) + d10.substr(5, 2) + d10.substr(8, 2);
  if (auto st = CreateScvCoreTables(db, d6); !st) return st;
  // Only this part's own rows (ids "SC…", "ST…", "SD…", "SK…") are replaced:
  // the tables are shared with the other modules' demo data.
  for (auto [t, col, p] : {std::tuple{"nasabah", "nasabah_id", "SC"},
                           {"kredit", "no_rekening", "SK"},
                           {"tabung", "no_rekening", "ST"},
                           {"deposito", "no_rekening", "SD"},
                           {"kredit_history", "no_rekening", "SK"},
                           {"tabung_history", "no_rekening", "ST"},
                           {"deposito_history", "no_rekening", "SD"},
                           {"deptrans", "no_rekening", "SD"},
                           {"dep_history_perpanjangan", "no_rekening", "SD"}})
    if (auto st = Run(db, std::string("DELETE FROM ") + t + " WHERE " + col + " LIKE '" + p + "%'"); !st) return st;
  // Only the snapshots of this day are cleared; those of other days stay. The history deletes
  // above have no date condition, so filling a second month replaces the history of the first.
  for (std::string t : {"kredit_", "debius_", "tabung_", "deposito_"})
    if (auto st = Run(db, "DELETE FROM " + t + d6 + " WHERE no_rekening LIKE 'S%'"); !st) return st;
  // The customers inserted are `nc`, not rows.nasabah, so even a count of 0 leaves SC0000001 for
  // the accounts to point at, and the remainder in `owner` never divides by zero.
  const int64_t nc = rows.nasabah > 0 ? rows.nasabah : 1;
  auto owner = [&](int64_t i) { return Id('C', (i - 1) % nc + 1); };
  auto q = [](const std::string& s) { return "'" + s + "'"; };
  const std::string D = q(d10);

  if (auto st = Insert(db,
                       "INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, no_id_badan_hukum_usaha, "
                       "nama_lengkap_pemegang_usaha, nama_ibu_kandung, tgllahir, alamat, kota_kab, hp, kode_area, "
                       "telpon, kode_kantor, slik_kode_gol_debitur, slik_kode_hubungan_ljk, jenis_id)",
                       nc,
                       [&](int64_t i) {
                         // `company` decides four columns that must agree: customer 9 gets '1',
                         // 'AHU-9', 'Pengurus 9' and 'S14', customer 10 gets '0', an empty text,
                         // NULL and 'S122'. Every eleventh birth date is the zero date, which
                         // MySQL refuses in strict mode with NO_ZERO_DATE set. Customer 99 has
                         // both cases.
                         bool company = i % 9 == 0;
                         std::string n = std::to_string(i);
                         return "(" + q(Id('C', i)) + ",'Nasabah " + n + "','" + (company ? "1" : "0") + "','3201" + n +
                                "'," + (company ? "'AHU-" + n + "'" : "''") + "," +
                                (company ? "'Pengurus " + n + "'" : "NULL") + ",'Ibu " + n + "'," +
                                (i % 11 == 0 ? "'0000-00-00'" : "'1980-01-" + std::to_string(i % 28 + 1) + "'") +
                                ",'Jl. Pasar " + n + "','0102'," + (i % 2 ? "'0812" + n + "'" : "''") + ",'021','555" +
                                n + "','001','" + (company ? "S14" : "S122") + "','N','1')";
                       });
      !st)
    return st;
  // Savings: joint every 5th, blocked every 7th.
  if (auto st = Insert(db,
                       "INSERT INTO tabung (no_rekening, nasabah_id, kode_jenis, tgl_register, suku_bunga, tgl_jt, "
                       "kode_kantor, saldo_blokir, joint_account, kode_keterkaitan)",
                       rows.tabungan,
                       [&](int64_t i) {
                         // The list names the two other owners, who follow the holder by number:
                         // account 5 belongs to SC0000005 and lists SC0000006 and SC0000007.
                         // `owner` wraps, so with 200 customers account 200 lists SC0000001 and
                         // SC0000002.
                         std::string joint = i % 5 == 0 ? q("X;" + owner(i + 1) + ";" + owner(i + 2)) : "NULL";
                         // The cases overlap: account 35 is both joint and blocked. The blocked
                         // 500000 is above the balance of each of the default 300 accounts, the
                         // highest being 300000.50.
                         return "(" + q(Id('T', i)) + "," + q(owner(i)) + ",'" + (i % 3 ? "10" : "20") +
                                "','2022-05-10'," + (i % 4 ? "'2.5'" : "'7.5'") + ",NULL,'001'," +
                                (i % 7 == 0 ? "500000" : "0") + "," + joint + ",'2')";
                       });
      !st)
    return st;
  for (std::string t : {"tabung_" + d6 + " (no_rekening, saldo_akhir)",
                        std::string("tabung_history (no_rekening, tanggal, saldo_akhir)")}) {
    // Read from the statement text, and it must agree with the column list there: only the history
    // takes the day as its second value. The balance formula is shared, so account 5 has 5000.50
    // in both layouts.
    bool hist = t.find("history") != std::string::npos;
    if (auto st = Insert(db, "INSERT INTO " + t, rows.tabungan,
                         [&](int64_t i) {
                           return "(" + q(Id('T', i)) + (hist ? "," + D : "") + "," + std::to_string(i * 1000) + ".50)";
                         });
        !st)
      return st;
  }
  // Deposits: rolled over every 4th, interest accrued on each.
  if (auto st = Insert(db,
                       "INSERT INTO deposito (no_rekening, nasabah_id, tgl_mulai, suku_bunga, tgl_jt, kode_kantor, "
                       "joint_account)",
                       rows.deposito,
                       [&](int64_t i) {
                         // Deposits step through the customers by three: deposit 1 goes to
                         // SC0000003, and with 200 customers deposit 67 asks for 201 and wraps to
                         // SC0000001. Every sixth lists one further owner.
                         return "(" + q(Id('D', i)) + "," + q(owner(i * 3)) + ",'2023-06-01'," +
                                (i % 2 ? "'5.00'" : "'8.00'") + ",'2024-06-01','001'," +
                                (i % 6 == 0 ? q("X;" + owner(i * 3 + 1)) : "NULL") + ")";
                       });
      !st)
    return st;
  for (std::string t : {"deposito_" + d6 + " (no_rekening, saldo_akhir)",
                        std::string("deposito_history (no_rekening, tanggal, saldo_akhir)")}) {
    bool hist = t.find("history") != std::string::npos;
    if (auto st = Insert(db, "INSERT INTO " + t, rows.deposito,
                         [&](int64_t i) {
                           return "(" + q(Id('D', i)) + (hist ? "," + D : "") + "," + std::to_string(i * 5000000) + ")";
                         });
        !st)
      return st;
  }
  if (auto st =
          Insert(db, "INSERT INTO deptrans (no_rekening, MY_KODE_TRANS, tgl_trans, bunga_trans, BUNGA_TRANS_BMHD)",
                 rows.deposito * 2,
                 [&](int64_t i) {
                   // Integer division pairs the rows: 1 and 2 belong to deposit 1, 3 and 4 to
                   // deposit 2. The odd row carries code 150 with 12500.75, the even one code 250
                   // with 2500.25. The date is fixed and does not follow `d10`.
                   int64_t dep = (i + 1) / 2;
                   return "(" + q(Id('D', dep)) + "," + (i % 2 ? "150" : "250") + ",'2023-12-31'," +
                          (i % 2 ? "12500.75" : "2500.25") + ",0)";
                 });
      !st)
    return st;
  if (auto st = Insert(db,
                       "INSERT INTO dep_history_perpanjangan (no_rekening, tgl_perpanjangan, suku_bunga_lama, "
                       "tgl_jt_lama, tgl_jt_baru, tgl_registrasi_lama, tgl_registrasi_baru)",
                       rows.deposito,
                       [&](int64_t i) -> std::string {
                         // The empty text makes Insert skip the number, so only deposits 4, 8, 12
                         // and so on get a row.
                         if (i % 4) return "";
                         return "(" + q(Id('D', i)) +
                                ",'2023-12-01','6.25','2023-12-01','2024-12-01','2023-06-01',"
                                "'2023-12-01')";
                       });
      !st)
    return st;
  // Loans: written off every 10th; arrears above the balance every 13th.
  if (auto st = Insert(db,
                       "INSERT INTO kredit (no_rekening, nasabah_id, KODE_chanelling, jml_pinjaman, tgl_realisasi, "
                       "tgl_jatuh_tempo, kode_kantor, bi_sifat, kode_jenis_usaha)",
                       rows.kredit,
                       [&](int64_t i) {
                         return "(" + q(Id('K', i)) + "," + q(owner(i * 2)) + "," + (i % 17 ? "''" : "'123'") +
                                ",50000000,'2022-01-15','2025-01-15','001','1','2')";
                       });
      !st)
    return st;
  for (bool hist : {false, true}) {
    // The dated table takes neither the day, which is in its name, nor `saldo_debius`, which goes
    // to the table filled last. The row below must leave out the same two values and keep the
    // order of the columns.
    std::string head = hist ? "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, saldo_debius, "
                              "my_kolek_number, tunggakan_pokok, tunggakan_bunga, jenis_agunan)"
                            : "INSERT INTO kredit_" + d6 +
                                  " (no_rekening, baki_debet, my_kolek_number, tunggakan_pokok, tunggakan_bunga, "
                                  "jenis_agunan)";
    if (auto st = Insert(db, head, rows.kredit,
                         [&](int64_t i) {
                           // Loan 10 has balance 0 and, in the history, 7500000 written off.
                           // Arrears are twice the amount i * 100000: loan 13 has a balance of
                           // 1300000 and arrears of 2600000. At loan 130 the two cases meet, with
                           // arrears on a balance of 0.
                           bool wo = i % 10 == 0;
                           std::string baki = wo ? "0" : std::to_string(i * 100000);
                           std::string arrears = i % 13 == 0 ? std::to_string(i * 200000) : "0";
                           return "(" + q(Id('K', i)) + (hist ? "," + D : "") + "," + baki +
                                  (hist ? std::string(",") + (wo ? "7500000" : "0") : "") + ",'" + (i % 3 ? "1" : "2") +
                                  "'," + arrears + ",1000,'5')";
                         });
        !st)
      return st;
  }
  // Repeats for the dated layout what the history keeps in `saldo_debius`, so the remainder 10 and
  // the amount must match the loan rows above. The default 80 loans give eight rows; fewer than
  // ten give none and still succeed.
  return Insert(db, "INSERT INTO debius_" + d6 + " (no_rekening, saldo_debius)", rows.kredit,
                [&](int64_t i) -> std::string {
                  if (i % 10) return "";
                  return "(" + q(Id('K', i)) + ",7500000)";
                });
}

}  // namespace tarvik::demobank
