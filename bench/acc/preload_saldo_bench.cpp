// Loads the balances of one date from a large generated ledger through each of
// the three sources and prints how long each load takes.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-preload-saldo [offices=100] [accounts=2000] [days=31]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"

using namespace tarvik;
using bench::Must;

// Builds one synthetic ledger with set-based inserts, stores it as a history table, two snapshot
// tables and journal tables, then has the same balance service load it four times. Two rows of
// sys_mysysid tell the rounds apart: each round rewrites them, clears the cached parameters and
// only then loads through a new AccService. Clearing before the rewrite could leave old values in
// force. A failed load ends the program at once and leaves the databases in place.
int main(int argc, char** argv) {
  bench::RequireHost();
  int offices = argc > 1 ? std::atoi(argv[1]) : 100;
  int accounts = argc > 2 ? std::atoi(argv[2]) : 2000;
  int days = argc > 3 ? std::atoi(argv[3]) : 31;

  const std::string name = "tarvik_bench_acc";
  auto server = bench::Open(bench::Options());
  bench::Recreate(*server, {name, name + "_re"}, bench::Charset::kServerDefault);
  auto main = bench::Open(bench::Options(name));
  auto& db = *main;

  std::cout << "generating " << offices << " offices x " << accounts << " accounts x " << days << " days\n";
  std::string n_off = std::to_string(offices), n_acc = std::to_string(accounts), n_days = std::to_string(days);
  Must(db, "CREATE TABLE app_kode_kantor (kode_kantor VARCHAR(5) PRIMARY KEY, sandi_cabang VARCHAR(5))");
  // seq_1_to_N is a virtual table of MariaDB's Sequence engine. Office 1 becomes '001' with
  // sandi_cabang '101'. LPAD also cuts to three characters, so office 1000 would become '100' and
  // collide on the primary key: keep offices at 999 or fewer.
  Must(db, "INSERT INTO app_kode_kantor SELECT LPAD(seq, 3, '0'), LPAD(seq + 100, 3, '0') FROM seq_1_to_" + n_off);
  Must(db, "CREATE TABLE perkiraan (kode_perk VARCHAR(20) PRIMARY KEY, d_or_k CHAR(1), type_perk VARCHAR(20))");
  Must(db, "INSERT INTO perkiraan SELECT CONCAT('1', LPAD(seq, 6, '0')), IF(seq % 2 = 0, 'D', 'K'), '' FROM seq_1_to_" +
               n_acc);
  Must(
      db,
      "CREATE TABLE acc_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
      "kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), tanggal DATE, KEY idx_tgl (tanggal, kode_kantor, kode_perk))");
  // A cross join of offices, accounts and days: the defaults give 100 x 2000 x 31 = 6,200,000
  // rows. Office 1, account 1, day 1 gets (7919 + 104729 + 1) % 100000000 / 100 = 1126.49, the
  // same in every run.
  Must(
      db,
      "INSERT INTO acc_history (kode_kantor, kode_perk, saldo_akhir, tanggal) "
      "SELECT LPAD(o.seq, 3, '0'), CONCAT('1', LPAD(a.seq, 6, '0')), (o.seq * 7919 + a.seq * 104729 + d.seq) % 100000000 / 100, "
      "DATE_ADD('2026-10-01', INTERVAL d.seq - 1 DAY) FROM seq_1_to_" +
          n_off + " o, seq_1_to_" + n_acc + " a, seq_1_to_" + n_days + " d");
  // Day 31 of the generated range is the date loaded below; with fewer days this snapshot is
  // empty.
  Must(
      db,
      "CREATE TABLE acc_261031 AS SELECT kode_kantor, kode_perk, saldo_akhir FROM acc_history WHERE tanggal = '2026-10-31'");
  Must(db, "CREATE TABLE tarvik_bench_acc_re.acc_261031 AS SELECT * FROM acc_261031");
  Must(db,
       "CREATE TABLE transaksi_master (trans_id BIGINT PRIMARY KEY, kode_kantor VARCHAR(5), tgl_trans DATE, "
       "kode_jurnal VARCHAR(10), KEY idx_tgl (tgl_trans))");
  Must(db,
       "CREATE TABLE transaksi_detail (id BIGINT AUTO_INCREMENT PRIMARY KEY, master_id BIGINT, kode_perk VARCHAR(20), "
       "debet DECIMAL(20,2), kredit DECIMAL(20,2), KEY idx_master (master_id))");
  // One journal per office and day, one line per account.
  Must(db, "INSERT INTO transaksi_master SELECT (d.seq - 1) * " + n_off +
               " + o.seq, LPAD(o.seq, 3, '0'), "
               "DATE_ADD('2026-10-01', INTERVAL d.seq - 1 DAY), 'UMUM' FROM seq_1_to_" +
               n_off + " o, seq_1_to_" + n_days + " d");
  // The join has no condition, so every journal gets every account. Journal 1 with account 1000001
  // gets debet 1000002 % 1000 = 2 and kredit 1000004 % 700 = 404.
  Must(db,
       "INSERT INTO transaksi_detail (master_id, kode_perk, debet, kredit) SELECT m.trans_id, p.kode_perk, "
       "(m.trans_id + p.kode_perk) % 1000, (m.trans_id * 3 + p.kode_perk) % 700 FROM transaksi_master m, perkiraan p");
  Must(db, "CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) PRIMARY KEY, keyvalue TEXT, KETERANGAN TEXT)");

  config::Config cfg = bench::Config(name);
  // Parameters and ledger share one database here, which is why sys_mysysid sits beside the ledger
  // tables and one handle fills all three places of the pool.
  cfg.database_sys = cfg.database_main;
  auto manager = std::make_shared<config::Manager>("", cfg);
  auto pool = std::make_shared<database::DBPool>(main, main, main);
  auto params = std::make_shared<service::SysParamService>(manager, pool);

  struct Source {
    const char* name;
    const char* varian;
    const char* metode;
  };
  for (auto s : {Source{"history (Gen 2)", "PQA Gen 2", ""}, Source{"snapshot RE Gabung", "", "RE Gabung"},
                 Source{"snapshot RE Folder", "", "RE Folder"}, Source{"journal sum", "", "History"}}) {
    // KEYNAME is the primary key, so REPLACE overwrites the pair left by the round before.
    Must(db, "REPLACE INTO sys_mysysid VALUES ('LBI_VARIAN_PQA', '" + std::string(s.varian) +
                 "', ''), ('LBI_METODE_PERHITUNGAN', '" + s.metode + "', '')");
    Must(params->ClearCache(), "reload parameters");
    service::AccService acc(manager, pool, params);
    // Started after the parameter reload, so the figure covers Load alone.
    auto t0 = bench::Clock::now();
    auto snap = acc.Load("2026-10-31");
    auto ms = bench::Seconds(t0) * 1000;
    if (!snap) {
      std::cerr << s.name << ": " << snap.error().Message() << "\n";
      return 1;
    }
    std::cout << s.name << ": " << (*snap)->Map().size() << " keys in " << ms << " ms\n";
  }
  return bench::Drop(*server, {name, name + "_re"}) ? 0 : 1;
}
