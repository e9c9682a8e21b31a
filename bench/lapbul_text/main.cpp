// Times the monthly report's text files and ZIP for a report whose Form 06
// holds 1,000,000 rows (by default) with every layout column filled, against
// `mariadb --quick -B` dumping all the report's tables, with the peak memory of
// each; then zips the same text files at deflate levels 9, 6, 5 and 1 to show
// what the export's level (5) costs in size and saves in time. Not a test: run
// by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-text [rows=1000000] [keep=0] [runs=2] [levels=1]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "internal/service/core_tables.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/report/db_context.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/utils/files.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_io.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::MaxRssKiB;
using bench::Must;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMain = "tarvik_bench_text";
// Year, month and a "0" that the report's table names begin with. The year and month given to
// CreateLaporan and the period and "0" given to GenerateTxtFolder have to agree with it.
constexpr const char* kPrefix = "202401_0";

// Reads the single number that `time -f %M` leaves in the file; a missing or unreadable file gives
// 0.
long PeakKiB(const fs::path& p) {
  std::ifstream in(p);
  long kib = 0;
  in >> kib;
  return kib;
}

double MiB(uintmax_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Every layout column of Form 06 filled with a value of its type; amounts with
// varied cents, some negative, some whole.
void FillForm06(database::DB& db, const std::string& table, int rows) {
  // Both lists grow by one entry per layout column in the same pass, because INSERT ... SELECT
  // pairs names and values by position.
  std::string cols, vals;
  for (const auto& c : tablemap::LapbulTableDefs().Find("lbi_2018_06")->Columns) {
    cols += (cols.empty() ? "" : ", ") + database::Quote(c.Name);
    std::string v;
    // The first match wins, so columns matched by name come before the tests on type. Row 29 gets
    // office '030' and row 30 wraps round to '001'. The last branch makes the amounts: row 10
    // gives the whole number 10000, while row 11 gives 11 * 7919 / 100 = 871.09, turned negative
    // because 11 is a multiple of 11.
    if (c.Name == "flag_detail")
      v = "'D01'";
    else if (c.Name == "sandi_kantor")
      v = "LPAD(1 + seq % 30, 3, '0')";
    else if (c.Name == "no_rekening")
      v = "LPAD(seq, 10, '0')";
    else if (c.Name == "nomor_cif")
      v = "CONCAT('N', 1 + seq % 150000)";
    else if (c.Type == "date")
      v = "'2024-01-31' - INTERVAL (seq % 3000) DAY";
    else if (c.Type == "string")
      v = "CONCAT('" + c.Name.substr(0, 4) + "', seq % 97)";
    else if (c.Type == "number")
      v = "seq % 365";
    else if (c.Type == "decimal2")
      v = "(seq % 2400) / 100";
    else
      v = "IF(seq % 11 = 0, -1, 1) * IF(seq % 5 = 0, (seq * 1000) % 900000000, (seq * 7919) % 9000000000 / 100)";
    vals += (vals.empty() ? "" : ", ") + v;
  }
  // One statement per 250,000 rows, read from MariaDB's sequence tables: 600,000 rows become 1 to
  // 250000, 250001 to 500000 and 500001 to 600000. Numbering runs on across the batches, so
  // account numbers do not repeat.
  for (int from = 1; from <= rows; from += 250000) {
    int to = std::min(rows, from + 249999);
    Must(db, "INSERT INTO " + table + " (" + cols + ") SELECT " + vals + " FROM seq_" + std::to_string(from) + "_to_" +
                 std::to_string(to));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  bool keep = argc > 2 && std::atoi(argv[2]) != 0;
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  // On unless a fourth argument reads as 0.
  bool levels = argc <= 4 || std::atoi(argv[4]) != 0;
  auto server = bench::Open(bench::Options());
  auto& s = *server;
  const std::string pel = std::string(kMain) + "_pelaporan";
  const std::string form06 = database::Qualified(pel, std::string(kPrefix) + "_lbi_2018_06");

  auto t0 = Clock::now();
  // On a first run the table does not exist and the query fails; that simply counts as not seeded,
  // so the result is not passed to Must.
  auto have = s.QueryRow("SELECT COUNT(*) FROM " + form06);
  // Kept data is reused only when its row count equals the one asked for; another count seeds
  // afresh.
  bool seeded = keep && have && *have && (**have)[0].AsInt() == rows;
  if (!seeded) bench::Recreate(s, {kMain, pel}, bench::Charset::kServerDefault);
  // Connects to the main database by name, so this comes after it has been recreated.
  const auto o = bench::Options(kMain);
  auto main_db = bench::Open(o);
  auto& db = *main_db;
  auto ctx = std::make_shared<service::report::ContextHolder>(main_db, kMain);
  service::lapbul::LapbulService svc(ctx, nullptr);
  if (!seeded) {
    Must(demobank::CreateTemplates(db));
    Must(demobank::CreateLapbulData(db));
    Must(demobank::CreateLapbulIoData(db));
    Must(db, service::StatusPelaporanDDL("`status_pelaporan`"));
    Must(svc.CreateLaporan({{"tahun", 2024}, {"bulan", 1}}));
    // Leaves exactly `rows` rows in the form, the number a later keep run compares.
    Must(db, "DELETE FROM " + form06);
    FillForm06(db, form06, rows);
  }
  std::cout << (seeded ? "kept " : "seeded ") << rows << " Form 06 rows in " << bench::Seconds(t0) << " s\n";

  // The report's tables, for the client's dump.
  auto tables = db.Query(
      "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND LEFT(TABLE_NAME, ?) = ? "
      "ORDER BY TABLE_NAME",
      pel, static_cast<int64_t>(std::string(kPrefix).size() + 1), std::string(kPrefix) + "_");
  // The filter compares the first 9 characters with "202401_0_" instead of using LIKE, where each
  // underscore would match any character.
  Must(tables);
  std::string selects;
  for (const auto& r : *tables) selects += "SELECT * FROM " + database::Qualified(pel, r["t"].Text()) + "; ";
  fs::path dump = fs::temp_directory_path() / "tarvik_bench_lapbul_text_dump.tsv";
  // The client's own peak memory, not that of this process forked for it.
  fs::path peak = fs::temp_directory_path() / "tarvik_bench_lapbul_text_peak";
  // The peak goes to its own file through -o, apart from the dumped rows on standard output.
  // Single quotes keep the shell from expanding anything inside the statements.
  std::string cmd = "/usr/bin/time -f %M -o " + peak.string() + " mariadb --quick -B " + bench::ClientArgs(o) +
                    " -e '" + selects + "' > " + dump.string();

  for (int run = 1; run <= runs; ++run) {
    t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return (std::cerr << "dump failed\n", 1);
    double dump_s = bench::Seconds(t0);
    std::cout << "run " << run << ": mariadb --quick -B of " << tables->size() << " tables " << dump_s << " s, "
              << MiB(fs::file_size(dump)) << " MiB, peak " << PeakKiB(peak) / 1024.0 << " MiB\n";
    fs::remove(dump);

    // Peak memory is a high-water mark that never falls, so a later run starts from the peak of
    // the earlier ones and shows growth only where it goes beyond that.
    long before = MaxRssKiB(RUSAGE_SELF);
    t0 = Clock::now();
    auto zip = svc.GenerateTxtFolder(kPrefix, "202401", "0", "");
    Must(zip);
    double export_s = bench::Seconds(t0);
    uintmax_t text_bytes = 0;
    fs::path texts;
    // Only .txt files count towards the text size. The directory of the last one found is what the
    // level comparison zips, which relies on the text files sharing one directory.
    for (const auto& e : fs::recursive_directory_iterator(zip->folder->Path()))
      if (e.is_regular_file() && e.path().extension() == ".txt") {
        text_bytes += e.file_size();
        texts = e.path().parent_path();
      }
    uintmax_t zip5 = fs::file_size(zip->path);
    std::cout << "run " << run << ": text files and ZIP (deflate 5) " << export_s << " s (" << export_s / dump_s
              << "x the dump), text " << MiB(text_bytes) << " MiB, ZIP " << MiB(zip5) << " MiB, process peak "
              << before / 1024.0 << " -> " << MaxRssKiB(RUSAGE_SELF) / 1024.0 << " MiB\n";
    // The level comparison runs once, on the files of the last run.
    if (run != runs || !levels) continue;
    for (int level : {9, 6, 5, 1}) {
      fs::path other = fs::path(zip->folder->Path()) / ("level" + std::to_string(level) + ".zip");
      t0 = Clock::now();
      Must(utils::ZipFolder(texts.string(), other.string(), level));
      double zs = bench::Seconds(t0);
      // A ZIP of 110 MiB against an export of 100 MiB prints 10; a negative figure means a smaller
      // file.
      std::cout << "ZIP alone at level " << level << ": " << zs << " s, " << MiB(fs::file_size(other)) << " MiB ("
                << (static_cast<double>(fs::file_size(other)) / static_cast<double>(zip5) - 1) * 100
                << " % against the export's level 5)\n";
    }
  }

  // With keep set the drop is skipped and the exit code is 0; otherwise a failed drop gives 1.
  return keep || bench::Drop(s, {kMain, pel}) ? 0 : 1;
}
