// Times the SCV computations DN, DK (4 insert threads against 1) and DS on a
// synthetic second-generation bank (by default 500,000 customers, 1,000,000
// savings accounts and time deposits, 100,000 loans), and the `mariadb` client
// reading the same source rows. Prints wall time, rows per second and peak
// memory.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-scv-hitung [customers=500000] [savings=1000000] [loans=100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/scv/deposito_helper.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "tools/demobank/scv.h"
#include "tools/demobank/scv_core.h"

using namespace tarvik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMain = "tarvik_bench_scv";

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double PeakMiB() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <class S>
void Must(const S& st, const char* what) {
  if (!st) {
    std::cerr << what << ": " << st.error().Message() << "\n";
    std::exit(1);
  }
}

// The second generation, without a system database.
struct Gen2 : ::tarvik::scv::SysConfigGetter {
  std::string Get(std::string_view key) override { return key == "LBI_VARIAN_PQA" ? "PQA Gen 2" : ""; }
};

}  // namespace

int main(int argc, char** argv) {
  int64_t customers = argc > 1 ? std::atoll(argv[1]) : 500000;
  int64_t savings = argc > 2 ? std::atoll(argv[2]) : 1000000;
  int64_t loans = argc > 3 ? std::atoll(argv[3]) : 100000;
  const char* host = std::getenv("TARVIK_TEST_DB_HOST");
  if (!host) {
    std::cerr << "TARVIK_TEST_DB_HOST not set\n";
    return 1;
  }
  database::ConnectOptions o;
  o.host = host;
  o.port = std::atoi(std::getenv("TARVIK_TEST_DB_PORT") ? std::getenv("TARVIK_TEST_DB_PORT") : "3306");
  o.user = std::getenv("TARVIK_TEST_DB_USER") ? std::getenv("TARVIK_TEST_DB_USER") : "root";
  auto server = database::DB::Open(o);
  Must(server, "connect");
  for (std::string n : {std::string(kMain), std::string(kMain) + "_pelaporan"}) {
    Must((*server)->Exec("DROP DATABASE IF EXISTS " + database::Quote(n)), "drop");
    Must((*server)->Exec("CREATE DATABASE " + database::Quote(n) + " CHARACTER SET utf8mb4"), "create");
  }
  o.database = kMain;
  auto db = database::DB::Open(o);
  Must(db, "connect main");
  auto& m = **db;
  auto t0 = Clock::now();
  Must(demobank::CreateScvTemplates(m), "templates");
  Must(m.Exec(service::StatusPelaporanDDL("`status_pelaporan`")), "registry");
  Must(demobank::CreateScvReport(m, kMain, "202401", {.nasabah = 1, .simpanan = 1, .kewajiban = 1, .joint = 1}),
       "report");
  int64_t deposits = savings / 10;
  Must(demobank::FillScvCoreBank(m, "2024-01-31",
                                 {.nasabah = customers, .tabungan = savings - deposits, .deposito = deposits,
                                  .kredit = loans}),
       "core bank");
  std::printf("seed: %lld customers, %lld savings (%lld deposits), %lld loans in %.1f s\n", (long long)customers,
              (long long)savings, (long long)deposits, (long long)loans, Seconds(t0));

  auto cfg = std::make_shared<Gen2>();
  auto ctx = std::make_shared<service::report::ContextHolder>(*db, kMain);
  auto query = std::make_shared<service::scv::QueryGenerator>(std::make_shared<service::scv::DbColumnHelper>(*db), cfg);
  service::scv::WorkerService worker(ctx, cfg, query, std::make_shared<service::scv::RefMappingManager>(*db),
                                     service::scv::NewDepositoHelper(*db, kMain, cfg));
  std::string pel = std::string(kMain) + "_pelaporan";
  auto count = [&](const char* t) {
    auto r = m.QueryRow("SELECT COUNT(*) FROM " + database::Qualified(pel, std::string("202401_0_") + t));
    return r && *r ? (**r)[0].AsInt() : -1;
  };
  auto run = [&](const std::string& code, const char* table, const std::string& label) {
    ResetPeak();
    auto t = Clock::now();
    Must(worker.Start(code, "202401", "202401_0"), "start");
    worker.Runner().WaitIdle();
    double s = Seconds(t);
    auto p = worker.GetProgress(code);
    if (p.status != "done") {
      std::cerr << code << ": " << p.status << " " << p.message << "\n";
      std::exit(1);
    }
    int64_t rows = count(table);
    std::printf("%-14s %9lld rows  %7.2f s  %9.0f rows/s  peak %.1f MiB\n", label.c_str(), (long long)rows, s,
                rows / s, PeakMiB());
  };
  run("DN", "scv_nasabah", "DN");
  service::scv::KewajibanInsertThreads(4);
  run("DK", "scv_kewajiban", "DK 4 threads");
  service::scv::KewajibanInsertThreads(1);
  run("DK", "scv_kewajiban", "DK 1 thread");
  service::scv::KewajibanInsertThreads(4);
  run("DS", "scv_simpanan", "DS");

  // The same source rows read once by the client.
  auto client = [&](const std::string& label, const std::string& sql) {
    std::string cmd = "mariadb -h" + std::string(host) + " -P" + std::to_string(o.port) + " -u" + o.user + " " +
                      kMain + " --quick -e \"" + sql + "\" > /dev/null";
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::cerr << "mariadb client failed\n";
    std::printf("mariadb client, %s source rows: %.2f s\n", label.c_str(), Seconds(t));
  };
  client("DN", query->BuildGen2QueryNasabah(kMain, std::string(kMain) + "_re", "2024-01-31", ""));
  client("DK", query->BuildGen2QueryKewajiban(kMain, kMain, "kredit_history", "2024-01-31", ""));
  client("DS", query->BuildGen2QuerySimpanan(kMain, "2024-01-31", ""));
  return 0;
}
