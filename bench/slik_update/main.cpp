// Times the SLIK update job ("updatedata", with its audit log) on a synthetic
// bank at two sizes (by default 37,500 and 150,000 loans, two loans per three
// customers), beside its floor from the same run: each segment table read once
// and every row written once (a copy of every segment table). The computed
// report is shaped as banks' reports are: keys padded with blanks where a user
// edited rows, zero-balance facilities, collateral shared by several loans.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-slik-update [loans=37500] [loans=150000]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "internal/service/audit_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/slik/worker_service.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/slik_compute.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;
using bench::Seconds;

namespace {

constexpr const char* kMain = "tarvik_bench_slikupd";
const char* kSegments[] = {"slik_a01", "slik_d01", "slik_d02", "slik_f01", "slik_f02",
                           "slik_f06", "slik_k01", "slik_m01", "slik_p01"};

struct Figures {
  int loans;
  double update, floor;
};

Figures RunSize(int loans) {
  const auto o = bench::Options();
  auto server = bench::Open(o, "connect");
  const std::string main = kMain, pel = main + "_pelaporan";
  bench::Recreate(*server, {main, pel, main + "_re"}, bench::Charset::kUtf8mb4);
  auto db = bench::Open(bench::Options(kMain), "connect main");
  auto& m = *db;
  auto t0 = Clock::now();
  Must(demobank::CreateTemplates(m), "templates");
  Must(demobank::CreateSlikTemplates(m), "slik templates");
  Must(demobank::CreateSlikCore(m, main + "_re"), "slik core");
  Must(m.Exec(service::StatusPelaporanDDL("`status_pelaporan`")), "registry");
  Must(demobank::CreateSlikReports(m, kMain), "slik reports");
  Must(demobank::CreateSlikComputeData(m, {.loans = loans, .customers = loans * 2 / 3}), "compute data");
  Must(m,
       "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, sandi_cabang) VALUES ('001', 'PUSAT', "
       "'001'), ('002', 'CABANG', '003')");

  auto ctx = std::make_shared<service::report::ContextHolder>(db, kMain);
  auto audit = std::make_shared<service::AuditService>(db, kMain);
  Must(audit->EnsureTable(), "audit table");
  auto worker = service::slik::NewWorkerService(nullptr, nullptr, nullptr, ctx);
  worker->SetAuditService(audit);
  auto run = [&](const std::string& code) {
    Must(worker->Start(code, "202401", "202401_0", "", "", ""), "start");
    worker->WaitIdle();
    auto p = worker->GetProgress(code);
    if (p.status != "done") bench::Exit(code, p.status + " " + p.message);
  };
  run("tableprep");
  run("perhitunganslik");
  auto T = [&](const char* seg) { return "`" + pel + "`.`202401_0_" + std::string(seg) + "`"; };
  // What users' edits and imports leave: padded keys on every 10th row, every
  // 25th facility paid off, a 40th of the collateral shared with the next loan.
  Must(m, "UPDATE " + T("slik_a01") + " SET no_rekening = CONCAT(' ', no_rekening, ' ') WHERE id % 10 = 0");
  Must(m, "UPDATE " + T("slik_d01") + " SET cif = CONCAT(cif, ' ') WHERE id % 10 = 3");
  Must(m, "UPDATE " + T("slik_f01") + " SET baki_debet = 0 WHERE id % 25 = 0");
  Must(m, "UPDATE " + T("slik_f01") + " SET cif = CONCAT(' ', cif) WHERE id % 10 = 7");
  Must(m, "UPDATE " + T("slik_a01") + " SET kode_register_agunan = CONCAT('SHR-', FLOOR(id / 2)) WHERE id % 40 < 2");
  Must(m, "INSERT INTO " + T("slik_d01") + " (cif, nik, operasi_data) SELECT CONCAT('ORPHAN', id), nik, 'C' FROM " +
              T("slik_d01") + " WHERE id % 50 = 0");
  int64_t f01 = 0;
  if (auto r = m.QueryRow("SELECT COUNT(*) FROM " + T("slik_f01")); r && *r) f01 = (**r)[0].AsInt();
  std::printf("seed %d loans (%lld F01 rows) in %.1f s\n", loans, static_cast<long long>(f01), Seconds(t0));

  // Floor: every segment table read once and each of its rows written once.
  t0 = Clock::now();
  for (const char* seg : kSegments) {
    const std::string copy = "`" + pel + "`.`bench_copy_" + seg + "`";
    Must(m, "DROP TABLE IF EXISTS " + copy);
    Must(m, "CREATE TABLE " + copy + " LIKE " + T(seg));
    Must(m, "INSERT INTO " + copy + " SELECT * FROM " + T(seg));
  }
  const double floor = Seconds(t0);
  for (const char* seg : kSegments) Must(m, "DROP TABLE IF EXISTS `" + pel + "`.`bench_copy_" + seg + "`");

  const auto before = bench::ServerStatements(*server);
  t0 = Clock::now();
  run("updatedata");
  const double update = Seconds(t0);
  const auto statements = bench::ServerStatements(*server) - before;
  int64_t entries = 0;
  if (auto r = m.QueryRow("SELECT COUNT(*) FROM `" + pel + "`.sys_audit_adjustment"); r && *r)
    entries = (*r)->operator[](0).AsInt();
  std::printf("updatedata %d loans: %.2f s, floor %.2f s (%.1fx), %lld audit entries, %lld statements (%lld UPDATE)\n",
              loans, update, floor, update / floor, static_cast<long long>(entries),
              static_cast<long long>(statements.all), static_cast<long long>(statements.updates));
  return {loans, update, floor};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {37500, 150000};
  if (argc > 1) sizes[0] = std::atoi(argv[1]);
  if (argc > 2) sizes[1] = std::atoi(argv[2]);
  bench::RequireHost();
  std::vector<Figures> figs;
  for (int n : sizes) figs.push_back(RunSize(n));
  std::printf("\n%10s %12s %10s %8s\n", "loans", "updatedata", "floor", "ratio");
  for (const auto& f : figs)
    std::printf("%10d %10.2f s %8.2f s %7.1fx\n", f.loans, f.update, f.floor, f.update / f.floor);
  const auto& a = figs.front();
  const auto& b = figs.back();
  std::printf("growth %dx loans: updatedata %.1fx, floor %.1fx\n", b.loans / a.loans, b.update / a.update,
              b.floor / a.floor);
  bench::Drop(*bench::Open(bench::Options(), "connect"),
              {kMain, std::string(kMain) + "_pelaporan", std::string(kMain) + "_re"});
  return 0;
}
