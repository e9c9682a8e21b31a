// Times the SLIK text export and ZIP of a whole report against `mariadb --quick -B`
// dumping the same nine segment tables, at two sizes so that growth shows: per
// loan one F01 row (every layout column filled), one guarantor (P01) and one
// collateral (A01) row, a debtor (D01) row per 1.5 loans and an F06 row per ten
// loans; every 50th facility is not sent, so its guarantor and collateral are
// left out by the account rule. Also the peak memory, and at the larger size the
// segment grid's pages 0 and 2,000 (50 rows, with the debtor-name join). Each
// size is exported twice: the first export of the process also pays its
// start-up costs (the writers' new pooled connections among them). Not a test:
// run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-slik-export [loans=37500,150000] [keep=0]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
const char* kSegments[] = {"slik_f01", "slik_f02", "slik_f06", "slik_d01", "slik_d02",
                           "slik_p01", "slik_m01", "slik_k01", "slik_a01"};

class Params : public slik::SysParamGetter {
 public:
  std::string Get(std::string_view key) override { return key == "LBI_SANDI_BANK" ? "600123" : ""; }
};

// Fills `rows` rows of a segment table with every layout column set to a value
// of its type; `given` sets a column's expression over `seq` instead.
void Fill(database::Executor& db, const std::string& table, const char* code, int64_t rows,
          const std::map<std::string, std::string>& given) {
  std::string cols, vals;
  for (const auto& c : tablemap::SlikTableDefs().Find(code)->Columns) {
    cols += (cols.empty() ? "" : ", ") + database::Quote(c.Name);
    std::string v;
    if (auto it = given.find(c.Name); it != given.end())
      v = it->second;
    else if (c.Name == "flag_detail")
      v = "'D'";
    else if (c.Type == "date")
      v = "DATE_ADD('2020-01-01', INTERVAL seq % 1500 DAY)";
    else if (c.Type == "string")
      v = "CONCAT('" + c.Name.substr(0, 6) + "', seq % 97)";
    else
      v = "seq * 1000 + 0.5";
    vals += (vals.empty() ? "" : ", ") + v;
  }
  Must(db, "INSERT INTO " + table + " (" + cols + ") SELECT " + vals + " FROM seq_1_to_" + std::to_string(rows));
}

std::string Rek(const std::string& seq) { return "CONCAT('R', LPAD(" + seq + ", 9, '0'))"; }
std::string Cif(const std::string& seq) { return "CONCAT('C', LPAD(" + seq + ", 9, '0'))"; }

struct Figures {
  double dump_s = 0, export_s = 0, again_s = 0;
};

Figures RunSize(database::Executor& server, int64_t loans, bool grid, bool keep) {
  const std::string pel = std::string(kMain) + "_pelaporan";
  bench::Recreate(server, {kMain, pel}, bench::Charset::kServerDefault);
  const auto o = bench::Options(kMain);
  auto main_db = bench::Open(o);
  auto& db = *main_db;
  Must(demobank::CreateTemplates(db));
  Must(demobank::CreateSlikTemplates(db));
  Must(db, service::StatusPelaporanDDL("`status_pelaporan`"));
  Must(db, std::string("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, status_lapor, "
                       "prefix_table) VALUES ('SLIK', 'BENCH', '202601', '2026', '01', 'Draft', '") +
               kPrefix + "')");
  auto table = [&](const char* seg) { return database::Qualified(pel, std::string(kPrefix) + "_" + seg); };
  for (const char* seg : kSegments) Must(db, "CREATE TABLE " + table(seg) + " LIKE " + database::Quote(seg));

  auto t0 = Clock::now();
  const std::string n = std::to_string(loans);
  Fill(db, table("slik_f01"), "F01", loans,
       {{"no_rekening", Rek("seq")}, {"cif", Cif("seq * 2 DIV 3")}, {"kode_kondisi", "IF(seq % 7 = 0, '01', '00')"}});
  Must(db, "UPDATE " + table("slik_f01") + " SET status_kirim = 0 WHERE id % 50 = 0");
  Fill(db, table("slik_f06"), "F06", loans / 10, {{"no_rekening", Rek(n + " + seq")}, {"cif", Cif("seq")}});
  Fill(db, table("slik_d01"), "D01", loans * 2 / 3, {{"cif", Cif("seq")}});
  // Guarantors and collateral: one per F01 loan, every fifth of an F06 facility.
  Fill(db, table("slik_p01"), "P01", loans,
       {{"no_rekening", "IF(seq % 5 = 0, " + Rek(n + " + seq DIV 5") + ", " + Rek("seq") + ")"},
        {"no_identitas_penjamin", "CONCAT('P', seq)"},
        {"cif", Cif("seq * 2 DIV 3")}});
  Fill(db, table("slik_a01"), "A01", loans,
       {{"no_rekening", "IF(seq % 5 = 0, " + Rek(n + " + seq DIV 5") + ", " + Rek("seq") + ")"},
        {"kode_register_agunan", "CONCAT('AG', seq)"},
        {"cif", Cif("seq * 2 DIV 3")}});
  Must(db,
       "CREATE TABLE IF NOT EXISTS nasabah (nasabah_id VARCHAR(20) NOT NULL PRIMARY KEY, nama_nasabah "
       "VARCHAR(100), no_cif_slik VARCHAR(20), UNIQUE KEY uk_slik (no_cif_slik)) DEFAULT CHARSET=utf8");
  Must(db, "INSERT INTO nasabah SELECT " + Cif("seq") + ", CONCAT('NASABAH ', seq), CONCAT('S', seq) FROM seq_1_to_" +
               std::to_string(loans * 2 / 3));
  std::cout << "\n== " << loans << " loans: seeded in " << bench::Seconds(t0) << " s\n";

  // The plain dump of the same tables, its output discarded into a file.
  std::filesystem::path out = std::filesystem::temp_directory_path() / "tarvik_bench_slik_dump.tsv";
  std::string sql;
  for (const char* seg : kSegments) sql += "SELECT * FROM " + pel + "." + kPrefix + "_" + seg + "; ";
  std::string cmd = "mariadb --quick -B " + bench::ClientArgs(o) + " -e '" + sql + "' > " + out.string();
  Figures f;
  t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) bench::Exit("dump", "mariadb failed");
  f.dump_s = bench::Seconds(t0);
  long dump_kib = MaxRssKiB(RUSAGE_CHILDREN);
  std::cout << "mariadb --quick -B dump of the nine tables: " << f.dump_s << " s, "
            << std::filesystem::file_size(out) / 1048576.0 << " MiB, peak " << dump_kib / 1024.0 << " MiB\n";
  std::filesystem::remove(out);

  auto ctx = std::make_shared<service::report::ContextHolder>(main_db, kMain);
  service::slik::SlikService svc(ctx, std::make_shared<Params>());
  long before = MaxRssKiB(RUSAGE_SELF);
  for (double* took : {&f.export_s, &f.again_s}) {
    t0 = Clock::now();
    auto zip = svc.GenerateTxtZip("202601", kPrefix);
    Must(zip);
    *took = bench::Seconds(t0);
    std::cout << "text export and ZIP: " << *took << " s (" << *took / f.dump_s << "x the dump), ZIP "
              << std::filesystem::file_size(zip->file.path) / 1048576.0 << " MiB, process peak " << before / 1024.0
              << " -> " << MaxRssKiB(RUSAGE_SELF) / 1024.0 << " MiB\n";
  }

  if (grid) {
    for (int64_t page : {0, 2000}) {
      t0 = Clock::now();
      auto r = svc.DynamicGet("slik_f01", "", kPrefix, {"no_rekening"}, page, 50, {}, false);
      Must(r);
      std::cout << "grid page " << page << ": " << bench::Seconds(t0) * 1000 << " ms (" << r->Count << " rows of "
                << r->Total << ", first " << (r->Rows.empty() ? "-" : r->Rows.front()["no_rekening"].get<std::string>())
                << " " << (r->Rows.empty() ? "-" : r->Rows.front()["nama_nasabah"].get<std::string>()) << ")"
                << std::endl;
    }
    t0 = Clock::now();
    auto named =
        svc.DynamicGet("slik_f01", "", kPrefix, {"no_rekening"}, 0, 50, {{"nama_nasabah", "NASABAH 7777"}}, false);
    if (named) std::cout << "grid name filter: " << bench::Seconds(t0) * 1000 << " ms (" << named->Total << " rows)\n";
  }
  if (!keep && !bench::Drop(server, {kMain, pel})) bench::Exit("drop", "databases stay");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  std::stringstream list(argc > 1 ? argv[1] : "37500,150000");
  for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::atoll(s.c_str()));
  bool keep = argc > 2 && std::atoi(argv[2]) != 0;
  auto server = bench::Open(bench::Options());
  std::vector<std::pair<int64_t, Figures>> all;
  for (size_t i = 0; i < sizes.size(); ++i)
    all.emplace_back(sizes[i], RunSize(*server, sizes[i], i + 1 == sizes.size(), keep && i + 1 == sizes.size()));
  std::cout << "\nloans\texport s\tagain s\tdump s\tratio\n";
  for (const auto& [loans, f] : all)
    std::cout << loans << "\t" << f.export_s << "\t" << f.again_s << "\t" << f.dump_s << "\t" << f.export_s / f.dump_s
              << "x, " << f.again_s / f.dump_s << "x\n";
  return 0;
}
