// Times the SLIK text export and ZIP of an F01 table of 150,000 rows (48 layout
// columns, every one filled) against `mariadb --quick -B` dumping the same
// table, with the peak memory of each, and the segment grid's pages 0 and 2,000
// (50 rows, with the debtor-name join). Not a test: run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-slik-export [rows=150000] [keep=0]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/tablemap/tablemap.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::MaxRssKiB;
using bench::Must;

namespace {

constexpr const char* kMain = "tarvik_bench_slik";
constexpr const char* kPrefix = "202601_0";

class Params : public slik::SysParamGetter {
 public:
  std::string Get(std::string_view key) override { return key == "LBI_SANDI_BANK" ? "600123" : ""; }
};

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 150000;
  bool keep = argc > 2 && std::atoi(argv[2]) != 0;
  auto server = bench::Open(bench::Options());
  auto& s = *server;
  const std::string pel = std::string(kMain) + "_pelaporan";
  bench::Recreate(s, {kMain, pel}, bench::Charset::kServerDefault);
  const auto o = bench::Options(kMain);
  auto main_db = bench::Open(o);
  auto& db = *main_db;

  Must(demobank::CreateTemplates(db));
  Must(demobank::CreateSlikTemplates(db));
  Must(db, service::StatusPelaporanDDL("`status_pelaporan`"));
  Must(db, std::string("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, status_lapor, "
                       "prefix_table) VALUES ('SLIK', 'BENCH', '202601', '2026', '01', 'Draft', '") +
               kPrefix + "')");
  for (const char* seg : {"slik_f01", "slik_f02", "slik_f06", "slik_d01", "slik_d02", "slik_p01", "slik_m01",
                          "slik_k01", "slik_a01"})
    Must(db, "CREATE TABLE " + database::Qualified(pel, std::string(kPrefix) + "_" + seg) + " LIKE " +
                 database::Quote(seg));
  const std::string f01 = database::Qualified(pel, std::string(kPrefix) + "_slik_f01");
  // Every layout column filled with a value of its type.
  std::string cols, vals;
  for (const auto& c : tablemap::SlikTableDefs().Find("F01")->Columns) {
    cols += (cols.empty() ? "" : ", ") + database::Quote(c.Name);
    std::string v;
    if (c.Name == "no_rekening") v = "CONCAT('R', LPAD(seq, 9, '0'))";
    else if (c.Name == "cif") v = "CONCAT('C', LPAD(seq, 9, '0'))";
    else if (c.Name == "flag_detail") v = "'D'";
    else if (c.Name == "kode_kondisi") v = "IF(seq % 7 = 0, '01', '00')";
    else if (c.Type == "date") v = "DATE_ADD('2020-01-01', INTERVAL seq % 1500 DAY)";
    else if (c.Type == "string") v = "CONCAT('" + c.Name.substr(0, 6) + "', seq % 97)";
    else v = "seq * 1000 + 0.5";
    vals += (vals.empty() ? "" : ", ") + v;
  }
  auto t0 = Clock::now();
  Must(db, "INSERT INTO " + f01 + " (" + cols + ", status_kirim) SELECT " + vals + ", IF(seq % 50 = 0, 0, 1) FROM seq_1_to_" +
               std::to_string(rows));
  Must(db, "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah "
           "VARCHAR(100), no_cif_slik VARCHAR(20), UNIQUE KEY uk_slik (no_cif_slik)) DEFAULT CHARSET=utf8");
  Must(db, "INSERT INTO nasabah SELECT CONCAT('C', LPAD(seq, 9, '0')), CONCAT('NASABAH ', seq), CONCAT('S', seq) FROM "
           "seq_1_to_" + std::to_string(rows / 2));
  std::cout << "seeded " << rows << " F01 rows in " << bench::Seconds(t0) << " s\n";

  // The plain dump of the same table, its output discarded into a file.
  std::filesystem::path out = std::filesystem::temp_directory_path() / "tarvik_bench_slik_dump.tsv";
  std::string cmd = "mariadb --quick -B " + bench::ClientArgs(o) + " -e 'SELECT * FROM " + pel + "." + kPrefix +
                    "_slik_f01' > " + out.string();
  t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) return (std::cerr << "dump failed\n", 1);
  double dump_s = bench::Seconds(t0);
  long dump_kib = MaxRssKiB(RUSAGE_CHILDREN);
  std::cout << "mariadb --quick -B dump: " << dump_s << " s, " << std::filesystem::file_size(out) / 1048576.0
            << " MiB, peak " << dump_kib / 1024.0 << " MiB\n";
  std::filesystem::remove(out);

  auto ctx = std::make_shared<service::report::ContextHolder>(main_db, kMain);
  service::slik::SlikService svc(ctx, std::make_shared<Params>());
  long before = MaxRssKiB(RUSAGE_SELF);
  t0 = Clock::now();
  auto zip = svc.GenerateTxtZip("202601", kPrefix);
  Must(zip);
  double export_s = bench::Seconds(t0);
  std::cout << "text export and ZIP: " << export_s << " s (" << export_s / dump_s << "x the dump), ZIP "
            << std::filesystem::file_size(zip->file.path) / 1048576.0 << " MiB, process peak " << before / 1024.0
            << " -> " << MaxRssKiB(RUSAGE_SELF) / 1024.0 << " MiB\n";

  for (int64_t page : {0, 2000}) {
    t0 = Clock::now();
    auto r = svc.DynamicGet("slik_f01", "", kPrefix, {"no_rekening"}, page, 50, {}, false);
    Must(r);
    std::cout << "grid page " << page << ": " << bench::Seconds(t0) * 1000 << " ms (" << r->Count << " rows of "
              << r->Total << ", first " << (r->Rows.empty() ? "-" : r->Rows.front()["no_rekening"].get<std::string>()) << " "
              << (r->Rows.empty() ? "-" : r->Rows.front()["nama_nasabah"].get<std::string>()) << ")" << std::endl;
  }
  t0 = Clock::now();
  auto named = svc.DynamicGet("slik_f01", "", kPrefix, {"no_rekening"}, 0, 50, {{"nama_nasabah", "NASABAH 7777"}}, false);
  if (named) std::cout << "grid name filter: " << bench::Seconds(t0) * 1000 << " ms (" << named->Total << " rows)\n";

  return keep || bench::Drop(s, {kMain, pel}) ? 0 : 1;
}
