// Form 00.16 on a large demo bank (by default 500,000 customers over 20 offices,
// every third with a loan, plus the placement and borrowing banks): wall time
// and the process's peak memory of one computation with N office tasks at once,
// then its floor: the `mariadb` client reading the three balance sources once
// (with their accounts and customers). Not a test: run by hand on the test
// server, setup once, then one process per run so that each peak is its own.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-counterparty setup [customers=500000] [offices=20]
//   tarvik-bench-lapbul-counterparty run [tasks=8]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "internal/service/lapbul/interbank_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;

namespace {

constexpr const char* kMain = "tarvik_bench_0016";
constexpr const char* kPrefix = "202401_0";
const service::report::Period kPeriod = *service::report::Period::Month("202401");

int Setup(int customers, int offices) {
  auto server = bench::Open(bench::Options());
  const std::string pel = std::string(kMain) + "_pelaporan";
  bench::Recreate(*server, {kMain, pel}, bench::Charset::kUtf8mb4);
  auto db = bench::Open(bench::Options(kMain));
  auto t0 = Clock::now();
  Must(demobank::CreateTemplates(*db));
  Must(demobank::AddInterbankColumns(*db));
  demobank::InterbankOptions io;
  io.customers = customers;
  io.offices = offices;
  Must(demobank::CreateInterbankData(*db, io));
  for (const char* t : {"lbi_2018_00", "lbi_2018_00_16"})
    Must(*db, "CREATE TABLE `" + pel + "`.`" + kPrefix + "_" + t + "` LIKE `" + kMain + "`.`" + t + "`");
  std::printf("setup: %d customers over %d offices in %.1f s\n", customers, offices, bench::Seconds(t0));
  return 0;
}

int RunOnce(int tasks) {
  auto db = bench::Open(bench::Options(kMain));
  auto holder = std::make_shared<service::report::ContextHolder>(db, kMain);
  service::lapbul::WorkerService ws(holder, nullptr, nullptr);
  auto ctx = holder->Get();
  const std::string table = std::string("`") + kMain + "_pelaporan`.`" + kPrefix + "_lbi_2018_00_16`";

  auto rows = db->Query("SELECT DISTINCT sandi_cabang FROM app_kode_kantor ORDER BY sandi_cabang");
  if (!rows) return std::cerr << rows.error().Message() << "\n", 1;
  service::report::ParallelPlan plan;
  for (const auto& r : *rows) plan.offices.push_back(r[0].Text());
  plan.products = {""};
  plan.max_tasks = tasks;

  service::lapbul::DetailRunCache run;
  service::report::JobRunner runner(service::report::RunnerConfig{});
  service::report::ParallelOutcome out;
  Status result;
  auto t0 = Clock::now();
  runner.Start("0016", service::report::JobRunner::Kind::Parallel, [&](service::report::Job& job) -> Status {
    Must(*db, "TRUNCATE TABLE " + table);
    if (auto st = service::lapbul::PrepareForm0016Run(*ctx, kPrefix, plan.offices); !st) return st;
    plan.task = [&](const std::string& office, const std::string&, service::report::TaskTurn& turn) {
      return service::lapbul::HitungForm0016PerKantor(ws, run, job, *ctx, kPeriod, kPrefix, office, turn);
    };
    out = service::report::RunParallel(job, plan);
    result = service::lapbul::FinishForm0016Run(*ctx, kPrefix, job.Cancelled());
    return result;
  });
  runner.WaitIdle();
  double secs = bench::Seconds(t0);
  auto n = db->QueryRow("SELECT COUNT(*) FROM " + table);
  std::printf("tasks=%d offices=%zu rows=%lld failed=%lld: %.1f s, peak RSS %.1f MiB%s\n", tasks, plan.offices.size(),
              static_cast<long long>(n && *n ? (**n)[0].AsInt() : -1), static_cast<long long>(out.failures), secs,
              bench::MaxRssKiB() / 1024.0, result ? "" : (" error: " + result.error().Message()).c_str());
  // The floor: each source read once by the client, in the same run.
  double floor = 0;
  for (const char* src : {"tabung", "deposito", "kredit"}) {
    std::string history = std::string(src) + "_history",
                bal = std::string(src) == "kredit" ? "saldo_bank" : "saldo_akhir";
    std::string cmd = "mariadb " + bench::ClientArgs(bench::Options()) + " " + kMain +
                      " -N -e \"SELECT h.no_rekening, x.*, a.* FROM " + history + " h JOIN " + src +
                      " x ON h.no_rekening = x.no_rekening JOIN nasabah a ON x.nasabah_id = a.nasabah_id WHERE h." +
                      bal + " > 0 AND h.tanggal = '2024-01-31'\" > /dev/null";
    auto t1 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return std::cerr << "client read failed\n", 1;
    floor += bench::Seconds(t1);
  }
  std::printf("floor (mariadb client reading the three sources once): %.1f s; system %.2fx it\n", floor,
              floor > 0 ? secs / floor : 0);
  return out.failures == 0 && result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("TARVIK_TEST_DB_HOST") || argc < 2) {
    std::cerr << "set TARVIK_TEST_DB_HOST; usage: setup [customers] [offices] | run [tasks]\n";
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "setup") return Setup(argc > 2 ? std::atoi(argv[2]) : 500000, argc > 3 ? std::atoi(argv[3]) : 20);
  return RunOnce(argc > 2 ? std::atoi(argv[2]) : 8);
}
