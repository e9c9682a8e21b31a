/*
 * Runs the interbank form jobs against a database and checks the rows, messages and files they
 * leave. A test first changes the bank's data, columns or parameters, then runs a form and reads
 * the result once the background job has ended. Forms 05 and 13 have two sources: the module's
 * account tables, or the bank's own interbank list when LBI_SETTING_HITUNG_APP_ABA_NON_MODUL is
 * on. The failure tests drop a column or leave the ledger balances out, and check the error state
 * along with what is left in the tables.
 */
#include "internal/service/lapbul/interbank_workers.h"

#include <gtest/gtest.h>

#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"
#include "tests/internal/service/lapbul/interbank/interbank_bank.h"
#include "tests/support/httptest.h"
#include "tests/support/zip_entries.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::InterbankBank;

class InterbankForms : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on with databases
  // that were not made.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<InterbankBank>();
    ASSERT_TRUE(bank->dbs.ok());
  }
  std::unique_ptr<InterbankBank> bank;
};

TEST_F(InterbankForms, Form05ModuleModeRowsRateTableAuditAndCoreColumn) {
  auto p = bank->Run("05");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 05 (ABA) selesai dihitung dan disimpan.");
  const auto t = bank->Table("lbi_2018_05");
  // Kind 50 has no amount: no row, yet a rate-table row.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + t), 3);
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("aba_lps")), 4);

  auto giro = bank->RowOf(t, "no_rekening_internal", "ABA-001");
  EXPECT_EQ(giro["sandi_bank"].Text(), "002");
  EXPECT_EQ(giro["hub_dengan_bank"].Text(), "12");
  EXPECT_EQ(giro["jumlah"].AsDouble(), 50000000);  // a transaction after the month end does not count
  EXPECT_EQ(giro["pbyad"].AsDouble(), 125000);
  EXPECT_EQ(giro["tanggal_mulai"].Text(), "2023-06-01");
  EXPECT_EQ(giro["status_bmpk"].Text(), "");

  // A nine-digit BPR code: its first six digits, BMPK status "00"; an empty
  // quality becomes "1" with an audit entry.
  auto bpr = bank->RowOf(t, "no_rekening_internal", "ABA-002");
  EXPECT_EQ(bpr["sandi_bank"].Text(), "600123");
  EXPECT_EQ(bpr["id_pihak_lawan"].Text(), "600123");
  EXPECT_EQ(bpr["status_bmpk"].Text(), "00");
  EXPECT_EQ(bpr["kualitas"].Text(), "1");
  EXPECT_EQ(bpr["jenis_ckpn"].Text(), "2");
  // Audit entries sit in the reporting database under form code 0500 and carry the account number,
  // so a default put in place of a missing code can be traced to its account.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM `" + bank->dbs.main_name +
                        "_pelaporan`.sys_audit_adjustment WHERE form_code = '0500' AND record_id IN ('ABA-002', "
                        "'ABA-004') AND tipe_penyesuaian = 'KODE_DEFAULT'"),
            2);

  auto dep = bank->RowOf(t, "no_rekening_internal", "ABA-003");
  EXPECT_EQ(dep["jumlah"].AsDouble(), 80000000);
  EXPECT_EQ(dep["tanggal_jatuh_tempo"].Text(), "2024-06-01");

  // The core-banking column exists and is filled; a second run still succeeds.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM aba WHERE tgl_register IS NULL"), 0);
  // The start date stands in all four accounts, the one without a form row included.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM aba WHERE tgl_register = tgl_mulai"), 4);
  EXPECT_EQ(bank->Run("05").status, "done");
  // Still 3 and not 6: a new run replaces the rows of the run before.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + t), 3);
}

TEST_F(InterbankForms, Form05RowsAndTheirAuditEntriesCommitTogether) {
  // Without this column the audit insert fails while the form's own insert is still valid. The
  // empty form table afterwards shows that both belong to one transaction; committed apart, the
  // rows would stay with no record of their defaults.
  bank->Exec("ALTER TABLE `" + bank->dbs.main_name + "_pelaporan`.sys_audit_adjustment DROP COLUMN keterangan");
  auto p = bank->Run("05");
  EXPECT_EQ(p.status, "error") << p.message;
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_05")), 0);
}

TEST_F(InterbankForms, Form05WithoutPlacementsEndsWithEmptyRateTable) {
  // Amounts come from the transactions, so the accounts remain but have nothing to report. That is
  // a normal end with its own message, not an error.
  bank->Exec("DELETE FROM abatrans");
  auto p = bank->Run("05");
  EXPECT_EQ(p.status, "done");
  EXPECT_EQ(p.message, "✅ Form 05 selesai (tidak ada data).");
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_05")), 0);
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("aba_lps")), 0);
}

TEST_F(InterbankForms, Form05ListModeAndDepositInsuranceRates) {
  bank->SetParam("LBI_SETTING_HITUNG_APP_ABA_NON_MODUL", "YA");
  // Lower case and a trailing blank still switch the flag on, in line with the " ya " case of
  // FlagOn.
  bank->SetParam("APP_SETTING_PPAP_ABA_MENGACU_LPS", "ya ");
  // The decimal comma has to be read as 4.25. The query below multiplies by 100 to get 425, so a
  // reading that cut the decimals would give 400 and fail.
  bank->SetParam("ABA_SETTING_SUKU_BUNGA_LPS_UMUM", "4,25");
  auto p = bank->Run("05");
  ASSERT_EQ(p.status, "done") << p.message;
  auto row = bank->RowOf(bank->Table("lbi_2018_05"), "no_rekening_internal", "LA-ABA-1");
  EXPECT_EQ(row["jumlah"].AsDouble(), 7500000);
  EXPECT_EQ(row["sandi_bank"].Text(), "009");
  // The module's accounts, such as ABA-001, are not added to the list's entry.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_05")), 1);
  EXPECT_EQ(bank->Count("SELECT bunga_lps * 100 FROM " + bank->Table("aba_lps") + " WHERE no_rekening = 'LA-ABA-1'"),
            425);
}

TEST_F(InterbankForms, Form13ModuleModeCustomerNumbersKindsAndRelations) {
  auto p = bank->Run("13");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 13 (ABP) selesai dihitung dan disimpan.");
  const auto t = bank->Table("lbi_2018_13");
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + t), 2);
  auto dep = bank->RowOf(t, "no_rekening", "ABP-001/23");
  // The dash and the slash are dropped for the customer number, while no_rekening keeps the raw
  // text by which the row is found.
  EXPECT_EQ(dep["nomor_cif"].Text(), "ABP00123");
  EXPECT_EQ(dep["jenis"].Text(), "02");
  EXPECT_EQ(dep["sandi_bank"].Text(), "600222");
  EXPECT_EQ(dep["hub_dengan_bank"].Text(), "11");
  EXPECT_EQ(dep["jumlah"].AsDouble(), 40000000);
  EXPECT_EQ(dep["nominal"].AsDouble(), 40000000);
  auto tab = bank->RowOf(t, "no_rekening", "ABP-002/23");
  EXPECT_EQ(tab["jenis"].Text(), "01");
  EXPECT_EQ(tab["sandi_bank"].Text(), "013");
}

TEST_F(InterbankForms, Form13ListModeRefreshesBalancesAndShiftsLeapFebruaryDates) {
  // The run below writes to the tables of 202402_0, so that report has to exist first.
  bank->CreateReport(2024, 2);
  bank->SetParam("LBI_SETTING_HITUNG_APP_ABA_NON_MODUL", "YA");
  bank->SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
  bank->Exec(
      "CREATE TABLE IF NOT EXISTS acc_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
      "kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), tanggal DATE)");
  // The ledger rows carry the report's month end, 29 February. The fraction shows the rounding:
  // 6250000.4 reaches the form as 6250000.
  bank->Exec(
      "INSERT INTO acc_history (kode_kantor, kode_perk, saldo_akhir, tanggal) VALUES "
      "('001', '20201', 6250000.4, '2024-02-29'), ('001', '10201', 900000, '2024-02-29')");
  auto p = bank->Run("13", "202402", "202402_0");
  ASSERT_EQ(p.status, "done") << p.message;
  // Every entry with an account code takes the ledger balance; one without keeps its own.
  EXPECT_EQ(bank->Count("SELECT saldo_satuan FROM lbi_antarbank WHERE no_rekening = 'LA-ABP-1'"), 6250000);
  EXPECT_EQ(bank->Count("SELECT saldo_satuan FROM lbi_antarbank WHERE no_rekening = 'LA-ABA-1'"), 900000);
  EXPECT_EQ(bank->Count("SELECT saldo_satuan FROM lbi_antarbank WHERE no_rekening = 'LA-ABP-2'"), 0);
  const auto t = bank->Table("lbi_2018_13", "202402_0");
  // One of the three entries reaches the form: LA-ABA-1 has a balance but is not written, and
  // LA-ABP-2 has a balance of 0.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + t), 1);
  auto row = bank->RowOf(t, "no_rekening", "LA-ABP-1");
  EXPECT_EQ(row["jumlah"].AsDouble(), 6250000);
  // DatesForm13 gives this pair for 2024-03-15 to 2024-06-15: the start after the month end
  // becomes the due date, and the new start lies three months before it.
  EXPECT_EQ(row["tgl_mulai"].Text(), "2023-12-15");
  EXPECT_EQ(row["tgl_jatuh_tempo"].Text(), "2024-03-15");
  EXPECT_EQ(row["nomor_cif"].Text(), "LAABP1");
}

// In list mode Form 13 rewrites the bank's own interbank list: an ordinary user
// is refused through the route under any spelling of the code, and the list
// stays as it was. A period other than the report's is refused to anyone.
TEST_F(InterbankForms, Form13ListModeIsTheAdministratorsAndThePeriodTheReports) {
  bank->SetParam("LBI_SETTING_HITUNG_APP_ABA_NON_MODUL", "YA");
  auto hitung = std::make_shared<http::lapbul::LapbulHitungHandler>(bank->worker);
  // The route captures hitung by reference, so hitung is declared before the server and outlives
  // it. It shares the bank's worker, which lets the test wait for jobs and read their progress.
  testsupport::TestServer srv([&](http::Routes&, http::Routes& root) {
    root.Group("/api/lapbul/hitung")->Post("/{kode}/hitung", [&](http::Request& q, http::Response& r) {
      hitung->StartHitung(q, r);
    });
  });
  const auto staff = testsupport::TestServer::Auth(srv.UserToken());
  const auto admin = testsupport::TestServer::Auth(srv.AdminToken());
  // A fingerprint of account numbers and balances: a sum of one CRC per row does not depend on row
  // order, and COALESCE turns the NULL sum of an empty list into 0.
  const std::string list =
      "SELECT COALESCE(SUM(CRC32(CONCAT_WS('|', no_rekening, saldo_satuan))), 0) FROM lbi_antarbank";
  const int64_t before = bank->Count(list);
  // %20 is a space, %09 a tab and %0B a vertical tab. The role check has to see the same form code
  // as the job does, or a padded 13 would pass as some other form.
  for (const char* code : {"13", "%2013", "13%09", "13%0B"}) {
    auto r =
        srv.Post(std::string("/api/lapbul/hitung/") + code + "/hitung?periode=202401&prefixTable=202401_0", "", staff);
    EXPECT_EQ(r.status, 403) << code << ": " << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator") << code;
  }
  // Sent as administrator, so the role cannot be the reason for the refusal. The prefix 202401_0
  // stands for period 202401, which 202312 does not match.
  auto other = srv.Post("/api/lapbul/hitung/13/hitung?periode=202312&prefixTable=202401_0", "", admin);
  EXPECT_EQ(other.Json()["success"], false) << other.body;
  EXPECT_EQ(other.Json()["message"], "periode 202312 bukan periode laporan 202401_0");
  // A job started by mistake would work in the background, so its end is awaited before the
  // checks. Status idle then shows that none began.
  bank->worker->Runner().WaitIdle();
  EXPECT_EQ(bank->worker->GetProgress("13").status, "idle");
  EXPECT_EQ(bank->Count(list), before);

  // Off, the form reads the list only: anyone may run it.
  bank->SetParam("LBI_SETTING_HITUNG_APP_ABA_NON_MODUL", "TIDAK");
  auto r = srv.Post("/api/lapbul/hitung/13/hitung?periode=202401&prefixTable=202401_0", "", staff);
  EXPECT_EQ(r.Json()["success"], true) << r.body;
  // The accepted job still uses the bank, so it must end before the bank is torn down.
  bank->worker->Runner().WaitIdle();
}

TEST_F(InterbankForms, Form13ListModeWithoutBalancesChangesNothingAndFails) {
  bank->SetParam("LBI_SETTING_HITUNG_APP_ABA_NON_MODUL", "YA");
  bank->SetParam("LBI_VARIAN_PQA", "PQA Gen 2");
  bank->Exec(
      "CREATE TABLE IF NOT EXISTS acc_history (id BIGINT AUTO_INCREMENT PRIMARY KEY, kode_kantor VARCHAR(5), "
      "kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), tanggal DATE)");
  // The ledger table exists but this test adds no balances, so the job has to stop before it
  // writes. Treating missing ledger rows as 0 would wipe the bank's own figures.
  auto p = bank->Run("13");
  EXPECT_EQ(p.status, "error");
  EXPECT_NE(p.message.find("Gagal memuat saldo buku besar tanggal 20240131"), std::string::npos) << p.message;
  EXPECT_EQ(bank->Count("SELECT saldo_satuan FROM lbi_antarbank WHERE no_rekening = 'LA-ABP-1'"), 5000000);
}

TEST_F(InterbankForms, Form0007And0015CeilingsCodesAndDates) {
  auto p = bank->Run("0007");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 00.07 selesai dihitung.");
  const auto t7 = bank->Table("lbi_2018_00_7");
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + t7), 1);
  auto row = bank->RowOf(t7, "no_rekening_internal", "ABP/07-001");
  EXPECT_EQ(row["plafond"].AsDouble(), 100000000);
  EXPECT_EQ(row["baki_debet"].AsDouble(), 80000000);
  EXPECT_EQ(row["nomor_cif"].Text(), "ABP07001");
  EXPECT_EQ(row["sandi_bank"].Text(), "600444");
  EXPECT_EQ(row["kode_kantor"].Text(), "001");  // the office the update phase books by
  EXPECT_EQ(row["gol_kreditur"].Text(), "9");
  EXPECT_EQ(row["jenis_agunan_dijaminkan"].Text(), "1");
  EXPECT_EQ(row["nominal_agunan_dijaminkan"].AsDouble(), 120000000);
  EXPECT_EQ(row["tanggal_mulai"].Text(), "2023-03-15");

  auto q = bank->Run("0015");
  ASSERT_EQ(q.status, "done") << q.message;
  EXPECT_EQ(q.message, "✅ Form 00.15 selesai dihitung.");
  auto r15 = bank->RowOf(bank->Table("lbi_2018_00_15"), "no_rekening_internal", "ABP/15-001");
  EXPECT_EQ(r15["nominal"].AsDouble(), 25000000);
  EXPECT_EQ(r15["sandi"].Text(), "60");
  EXPECT_EQ(r15["nominal_plafon"].AsDouble(), 25000000);  // no ceiling: the balance
}

// The regulator's lines are the layouts' columns: every figure the forms
// compute reaches them (the ceiling, the collateral and the balance of Form
// 00.07; the kind and the balance of Form 00.15).
TEST_F(InterbankForms, BorrowingFilesCarryTheComputedFigures) {
  ASSERT_EQ(bank->Run("0007").status, "done");
  ASSERT_EQ(bank->Run("0015").status, "done");
  // The export reads what the jobs stored, so both must be done by now.
  LapbulService svc(bank->ctx, bank->params);
  auto zip = svc.GenerateTxtFolder(testsupport::kFormPrefix, "202401", "0", "");
  ASSERT_TRUE(zip) << zip.error().Message();
  auto files = testsupport::ZipFileEntries(zip->path);
  // Gives the text after the first CRLF, that is without the header line. The file name carries
  // the month end, 20240131, and not the period.
  auto lines = [&](const std::string& form) {
    const std::string name = "LBBPRK-" + form + "-R-M-20240131-" + demobank::kDemoSandiBank + "-01.txt";
    EXPECT_TRUE(files.count(name)) << name;
    const std::string& text = files[name];
    return text.substr(text.find("\r\n") + 2);
  };
  EXPECT_EQ(lines("0007"),
            "D01|ABP07001|9|600444|0392|50|20|20230315|20260315|9.50||100000000|1|120000000|80000000|0|0\r\n");
  EXPECT_EQ(lines("0015"), "D01|60|25000000\r\n");
}

TEST_F(InterbankForms, Form0007WritesEveryRowOfALargeBank) {
  // 5,000 rows of 18 values exceed one statement's 65,535 placeholders.
  std::string abp = "INSERT INTO abp (no_rekening, kode_kantor, sandi_bank, jenis, jml_pinjaman) VALUES ";
  std::string trans = "INSERT INTO abptrans (no_rekening, tgl_trans, my_kode_trans, kre_pokok) VALUES ";
  // These rows come to 90,000 values, while 65,535 placeholders hold 3,640 whole rows of 18, so
  // the job must split its insert. The test's own two inserts are literal text and bind nothing.
  // Each account gets a transaction of 1000, so that it has a balance to report.
  for (int i = 0; i < 5000; ++i) {
    std::string no = "'B" + std::to_string(i) + "'";
    abp += (i ? "," : "") + ("(" + no + ", '001', '002', '55', 0)");
    trans += (i ? "," : "") + ("(" + no + ", '2024-01-02', 100, 1000)");
  }
  bank->Exec(abp);
  bank->Exec(trans);
  auto p = bank->Run("0007");
  ASSERT_EQ(p.status, "done") << p.message;
  // The 5,000 new rows and the one the bank has to begin with.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_00_7")), 5001);
}

TEST_F(InterbankForms, FailedWritesEndTheJobInErrorWithTheCount) {
  // The job's insert needs this column, so the failure comes from the database in the middle of
  // the job. It must end in error and not report an empty form as done.
  bank->Exec("ALTER TABLE " + bank->Table("lbi_2018_00_7") + " DROP COLUMN nominal_agunan_dijaminkan");
  auto p = bank->Run("0007");
  EXPECT_EQ(p.status, "error");
  EXPECT_NE(p.message.find("statement gagal"), std::string::npos) << p.message;
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_00_7")), 0);

  bank->Exec("ALTER TABLE " + bank->Table("lbi_2018_05") + " DROP COLUMN pbyad");
  auto q = bank->Run("05");
  EXPECT_EQ(q.status, "error");
  // The count is of statements, not rows: Form 05 has three rows here but reports one failure.
  EXPECT_NE(q.message.find("(1 statement gagal)"), std::string::npos) << q.message;
}

}  // namespace
}  // namespace tarvik::service::lapbul
