// The SCV computations end to end: start through the job route, poll the
// progress, read the report's tables.
#include <chrono>
#include <thread>

#include "internal/delivery/http/scv/scv_hitung_handler.h"
#include "internal/service/audit_service.h"
#include "internal/service/report/table_access.h"
#include "internal/service/scv/deposito_helper.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/worker_service.h"
#include "pkg/errors/format.h"
#include "tests/internal/delivery/http/scv/scv_fixture.h"
#include "tools/demobank/scv_core.h"
#include "tools/demobank/shapes.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

class ScvHitungFixture : public ScvFixture {
 protected:
  void SetUp() override {
    ScvFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto& db = *dbs->main;
    ASSERT_TRUE(demobank::CreateScvCoreTables(db, "240131"));
    // The second generation reads the daily history of the core-banking database.
    SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
    SetParam("SCV_PREFIX_REKENING_DEP", "D");
    audit = std::make_shared<service::AuditService>(dbs->main, dbs->main_name);
    auto query = std::make_shared<service::scv::QueryGenerator>(
        std::make_shared<service::scv::DbColumnHelper>(dbs->main), params);
    worker = std::make_shared<service::scv::WorkerService>(
        ctx, params, query, std::make_shared<service::scv::RefMappingManager>(dbs->main),
        service::scv::NewDepositoHelper(dbs->main, dbs->main_name, params));
    worker->SetAuditService(audit);
    hitung = std::make_shared<http::scv::ScvHitungHandler>(worker);
    hserver = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) { hitung->RegisterRoutes(root); });
    hauth = TestServer::Auth(hserver->UserToken());
    CreateJanuary();
    auto st = audit->EnsureTable();
    ASSERT_TRUE(st) << st.error().Message();
  }

  void SetParam(const std::string& k, const std::string& v) {
    ASSERT_TRUE(dbs->sys->Exec("INSERT INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", k, v));
  }
  void Sql(const std::string& sql) { ASSERT_TRUE(dbs->main->Exec(sql)) << sql; }

  json Start(const std::string& kode, const std::string& prefix = "202401_0", const std::string& periode = "202401") {
    return hserver
        ->Request("POST", "/api/scv/hitung/" + kode + "/hitung?periode=" + periode + "&prefixTable=" + prefix, "",
                  hauth)
        .Json();
  }
  // Starts the code and waits for its end; answers the last progress.
  json Run(const std::string& kode, const std::string& periode = "202401") {
    auto s = Start(kode, "202401_0", periode);
    EXPECT_EQ(s["success"], true) << s.dump();
    EXPECT_EQ(s["message"], service::scv::StepLabel(kode) + " dimulai.");
    json p;
    for (int i = 0; i < 600; ++i) {
      p = hserver->Request("GET", "/api/scv/hitung/" + kode + "/progress", "", hauth).Json();
      if (p["status"] != "processing") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return p;
  }
  std::string Str(const std::string& sql) {
    auto row = dbs->main->QueryRow(sql);
    if (!row || !*row) return "<none>";
    return (**row)[0].IsNull() ? "<null>" : (**row)[0].Text();
  }
  std::string T(const std::string& t) { return Table("202401_0", t); }

  // Three customers, each with a balance: A saves, B (a company) borrows, C holds a deposit.
  void ThreeCustomers() {
    Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, no_id, tgllahir, alamat, kota_kab, hp) VALUES "
        "('A', 'Ani', '0', '3201.11-22', '1985-03-04', 'Jl. A', '0102', '(021) 555-01'),"
        "('B', 'PT Beta', '1', '', NULL, 'Jl. B', '0102', ''),"
        "('C', 'Citra', '0', '3202', '0000-00-00', 'Jl. C', '5500', '')");
    Sql("INSERT INTO tabung (no_rekening, nasabah_id, kode_jenis, tgl_register, suku_bunga, saldo_blokir, "
        "joint_account) VALUES ('T1', 'C', '10', '2022-01-01', 20, 5000, 'X;A;A;B'), "
        "('T2', 'A', '20', '2022-01-01', 1, 0, NULL)");
    Sql("INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) VALUES ('T1', '2024-01-31', 1000.5), "
        "('T2', '2024-01-31', 250)");
    Sql("INSERT INTO deposito (no_rekening, nasabah_id, tgl_mulai, suku_bunga, tgl_jt, joint_account) VALUES "
        "('9001', 'C', '2023-06-01', 4, '2024-06-01', 'X;A')");
    Sql("INSERT INTO deposito_history (no_rekening, tanggal, saldo_akhir) VALUES ('9001', '2024-01-31', 10000000)");
    Sql("INSERT INTO deptrans (no_rekening, MY_KODE_TRANS, tgl_trans, bunga_trans, BUNGA_TRANS_BMHD) VALUES "
        "('9001', 150, '2024-01-10', 0, 1250.75), ('9001', 250, '2024-01-20', 0, 250.25), "
        "('9001', 350, '2024-01-20', 0, 99), ('9001', 150, '2024-02-05', 0, 99)");
    Sql("INSERT INTO kredit (no_rekening, nasabah_id, KODE_chanelling, jml_pinjaman, tgl_realisasi, "
        "tgl_jatuh_tempo) VALUES ('K1', 'B', '', 1000000, '2022-01-01', '2021-01-01'), "
        "('K2', 'B', NULL, 500000, '2023-01-01', '2026-01-01'), ('K3', 'B', '123', 1, '2023-01-01', NULL)");
    Sql("INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, saldo_debius, my_kolek_number, "
        "tunggakan_pokok, tunggakan_bunga, jenis_agunan) VALUES "
        "('K1', '2024-01-31', 0, 2500000, '5', 0, 7000, '5'), "
        "('K2', '2024-01-31', 800000.4, 0, '2', 900000, 12000, '5'), "
        "('K3', '2024-01-31', 100, 0, '1', 0, 0, '5')");
  }

  std::shared_ptr<service::AuditService> audit;
  std::shared_ptr<service::scv::WorkerService> worker;
  std::shared_ptr<http::scv::ScvHitungHandler> hitung;
  std::unique_ptr<TestServer> hserver;
  http::Headers hauth;
};

TEST_F(ScvHitungFixture, StartRefusesUnknownCodesAndUnregisteredPrefixes) {
  auto dn = Start("dn");
  EXPECT_EQ(dn,
            (json{{"success", false}, {"message", "❌ Form dn tidak dikenali. Gunakan DN, DK, DS, atau updateData."}}));
  auto foreign = Start("DN", "202402_0");
  EXPECT_EQ(foreign["success"], false) << foreign.dump();
  // The period is the report's own.
  auto other =
      hserver->Request("POST", "/api/scv/hitung/DN/hitung?periode=202312&prefixTable=202401_0", "", hauth).Json();
  EXPECT_EQ(other, (json{{"success", false}, {"message", "periode 202312 bukan periode laporan 202401_0"}}));
  // The checks are the service's: a caller other than the route is refused alike.
  for (auto [code, prefix] : {std::pair{"dn", "202401_0"}, std::pair{"DN", "202402_0"}, std::pair{"DN", "x'--"}}) {
    auto st = worker->Start(code, "202401", prefix);
    ASSERT_FALSE(st) << code << " " << prefix;
    EXPECT_TRUE(st.error().Is(ErrorKind::Invalid)) << st.error().Message();
  }
  auto idle = hserver->Request("GET", "/api/scv/hitung/DK/progress", "", hauth).Json();
  EXPECT_EQ(idle, (json{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}}));
  auto stop = hserver->Request("POST", "/api/scv/hitung/DS/stop", "", hauth).Json();
  EXPECT_EQ(stop["message"], "Data Simpanan dan Simpanan Gabungan (DS) dihentikan.");
  auto p = hserver->Request("GET", "/api/scv/hitung/ds/progress", "", hauth).Json();
  EXPECT_EQ(p,
            (json{{"status", "stopped"}, {"progress", 100}, {"message", "⏹️ Proses dihentikan oleh pengguna user."}}));
}

// A report registered for a period that names no month passes the check of
// the report's own period: the computations of the month's end fail on it and
// leave the report as it was; updateData only names the period, and runs.
TEST_F(ScvHitungFixture, AReportOfAPeriodThatIsNoMonth) {
  ThreeCustomers();
  Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur) VALUES ('J9', 'Joko', '0')");
  auto register_periode = [&](const std::string& periode) {
    ASSERT_TRUE(
        dbs->main->Exec("UPDATE `status_pelaporan` SET `status_pelaporan`.`periode` = ? "
                        "WHERE `status_pelaporan`.`prefix_table` = ?",
                        periode, "202401_0"));
  };
  auto report = [&] {
    std::string out;
    for (const char* t : {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"})
      out += TableSnapshot(*dbs->main, T(t));
    return out;
  };
  struct Case {
    std::string periode, message;
  };
  const std::vector<Case> cases = {
      {"20240131", "Periode tidak valid: periode harus YYYYMM (6 digit)"},  // a day, which the start reads
      {"202413", "Periode tidak valid: format periode tidak valid: 202413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.periode);
    // updateData reads the last runs of the month, which end "done".
    register_periode("202401");
    for (const char* kode : {"DN", "DK", "DS"}) ASSERT_EQ(Run(kode)["status"], "done") << kode;
    // A joint owner DN did not write: updateData adds it and audits that under the period.
    Sql("DELETE FROM " + T("scv_simpanan_joint"));
    Sql("INSERT INTO " + T("scv_simpanan_joint") +
        " (detail, cif, no_rekening, persen_kepemilikan) VALUES ('D', 'J9', 'T2', 50)");
    register_periode(c.periode);
    auto up = Run("updateData", c.periode);
    EXPECT_EQ(up["status"], "done") << up.dump();
    auto added = audit->ListByTipe("SCV", c.periode, "202401_0", "INSERT_MISSING_CIF");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->size(), 1u);

    const std::string before = report();
    for (const char* kode : {"DN", "DK", "DS"}) {
      auto end = Run(kode, c.periode);
      EXPECT_EQ(end["status"], "error") << kode;
      EXPECT_EQ(end["message"], c.message) << kode;
    }
    EXPECT_EQ(report(), before);
  }
}

// A start refused for a month without a report answers no earlier run's end as
// its progress; the January report keeps its own run.
TEST_F(ScvHitungFixture, ARefusedStartLeavesNoEarlierDoneAsItsProgress) {
  ThreeCustomers();
  ASSERT_EQ(Run("DN")["status"], "done");
  auto refused =
      hserver->Request("POST", "/api/scv/hitung/DN/hitung?periode=202402&prefixTable=202402_0", "", hauth).Json();
  ASSERT_EQ(refused["success"], false) << refused.dump();
  const json idle{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}};
  EXPECT_EQ(hserver->Request("GET", "/api/scv/hitung/DN/progress", "", hauth).Json(), idle);
  // The refused report's progress says why nothing ran.
  EXPECT_EQ(hserver->Request("GET", "/api/scv/hitung/DN/progress?prefixTable=202402_0", "", hauth).Json(),
            (json{{"status", "idle"}, {"progress", 0}, {"message", refused["message"]}}));
  EXPECT_EQ(hserver->Request("GET", "/api/scv/hitung/DN/progress?prefixTable=202401_0", "", hauth).Json()["status"],
            "done");
}

// DN keeps each customer holding a balance once, in key order, matched to the
// holdings as the core compares its keys (here without regard to case).
TEST_F(ScvHitungFixture, CustomersAreTheHoldersOnceEachInKeyOrder) {
  Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur) VALUES ('F', 'Fajar', '0'), ('E', 'Eka', '0'), "
      "('D', 'Dewi', '0')");
  // D holds two savings and a loan; E only through a key written in lower case;
  // F's savings have no balance at the period end; Z is no customer.
  Sql("INSERT INTO tabung (no_rekening, nasabah_id, kode_jenis) VALUES ('T1', 'D', '10'), ('T2', 'D', '10'), "
      "('T3', 'e', '10'), ('T4', 'F', '10'), ('T5', 'Z', '10')");
  Sql("INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) VALUES ('T1', '2024-01-31', 1), "
      "('T2', '2024-01-31', 2), ('T3', '2024-01-31', 3), ('T4', '2024-01-31', 0), ('T4', '2023-12-31', 5), "
      "('T5', '2024-01-31', 9)");
  Sql("INSERT INTO kredit (no_rekening, nasabah_id, KODE_chanelling) VALUES ('K1', 'D', '')");
  Sql("INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, saldo_debius) VALUES ('K1', '2024-01-31', 10, 0)");
  auto dn = Run("DN");
  EXPECT_EQ(dn["message"], "✅ Selesai! 2 nasabah disimpan.") << dn.dump();
  EXPECT_EQ(Str("SELECT GROUP_CONCAT(cif ORDER BY id) FROM " + T("scv_nasabah")), "D,E");
}

TEST_F(ScvHitungFixture, CustomersObligationsAndSavingsOfThreeCustomers) {
  ThreeCustomers();
  auto dn = Run("DN");
  EXPECT_EQ(dn, (json{{"status", "done"}, {"progress", 100}, {"message", "✅ Selesai! 3 nasabah disimpan."}}));
  // The company: group 8900, no birth date; the individual without a birth date: 19700101.
  EXPECT_EQ(Str("SELECT CONCAT(gol_nasabah, '|', IFNULL(tgl_lahir, 'null'), '|', jenis_id_pemegang_kuasa, '|', "
                "no_id_usaha) FROM " +
                T("scv_nasabah") + " WHERE cif = 'B'"),
            "8900|null|KTP|000000000000");
  EXPECT_EQ(Str("SELECT CONCAT(no_identitas, '|', no_telp, '|', tgl_lahir, '|', kota_kab) FROM " + T("scv_nasabah") +
                " WHERE cif = 'A'"),
            "32011122|02155501|1985-03-04|0102");
  EXPECT_EQ(Str("SELECT CONCAT(tgl_lahir, '|', no_telp, '|', kota_kab) FROM " + T("scv_nasabah") + " WHERE cif = 'C'"),
            "1970-01-01|9999999|0000");

  auto dk = Run("DK");
  EXPECT_EQ(dk["message"], "✅ Semua kewajiban selesai dihitung dan disimpan: 2 data.") << dk.dump();
  // The written-off loan.
  EXPECT_EQ(Str("SELECT CONCAT(kolek, '|', jenis_agunan, '|', tunggakan_bunga, '|', baki_debet, '|', "
                "tunggakan_pokok, '|', plafon, '|', tgl_mulai, '|', tgl_jt) FROM " +
                T("scv_kewajiban") + " WHERE no_rekening = 'K1'"),
            "H|300|0|2500000|2500000|2500000|2022-01-01|2022-01-01");
  // Arrears above the balance are cut to it.
  EXPECT_EQ(Str("SELECT CONCAT(baki_debet, '|', tunggakan_pokok, '|', plafon) FROM " + T("scv_kewajiban") +
                " WHERE no_rekening = 'K2'"),
            "800000|800000|800000");

  auto ds = Run("DS");
  EXPECT_EQ(ds["message"], "✅ Selesai! 3 simpanan disimpan.") << ds.dump();
  EXPECT_EQ(
      Str("SELECT GROUP_CONCAT(CONCAT(cif, ' ', CAST(persen_kepemilikan AS SIGNED)) ORDER BY persen_kepemilikan DESC, cif) FROM " +
          T("scv_simpanan_joint") + " WHERE no_rekening = 'T1'"),
      "C 34,A 33,B 33");
  EXPECT_EQ(Str("SELECT CONCAT(klasifikasi_rekening, '|', jml_pemilik, '|', saldo, '|', nominal_blokir, '|', "
                "kategori_bunga_simpanan) FROM " +
                T("scv_simpanan") + " WHERE no_rekening = 'T1'"),
            "J|3|1001|1001|2.B");
  EXPECT_EQ(Str("SELECT kategori_bunga_simpanan FROM " + T("scv_simpanan") + " WHERE no_rekening = 'T2'"), "1");
  // The deposit prefix names the account in both tables; the accrual sums DECIMAL amounts.
  EXPECT_EQ(
      Str("SELECT CONCAT(jml_pemilik, '|', bunga_accrual) FROM " + T("scv_simpanan") + " WHERE no_rekening = 'D9001'"),
      "2|1001");
  EXPECT_EQ(Str("SELECT COUNT(*) FROM " + T("scv_simpanan_joint") + " WHERE no_rekening = 'D9001'"), "2");
}

// Written by several writers, the rows keep the read's order and are numbered
// from 1 again on every run.
TEST_F(ScvHitungFixture, RowsOfManyBatchesKeepTheReadsOrder) {
  ASSERT_TRUE(demobank::FillScvCoreBank(*dbs->main, "2024-01-31",
                                        {.nasabah = 4500, .tabungan = 5000, .deposito = 500, .kredit = 50}));
  auto ordered = [&](const std::string& table, const std::string& key) {
    return Str("SELECT CONCAT(COUNT(*), '|', MIN(id), '|', MAX(id), '|', SUM(after)) FROM (SELECT id, " + key +
               " < LAG(" + key + ") OVER (ORDER BY id) AS after FROM " + T(table) + ") x");
  };
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run("DN")["status"], "done");
    ASSERT_EQ(Run("DS")["status"], "done");
    // The customers come in key order, the savings before the deposits.
    EXPECT_EQ(ordered("scv_nasabah", "cif"), "4500|1|4500|0");
    EXPECT_EQ(ordered("scv_simpanan", "(jenis_simpanan = 'DEP') * 1"), "5500|1|5500|0");
    EXPECT_EQ(Str("SELECT COUNT(*) = MAX(id) FROM " + T("scv_simpanan_joint")), "1");
  }
}

// The deposit helper keeps a period's loads only when they completed: a
// savings run after a failed or a stopped one gives the figures of a clean run.
class ScvSavingsAfterABrokenRun : public ScvHitungFixture {
 protected:
  void SetUp() override {
    ScvHitungFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ThreeCustomers();
    ASSERT_EQ(Run("DN")["status"], "done");
  }
  // Every column of the savings rows but the id, in account order.
  std::string Savings() {
    std::string out;
    auto rows = dbs->main->Query("SELECT * FROM " + T("scv_simpanan") + " ORDER BY no_rekening");
    EXPECT_TRUE(rows);
    if (!rows) return out;
    for (const auto& r : *rows) {
      for (size_t i = 0; i < r.size(); ++i)
        if (r.ColumnNames()[i] != "id") out += r[i].Text() + "|";
      out += "\n";
    }
    return out;
  }
  // The next run on the same helper, then a clean run on a helper of its own:
  // the same figures.
  void ExpectTheCleanFigures() {
    auto again = Run("DS");
    ASSERT_EQ(again["message"], "✅ Selesai! 3 simpanan disimpan.") << again.dump();
    EXPECT_EQ(Str("SELECT bunga_accrual FROM " + T("scv_simpanan") + " WHERE no_rekening = 'D9001'"), "1001");
    const std::string after = Savings();

    worker = std::make_shared<service::scv::WorkerService>(
        ctx, params,
        std::make_shared<service::scv::QueryGenerator>(std::make_shared<service::scv::DbColumnHelper>(dbs->main),
                                                       params),
        std::make_shared<service::scv::RefMappingManager>(dbs->main),
        service::scv::NewDepositoHelper(dbs->main, dbs->main_name, params));
    worker->SetAuditService(audit);
    hitung = std::make_shared<http::scv::ScvHitungHandler>(worker);
    hserver = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) { hitung->RegisterRoutes(root); });
    hauth = TestServer::Auth(hserver->UserToken());
    ASSERT_EQ(Run("DS")["status"], "done");
    EXPECT_EQ(Savings(), after);
  }
};

TEST_F(ScvSavingsAfterABrokenRun, AFailedLoad) {
  Sql("RENAME TABLE deptrans TO deptrans_lama");
  auto failed = Run("DS");
  EXPECT_EQ(failed["status"], "error") << failed.dump();
  Sql("RENAME TABLE deptrans_lama TO deptrans");
  ExpectTheCleanFigures();
}

TEST_F(ScvSavingsAfterABrokenRun, ALoadStoppedUnderWay) {
  // The period's rates, accruals and rollovers wait on these locks until the stop.
  auto holder = dbs->main->Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE(
      (*holder)->Exec("LOCK TABLES scv_ref_tingkat_bunga_lps WRITE, deptrans WRITE, "
                      "dep_history_perpanjangan WRITE"));
  auto s = Start("DS");
  ASSERT_EQ(s["success"], true) << s.dump();
  auto waiting = [&](const std::string& table) { return StatementSeen(*dbs->main, table); };
  bool loading = waiting("scv_ref_tingkat_bunga_lps") && waiting("deptrans") && waiting("dep_history_perpanjangan");
  auto stop = hserver->Request("POST", "/api/scv/hitung/DS/stop", "", hauth).Json();
  json p;
  for (int i = 0; i < 400; ++i) {
    p = hserver->Request("GET", "/api/scv/hitung/DS/progress", "", hauth).Json();
    if (p["status"] != "processing") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
  ASSERT_TRUE(loading) << "the savings run never waited on its period's loads";
  EXPECT_EQ(stop["success"], true) << stop.dump();
  ASSERT_EQ(p["status"], "stopped") << p.dump();
  // The form stays taken until the stopped run has ended; the next run starts after that.
  worker->Runner().WaitIdle();
  ExpectTheCleanFigures();
}

// A computation fills a work copy and puts it in place only when it ends
// "done": a failed, stopped or shut-down run leaves the previous report, grid
// edits included, row for row and checksum for checksum.
class ScvRunReplacingAReport : public ScvHitungFixture {
 protected:
  void SetUp() override {
    ScvHitungFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ThreeCustomers();
    for (const char* kode : {"DN", "DK", "DS"}) ASSERT_EQ(Run(kode)["status"], "done") << kode;
    // A grid edit of the previous result.
    Sql("UPDATE " + T("scv_nasabah") + " SET nama = 'Ani Diedit' WHERE cif = 'A'");
  }
  // The report's four tables in id order with their checksums.
  std::string Report() {
    std::string out;
    for (const char* t : {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"})
      out += std::string(t) + ":\n" + TableSnapshot(*dbs->main, T(t)) + "\n";
    return out;
  }
  std::vector<std::string> Others() { return WorkCopiesLeft(*dbs->main, Pelaporan()); }
  json WaitEnd(const std::string& kode) {
    json p;
    for (int i = 0; i < 400; ++i) {
      p = hserver->Request("GET", "/api/scv/hitung/" + kode + "/progress", "", hauth).Json();
      if (p["status"] != "processing") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker->Runner().WaitIdle();
    return p;
  }
};

TEST_F(ScvRunReplacingAReport, AFailedStoppedOrShutDownRunKeepsThePreviousReport) {
  const std::string before = Report();
  ASSERT_NE(before.find("Ani Diedit"), std::string::npos);
  enum How { kFails, kStopped, kShutDown };
  struct Case {
    std::string kode;
    How how;
    std::string lock;      // held while the run waits (stops), or renamed away (failures)
    std::string fragment;  // a statement of the run that waits on the lock
  };
  // The shutdown last: it ends the runner.
  // clang-format off
  const std::vector<Case> cases = {
      {"DN", kFails, "nasabah", ""},
      {"DS", kFails, "deptrans", ""},
      {"DK", kFails, "kredit_history", ""},
      {"DN", kStopped, "nasabah", "nasabah` c"},
      {"DK", kStopped, "kredit", "kredit"},
      {"DS", kStopped, "deptrans", "deptrans"},
      {"DS", kShutDown, "deptrans", "deptrans"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kode + (c.how == kFails ? " fails" : c.how == kStopped ? " stopped" : " shut down"));
    json end;
    if (c.how == kFails) {
      Sql("RENAME TABLE " + c.lock + " TO " + c.lock + "_lama");
      end = Run(c.kode);
      Sql("RENAME TABLE " + c.lock + "_lama TO " + c.lock);
      EXPECT_EQ(end["status"], "error") << end.dump();
    } else {
      auto holder = dbs->main->Acquire();
      ASSERT_TRUE(holder);
      ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + c.lock + " WRITE"));
      ASSERT_EQ(Start(c.kode)["success"], true);
      bool waited = StatementSeen(*dbs->main, c.fragment);
      if (c.how == kStopped)
        hserver->Request("POST", "/api/scv/hitung/" + c.kode + "/stop", "", hauth);
      else
        worker->Runner().StopAllForShutdown();
      end = WaitEnd(c.kode);
      ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
      EXPECT_TRUE(waited) << "the run never reached " << c.fragment;
      EXPECT_EQ(end["status"], "stopped") << end.dump();
    }
    EXPECT_EQ(Report(), before);
    EXPECT_EQ(Others(), std::vector<std::string>{});
  }
}

// A done run replaces the rows (the grid edit with them); a work copy left by
// a crashed run is removed before the next run on its table.
TEST_F(ScvRunReplacingAReport, ADoneRunReplacesTheReportAndRemovesWhatACrashLeft) {
  Sql("CREATE TABLE " + T("scv_nasabah__work") + " LIKE " + T("scv_nasabah"));
  Sql("INSERT INTO " + T("scv_nasabah__work") + " SELECT * FROM " + T("scv_nasabah"));
  ASSERT_EQ(Run("DN")["status"], "done");
  EXPECT_EQ(Str("SELECT nama FROM " + T("scv_nasabah") + " WHERE cif = 'A'"), "Ani");
  EXPECT_EQ(Str("SELECT COUNT(*) FROM " + T("scv_nasabah")), "3");
  EXPECT_EQ(Str("SELECT MIN(id) FROM " + T("scv_nasabah")), "1");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

TEST_F(ScvHitungFixture, UpdateDataAddsJointOwnersAndCleansOrphansWithAudit) {
  ThreeCustomers();
  Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, hp) VALUES "
      "('J9', 'Joko', '0', '0812345678901234567890')");
  EXPECT_EQ(Run("DS")["status"], "done");
  // A joint owner that DN never wrote: DS keeps the row for updateData.
  Sql("INSERT INTO " + T("scv_simpanan_joint") +
      " (detail, cif, no_rekening, persen_kepemilikan) VALUES "
      "('D', 'J9', 'T2', 50)");
  EXPECT_EQ(Run("DN")["status"], "done");
  std::string orphans;
  for (int i = 0; i < 350; ++i)
    orphans += std::string(i ? "," : "") + "('D','X" + std::to_string(i) + "','R" + std::to_string(i) + "')";
  Sql("INSERT INTO " + T("scv_kewajiban") + " (detail, cif, no_rekening) VALUES " + orphans);

  auto up = Run("updateData");
  EXPECT_EQ(up["message"],
            "✅ Pembaruan data selesai: 1 CIF rekening gabungan ditambahkan ke data nasabah; dihapus 0 simpanan "
            "gabungan, 350 kewajiban dan 0 simpanan tanpa nasabah, 0 nasabah dan 0 kewajiban tanpa simpanan.")
      << up.dump();
  EXPECT_EQ(Str("SELECT no_telp FROM " + T("scv_nasabah") + " WHERE cif = 'J9'"), "081234567890123");
  auto kew = audit->ListByTipe("SCV", "202401", "202401_0", "CLEANUP_ORPHAN_KEWAJIBAN");
  ASSERT_TRUE(kew);
  EXPECT_EQ(kew->size(), 200u);
  auto ins = audit->ListByTipe("SCV", "202401", "202401_0", "INSERT_MISSING_CIF");
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->size(), 1u);

  // With both deposit tables empty no customer is removed.
  Sql("TRUNCATE TABLE " + T("scv_simpanan"));
  Sql("TRUNCATE TABLE " + T("scv_simpanan_joint"));
  auto skip = Run("updateData");
  EXPECT_EQ(skip["message"],
            "✅ Pembaruan data selesai: 0 CIF rekening gabungan ditambahkan ke data nasabah; dihapus 0 simpanan "
            "gabungan, 0 kewajiban dan 0 simpanan tanpa nasabah, 0 nasabah dan 0 kewajiban tanpa simpanan.");
  EXPECT_EQ(Str("SELECT COUNT(*) FROM " + T("scv_nasabah")), "4");
}

// Each clean-up step removes its own rows once: the orphans of every table, a
// customer without savings and that customer's obligation; an orphan obligation
// (it has no savings either) counts with the orphans alone.
TEST_F(ScvHitungFixture, UpdateDataRemovesEachStepsRowsOnce) {
  ThreeCustomers();
  for (const char* kode : {"DN", "DK", "DS"}) ASSERT_EQ(Run(kode)["status"], "done") << kode;
  Sql("INSERT INTO " + T("scv_simpanan_joint") +
      " (detail, cif, no_rekening, persen_kepemilikan) VALUES "
      "('D', 'XJ', 'T1', 10)");
  Sql("INSERT INTO " + T("scv_simpanan") + " (detail, cif, no_rekening) VALUES ('D', 'XS', 'T8')");
  Sql("INSERT INTO " + T("scv_kewajiban") + " (detail, cif, no_rekening) VALUES ('D', 'XK', 'R1'), ('D', 'N0', 'R2')");
  Sql("INSERT INTO " + T("scv_nasabah") + " (detail, cif, nama) VALUES ('D', 'N0', 'Nina')");

  auto up = Run("updateData");
  EXPECT_EQ(up["message"],
            "✅ Pembaruan data selesai: 0 CIF rekening gabungan ditambahkan ke data nasabah; dihapus 1 simpanan "
            "gabungan, 1 kewajiban dan 1 simpanan tanpa nasabah, 1 nasabah dan 1 kewajiban tanpa simpanan.")
      << up.dump();
  for (const char* t : {"scv_simpanan_joint", "scv_simpanan", "scv_kewajiban", "scv_nasabah"})
    EXPECT_EQ(Str("SELECT COUNT(*) FROM " + T(t) + " WHERE cif IN ('XJ', 'XS', 'XK', 'N0')"), "0") << t;
  EXPECT_EQ(Str("SELECT COUNT(*) FROM " + T("scv_nasabah")), "3");
  for (const auto& [tipe, cif] :
       std::vector<std::pair<std::string, std::string>>{{"CLEANUP_ORPHAN_SIMPANAN_JOINT", "XJ"},
                                                        {"CLEANUP_ORPHAN_KEWAJIBAN", "XK"},
                                                        {"CLEANUP_ORPHAN_SIMPANAN", "XS"},
                                                        {"CLEANUP_NASABAH_TANPA_SIMPANAN", "N0"},
                                                        {"CLEANUP_KEWAJIBAN_TANPA_SIMPANAN", "N0"}}) {
    auto entries = audit->ListByTipe("SCV", "202401", "202401_0", tipe);
    ASSERT_TRUE(entries) << tipe;
    ASSERT_EQ(entries->size(), 1u) << tipe;
    EXPECT_EQ(entries->front().RecordID, cif) << tipe;
  }
}

// Savings and deposits whose account columns sort apart (another character set)
// still come savings first, each by account, numbered in that order.
TEST_F(ScvHitungFixture, SavingsBeforeDepositsByAccountWhateverTheirCollations) {
  ThreeCustomers();
  Sql("INSERT INTO tabung (no_rekening, nasabah_id, kode_jenis, tgl_register, suku_bunga) VALUES "
      "('T0', 'A', '20', '2022-01-01', 1)");
  Sql("INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) VALUES ('T0', '2024-01-31', 5)");
  Sql("INSERT INTO deposito (no_rekening, nasabah_id, tgl_mulai, suku_bunga, tgl_jt) VALUES "
      "('8001', 'C', '2023-06-01', 4, '2024-06-01')");
  Sql("INSERT INTO deposito_history (no_rekening, tanggal, saldo_akhir) VALUES ('8001', '2024-01-31', 7)");
  const std::string order = "T0,T1,T2,D8001,D9001";
  auto numbered = [&] { return Str("SELECT GROUP_CONCAT(no_rekening ORDER BY id) FROM " + T("scv_simpanan")); };
  ASSERT_EQ(Run("DS")["status"], "done");
  EXPECT_EQ(numbered(), order);
  Sql("ALTER TABLE deposito MODIFY no_rekening VARCHAR(30) CHARACTER SET latin1 COLLATE latin1_swedish_ci NOT NULL");
  service::report::ForgetKeyCollations();
  auto ds = Run("DS");
  EXPECT_EQ(ds["message"], "✅ Selesai! 5 simpanan disimpan.") << ds.dump();
  EXPECT_EQ(numbered(), order);
}

// The update-data phase reads DN's customers: it is refused while DN's last run
// of the report failed, was stopped or never happened, naming DN, and starts
// after a good run.
TEST_F(ScvHitungFixture, UpdateDataWaitsForTheCustomersItReads) {
  ThreeCustomers();
  auto start = [&] {
    auto r =
        hserver->Request("POST", "/api/scv/hitung/updateData/hitung?periode=202401&prefixTable=202401_0", "", hauth);
    worker->Runner().WaitIdle();
    return r;
  };
  const std::string refused =
      "❌ Update Data membaca hasil Form DN laporan 202401_0, yang %s. Hitung Form DN terlebih dahulu.";
  auto expect_refused = [&](const std::string& why) {
    auto r = start();
    EXPECT_EQ(r.status, 409) << why << " " << r.body;
    EXPECT_EQ(r.Json(), (json{{"success", false}, {"message", fmt::Sprintf(refused, why)}})) << why;
    EXPECT_EQ(worker->GetProgress("updateData").status, "idle") << why;
  };
  // DK and DS done, DN never computed for the report: its table is empty.
  EXPECT_EQ(Run("DK")["status"], "done");
  EXPECT_EQ(Run("DS")["status"], "done");
  expect_refused("belum dihitung");
  // DN fails: the core's customer table cannot be read.
  Sql("RENAME TABLE nasabah TO nasabah_hilang");
  EXPECT_EQ(Run("DN")["status"], "error");
  Sql("RENAME TABLE nasabah_hilang TO nasabah");
  expect_refused("gagal pada perhitungan terakhirnya");
  {
    // DN stopped while it waits for the customers.
    auto holder = dbs->main->Acquire();
    ASSERT_TRUE(holder);
    ASSERT_TRUE((*holder)->Exec("LOCK TABLES nasabah WRITE"));
    ASSERT_EQ(Start("DN")["success"], true);
    const bool waited = StatementSeen(*dbs->main, "nasabah");
    hserver->Request("POST", "/api/scv/hitung/DN/stop", "", hauth);
    worker->Runner().WaitIdle();
    ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
    ASSERT_TRUE(waited) << "DN never read the customers";
  }
  expect_refused("dihentikan pada perhitungan terakhirnya");
  // Another report's good run of DN says nothing of this report's.
  CreateMonth(2);
  auto feb = hserver->Request("POST", "/api/scv/hitung/DN/hitung?periode=202402&prefixTable=202402_0", "", hauth);
  ASSERT_EQ(feb.status, 200) << feb.body;
  worker->Runner().WaitIdle();
  ASSERT_EQ(worker->GetProgress("DN").status, "done");
  expect_refused("dihentikan pada perhitungan terakhirnya");

  EXPECT_EQ(Run("DN")["status"], "done");
  auto r = start();
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["message"], "Update Data dimulai.");
  EXPECT_EQ(worker->GetProgress("updateData").status, "done");

  // Refused after a good run: the report's progress answers the refusal, not that run's "done".
  Sql("RENAME TABLE nasabah TO nasabah_hilang");
  EXPECT_EQ(Run("DN")["status"], "error");
  Sql("RENAME TABLE nasabah_hilang TO nasabah");
  expect_refused("gagal pada perhitungan terakhirnya");
  auto p = hserver->Request("GET", "/api/scv/hitung/updateData/progress?prefixTable=202401_0", "", hauth).Json();
  EXPECT_EQ(p, (json{{"status", "idle"},
                     {"progress", 0},
                     {"message", fmt::Sprintf(refused, "gagal pada perhitungan terakhirnya")}}));
}

// A computation's maps, loaded for the tables it names and, for updateData, for
// its missing owners' keys only, answer as the whole load does: the rows the
// database's comparison adds for a key (another case, a trailing blank) are
// passed over, and of a key's several rows the one read last still wins.
TEST_F(ScvHitungFixture, MapsLoadedForSomeKeysAnswerAsTheWholeLoad) {
  ThreeCustomers();
  Sql("UPDATE nasabah SET slik_kode_hubungan_ljk = 'T3', slik_kode_gol_debitur = 'S14', jenis_id = '4' "
      "WHERE nasabah_id = 'A'");
  Sql("UPDATE nasabah SET slik_kode_hubungan_ljk = 'n', jenis_id = '2' WHERE nasabah_id = 'B'");
  Sql("INSERT INTO tabung (no_rekening, nasabah_id, kode_keterkaitan) VALUES ('T5', 'A', '1'), ('T6', 'a', '1'), "
      "('T7', 'A', '2'), ('T8', 'B ', '1'), ('T9', 'b', '2')");
  service::scv::RefMappingManager whole(dbs->main);
  ASSERT_TRUE(whole.Reload());
  const std::vector<std::string> by_key{"scv_ref_hub_dgn_bank", "scv_ref_hub_pihak_terkait", "scv_ref_gol_nasabah",
                                        "scv_ref_jenis_identitas"};
  const std::vector<std::string> keys{"A", "B", "Z"};
  service::scv::RefMaps some;
  ASSERT_TRUE(
      whole.Load({.by_value = {"scv_ref_kotakab", "scv_ref_jenis_identitas"}, .by_key = by_key, .keys = &keys}, &some));
  for (const auto& t : by_key)
    for (const char* k : {"A", "B", "Z", " A "})
      EXPECT_EQ(some.ByKey(t, k), whole.GetKodeFromRef(t, k)) << t << " " << k;
  EXPECT_EQ(some.ByKey("scv_ref_hub_pihak_terkait", "A"), "20");
  EXPECT_EQ(some.ByKey("scv_ref_hub_dgn_bank", "A"), "T3");
  EXPECT_EQ(some.ByKey("scv_ref_hub_dgn_bank", "B"), "n");
  EXPECT_EQ(some.ByKey("scv_ref_hub_pihak_terkait", "B"), "");
  for (const char* v : {" 0102 ", "5500", "4"})
    EXPECT_EQ(some.ByValue("scv_ref_kotakab", v), whole.GetKodeByVal("scv_ref_kotakab", v)) << v;
  EXPECT_EQ(some.ByValue("scv_ref_jenis_identitas", "4"), "PAS");
  // Keys not asked for and maps not named are not held.
  EXPECT_EQ(some.ByKey("scv_ref_hub_dgn_bank", "C"), "");
  EXPECT_EQ(some.ByKey("scv_ref_kategori_usaha", "K1"), "");
  EXPECT_EQ(some.ByValue("scv_ref_jenis_agunan", "5"), "");

  // A missing joint owner gets the codes of the whole load.
  Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, slik_kode_hubungan_ljk, jenis_id, kota_kab) "
      "VALUES ('J9', 'Joko', '0', 'T5', '4', '0102')");
  Sql("INSERT INTO tabung (no_rekening, nasabah_id, kode_keterkaitan) VALUES ('T10', 'J9', '1'), ('T11', 'j9', '2')");
  EXPECT_EQ(Run("DS")["status"], "done");
  Sql("INSERT INTO " + T("scv_simpanan_joint") +
      " (detail, cif, no_rekening, persen_kepemilikan) VALUES "
      "('D', 'J9', 'T2', 50)");
  EXPECT_EQ(Run("DN")["status"], "done");
  EXPECT_EQ(Run("updateData")["status"], "done");
  EXPECT_EQ(Str("SELECT CONCAT(hub_dgn_bank, '|', hub_pihak_terkait, '|', jenis_id, '|', kota_kab) FROM " +
                T("scv_nasabah") + " WHERE cif = 'J9'"),
            "T5|06|PAS|0102");
}

// A core kept in latin1: the missing joint owners are found by the customer's
// key index (the report's utf8mb4 key turned into the core's set), with the
// same result as on a utf8mb4 core.
TEST_F(ScvHitungFixture, UpdateDataOnALatin1CoreFindsMissingOwnersByTheCustomerKey) {
  ThreeCustomers();
  Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah, jenis_debitur, hp) VALUES ('J9', 'Joko', '0', '0812')");
  // Customers without balances, so a scan would cost more than the key.
  Sql("INSERT INTO nasabah (nasabah_id, nama_nasabah) SELECT CONCAT('F', seq), 'Isi' FROM seq_1_to_2000");
  ASSERT_TRUE(demobank::ConvertCoreToLatin1(*dbs->main, dbs->main_name));
  Sql("ANALYZE TABLE nasabah");
  EXPECT_EQ(Run("DS")["status"], "done");
  Sql("INSERT INTO " + T("scv_simpanan_joint") +
      " (detail, cif, no_rekening, persen_kepemilikan) VALUES "
      "('D', 'J9', 'T2', 50)");
  EXPECT_EQ(Run("DN")["status"], "done");

  service::scv::QueryGenerator query(std::make_shared<service::scv::DbColumnHelper>(dbs->main), params);
  auto plan = dbs->main->Query("EXPLAIN " +
                               query.BuildQueryCheckJoint(dbs->main_name, dbs->main_name + "_pelaporan", "202401_0"));
  ASSERT_TRUE(plan) << plan.error().Message();
  std::string customers;
  for (const auto& r : *plan)
    if (r["table"].Text() == "c") customers = r["type"].Text();
  EXPECT_EQ(customers, "eq_ref") << query.BuildQueryCheckJoint(dbs->main_name, dbs->main_name + "_pelaporan",
                                                               "202401_0");

  auto up = Run("updateData");
  EXPECT_EQ(up["message"],
            "✅ Pembaruan data selesai: 1 CIF rekening gabungan ditambahkan ke data nasabah; dihapus 0 simpanan "
            "gabungan, 0 kewajiban dan 0 simpanan tanpa nasabah, 0 nasabah dan 0 kewajiban tanpa simpanan.")
      << up.dump();
  EXPECT_EQ(Str("SELECT nama FROM " + T("scv_nasabah") + " WHERE cif = 'J9'"), "Joko");
}

// The first generation: month-end snapshots; the customers statement reads them
// from the "_re" database, loans and savings from the core-banking database
// unless LBI_METODE_PERHITUNGAN is "RE Folder".
TEST_F(ScvHitungFixture, FirstGenerationReadsTheMonthEndSnapshots) {
  Sql("DELETE FROM " + database::Qualified(dbs->sys_name, "sys_mysysid") + " WHERE KEYNAME = 'LBI_VARIAN_PQA'");
  ThreeCustomers();
  // No history table either: the generation test finds none.
  Sql("DROP TABLE kredit_history, tabung_history, deposito_history");
  Sql("INSERT INTO kredit_240131 (no_rekening, baki_debet, my_kolek_number, tunggakan_pokok, tunggakan_bunga, "
      "jenis_agunan) VALUES ('K2', 800000.4, '2', 900000, 12000, '5')");
  Sql("INSERT INTO debius_240131 (no_rekening, saldo_debius) VALUES ('K1', 2500000)");
  Sql("INSERT INTO tabung_240131 (no_rekening, saldo_akhir) VALUES ('T1', 1000.5), ('T2', 250)");
  Sql("INSERT INTO deposito_240131 (no_rekening, saldo_akhir) VALUES ('9001', 10000000)");
  auto dk = Run("DK");
  EXPECT_EQ(dk["message"], "✅ Semua kewajiban selesai dihitung dan disimpan: 2 data.") << dk.dump();
  EXPECT_EQ(Str("SELECT CONCAT(kolek, '|', baki_debet) FROM " + T("scv_kewajiban") + " WHERE no_rekening = 'K1'"),
            "H|2500000");
  auto ds = Run("DS");
  EXPECT_EQ(ds["message"], "✅ Selesai! 3 simpanan disimpan.") << ds.dump();
  // The accrual of the first generation: bunga_trans less the part already booked.
  EXPECT_EQ(Str("SELECT bunga_accrual FROM " + T("scv_simpanan") + " WHERE no_rekening = 'D9001'"), "-1001");

  // Without the "_re" database the customers statement fails, and says so.
  auto dn = Run("DN");
  EXPECT_EQ(dn["status"], "error");
  EXPECT_NE(dn["message"].get<std::string>().find("Error query nasabah: "), std::string::npos) << dn.dump();

  std::string re = dbs->main_name + "_re";
  Sql("CREATE DATABASE " + database::Quote(re));
  struct Drop {
    database::Handle db;
    std::string name;
    ~Drop() {
      // Clean-up only: the database's name is this test's own.
      (void)db->Exec("DROP DATABASE IF EXISTS " + database::Quote(name));
    }
  } drop{dbs->main, re};
  for (const char* t : {"kredit_240131", "debius_240131", "tabung_240131", "deposito_240131"})
    Sql("CREATE TABLE " + database::Qualified(re, t) + " AS SELECT * FROM " + t);
  dn = Run("DN");
  EXPECT_EQ(dn["message"], "✅ Selesai! 3 nasabah disimpan.") << dn.dump();
}

}  // namespace
}  // namespace tarvik::testsupport
