// Times the SCV computations DN, DK (4 insert threads against 1) and DS on a
// synthetic second-generation bank (by default 500,000 customers, 1,000,000
// savings accounts and time deposits, 100,000 loans), and the `mariadb` client
// reading the same source rows. Prints wall time, rows per second and peak
// memory, then updateData beside its five orphan reads, and the resident memory
// once the tasks have ended.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-scv-hitung [customers=500000] [savings=1000000] [loans=100000]
//
// TARVIK_BENCH_SHAPE=no-customer-index drops the accounts' indexes on nasabah_id
// first, as a bank may not have them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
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
using bench::Clock;
using bench::Must;
using bench::PeakMiB;
using bench::ResetPeak;
using bench::Seconds;

namespace {

constexpr const char* kMain = "tarvik_bench_scv";


// The second generation, without a system database.
struct Gen2 : ::tarvik::scv::SysConfigGetter {
  std::string Get(std::string_view key) override { return key == "LBI_VARIAN_PQA" ? "PQA Gen 2" : ""; }
};

}  // namespace

int main(int argc, char** argv) {
  int64_t customers = argc > 1 ? std::atoll(argv[1]) : 500000;
  int64_t savings = argc > 2 ? std::atoll(argv[2]) : 1000000;
  int64_t loans = argc > 3 ? std::atoll(argv[3]) : 100000;
  bench::RequireHost();
  const auto o = bench::Options();
  auto server = bench::Open(o, "connect");
  bench::Recreate(*server, {kMain, std::string(kMain) + "_pelaporan"}, bench::Charset::kUtf8mb4);
  auto db = bench::Open(bench::Options(kMain), "connect main");
  auto& m = *db;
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
  const char* shape = std::getenv("TARVIK_BENCH_SHAPE");
  if (shape && std::string(shape) == "no-customer-index")
    for (const char* t : {"kredit", "tabung", "deposito"}) Must(m, std::string("ALTER TABLE ") + t + " DROP INDEX nasabah_id");
  Must(m, "ANALYZE TABLE nasabah, kredit, tabung, deposito, kredit_history, tabung_history, deposito_history");
  std::printf("seed: %lld customers, %lld savings (%lld deposits), %lld loans in %.1f s\n", (long long)customers,
              (long long)savings, (long long)deposits, (long long)loans, Seconds(t0));

  auto cfg = std::make_shared<Gen2>();
  auto ctx = std::make_shared<service::report::ContextHolder>(db, kMain);
  auto query = std::make_shared<service::scv::QueryGenerator>(std::make_shared<service::scv::DbColumnHelper>(db), cfg);
  service::scv::WorkerService worker(ctx, cfg, query, std::make_shared<service::scv::RefMappingManager>(db),
                                     service::scv::NewDepositoHelper(db, kMain, cfg));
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
  run("updateData", "scv_nasabah", "updateData");
  std::printf("resident memory after DN, DK, DS and updateData: %.1f MiB\n", bench::ResidentMiB());

  // The same source rows read once by the client.
  auto client = [&](const std::string& label, const std::string& sql) {
    std::string cmd = "mariadb " + bench::ClientArgs(o) + " " + kMain + " --quick -e \"" + sql + "\" > /dev/null";
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::cerr << "mariadb client failed\n";
    std::printf("mariadb client, %s source rows: %.2f s\n", label.c_str(), Seconds(t));
  };
  client("DN", query->BuildGen2QueryNasabah(kMain, std::string(kMain) + "_re", "2024-01-31", ""));
  client("DK", query->BuildGen2QueryKewajiban(kMain, kMain, "kredit_history", "2024-01-31", ""));
  client("DS", query->BuildGen2QuerySimpanan(kMain, "2024-01-31", ""));
  // updateData's floor: each of its five orphan anti-joins read once.
  // Backquotes escaped: the statement goes through the shell.
  auto T = [&](const char* t) { return "\\`" + pel + "\\`.\\`202401_0_" + t + "\\`"; };
  std::string orphans;
  for (const char* t : {"scv_simpanan_joint", "scv_kewajiban", "scv_simpanan"})
    orphans += "SELECT x.id, x.cif FROM " + T(t) + " x LEFT JOIN " + T("scv_nasabah") + " n ON x.cif = n.cif WHERE n.cif IS NULL; ";
  for (const char* t : {"scv_nasabah", "scv_kewajiban"})
    orphans += "SELECT x.id, x.cif FROM " + T(t) + " x LEFT JOIN " + T("scv_simpanan") + " s ON x.cif = s.cif LEFT JOIN " +
               T("scv_simpanan_joint") + " j ON x.cif = j.cif WHERE s.cif IS NULL AND j.cif IS NULL; ";
  client("updateData orphan", orphans);
  return 0;
}
