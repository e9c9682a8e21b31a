// Computes all twelve OBOX forms of one report on a generated bank with a month
// of savings and deposit transactions and a loan book, and prints per form the
// wall time, the statements it sent and the peak memory of the process that ran
// it beside the floor, in the same run: the `mariadb` client reading the form's
// source tables once, and every row the form wrote (its table and its work
// table) written once more. The statements are the server's count of those
// received while the job ran (the run's own server: nothing else talks to it).
// First without, then with the per-account indexes on the transaction tables;
// at each loan count given (ten transactions per loan), so growth shows.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-obox-forms [loans=37500] [loans=150000] ...
//   tarvik-bench-obox-forms forms [loans ...]   (the forms again, on the banks of an earlier run)
//
// Each loan count has a bank of its own (tarvik_bench_obox_<loans>), kept after
// the run, so a changed form can be measured against the old one on both sizes
// without building them again. TARVIK_BENCH_FORMS=cr008,lq003 runs only those
// forms; TARVIK_BENCH_INDEX=with (without) only that shape.
//
// Each form runs in a child process (the program started again with "run <code>"),
// so its peak memory is not the setup's.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/obox.h"

using namespace tarvik;
using bench::Must;
using bench::Seconds;

namespace {

// The bank of the loan count being measured; a child reads it from the environment.
std::string kMain = "tarvik_bench_obox";

void UseBank(int64_t loans) {
  kMain = "tarvik_bench_obox_" + std::to_string(loans);
  setenv("TARVIK_BENCH_OBOX_BANK", kMain.c_str(), 1);
}

bool Wanted(const std::string& code) {
  const char* only = std::getenv("TARVIK_BENCH_FORMS");
  if (!only || !*only) return true;
  const std::string list = "," + std::string(only) + ",";
  return list.find("," + code + ",") != std::string::npos;
}

std::vector<bool> IndexShapes() {
  const char* only = std::getenv("TARVIK_BENCH_INDEX");
  if (only && std::string(only) == "with") return {true};
  if (only && std::string(only) == "without") return {false};
  return {false, true};
}
const std::string kPrefix = "20250131_0";
const std::string kDate = "2025-01-31";

// The demo bank's OBOX sources, then the bulk: loans with their history at the
// report date, 7 and 14 days before, a disbursement each (3% in the window), a
// repayment in the window for half of them, top-ups and quality moves for 1%;
// savings and deposit accounts with `transactions` movements over the month and
// their balances on the two dates.
void Setup(int64_t transactions, int64_t loans) {
  const auto bank = bench::OpenBank(kMain, bench::Charset::kServerDefault);
  const auto& db = bank.main;
  const auto& sys = bank.sys;
  demobank::Options o;
  o.period_end = kDate;
  o.days = 31;
  o.offices = 20;  // a bank's branch and cash offices: OP001's rows are 14 per office
  Must(demobank::CreateCore(*db, o), "core");
  Must(demobank::CreateSystem(*sys, o), "system");
  Must(demobank::CreateOboxTemplates(*db), "templates");
  Must(demobank::CreateOboxData(*db, kDate), "obox");
  for (const auto& t : service::obox::ReportTableSet())
    Must(*db, "CREATE TABLE `" + kMain + "_pelaporan`.`" + kPrefix + "_" + t + "` LIKE `" + t + "`");
  const std::string n = std::to_string(loans), tx = std::to_string(transactions);
  const std::string customers = std::to_string(loans);
  Must(*db,
       "INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, no_cif_slik) SELECT CONCAT('BN', seq), "
       "CONCAT('Nasabah ', seq), IF(seq % 10 = 0, '1', '0'), CONCAT('3201', LPAD(seq, 12, '0')), CONCAT('BC', seq) "
       "FROM seq_1_to_" +
           customers);
  Must(*db,
       "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, tgl_jatuh_tempo, "
       "bi_gol_debitur, sektor_ekonomi, gol_kredit, suku_bunga_per_tahun, type_kredit, jml_pinjaman, type_kolek, "
       "kode_jenis_usaha, kode_chanelling) SELECT CONCAT('BK', seq), CONCAT('BN', seq), LPAD(seq % 3 + 1, 3, '0'), "
       "'1', IF(seq % 33 = 0, DATE_SUB('" +
           kDate + "', INTERVAL seq % 13 DAY), DATE_SUB('" + kDate + "', INTERVAL 30 + seq % 700 DAY)), DATE_ADD('" +
           kDate +
           "', INTERVAL 365 DAY), '874', '6190', '10', 15, "
           "'101', 1000000 * (seq % 500 + 1), '001', '2', '000' FROM seq_1_to_" +
           n);
  for (int back : {0, 7, 14})
    Must(*db,
         "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, jaminan_diperhitungkan, "
         "kolektibilitas, my_kolek_number, saldo_bank) SELECT CONCAT('BK', seq), DATE_SUB('" +
             kDate + "', INTERVAL " + std::to_string(back) +
             " DAY), 900000 * (seq % 500 + 1), 1000000 * (seq % 500 + 1), 0, "
             "IF(seq % 100 = 0 AND " +
             std::to_string(back) + " = 0, 'KL', 'L'), IF(seq % 100 = 0 AND " + std::to_string(back) +
             " = 0, 3, 1), 900000 * (seq % 500 + 1) FROM seq_1_to_" + n);
  Must(
      *db,
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT "
      "no_rekening, tgl_realisasi, 100, '100', jml_pinjaman, 'Pencairan kredit' FROM kredit WHERE no_rekening LIKE 'BK%'");
  Must(*db,
       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT "
       "CONCAT('BK', seq), DATE_SUB('" +
           kDate +
           "', INTERVAL seq % 13 DAY), 300, '300', 100000 * (seq % 50 + 1), "
           "IF(seq % 20 = 0, 'Pelunasan Sebagian', 'Angsuran pokok') FROM seq_1_to_" +
           n + " WHERE seq % 2 = 0");
  Must(*db,
       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT "
       "CONCAT('BK', seq), DATE_SUB('" +
           kDate +
           "', INTERVAL seq % 13 DAY), 80, '080', 5000000, 'Top up' FROM "
           "seq_1_to_" +
           n + " WHERE seq % 100 = 1");
  Must(*db,
       "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT "
       "CONCAT('BK', seq), DATE_SUB('" +
           kDate +
           "', INTERVAL seq % 13 DAY), 100, '140', 5000000, 'Pencairan top "
           "up' FROM seq_1_to_" +
           n + " WHERE seq % 100 = 1");
  // Savings for every customer, deposits for a fifth; 90% of the movements on savings.
  const int64_t deposits = loans / 5;
  Must(*db, "INSERT INTO tabung (no_rekening, nasabah_id) SELECT CONCAT('BT', seq), CONCAT('BN', seq) FROM seq_1_to_" +
                customers);
  Must(*db,
       "INSERT INTO deposito (no_rekening, nasabah_id) SELECT CONCAT('BD', seq), CONCAT('BN', seq) FROM seq_1_to_" +
           std::to_string(deposits));
  const int64_t tab_tx = transactions * 9 / 10, dep_tx = transactions - tab_tx;
  Must(*db,
       "INSERT INTO tabtrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) SELECT CONCAT('BT', seq % " +
           customers + " + 1), DATE_SUB('" + kDate +
           "', INTERVAL seq % 31 DAY), IF(seq % 2 = 0, 100, 200), "
           "IF(seq % 2 = 0, '100', '200'), 10000 * (seq % 997 + 1) FROM seq_1_to_" +
           std::to_string(tab_tx));
  Must(*db,
       "INSERT INTO deptrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok_trans) SELECT CONCAT('BD', "
       "seq % " +
           std::to_string(deposits) + " + 1), DATE_SUB('" + kDate +
           "', INTERVAL seq % 31 DAY), IF(seq % 2 = "
           "0, 100, 200), IF(seq % 2 = 0, '100', '200'), 1000000 * (seq % 97 + 1) FROM seq_1_to_" +
           std::to_string(dep_tx));
  for (int back : {0, 7}) {
    std::string day = "DATE_SUB('" + kDate + "', INTERVAL " + std::to_string(back) + " DAY)";
    Must(*db, "INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) SELECT CONCAT('BT', seq), " + day +
                  ", 100000 * (seq % 300) FROM seq_1_to_" + customers);
    Must(*db, "INSERT INTO deposito_history (no_rekening, tanggal, saldo_akhir) SELECT CONCAT('BD', seq), " + day +
                  ", 1000000 * (seq % 300) FROM seq_1_to_" + std::to_string(deposits));
  }
  // The history lookups of the core banking are indexed by account and date.
  Must(*db, "ALTER TABLE kredit_history ADD INDEX bench_kh (no_rekening, tanggal), ADD INDEX bench_kh_t (tanggal)");
  Must(*db, "ALTER TABLE tabung_history ADD INDEX bench_th (tanggal)");
  Must(*db, "ALTER TABLE deposito_history ADD INDEX bench_dh (tanggal)");
  Must(*db, "ANALYZE TABLE kretrans, tabtrans, deptrans, kredit, kredit_history, nasabah");
}

const char* kIndexTables[] = {"kretrans", "tabtrans", "deptrans", "abatrans", "abptrans"};

void SetIndexes(bool on) {
  auto db = bench::Open(bench::Options(kMain));
  for (const char* t : kIndexTables) {
    auto has = db->QueryRow(
        "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
        "AND INDEX_NAME = 'idx_no_rekening'",
        kMain, t);
    bool exists = has && *has && (**has)[0].AsInt() > 0;
    if (on && !exists)
      Must(*db, std::string("ALTER TABLE `") + t + "` ADD INDEX idx_no_rekening (no_rekening, tgl_trans)");
    if (!on && exists) Must(*db, std::string("ALTER TABLE `") + t + "` DROP INDEX idx_no_rekening");
  }
}

// The form's source tables read once by the client: the rows its statements
// start from, whole tables where a form sums an account's whole history.
std::vector<std::string> SourceReads(const std::string& code) {
  const std::string d = "'" + kDate + "'", week = "DATE_SUB(" + d + ", INTERVAL 7 DAY)",
                    fortnight = "DATE_SUB(" + d + ", INTERVAL 14 DAY)";
  const std::vector<std::string> loans = {
      "SELECT no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan FROM kretrans",
      "SELECT * FROM kredit", "SELECT * FROM nasabah"};
  auto with = [&](std::vector<std::string> v, const std::string& more) {
    v.push_back(more);
    return v;
  };
  const std::string history = "SELECT * FROM kredit_history WHERE tanggal ";
  static const std::map<std::string, int> kind = {{"cr006", 0}, {"cr007", 0}, {"cr008", 0}, {"cr009", 1},
                                                  {"lq003", 2}, {"lq004", 2}, {"lq005", 3}, {"lq006", 4},
                                                  {"op001", 5}, {"op002", 6}, {"op003", 7}, {"updatedata", 8}};
  switch (kind.at(code)) {
    case 0:
      return with(loans, history + "= " + d);
    case 1:
      return with(loans, history + "IN (" + d + ", " + week + ", " + fortnight + ")");
    case 2:
      return {"SELECT * FROM tabtrans WHERE tgl_trans <= " + d, "SELECT * FROM deptrans WHERE tgl_trans <= " + d,
              "SELECT * FROM tabung", "SELECT * FROM deposito", "SELECT * FROM nasabah"};
    case 3:
      return {"SELECT * FROM abptrans", "SELECT * FROM abp"};
    case 4:
      return {history + "= " + d, "SELECT * FROM tabung_history WHERE tanggal = " + d,
              "SELECT * FROM deposito_history WHERE tanggal = " + d,
              "SELECT * FROM kretrans WHERE my_kode_trans = 700"};
    case 5:
      return {"SELECT * FROM acc_history", "SELECT * FROM transaksi_detail"};
    case 6:
      return {"SELECT * FROM aba", "SELECT * FROM abatrans"};
    case 7:
      return {"SELECT * FROM obx_entry_buku"};
    default:
      return {};  // the update step reads no source
  }
}

// Seconds the client takes to read the statements' rows (to /dev/null).
double ClientSeconds(const std::vector<std::string>& reads) {
  std::string sql;
  for (const auto& r : reads) sql += r + "; ";
  std::string cmd =
      "mariadb " + bench::ClientArgs(bench::Options()) + " " + kMain + " --quick -e \"" + sql + "\" > /dev/null";
  auto t = bench::Clock::now();
  if (std::system(cmd.c_str()) != 0) std::printf("    mariadb client failed\n");
  return Seconds(t);
}

// Seconds the server takes to write the rows of the form's table and of its
// work table (when it has one) once more, into copies dropped afterwards.
double WriteSeconds(database::Executor& db, const std::string& table) {
  const std::string pel = kMain + "_pelaporan";
  double took = 0;
  for (const std::string& t : {table, table + "_temp"}) {
    auto has = db.QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                           pel, kPrefix + "_" + t);
    if (!has || !*has || (**has)[0].AsInt() == 0) continue;
    const std::string from = "`" + pel + "`.`" + kPrefix + "_" + t + "`", copy = "`" + pel + "`.`bench_copy`";
    Must(db, "DROP TABLE IF EXISTS " + copy);
    Must(db, "CREATE TABLE " + copy + " LIKE " + from);
    auto at = bench::Clock::now();
    Must(db, "INSERT INTO " + copy + " SELECT * FROM " + from);
    took += Seconds(at);
    Must(db, "DROP TABLE " + copy);
  }
  return took;
}

// The statements the server has received so far (every client's).
int64_t ServerStatements(database::Executor& db) {
  auto r = db.QueryRow("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'QUESTIONS'");
  return r && *r ? (**r)[0].AsInt() : -1;
}

// Child: one form to its end.
int RunForm(const std::string& code) {
  const auto bank = bench::OpenBank(kMain);
  auto cfg = std::make_shared<config::Manager>("", bank.cfg);
  const auto& main = bank.main;
  const auto& sys = bank.sys;
  auto pool = std::make_shared<database::DBPool>(main, sys, nullptr);
  auto params = std::make_shared<service::SysParamService>(cfg, pool);
  auto acc = std::make_shared<service::AccService>(cfg, pool, params);
  auto ctx = std::make_shared<service::report::ContextHolder>(main, kMain);
  // The runs are of a registered report, whenever the kept bank was made.
  Must(*main, service::StatusPelaporanDDL("`" + kMain + "`.`status_pelaporan`"));
  Must(*main,
       "INSERT INTO `" + kMain +
           "`.`status_pelaporan` (kode_laporan, nama_laporan, periode, tahun, bulan, "
           "jenis_pelaporan, prefix_table) SELECT 'OBOX', 'Pelaporan 31 Januari 2025', '20250131', '2025', '1', "
           "'0', ? FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM `" +
           kMain +
           "`.`status_pelaporan` WHERE "
           "kode_laporan = 'OBOX' AND prefix_table = ?)",
       {kPrefix, kPrefix});
  auto worker = service::obox::NewWorkerService(cfg, pool, params, acc, ctx);
  const int64_t sent_before = ServerStatements(*main);
  auto start = bench::Clock::now();
  Must(worker->Start(code, "20250131", kPrefix), code);
  worker->Runner().WaitIdle();
  double took = Seconds(start);
  // Less the count's own statement.
  const int64_t sent = ServerStatements(*main) - sent_before - 1;
  auto p = worker->GetProgress(code);
  const std::string table = service::obox::MapFormCodeToTable(code).empty() ? std::string("obx_op_003")
                                                                            : service::obox::MapFormCodeToTable(code);
  auto rows = main->QueryRow("SELECT COUNT(*) FROM `" + kMain + "_pelaporan`.`" + kPrefix + "_" + table + "`");
  const auto reads = SourceReads(code);
  char floor_text[32] = "     -";
  if (!reads.empty())
    std::snprintf(floor_text, sizeof floor_text, "%6.2f", ClientSeconds(reads) + WriteSeconds(*main, table));
  std::printf("  %-10s %8.2f s  floor %s s  statements %lld  peak %s  rows %lld  %s\n", code.c_str(), took, floor_text,
              static_cast<long long>(sent), bench::PeakMemoryText().c_str(),
              rows && *rows ? static_cast<long long>((**rows)[0].AsInt()) : -1LL, p.status.c_str());
  if (p.status != "done") std::printf("    %s\n", p.message.c_str());
  return p.status == "done" ? 0 : 1;
}

void RunForms(const char* self, bool indexed) {
  SetIndexes(indexed);
  std::printf("%s per-account index on the transaction tables:\n", indexed ? "with" : "without");
  auto all = bench::Clock::now();
  for (const auto& form : service::obox::Forms()) {
    const std::string& code = form.code;
    if (!Wanted(code)) continue;
    std::fflush(stdout);
    std::string cmd = std::string("\"") + self + "\" run " + code;
    if (std::system(cmd.c_str()) != 0) std::printf("  %s failed\n", code.c_str());
    std::fflush(stdout);
  }
  std::printf("  all forms %.1f s (floors included)\n", Seconds(all));
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  if (argc >= 3 && std::string(argv[1]) == "run") {
    if (const char* bank = std::getenv("TARVIK_BENCH_OBOX_BANK")) kMain = bank;
    return RunForm(argv[2]);
  }
  // "forms" runs the forms again on the banks of an earlier run.
  const bool again = argc > 1 && std::string(argv[1]) == "forms";
  std::vector<int64_t> sizes;
  for (int i = again ? 2 : 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
  if (sizes.empty()) sizes = {37500, 150000};
  if (again) {
    for (int64_t loans : sizes) {
      UseBank(loans);
      std::printf("%lld loans:\n", static_cast<long long>(loans));
      for (bool indexed : IndexShapes()) RunForms(argv[0], indexed);
    }
    return 0;
  }
  for (int64_t loans : sizes) {
    UseBank(loans);
    const int64_t transactions = 10 * loans;
    auto t0 = bench::Clock::now();
    Setup(transactions, loans);
    std::printf("setup: %lld transactions, %lld loans in %.1f s\n", static_cast<long long>(transactions),
                static_cast<long long>(loans), Seconds(t0));
    for (bool indexed : IndexShapes()) RunForms(argv[0], indexed);
  }
  return 0;
}
