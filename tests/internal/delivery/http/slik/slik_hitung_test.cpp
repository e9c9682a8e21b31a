// The SLIK computation routes on the demo bank: the runner's replies, the table
// preparation's work tables and the segment records of the monthly computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "internal/delivery/http/slik/slik_hitung_handler.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/update_data_worker.h"
#include "internal/service/slik/worker_service.h"
#include "tests/internal/delivery/http/slik/slik_fixture.h"
#include "tests/support/zip_entries.h"
#include "tools/demobank/slik_compute.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/date.h"

namespace tarvik::testsupport {
namespace {

// Runs the SLIK jobs on a seeded test database, some through the HTTP routes and some by calling
// the worker directly, and checks the rows and messages they leave. Data flows in a fixed order:
// source tables are changed first, TablePrep copies them into a report's work tables,
// PerhitunganSlik builds the segment tables from those, and UpdateData follows on the computed
// report. The job runs in the background, so a test starts it, waits for the worker to be idle and
// then reads the progress state and the tables. Fixture, handler and server share one worker, and
// the report is chosen by its table prefix, such as 202401_0.
class SlikHitung : public SlikHttp {
 protected:
  // The order matters: the base fixture gives the database, then come the source rows, then the
  // worker, and last the server that exposes the worker's handler.
  void SetUp() override {
    SlikHttp::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it must be
    // looked for here; going on would dereference a database that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    auto& db = *dbs->main;
    // The sizes are part of later checks: 2500 generated loans, whose accounts start with SKR,
    // plus the three TST loans below make the 2503 facility rows that several tests expect.
    ASSERT_TRUE(demobank::CreateSlikComputeData(db, {.loans = 2500, .customers = 1000}));
    // A customer written with separators and without a SLIK customer number, two loans.
    ASSERT_TRUE(
        db.Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah, no_cif_slik, slik_jenis_id, no_id, hp, jenis_debitur, "
                "tgl_register) VALUES ('00.123-4', 'O''BRIEN', '', 'KTP', '3404 0101-0101/0001', '0812-111 222', '2', "
                "'2020-01-01')"));
    // The three accounts are cleared first, so that the inserts below put in the sole loan and
    // history rows these tests reason about.
    for (const char* rek : {"TST001", "TST002", "TST003"}) {
      ASSERT_TRUE(db.Exec("DELETE FROM kredit_history WHERE no_rekening = ?", rek));
      ASSERT_TRUE(db.Exec("DELETE FROM kredit WHERE no_rekening = ?", rek));
    }
    // TST001 and TST002 share the customer 00.123-4, so one debtor has two facilities; TST003
    // belongs to a generated customer at another office. The amount of TST001 matters too: its
    // history carries a plafond of 0, and the computed plafon is expected to be these 5000000.
    ASSERT_TRUE(db.Exec(
        "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, jml_pinjaman, tgl_realisasi, type_kredit, "
        "kode_chanelling) VALUES ('TST001', '00.123-4', '001', 5000000, '2022-02-02', 100, ''), ('TST002', "
        "'00.123-4', '001', 7000000, '2022-02-02', 100, ''), ('TST003', 'SN000001', '002', 1000000, '2022-02-02', 100, "
        "'')"));
    // Both month ends get history because preparing 202401 also rebuilds the tables of 202312. The
    // odd values are deliberate: lower-case 'dpk' with number 7 and the short form 'DP' with
    // number 9 must both come out as collectability 2, and the arrears of 40 and 75 days must give
    // the larger one.
    for (const char* tgl : {"2023-12-31", "2024-01-31"}) {
      ASSERT_TRUE(db.Exec(
          "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, tunggakan_pokok, kolektibilitas, "
          "my_kolek_number, hari_menunggak_pokok, hari_menunggak_bunga) VALUES ('TST001', ?, 4000000, 0, 10000, 'dpk', "
          "7, 40, 75), ('TST002', ?, 6000000, 7000000, 0, 'DP', 9, 0, 0), ('TST003', ?, 900000, 1000000, 0, 'L', 1, 0, "
          "0)",
          tgl, tgl, tgl));
    }
    // The fixture keeps its own pointer to the worker it hands to the handler. That lets a test
    // wait for the background job, swap its database or look into its builder without going
    // through a route.
    worker = service::slik::NewWorkerService(nullptr, nullptr, params, ctx);
    hitung = std::make_shared<http::slik::SlikHitungHandler>(worker);
    // The lambda reads the member hitung when it registers the routes, so the handler has to be
    // assigned before the server is made.
    hserver = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) { hitung->RegisterRoutes(root); });
    // The session's user name is checked later: a stopped run reports that it was stopped by ana.
    // The same session is the ordinary user who is refused the default-data job.
    hauth = TestServer::Auth(hserver->Sessions()->Create("7", "ana", 2));
  }
  void TearDown() override {
    // The worker is still null when SetUp returned early. Otherwise a job left running is waited
    // for before the server goes, so that it does not work on while the fixture is taken apart.
    if (worker) worker->WaitIdle();
    hserver.reset();
  }

  // Sends the start and returns the body without waiting for the job. A refused start also answers
  // with status 200, so the caller has to look at "success" in the body; the status alone does not
  // tell.
  nlohmann::json Start(const std::string& kode, const std::string& query) {
    auto r = hserver->Post("/api/slik/hitung/" + kode + "/hitung?" + query, "", hauth);
    EXPECT_EQ(r.status, 200);
    return r.Json();
  }
  // Reads the state the runner holds for the job code. Called while a job runs it may give an
  // intermediate state, so tests wait for the worker first when they need the end state.
  nlohmann::json Progress(const std::string& kode) {
    auto r = hserver->Get("/api/slik/hitung/" + kode + "/progress", hauth);
    EXPECT_EQ(r.status, 200);
    return r.Json();
  }
  // Starts and waits for the end state.
  nlohmann::json RunJob(const std::string& kode, const std::string& periode, const std::string& prefix) {
    auto s = Start(kode, "periode=" + periode + "&prefixTable=" + prefix);
    // A refused start is recorded as a failure but does not leave the function, because a gtest
    // ASSERT cannot be used in a function that returns a value. The caller still gets a progress
    // object to check.
    EXPECT_EQ(s["success"], true) << s.dump();
    // Without this wait the progress below could be read while the job still runs, and a check for
    // "done" or "error" would depend on timing.
    worker->WaitIdle();
    return Progress(kode);
  }
  std::string Cell(const std::string& sql) { return Text(sql); }

  // Shared with the handler; a test may point it at another database for one run, as the
  // restricted-user test does, and must then put the first one back.
  std::shared_ptr<service::slik::WorkerService> worker;
  std::shared_ptr<http::slik::SlikHitungHandler> hitung;
  std::unique_ptr<TestServer> hserver;
  http::Headers hauth;
};

// Checks the replies that come without any job being run: unknown codes, bad parameters, the idle
// state and a stop with nothing to stop.
TEST_F(SlikHitung, RepliesAndRefusals) {
  auto s = Start("foo", "periode=202401&prefixTable=202401_0");
  EXPECT_EQ(s["success"], false);
  EXPECT_EQ(s["message"], "Form kode foo tidak dikenali");
  EXPECT_EQ(Progress("FOO")["status"], "idle");

  // The whole body is compared as text. That works because the JSON library writes the keys of an
  // object in alphabetical order: message, progress, status.
  EXPECT_EQ(Progress("UpdateData").dump(), R"({"message":"Idle","progress":0,"status":"idle"})");

  // The five queries break one rule each: a month that is not six digits, a prefix without the
  // report number after an underscore, a prefix of a later month than the period, an empty prefix,
  // and a prefix whose month differs the other way round.
  struct Case {
    const char* query;
  } refused[] = {{"periode=2024-1&prefixTable=202401_0"},
                 {"periode=202401&prefixTable=20240131"},
                 {"periode=202401&prefixTable=202402_0"},
                 {"periode=202401&prefixTable="},
                 {"periode=202312&prefixTable=202401_0"}};
  for (const auto& c : refused) {
    auto r = Start("TablePrep", c.query);
    EXPECT_EQ(r["success"], false) << c.query;
  }
  // A refused start must leave no trace: after five refusals the job still counts as never
  // started.
  EXPECT_EQ(Progress("tableprep")["status"], "idle");

  // Stopping an unknown code is answered like stopping a job that is not running, and the message
  // repeats the code as it was sent.
  auto stop = hserver->Post("/api/slik/hitung/foo/stop", "", hauth).Json();
  EXPECT_EQ(stop["success"], false);
  EXPECT_EQ(stop["message"], "❌ foo tidak sedang berjalan.");
}

// A report known only by the legacy prefix column has no period to compare:
// the start reads the month it is sent, each month's list is read on that
// month's own last day, and a text that names no month is refused.
TEST_F(SlikHitung, LegacyRegisteredReportRunsTheMonthItIsStartedWith) {
  auto& db = *dbs->main;
  ASSERT_TRUE(db.Exec("ALTER TABLE status_pelaporan ADD COLUMN prefix_tabel VARCHAR(100) DEFAULT NULL"));
  // The order of the assignments matters. MySQL carries out the SET list of a single-table UPDATE
  // from left to right, so the prefix is copied to the legacy column before prefix_table becomes
  // NULL; the other way round would copy NULL.
  ASSERT_TRUE(db.Exec(
      "UPDATE status_pelaporan SET prefix_tabel = prefix_table, prefix_table = NULL WHERE prefix_table = '202401_0'"));
  // Each text fails as a YYYYMM month for another reason: 202413 has a month 13, 2024011 has seven
  // digits and 2024a1 has a letter. The message must repeat the text that was sent.
  struct Refusal {
    const char *periode, *message;
  } refused[] = {{"202413", "periode harus 6 digit (YYYYMM): 202413"},
                 {"2024011", "periode harus 6 digit (YYYYMM): 2024011"},
                 {"2024a1", "periode harus 6 digit (YYYYMM): 2024a1"}};
  for (const auto& c : refused) {
    auto r = Start("TablePrep", std::string("periode=") + c.periode + "&prefixTable=202401_0");
    EXPECT_EQ(r["success"], false) << c.periode;
    EXPECT_EQ(r["message"], c.message) << c.periode;
  }
  // Six digits of no calendar month pass the check but not the start's reading.
  auto year0 = RunJob("TablePrep", "000001", "202401_0");
  // RunJob has already checked that this start was accepted, so the failure shows up as the end
  // state of the run and not as a refusal.
  EXPECT_EQ(year0["status"], "error");
  EXPECT_NE(year0["message"].get<std::string>().find("periode harus 6 digit (YYYYMM): 000001"), std::string::npos)
      << year0.dump();

  // The December balance is made to differ from January's. With the fixture's 4000000 in both
  // months, a list read on the wrong month's last day would give the expected value all the same.
  ASSERT_TRUE(
      db.Exec("UPDATE kredit_history SET baki_debet = 3000000 WHERE no_rekening = 'TST001' AND "
              "tanggal = '2023-12-31'"));
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // One preparation of 202401 fills both lists, so the check needs no second run: December must
  // show 3000000.00 and January 4000000.00.
  for (auto [prefix, baki] : {std::pair{"202312_0", "3000000.00"}, {"202401_0", "4000000.00"}})
    EXPECT_EQ(Cell("SELECT baki_debet FROM " + Table(prefix, "slik_nomi") + " WHERE no_rekening = 'TST001'"), baki)
        << prefix;
}

// The default-data job rewrites the bank's own records: an ordinary user is
// refused under every spelling the router and the runner take for its code.
TEST_F(SlikHitung, DefaultDataJobIsTheAdministratorsUnderEverySpelling) {
  // Condenses the bank's records into one text: three row counts and a sum of CRC32 values over
  // the customers' identifying columns. The sum does not depend on the order of the rows, and it
  // also notices a rewritten value that leaves the counts as they are.
  auto checksum = [&] {
    return Cell(
        "SELECT CONCAT((SELECT COUNT(*) FROM nasabah), '/', (SELECT COUNT(*) FROM kredit), '/', "
        "(SELECT COUNT(*) FROM kre_agunan), '/', (SELECT COALESCE(SUM(CRC32(CONCAT_WS('|', n.nasabah_id, "
        "n.no_cif_slik, n.slik_jenis_id, n.no_id))), 0) FROM nasabah n))");
  };
  const std::string before = checksum();
  // The variants change the letter case and put URL-encoded white space around the code: %20 is a
  // space, %09 a tab, %0B a vertical tab, %0C a form feed and %0D%0A a line break. If the
  // permission check and the runner trimmed differently, one of these would start the job for an
  // ordinary user.
  for (const char* code :
       {"updatedefault", "UpdateDefault", "UPDATEDEFAULT", "updatedefault%20", "%20updatedefault", "updatedefault%09",
        "updatedefault%0B", "updatedefault%0C", "%0D%0Aupdatedefault", "%09UpdateDefault%20"}) {
    // Posted directly and not through Start, which expects status 200; here the refusal has to be
    // a 403.
    auto r = hserver->Post(std::string("/api/slik/hitung/") + code + "/hitung?periode=202401&prefixTable=202401_0", "",
                           hauth);
    EXPECT_EQ(r.status, 403) << code << ": " << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator") << code;
  }
  // Waiting before the comparison matters: had one of the requests started the job after all, its
  // changes would be complete by the time the second checksum is taken.
  worker->WaitIdle();
  EXPECT_EQ(Progress("updatedefault")["status"], "idle");
  EXPECT_EQ(checksum(), before);
}

// Each loan of the nominative list takes its office's branch code as the
// office table compares codes (case aside; an office without a branch code
// gives none), and its collectability's number as the list's own table
// compares it; an unknown code keeps the loan's number. Days in arrears below
// zero count as none.
TEST_F(SlikHitung, TablePrepBranchCodesCollectabilityAndArrears) {
  auto& db = *dbs->main;
  ASSERT_TRUE(db.Exec(
      "INSERT INTO app_kode_kantor (kode_kantor, nama_kantor, sandi_cabang) VALUES ('x9', 'X', 'Y9'), ('n9', 'N', "
      "NULL)"));
  // TST001: office X9 matches x9 and gives Y9, kl gives 3, and -5 and -3 days become 0 and 0.
  // TST002: office n9 has no branch code and gives NULL, Dpk gives 2, and 4 and -2 days give 4
  // overall and 0 for interest. TST003: office zz is unknown and stays zz, Q is unknown and keeps
  // 7, and 0 and 6 days give 6 and 6.
  struct Case {
    const char *rek, *kantor, *kolek;
    int hari_pokok, hari_bunga;
    const char *cabang, *nomor;
    int lama, lama_bunga;
  } cases[] = {
      {"TST001", "X9", "kl", -5, -3, "Y9", "3", 0, 0},
      {"TST002", "n9", "Dpk", 4, -2, "NULL", "2", 4, 0},
      {"TST003", "zz", "Q", 0, 6, "zz", "7", 6, 6},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db.Exec("UPDATE kredit SET kode_kantor = ? WHERE no_rekening = ?", c.kantor, c.rek));
    // The update names no date, so both month ends change and both lists can be held to the same
    // expectations. The stored number is 7 for all three loans, which shows whether a number was
    // derived from the collectability or merely kept.
    ASSERT_TRUE(
        db.Exec("UPDATE kredit_history SET kolektibilitas = ?, my_kolek_number = 7, hari_menunggak_pokok = ?, "
                "hari_menunggak_bunga = ? WHERE no_rekening = ?",
                c.kolek, c.hari_pokok, c.hari_bunga, c.rek));
  }
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // CONCAT_WS leaves out NULL arguments, so a missing branch code is turned into the word NULL
  // first; otherwise the text would lose a field and the others would move up.
  for (const char* prefix : {"202312_0", "202401_0"})
    for (const auto& c : cases)
      EXPECT_EQ(Cell("SELECT CONCAT_WS('/', COALESCE(kode_kantor_temp, 'NULL'), my_kolek_number, lama_tunggakan, "
                     "lama_tunggakan_bunga) FROM " +
                     Table(prefix, "slik_nomi") + " WHERE no_rekening = '" + c.rek + "'"),
                fmt::Sprintf("%s/%s/%d/%d", c.cabang, c.nomor, c.lama, c.lama_bunga))
          << prefix << " " << c.rek;
}

// Each month's charged-off list sums the charge-offs (8xx) and repayments (9xx)
// up to its own last day, lists an account still owing then, dated by its last
// such transaction, and gives it its office's branch code; later transactions
// and other codes do not count.
TEST_F(SlikHitung, TablePrepChargedOffListsOfBothMonths) {
  auto& db = *dbs->main;
  ASSERT_TRUE(db.Exec(
      "INSERT INTO app_kode_kantor (kode_kantor, nama_kantor, sandi_cabang) VALUES ('x9', 'X', 'Y9'), ('n9', 'N', "
      "NULL)"));
  // The three loans cover the three outcomes of the office lookup: a match that differs in letter
  // case, an office whose branch code is NULL, and an office that is not in the table.
  for (auto [rek, kantor] : {std::pair{"TST001", "X9"}, {"TST002", "n9"}, {"TST003", "zz"}})
    ASSERT_TRUE(db.Exec("UPDATE kredit SET kode_kantor = ? WHERE no_rekening = ?", kantor, rek));
  // The dates lie on both sides of 31 December and 31 January, so each list must see its own part.
  // Transaction 900003 in February and the 701 of 900004 are there to be ignored by both.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES "
              "(900001, 'TST001', '2023-11-10', 801, '801', 1000), (900002, 'TST001', '2024-01-05', 901, '901', 300), "
              "(900003, 'TST001', '2024-02-03', 901, '901', 100), (900004, 'TST001', '2024-01-07', 701, '701', 50), "
              "(900005, 'TST002', '2024-01-10', 802, '802', 500), (900006, 'TST003', '2023-12-01', 801, '801', 400), "
              "(900007, 'TST003', '2024-01-20', 902, '902', 400)"));
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // TST001 owes 1000 at the end of December; in January 1000 - 300 = 700, dated 5 January, because
  // the 701 on the 7th does not count. TST002 is charged off on 10 January and so is missing in
  // December. TST003 owes 400 in December and 400 - 400 = 0 in January, so it drops out of the
  // second list.
  struct Case {
    const char *prefix, *rek, *row;
  } cases[] = {
      {"202312_0", "TST001", "2023-11-10/1000.00/1000.00/0.00/Y9"},
      {"202401_0", "TST001", "2024-01-05/700.00/1000.00/300.00/Y9"},
      {"202312_0", "TST002", "none"},
      {"202401_0", "TST002", "2024-01-10/500.00/500.00/0.00/NULL"},
      {"202312_0", "TST003", "2023-12-01/400.00/400.00/0.00/zz"},
      {"202401_0", "TST003", "none"},
  };
  // The outer COALESCE gives 'none' when the account has no row. CONCAT_WS with a constant
  // separator is itself never NULL, so 'none' cannot come from a row that has empty fields.
  for (const auto& c : cases)
    EXPECT_EQ(Cell("SELECT COALESCE((SELECT CONCAT_WS('/', tgl_debius, saldo_debius, jml_debius, angs_debius, "
                   "COALESCE(kode_kantor_temp, 'NULL')) FROM " +
                   Table(c.prefix, "slik_debius") + " WHERE no_rekening = '" + c.rek + "'), 'none')"),
              c.row)
        << c.prefix << " " << c.rek;

  // A paid-off report's list counts up to its last day, and its loans take their branch codes too.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, jml_pinjaman, tgl_realisasi, type_kredit, "
              "kode_chanelling) VALUES ('TST009', 'SN000001', 'x9', 1000000, '2023-06-01', 100, '')"));
  // TST009 is disbursed in June 2023 and repaid for the same 1000000 on 15 January 2024, which
  // lies within the report's range and puts it on the paid-off list.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) "
              "VALUES (900011, 'TST009', '2023-06-01', 100, '100', 1000000), (900012, 'TST009', '2024-01-15', 300, "
              "'300', 1000000)"));
  const std::string lunas = "20240101_20240131_LUNAS";
  // The report is registered with the first and last day of its range, which the preparation
  // needs; a registration without them ends in an error, as a later test shows.
  ASSERT_TRUE(
      db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table, tgl_lunas_mulai, "
              "tgl_lunas_selesai) VALUES ('SLIK_LUNAS', 'x', '202401', ?, '2024-01-01', '2024-01-31')",
              lunas));
  ASSERT_EQ(RunJob("TablePrep", "202401", lunas)["status"], "done");
  EXPECT_EQ(Cell("SELECT kode_kantor_temp FROM " + Table(lunas, "slik_nomi") + " WHERE no_rekening = 'TST009'"), "Y9");
  // The paid-off report's charge-off list agrees with the January list above: counted up to 31
  // January, TST001 owes 700, and the repayment of 3 February stays out.
  EXPECT_EQ(Cell("SELECT CONCAT_WS('/', tgl_debius, saldo_debius, jml_debius, angs_debius, kode_kantor_temp) FROM " +
                 Table(lunas, "slik_debius") + " WHERE no_rekening = 'TST001'"),
            "2024-01-05/700.00/1000.00/300.00/Y9");
}

// Follows one report through both steps and checks sample rows of the work tables and of the
// segments. The exact counts come from the generated data, so a change of the fixture's sizes
// changes them too.
TEST_F(SlikHitung, TablePrepAndMonthlyComputation) {
  auto p = RunJob("TablePrep", "202401", "202401_0");
  ASSERT_EQ(p["status"], "done") << p.dump();
  EXPECT_EQ(p["message"], "✅ Persiapan tabel selesai.");
  const std::string nomi = Table("202401_0", "slik_nomi");
  // The history holds 40 days for principal and 75 for interest; the nominative list keeps the
  // larger.
  EXPECT_EQ(Scalar("SELECT lama_tunggakan FROM " + nomi + " WHERE no_rekening = 'TST001'"), 75);
  // The short form 'DP' is written out as DPK, and the number follows the text: 2 instead of the 9
  // stored in the history.
  EXPECT_EQ(Cell("SELECT kolektibilitas FROM " + nomi + " WHERE no_rekening = 'TST002'"), "DPK");
  EXPECT_EQ(Scalar("SELECT my_kolek_number FROM " + nomi + " WHERE no_rekening = 'TST002'"), 2);
  EXPECT_EQ(Cell("SELECT saldo_debius FROM " + Table("202401_0", "slik_debius") + " WHERE no_rekening = 'SKR0000020'"),
            "600.00");
  // The previous month's tables are rebuilt too.
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM " + Table("202312_0", "slik_nomi")), 2500);
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_rest")), 0);

  p = RunJob("PerhitunganSlik", "202401", "202401_0");
  ASSERT_EQ(p["status"], "done") << p.dump();
  const std::string d01 = Table("202401_0", "slik_d01"), f01 = Table("202401_0", "slik_f01");
  // The customer number 00.123-4 loses its separators and becomes 001234, which is used because
  // no_cif_slik is empty. Its two loans must still give a single debtor row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + d01 + " WHERE cif = '001234'"), 1);
  EXPECT_EQ(Cell("SELECT jenis_identitas FROM " + d01 + " WHERE cif = '001234'"), "K");
  // The identity number is cleaned of spaces, dashes and slashes: '3404 0101-0101/0001' becomes
  // sixteen digits in a row.
  EXPECT_EQ(Cell("SELECT nik FROM " + d01 + " WHERE cif = '001234'"), "3404010101010001");
  // The apostrophe of the stored name is replaced by a backtick, as Sanitize does in the helper
  // test at the end.
  EXPECT_EQ(Cell("SELECT nama_identitas FROM " + d01 + " WHERE cif = '001234'"), "O`BRIEN");
  // The December segments have not been computed here, so there is no earlier record to compare
  // with and the debtor is reported as new.
  EXPECT_EQ(Cell("SELECT operasi_data FROM " + d01 + " WHERE cif = '001234'"), "C");
  EXPECT_EQ(Cell("SELECT kode_kolektibilitas FROM " + f01 + " WHERE no_rekening = 'TST001'"), "2");
  // The history's plafond for this loan is 0, so the value comes from the loan's own amount of
  // 5000000.
  EXPECT_EQ(Cell("SELECT plafon FROM " + f01 + " WHERE no_rekening = 'TST001'"), "5000000.00");
  EXPECT_EQ(Scalar("SELECT jumlah_hari_tunggakan FROM " + f01 + " WHERE no_rekening = 'TST001'"), 75);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening LIKE 'SKR%'"), 2500);
  // Entities: one D02 with its financial statement and owners only when M01 is on.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d02")), 100);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_k01")), 100);
  EXPECT_EQ(Cell("SELECT ekuitas FROM " + Table("202401_0", "slik_k01") + " WHERE cif = 'SN000010'"), "600000010.00");
  // Guarantors on every third loan; one collateral per loan, and every 50th collateral shared with the next two
  // loans keeps a row for each of them.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_p01")), 833);
  // Of the 2500 collaterals, 50 are shared: numbers 50, 100 and so on to 2500. Each adds a row for
  // the next two loans, except the last, which has no loans after it, so the count is 2500 + 49 x
  // 2 = 2598.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_a01") + " WHERE no_rekening LIKE 'SKR%'"), 2598);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_a01") + " WHERE kode_register_agunan = 'REG50'"),
            3);
}

// The computation reads the prepared tables and the update phase the computed
// facilities: neither starts on a step of the report that failed or never ran.
TEST_F(SlikHitung, EachStepWaitsForTheStepItReads) {
  // Posts a start that has to be refused and looks for the reason within the message, so that the
  // text around it may change without breaking the check.
  auto refused = [&](const std::string& kode, const std::string& why) {
    auto r = hserver->Post("/api/slik/hitung/" + kode + "/hitung?periode=202401&prefixTable=202401_0", "", hauth);
    EXPECT_EQ(r.status, 200) << kode << " " << r.body;  // SLIK answers a refused start in the body
    EXPECT_EQ(r.Json()["success"], false) << r.body;
    EXPECT_NE(r.Json()["message"].get<std::string>().find(why), std::string::npos) << r.body;
  };
  // Nothing has run yet, so the refusal must say that the preparation was not computed; after the
  // failed run below it must say that it failed.
  refused("PerhitunganSlik", "membaca hasil Persiapan tabel laporan 202401_0, yang belum dihitung");
  // Renaming the loan table makes the preparation fail without losing data. The name is restored
  // before the next start is tried, so that the refusal can come from the recorded failure and not
  // from the missing table.
  ASSERT_TRUE(dbs->main->Exec("RENAME TABLE kredit TO kredit_lama"));
  EXPECT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "error");
  ASSERT_TRUE(dbs->main->Exec("RENAME TABLE kredit_lama TO kredit"));
  refused("PerhitunganSlik", "Persiapan tabel laporan 202401_0, yang gagal pada perhitungan terakhirnya");

  // A later successful run lifts the block that the failed one left. The computation is then made
  // to fail in the same way, by taking away the customer table.
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ASSERT_TRUE(dbs->main->Exec("RENAME TABLE nasabah TO nasabah_lama"));
  EXPECT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "error");
  ASSERT_TRUE(dbs->main->Exec("RENAME TABLE nasabah_lama TO nasabah"));
  refused("UpdateData",
          "❌ Pembaruan data hasil perhitungan membaca hasil Perhitungan SLIK laporan 202401_0, yang gagal");
  // The refused start must not show up as a run of the update job.
  EXPECT_EQ(Progress("UpdateData")["status"], "idle");

  // With both earlier steps done, the update job starts and ends normally, which shows that the
  // refusals above came from the state of those steps.
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  EXPECT_EQ(RunJob("UpdateData", "202401", "202401_0")["status"], "done");
}

TEST_F(SlikHitung, UnchangedAndChangedDebtorsAgainstThePreviousReport) {
  // One preparation is enough for both computations, because it rebuilds the December tables along
  // with the January ones.
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ASSERT_EQ(RunJob("PerhitunganSlik", "202312", "202312_0")["status"], "done");
  // The change has to come between the two computations: December is computed with the old
  // telephone number and January with the new one. Made earlier, both months would agree and the
  // debtor would count as unchanged.
  ASSERT_TRUE(dbs->main->Exec("UPDATE nasabah SET hp = '0899 000' WHERE nasabah_id = 'SN000002'"));
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  const std::string d01 = Table("202401_0", "slik_d01");
  // SN000003 is the same in both months and gets T, while SN000002 with the new number gets U.
  EXPECT_EQ(Cell("SELECT operasi_data FROM " + d01 + " WHERE cif = 'SN000003'"), "T");
  EXPECT_EQ(Cell("SELECT operasi_data FROM " + d01 + " WHERE cif = 'SN000002'"), "U");
}

TEST_F(SlikHitung, StoppedRunEndsStoppedAndTheNextLeavesNoStaleRows) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // Rows that no run of this report makes must go with the next run.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202401_0", "slik_f01") + " (no_rekening) VALUES ('STALE')"));
  // Start is used here because RunJob waits for the end and would leave nothing to stop. The stop
  // is sent right after the start is accepted, without waiting for any particular step of the run.
  auto s = Start("PerhitunganSlik", "periode=202401&prefixTable=202401_0");
  ASSERT_EQ(s["success"], true);
  auto stop = hserver->Post("/api/slik/hitung/PerhitunganSlik/stop", "", hauth).Json();
  EXPECT_EQ(stop["success"], true);
  EXPECT_EQ(stop["message"], "Perhitungan SLIK dihentikan.");
  worker->WaitIdle();
  // Asked for in lower case, though the job was started as PerhitunganSlik: the state is found
  // whatever the letter case.
  auto p = Progress("perhitunganslik");
  EXPECT_EQ(p["status"], "stopped");
  // The stop names who stopped it.
  EXPECT_EQ(p["message"], "🛑 Perhitungan SLIK dihentikan oleh ana.");
  // The builder belongs to the worker and outlives the run. Facility rows still buffered after a
  // stop could be written by the next run, so the buffer has to be empty.
  EXPECT_EQ(worker->Builder().Buffered("F01"), 0u);

  // The next run must start and finish normally after a stop, and the planted row must be gone
  // while all 2500 + 3 loans are there.
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  const std::string f01 = Table("202401_0", "slik_f01");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'STALE'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening LIKE 'SKR%' OR no_rekening LIKE 'TST%'"), 2503);
}

// The computation fills work copies of the segment tables and puts them in
// place only when it ends "done": a failed, stopped or shut-down run leaves the
// previous report (grid edits, the marks of translated branch codes and the
// month's debtor history included) row for row and checksum for checksum.
class SlikRunReplacingAReport : public SlikHitung {
 protected:
  static constexpr const char* kPrefix = "202401_0";
  // Builds a complete report first and then marks it in ways that a new computation would not
  // reproduce, so that a replaced table can be told from one left alone.
  void SetUp() override {
    SlikHitung::SetUp();
    // As in the parent fixture: an early return from SlikHitung::SetUp does not end this one, and
    // the runs below need the worker.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(RunJob("TablePrep", "202401", kPrefix)["status"], "done");
    ASSERT_EQ(RunJob("PerhitunganSlik", "202401", kPrefix)["status"], "done");
    auto& db = *dbs->main;
    // A grid edit, the update job's marks and a history of two months.
    ASSERT_TRUE(db.Exec("UPDATE " + Table(kPrefix, "slik_f01") + " SET baki_debet = 1 WHERE no_rekening = 'TST001'"));
    ASSERT_TRUE(service::slik::UpdateDataWorker::EnsureKodeKantorMarks(db, Pelaporan(), kPrefix));
    // Two marks with different fates: a completed run removes that of slik_f01, which it refills,
    // and leaves that of slik_f02.
    ASSERT_TRUE(db.Exec("INSERT INTO " + Table(kPrefix, "slik_kode_cabang") +
                        " (tabel, diterjemahkan) VALUES ('slik_f01', NOW()), ('slik_f02', NOW())"));
    ASSERT_TRUE(db.Exec("CREATE TABLE " + Table(kPrefix, "slik_history_debitur") +
                        " (`cif` VARCHAR(20) NOT NULL PRIMARY KEY, `bulan_data` CHAR(6) DEFAULT NULL)"));
    // The three debtors stand for the report's own month, an earlier month and no month at all. A
    // completed run of 202401 may remove C1 only.
    ASSERT_TRUE(db.Exec("INSERT INTO " + Table(kPrefix, "slik_history_debitur") +
                        " VALUES ('C1', '202401'), ('C2', '202312'), ('C3', NULL)"));
  }
  // Turns the eight segment tables, the branch-code marks and the debtor history into one text, so
  // that a single comparison shows whether anything in the report has changed.
  std::string Report() {
    std::string out;
    for (const char* t :
         {"slik_d01", "slik_d02", "slik_f01", "slik_f06", "slik_p01", "slik_a01", "slik_k01", "slik_m01"})
      out += std::string(t) + ":\n" + TableSnapshot(*dbs->main, Table(kPrefix, t)) + "\n";
    out += TableSnapshot(*dbs->main, Table(kPrefix, "slik_kode_cabang"), "tabel") + "\n";
    return out + TableSnapshot(*dbs->main, Table(kPrefix, "slik_history_debitur"), "cif");
  }
  // Lists the work copies found in the reporting database. The list must be empty after each run,
  // whichever way the run ended.
  std::vector<std::string> Others() { return WorkCopiesLeft(*dbs->main, Pelaporan()); }
  // Waits for a run that was begun with Start and returns its end state, which RunJob would do for
  // a run it starts itself.
  nlohmann::json WaitEnd() {
    worker->WaitIdle();
    return Progress("PerhitunganSlik");
  }
};

TEST_F(SlikRunReplacingAReport, AFailedStoppedOrShutDownRunKeepsThePreviousReport) {
  const std::string before = Report();
  // Makes sure that the snapshot really holds the marks and the history. If those tables were
  // missing from it, the comparisons below would pass without having checked them.
  ASSERT_NE(before.find("slik_f02|"), std::string::npos);
  ASSERT_NE(before.find("C2|202312|"), std::string::npos);
  // The three ways a run can end before it is done. A failure is expected to end as "error", a
  // stop and a shutdown both as "stopped".
  enum How { kFails, kStopped, kShutDown };
  struct Case {
    const char* what;
    How how;
    std::string lock;  // renamed away (failures), or held while the run waits on it
  };
  // The shutdown last: it ends the runner.
  const std::vector<Case> cases = {
      {"loans gone", kFails, "kredit"},
      {"customers gone", kFails, "nasabah"},
      {"stopped waiting for the loans", kStopped, "kredit"},
      {"stopped waiting for the transactions", kStopped, "kretrans"},
      {"shut down waiting for the loans", kShutDown, "kredit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json end;
    if (c.how == kFails) {
      // The table gets its old name back right after the run and before the end state is judged,
      // so the next case starts from a whole database.
      ASSERT_TRUE(dbs->main->Exec("RENAME TABLE " + c.lock + " TO " + c.lock + "_lama"));
      end = RunJob("PerhitunganSlik", "202401", kPrefix);
      ASSERT_TRUE(dbs->main->Exec("RENAME TABLE " + c.lock + "_lama TO " + c.lock));
      EXPECT_EQ(end["status"], "error") << end.dump();
    } else {
      // LOCK TABLES belongs to the session that issues it, so the lock is taken on a connection
      // that is kept for this purpose. The run uses other connections and has to wait when it
      // reaches the locked table.
      auto holder = dbs->main->Acquire();
      ASSERT_TRUE(holder);
      ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + c.lock + " WRITE"));
      ASSERT_EQ(Start("PerhitunganSlik", std::string("periode=202401&prefixTable=") + kPrefix)["success"], true);
      // Waits until a statement that names the locked table is seen, so that the stop meets the
      // run in the middle of a read. The result is kept and judged after the unlock; a fatal check
      // here would return with the table still locked.
      const bool waited = StatementSeen(*dbs->main, c.lock);
      if (c.how == kStopped)
        hserver->Post("/api/slik/hitung/PerhitunganSlik/stop", "", hauth);
      else
        worker->Runner().StopAllForShutdown();
      // The end is awaited while the lock is still held. The run can therefore end only because
      // the stop reached its waiting statement, not because the table became free.
      end = WaitEnd();
      ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
      EXPECT_TRUE(waited) << "the run never reached " << c.lock;
      EXPECT_EQ(end["status"], "stopped") << end.dump();
    }
    // Holds for all five cases against the same snapshot, so no case may leave a change behind for
    // the next one.
    EXPECT_EQ(Report(), before);
    EXPECT_EQ(Others(), std::vector<std::string>{});
  }
}

// A done run replaces the segments (the grid edit with them), forgets the
// marks of the tables it refilled and the month's history, and removes what a
// crashed run left before it starts.
TEST_F(SlikRunReplacingAReport, ADoneRunReplacesTheReportAndRemovesWhatACrashLeft) {
  // Imitates a crashed run by leaving a work copy of slik_f01 under the name the computation uses.
  // It is filled with a full set of rows, so a run that went on with it would end with duplicates
  // or with ids that do not begin at 1.
  ASSERT_TRUE(
      dbs->main->Exec("CREATE TABLE " + Table(kPrefix, "slik_f01__work") + " LIKE " + Table(kPrefix, "slik_f01")));
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table(kPrefix, "slik_f01__work") + " SELECT * FROM " +
                              Table(kPrefix, "slik_f01")));
  auto p = RunJob("PerhitunganSlik", "202401", kPrefix);
  ASSERT_EQ(p["status"], "done") << p.dump();
  const std::string f01 = Table(kPrefix, "slik_f01");
  // The edited balance of 1 has given way to the value of the loan's history.
  EXPECT_EQ(Cell("SELECT baki_debet FROM " + f01 + " WHERE no_rekening = 'TST001'"), "4000000.00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening LIKE 'SKR%' OR no_rekening LIKE 'TST%'"), 2503);
  // The ids start at 1 again, so the rows come from a newly filled table and are not appended to
  // the old ones.
  EXPECT_EQ(Scalar("SELECT MIN(id) FROM " + f01), 1);
  // The new slik_f01 rows have not had their branch codes translated, so its old mark would be
  // wrong; slik_f02 was not refilled and keeps its mark.
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(tabel) FROM " + Table(kPrefix, "slik_kode_cabang")), "slik_f02");
  // C1 belonged to the month that was computed again and is forgotten; C2 of December and C3
  // without a month remain.
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(cif ORDER BY cif) FROM " + Table(kPrefix, "slik_history_debitur")), "C2,C3");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// A paid-off report's run corrects its rows (the update job's steps) in the
// work copies: a correction that fails leaves the previous report, and a done
// run puts the corrected rows and their branch-code marks in place together.
TEST_F(SlikHitung, PaidOffRunCorrectsInItsWorkCopies) {
  auto& db = *dbs->main;
  ASSERT_TRUE(
      db.Exec("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, jml_pinjaman, tgl_realisasi, type_kredit, "
              "kode_chanelling) VALUES ('TST009', 'SN000001', '002', 1000000, '2023-06-01', 100, '')"));
  // The second transaction repays the whole 1000000 on 15 January, within the range of the report
  // created below, so TST009 is a loan this report must contain.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) "
              "VALUES (9000011, 'TST009', '2023-06-01', 100, '100', 1000000), (9000012, 'TST009', "
              "'2024-01-15', 300, '300', 1000000)"));
  // This report is created through the route and not inserted by hand. The route also has to
  // arrive at the prefix used below, which joins the two dates and the suffix LUNAS.
  ASSERT_EQ(Post("/create-laporan", R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS",
                 "tgl_lunas_mulai":"2024-01-01","tgl_lunas_selesai":"2024-01-31"})")
                .Json()["responseCode"],
            "00");
  const std::string prefix = "20240101_20240131_LUNAS";
  ASSERT_EQ(RunJob("TablePrep", "202401", prefix)["status"], "done");
  auto p = RunJob("PerhitunganSlik", "202401", prefix);
  ASSERT_EQ(p["status"], "done") << p.dump();
  const std::string f01 = Table(prefix, "slik_f01");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'TST009'"), 1);
  // No update job was started, and yet slik_f01 is marked: the paid-off computation has translated
  // the branch codes itself.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table(prefix, "slik_kode_cabang") + " WHERE tabel = 'slik_f01'"), 1);
  EXPECT_EQ(WorkCopiesLeft(db, Pelaporan()), std::vector<std::string>{});

  // A balance of 7 is not what the computation gives, so it shows afterwards whether the table was
  // left in place or replaced.
  ASSERT_TRUE(db.Exec("UPDATE " + f01 + " SET baki_debet = 7 WHERE no_rekening = 'TST009'"));
  std::string before;
  for (const char* t : {"slik_f01", "slik_d01", "slik_kode_cabang"}) before += TableSnapshot(db, Table(prefix, t));
  // The branch-code step cannot read the offices.
  ASSERT_TRUE(db.Exec("RENAME TABLE app_kode_kantor TO app_kode_kantor_lama"));
  p = RunJob("PerhitunganSlik", "202401", prefix);
  // The office table is restored before anything is judged, so a failed expectation does not leave
  // the database without it.
  ASSERT_TRUE(db.Exec("RENAME TABLE app_kode_kantor_lama TO app_kode_kantor"));
  EXPECT_EQ(p["status"], "error") << p.dump();
  std::string after;
  for (const char* t : {"slik_f01", "slik_d01", "slik_kode_cabang"}) after += TableSnapshot(db, Table(prefix, t));
  // The edited row, the debtors and the marks must all be the old ones: the failed correction came
  // after rows had been computed, and none of them may have reached the report.
  EXPECT_EQ(after, before);
  EXPECT_EQ(WorkCopiesLeft(db, Pelaporan()), std::vector<std::string>{});
}

TEST_F(SlikHitung, FailedBatchEndsError) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // The preparation is done, so the start is accepted; the missing guarantor table then has to end
  // the run as an error instead of quietly leaving that segment out.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + Table("202401_0", "slik_p01")));
  auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
  EXPECT_EQ(p["status"], "error");
}

// The workers' per-debtor reads are the job's: a source they cannot read ends
// the run "error" naming it, never "done" with segments left out.
TEST_F(SlikHitung, UnreadableDebtorSourceEndsErrorNamingIt) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // The statements in sql break the source table and those in undo repair it, each list run from
  // first to last.
  struct Case {
    const char* what;
    std::vector<std::string> sql, undo;
  };
  // clang-format off
  const Case cases[] = {
      {"a renamed column",
       {"ALTER TABLE slik_keuangan CHANGE nasabah_id id_nasabah VARCHAR(20) NOT NULL"},
       {"ALTER TABLE slik_keuangan CHANGE id_nasabah nasabah_id VARCHAR(20) NOT NULL"}},
      {"a view over a table that is gone",
       {"RENAME TABLE slik_keuangan TO slik_keuangan_data",
        "CREATE VIEW slik_keuangan AS SELECT * FROM slik_keuangan_data", "RENAME TABLE slik_keuangan_data TO "
        "slik_keuangan_lama"},
       {"DROP VIEW slik_keuangan", "RENAME TABLE slik_keuangan_lama TO slik_keuangan"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // For the second case the order is essential: MySQL creates a view only over a table that
    // exists, so the view is made first and its table renamed afterwards. The name slik_keuangan
    // then still exists but cannot be read.
    for (const auto& sql : c.sql) ASSERT_TRUE(dbs->main->Exec(sql)) << c.what << ": " << sql;
    auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
    // These checks do not return on failure, so the undo statements further down still run and the
    // next case finds the table whole.
    EXPECT_EQ(p["status"], "error") << c.what;
    EXPECT_NE(p["message"].get<std::string>().find("slik_keuangan"), std::string::npos) << c.what << ": " << p.dump();
    // The state is read again after a second, to catch anything still finishing in the background
    // that would overwrite the error.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Progress("PerhitunganSlik")["status"], "error") << c.what;
    for (const auto& sql : c.undo) ASSERT_TRUE(dbs->main->Exec(sql)) << c.what << ": " << sql;
  }
}

// The statements of one entity cannot be read, though the catalogue shows every
// column: the load into memory fails (a fallback), and the workers read the
// statements customer by customer. With `one_waits` the read of another
// customer's statements waits until it is killed.
void ServeStatementsThroughAView(database::Executor& db, bool one_waits) {
  // The data moves to another name so that a view can take the place of slik_keuangan; the jobs
  // keep reading the name they know.
  ASSERT_TRUE(db.Exec("RENAME TABLE slik_keuangan TO slik_keuangan_data"));
  // The function raises an error as soon as it is evaluated, with a text the tests can look for.
  // The RETURN after the SIGNAL is never reached, but MySQL demands one in the body of a function.
  ASSERT_TRUE(
      db.Exec("CREATE FUNCTION laporan_keuangan_rusak() RETURNS DATE BEGIN SIGNAL SQLSTATE '45000' SET "
              "MESSAGE_TEXT = 'laporan keuangan SN000010 tidak terbaca'; RETURN NULL; END"));
  // The columns are taken from the catalogue in table order, so the view shows the same names in
  // the same order as the table it replaces.
  auto cols = db.Query(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
      "'slik_keuangan_data' ORDER BY ORDINAL_POSITION");
  ASSERT_TRUE(cols) << cols.error().Message();
  std::string list;
  for (const auto& r : *cols) {
    const std::string c = r[0].Text();
    std::string expr = database::Quote(c);
    // One column fails for SN000010 alone; rows of other customers give their own date.
    if (c == "posisi_laporan_keuangan")
      expr = "IF(nasabah_id = 'SN000010', laporan_keuangan_rusak(), posisi_laporan_keuangan)";
    else if (c == "aset" && one_waits)
      expr = "IF(SLEEP(IF(nasabah_id = 'SN000020', 30, 0)) = 0, aset, aset)";
    // The alias keeps the original column name even where an expression stands in for the column.
    // In the waiting variant both branches of the IF return aset, so the delay of 30 seconds for
    // SN000020 does not alter the value.
    list += (list.empty() ? "" : ", ") + expr + " AS " + database::Quote(c);
  }
  // With the MERGE algorithm the view is folded into the query that reads it, so the special
  // expressions are evaluated for the rows that query selects. Built as a temporary table, the
  // view would evaluate them for all customers and each read would fail.
  ASSERT_TRUE(db.Exec("CREATE ALGORITHM=MERGE VIEW slik_keuangan AS SELECT " + list + " FROM slik_keuangan_data"));
}

TEST_F(SlikHitung, DebtorSourceUnreadableByTheWorkersEndsErrorNamingIt) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ServeStatementsThroughAView(*dbs->main, false);
  auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
  EXPECT_EQ(p["status"], "error") << p.dump();
  // The text comes from the SIGNAL inside the database function, so finding it shows that the
  // worker's own database error reached the end message.
  EXPECT_NE(p["message"].get<std::string>().find("laporan keuangan SN000010 tidak terbaca"), std::string::npos)
      << p.dump();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Progress("PerhitunganSlik")["status"], "error");
  // The failed run's rows never replace the report (here: none yet).
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_k01")), 0);
}

TEST_F(SlikHitung, StopReachesTheWorkersPerDebtorReads) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ServeStatementsThroughAView(*dbs->main, true);
  // Counts the other sessions that are now reading the statements of SN000020; its own query is
  // left out by connection and by text. If the process list cannot be read it gives -1, which
  // passes neither as a running read (above 0) nor as an ended one (exactly 0).
  auto reading = [&] {
    auto row = dbs->main->QueryRow(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND ID <> CONNECTION_ID() AND "
        "INFO LIKE '%slik_keuangan%WHERE nasabah_id%SN000020%' AND INFO NOT LIKE '%PROCESSLIST%'");
    return row && *row ? (**row)[0].AsInt() : -1;
  };
  auto s = Start("PerhitunganSlik", "periode=202401&prefixTable=202401_0");
  ASSERT_EQ(s["success"], true) << s.dump();
  bool waiting = false;
  // Polls for at most 600 x 50 ms = 30 seconds, since the workers reach this customer only after
  // the earlier steps of the run.
  for (int i = 0; i < 600 && !waiting; ++i) {
    waiting = reading() > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting) << Progress("PerhitunganSlik").dump();
  EXPECT_EQ(hserver->Post("/api/slik/hitung/PerhitunganSlik/stop", "", hauth).Json()["success"], true);
  // The waiting read is killed at once; unkilled, it would wait its 30 s.
  int64_t left = reading();
  // Allows 200 x 50 ms = 10 seconds plus the time of the queries. That is well below the 30
  // seconds of the sleep, so a read that merely ran to its end would still be there when the loop
  // gives up.
  for (int i = 0; i < 200 && left != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = reading();
  }
  EXPECT_EQ(left, 0);
  // The killed read must count as part of the stop: the run ends as "stopped" and not as an error
  // from the interrupted query.
  worker->WaitIdle();
  EXPECT_EQ(Progress("PerhitunganSlik")["status"], "stopped");
}

// A bank may deny its user ALTER on the core tables: the computation goes on
// without its lookup index and logs why.
TEST_F(SlikHitung, LookupIndexTheUserMayNotCreateLeavesTheRunDone) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  auto& db = *dbs->main;
  const std::string user = "slik_tanpa_alter";
  const std::string main = database::Quote(dbs->main_name);
  // MySQL accounts are a pair of user and host. The user is created for three hosts, so the login
  // works whether the test connects by socket, by loopback address or from elsewhere.
  for (const char* host : {"%", "localhost", "127.0.0.1"}) {
    const std::string who = "'" + user + "'@'" + host + "'";
    ASSERT_TRUE(db.Exec("DROP USER IF EXISTS " + who));
    ASSERT_TRUE(db.Exec("CREATE USER " + who + " IDENTIFIED BY 'rahasia'"));
    // The grants on the bank's own database leave out ALTER, which adding an index to a core table
    // needs; on the reporting database the user may do everything, so the work tables can still be
    // built.
    ASSERT_TRUE(db.Exec("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, CREATE TEMPORARY TABLES, LOCK TABLES ON " +
                        main + ".* TO " + who));
    ASSERT_TRUE(db.Exec("GRANT ALL ON " + database::Quote(dbs->main_name + "_pelaporan") + ".* TO " + who));
  }
  // Removes the accounts when the test leaves its scope, also when an ASSERT returns early.
  // Accounts belong to the server and not to the test's database, so dropping that database would
  // not remove them.
  struct DropUser {
    database::Executor& db;
    std::string user;
    ~DropUser() {
      for (const char* host : {"%", "localhost", "127.0.0.1"}) {
        // Clean-up only: the user's name is this test's own.
        (void)db.Exec("DROP USER IF EXISTS '" + user + "'@'" + host + "'");
      }
    }
  } drop{db, user};
  // Drops any index that already holds nasabah_id on this table. With one in place the computation
  // would have no reason to create its own, and the refusal would not be seen.
  if (auto idx = db.Query("SELECT DISTINCT index_name FROM information_schema.statistics WHERE table_schema = ? AND "
                          "table_name = 'slik_pemilik' AND column_name = 'nasabah_id'",
                          dbs->main_name)) {
    for (const auto& r : *idx)
      ASSERT_TRUE(db.Exec("ALTER TABLE slik_pemilik DROP INDEX " + database::Quote(r[0].Text())));
  }
  // Starts from a copy of the test server's options, so just the user, the password and the
  // database differ.
  auto o = *ServerOptions();
  o.user = user;
  o.password = "rahasia";
  o.database = dbs->main_name;
  auto restricted = database::DB::Open(o);
  ASSERT_TRUE(restricted) << restricted.error().Message();
  // The run uses the restricted connection while the checks of this test keep the privileged one.
  // The worker gets its usual database back right after the run.
  worker->SetDB(*restricted);

  std::string logs;
  // The log is collected in a local string, so the redirection must be taken back before the
  // function ends; otherwise the logger would keep a pointer to a string that is gone.
  logger::SetStderrForTest(&logs);
  auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
  logger::SetStderrForTest(nullptr);
  worker->SetDB(dbs->main);
  EXPECT_EQ(p["status"], "done") << p.dump();
  EXPECT_NE(logs.find("gagal menambah index idx_ovra_pemilik_nasabah pada slik_pemilik"), std::string::npos) << logs;
  // The run has to have done its work as well: debtor rows are there although the index could not
  // be made.
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d01")), 0);
}

TEST_F(SlikHitung, OverlongValuesAreCutAndCounted) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  std::string name(200, 'x');
  // The character fills bytes 148 and 149, so the text has 199 characters in 200 bytes. A cut
  // counted in bytes would keep 150 bytes, which is 149 characters; the 150 characters expected
  // below take up 151 bytes.
  name.replace(148, 2, "é");  // a two-byte character across the 150-character limit
  ASSERT_TRUE(dbs->main->Exec("UPDATE nasabah SET alamat = ? WHERE nasabah_id = 'SN000005'", name));
  auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
  ASSERT_EQ(p["status"], "done");
  // A cut value does not fail the run; the end message mentions that something was shortened.
  EXPECT_NE(p["message"].get<std::string>().find("nilai dipotong"), std::string::npos) << p.dump();
  EXPECT_EQ(Scalar("SELECT CHAR_LENGTH(alamat) FROM " + Table("202401_0", "slik_d01") + " WHERE cif = 'SN000005'"),
            150);
}

// The three column forms of slik_keuangan a bank may keep, each mapped onto the K01
// template's record; the same statement through the in-memory load and through
// the per-customer read.
TEST_F(SlikHitung, FinancialStatementsInEveryAcceptedFormGiveTheirSourceRows) {
  // One column of a slik_keuangan table to be created: its name, its SQL type and its value as an
  // SQL literal, which is why texts carry their own quotes.
  struct Column {
    std::string name, type, value;
  };
  // Gives each column its position as the amount: the first gets 1, the second 2 and so on. A
  // value that lands in the wrong K01 column is then visible by its number.
  auto amounts = [](std::vector<std::string> names) {
    std::vector<Column> out;
    for (size_t i = 0; i < names.size(); ++i) out.push_back({names[i], "DECIMAL(22,2)", std::to_string(i + 1)});
    return out;
  };
  // Appends one list of columns to another; the order of the joined list is the order of the
  // columns in the created table.
  auto with = [](std::vector<Column> a, std::vector<Column> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The K01 columns after cif, in the template's order, joined by "|".
  const std::string k01_row =
      "CONCAT_WS('|', cif, posisi_laporan_keuangan, aset, aset_lancar, kas_dan_setara_kas, piutang_usaha, "
      "investasi_keuangan_lancar, aset_tidak_lancar, piutang_bukan_usaha, investasi_keuangan_tidak_lancar, aset_tetap, "
      "liabilitas, liabilitas_jangka_pendek, pinjaman_jangka_pendek, utang_usaha, liabilitas_jangka_panjang, "
      "pinjaman_jangka_panjang, ekuitas, pendapatan_usaha, beban_pokok_pendapatan, laba_rugi_bruto, "
      "pendapatan_lainnya, beban_lainnya, laba_rugi_sebelum_pajak, laba_rugi_tahun_berjalan, kode_kantor_cabang, "
      "operasi_data)";
  // One accepted form of the table and the K01 row it must give. In the first form liabilitas is
  // the seventh amount and shows as 7.00, while the three K01 columns before it have no source and
  // show 0.00. In the second the month 202312 becomes 2023-12-31, and the cif 'X1' gives way to
  // SN000020.
  struct Case {
    std::string form;
    std::vector<Column> columns;
    bool loaded;  // read into memory, else per customer
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"load list",
       with(amounts({"aset", "aset_lancar", "kas", "piutang_lancar", "investasi_lancar", "aset_tidak_lancar",
                     "liabilitas", "liabilitas_jnk_pendek", "pinjaman_jnk_pendek", "utang_jnk_pendek",
                     "liabilitas_jnk_panjang", "pinjaman_jnk_panjang", "ekuitas", "pendapatan_operasional",
                     "beban_operasional", "laba_rugi_sebelum_pajak", "laba_rugi_tahun_berjalan"}),
            {{"tgl_laporan", "DATE", "'2023-12-31'"}, {"kode_kantor", "VARCHAR(5)", "'002'"}}),
       true,
       "SN000020|2023-12-31|1.00|2.00|3.00|4.00|5.00|6.00|0.00|0.00|0.00|7.00|8.00|9.00|10.00|11.00|12.00|13.00|"
       "14.00|15.00|0.00|0.00|0.00|16.00|17.00|002|C"},
      {"per-customer list",
       with(with({{"cif", "VARCHAR(20)", "'X1'"}},
                 amounts({"aset", "aset_lancar", "kas_dan_setara_kas", "piutang_usaha", "investasi_jangka_pendek",
                          "aset_tidak_lancar", "piutang_pembiayaan", "liabilitas", "liabilitas_jangka_pendek",
                          "pinjaman_jangka_pendek", "utang_usaha", "liabilitas_jangka_panjang",
                          "pinjaman_jangka_panjang", "ekuitas", "pendapatan_operasional", "beban_operasional",
                          "laba_rugi_sebelum_pajak", "laba_rugi_bersih"})),
            {{"periode_laporan", "VARCHAR(6)", "'202312'"}, {"kode_kantor", "VARCHAR(5)", "'003'"}}),
       false,
       "SN000020|2023-12-31|1.00|2.00|3.00|4.00|5.00|6.00|7.00|0.00|0.00|8.00|9.00|10.00|11.00|12.00|13.00|14.00|"
       "15.00|16.00|0.00|0.00|0.00|17.00|18.00|003|C"},
      {"template",
       with(with({{"posisi_laporan_keuangan", "DATE", "'2023-11-30'"}},
                 amounts({"aset", "aset_lancar", "kas_dan_setara_kas", "piutang_usaha", "investasi_keuangan_lancar",
                          "aset_tidak_lancar", "piutang_bukan_usaha", "investasi_keuangan_tidak_lancar", "aset_tetap",
                          "liabilitas", "liabilitas_jangka_pendek", "pinjaman_jangka_pendek", "utang_usaha",
                          "liabilitas_jangka_panjang", "pinjaman_jangka_panjang", "ekuitas", "pendapatan_usaha",
                          "beban_pokok_pendapatan", "laba_rugi_bruto", "pendapatan_lainnya", "beban_lainnya",
                          "laba_rugi_sebelum_pajak", "laba_rugi_tahun_berjalan"})),
            {{"kode_kantor_cabang", "VARCHAR(10)", "'001'"}}),
       true,
       "SN000020|2023-11-30|1.00|2.00|3.00|4.00|5.00|6.00|7.00|8.00|9.00|10.00|11.00|12.00|13.00|14.00|15.00|16.00|"
       "17.00|18.00|19.00|20.00|21.00|22.00|23.00|001|C"},
  };
  // clang-format on
  auto& fs = worker->Builder();
  // A loan row with just the two columns set here. The empty no_cif_slik makes the customer's
  // nasabah_id the cif of the record, which is why the wanted rows begin with SN000020.
  auto cols = std::make_shared<database::Columns>();
  cols->names = {"nasabah_id", "no_cif_slik"};
  service::slik::LoanRow row(cols, {database::Value::Of(database::Value::Type::Text, "SN000020"),
                                    database::Value::Of(database::Value::Type::Text, "")});
  // The unquoted form of the table prefix, with the database name and a trailing underscore; the
  // builder adds the segment name and the quotes, as the last test shows.
  const std::string P = Pelaporan() + ".202401_0_";
  const std::string k01 = Table("202401_0", "slik_k01");
  auto end = *utils::EndOfMonth("202401");
  for (const auto& c : cases) {
    // The table is created anew for each form, with one row for SN000020; names and values are
    // extended together, so they stay in step.
    std::string ddl = "CREATE TABLE slik_keuangan (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, nasabah_id VARCHAR(20)";
    std::string names = "nasabah_id", values = "'SN000020'";
    for (const auto& col : c.columns) {
      ddl += ", " + col.name + " " + col.type;
      names += ", " + col.name;
      values += ", " + col.value;
    }
    ASSERT_TRUE(dbs->main->Exec("DROP TABLE slik_keuangan"));
    ASSERT_TRUE(dbs->main->Exec(ddl + ")"));
    ASSERT_TRUE(dbs->main->Exec("INSERT INTO slik_keuangan (" + names + ") VALUES (" + values + ")"));
    // Runs each form twice, with and without the load into memory, and expects the same row from
    // both paths.
    for (bool load : {true, false}) {
      // The output table and the builder's caches are emptied before each pass; otherwise a row or
      // a loaded statement from the previous pass could satisfy the checks.
      ASSERT_TRUE(dbs->main->Exec("TRUNCATE TABLE " + k01));
      fs.ClearCaches();
      if (load) {
        ASSERT_TRUE(fs.LoadKeuanganCache()) << c.form;
      }
      // The per-customer form is the exception: its load succeeds but keeps nothing, so K01Loaded
      // stays false and the row has to come from a query for that customer.
      EXPECT_EQ(fs.K01Loaded(), load && c.loaded) << c.form;
      EXPECT_EQ(fs.InsertDataK01(row, P, end, 1), 1) << c.form;
      // The builder buffers its rows, so the record can be read from the table only after the
      // flush.
      ASSERT_TRUE(fs.FlushAll(P));
      EXPECT_EQ(Cell("SELECT " + k01_row + " FROM " + k01), c.want) << c.form << (load ? " loaded" : " per customer");
    }
  }
  // Drops what the last pass loaded, so that the runs below do not begin with statements of a
  // table that has since been replaced.
  fs.ClearCaches();

  // A table of another shape leaves every entity without its statement: the run says which table.
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE slik_keuangan"));
  ASSERT_TRUE(dbs->main->Exec("CREATE TABLE slik_keuangan (nasabah_id VARCHAR(20), total_aset DECIMAL(22,2))"));
  auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
  EXPECT_EQ(p["status"], "error");
  EXPECT_NE(p["message"].get<std::string>().find("tabel " + dbs->main_name + ".slik_keuangan tidak memuat kolom"),
            std::string::npos)
      << p.dump();
  // Without the table there is no statement to send; the run goes on.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE slik_keuangan"));
  p = RunJob("PerhitunganSlik", "202401", "202401_0");
  EXPECT_EQ(p["status"], "done") << p.dump();
  // No statements are written, but the 100 entities are still reported: a missing table is treated
  // as having no data, unlike a table of the wrong shape.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + k01), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d02")), 100);
}

// A date text that carries a time is the date a DATE column keeps, not a value to drop.
TEST_F(SlikHitung, DateTextWithATimeKeepsItsDate) {
  // The birth date becomes a text column, because a DATE column could hold neither the added time
  // nor 30 February.
  ASSERT_TRUE(dbs->main->Exec("ALTER TABLE nasabah MODIFY tgllahir VARCHAR(30)"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE nasabah SET tgllahir = '1980-05-17 00:00:00' WHERE nasabah_id = 'SN000005'"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE nasabah SET tgllahir = '1981-02-30' WHERE nasabah_id = 'SN000006'"));
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  auto p = RunJob("PerhitunganSlik", "202401", "202401_0");
  ASSERT_EQ(p["status"], "done");
  const std::string d01 = Table("202401_0", "slik_d01");
  EXPECT_EQ(Cell("SELECT tanggal_lahir FROM " + d01 + " WHERE cif = 'SN000005'"), "1980-05-17");
  // An impossible date is still no date, and counted.
  EXPECT_EQ(Scalar("SELECT tanggal_lahir IS NULL FROM " + d01 + " WHERE cif = 'SN000006'"), 1);
  // The count is 1 and belongs to the impossible date of SN000006. Dropping the midnight time of
  // SN000005 loses nothing and is not counted.
  EXPECT_EQ(p["message"],
            "✅ Perhitungan SLIK selesai. 1 nilai dipotong atau dikosongkan agar muat di kolomnya; "
            "rinciannya di Log Sistem (baris ✂️ [SLIK]).");
}

// The channelling setting filters the second generation's history; a first
// generation's month-end snapshot enters whole, its channelling loan included.
TEST(SlikTablePrep, ChannellingSettingFiltersTheSecondGenerationOnly) {
  // This test does not use the fixture, since it needs a new database for each generation of the
  // bank's tables and drives the worker without a server.
  TARVIK_REQUIRE_DB();
  // Whether the channelling loan is expected in the list: in the first generation with either
  // setting, in the second only when the setting is 'ya'.
  struct Case {
    bool gen2;
    const char* setting;
    bool channelled_in;
  } cases[] = {{false, "", true}, {false, "ya", true}, {true, "", false}, {true, "ya", true}};
  for (bool gen2 : {false, true}) {
    TempDatabases dbs;
    ASSERT_TRUE(dbs.ok());
    auto& db = *dbs.main;
    ASSERT_TRUE(demobank::CreateTemplates(db));
    ASSERT_TRUE(demobank::CreateSlikTemplates(db));
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    ASSERT_TRUE(demobank::CreateSlikReports(db, dbs.main_name));
    ASSERT_TRUE(demobank::CreateSlikComputeData(db, {.loans = 30, .customers = 20, .gen2 = gen2}));
    // The first-generation bank is imitated by removing the two history tables, which leaves the
    // month-end snapshot as the source.
    if (!gen2) {
      ASSERT_TRUE(db.Exec("DROP TABLE IF EXISTS kredit_history"));
      ASSERT_TRUE(db.Exec("DROP TABLE IF EXISTS tabung_history"));
    }
    ASSERT_TRUE(db.Exec("UPDATE kredit SET kode_chanelling = '123' WHERE no_rekening = 'SKR0000001'"));
    auto params = std::make_shared<FakeParams>();
    auto ctx = std::make_shared<service::report::ContextHolder>(dbs.main, dbs.main_name);
    auto worker = service::slik::NewWorkerService(nullptr, nullptr, params, ctx);
    const std::string nomi = "`" + dbs.main_name + "_pelaporan`.`202401_0_slik_nomi`";
    // Holds the number of the other loans from the previous setting; it is empty before the first
    // case, which has nothing to be compared with.
    std::optional<int64_t> others;
    for (const auto& c : cases) {
      if (c.gen2 != gen2) continue;
      // The worker was created before this and holds the same parameter object, so the new value
      // must take effect at the next start without a new worker.
      params->values["APP_SLIK_SETTING_KREDIT_CHANELLING_DILAPORKAN"] = c.setting;
      ASSERT_TRUE(worker->Start("tableprep", "202401", "202401_0", "", "", ""));
      worker->WaitIdle();
      auto p = worker->GetProgress("tableprep");
      ASSERT_EQ(p.status, "done") << p.message;
      // A comparison is 1 or 0 in MySQL, so each SUM counts the rows for which it is true: one for
      // the channelling loan, one for the rest.
      auto n = db.QueryRow("SELECT SUM(no_rekening = 'SKR0000001') AS c, SUM(no_rekening <> 'SKR0000001') AS o FROM " +
                           nomi);
      ASSERT_TRUE(n && *n);
      EXPECT_EQ((**n)["c"].AsInt(), c.channelled_in ? 1 : 0) << gen2 << " '" << c.setting << "'";
      // The setting moves the channelling loan alone.
      if (others) {
        EXPECT_EQ((**n)["o"].AsInt(), *others) << gen2 << " '" << c.setting << "'";
      }
      others = (**n)["o"].AsInt();
      EXPECT_GT(*others, 0);
    }
    if (!gen2) {
      // Of the 30 generated loans one is the channelling loan, which leaves 29 others.
      EXPECT_EQ(*others, 29);
      auto k = db.QueryRow("SELECT kolektibilitas AS k, my_kolek_number AS n FROM " + nomi +
                           " WHERE no_rekening = 'SKR0000001'");
      ASSERT_TRUE(k && *k);
      EXPECT_EQ((**k)["k"].Text(), "DPK");
      EXPECT_EQ((**k)["n"].AsInt(), 2);
    }
  }
}

TEST_F(SlikHitung, PaidOffPrefixWithoutDatesFails) {
  // The registration leaves the two range dates out, so they are NULL. The start is still
  // accepted, and the missing range ends the run with an error that names the prefix.
  ASSERT_TRUE(dbs->main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table) VALUES ('SLIK_LUNAS', 'x', "
      "'202401', '202401_LUNAS')"));
  auto p = RunJob("TablePrep", "202401", "202401_LUNAS");
  EXPECT_EQ(p["status"], "error");
  EXPECT_EQ(p["message"],
            "❌ rentang tanggal lunas tidak valid untuk prefix '202401_LUNAS'. Pastikan tanggal awal dan akhir "
            "terisi");
}

TEST_F(SlikHitung, TablePrepCutsWhatItsColumnsCannotHoldAndSaysSo) {
  // The source column is widened first, because the seven-character code has to be stored whole
  // for the preparation to be the step that cuts it.
  ASSERT_TRUE(dbs->main->Exec("ALTER TABLE kredit MODIFY kode_kantor VARCHAR(10)"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE kredit SET kode_kantor = '0099999' WHERE no_rekening = 'TST003'"));
  auto p = RunJob("TablePrep", "202401", "202401_0");
  // The office 0099999 has no branch code of its own to take, so the code itself is used and cut
  // to its first five characters, 00999. One loan in two monthly lists gives the count of 2 in the
  // message.
  ASSERT_EQ(p["status"], "done");
  // Both months count the cut.
  EXPECT_EQ(p["message"],
            "✅ Persiapan tabel selesai. 2 nilai dipotong atau dikosongkan agar muat di kolomnya; "
            "rinciannya di Log Sistem (baris ✂️ [SLIK]).");
  EXPECT_EQ(Cell("SELECT kode_kantor_temp FROM " + Table("202401_0", "slik_nomi") + " WHERE no_rekening = 'TST003'"),
            "00999");
}

TEST_F(SlikHitung, PaidOffTablePrepCutsWhatItsColumnsCannotHoldAndSaysSo) {
  auto& db = *dbs->main;
  ASSERT_TRUE(db.Exec("ALTER TABLE kredit MODIFY kode_kantor VARCHAR(10)"));
  ASSERT_TRUE(
      db.Exec("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, jml_pinjaman, tgl_realisasi, type_kredit, "
              "kode_chanelling) VALUES ('TST009', 'SN000001', '0099999', 1000000, '2023-06-01', 100, '')"));
  // The repayment on 15 January puts the loan on the paid-off list, the one list that this report
  // fills.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) "
              "VALUES (9000011, 'TST009', '2023-06-01', 100, '100', 1000000), (9000012, 'TST009', "
              "'2024-01-15', 300, '300', 1000000)"));
  const std::string prefix = "20240101_20240131_LUNAS";
  ASSERT_TRUE(
      db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table, "
              "tgl_lunas_mulai, tgl_lunas_selesai) VALUES ('SLIK_LUNAS', 'x', '202401', ?, '2024-01-01', "
              "'2024-01-31')",
              prefix));
  auto p = RunJob("TablePrep", "202401", prefix);
  ASSERT_EQ(p["status"], "done") << p.dump();
  // The same seven-character code counts once here, against twice in the monthly report, since no
  // previous month is prepared for a paid-off range.
  EXPECT_EQ(p["message"],
            "✅ Persiapan tabel selesai. 1 nilai dipotong atau dikosongkan agar muat di kolomnya; "
            "rinciannya di Log Sistem (baris ✂️ [SLIK]).");
  EXPECT_EQ(Cell("SELECT kode_kantor_temp FROM " + Table(prefix, "slik_nomi") + " WHERE no_rekening = 'TST009'"),
            "00999");
}

TEST_F(SlikHitung, ZeroBalanceLoansAndOtherFacilities) {
  auto& db = *dbs->main;
  // Together with the next line this makes TST003 a loan of type 510 with nothing outstanding,
  // which is still reported, with a balance of 0.00 and the operation U.
  ASSERT_TRUE(db.Exec("UPDATE kredit SET type_kredit = 510 WHERE no_rekening = 'TST003'"));
  ASSERT_TRUE(db.Exec("UPDATE kredit_history SET baki_debet = 0 WHERE no_rekening = 'TST003'"));
  // The credit kind P01 moves the loan from the F01 segment to F06; its collateral row has to name
  // F06 as the facility as well.
  ASSERT_TRUE(db.Exec("UPDATE kredit SET slik_kode_jenis_kredit = 'P01' WHERE no_rekening = 'SKR0000005'"));
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  const std::string f01 = Table("202401_0", "slik_f01");
  EXPECT_EQ(Cell("SELECT CONCAT(baki_debet, '/', operasi_data) FROM " + f01 + " WHERE no_rekening = 'TST003'"),
            "0.00/U");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'SKR0000005'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_f06") + " WHERE no_rekening = 'SKR0000005'"), 1);
  EXPECT_EQ(
      Cell("SELECT kode_jenis_fasilitas FROM " + Table("202401_0", "slik_a01") + " WHERE no_rekening = 'SKR0000005'"),
      "F06");

  // Repaid in full: no record for the zero balance.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, "
              "keterangan) VALUES (9000001, 'TST003', '2024-01-20', 300, '300', 900000, 'Pelunasan kredit')"));
  // The computation alone is run again, on the tables prepared earlier. The new repayment
  // therefore has its effect through what the computation itself reads from the transactions.
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'TST003'"), 0);
}

// The same bank computed twice gives every segment table the same rows under
// the same ids, and the same text files: rows are numbered in the order of the
// loans read, whichever worker builds them and whichever batch lands first.
TEST_F(SlikHitung, TwoRunsNumberTheSameRowsAlike) {
  // Turns on the owners' segment, so that slik_m01 has rows whose order can be compared.
  params->values["SLIK_INSERT_M01"] = "YA";
  params->values["LBI_SANDI_BANK"] = "600123";
  // Two loans reported under one account number, about a batch apart; and two
  // under numbers that differ only in letter case, which the table's key holds
  // the same.
  ASSERT_TRUE(dbs->main->Exec(
      "UPDATE kredit SET no_rekening_slik = 'DUPREK' WHERE no_rekening IN ('SKR0000200', 'SKR0000600')"));
  // After cleaning, 'duprek-7' is duprek7, which differs from the DUPREK7 of the next line in
  // letter case only.
  ASSERT_TRUE(dbs->main->Exec("UPDATE kredit SET no_rekening_slik = 'duprek-7' WHERE no_rekening = 'SKR0000300'"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE kredit SET no_rekening_slik = 'DUPREK7' WHERE no_rekening = 'SKR0000700'"));
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  // Reads the segment tables in the order of their ids and turns each row, its id included, into
  // one line of text. Equal lines then mean equal data under equal numbers.
  auto tables = [&] {
    std::map<std::string, std::vector<std::string>> out;
    for (const char* seg :
         {"slik_d01", "slik_d02", "slik_k01", "slik_m01", "slik_f01", "slik_f06", "slik_p01", "slik_a01"}) {
      auto rows = dbs->main->Query("SELECT * FROM " + Table("202401_0", seg) + " ORDER BY id");
      EXPECT_TRUE(rows) << seg;
      if (!rows) continue;
      auto& lines = out[seg];
      for (const auto& r : *rows) {
        std::string line;
        for (size_t i = 0; i < r.ColumnNames().size(); ++i) line += r[i].Text() + "|";
        lines.push_back(line);
      }
    }
    return out;
  };
  // Fetches the generated archive and compares what its entries hold rather than the bytes of the
  // archive as a whole.
  auto files = [&] {
    auto r = Output("/generate-txt-folder", R"({"periode":"202401","prefixTable":"202401_0"})");
    EXPECT_EQ(r.status, 200) << r.body;
    return ZipEntries(r.body);
  };
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  // Both results are kept in memory before the second run, which replaces the tables they were
  // read from.
  const auto first = tables();
  const auto first_files = files();
  // An order cannot be seen in a table with one row, so each segment must have at least two. The
  // list leaves out slik_f06, whose rows are compared below all the same.
  for (const char* seg : {"slik_d01", "slik_d02", "slik_k01", "slik_m01", "slik_f01", "slik_p01", "slik_a01"})
    EXPECT_GT(first.at(seg).size(), 1u) << seg << " is too small to show an order";
  EXPECT_GE(first.at("slik_f01").size(), 2000u) << "fewer rows than two batches";
  // The account's record as the later loan in the source left it.
  EXPECT_EQ(Cell("SELECT baki_debet FROM " + Table("202401_0", "slik_f01") + " WHERE no_rekening = 'DUPREK'"),
            Cell("SELECT baki_debet FROM " + Table("202401_0", "slik_nomi") + " WHERE no_rekening = 'SKR0000600'"));
  // Confirms that the two loans have different balances; if they were equal, the check above could
  // not tell which of them had won.
  EXPECT_NE(Cell("SELECT baki_debet FROM " + Table("202401_0", "slik_nomi") + " WHERE no_rekening = 'SKR0000600'"),
            Cell("SELECT baki_debet FROM " + Table("202401_0", "slik_nomi") + " WHERE no_rekening = 'SKR0000200'"));
  // The two spellings must end in a single row, and as with DUPREK it carries the balance of the
  // later loan, SKR0000700.
  EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + Table("202401_0", "slik_f01") + " WHERE no_rekening = 'DUPREK7'"), "1");
  EXPECT_EQ(Cell("SELECT baki_debet FROM " + Table("202401_0", "slik_f01") + " WHERE no_rekening = 'DUPREK7'"),
            Cell("SELECT baki_debet FROM " + Table("202401_0", "slik_nomi") + " WHERE no_rekening = 'SKR0000700'"));

  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  const auto second = tables();
  for (const auto& [seg, lines] : first) {
    const auto& again = second.at(seg);
    EXPECT_EQ(again.size(), lines.size()) << seg;
    // Reports the first differing row of a segment and leaves the loop, since one shifted row
    // would make all later ones differ too.
    for (size_t i = 0; i < std::min(lines.size(), again.size()); ++i)
      if (lines[i] != again[i]) {
        ADD_FAILURE() << seg << " row " << i << ":\n  " << lines[i] << "\n  " << again[i];
        break;
      }
  }
  // Compared inside EXPECT_TRUE so that a difference does not print the whole contents of the
  // files.
  EXPECT_TRUE(files() == first_files) << "the text files differ";
}

// A loan lists each collateral once, in the collaterals' order, whichever of
// its related rows come first: a related account spelled with separators, a
// relation entered twice, and a registration two collaterals share.
TEST_F(SlikHitung, EachLoanListsACollateralOnce) {
  auto& db = *dbs->main;
  // AGX3 is entered before AGX2 and both carry the registration REG9 for TST003, so the order of
  // entry and the order of the ids point to different addresses. AGX4 names no account and no
  // registration of its own.
  ASSERT_TRUE(db.Exec(
      "INSERT INTO kre_agunan (agunan_id, no_rekening, no_rekening_agunan, slik_agunan_id, slik_kode_jenis_agunan, "
      "slik_alamat_agunan) VALUES ('AGX4', '', '', '', '176', 'JALAN EMPAT'), ('AGX1', 'TST001', 'TST001', '', '176', "
      "'JALAN SATU'), ('AGX3', 'TST003', 'TST003', 'REG9', '176', 'JALAN TIGA'), ('AGX2', 'TST003', 'TST003', 'REG9', "
      "'176', 'JALAN DUA')"));
  // AGX1 is tied to TST002 twice, and to TST001 a second time through the spelling TST-001; AGX4
  // reaches TST003 through its relation alone.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kre_agunan_relasi (agunan_id, no_rekening) VALUES ('AGX1', 'TST002'), ('AGX1', "
              "'TST-001'), ('AGX1', 'TST002'), ('AGX4', 'TST003')"));
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  ASSERT_EQ(RunJob("PerhitunganSlik", "202401", "202401_0")["status"], "done");
  auto rows = db.Query("SELECT no_rekening, kode_register_agunan, alamat_agunan FROM " + Table("202401_0", "slik_a01") +
                       " WHERE no_rekening LIKE 'TST%' ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(r[0].Text() + " " + r[1].Text() + " " + r[2].Text());
  // The duplicates of AGX1 collapse to one row for each loan. REG9 appears once with the address
  // of AGX2, the lower id, although AGX3 was entered first. AGX4 comes last and shows its own id
  // because its registration is empty.
  EXPECT_EQ(got, (std::vector<std::string>{"TST001 AGX1 JALAN SATU", "TST002 AGX1 JALAN SATU", "TST003 REG9 JALAN DUA",
                                           "TST003 AGX4 JALAN EMPAT"}));
}

// The loans are read in one order whichever table leads the read: their
// customers' in the key's collation (letter case aside), then their own. Led by
// the loans when the keys compare alike; led by the month's list otherwise.
// The table preparation fills the nominative table just before the
// computation reads it: the table leaves the job with its statistics counted
// (the server's own count in the background may come after the read's plan),
// and the loan read states its plan: only the table that leads is read whole,
// the others by key, whatever the statistics say.
TEST_F(SlikHitung, LoanReadPlanDoesNotRestOnTheFreshTablesStatistics) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  auto& db = *dbs->main;
  const std::string nomi = Table("202401_0", "slik_nomi");
  // Reads the row count that InnoDB keeps in its persistent statistics, which the optimizer uses
  // when it chooses a plan.
  auto counted = db.QueryRow("SELECT n_rows FROM mysql.innodb_table_stats WHERE database_name = ? AND table_name = ?",
                             Pelaporan(), "202401_0_slik_nomi");
  auto rows = db.QueryRow("SELECT COUNT(*) FROM " + nomi);
  ASSERT_TRUE(counted && *counted && rows && *rows);
  ASSERT_GT((**rows)[0].AsInt(), 1000);
  // InnoDB estimates this number from sampled pages, so it need not be exact. More than half of
  // the real rows is enough to tell it from a count taken while the table was still empty.
  EXPECT_GT((**counted)[0].AsInt(), (**rows)[0].AsInt() / 2);

  using service::slik::PerhitunganWorker;
  for (bool loans_first : {false, true}) {
    auto plan =
        db.Query("EXPLAIN " + PerhitunganWorker::buildMainSQL(nomi, dbs->main_name, 3, "t.no_rekening", loans_first));
    ASSERT_TRUE(plan) << plan.error().Message();
    ASSERT_EQ(plan->size(), 3u);
    // EXPLAIN lists the tables in the order in which they are joined, so the first row names the
    // one that leads.
    EXPECT_EQ(plan->rows[0]["table"].Text(), loans_first ? "k" : "t");
    // Begins at the second row, because the leading table may be read whole. The type ALL means a
    // full scan, which for a joined table would be repeated for the rows of the table before it.
    for (size_t i = 1; i < plan->size(); ++i)
      EXPECT_NE(plan->rows[i]["type"].Text(), "ALL")
          << "loans first: " << loans_first << ", table " << plan->rows[i]["table"].Text();
  }
}

TEST_F(SlikHitung, LoansReadInOneOrderWhicheverTableLeads) {
  ASSERT_EQ(RunJob("TablePrep", "202401", "202401_0")["status"], "done");
  auto& db = *dbs->main;
  // Customers whose ids sort apart with and without letter case; their loans
  // entered out of order; a loan without a customer row, one with none named,
  // and a listed account with no loan.
  ASSERT_TRUE(
      db.Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur) VALUES ('mix01', 'A', '2'), "
              "('MIX02', 'B', '2'), ('Mix00', 'C', '2')"));
  ASSERT_TRUE(
      db.Exec("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, type_kredit) VALUES ('ZZ9', 'mix01', "
              "'001', 100), ('AA1', 'MIX02', '001', 100), ('aa0', 'mix01', '001', 100), ('AB5', 'Mix00', "
              "'001', 100), ('NOCUST', 'GONE', '001', 100), ('NULLCUST', NULL, '001', 100)"));
  // These rows are added after the preparation, which would rebuild the table and lose them. GHOST
  // is listed without a loan, while NOCUST and NULLCUST have loans whose customer is missing or
  // not named.
  ASSERT_TRUE(
      db.Exec("INSERT INTO " + Table("202401_0", "slik_nomi") +
              " (no_rekening, nasabah_id, baki_debet) VALUES ('ZZ9', 'mix01', 1), ('AA1', 'MIX02', 2), ('aa0', "
              "'mix01', 3), ('AB5', 'Mix00', 4), ('NOCUST', 'GONE', 5), ('NULLCUST', '', 6), ('GHOST', 'x', 7)"));
  using service::slik::PerhitunganWorker;
  const std::string nomi = Table("202401_0", "slik_nomi");
  // Runs the query in one of its two forms and returns each row as text, with the columns joined
  // by a bar, so that rows and order can be compared together.
  auto read = [&](bool loans_first) {
    std::vector<std::string> lines;
    auto rows = db.Query(PerhitunganWorker::buildMainSQL(nomi, dbs->main_name, 3, "t.no_rekening", loans_first));
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().Message());
    if (rows)
      for (const auto& r : *rows) {
        std::string line;
        for (size_t i = 0; i < r.ColumnNames().size(); ++i) line += r[i].Text() + "|";
        lines.push_back(line);
      }
    return lines;
  };
  const auto listed = read(false), led = read(true);
  // Guards against two empty or nearly empty results, which would also be equal.
  EXPECT_GT(listed.size(), 1000u);
  EXPECT_TRUE(listed == led) << "the rows or their order differ";
  std::vector<std::string> mine;
  // Picks out the test's own accounts in the order read. The bar after the number ends the first
  // column, so AA1 cannot match a longer account that begins alike.
  for (const auto& line : led)
    for (const char* rek : {"ZZ9|", "AA1|", "aa0|", "AB5|", "NOCUST|", "NULLCUST|", "GHOST|"})
      if (line.starts_with(rek)) mine.push_back(rek);
  // Without regard to letter case the customers sort as Mix00, mix01, MIX02, and within mix01 the
  // loan aa0 comes before ZZ9. A binary order would put MIX02 first. The three accounts that lack
  // a loan or a customer row do not appear at all.
  EXPECT_EQ(mine, (std::vector<std::string>{"AB5|", "aa0|", "ZZ9|", "AA1|"}));
}

TEST(SlikCleaning, ValueHelpers) {
  using namespace service::slik;
  // Spaces, dots, dashes and slashes disappear, also inside the code, which is why differently
  // written account numbers can meet.
  EXPECT_EQ(CleanCode(" 12.345-6/7 8 "), "12345678");
  // The outer spaces are trimmed and the inner one stays; single and double quotes both become
  // backticks.
  EXPECT_EQ(Sanitize(" O'Brien \"Jr\" "), "O`Brien `Jr`");
  EXPECT_EQ(NormVal(database::Value::Null()), "");
  // A date with a midnight time is reduced to its first ten characters, and the NULL above becomes
  // an empty text.
  EXPECT_EQ(NormVal(database::Value::Of(database::Value::Type::DateTime, "1980-05-17 00:00:00")), "1980-05-17");
  // A whole amount is written without decimals or exponent, a fraction with just the digits it
  // needs.
  EXPECT_EQ(AmountText(1500000), "1500000");
  EXPECT_EQ(AmountText(2.5), "2.5");
  // The prefix may come with a database name, with that name already quoted, or without a
  // database. In each form the segment name has to go inside the quotes of the table part, not
  // after them.
  struct {
    const char* prefix;
    const char* want;
  } cases[] = {{"bank_pelaporan.202501_0_", "`bank_pelaporan`.`202501_0_slik_p01`"},
               {"`bank_pelaporan`.`202501_0_`", "`bank_pelaporan`.`202501_0_slik_p01`"},
               {"202501_0_", "`202501_0_slik_p01`"}};
  for (const auto& c : cases) EXPECT_EQ(FunctionSlik::resolveSLIKTable(c.prefix, "slik_p01"), c.want) << c.prefix;
}

}  // namespace
}  // namespace tarvik::testsupport
