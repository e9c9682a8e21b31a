// The shared workbook import and JSON bulk insert against very large inputs,
// through the engine as the modules' import and raw routes run it: the growth of
// the process's resident memory over what it held before, and the time. Run
// against the test MariaDB (TARVIK_TEST_DB_HOST, _PORT, _USER):
//   tarvik-bench-report-import [rows]
// Cases: a 500,000-row sheet refused at its header (an unknown column), the same
// rows refused at a duplicate key after every row was sent, the same rows
// imported; a JSON body of that many rows refused, then stored.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/support/bench_env.h"
#include "internal/service/report/raw_table.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"

using namespace tarvik;
namespace rpt = service::report;
namespace fs = std::filesystem;

namespace {

double RssMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// One sheet "t": the header, then `rows` rows whose code is `code(i)`.
std::string Workbook(const std::string& name, const std::vector<std::string>& header, long rows, bool unique) {
  std::string path = (fs::temp_directory_path() / name).string();
  auto w = utils::XlsxWriter::Create(path);
  bench::Must(w, "workbook");
  bench::Must((*w)->AddSheet("t"));
  std::vector<utils::XlsxCell> cells;
  for (const auto& h : header) cells.push_back(utils::XlsxCell::Text(h));
  bench::Must((*w)->WriteRow(cells));
  for (long i = 0; i < rows; ++i) {
    cells = {utils::XlsxCell::Text(unique ? "K" + std::to_string(i) : "SAMA"), utils::XlsxCell::Text("NASABAH"),
             utils::XlsxCell::Int(i)};
    bench::Must((*w)->WriteRow(cells));
  }
  bench::Must((*w)->Close());
  return path;
}

void Report(const std::string& what, double before, bench::Clock::time_point start, const std::string& outcome) {
  std::cout << what << ": " << bench::Seconds(start) << " s, rss growth peak " << bench::PeakMiB() - before
            << " MiB, after " << RssMiB() - before << " MiB; " << outcome.substr(0, 120) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  long rows = argc > 1 ? std::atol(argv[1]) : 500000;
  const std::string db_name = "tarvik_bench_import";
  auto server = bench::Open(bench::Options(), "connect");
  bench::Recreate(*server, {db_name}, bench::Charset::kUtf8mb4);
  auto db = bench::Open(bench::Options(db_name), "connect");
  bench::Must(*db,
              "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, kode VARCHAR(20) NOT NULL, nama VARCHAR(80), "
              "jumlah DECIMAL(18,2), tgl_tidak_ada DATE NULL, catatan VARCHAR(80), UNIQUE KEY uk (kode))");
  rpt::TableRef t{db_name, "t"};
  rpt::SheetTarget target = [&](const std::string& s) -> std::optional<rpt::TableRef> {
    if (s != "t") return std::nullopt;
    return t;
  };
  rpt::ImportRules rules;  // as the SLIK import reads its sheets
  rules.unknown_header_refuses = true;

  struct Book {
    std::string what, path;
  };
  std::vector<Book> books = {
      {"unknown column", Workbook("bench_import_unknown.xlsx", {"kode", "tidak_ada", "jumlah"}, rows, false)},
      {"duplicate key", Workbook("bench_import_dup.xlsx", {"kode", "nama", "jumlah"}, rows, false)},
      {"valid", Workbook("bench_import_ok.xlsx", {"kode", "nama", "jumlah"}, rows, true)},
  };
  for (const auto& b : books) {
    std::cout << "workbook " << b.what << ": " << fs::file_size(b.path) / 1024 << " KiB, " << rows << " rows\n";
    double before = RssMiB();
    bench::ResetPeak();
    auto start = bench::Clock::now();
    auto book = utils::XlsxReader::OpenUpload(b.path);
    bench::Must(book, "open");
    auto r = rpt::ImportSheets(*db, **book, target, rules);
    Report("  import", before, start,
           r ? "stored " + std::to_string(r->rows) + " rows" : "refused: " + r.error().Message());
    fs::remove(b.path);
  }

  // A JSON bulk insert of the same rows, about 190 bytes a row (97 MB at 500,000).
  auto live = rpt::LiveColumns(*db, t);
  bench::Must(live, "columns");
  for (bool dup : {true, false}) {
    bench::Must(*db, "DELETE FROM t");
    std::string body = R"({"table":"t","rows":[)";
    for (long i = 0; i < rows; ++i) {
      if (i) body += ",";
      // The refused run repeats the first code in its last row.
      body += R"({"kode":"B)" + std::to_string(dup && i == rows - 1 ? 0 : i) +
              R"(","nama":"NASABAH DENGAN NAMA YANG CUKUP PANJANG UNTUK SATU BARIS","jumlah":")" + std::to_string(i) +
              R"(.25","tgl_tidak_ada":null,"catatan":"baris data uji untuk mengisi badan permintaan"})";
    }
    body += "]}";
    std::cout << "json body " << (dup ? "refused" : "stored") << ": " << body.size() / (1024 * 1024) << " MiB\n";
    double before = RssMiB();
    bench::ResetPeak();
    auto start = bench::Clock::now();
    auto bulk = rpt::ReadBulkBody(body, false);
    bench::Must(bulk, "body");
    auto n = rpt::RawBulkInsert(*db, t, *live, bulk->Rows());
    Report("  bulk insert", before, start,
           n ? "stored " + std::to_string(*n) + " rows" : "refused: " + n.error().Message());
  }
  bench::Drop(*server, {db_name});
  return 0;
}
