// Computes Forms 06 and 06.1 of a large demo bank (by default 100,000 loans over
// 20 offices and 10 products, second generation) with a given number of tasks
// at once, and prints the wall time of each form and the peak memory of the
// process. Not a test: run by hand on the test server. The first call seeds the
// databases; later calls with seed=0 reuse them, so that the peak memory is the
// computation's alone.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-form06 [tasks=8] [seed=1] [loans=100000] [offices=20] [products=10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "internal/service/lapbul/form06_cache.h"
#include "internal/service/lapbul/form06_worker.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;
using bench::Seconds;

namespace {

// Seeds a loan book when asked, then computes the two forms one after the other, each as a
// parallel job over every pair of office and product. One WorkerService and one Form06Cache serve
// both forms; the cache is reset and the report table emptied before each. The job thread fills
// the outcome, which main reads only after WaitIdle. The databases are kept at the end for later
// runs without seeding.
constexpr const char* kMain = "tarvik_bench_f06";
constexpr const char* kPelaporan = "tarvik_bench_f06_pelaporan";
constexpr const char* kPrefix = "202401_0";
const service::report::Period kPeriod = *service::report::Period::Month("202401");

// A high-water mark of the whole process: it never falls, so the figure after the second form
// includes the first. The division drops any part of a MiB.
long PeakMiB() { return bench::MaxRssKiB() / 1024; }

std::vector<std::string> List(database::Executor& db, const std::string& sql) {
  std::vector<std::string> out;
  auto rows = db.Query(sql);
  // A failed query gives the same empty list as a query without rows.
  if (!rows) return out;
  for (const auto& r : *rows) out.push_back(r[0].Text());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  const int tasks = argc > 1 ? std::atoi(argv[1]) : 8;
  const bool seed = argc > 2 ? std::atoi(argv[2]) != 0 : true;
  demobank::LoanOptions lo;
  // The loan, office and product counts act only while seeding. With seed=0 the sizes come from
  // the tables already there.
  lo.bulk_loans = argc > 3 ? std::atoi(argv[3]) : 100000;
  lo.bulk_offices = argc > 4 ? std::atoi(argv[4]) : 20;
  lo.bulk_products = argc > 5 ? std::atoi(argv[5]) : 10;

  if (seed) {
    auto server = bench::Open(bench::Options());
    // Only dropped, not created again, so nothing from an earlier run is left in it.
    Must(*server, "DROP DATABASE IF EXISTS `tarvik_bench_f06_ckpn`");
    bench::Recreate(*server, {kMain, kPelaporan}, bench::Charset::kServerDefault);
  }
  auto o = bench::Options(kMain);
  // The tasks share this one handle, so its limit caps how many of their statements can run at
  // once. 16 leaves room above the default of 8 tasks.
  o.max_open = 16;
  // Opened after the databases are recreated, because this handle names kMain as its default
  // database.
  auto main = bench::Open(o);
  auto& db = *main;
  if (seed) {
    auto t0 = Clock::now();
    Must(demobank::CreateTemplates(db));
    Must(demobank::AddLoanFormColumns(db));
    Must(demobank::CreateLapbulLoans(db, lo));
    for (const char* f : {"06", "06_1"})
      Must(db,
           std::string("CREATE TABLE `") + kPelaporan + "`.`" + kPrefix + "_lbi_2018_" + f + "` LIKE lbi_2018_" + f);
    // A bank's tables have their statistics; fresh ones would mislead the planner.
    for (const char* t :
         {"kredit", "nasabah", "kredit_history", "kre_accru_kyd", "kre_accru_kyd_cad_restruk", "kretrans",
          "ph_kredit_pyad", "kre_agunan", "kre_agunan_relasi", "app_kode_kantor", "kre_produk"})
      Must(db, std::string("ANALYZE TABLE ") + t);
    std::printf("seeded %d loans over %d offices and %d products in %.1f s\n", lo.bulk_loans, lo.bulk_offices,
                lo.bulk_products, Seconds(t0));
  }

  auto holder = std::make_shared<service::report::ContextHolder>(main, kMain);
  auto ctx = holder->Get();
  service::lapbul::WorkerService ws(holder, nullptr, nullptr);
  service::lapbul::Form06Cache cache;
  auto offices = List(db, "SELECT DISTINCT sandi_cabang FROM app_kode_kantor WHERE sandi_cabang <> '' ORDER BY 1");
  auto products = List(db, "SELECT DISTINCT kode_produk FROM kre_produk WHERE kode_produk <> '' ORDER BY 1");
  // Taken after the seeding and the two lists, to show how much of the final peak was there before
  // any form ran.
  const long before = PeakMiB();

  for (const std::string form : {"06", "06_1"}) {
    const std::string table = std::string("`") + kPelaporan + "`.`" + kPrefix + "_lbi_2018_" + form + "`";
    Must(db, "TRUNCATE TABLE " + table);
    // Done before the clock starts, so the printed time of Form 06 leaves this preload out.
    if (form == "06") Must(ws.TanggalAkadCache().Preload(*ctx, kPrefix), "preload tanggal akad");
    // Without the reset, Form 06.1 could start from what Form 06 left behind and look faster than
    // it is.
    cache.Reset();
    service::report::JobRunner runner(service::report::RunnerConfig{});
    service::report::ParallelOutcome out;
    auto t0 = Clock::now();
    // The lambda captures locals by reference. They stay valid because WaitIdle is called in the
    // same loop pass, before any of them is destroyed.
    runner.Start("bench", service::report::JobRunner::Kind::Parallel, [&](service::report::Job& job) -> Status {
      service::report::ParallelPlan plan;
      plan.offices = offices;
      plan.products = products;
      plan.max_tasks = tasks;
      // Called once per pair: 20 offices and 10 products make 200 calls, with max_tasks as the
      // limit on those running together.
      plan.task = [&](const std::string& office, const std::string& product, service::report::TaskTurn& turn) {
        return form == "06" ? service::lapbul::HitungForm06PerKantorProduk(ws, cache, job, *ctx, kPeriod, kPrefix,
                                                                           office, product, turn)
                            : service::lapbul::HitungForm061PerKantorProduk(ws, cache, job, *ctx, kPeriod, kPrefix,
                                                                            office, product, turn);
      };
      out = service::report::RunParallel(job, plan);
      // The job itself reports success even when pairs failed; the failures are kept in out and
      // printed below.
      return {};
    });
    runner.WaitIdle();
    double secs = Seconds(t0);
    auto n = db.QueryRow("SELECT COUNT(*) FROM " + table);
    std::printf("Form %s: %d tasks at once, %lld task pairs (%lld failed), %lld rows, %.2f s\n", form.c_str(), tasks,
                static_cast<long long>(out.total), static_cast<long long>(out.failures),
                n && *n ? static_cast<long long>((**n)[0].AsInt()) : -1LL, secs);
    if (out.failures) std::printf("  first error: %s\n", out.first_error.c_str());
    std::printf("  peak memory so far: %ld MiB\n", PeakMiB());
  }
  std::printf("peak memory: %ld MiB (%ld MiB before the forms)\n", PeakMiB(), before);
  // Failed pairs do not change the exit code, so a caller has to read the printed counts.
  return 0;
}
