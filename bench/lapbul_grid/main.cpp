// Times the form grid's reads on a Form 06 report table of 1,000,000 fully
// filled rows (by default) with the customer-name join, each beside the
// database's own floor measured in the same run with the `mariadb` client: page
// 1 and page 5,000 against the plain page statement and the plain count,
// filters (indexed, plain column, customer name) against the plain filtered
// count, and 50 clients at once through the service (50 threads sharing one
// pooled handle, each read stopped with its request as the HTTP handler's is) against the plain page
// statements from 50 threads. Not a test: run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-grid [rows] [keep=0]      (rows: else TARVIK_BENCH_ROWS, else 1000000)
//
// bench/lapbul_grid/both_pools.sh runs it on a server with MariaDB's default
// 128 MiB buffer pool and on one whose pool holds the form.
//
// TARVIK_BENCH_SHAPE=latin1 turns the core-banking tables into latin1 first, as
// a legacy bank keeps them (the reporting database stays utf8mb4).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/support/bench_env.h"
#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/report/grid_engine.h"
#include "pkg/database/interruptible.h"
#include "pkg/utils/grid_filter.h"
#include "tools/demobank/lapbul_io.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;

namespace {

constexpr const char* kMain = "tarvik_bench_grid";
constexpr const char* kPelaporan = "tarvik_bench_grid_pelaporan";
constexpr const char* kTable = "202601_0_lbi_2018_06";

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string Env(const char* k, const char* def) {
  const char* v = std::getenv(k);
  return v && *v ? v : def;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string Fixed(double v, int digits = 1) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(digits) << v;
  return o.str();
}

// The server's own time for a statement, as the `mariadb` client reports it
// (best of three, in ms; the client's resolution is 1 ms).
// A floor statement is stopped after this long (on a latin1 core the client's
// own form of the name filter may not end in hours); -1 then stands for it.
constexpr int kFloorLimitS = 120;

double ClientMs(const std::string& sql) {
  std::string cmd = "mariadb " + bench::ClientArgs(bench::Options()) + " -vvv 2>&1";
  std::string tmp = "/tmp/tarvik_bench_grid_" + std::to_string(::getpid()) + ".sql";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    for (int i = 0; i < 3; ++i)
      std::fprintf(f, "SET STATEMENT max_statement_time=%d FOR %s;\n", kFloorLimitS, sql.c_str());
    std::fclose(f);
  }
  double best = -1;
  if (FILE* p = ::popen((cmd + " < " + tmp).c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      auto at = s.find(" sec)");
      auto open = s.rfind('(', at);
      if (at == std::string::npos || open == std::string::npos) continue;
      double sec = std::atof(s.substr(open + 1, at - open - 1).c_str());
      if (best < 0 || sec * 1000 < best) best = sec * 1000;
    }
    ::pclose(p);
  }
  std::remove(tmp.c_str());
  return best;
}

void Seed(database::DB& server, int rows) {
  Must(server, "CREATE DATABASE IF NOT EXISTS " + database::Quote(kMain));
  Must(server, "CREATE DATABASE IF NOT EXISTS " + database::Quote(kPelaporan));
  // A handle whose default database is the main one, not USE on a pooled connection.
  auto main_db = bench::Open(bench::Options(kMain));
  database::DB& db = *main_db;
  Must(demobank::CreateTemplates(db));
  Must(demobank::CreateLapbulIoData(db));
  std::string t = database::Qualified(kPelaporan, kTable);
  Must(db, "DROP TABLE IF EXISTS " + t);
  Must(db, "CREATE TABLE " + t + " LIKE lbi_2018_06");
  Must(db,
       "ALTER TABLE " + t + " ADD KEY k_rek (no_rekening), ADD KEY k_cif (nomor_cif), ADD KEY k_kantor (sandi_kantor)");
  // The index the product makes at start-up, made the same way.
  Must(service::report::EnsureNameJoinIndexes(db, kMain), "name join indexes");
  const std::string n = std::to_string(rows);
  // 150 customers per 1,000 loans; every customer also has a regulator's number.
  const std::string customers = std::to_string(std::max(1, rows * 3 / 20));
  Must(db,
       "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, no_cif_slik) SELECT CONCAT('N', seq), "
       "CONCAT('Nasabah ', seq), CONCAT('S', seq) FROM seq_1_to_" +
           customers);
  Must(db, "INSERT IGNORE INTO kredit (no_rekening, nasabah_id) SELECT CONCAT('K', seq), CONCAT('N', 1 + seq % " +
               customers + ") FROM seq_1_to_" + n);
  // Every column filled, as a real loan book's form is: the named ones as the
  // cases need them, the rest with values of their type.
  std::vector<std::string> cols = {"flag_detail",     "sandi_kantor", "nomor_cif",     "no_rekening",
                                   "no_rekening_cbs", "kualitas",     "tanggal_mulai", "baki_debet"};
  std::vector<std::string> vals = {"'D01'",
                                   "LPAD(1 + seq % 30, 3, '0')",
                                   "CONCAT('N', 1 + seq % " + customers + ")",
                                   "LPAD(seq, 10, '0')",
                                   "CONCAT('K', seq)",
                                   "1 + seq % 5",
                                   "'2024-01-01' - INTERVAL (seq % 3000) DAY",
                                   "seq * 10.5"};
  auto rest = db.Query(
      "SELECT COLUMN_NAME, DATA_TYPE, COALESCE(CHARACTER_MAXIMUM_LENGTH, 0) FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME <> 'id' ORDER BY ORDINAL_POSITION",
      kPelaporan, kTable);
  Must(rest, "columns of the form");
  for (const auto& r : *rest) {
    std::string name = r[0].Text(), type = r[1].Text();
    if (std::find(cols.begin(), cols.end(), name) != cols.end()) continue;
    std::string v;
    if (type == "varchar" || type == "char" || type == "text")
      v = "LEFT(CONCAT('" + name.substr(0, 4) + "', seq % 9973), " +
          std::to_string(std::max<int64_t>(1, r[2].AsInt())) + ")";
    else if (type == "decimal" || type == "double" || type == "float")
      v = "(seq % 99991) * 1250.25";
    else if (type == "date" || type == "datetime")
      v = "'2025-12-31' - INTERVAL (seq % 2000) DAY";
    else if (type == "int" || type == "bigint" || type == "smallint" || type == "tinyint")
      v = "seq % 100";
    else
      continue;
    cols.push_back(name);
    vals.push_back(v);
  }
  std::string c, v;
  for (size_t i = 0; i < cols.size(); ++i) {
    c += (i ? ", " : "") + database::Quote(cols[i]);
    v += (i ? ", " : "") + vals[i];
  }
  Must(db, "INSERT INTO " + t + " (" + c + ") SELECT " + v + " FROM seq_1_to_" + n);
  Must(db, "ANALYZE TABLE " + t);
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> filters;
  int64_t page;
  bool only_selisih;
  std::string floor_where;  // the plain condition of the same filter, for the floors
  std::string sort = "";    // a column sorted on before the id
  bool descending = false;
};

service::report::GridQuery Query(const Case& c) {
  service::report::GridQuery q;
  q.filters = c.filters;
  q.page = c.page;
  q.limit = 100;
  q.only_selisih = c.only_selisih;
  q.order_by = {"id"};
  if (!c.sort.empty()) q.order_by = {c.sort, "id"};
  q.descending = c.descending;
  q.join = service::lapbul::CustomerJoin("lbi_2018_06", kMain, false);
  return q;
}

}  // namespace

int main(int argc, char** argv) {
  std::cout << std::unitbuf;
  int rows = std::atoi(argc > 1 ? argv[1] : Env("TARVIK_BENCH_ROWS", "1000000").c_str());
  bool keep = argc > 2 && std::string(argv[2]) == "1";
  database::ConnectOptions o = bench::Options();
  auto db = bench::Open(o);
  auto& d = *db;

  auto t0 = Clock::now();
  std::string table = database::Qualified(kPelaporan, kTable);
  std::optional<database::Row> have;
  {
    database::ExpectFailures probe;
    auto r = d.QueryRow("SELECT COUNT(*) FROM " + table);
    if (r) have = *r;
  }
  if (!keep || !have || (*have)[0].AsInt() != rows) Seed(d, rows);
  const bool latin1 = Env("TARVIK_BENCH_SHAPE", "") == "latin1";
  if (latin1) Must(demobank::ConvertCoreToLatin1(d, kMain), "latin1 core");
  std::cout << "seed/probe: " << Fixed(Ms(t0) / 1000) << " s for " << rows << " rows"
            << (latin1 ? ", core-banking tables latin1" : "") << "\n";
  if (auto sz = d.QueryRow("SELECT ROUND((DATA_LENGTH + INDEX_LENGTH) / 1048576) FROM information_schema.TABLES "
                           "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                           kPelaporan, kTable);
      sz && *sz)
    std::cout << "form table: " << (**sz)[0].Text() << " MiB with indexes\n";

  service::report::TableRef ref{kPelaporan, kTable};
  auto live = service::report::LiveColumns(d, ref);
  if (!live) return 1;
  const int64_t last = (rows + 99) / 100;
  // The name filter's plain form: one scan of the form table against the
  // matching customers, by each of the three ways to a customer.
  const std::string cust = database::Qualified(kMain, "nasabah");
  const std::string like = "nama_nasabah LIKE '%Nasabah 777%'";
  const std::string name_cond = "nomor_cif IN (SELECT nasabah_id FROM " + cust + " WHERE " + like +
                                ") OR nomor_cif IN (SELECT no_cif_slik FROM " + cust + " WHERE " + like +
                                ") OR no_rekening_cbs IN (SELECT a.no_rekening FROM " +
                                database::Qualified(kMain, "kredit") + " a JOIN " + cust +
                                " n ON n.nasabah_id = a.nasabah_id WHERE n." + like + ")";
  // clang-format off
  const Case cases[] = {
      {"page 5000 of 100, first read (count + page)", {}, 5000, false, ""},
      {"page 1 of 100, name join", {}, 1, false, ""},
      {"page 5000 of 100 (offset 499,900)", {}, 5000, false, ""},
      {"last page of 100", {}, last, false, ""},
      {"page 2 of 100 (total reused)", {}, 2, false, ""},
      {"no_rekening begins (indexed)", {{"no_rekening", "^:00000123"}}, 1, false, "no_rekening LIKE '00000123%'"},
      {"no_rekening exact (indexed)", {{"no_rekening", "=0000012345"}}, 1, false, "no_rekening = '0000012345'"},
      {"sandi_kantor list (indexed), page 1", {{"sandi_kantor", "001,002"}}, 1, false, "sandi_kantor IN ('001','002')"},
      {"sandi_kantor list (indexed), page 500", {{"sandi_kantor", "001,002"}}, 500, false,
       "sandi_kantor IN ('001','002')"},
      {"baki_debet >= (no index), page 1", {{"baki_debet", ">= 10000000"}}, 1, false, "baki_debet >= 10000000"},
      {"baki_debet >= (no index), page 400", {{"baki_debet", ">= 10000000"}}, 400, false, "baki_debet >= 10000000"},
      {"no_rekening contains (scan)", {{"no_rekening", "12345"}}, 1, false, "no_rekening LIKE '%12345%'"},
      {"nama_nasabah contains (customer name)", {{"nama_nasabah", "Nasabah 777"}}, 1, false, name_cond},
      {"onlySelisih (no such column)", {}, 1, true, ""},
      {"sort on baki_debet (no index), page 1", {}, 1, false, "", "baki_debet"},
      {"sort on baki_debet (no index), page 2", {}, 2, false, "", "baki_debet"},
      {"sort on kualitas (no index, five values), page 1", {}, 1, false, "", "kualitas"},
      {"sort on kualitas (no index, five values), page 3", {}, 3, false, "", "kualitas"},
      {"sort on tanggal_mulai descending (no index), page 1", {}, 1, false, "", "tanggal_mulai", true},
      {"sort on baki_debet, filter baki_debet >=, page 1", {{"baki_debet", ">= 10000000"}}, 1, false,
       "baki_debet >= 10000000", "baki_debet"},
  };
  // clang-format on
  std::cout << "\ncase | this system: first, p50 of 5 (ms) | floor: page statement, count (ms, mariadb client)\n";
  for (const auto& c : cases) {
    auto q = Query(c);
    std::vector<double> times;
    service::report::GridResult res;
    for (int i = 0; i < (std::string(c.name).find("first read") != std::string::npos ? 1 : 6); ++i) {
      auto t = Clock::now();
      database::Interruptible watched(db, [] { return true; });
      auto r = service::report::ReadGrid(watched, ref, *live, q);
      if (!r) return (std::cerr << c.name << ": " << r.error().Message() << "\n", 1);
      times.push_back(Ms(t));
      res = std::move(*r);
    }
    std::string where = c.floor_where.empty() ? "" : " WHERE " + c.floor_where;
    const std::string dir = c.descending ? " DESC" : "";
    const std::string order = c.sort.empty() ? "id" : c.sort + dir + ", id" + dir;
    double page_floor = ClientMs("SELECT * FROM " + table + where + " ORDER BY " + order + " LIMIT 100 OFFSET " +
                                 std::to_string((c.page - 1) * 100));
    double count_floor = ClientMs("SELECT COUNT(*) FROM " + table + where);
    std::vector<double> rest(times.begin() + (times.size() > 1 ? 1 : 0), times.end());
    auto floor = [](double ms) { return ms < 0 ? "> " + std::to_string(kFloorLimitS * 1000) : Fixed(ms); };
    std::cout << c.name << ": " << Fixed(times[0]) << ", " << Fixed(Percentile(rest, 0.5)) << " | " << floor(page_floor)
              << ", " << floor(count_floor) << " (total " << res.total << ", page " << res.rows.size() << ")\n";
  }
  auto t = Clock::now();
  auto dv = utils::FetchDistinctValues(d, kPelaporan, kTable, "sandi_kantor", 0);
  std::cout << "distinct sandi_kantor: " << Fixed(Ms(t)) << " ms (" << (dv ? dv->size() : 0) << " values)\n";

  // 50 clients at once, a few rounds: each asks one page; the pages are spread
  // over the table (or all page 1, each counting afresh), with and without a filter.
  struct Mix {
    const char* name;
    std::vector<std::pair<std::string, std::string>> filters;
    bool first_only;
    std::string floor_where;
  };
  const Mix mixes[] = {
      {"pages 1..10,000 spread", {}, false, ""},
      {"page 1 each (fresh count)", {}, true, ""},
      {"sandi_kantor list, pages 1..667 spread", {{"sandi_kantor", "001,002"}}, false, "sandi_kantor IN ('001','002')"},
  };
  constexpr int kClients = 50, kRounds = 4;
  std::cout << "\n50 clients at once (" << kRounds << " rounds; through the service, one pooled handle of "
            << o.max_open << " connections) | floor: the plain page statements from 50 threads\n";
  for (const auto& m : mixes) {
    int64_t pages = m.filters.empty() ? std::min<int64_t>(last, 10000) : std::max<int64_t>(1, rows / 15 / 100);
    auto run = [&](bool floor, std::vector<double>& lat) -> double {
      double wall = 0;
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> th;
        std::vector<double> mine(kClients);
        std::atomic<bool> failed{false};
        auto start = Clock::now();
        for (int i = 0; i < kClients; ++i)
          th.emplace_back([&, i] {
            int64_t page = m.first_only ? 1 : 1 + (static_cast<int64_t>(i) * 7919 + round * 104729) % pages;
            auto t1 = Clock::now();
            if (floor) {
              std::string where = m.floor_where.empty() ? "" : " WHERE " + m.floor_where;
              auto r = d.Query("SELECT * FROM " + table + where + " ORDER BY id LIMIT 100 OFFSET " +
                               std::to_string((page - 1) * 100));
              if (!r) failed = true;
            } else {
              Case c{"", m.filters, page, false, ""};
              database::Interruptible watched(db, [] { return true; });
              auto r = service::report::ReadGrid(watched, ref, *live, Query(c));
              if (!r || r->rows.empty()) failed = true;
            }
            mine[i] = Ms(t1);
          });
        for (auto& x : th) x.join();
        wall += Ms(start);
        if (failed) std::cerr << "a read failed\n";
        lat.insert(lat.end(), mine.begin(), mine.end());
      }
      return kClients * kRounds / (wall / 1000);
    };
    std::vector<double> ours, plain;
    double rate = run(false, ours), floor_rate = run(true, plain);
    std::cout << m.name << ": " << Fixed(rate) << " requests/s, p50 " << Fixed(Percentile(ours, 0.5)) << " ms, p95 "
              << Fixed(Percentile(ours, 0.95)) << " ms | " << Fixed(floor_rate) << " /s, p50 "
              << Fixed(Percentile(plain, 0.5)) << " ms, p95 " << Fixed(Percentile(plain, 0.95)) << " ms\n";
  }
  if (!keep) {
    Must(d, std::string("DROP DATABASE ") + kPelaporan);
    Must(d, std::string("DROP DATABASE ") + kMain);
  }
  return 0;
}
