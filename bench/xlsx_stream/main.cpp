// Streams a large query into a workbook and prints the time and the process's
// peak memory. Run against the test MariaDB, with TARVIK_TEST_DB_HOST, _PORT and
// _USER set:  tarvik-bench-xlsx-stream [rows] [keep]
// With "keep" the workbook stays for a look in an office suite.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "pkg/database/database.h"
#include "pkg/utils/xlsx.h"

using namespace tarvik;

namespace {

// Peak resident memory in KiB (Linux); 0 elsewhere.
long PeakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  database::ConnectOptions opts;
  opts.host = Env("TARVIK_TEST_DB_HOST", "127.0.0.1");
  opts.port = std::atoi(Env("TARVIK_TEST_DB_PORT", "3306").c_str());
  opts.user = Env("TARVIK_TEST_DB_USER", "root");
  opts.password = Env("TARVIK_TEST_DB_PASSWORD", "");
  opts.database = "mysql";
  auto db = database::DB::Open(opts);
  if (!db) {
    std::cerr << "connect: " << db.error().Message() << "\n";
    return 1;
  }
  // Ten columns of the kinds a report table holds: codes, names, amounts, dates.
  std::string sql =
      "SELECT seq AS id, LPAD(seq, 12, '0') AS no_rekening, CONCAT('NASABAH ', seq) AS nama, "
      "CAST(seq * 1250.75 AS DECIMAL(18,2)) AS saldo, seq % 7 AS kolektibilitas, "
      "DATE_ADD('2024-01-01', INTERVAL seq % 365 DAY) AS tgl_mulai, seq * 0.5 AS bunga, "
      "CONCAT('KANTOR ', seq % 12) AS kantor, IF(seq % 10 = 0, NULL, 'IDR') AS valuta, "
      "CAST(seq AS CHAR) AS ref FROM seq_1_to_" +
      std::to_string(rows);
  auto start = std::chrono::steady_clock::now();
  auto out = utils::StreamQueryToXlsx(**db, sql, {}, "Data", "tarvik_bench", "bench");
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!out) {
    std::cerr << "export: " << out.error().Message() << "\n";
    return 1;
  }
  auto size = std::filesystem::file_size(out->path);
  std::cout << "rows=" << out->data_rows << " truncated=" << out->truncated << " seconds=" << secs
            << " file_mib=" << size / (1024.0 * 1024.0) << " peak_rss_mib=" << PeakRssKiB() / 1024.0 << "\n";
  if (argc > 2 && std::string(argv[2]) == "keep") {
    std::cout << "kept " << out->path << "\n";
  } else {
    std::filesystem::remove(out->path);
  }
  return 0;
}
