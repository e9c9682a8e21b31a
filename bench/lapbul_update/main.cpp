// Runs the monthly report's update-data phase on a large synthetic report (by
// default 30 branches plus "000", 100,000 loans with every Form 06 column
// filled, 500,000 savings accounts) and prints the time of every step beside
// the floor: one per-office sum scan of Form 06 on the same server. Not a
// test: run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-update [offices=30] [loans=100000] [savings=500000] [runs=2]
// TARVIK_BENCH_LOANS sets the loans when no argument does; TARVIK_BENCH_KEEP=1
// keeps the two databases for a look with the client afterwards, and
// TARVIK_BENCH_REUSE=1 runs the phase again on them without seeding.
// TARVIK_BENCH_SHAPE=latin1 turns the core-banking database into latin1 before
// the report is made, as a legacy bank keeps it: the report's tables, made from
// its templates, are then latin1 too (the reporting database stays utf8mb4).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "tools/demobank/lapbul_detail_columns.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;
using bench::Seconds;

namespace {

constexpr const char* kMain = "tarvik_bench_upd";
constexpr const char* kPelaporan = "tarvik_bench_upd_pelaporan";
constexpr const char* kPrefix = "202610_0";

std::string T(const std::string& suffix) {
  return std::string("`") + kPelaporan + "`.`" + kPrefix + "_lbi_2018_" + suffix + "`";
}

// Every column of Form 06 filled, as a large bank's loan book arrives: the
// columns the phase reads get meaningful values, the others a value of their
// type, so rows are as wide as real ones.
void FillForm06(database::DB& db, const std::string& office, int loans) {
  const std::map<std::string, std::string> known = {
      {"flag_detail", "'D01'"},
      {"sandi_kantor", office},
      {"no_rekening", "CONCAT('K', s.seq)"},
      {"nomor_cif", "CONCAT('C', s.seq % 40000)"},
      {"kualitas", "1 + s.seq % 5"},
      {"baki_debet", "1000000 + s.seq % 9000000"},
      {"plafond_awal", "IF(s.seq % 50 = 0, 0, 12000000)"},
      {"provisi_belum_diamor", "s.seq % 1000"},
      {"biaya_trans_blm_diamor", "s.seq % 500"},
      {"cad_kerugian_penurunan", "s.seq % 700"},
      {"periode_pemb_pokok", "1 + s.seq % 9"},
      {"status_restrukturisasi", "IF(s.seq % 20 = 0, 10, 0)"},
      {"gol_penjamin", "IF(s.seq % 3 = 0, '000', '874')"},
      {"bagian_dijamin", "IF(s.seq % 3 = 0, NULL, IF(s.seq % 7 = 0, 0, 50))"},
      // As the form's worker leaves them: mostly consistent with the phase's
      // clean-up rules and net amount, so that a run reads far more than it writes.
      {"pend_bunga_ditguhkan", "0"},
      {"cad_kerugian_restruk", "IF(s.seq % 20 = 0, NULL, 0)"},
      {"ckpn_dalam_rangka_restruk", "IF(s.seq % 20 = 0, NULL, 0)"},
      {"baki_debet_netto", "1000000 + s.seq % 9000000 - s.seq % 1000 + s.seq % 500"},
      {"pbyad", "IF(1 + s.seq % 5 > 2, NULL, 10)"},
      {"tgk_bunga", "s.seq % 5000"},
      {"pend_bunga_dlm_p", "IF(1 + s.seq % 5 > 2, s.seq % 5000, 5)"},
      {"angsuran_pokok_pertama", "IF(1 + s.seq % 9 >= 7, NULL, '2024-02-01')"},
      {"nilai_agun_liquid", "1000"},
      {"nilai_agun_non_liquid", "0"},
      {"ckpn_aset_baik", "NULL"},
      {"ckpn_aset_kurang_baik", "NULL"},
      {"ckpn_aset_tidak_baik", "NULL"},
      {"klasifikasi_aset_keuangan", "NULL"},
  };
  auto cols = db.Query(
      "SELECT COLUMN_NAME, DATA_TYPE, COALESCE(CHARACTER_MAXIMUM_LENGTH, 0), EXTRA FROM information_schema.COLUMNS"
      " WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      kPelaporan, std::string(kPrefix) + "_lbi_2018_06");
  if (!cols) std::exit((std::cerr << cols.error().Message() << "\n", 1));
  std::string names, values;
  for (const auto& c : *cols) {
    const std::string name = c[0].Text(), type = c[1].Text();
    if (c[3].Text().find("auto_increment") != std::string::npos) continue;
    std::string v;
    if (auto it = known.find(name); it != known.end()) {
      v = it->second;
    } else if (type == "decimal" || type == "double" || type == "float") {
      v = "(s.seq % 100000) * 10";
    } else if (type.find("int") != std::string::npos) {
      v = "1 + s.seq % 3";
    } else if (type == "date" || type == "datetime" || type == "timestamp") {
      v = "'2024-01-01' - INTERVAL (s.seq % 3000) DAY";
    } else if (type == "varchar" || type == "char" || type.find("text") != std::string::npos) {
      const int64_t len = std::min<int64_t>(c[2].AsInt(), 40);
      v = "LEFT(CONCAT('" + name.substr(0, 3) + "', s.seq), " + std::to_string(len) + ")";
    } else {
      continue;
    }
    names += (names.empty() ? "" : ", ") + database::Quote(name);
    values += (values.empty() ? "" : ", ") + v;
  }
  Must(db, "INSERT INTO " + T("06") + " (" + names + ") SELECT " + values + " FROM seq_1_to_" +
               std::to_string(loans) + " s");
}

// A report as the form workers leave it: ledger positions for every office and
// detail rows spread over the branches ("001" .. N).
void Seed(database::DB& db, int offices, int loans, int savings) {
  const std::string n = std::to_string(offices);
  const std::string office = "LPAD(1 + (s.seq % " + n + "), 3, '0')";
  // Office codes: the branches and "000".
  Must(db, "CREATE TEMPORARY TABLE k (c VARCHAR(3)) ENGINE=MEMORY");
  Must(db, "INSERT INTO k SELECT LPAD(seq, 3, '0') FROM seq_1_to_" + n);
  Must(db, "INSERT INTO k VALUES ('000')");

  // Form 01: 200 positions per office over groups 1 to 3, with the positions the
  // phase addresses by name among them; every tenth is a deduction row.
  Must(db, "CREATE TEMPORARY TABLE p01 (pos VARCHAR(10), d VARCHAR(40)) ENGINE=MEMORY");
  Must(db, "INSERT INTO p01 SELECT CONCAT(1 + (seq % 3), LPAD(seq * 7, 9, '0')),"
           " IF(seq % 10 = 0, 'Cadangan -/-', 'Pos') FROM seq_1_to_185");
  for (const char* pos : {"1000000000", "2000000000", "3000000000", "1104010100", "1104020000", "1202010000",
                          "1202020000", "1203010000", "1204000000", "1299000000", "2101000000", "2102010100",
                          "2203000000", "2299000000", "3102020000", "3105010000", "3105020000"}) {
    Must(db, std::string("INSERT INTO p01 VALUES ('") + pos + "', 'Pos')");
  }
  Must(db, "INSERT INTO " + T("01") + " (flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah, saldo_nomin)"
           " SELECT 'D01', k.c, p.pos, p.d, (CRC32(CONCAT(k.c, p.pos)) % 10000000) / 100, 0 FROM k, p01 p");
  // Form 02: 150 positions per office, the totals among them.
  Must(db, "CREATE TEMPORARY TABLE p02 (pos VARCHAR(10)) ENGINE=MEMORY");
  Must(db, "INSERT INTO p02 SELECT CONCAT(IF(seq % 2 = 0, '41', '51'), LPAD(seq * 13, 8, '0')) FROM seq_1_to_110");
  for (const char* pos : {"4100000000", "4200000000", "5100000000", "5200000000", "3104040100", "3104040200",
                          "3104040300", "3104040400", "3104040600", "4101010100", "4101030201", "4102990000",
                          "4201010000", "4204000000", "5106060000", "5201020000", "5203000000", "5300000000",
                          "4400000000", "5400000000"}) {
    Must(db, std::string("INSERT INTO p02 VALUES ('") + pos + "')");
  }
  Must(db, "INSERT INTO " + T("02") + " (flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah)"
           " SELECT 'D01', k.c, p.pos, 'Pos', (CRC32(CONCAT(k.c, p.pos)) % 1000000) / 100 FROM k, p02 p");
  for (const char* f : {"01_1", "09", "10", "14"}) {
    Must(db, "INSERT INTO " + T(f) + " (flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah)"
             " SELECT 'D01', k.c, CONCAT('6', LPAD(s.seq, 9, '0')), 'Pos', s.seq * 10 FROM k, seq_1_to_40 s");
  }
  Must(db, "INSERT INTO " + T("14") + " (sandi_kantor, sandi_pos, deskripsi, jumlah) SELECT c, '2299990000', 'Lain', 5 FROM k");
  Must(db, "INSERT INTO " + T("14_1") + " (sandi_kantor, uraian, jumlah) SELECT c, 'Lainnya', 0 FROM k");

  FillForm06(db, office, loans);
  Must(db, "INSERT INTO " + T("06_1") +
               " (no_rekening, jenis_agunan, nilai_yg_diperhtngkan_liq) SELECT CONCAT('K', s.seq), '101', 1000"
               " FROM seq_1_to_" + std::to_string(loans) + " s");
  Must(db, "INSERT INTO " + T("11") +
               " (flag_detail, sandi_kantor, no_rekening, nomor_cif, nominal, biaya_transaksi, jumlah)"
               " SELECT 'D01', " + office + ", CONCAT('T', s.seq), CONCAT('C', s.seq % 200000), 10000 + s.seq % 5000000, 0,"
               " 10000 + s.seq % 5000000"
               " FROM seq_1_to_" + std::to_string(savings) + " s");
  Must(db, "INSERT INTO " + T("12") +
               " (flag_detail, sandi_kantor, no_rekening, nomor_cif, nominal, biaya_transaksi)"
               " SELECT 'D01', " + office + ", CONCAT('D', s.seq), CONCAT('C', s.seq), 5000000 + s.seq, 0"
               " FROM seq_1_to_" + std::to_string(savings / 10) + " s");
  Must(db, "INSERT INTO " + T("08") +
               " (sandi_kantor, jenis_aset, biaya_perolehan, akum_penyusutan, akum_kerugian_penurunan_nilai)"
               " SELECT " + office + ", IF(s.seq % 2 = 0, '101', '201'), 1000000, 1000, 0 FROM seq_1_to_3000 s");
  Must(db, "INSERT INTO " + T("05") + " (sandi_kantor, jumlah, cad_kerugian_penurunan) SELECT " + office +
               ", 1000000, 100 FROM seq_1_to_500 s");
  Must(db, "INSERT INTO " + T("13") + " (sandi_kantor, no_rekening, nominal, biaya_transaksi) SELECT " + office +
               ", CONCAT('B', s.seq), 1000000, 0 FROM seq_1_to_1000 s");
  Must(db, "INSERT INTO " + T("15") + " (sandi_kantor, nomor_cif, saldo_pokok) SELECT " + office +
               ", CONCAT('C', s.seq), 500000 FROM seq_1_to_5000 s");
  Must(db, "INSERT INTO " + T("00_7") + " (kode_kantor, nomor_cif, baki_debet) SELECT " + office +
               ", CONCAT('P', s.seq), 1000000 FROM seq_1_to_100 s");
  Must(db, "INSERT INTO " + T("00_6") + " (jenis_modal, jumlah) VALUES ('02', 5000000), ('03', 100000)");
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  const int offices = argc > 1 ? std::atoi(argv[1]) : 30;
  const char* env_loans = std::getenv("TARVIK_BENCH_LOANS");
  const int loans = argc > 2 ? std::atoi(argv[2]) : env_loans && *env_loans ? std::atoi(env_loans) : 100000;
  const bool keep = std::getenv("TARVIK_BENCH_KEEP") && std::string(std::getenv("TARVIK_BENCH_KEEP")) == "1";
  const int savings = argc > 3 ? std::atoi(argv[3]) : 500000;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 2;
  const char* shape = std::getenv("TARVIK_BENCH_SHAPE");
  const bool latin1 = shape && std::string(shape) == "latin1";

  database::ConnectOptions o = bench::Options();
  auto server = bench::Open(o);
  // TARVIK_BENCH_REUSE=1 runs again on the databases a kept run left.
  const bool reuse = std::getenv("TARVIK_BENCH_REUSE") && std::string(std::getenv("TARVIK_BENCH_REUSE")) == "1";
  if (!reuse) bench::Recreate(*server, {kMain, kPelaporan}, bench::Charset::kServerDefault);
  o.database = kMain;
  o.max_idle = 1;
  o.max_open = 1;  // seeding uses temporary tables: one session
  auto main = bench::Open(o);
  auto& db = *main;
  auto t0 = Clock::now();
  if (!reuse) {
    Must(demobank::CreateTemplates(db));
    Must(demobank::AddLapbulDetailColumns(db));
    if (latin1) Must(demobank::ConvertCoreToLatin1(db, kMain));
    for (const char* f : {"01", "01_1", "02", "09", "09_1", "10", "14", "14_1", "05", "06", "06_1", "06_2", "07",
                          "08", "11", "12", "13", "15", "17", "19", "00", "00_4", "00_6", "00_7"}) {
      Must(db, "CREATE TABLE " + T(f) + " LIKE lbi_2018_" + f);
    }
    std::cout << "seeding " << offices << " offices, " << loans << " loans, " << savings << " savings accounts"
              << (latin1 ? ", core-banking database and report tables latin1" : "") << "\n";
    Seed(db, offices, loans, savings);
  }
  std::printf("seeded in %.1f s:", Seconds(t0));
  for (const char* f : {"01", "02", "06", "11", "12"}) {
    auto n = db.QueryRow("SELECT COUNT(*) FROM " + T(f));
    std::printf(" Form %s %lld rows;", f, n && *n ? static_cast<long long>((**n)[0].AsInt()) : -1LL);
  }
  std::printf("\n");
  // The floor: the per-office sum of Form 06 as one plain grouped scan, the
  // second of two reads so that both it and the phase find the table cached.
  double floor = 0;
  for (int i = 0; i < 2; ++i) {
    auto f0 = Clock::now();
    auto sums = db.Query("SELECT sandi_kantor, SUM(baki_debet) FROM " + T("06") + " GROUP BY sandi_kantor");
    floor = Seconds(f0);
    if (!sums || sums->empty()) std::exit((std::cerr << "floor read failed\n", 1));
  }
  std::printf("floor (one per-office sum scan of Form 06): %.2f s\n", floor);

  o.max_open = 8;
  o.max_idle = 4;
  auto pool = bench::Open(o);
  service::lapbul::RegisterUpdateStep(1, service::lapbul::UpdateSaldoNominLbi201801_1);
  service::lapbul::RegisterUpdateStep(2, service::lapbul::ApplyPenyesuaian);
  service::lapbul::RegisterUpdateStep(3, service::lapbul::PerbaikanDataSelisih);
  service::lapbul::RegisterUpdateSteps4To29();

  for (int run = 1; run <= runs; ++run) {
    service::lapbul::UpdateDataContext ctx;
    ctx.db = pool;
    ctx.pelaporan = kPelaporan;
    ctx.periode = "202610";
    ctx.prefix = kPrefix;
    ctx.carry_figures = true;  // as the runner's whole run
    auto rows = ctx.db->Query("SELECT DISTINCT sandi_kantor FROM " + T("01") +
                              " WHERE sandi_kantor <> '' ORDER BY sandi_kantor DESC");
    if (!rows) return 1;
    for (const auto& r : *rows) ctx.offices.push_back(r[0].Text());

    std::printf("run %d\n", run);
    auto phase = Clock::now();
    // As the runner does before step 1.
    service::lapbul::EnsureUpdateDataIndexes(ctx);
    std::printf("     %-62s %7.2f s\n", "indexes", Seconds(phase));
    for (const auto& step : service::lapbul::UpdateSteps()) {
      auto s0 = Clock::now();
      auto st = step.fn ? step.fn(ctx) : Status{};
      std::printf("  %2d %-62s %7.2f s%s%s\n", step.number, step.label.c_str(), Seconds(s0),
                  st ? "" : (" ERROR " + st.error().Message()).c_str(),
                  ctx.db.Writes().Failed() ? (" FAILED " + ctx.db.Writes().Summary()).c_str() : "");
    }
    const double total = Seconds(phase);
    std::printf("  phase: %.1f s, floor %.2f s, %.1fx the floor\n", total, floor, total / floor);
  }
  if (keep) return 0;
  if (!bench::Drop(*server, {kMain, kPelaporan})) return 1;
  return 0;
}
