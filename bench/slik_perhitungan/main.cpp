// Times the SLIK segment computation ("perhitunganslik") on a synthetic bank (by
// default 150,000 loans of 100,000 customers) with 4 and with 16 workers, and
// the `mariadb` client reading the same source rows once. Prints wall time,
// the process's processor time, rows per second, peak memory and the builders'
// wait for the buffer lock, then the same times and the memory left resident
// over repeated runs of the job as the server runs it.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-slik-perhitungan [loans=150000] [customers=100000] [runs=3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/worker_service.h"
#include "pkg/osx/os.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/slik_compute.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;
using bench::PeakMiB;
using bench::ResetPeak;
using bench::Seconds;

namespace {

constexpr const char* kMain = "tarvik_bench_slik";

}  // namespace

int main(int argc, char** argv) {
  int loans = argc > 1 ? std::atoi(argv[1]) : 150000;
  int customers = argc > 2 ? std::atoi(argv[2]) : 100000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  bench::RequireHost();
  const auto o = bench::Options();
  auto server = bench::Open(o, "connect");
  const std::string main = kMain;
  bench::Recreate(*server, {main, main + "_pelaporan", main + "_re"}, bench::Charset::kUtf8mb4);
  auto db = bench::Open(bench::Options(kMain), "connect main");
  auto& m = *db;
  auto t0 = Clock::now();
  Must(demobank::CreateTemplates(m), "templates");
  Must(demobank::CreateSlikTemplates(m), "slik templates");
  Must(demobank::CreateSlikCore(m, std::string(kMain) + "_re"), "slik core");
  Must(m.Exec(service::StatusPelaporanDDL("`status_pelaporan`")), "registry");
  Must(demobank::CreateSlikReports(m, kMain), "slik reports");
  Must(demobank::CreateSlikComputeData(m, {.loans = loans, .customers = customers}), "compute data");
  std::printf("seed: %d loans, %d customers in %.1f s\n", loans, customers, Seconds(t0));

  auto ctx = std::make_shared<service::report::ContextHolder>(db, kMain);
  auto worker = service::slik::NewWorkerService(nullptr, nullptr, nullptr, ctx);
  auto run = [&](const std::string& code) {
    Must(worker->Start(code, "202401", "202401_0", "", "", ""), "start");
    worker->WaitIdle();
    auto p = worker->GetProgress(code);
    if (p.status != "done") {
      std::cerr << code << ": " << p.status << " " << p.message << "\n";
      std::exit(1);
    }
  };
  t0 = Clock::now();
  run("tableprep");
  std::printf("tableprep: %.1f s\n", Seconds(t0));

  for (int n : {4, 16}) {
    worker->Register("bench", [&worker, n](service::report::Job& job, const service::report::DbContext& c,
                                           const service::slik::JobRequest& r) {
      service::slik::PerhitunganWorker w(c, r.period, r.prefix, "", nullptr, nullptr, worker->Builder(), job);
      w.SetWorkers(n);
      return w.Run();
    });
    ResetPeak();
    const auto before = bench::ServerStatements(*server);
    const auto cpu0 = bench::ProcessCpu();
    t0 = Clock::now();
    run("bench");
    double s = Seconds(t0);
    const auto cpu = bench::ProcessCpu() - cpu0;
    const auto statements = bench::ServerStatements(*server) - before;
    std::printf(
        "perhitunganslik %2d workers: %.2f s, processor %.2f s (%.2f user + %.2f system), %.0f rows/s, peak %.1f MiB, "
        "buffer-lock wait %.2f s, %lld statements (%lld UPDATE)\n",
        n, s, cpu.Total(), cpu.user, cpu.system, loans / s, PeakMiB(), worker->Builder().BufWaitNanos() / 1e9,
        static_cast<long long>(statements.all), static_cast<long long>(statements.updates));
  }

  // What stays resident after the job, over repeated runs, and what the
  // allocator still holds free (given back by a trim).
  auto rss = [] {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
  };
  for (int i = 1; i <= runs; ++i) {
    const auto cpu0 = bench::ProcessCpu();
    t0 = Clock::now();
    run("perhitunganslik");
    const double s = Seconds(t0);
    const auto cpu = bench::ProcessCpu() - cpu0;
    std::printf(
        "perhitunganslik run %d: %.2f s, processor %.2f s (%.2f user + %.2f system); resident after: %.1f MiB\n", i, s,
        cpu.Total(), cpu.user, cpu.system, rss());
  }
  osx::ReturnFreeMemory();
  std::printf("resident after giving free memory back: %.1f MiB\n", rss());

  // The same source rows read once by the client.
  std::string sql = service::slik::PerhitunganWorker::buildMainSQL(
      "`" + std::string(kMain) + "_pelaporan`.`202401_0_slik_nomi`", kMain, 1);
  std::string cmd = "mariadb " + bench::ClientArgs(o) + " --quick -e '" + sql + "' > /dev/null";
  t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::cerr << "mariadb client failed\n";
  std::printf("mariadb client, same source rows: %.2f s\n", Seconds(t0));
  return 0;
}
