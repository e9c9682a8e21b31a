// Computes Form 01 of the monthly report for 30 offices and 300 positions from a
// 300,000-row balance table (ledger history of one date) and prints the time of
// the job with the balance load (cold) and with the balances already held (warm).
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-form01 [offices=30] [positions=300] [accounts=10000] [accounts_per_position=40]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/period.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"

using namespace tarvik;
using bench::Must;
using bench::Seconds;

namespace {

// Seeds a ledger and a template of positions, copies the template into the reporting database,
// then runs the same form job twice through one WorkerService. The worker and its AccService live
// across both runs, which is what lets the second find balances already loaded. StartSingle only
// starts the job, so each run is timed up to WaitIdle and judged by its progress status. A run
// that does not end as "done" stops the program before the databases are dropped.
const std::string kMain = "tarvik_bench_form01";

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  int offices = argc > 1 ? std::atoi(argv[1]) : 30;
  int positions = argc > 2 ? std::atoi(argv[2]) : 300;
  int accounts = argc > 3 ? std::atoi(argv[3]) : 10000;
  int per_position = argc > 4 ? std::atoi(argv[4]) : 40;

  const auto bank = bench::OpenBank(kMain, bench::Charset::kUtf8mb4);
  const auto& main = bank.main;
  const auto& sys = bank.sys;

  auto t0 = bench::Clock::now();
  Must(*sys,
       "CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, keyvalue1 TEXT, "
       "keyvalue2 TEXT, KETERANGAN TEXT)");
  // The ledger-history variant is chosen here, so acc_history is the balance table to fill.
  Must(*sys, "INSERT INTO sys_mysysid (KEYNAME, keyvalue) VALUES ('LBI_VARIAN_PQA', 'PQA Gen 2')");
  Must(*main, "CREATE TABLE app_kode_kantor (kode_kantor VARCHAR(5) PRIMARY KEY, sandi_cabang VARCHAR(5))");
  Must(*main,
       "CREATE TABLE acc_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
       "kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), tanggal DATE, KEY idx_tgl (tanggal, kode_kantor, "
       "kode_perk))");
  Must(*main,
       "CREATE TABLE lbi_2018_01 (id INT AUTO_INCREMENT PRIMARY KEY, flag_detail VARCHAR(3), sandi_kantor "
       "VARCHAR(10), sandi_pos VARCHAR(20), deskripsi VARCHAR(255), kode_perk TEXT, jumlah DECIMAL(22,2) "
       "DEFAULT 0, saldo_real DECIMAL(22,2) DEFAULT 0, saldo_nomin DECIMAL(22,2) DEFAULT 0, selisih "
       "DECIMAL(22,2) DEFAULT 0, penyesuaian DECIMAL(22,2) DEFAULT 0, penyesuaian_temp DECIMAL(22,2) DEFAULT 0, "
       "saldo_temp DECIMAL(22,2) DEFAULT 0, selisih_action VARCHAR(50))");
  for (int k = 1; k <= offices; ++k) {
    std::string code = fmt::Sprintf("%03d", k);
    Must(*main, "INSERT INTO app_kode_kantor VALUES (?, ?)", {code, code});
  }
  // Balances: every office holds every account.
  std::vector<database::Param> batch;
  // batch is a flat list of four parameters per row, so size / 4 gives the number of placeholder
  // groups. The guard matters for the last call, which may find nothing left and would otherwise
  // send an INSERT without values.
  auto flush = [&] {
    if (batch.empty()) return;
    std::string sql = "INSERT INTO acc_history (kode_kantor, kode_perk, saldo_akhir, tanggal) VALUES ";
    for (size_t i = 0; i < batch.size() / 4; ++i) sql += i ? ",(?,?,?,?)" : "(?,?,?,?)";
    Must(*main, sql, batch);
    batch.clear();
  };
  // A xorshift generator with a fixed start, so every run gets the same balances. The start must
  // not be zero, because the shifts would then yield zero for ever.
  uint64_t x = 88172645463325252ull;
  for (int k = 1; k <= offices; ++k) {
    for (int a = 0; a < accounts; ++a) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // The decimals repeat the last two digits of the whole part, since both come from x: a
      // remainder of 123456789 is stored as 123456789.89.
      batch.insert(
          batch.end(),
          {fmt::Sprintf("%03d", k), fmt::Sprintf("A%05d", a),
           fmt::Sprintf("%d.%02d", static_cast<int64_t>(x % 1000000000), static_cast<int>(x % 100)), "2024-01-31"});
      // 4000 parameters are 1000 rows per statement, well under the limit of 65,535 placeholders
      // in a prepared statement.
      if (batch.size() >= 4000) flush();
    }
  }
  flush();
  // Positions with lists of accounts, every fourth subtracted, every tenth a deduction row.
  for (int p = 0; p < positions; ++p) {
    std::string list;
    for (int i = 0; i < per_position; ++i) {
      // Steps of 7 from a start that moves with the position, wrapping at the number of accounts.
      // With the defaults, position 2 starts at 80 and its list begins "A00080; A00087; A00094;
      // -A00101".
      int a = (p * per_position + i * 7) % accounts;
      list += (i ? "; " : "") + std::string(i % 4 == 3 ? "-" : "") + fmt::Sprintf("A%05d", a);
    }
    std::string desk = p % 10 == 9 ? fmt::Sprintf("-/- Posisi %d", p) : fmt::Sprintf("Posisi %d", p);
    // sandi_kantor is left empty on template rows; the count after each run relies on this to tell
    // computed rows from them.
    Must(*main,
         "INSERT INTO lbi_2018_01 (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk) "
         "VALUES ('D01', '', ?, ?, ?)",
         {fmt::Sprintf("%010d", 1000000000 + p), desk, list});
  }
  // The name carries the prefix 202401_0, which must match the one passed to StartSingle below.
  std::string report = database::Qualified(kMain + "_pelaporan", "202401_0_lbi_2018_01");
  Must(*main, "CREATE TABLE " + report + " LIKE lbi_2018_01");
  Must(*main, "INSERT INTO " + report + " SELECT * FROM lbi_2018_01");
  std::cout << "setup: " << offices << " offices x " << accounts << " accounts = " << offices * accounts
            << " balance rows, " << positions << " positions, " << Seconds(t0) << " s\n";

  auto manager = std::make_shared<config::Manager>("", bank.cfg);
  // Unlike main, sys is a separate database, and it holds the parameter table.
  auto pool = std::make_shared<database::DBPool>(main, sys, main);
  auto params = std::make_shared<service::SysParamService>(manager, pool);
  auto acc = std::make_shared<service::AccService>(manager, pool, params);
  auto ctx = std::make_shared<service::report::ContextHolder>(main, kMain);
  service::lapbul::WorkerService ws(ctx, params, acc);

  const auto period = service::report::Period::Month("202401");
  for (const char* run : {"cold (with balance load)", "warm (balances held)"}) {
    auto t = bench::Clock::now();
    // False means the job was not started, so there would be nothing to wait for.
    if (!ws.StartSingle("01", *period, "202401_0")) return 1;
    ws.Runner().WaitIdle();
    double secs = Seconds(t);
    auto p = ws.GetProgress("01");
    auto rows = main->QueryRow("SELECT COUNT(*) FROM " + report + " WHERE sandi_kantor <> ''");
    // -1 stands for a count that could not be read, so it cannot be taken for an empty result.
    std::cout << "Form 01 " << run << ": " << secs << " s, status " << p.status << " (" << p.message << "), "
              << (rows && *rows ? (**rows)[0].AsInt() : -1) << " computed rows\n";
    if (p.status != "done") return 1;
  }
  return bench::Drop(*bank.server, bank.Databases()) ? 0 : 1;
}
