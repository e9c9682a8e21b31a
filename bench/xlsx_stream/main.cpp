// Streams a large query into a workbook and prints the time and the process's
// peak memory. Run against the test MariaDB, with TARVIK_TEST_DB_HOST, _PORT and
// _USER set:  tarvik-bench-xlsx-stream [rows] [keep]
// With "keep" the workbook stays for a look in an office suite.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "pkg/database/database.h"
#include "pkg/utils/xlsx.h"

using namespace tarvik;

int main(int argc, char** argv) {
  long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  auto db = bench::Open(bench::Options("mysql"), "connect");
  // Ten columns of the kinds a report table holds: codes, names, amounts, dates.
  std::string sql =
      "SELECT seq AS id, LPAD(seq, 12, '0') AS no_rekening, CONCAT('NASABAH ', seq) AS nama, "
      "CAST(seq * 1250.75 AS DECIMAL(18,2)) AS saldo, seq % 7 AS kolektibilitas, "
      "DATE_ADD('2024-01-01', INTERVAL seq % 365 DAY) AS tgl_mulai, seq * 0.5 AS bunga, "
      "CONCAT('KANTOR ', seq % 12) AS kantor, IF(seq % 10 = 0, NULL, 'IDR') AS valuta, "
      "CAST(seq AS CHAR) AS ref FROM seq_1_to_" +
      std::to_string(rows);
  auto start = bench::Clock::now();
  auto out = utils::StreamQueryToXlsx(*db, sql, {}, "Data", "tarvik_bench", "bench");
  double secs = bench::Seconds(start);
  bench::Must(out, "export");
  auto size = std::filesystem::file_size(out->path);
  std::cout << "rows=" << out->data_rows << " truncated=" << out->truncated << " seconds=" << secs
            << " file_mib=" << size / (1024.0 * 1024.0) << " peak_rss_mib=" << bench::PeakMiB() << "\n";
  if (argc > 2 && std::string(argv[2]) == "keep") {
    std::cout << "kept " << out->path << "\n";
  } else {
    std::filesystem::remove(out->path);
  }
  return 0;
}
