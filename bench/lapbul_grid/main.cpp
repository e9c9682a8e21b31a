// Times the form grid's reads on a Form 06 report table of 1,000,000 rows (by
// default) with the customer-name join: first and deep pages, filters on
// indexed and plain columns, the selisih condition and a pick list. Not a test:
// run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-grid [rows=1000000] [keep=0]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/report/grid_engine.h"
#include "pkg/utils/grid_filter.h"
#include "tools/demobank/lapbul_io.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMain = "tarvik_bench_grid";
constexpr const char* kPelaporan = "tarvik_bench_grid_pelaporan";
constexpr const char* kTable = "202601_0_lbi_2018_06";

void Must(database::DB& db, const std::string& sql) {
  auto r = db.Exec(sql);
  if (!r) {
    std::cerr << sql.substr(0, 160) << ": " << r.error().Message() << "\n";
    std::exit(1);
  }
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string Env(const char* k, const char* def) {
  const char* v = std::getenv(k);
  return v && *v ? v : def;
}

void Seed(database::DB& db, int rows) {
  Must(db, "CREATE DATABASE IF NOT EXISTS " + database::Quote(kMain));
  Must(db, "CREATE DATABASE IF NOT EXISTS " + database::Quote(kPelaporan));
  Must(db, std::string("USE ") + kMain);
  if (auto st = demobank::CreateTemplates(db); !st) std::exit((std::cerr << st.error().Message() << "\n", 1));
  if (auto st = demobank::CreateLapbulIoData(db); !st) std::exit((std::cerr << st.error().Message() << "\n", 1));
  std::string t = database::Qualified(kPelaporan, kTable);
  Must(db, "DROP TABLE IF EXISTS " + t);
  Must(db, "CREATE TABLE " + t + " LIKE lbi_2018_06");
  Must(db, "ALTER TABLE " + t + " ADD KEY k_rek (no_rekening), ADD KEY k_cif (nomor_cif), ADD KEY k_kantor (sandi_kantor)");
  Must(db, "ALTER TABLE nasabah ADD KEY IF NOT EXISTS k_slik (no_cif_slik)");
  const std::string n = std::to_string(rows);
  // A customer for every fifth row and a loan account for every row.
  Must(db, "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, no_cif_slik) SELECT CONCAT('N', seq), "
           "CONCAT('Nasabah ', seq), CONCAT('S', seq) FROM seq_1_to_" + std::to_string(rows / 5));
  Must(db, "INSERT IGNORE INTO kredit (no_rekening, nasabah_id) SELECT CONCAT('K', seq), CONCAT('N', 1 + seq % " +
               std::to_string(rows / 5) + ") FROM seq_1_to_" + n);
  Must(db, "INSERT INTO " + t + " (flag_detail, sandi_kantor, nomor_cif, no_rekening, no_rekening_cbs, kualitas, "
           "tanggal_mulai, baki_debet) SELECT 'D01', LPAD(1 + seq % 30, 3, '0'), CONCAT('N', 1 + seq % " +
               std::to_string(rows / 5) + "), LPAD(seq, 10, '0'), CONCAT('K', seq), 1 + seq % 5, "
           "'2024-01-01' - INTERVAL (seq % 3000) DAY, seq * 10.5 FROM seq_1_to_" + n);
  Must(db, "ANALYZE TABLE " + t);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  bool keep = argc > 2 && std::string(argv[2]) == "1";
  database::ConnectOptions o;
  o.host = Env("TARVIK_TEST_DB_HOST", "127.0.0.1");
  o.port = std::atoi(Env("TARVIK_TEST_DB_PORT", "3306").c_str());
  o.user = Env("TARVIK_TEST_DB_USER", "root");
  o.password = Env("TARVIK_TEST_DB_PASSWORD", "");
  auto db = database::DB::Open(o);
  if (!db) return (std::cerr << db.error().Message() << "\n", 1);
  auto& d = **db;

  auto t0 = Clock::now();
  auto probe = d.QueryRow(std::string("SELECT COUNT(*) FROM ") + database::Qualified(kPelaporan, kTable));
  if (!keep || !probe || !*probe || (**probe)[0].AsInt() != rows) Seed(d, rows);
  std::cout << "seed/probe: " << Ms(t0) / 1000 << " s for " << rows << " rows\n";

  service::report::TableRef ref{kPelaporan, kTable};
  auto live = service::report::LiveColumns(d, ref);
  if (!live) return 1;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> filters;
    int64_t page;
    bool only_selisih;
  };
  const Case cases[] = {
      {"page 1 of 100, name join", {}, 1, false},
      {"page 5000 of 100 (offset 499,900)", {}, 5000, false},
      {"last page of 100", {}, rows / 100, false},
      {"page 2 of 100 (total reused)", {}, 2, false},
      {"no_rekening begins (indexed)", {{"no_rekening", "^:00000123"}}, 1, false},
      {"no_rekening exact (indexed)", {{"no_rekening", "=0000012345"}}, 1, false},
      {"sandi_kantor list (indexed)", {{"sandi_kantor", "001,002"}}, 1, false},
      {"baki_debet >= (no index)", {{"baki_debet", ">= 10000000"}}, 1, false},
      {"no_rekening contains (scan)", {{"no_rekening", "12345"}}, 1, false},
      {"nama_nasabah contains (join scan)", {{"nama_nasabah", "Nasabah 777"}}, 1, false},
      {"onlySelisih (no such column)", {}, 1, true},
  };
  for (const auto& c : cases) {
    service::report::GridQuery q;
    q.filters = c.filters;
    q.page = c.page;
    q.limit = 100;
    q.only_selisih = c.only_selisih;
    q.order_by = {"id"};
    q.join = service::lapbul::CustomerJoin("lbi_2018_06", kMain, false);
    auto t = Clock::now();
    auto r = service::report::ReadGrid(d, ref, *live, q);
    if (!r) return (std::cerr << c.name << ": " << r.error().Message() << "\n", 1);
    std::cout << c.name << ": " << Ms(t) << " ms (total " << r->total << ", page " << r->rows.size() << ")\n";
  }
  auto t = Clock::now();
  auto dv = utils::FetchDistinctValues(d, kPelaporan, kTable, "sandi_kantor", 0);
  std::cout << "distinct sandi_kantor: " << Ms(t) << " ms (" << (dv ? dv->size() : 0) << " values)\n";
  if (!keep) {
    Must(d, std::string("DROP DATABASE ") + kPelaporan);
    Must(d, std::string("DROP DATABASE ") + kMain);
  }
  return 0;
}
