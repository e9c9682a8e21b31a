// Times the SCV computations DN, DK (4 insert threads against 1), DS and
// updateData on synthetic second-generation banks, each beside its floor from
// the same run: the `mariadb` client reading the computation's source rows once
// (its statements, and the reference and deposit tables it loads), and beside
// the client's copy of the rows it wrote (what writing them costs the server
// alone). Then a deep page of the savings grid beside the sorted read, the
// resident memory once the tasks have ended, the checksums of the tables each
// computation wrote (equal before and after a change of how rows are written),
// and the statements each computation sent: prepares, executions of prepared
// statements and all statements, from the server's counters (a server of the
// bench's own: every client counts). At each size given, so growth shows.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-scv-hitung [customers savings loans]...   (default 25000 50000 5000 100000 200000 20000)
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
#include "internal/service/report/grid_engine.h"
#include "internal/service/report/table_access.h"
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

// One size: the bank seeded, each computation and its floor.
void RunSize(int64_t customers, int64_t savings, int64_t loans) {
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
  Must(demobank::FillScvCoreBank(
           m, "2024-01-31",
           {.nasabah = customers, .tabungan = savings - deposits, .deposito = deposits, .kredit = loans}),
       "core bank");
  const char* shape = std::getenv("TARVIK_BENCH_SHAPE");
  if (shape && std::string(shape) == "no-customer-index")
    for (const char* t : {"kredit", "tabung", "deposito"})
      Must(m, std::string("ALTER TABLE ") + t + " DROP INDEX nasabah_id");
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
  // A table's rows as the server sums them, once without the ids (the rows a
  // computation writes on several writers without numbering them take their
  // ids in the order the writes land) and once whole (CHECKSUM TABLE): the same
  // before and after a change of how the rows are written.
  auto checksum = [&](const char* t) {
    const std::string name = std::string("202401_0_") + t;
    auto cols = m.Query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
        "AND COLUMN_NAME <> 'id' ORDER BY ORDINAL_POSITION",
        pel, name);
    Must(cols, "columns");
    std::string values;
    for (const auto& c : cols->rows)
      values += (values.empty() ? "IFNULL(" : ", IFNULL(") + database::Quote(c[0].Text()) + ", CHAR(0))";
    auto rows = m.QueryRow("SELECT SUM(CRC32(CONCAT_WS('|', " + values + "))) FROM " + database::Qualified(pel, name));
    auto whole = m.QueryRow("CHECKSUM TABLE " + database::Qualified(pel, name));
    return (rows && *rows ? (**rows)[0].Text() : std::string("?")) + "/" +
           (whole && *whole ? (**whole)[1].Text() : std::string("?"));
  };
  struct Timed {
    std::string label;
    int64_t rows;
    double seconds, peak;
    std::string sums;
    int64_t prepares, executes, statements;
  };
  auto counter = [&](const char* name) {
    auto r = m.QueryRow(std::string("SHOW GLOBAL STATUS LIKE '") + name + "'");
    return r && *r ? (**r)[1].AsInt() : -1;
  };
  std::vector<Timed> timed;
  auto run = [&](const std::string& code, std::initializer_list<const char*> tables, const std::string& label) {
    ResetPeak();
    const int64_t p0 = counter("Com_stmt_prepare"), e0 = counter("Com_stmt_execute"), q0 = counter("Questions");
    auto t = Clock::now();
    Must(worker.Start(code, "202401", "202401_0"), "start");
    worker.Runner().WaitIdle();
    double s = Seconds(t);
    // The counters' own statements (one each before the run, here the third) are left out.
    const int64_t p1 = counter("Com_stmt_prepare"), e1 = counter("Com_stmt_execute"), q1 = counter("Questions") - 3;
    auto p = worker.GetProgress(code);
    if (p.status != "done") {
      std::cerr << code << ": " << p.status << " " << p.message << "\n";
      std::exit(1);
    }
    std::string sums;
    for (const char* t : tables) sums += std::string(sums.empty() ? "" : " ") + checksum(t);
    timed.push_back({label, count(*tables.begin()), s, PeakMiB(), sums, p1 - p0, e1 - e0, q1 - q0});
  };
  run("DN", {"scv_nasabah"}, "DN");
  service::scv::KewajibanInsertThreads(4);
  run("DK", {"scv_kewajiban"}, "DK 4 threads");
  service::scv::KewajibanInsertThreads(1);
  run("DK", {"scv_kewajiban"}, "DK 1 thread");
  service::scv::KewajibanInsertThreads(4);
  run("DS", {"scv_simpanan", "scv_simpanan_joint"}, "DS");
  run("updateData", {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"}, "updateData");
  const double resident = bench::ResidentMiB();

  // The same source rows read once by the client. Backquotes escaped: the
  // statements go through the shell.
  auto client = [&](const std::string& sql) {
    std::string cmd = "mariadb " + bench::ClientArgs(o) + " " + kMain + " --quick -e \"" + sql + "\" > /dev/null";
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::cerr << "mariadb client failed\n";
    return Seconds(t);
  };
  // The reference maps DN and DK each load: the reference tables and the core
  // columns they map. updateData maps its missing joint owners only.
  const std::string dn_refs =
      "SELECT * FROM scv_ref_kotakab; SELECT * FROM scv_ref_gol_nasabah; SELECT * FROM scv_ref_hub_dgn_bank; "
      "SELECT * FROM scv_ref_hub_pihak_terkait; SELECT * FROM scv_ref_jenis_identitas; SELECT nasabah_id, "
      "slik_kode_gol_debitur, slik_kode_hubungan_ljk, jenis_id FROM nasabah; SELECT nasabah_id, kode_keterkaitan "
      "FROM tabung; ";
  const std::string dk_refs =
      "SELECT * FROM scv_ref_jenis_agunan; SELECT * FROM scv_ref_kolektibilitas; SELECT * FROM "
      "scv_ref_kategori_usaha; SELECT * FROM scv_ref_jenis_kewajiban; SELECT no_rekening, bi_sifat, kode_jenis_usaha "
      "FROM kredit; ";
  auto T = [&](const char* t) { return "\\`" + pel + "\\`.\\`202401_0_" + t + "\\`"; };
  std::string orphans;
  for (const char* t : {"scv_simpanan_joint", "scv_kewajiban", "scv_simpanan"})
    orphans += "SELECT x.id, x.cif FROM " + T(t) + " x LEFT JOIN " + T("scv_nasabah") +
               " n ON x.cif = n.cif WHERE n.cif IS NULL; ";
  for (const char* t : {"scv_nasabah", "scv_kewajiban"})
    orphans += "SELECT x.id, x.cif FROM " + T(t) + " x LEFT JOIN " + T("scv_simpanan") +
               " s ON x.cif = s.cif LEFT JOIN " + T("scv_simpanan_joint") +
               " j ON x.cif = j.cif WHERE s.cif IS NULL AND j.cif IS NULL; ";
  const std::string deposit_tables =
      "SELECT no_rekening, MY_KODE_TRANS, bunga_trans, BUNGA_TRANS_BMHD FROM deptrans WHERE tgl_trans <= '2024-01-31'; "
      "SELECT * FROM dep_history_perpanjangan; SELECT * FROM scv_ref_tingkat_bunga_lps; ";
  auto escaped = [](std::string sql) {
    for (size_t at = 0; (at = sql.find('`', at)) != std::string::npos; at += 2) sql.insert(at, "\\");
    return sql;
  };
  std::string dn_reads = dn_refs;
  for (const auto& sql : query->BuildGen2QueryNasabahHolders(kMain, std::string(kMain) + "_re", "2024-01-31"))
    dn_reads += sql + "; ";
  const double dn =
      client(escaped(dn_reads + query->BuildQueryNasabahKeys(kMain) + "; " + query->BuildGen2QueryNasabah(kMain)));
  const double dk =
      client(escaped(dk_refs + query->BuildGen2QueryKewajiban(kMain, kMain, "kredit_history", "2024-01-31", "")));
  std::string ds_reads = deposit_tables;
  for (const auto& sql : query->BuildGen2QuerySimpanan(kMain, "2024-01-31", "")) ds_reads += sql + "; ";
  const double ds = client(escaped(ds_reads));
  const double ud = client(escaped(query->BuildQueryCheckJoint(kMain, pel, "202401_0")) + "; " + orphans);
  const double floors[] = {dn, dk, dk, ds, ud};
  // What the server alone needs to write the rows a computation wrote: a copy
  // of its tables by the client (updateData deletes, and writes no rows here).
  // Only the inserts are timed.
  auto written = [&](std::initializer_list<const char*> tables) {
    std::string make, insert, drop;
    for (const char* t : tables) {
      const std::string copy = "\\`" + pel + "\\`.\\`bench_copy_" + t + "\\`";
      make += "DROP TABLE IF EXISTS " + copy + "; CREATE TABLE " + copy + " LIKE " + T(t) + "; ";
      insert += "INSERT INTO " + copy + " SELECT * FROM " + T(t) + "; ";
      drop += "DROP TABLE " + copy + "; ";
    }
    client(make);
    const double s = client(insert);
    client(drop);
    return s;
  };
  const double wdn = written({"scv_nasabah"}), wdk = written({"scv_kewajiban"}),
               wds = written({"scv_simpanan", "scv_simpanan_joint"});
  const double writes[] = {wdn, wdk, wdk, wds, 0};
  for (size_t i = 0; i < timed.size(); ++i)
    std::printf(
        "%-14s %9lld rows  %7.2f s  floor %6.2f s  (%.1fx)  client's write %6.2f s  (%.1fx of both)  peak "
        "%.1f MiB\n",
        timed[i].label.c_str(), (long long)timed[i].rows, timed[i].seconds, floors[i], timed[i].seconds / floors[i],
        writes[i], timed[i].seconds / (floors[i] + writes[i]), timed[i].peak);
  std::printf("resident memory after DN, DK, DS and updateData: %.1f MiB\n", resident);
  for (const auto& t : timed)
    std::printf("checksum (rows without ids/whole table) after %-14s %s\n", t.label.c_str(), t.sums.c_str());
  for (const auto& t : timed)
    std::printf("statements of %-14s %6lld prepares, %6lld prepared executions, %7lld statements in all\n",
                t.label.c_str(), (long long)t.prepares, (long long)t.executes, (long long)t.statements);

  // A deep page of the savings grid (ids chosen on the key's index) beside the
  // sorted read of the same page.
  const service::report::TableRef savings_table{pel, "202401_0_scv_simpanan"};
  auto live = service::report::LiveColumns(m, savings_table);
  Must(live, "columns");
  const int64_t rows = count("scv_simpanan"), offset = rows * 7 / 8 / 50 * 50;
  service::report::GridQuery q;
  q.order_by = {"no_rekening", "id"};
  q.first_page = 0;
  q.limit = 50;
  q.page = offset / 50;
  auto t = Clock::now();
  auto page = service::report::ReadGrid(m, savings_table, *live, q);
  Must(page, "grid page");
  const double grid = Seconds(t);
  const double sorted = client("SELECT COUNT(*) FROM " + T("scv_simpanan") + "; SELECT * FROM " + T("scv_simpanan") +
                               " ORDER BY no_rekening LIMIT 50 OFFSET " + std::to_string(offset));
  std::printf("savings grid page at offset %lld of %lld: %.2f s (%zu rows); client count and sorted page %.2f s\n",
              (long long)offset, (long long)rows, grid, page->rows.size(), sorted);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
  if (sizes.size() < 3) sizes = {25000, 50000, 5000, 100000, 200000, 20000};
  for (size_t i = 0; i + 2 < sizes.size(); i += 3) RunSize(sizes[i], sizes[i + 1], sizes[i + 2]);
  return 0;
}
