// Writes the SCV text ZIP (its DSN file holds the savings table) and the
// four-sheet workbook of a report whose savings table holds `rows` rows, and
// prints the wall time and peak memory of each beside the `mariadb --quick -B`
// dump of the same table.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-scv-export [rows=1000000]
//
// Each export runs in a child process (the program started again with "run txt"
// or "run xlsx"), so its peak memory is not the setup's.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/scv/scv_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tools/demobank/scv.h"

using namespace tarvik;
using bench::Must;
using bench::Seconds;

namespace {

const std::string kMain = "tarvik_bench_scv";

int RunExport(const std::string& what) {
  const auto bank = bench::OpenBank(kMain);
  auto manager = std::make_shared<config::Manager>("", bank.cfg);
  auto pool = std::make_shared<database::DBPool>(bank.main, bank.sys, bank.main);
  auto params = std::make_shared<service::SysParamService>(manager, pool);
  service::scv::ScvService svc(std::make_shared<service::report::ContextHolder>(bank.main, kMain), params);
  auto t = bench::Clock::now();
  auto out = what == "txt" ? svc.GenerateTxtFolder("202401", "202401_0", "", "")
                           : svc.GenerateExcelFolder("202401", "202401_0");
  double secs = Seconds(t);
  if (!out) {
    std::cerr << what << ": " << out.error().Message() << "\n";
    return 1;
  }
  std::cout << (what == "txt" ? "text ZIP (DN, DK, DSN, DSJ)" : "workbook (four sheets)") << ": " << secs
            << " s, peak memory" << bench::PeakMemoryText() << ", "
            << std::filesystem::file_size(out->file.path) / (1024 * 1024) << " MiB file\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  if (argc > 2 && std::string(argv[1]) == "run") return RunExport(argv[2]);
  int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;

  const auto bank = bench::OpenBank(kMain, bench::Charset::kUtf8mb4);
  const auto& main = bank.main;
  auto t0 = bench::Clock::now();
  Must(demobank::CreateScvTemplates(*main));
  Must(*main, service::StatusPelaporanDDL("`status_pelaporan`"));
  Must(demobank::CreateScvReport(*main, kMain, "202401", {1000, rows, 1000, 1000}));
  std::cout << "setup: " << rows << " savings rows, " << Seconds(t0) << " s" << std::endl;

  const std::string self = argv[0];
  for (const char* what : {"txt", "xlsx"})
    if (std::system((self + " run " + what).c_str()) != 0) return 1;
  std::string cmd = "/usr/bin/time -f '%e s, peak memory %M kB' mariadb --quick -B " +
                    bench::ClientArgs(bench::Options()) + " -e 'SELECT * FROM `" + kMain +
                    "_pelaporan`.`202401_0_scv_simpanan`' 2>&1 > /dev/null";
  std::cout << "mariadb --quick -B dump of the savings table: " << std::flush;
  (void)std::system(cmd.c_str());
  // Clean-up after the figures are printed: a database left behind only costs disk.
  (void)bench::Drop(*bank.server, bank.Databases());
  return 0;
}
