// Computes Form 11 (savings, per office and product) and Form 12 (time deposits,
// once) of the monthly report on a generated bank and prints, per form, the wall
// time and the peak memory of the process that ran it, beside the time the
// `mariadb` client takes to read the same source rows.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-savings [savings=500000] [deposits=50000] [offices=20]
//
// TARVIK_BENCH_KEEP=1 keeps the generated bank; TARVIK_BENCH_REUSE=1 runs the
// forms and the client's reads again on a kept bank without generating it. Each
// size has its own bank (tarvik_bench_savings_<savings>), so two can be kept.
// TARVIK_BENCH_DAYS=d gives the savings history the d - 1 days before the month's
// end as well, indexed by date as a daily history is (a bank of its own,
// tarvik_bench_savings_<savings>_d<d>).
// Each form runs in a child process (the program started again with "run 11
// <bank>" or "run 12 <bank>"), so its peak memory is not the setup's. Beside
// Form 11 the server's own copy of its rows shows what writing them costs.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_savings.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Must;
using bench::Seconds;

namespace {

std::string main_db;  // the bank of the size measured

std::string BankName(const std::string& suffix) { return "tarvik_bench_savings_" + suffix; }

// The savings history rebuilt with the `days` - 1 days before each row's day
// first (lower ids), the rows themselves last in their order, and a date index.
void AddEarlierDays(database::Executor& db, int days) {
  Must(db, "DROP TABLE IF EXISTS tabung_history_days");
  Must(db, "CREATE TABLE tabung_history_days LIKE tabung_history");
  Must(db, "ALTER TABLE tabung_history_days ADD INDEX idx_tanggal (tanggal)");
  for (int k = days - 1; k >= 0; --k)
    Must(db,
         "INSERT INTO tabung_history_days (no_rekening, tanggal, saldo_akhir, baki_debet) SELECT no_rekening, "
         "tanggal - INTERVAL " +
             std::to_string(k) + " DAY, saldo_akhir, baki_debet FROM tabung_history ORDER BY id");
  Must(db, "DROP TABLE tabung_history");
  Must(db, "RENAME TABLE tabung_history_days TO tabung_history");
}

// What the server alone takes to write Form 11's rows again (a copy in one statement).
void ServerCopy() {
  const std::string table = database::Qualified(main_db + "_pelaporan", "202401_0_lbi_2018_11");
  const std::string copy = database::Qualified(main_db + "_pelaporan", "bench_copy_11");
  auto db = bench::Open(bench::Options(main_db));
  Must(*db, "DROP TABLE IF EXISTS " + copy);
  Must(*db, "CREATE TABLE " + copy + " LIKE " + table);
  auto t = bench::Clock::now();
  Must(*db, "INSERT INTO " + copy + " SELECT * FROM " + table);
  std::cout << "server's copy of Form 11's rows: " << Seconds(t) << " s\n";
  Must(*db, "DROP TABLE " + copy);
}

int RunForm(const std::string& code) {
  const auto bank = bench::OpenBank(main_db);
  const auto& main = bank.main;
  auto manager = std::make_shared<config::Manager>("", bank.cfg);
  auto pool = std::make_shared<database::DBPool>(main, bank.sys, main);
  auto params = std::make_shared<service::SysParamService>(manager, pool);
  auto ctx = std::make_shared<service::report::ContextHolder>(main, main_db);
  service::lapbul::WorkerService ws(ctx, params, nullptr);
  auto t = bench::Clock::now();
  auto started = ws.StartHitung(code, "202401", "202401_0");
  if (!started || !*started) return 1;
  ws.Runner().WaitIdle();
  double secs = Seconds(t);
  auto p = ws.GetProgress(code);
  auto rows = main->QueryRow("SELECT COUNT(*) FROM " +
                             database::Qualified(main_db + "_pelaporan", "202401_0_lbi_2018_" + code));
  std::cout << "Form " << code << ": " << secs << " s, peak memory" << bench::PeakMemoryText() << ", "
            << (rows && *rows ? (**rows)[0].AsInt() : -1) << " rows, " << p.status << " (" << p.message << ")\n";
  return p.status == "done" ? 0 : 1;
}

void ClientRead(const std::string& label, const std::string& sql) {
  std::string cmd =
      "mariadb " + bench::ClientArgs(bench::Options()) + " " + main_db + " -N -e \"" + sql + "\" > /dev/null";
  auto t = bench::Clock::now();
  int rc = std::system(cmd.c_str());
  std::cout << "mariadb client, " << label << ": " << Seconds(t) << " s" << (rc ? " (failed)" : "") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  if (argc > 3 && std::string(argv[1]) == "run") {
    main_db = BankName(argv[3]);
    return RunForm(argv[2]);
  }

  demobank::SavingsOptions so;
  so.bulk_savings = argc > 1 ? std::atoi(argv[1]) : 500000;
  so.bulk_deposits = argc > 2 ? std::atoi(argv[2]) : 50000;
  so.bulk_offices = argc > 3 ? std::atoi(argv[3]) : 20;
  const int days = std::getenv("TARVIK_BENCH_DAYS") ? std::max(1, std::atoi(std::getenv("TARVIK_BENCH_DAYS"))) : 1;
  const std::string suffix = std::to_string(so.bulk_savings) + (days > 1 ? "_d" + std::to_string(days) : "");
  main_db = BankName(suffix);

  const bool reuse = std::getenv("TARVIK_BENCH_REUSE") && std::string(std::getenv("TARVIK_BENCH_REUSE")) == "1";
  const auto bank = reuse ? bench::OpenBank(main_db) : bench::OpenBank(main_db, bench::Charset::kUtf8mb4);
  const auto& main = bank.main;
  const auto& sys = bank.sys;
  auto t0 = bench::Clock::now();
  if (!reuse) {
    Must(demobank::CreateTemplates(*main));
    Must(demobank::CreateLapbulData(*main));
    Must(demobank::CreateLapbulSavingsData(*main, so));
    if (days > 1) AddEarlierDays(*main, days);
    Must(demobank::CreateSystem(*sys, demobank::Options{}));
    Must(*main, service::StatusPelaporanDDL("`status_pelaporan`"));
    {
      auto manager = std::make_shared<config::Manager>("", bank.cfg);
      auto pool = std::make_shared<database::DBPool>(main, sys, main);
      auto params = std::make_shared<service::SysParamService>(manager, pool);
      auto ctx = std::make_shared<service::report::ContextHolder>(main, main_db);
      service::lapbul::LapbulService svc(ctx, params);
      auto r = svc.CreateLaporan(nlohmann::json{{"tahun", 2024}, {"bulan", 1}});
      Must(r);
    }
    // A bank's server has statistics of its tables; freshly filled ones need them made.
    Must(*main, "ANALYZE TABLE tabung, tabung_history, deposito, deposito_history, nasabah, app_kode_kantor");
  }
  std::cout << "setup: " << so.bulk_savings << " savings, " << so.bulk_deposits << " deposits, " << so.bulk_offices
            << " offices, " << days << " day(s) of savings history, " << Seconds(t0) << " s" << std::endl;

  const std::string self = argv[0];
  for (const char* code : {"11", "12"})
    if (std::system((self + " run " + code + " " + suffix).c_str()) != 0) return 1;
  ClientRead("savings rows with master and customer",
             "SELECT a.no_rekening, a.saldo_akhir, b.*, c.* FROM tabung_history a LEFT JOIN tabung b ON "
             "a.no_rekening = b.no_rekening LEFT JOIN nasabah c ON b.nasabah_id = c.nasabah_id WHERE a.tanggal = "
             "'2024-01-31' AND a.saldo_akhir > 0");
  ServerCopy();
  ClientRead("deposit rows with master and customer",
             "SELECT a.no_rekening, a.saldo_akhir, b.*, c.* FROM deposito_history a JOIN deposito b ON "
             "a.no_rekening = b.no_rekening JOIN nasabah c ON b.nasabah_id = c.nasabah_id WHERE a.tanggal = "
             "'2024-01-31' AND a.saldo_akhir > 0");
  if (std::getenv("TARVIK_BENCH_KEEP") || reuse) return 0;  // to look at the plans afterwards
  // Clean-up after the figures are printed: a database left behind only costs disk.
  (void)bench::Drop(*bank.server, bank.Databases());
  return 0;
}
