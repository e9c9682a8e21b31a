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
#include <fstream>
#include <iostream>
#include <string>

#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/scv/scv_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tools/demobank/scv.h"

using namespace tarvik;

namespace {

const std::string kMain = "tarvik_bench_scv";

config::Config Config() {
  config::Config cfg = config::DefaultConfig();
  for (auto* d : {&cfg.database_main, &cfg.database_sys, &cfg.database_ckpn}) {
    d->host = std::getenv("TARVIK_TEST_DB_HOST");
    d->port.value = std::getenv("TARVIK_TEST_DB_PORT") ? std::atoi(std::getenv("TARVIK_TEST_DB_PORT")) : 3306;
    d->user = std::getenv("TARVIK_TEST_DB_USER") ? std::getenv("TARVIK_TEST_DB_USER") : "root";
    d->password = std::getenv("TARVIK_TEST_DB_PASSWORD") ? std::getenv("TARVIK_TEST_DB_PASSWORD") : "";
  }
  cfg.database_main.name = kMain;
  cfg.database_ckpn.name = kMain;
  cfg.database_sys.name = kMain + "_sys";
  return cfg;
}

database::Handle Open(const config::DatabaseConfig& c, const std::string& name) {
  database::ConnectOptions o;
  o.host = c.host;
  o.port = static_cast<int>(c.port.value);
  o.user = c.user;
  o.password = c.password;
  o.database = name;
  auto db = database::DB::Open(o);
  if (!db) {
    std::cerr << db.error().Message() << "\n";
    std::exit(1);
  }
  return *db;
}

void Must(const Status& st) {
  if (!st) {
    std::cerr << st.error().Message() << "\n";
    std::exit(1);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string PeakMemory() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  return "?";
}

int RunExport(const std::string& what) {
  config::Config cfg = Config();
  auto main = Open(cfg.database_main, kMain);
  auto sys = Open(cfg.database_sys, cfg.database_sys.name);
  auto manager = std::make_shared<config::Manager>("", cfg);
  auto pool = std::make_shared<database::DBPool>(main, sys, main);
  auto params = std::make_shared<service::SysParamService>(manager, pool);
  auto ctx = std::make_shared<service::report::ContextHolder>(main, kMain);
  service::scv::ScvService svc(ctx, params);
  auto t = std::chrono::steady_clock::now();
  auto out = what == "txt" ? svc.GenerateTxtFolder("202401", "202401_0", "", "")
                           : svc.GenerateExcelFolder("202401", "202401_0");
  double secs = Seconds(t);
  if (!out) {
    std::cerr << what << ": " << out.error().Message() << "\n";
    return 1;
  }
  std::cout << (what == "txt" ? "text ZIP (DN, DK, DSN, DSJ)" : "workbook (four sheets)") << ": " << secs
            << " s, peak memory" << PeakMemory() << ", " << std::filesystem::file_size(out->file.path) / (1024 * 1024)
            << " MiB file\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("TARVIK_TEST_DB_HOST")) {
    std::cerr << "set TARVIK_TEST_DB_HOST (and _PORT, _USER, _PASSWORD)\n";
    return 2;
  }
  if (argc > 2 && std::string(argv[1]) == "run") return RunExport(argv[2]);
  int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;

  config::Config cfg = Config();
  auto server = Open(cfg.database_main, "");
  for (const auto& n : {kMain, kMain + "_sys", kMain + "_pelaporan"}) {
    Must(server->Exec("DROP DATABASE IF EXISTS " + database::Quote(n)) ? Status{} : Fail("drop"));
    Must(server->Exec("CREATE DATABASE " + database::Quote(n) + " CHARACTER SET utf8mb4") ? Status{}
                                                                                          : Fail("create"));
  }
  auto main = Open(cfg.database_main, kMain);
  auto t0 = std::chrono::steady_clock::now();
  Must(demobank::CreateScvTemplates(*main));
  Must(main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")) ? Status{} : Fail("registry"));
  Must(demobank::CreateScvReport(*main, kMain, "202401", {1000, rows, 1000, 1000}));
  std::cout << "setup: " << rows << " savings rows, " << Seconds(t0) << " s" << std::endl;

  const std::string self = argv[0];
  for (const char* what : {"txt", "xlsx"})
    if (std::system((self + " run " + what).c_str()) != 0) return 1;
  const auto& c = cfg.database_main;
  std::string cmd = "/usr/bin/time -f '%e s, peak memory %M kB' mariadb --quick -B -h " + c.host + " -P " +
                    std::to_string(c.port.value) + " -u " + c.user + " -e 'SELECT * FROM `" + kMain +
                    "_pelaporan`.`202401_0_scv_simpanan`' 2>&1 > /dev/null";
  std::cout << "mariadb --quick -B dump of the savings table: " << std::flush;
  (void)std::system(cmd.c_str());
  // Clean-up after the figures are printed: a database left behind only costs disk.
  for (const auto& n : {kMain, kMain + "_sys", kMain + "_pelaporan"})
    (void)server->Exec("DROP DATABASE " + database::Quote(n));
  return 0;
}
