// Times the SLIK text export and ZIP of an F01 table of 150,000 rows (48 layout
// columns, every one filled) against `mariadb --quick -B` dumping the same
// table, with the peak memory of each, and the segment grid's pages 0 and 2,000
// (50 rows, with the debtor-name join). Not a test: run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-slik-export [rows=150000] [keep=0]
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/tablemap/tablemap.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMain = "tarvik_bench_slik";
constexpr const char* kPrefix = "202601_0";

void Must(database::DB& db, const std::string& sql) {
  auto r = db.Exec(sql);
  if (!r) {
    std::cerr << sql.substr(0, 200) << ": " << r.error().Message() << "\n";
    std::exit(1);
  }
}

double Secs(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string Env(const char* k, const char* def) {
  const char* v = std::getenv(k);
  return v && *v ? v : def;
}

long MaxRssKiB(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

class Params : public slik::SysParamGetter {
 public:
  std::string Get(std::string_view key) override { return key == "LBI_SANDI_BANK" ? "600123" : ""; }
};

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 150000;
  bool keep = argc > 2 && std::atoi(argv[2]) != 0;
  database::ConnectOptions o;
  o.host = Env("TARVIK_TEST_DB_HOST", "127.0.0.1");
  o.port = std::atoi(Env("TARVIK_TEST_DB_PORT", "3306").c_str());
  o.user = Env("TARVIK_TEST_DB_USER", "root");
  auto server = database::DB::Open(o);
  if (!server) return (std::cerr << server.error().Message() << "\n", 1);
  auto& s = **server;
  const std::string pel = std::string(kMain) + "_pelaporan";
  Must(s, "DROP DATABASE IF EXISTS " + database::Quote(kMain));
  Must(s, "DROP DATABASE IF EXISTS " + database::Quote(pel));
  Must(s, "CREATE DATABASE " + database::Quote(kMain));
  Must(s, "CREATE DATABASE " + database::Quote(pel));
  o.database = kMain;
  auto main_db = database::DB::Open(o);
  if (!main_db) return (std::cerr << main_db.error().Message() << "\n", 1);
  auto& db = **main_db;

  if (auto st = demobank::CreateTemplates(db); !st) return (std::cerr << st.error().Message() << "\n", 1);
  if (auto st = demobank::CreateSlikTemplates(db); !st) return (std::cerr << st.error().Message() << "\n", 1);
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
  std::cout << "seeded " << rows << " F01 rows in " << Secs(t0) << " s\n";

  // The plain dump of the same table, its output discarded into a file.
  std::filesystem::path out = std::filesystem::temp_directory_path() / "tarvik_bench_slik_dump.tsv";
  std::string cmd = "mariadb --quick -B -h " + o.host + " -P " + std::to_string(o.port) + " -u " + o.user +
                    " -e 'SELECT * FROM " + pel + "." + kPrefix + "_slik_f01' > " + out.string();
  t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) return (std::cerr << "dump failed\n", 1);
  double dump_s = Secs(t0);
  long dump_kib = MaxRssKiB(RUSAGE_CHILDREN);
  std::cout << "mariadb --quick -B dump: " << dump_s << " s, " << std::filesystem::file_size(out) / 1048576.0
            << " MiB, peak " << dump_kib / 1024.0 << " MiB\n";
  std::filesystem::remove(out);

  auto ctx = std::make_shared<service::report::ContextHolder>(*main_db, kMain);
  service::slik::SlikService svc(ctx, std::make_shared<Params>());
  long before = MaxRssKiB(RUSAGE_SELF);
  t0 = Clock::now();
  auto zip = svc.GenerateTxtZip("202601", kPrefix);
  if (!zip) return (std::cerr << zip.error().Message() << "\n", 1);
  double export_s = Secs(t0);
  std::cout << "text export and ZIP: " << export_s << " s (" << export_s / dump_s << "x the dump), ZIP "
            << std::filesystem::file_size(zip->file.path) / 1048576.0 << " MiB, process peak " << before / 1024.0
            << " -> " << MaxRssKiB(RUSAGE_SELF) / 1024.0 << " MiB\n";

  for (int64_t page : {0, 2000}) {
    t0 = Clock::now();
    auto r = svc.DynamicGet("slik_f01", "", kPrefix, {"no_rekening"}, page, 50, {}, false);
    if (!r) return (std::cerr << r.error().Message() << "\n", 1);
    std::cout << "grid page " << page << ": " << Secs(t0) * 1000 << " ms (" << r->Count << " rows of " << r->Total
              << ", first " << (r->Rows.empty() ? "-" : r->Rows.front()["no_rekening"].get<std::string>()) << " "
              << (r->Rows.empty() ? "-" : r->Rows.front()["nama_nasabah"].get<std::string>()) << ")" << std::endl;
  }
  t0 = Clock::now();
  auto named = svc.DynamicGet("slik_f01", "", kPrefix, {"no_rekening"}, 0, 50, {{"nama_nasabah", "NASABAH 7777"}}, false);
  if (named) std::cout << "grid name filter: " << Secs(t0) * 1000 << " ms (" << named->Total << " rows)\n";

  if (!keep) {
    Must(s, "DROP DATABASE " + database::Quote(kMain));
    Must(s, "DROP DATABASE " + database::Quote(pel));
  }
  return 0;
}
