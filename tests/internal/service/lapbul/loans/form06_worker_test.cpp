/*
 * Runs the worker for Forms 06 and 06.1 against a demo bank in a real database and checks the
 * rows, the audit entries, the final status and, in one test, the statements sent. A test
 * typically builds a LoanBank, sets parameters or alters tables, runs a form code and reads the
 * report table back. Form 06.1 lists the collateral of the loans Form 06 reported, so 06 has to
 * run first. Rows are inserted into a work copy, and the failure tests check that the previous
 * result then stays in place.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "internal/service/lapbul/form06_worker.h"
#include "pkg/logger/logger.h"
#include "tests/internal/service/lapbul/loans/loan_bank.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::LoanBank;
using Fields = std::map<std::string, std::string>;

// The reported values of the hand-checked loans, by core account.
std::map<std::string, Fields> Form06(LoanBank& bank) {
  // Records are keyed by the first selected column, so no_rekening_cbs has to stay in front. Two
  // rows of one account would share a key, which is why the tests for duplicates count in SQL
  // instead.
  return bank.Rows(
      "SELECT no_rekening_cbs, sandi_kantor, nomor_cif, no_identitas, kode_kelompok_kredit, no_rekening, jenis, "
      "status_restrukturisasi, jenis_penggunaan, tanggal_mulai, tanggal_jatuh_tempo, angsuran_pokok_pertama, "
      "kualitas, tanggal_mulai_macet, tgk_pokok, tgk_bunga, gol_debitur, sandi_bank, sektor_ekonomi, suku_bunga, "
      "suku_bunga_cara, bagian_dijamin, longgar_tarik, plafond_awal, plafond_efektif, baki_debet, "
      "provisi_belum_diamor, biaya_trans_blm_diamor, pend_bunga_ditguhkan, cad_kerugian_restruk, baki_debet_netto, "
      "cad_kerugian_penurunan, pbyad, pend_bunga_dlm_p, tanggal_akad_awal, tanggal_akad_akhir, jenis_ckpn FROM " +
      bank.Table("lbi_2018_06"));
}

// The hand-checked loans and `loans` generated ones of office 101 and product
// P01, every one with a balance (the generator leaves one in fifty without).
std::unique_ptr<LoanBank> BulkBank(int loans) {
  // One office and one product put all the generated loans into a single task, so the size of its
  // inserts can be worked out from the number of loans.
  demobank::LoanOptions lo;
  lo.bulk_loans = loans;
  lo.bulk_offices = 1;
  lo.bulk_products = 1;
  auto bank = std::make_unique<LoanBank>(lo);
  // A bank that could not be set up is returned as it is; the callers check dbs.ok() before they
  // use it.
  if (bank->dbs.ok())
    bank->Exec("UPDATE kredit_history SET baki_debet = 1 WHERE baki_debet = 0 AND no_rekening LIKE 'G%'");
  return bank;
}

class Form06Run : public ::testing::Test {
 protected:
  // A skip or fatal failure in SetUp keeps the test body from running, so the tests need no check
  // of their own.
  void SetUp() override { TARVIK_REQUIRE_DB(); }
};

TEST_F(Form06Run, SecondGenerationReportsEveryOutstandingLoanWithItsRules) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // Both switches accept "ya" in small or capital letters: this one gives the rate of 18.00 below,
  // the other the corrected usage and sector.
  bank.SetParam("APP_FORM_06_SUKU_BUNGA_KREDIT_DARI_EIR", "ya");
  bank.SetParam("LBI_MANIPULASI_JENIS_PENGGUNAAN_DAN_SEKTOR_EKONOMI", "YA");
  auto p = bank.Run("06");
  EXPECT_EQ(p.status, "done") << p.message;
  EXPECT_TRUE(p.message.starts_with("✅ Form 06 selesai dihitung untuk ")) << p.message;

  auto rows = Form06(bank);
  // KRD-004 has no balance at the month end and KRD-005 a product outside kre_produk.
  ASSERT_EQ(rows.size(), 3u);
  // A loan of collectibility 2 with a limit of 100,000,000 and a balance of 60,000,000, which
  // leaves 40,000,000 to draw.
  Fields a = rows["KRD-001/A"];
  EXPECT_EQ(a["no_rekening"], "KRD001A");
  EXPECT_EQ(a["nomor_cif"], "C001");
  EXPECT_EQ(a["no_identitas"], "32010101010001");
  EXPECT_EQ(a["kode_kelompok_kredit"], "KEL1");
  EXPECT_EQ(a["kualitas"], "2");
  EXPECT_EQ(a["longgar_tarik"], "40000000.00");
  EXPECT_EQ(a["plafond_efektif"], "100000000.00");
  // The rate derived from the EIR; without the parameter the same loan reports 14.00 in the
  // first-generation test.
  EXPECT_EQ(a["suku_bunga"], "18.00");
  EXPECT_EQ(a["jenis_penggunaan"], "39");
  EXPECT_EQ(a["sektor_ekonomi"], "009000");
  EXPECT_EQ(a["provisi_belum_diamor"], "1001.00");
  EXPECT_EQ(a["biaya_trans_blm_diamor"], "3.00");
  EXPECT_EQ(a["pbyad"], "400000.00");
  EXPECT_EQ(a["pend_bunga_dlm_p"], "NULL");
  EXPECT_EQ(a["cad_kerugian_penurunan"], "1200000.00");
  // Net balance: 60,000,000 less the provision of 1,001 plus the transaction costs of 3 gives
  // 59,999,002. The impairment reserve of 1,200,000 is not taken off.
  EXPECT_EQ(a["baki_debet_netto"], "59999002.00");
  EXPECT_EQ(a["angsuran_pokok_pertama"], "2023-07-15");
  EXPECT_EQ(a["tanggal_akad_awal"], "2023-06-15");
  EXPECT_EQ(a["tanggal_akad_akhir"], "2023-06-15");
  EXPECT_EQ(a["jenis_ckpn"], "1");
  EXPECT_EQ(a["sandi_kantor"], "001");

  // A restructured loan in loss. Its interest arrears go to pend_bunga_dlm_p, and pbyad is NULL,
  // the reverse of KRD-001/A.
  Fields b = rows["KRD-002"];
  EXPECT_EQ(b["status_restrukturisasi"], "22");
  EXPECT_EQ(b["tanggal_mulai"], "2022-04-01");
  EXPECT_EQ(b["kualitas"], "5");
  EXPECT_EQ(b["tanggal_mulai_macet"], "2022-04-01");
  EXPECT_EQ(b["plafond_efektif"], "0.00");  // matured before the month end
  // The undrawn part does not look at the due date, so it stays although the effective limit is
  // zero.
  EXPECT_EQ(b["longgar_tarik"], "40000000.00");
  EXPECT_EQ(b["tgk_pokok"], "60000000.00");
  EXPECT_EQ(b["pbyad"], "NULL");
  EXPECT_EQ(b["pend_bunga_dlm_p"], "750000.00");
  EXPECT_EQ(b["cad_kerugian_restruk"], "5000.00");
  EXPECT_EQ(b["pend_bunga_ditguhkan"], "2000.00");
  // 60,000,000 less the restructuring reserve of 5,000 and the deferred interest of 2,000.
  EXPECT_EQ(b["baki_debet_netto"], "59993000.00");
  EXPECT_EQ(b["jenis_ckpn"], "2");  // the CKPN database wins over the core's own flag
  EXPECT_EQ(b["jenis_penggunaan"], "20");
  EXPECT_EQ(b["sektor_ekonomi"], "4711");

  Fields c = rows["KRD-003"];
  EXPECT_EQ(c["sandi_kantor"], "002");
  EXPECT_EQ(c["jenis"], "99");
  EXPECT_EQ(c["tanggal_jatuh_tempo"], "2025-01-05");
  EXPECT_EQ(c["angsuran_pokok_pertama"], "2024-01-05");
  // The cap on the rate applies here as well, since bungaMasterTidak's effect is not asked for in
  // this run.
  EXPECT_EQ(c["suku_bunga"], "99.99");
  EXPECT_EQ(c["suku_bunga_cara"], "12");
  EXPECT_EQ(c["bagian_dijamin"], "75.00");
  EXPECT_EQ(c["gol_debitur"], "875");
  EXPECT_EQ(c["sandi_bank"], "");
  EXPECT_EQ(c["no_identitas"], "012345678901000");
  EXPECT_EQ(c["cad_kerugian_restruk"], "0.00");  // not restructured: its reserve is not reported

  // The usage and sector correction of KRD-001/A, and nothing else.
  auto audits = bank.Rows(
      "SELECT field_name, form_code, table_name, record_id, tipe_penyesuaian, nilai_awal, "
      "nilai_baru, keterangan, periode, prefix_table FROM `" +
      bank.dbs.main_name + "_pelaporan`.sys_audit_adjustment");
  ASSERT_EQ(audits.size(), 2u);
  // The whole record is compared, including period and prefix, so an entry filed under another
  // report would fail here. The old usage 10 is the value before the correction.
  EXPECT_EQ(audits["jenis_penggunaan"],
            (Fields{{"field_name", "jenis_penggunaan"},
                    {"form_code", "0600"},
                    {"table_name", "lbi_2018_06"},
                    {"record_id", "KRD-001/A"},
                    {"tipe_penyesuaian", "KODE_DEFAULT"},
                    {"nilai_awal", "10"},
                    {"nilai_baru", "39"},
                    {"keterangan",
                     "Penyesuaian jenis penggunaan (10 -> 39) karena sektor ekonomi 0001 diluar range (1110-9000)"},
                    {"periode", "202401"},
                    {"prefix_table", "202401_0"}}));
  EXPECT_EQ(audits["sektor_ekonomi"]["nilai_awal"], "0001");
  EXPECT_EQ(audits["sektor_ekonomi"]["nilai_baru"], "009000");
  EXPECT_EQ(audits["sektor_ekonomi"]["keterangan"],
            "Penyesuaian sektor ekonomi (0001 -> 009000) untuk jenis penggunaan konsumsi (39)");
}

// A bank's tables carry more columns than the forms read: here every table of
// the loan and collateral statements also carries every other one's columns,
// and both forms still end "done" with the same rows.
TEST_F(Form06Run, ColumnsSharedByTheJoinedTablesLeaveTheFiguresAlone) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // These first two runs give the baseline; they have to end before any table is altered.
  ASSERT_EQ(bank.Run("06").status, "done");
  ASSERT_EQ(bank.Run("06_1").status, "done");
  const std::string form061 =
      "SELECT kode_register_agunan, sandi_kantor, no_rekening, jenis_agunan, alamat_agunan, nilai_diagunkan, "
      "nilai_agunan_nominal, nilai_agunan_penilai, nilai_agunan_tgl_penilaian, nilai_yg_diperhtngkan_liq, "
      "nilai_yg_dperhtngkan_non_liq, ikatan_agunan_detail FROM " +
      bank.Table("lbi_2018_06_1");
  auto loans = Form06(bank);
  auto collateral = bank.Rows(form061);
  // Checked for size first, so that the comparison at the end cannot pass on two empty results.
  ASSERT_EQ(loans.size(), 3u);
  ASSERT_EQ(collateral.size(), 4u);

  // Each inner list holds the tables of one statement. kredit and app_kode_kantor are in both and
  // so receive the columns of both groups.
  const std::vector<std::vector<std::string>> statements = {
      {"kredit_history", "kredit", "nasabah", "app_kode_kantor", "sid_ref_sektor_ekonomi", "kre_kode_type"},
      {"kre_agunan_relasi", "kre_agunan", "kre_kode_jenis_agunan", "kredit", "app_kode_kantor"},
  };
  for (const auto& tables : statements) {
    for (const auto& t : tables) {
      for (const auto& other : tables) {
        if (other == t) continue;
        // Looks up the columns that `other` has and `t` still lacks. It is asked again for each
        // pair, since a column added from an earlier table would otherwise be added a second time
        // and fail. The new columns are empty TEXT: a column read without its table's alias
        // becomes ambiguous or turns up as NULL, and the run shows it.
        auto cols = bank.dbs.main->Query(
            "SELECT column_name FROM information_schema.columns o WHERE o.table_schema = ? AND o.table_name = ? AND "
            "NOT EXISTS (SELECT 1 FROM information_schema.columns c WHERE c.table_schema = o.table_schema AND "
            "c.table_name = ? AND c.column_name = o.column_name)",
            bank.dbs.main_name, other, t);
        ASSERT_TRUE(cols);
        for (const auto& c : *cols)
          bank.Exec("ALTER TABLE " + database::Quote(t) + " ADD COLUMN " + database::Quote(c[0].Text()) + " TEXT NULL");
      }
    }
  }
  auto p = bank.Run("06");
  ASSERT_EQ(p.status, "done") << p.message;
  p = bank.Run("06_1");
  ASSERT_EQ(p.status, "done") << p.message;
  // Compares every selected value of every row with the baseline, not just the number of rows.
  EXPECT_EQ(Form06(bank), loans);
  EXPECT_EQ(bank.Rows(form061), collateral);
}

// Neither CKPN database nor the newer debtor-group table: the run falls back to
// the core's own impairment flags and the older group table, and ends "done".
TEST_F(Form06Run, WithoutCkpnDatabaseAndNewerGroupTableFallsBackAndEndsDone) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // Removed before the first run, so the worker never sees either source in this bank.
  bank.Exec("DROP DATABASE " + database::Quote(bank.dbs.main_name + "_ckpn"));
  bank.Exec("DROP TABLE kre_kode_kelompok_debitur");
  auto p = bank.Run("06");
  ASSERT_EQ(p.status, "done") << p.message;
  auto rows = Form06(bank);
  ASSERT_EQ(rows.size(), 3u);
  // Both flags are the reverse of those in the run with the CKPN database, where KRD-001/A has 1
  // and KRD-002 has 2. That difference is what proves which source was read.
  EXPECT_EQ(rows["KRD-001/A"]["jenis_ckpn"], "2");  // no flag in the core's own table
  EXPECT_EQ(rows["KRD-002"]["jenis_ckpn"], "1");    // the core's own flag
}

TEST_F(Form06Run, FirstGenerationReadsTheSnapshotAndKeepsActiveLoansWithoutBalance) {
  // The same expectations hold for both places of the snapshot: the default one and a database
  // with the suffix _re, which the "re folder" method selects.
  for (bool re_folder : {false, true}) {
    demobank::LoanOptions lo;
    lo.gen2 = false;
    if (re_folder) lo.snapshot_db = "_re";
    LoanBank bank(lo);
    ASSERT_TRUE(bank.dbs.ok());
    bank.SetParam("LBI_VARIAN_PQA", "PQA Gen 1");
    if (re_folder) bank.SetParam("LBI_METODE_PERHITUNGAN", "re folder");
    auto p = bank.Run("06");
    EXPECT_EQ(p.status, "done") << p.message;
    auto rows = Form06(bank);
    // One row more than in the second generation: KRD-004 has a balance of zero but is still
    // reported.
    EXPECT_EQ(rows.size(), 4u) << "re folder " << re_folder;
    EXPECT_EQ(rows["KRD-004"]["kualitas"], "5");  // "dpk" is no code
    EXPECT_EQ(rows["KRD-004"]["baki_debet"], "0.00");
    EXPECT_EQ(rows["KRD-001/A"]["pbyad"], "400000.00");
    // No EIR parameter is set here, so the loan's own yearly rate is reported.
    EXPECT_EQ(rows["KRD-001/A"]["suku_bunga"], "14.00");
    EXPECT_EQ(rows["KRD-002"]["pend_bunga_ditguhkan"], "2000.00");
  }
}

TEST_F(Form06Run, FirstGenerationLeavesPaidOffLoansOutOnRequest) {
  demobank::LoanOptions lo;
  lo.gen2 = false;
  LoanBank bank(lo);
  ASSERT_TRUE(bank.dbs.ok());
  bank.SetParam("LBI_VARIAN_PQA", "PQA Gen 1");
  // The flag alone changes nothing. The first run still lists the loan, and only the parameter set
  // afterwards makes the form read the column.
  bank.Exec("UPDATE kredit SET flag_lunas = 1 WHERE no_rekening = 'KRD-004'");
  ASSERT_EQ(bank.Run("06").status, "done");
  EXPECT_EQ(Form06(bank).count("KRD-004"), 1u);
  bank.SetParam("APP_MEMBACA_KOLOM_FLAG_LUNAS", "Ya");
  // The second run replaces the result of the first, so the count falls from four rows to three.
  ASSERT_EQ(bank.Run("06").status, "done");
  auto rows = Form06(bank);
  EXPECT_EQ(rows.count("KRD-004"), 0u);
  EXPECT_EQ(rows.size(), 3u);
}

// The run whose audit entry failed ends "error" and leaves the previous result
// as it was: neither its rows nor its corrections replace it.
TEST_F(Form06Run, FailedAuditEntryEndsErrorAndKeepsThePreviousResult) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // A good run without the correction gives the result that must survive.
  ASSERT_EQ(bank.Run("06").status, "done");
  const std::string before = testsupport::TableSnapshot(*bank.dbs.main, bank.Table("lbi_2018_06"));
  // Makes sure the old rows differ from what the failing run would write; otherwise an unwanted
  // replacement would not show in the snapshot comparison.
  ASSERT_NE(Form06(bank)["KRD-001/A"]["jenis_penggunaan"], "39");
  bank.SetParam("LBI_MANIPULASI_JENIS_PENGGUNAAN_DAN_SEKTOR_EKONOMI", "YA");
  // A missing log table is made again on write: a view in its place cannot take rows.
  bank.Exec("DROP TABLE `" + bank.dbs.main_name + "_pelaporan`.sys_audit_adjustment");
  // The view occupies the name, so the table cannot be created again, and a view on a constant
  // takes no inserts. The audit write therefore has to fail.
  bank.Exec("CREATE VIEW `" + bank.dbs.main_name + "_pelaporan`.sys_audit_adjustment AS SELECT 1 AS x");
  auto p = bank.Run("06");
  EXPECT_EQ(p.status, "error");
  // The note names the office and product of the task, 001/K01. Only the task with a correction to
  // log is affected.
  EXPECT_NE(p.message.find("Selesai dengan 1 catatan kantor; kesalahan pertama 001/K01: audit Form 06: "),
            std::string::npos)
      << p.message;
  // The task's two entries go in one statement.
  EXPECT_NE(p.message.find("(1 statement gagal)"), std::string::npos) << p.message;
  EXPECT_EQ(testsupport::TableSnapshot(*bank.dbs.main, bank.Table("lbi_2018_06")), before);
  // A failed run must also clear away its work copies, not only leave the report table alone.
  EXPECT_EQ(testsupport::WorkCopiesLeft(*bank.dbs.main, bank.dbs.main_name + "_pelaporan"), std::vector<std::string>{});
}

TEST_F(Form06Run, ContractEndDateKeptUnderTheCoreAccountAcrossRecomputations) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // Makes the reported account differ from the core account, which is the case where a lookup by
  // the wrong one would lose the user's date.
  bank.SetParam("APP_SETTING_NO_REKENING_MENGACU_SLIK", "YA");
  ASSERT_EQ(bank.Run("06").status, "done");
  // The user corrects the date; the reported account is the SLIK number.
  bank.Exec("UPDATE " + bank.Table("lbi_2018_06") +
            " SET tanggal_akad_akhir = '2029-12-31' WHERE no_rekening_cbs = 'KRD-001/A'");
  // Confirms that the SLIK number really is the reported one; if it were still the core's number,
  // the test would prove nothing.
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06") + " WHERE no_rekening = 'KRD001AS'"), 1);
  ASSERT_EQ(bank.Run("06").status, "done");
  auto rows = Form06(bank);
  // The second run computes the row afresh but takes the end date from the existing result.
  // KRD-002, which nobody edited, keeps its computed date.
  EXPECT_EQ(rows["KRD-001/A"]["tanggal_akad_akhir"], "2029-12-31");
  EXPECT_EQ(rows["KRD-002"]["tanggal_akad_akhir"], "2022-04-01");
}

TEST_F(Form06Run, MalformedPeriodIsRefusedAtStart) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // The period has five digits where six are needed.
  auto r = bank.worker->StartHitung("06", "20241", testsupport::kFormPrefix);
  // The start may be refused by an error or by a false value; either counts, and nothing may have
  // been written.
  EXPECT_FALSE(r && *r);
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06")), 0);
}

// Both forms write on the run's insert lanes: a failed insert there ends the
// form "error" and leaves its previous rows in place.
TEST_F(Form06Run, FailedInsertEndsErrorWithTheCountOfFailedStatements) {
  // One entry for each form: its code, its table, a column its inserts need, and the text its
  // writer puts in front of an error.
  struct Case {
    const char* code;
    const char* table;
    const char* column;  // dropped, so the form's inserts fail
    const char* writer;
  };
  for (const Case& c : {Case{"06", "lbi_2018_06", "jenis_ckpn", "flushBatchForm06 error: "},
                        Case{"06_1", "lbi_2018_06_1", "ikatan_agunan_detail", "flushBatchForm061 error: "}}) {
    SCOPED_TRACE(c.code);
    LoanBank bank;
    ASSERT_TRUE(bank.dbs.ok());
    // Form 06 runs in both cases: it supplies the previous rows for the first and the loans that
    // 06_1 needs for the second.
    ASSERT_EQ(bank.Run("06").status, "done");
    // Form 06.1 has not run yet, so this row plays the part of its previous result; its survival
    // is what the last count checks.
    bank.Exec("INSERT INTO " + bank.Table("lbi_2018_06_1") + " (id) VALUES (77)");
    const int64_t before = bank.Count("SELECT COUNT(*) FROM " + bank.Table(c.table));
    // Dropped only now, because the good run of Form 06 above still needs its column.
    bank.Exec("ALTER TABLE " + bank.Table(c.table) + " DROP COLUMN " + c.column);
    auto p = bank.Run(c.code);
    EXPECT_EQ(p.status, "error");
    // Two office-and-product tasks have rows; each fails its one insert.
    EXPECT_NE(p.message.find("Selesai dengan 2 catatan kantor"), std::string::npos) << p.message;
    EXPECT_NE(p.message.find(c.writer), std::string::npos) << p.message;
    EXPECT_NE(p.message.find("(1 statement gagal)"), std::string::npos) << p.message;
    // Compares with the count taken before the failure, so neither a partly written nor an emptied
    // table passes.
    EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table(c.table)), before);
  }
}

TEST_F(Form06Run, StopWhileTasksWaitEndsStopped) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // The table lock belongs to the connection, so this one is held for the whole test and also has
  // to release the lock.
  auto conn = bank.dbs.main->Acquire();
  ASSERT_TRUE(conn);
  // A write lock makes the tasks wait as soon as they read kredit, which keeps the run from
  // finishing before the stop arrives.
  ASSERT_TRUE((*conn)->Exec("LOCK TABLES kredit WRITE"));
  auto r = bank.worker->StartHitung("06", "202401", testsupport::kLoanPrefix);
  ASSERT_TRUE(r && *r);
  // Let the tasks reach the locked loan master.
  for (int i = 0; i < 100 && bank.worker->GetProgress("06").message.find("Menghitung kantor") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The polling above waits about two seconds at most, 100 times 20 ms, and goes on even if the
  // message never came. The stop has to be given before the unlock; the other way round the tasks
  // could finish and end "done".
  bank.worker->Stop("06");
  ASSERT_TRUE((*conn)->Exec("UNLOCK TABLES"));
  // Comes after the unlock, since tasks blocked on the table could not end and the wait would
  // hang.
  bank.worker->Runner().WaitIdle();
  auto p = bank.worker->GetProgress("06");
  EXPECT_EQ(p.status, "stopped");
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06")), 0);
}

// One test reads the server's general log, so no other test switches it meanwhile.
TEST_F(Form06Run, JournalAggregatesOncePerRunAndInsertsOfFiveHundredRows) {
  // 1,250 is two full batches of 500 and a rest of 250, so both the batch size and the last,
  // partly filled batch are covered.
  auto owned = BulkBank(1250);
  LoanBank& bank = *owned;
  ASSERT_TRUE(bank.dbs.ok());
  // Two more products, so each office has five tasks.
  bank.Exec("INSERT INTO kre_produk (kode_produk, deskripsi_produk) VALUES ('K03', 'X'), ('K04', 'Y')");
  // Sends the general log to mysql.general_log, where it can be queried. Both settings are global
  // to the server.
  bank.Exec("SET GLOBAL log_output = 'TABLE'");
  bank.Exec("SET GLOBAL general_log = 1");
  auto p = bank.Run("06");
  // Turned off before the counting: the count queries contain the searched text themselves and
  // would otherwise be logged and found.
  bank.Exec("SET GLOBAL general_log = 0");
  EXPECT_EQ(p.status, "done") << p.message;
  // Counts the statements that join the given journal. The database name in the pattern keeps out
  // entries of other banks, since the log is not emptied first.
  auto count = [&](const std::string& journal) {
    return bank.Count("SELECT COUNT(*) FROM mysql.general_log WHERE command_type = 'Query' AND argument LIKE '%`" +
                      bank.dbs.main_name + "`.`" + journal + "` t JOIN%'");
  };
  // Offices 001, 002 and 101: one aggregate per journal for all of them.
  EXPECT_EQ(count("kre_accru_kyd"), 1);
  EXPECT_EQ(count("kre_accru_kyd_cad_restruk"), 1);
  EXPECT_EQ(count("ph_kredit_pyad"), 1);
  EXPECT_EQ(count("kretrans"), 1);
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%kre_kode_kelompok_debitur%' "
                       "AND argument LIKE '%" +
                       bank.dbs.main_name + "%'"),
            1);
  // 1,250 loans of one office and product: inserts of 500, 500 and 250; every
  // other task has fewer than 500 loans, one insert each.
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06") + " WHERE sandi_kantor = '101'"), 1250);
  // Each office and product with reported loans is one task. Office 101 is left out because its
  // task is the one with three inserts.
  const int64_t small_tasks = bank.Count(
      "SELECT COUNT(DISTINCT f.sandi_kantor, k.kode_produk) FROM " + bank.Table("lbi_2018_06") + " f JOIN `" +
      bank.dbs.main_name + "`.kredit k ON k.no_rekening = f.no_rekening_cbs WHERE f.sandi_kantor <> '101'");
  // The inserts go to the work copy, hence the __work name. A prepared statement is logged both
  // when prepared and when executed; counting only Query and Execute keeps it from counting twice.
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM mysql.general_log WHERE command_type IN ('Query', 'Execute') AND "
                       "argument LIKE 'INSERT INTO `" +
                       bank.dbs.main_name + "_pelaporan`.`202401_0_lbi_2018_06__work`%'"),
            3 + small_tasks);
}

// The rows of one office, by id, and in the collation's account order.
std::pair<std::string, std::string> OrderOfOffice(LoanBank& bank, const std::string& office) {
  // Joins the accounts of the office into one text in the given order. The order text becomes part
  // of the statement, so it has to be a column name; a failed query or a missing row gives "?".
  auto list = [&](const std::string& order) {
    auto row = bank.dbs.main->QueryRow("SELECT GROUP_CONCAT(no_rekening_cbs ORDER BY " + order + ") FROM " +
                                           bank.Table("lbi_2018_06") + " WHERE sandi_kantor = ?",
                                       office);
    return row && *row ? (**row)[0].Text() : std::string("?");
  };
  // The id order is the order in which the rows were inserted; the second list is sorted by the
  // database under the column's collation.
  return {list("id"), list("no_rekening_cbs")};
}

TEST_F(Form06Run, RowsFollowTheAccountCollationWithOneRowPerAccount) {
  // Few loans are enough here, and the joined list stays short: 40 accounts of 8 characters with
  // commas are 359 bytes, below MySQL's default limit of 1,024 for GROUP_CONCAT.
  auto owned = BulkBank(40);
  LoanBank& bank = *owned;
  ASSERT_TRUE(bank.dbs.ok());
  // Odd accounts in small letters: in byte order they would all come last.
  for (const char* t : {"kredit", "kredit_history"})
    bank.Exec(std::string("UPDATE ") + t +
              " SET no_rekening = LOWER(no_rekening) WHERE no_rekening LIKE 'G%' AND "
              "RIGHT(no_rekening, 1) IN ('1', '3', '5', '7', '9')");
  // A second history row of one account at the month end.
  auto cols = bank.dbs.main->QueryRow(
      "SELECT GROUP_CONCAT(COLUMN_NAME) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = "
      "'kredit_history' AND COLUMN_NAME <> 'id'",
      bank.dbs.main_name);
  ASSERT_TRUE(cols && *cols);
  // The same list serves both the INSERT and the SELECT, so the columns match whatever their
  // order. The id is left out so that the copy does not collide with the original's key.
  const std::string list = (**cols)[0].Text();
  bank.Exec("INSERT INTO kredit_history (" + list + ") SELECT " + list +
            " FROM kredit_history WHERE no_rekening = 'G0000002' AND tanggal = '2024-01-31'");

  auto p = bank.Run("06");
  ASSERT_EQ(p.status, "done") << p.message;
  // Still 40 rows, although the join now finds two history rows for G0000002.
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06") + " WHERE sandi_kantor = '101'"), 40);
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06") + " WHERE no_rekening_cbs = 'G0000002'"), 1);
  auto [by_id, by_account] = OrderOfOffice(bank, "101");
  EXPECT_EQ(by_id, by_account);
  // The two lists being equal would not show that the letters are mixed. This does: in byte order
  // g0000001 would come after all the accounts with a capital G.
  EXPECT_NE(by_id.find("G0000000,g0000001,G0000002"), std::string::npos) << by_id;
}

TEST_F(Form06Run, CollateralAfterForm06WithLossReductionAndAudit) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  // Turns on the raise of the nominal value to the pledged value, which is checked on AG-DEP-3.
  bank.SetParam("LBI_MANIPULASI_NILAI_AGUNAN", "YA");
  ASSERT_EQ(bank.Run("06").status, "done");
  auto p = bank.Run("06_1");
  EXPECT_EQ(p.status, "done") << p.message;
  auto rows = bank.Rows(
      "SELECT kode_register_agunan, sandi_kantor, no_rekening, jenis_agunan, alamat_agunan, nilai_diagunkan, "
      "nilai_agunan_nominal, nilai_agunan_penilai, nilai_agunan_tgl_penilaian, nilai_yg_diperhtngkan_liq, "
      "nilai_yg_dperhtngkan_non_liq, ikatan_agunan_detail FROM " +
      bank.Table("lbi_2018_06_1"));
  ASSERT_EQ(rows.size(), 4u);
  // The appraisal of 2020-05-01 is too old to prevent the reduction, so half of 80,000,000 counts.
  // The 31 months run from an earlier loss date than the 2022-04-01 that Form 06 reports for this
  // loan, which would give 22.
  EXPECT_EQ(rows["AG-TNH-2"], (Fields{{"kode_register_agunan", "AG-TNH-2"},
                                      {"sandi_kantor", "001"},
                                      {"no_rekening", "KRD002"},
                                      {"jenis_agunan", "202"},
                                      {"alamat_agunan", "Sukamaju Kel. Baru Sleman"},
                                      {"nilai_diagunkan", "80000000.00"},
                                      {"nilai_agunan_nominal", "80000000.00"},
                                      {"nilai_agunan_penilai", "2.00"},
                                      {"nilai_agunan_tgl_penilaian", "2020-05-01"},
                                      {"nilai_yg_diperhtngkan_liq", "0.00"},
                                      {"nilai_yg_dperhtngkan_non_liq", "40000000.00"},  // 31 months in loss: half
                                      {"ikatan_agunan_detail", "c"}}));
  EXPECT_EQ(rows["AG-KND-2"]["jenis_agunan"], "212");
  EXPECT_EQ(rows["AG-KND-2"]["alamat_agunan"], "Jl. Motor 5");
  EXPECT_EQ(rows["AG-KND-2"]["nilai_yg_dperhtngkan_non_liq"], "0.00");  // fiducia beyond 24 months
  // Code 101 is a liquid one, so the counted value is in the liquid column. The nominal value was
  // raised from 100 to 150, as the audit entry below shows.
  EXPECT_EQ(rows["AG-DEP-3"]["jenis_agunan"], "101");
  EXPECT_EQ(rows["AG-DEP-3"]["nilai_yg_diperhtngkan_liq"], "150.00");
  EXPECT_EQ(rows["AG-DEP-3"]["nilai_agunan_nominal"], "150.00");
  EXPECT_EQ(rows["AG-DEP-3"]["nilai_agunan_penilai"], "1.00");
  EXPECT_EQ(rows["AG-DEP-3"]["nilai_agunan_tgl_penilaian"], "2023-10-31");
  EXPECT_EQ(rows["AG-DEP-3"]["alamat_agunan"], "Deposito");
  EXPECT_EQ(rows["AG-Z-3"]["jenis_agunan"], "213");

  // Record and kind of adjustment together make the key, because one run logs both KOLEK_M and
  // MANIPULASI_NILAI entries. Form 06's own entries are kept out by the form code.
  auto audits = bank.Rows(
      "SELECT CONCAT(tipe_penyesuaian, ' ', record_id) AS k, field_name, nilai_awal, nilai_baru, "
      "keterangan, form_code, table_name FROM `" +
      bank.dbs.main_name + "_pelaporan`.sys_audit_adjustment WHERE form_code = '0601'");
  ASSERT_EQ(audits.size(), 3u);
  // The amounts are logged as plain numbers without decimals, unlike the report columns.
  EXPECT_EQ(audits["KOLEK_M rek:KRD002, ag:AG-TNH-2"]["nilai_awal"], "80000000");
  EXPECT_EQ(audits["KOLEK_M rek:KRD002, ag:AG-TNH-2"]["nilai_baru"], "40000000");
  EXPECT_EQ(audits["KOLEK_M rek:KRD002, ag:AG-TNH-2"]["keterangan"],
            "Penyesuaian jaminan diperhitungkan Kolek M (macet 31 bulan, ikatan c)");
  EXPECT_EQ(audits["KOLEK_M rek:KRD002, ag:AG-TNH-2"]["field_name"], "nilai_yg_diperhtngkan");
  EXPECT_EQ(audits["KOLEK_M rek:KRD002, ag:AG-KND-2"]["nilai_baru"], "0");
  Fields m = audits["MANIPULASI_NILAI rek:KRD003, ag:AG-DEP-3"];
  EXPECT_EQ(m["field_name"], "nilai_agunan_nominal");
  EXPECT_EQ(m["nilai_awal"], "100");
  EXPECT_EQ(m["nilai_baru"], "150");
  EXPECT_EQ(m["keterangan"], "Penyesuaian nilai agunan nominal dinaikkan menyamai nilai diagunkan (150)");
  EXPECT_EQ(m["table_name"], "lbi_2018_06_1");

  // Binding z left out on request.
  bank.SetParam("LBI_IKATAN_AGUNAN_Z", "tidak dilaporkan");
  // The code "061" runs the same form as "06_1". Form 06 need not run again, and only AG-Z-3 drops
  // out, leaving three of four rows.
  ASSERT_EQ(bank.Run("061").status, "done");
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06_1")), 3);
}

// The first generation's month-end snapshot is looked up by account: the form
// gives the bank's table the index it lacks (logged), and where the table
// cannot take one (a view here, as an account without ALTER) it reads the same
// rows without it.
TEST_F(Form06Run, CollateralOfTheFirstGenerationReadsTheSnapshotByAccount) {
  // The first generation with its snapshot in the _re database, the setup in which the form reads
  // kredit_240131 by account.
  demobank::LoanOptions lo;
  lo.gen2 = false;
  lo.snapshot_db = "_re";
  LoanBank bank(lo);
  ASSERT_TRUE(bank.dbs.ok());
  bank.SetParam("LBI_VARIAN_PQA", "PQA Gen 1");
  bank.SetParam("LBI_METODE_PERHITUNGAN", "RE Folder");
  const std::string re = bank.dbs.main_name + "_re";
  // The demo snapshot comes with an index on the account; dropping it brings about the state in
  // which the form has to add one.
  bank.Exec("ALTER TABLE " + database::Qualified(re, "kredit_240131") + " DROP INDEX idx_rek");
  // Counts only indexes that begin with no_rekening, since one that has it in a later place does
  // not serve a lookup by account.
  auto indexes = [&](const std::string& table) {
    return bank.Count("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + re +
                      "' AND TABLE_NAME = '" + table + "' AND SEQ_IN_INDEX = 1 AND COLUMN_NAME = 'no_rekening'");
  };
  ASSERT_EQ(indexes("kredit_240131"), 0);
  const std::string rows061 =
      "SELECT kode_register_agunan, sandi_kantor, no_rekening, jenis_agunan, nilai_diagunkan, "
      "nilai_yg_dperhtngkan_non_liq FROM " +
      bank.Table("lbi_2018_06_1");
  // Form 06 leaves the index question open for the run under test: the log is captured only from
  // here on, around 06_1.
  ASSERT_EQ(bank.Run("06").status, "done");

  std::string logs;
  logger::SetStderrForTest(&logs);
  auto p = bank.Run("06_1");
  // The logger holds a pointer to the local string, so it is reset before the first ASSERT, which
  // could leave the test early.
  logger::SetStderrForTest(nullptr);
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(indexes("kredit_240131"), 1);
  EXPECT_NE(logs.find("➕ [LAPBUL] index idx_ovra_snapshot_rek (`no_rekening`) ditambahkan pada " + re +
                      ".kredit_240131 untuk LAPBUL Form 06.1"),
            std::string::npos)
      << logs;
  // The rows read with the index in place are the measure for the run without it.
  const auto indexed = bank.Rows(rows061);
  ASSERT_EQ(indexed.size(), 4u);

  // The data moves to another name and a view takes over the old one: the form finds the same rows
  // under the same name, but a view cannot be given an index.
  bank.Exec("RENAME TABLE " + database::Qualified(re, "kredit_240131") + " TO " +
            database::Qualified(re, "kredit_240131_isi"));
  bank.Exec("CREATE VIEW " + database::Qualified(re, "kredit_240131") + " AS SELECT * FROM " +
            database::Qualified(re, "kredit_240131_isi"));
  // Emptied so that the next check sees the messages of the second run only.
  logs.clear();
  logger::SetStderrForTest(&logs);
  p = bank.Run("06_1");
  logger::SetStderrForTest(nullptr);
  // A failed index is a warning in the log and not an error of the form, because the index affects
  // speed and not the result.
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_NE(logs.find("⚠️ [LAPBUL] gagal menambah index idx_ovra_snapshot_rek pada kredit_240131"),
            std::string::npos)
      << logs;
  EXPECT_EQ(bank.Rows(rows061), indexed);
}

// Without a Form 06 run the collateral form has nothing to list and is
// refused; after a run that found no loans it ends "done" and empty.
TEST_F(Form06Run, CollateralWithoutForm06RowsEndsDoneAndEmpty) {
  LoanBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  auto refused = bank.worker->StartHitung("06_1", "202401", testsupport::kFormPrefix);
  // Fatal, because the next lines read the error, which exists only if the start was refused.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), ErrorKind::Conflict);
  EXPECT_NE(refused.error().Message().find("Form 06 laporan"), std::string::npos) << refused.error().Message();
  // Deleting the loans separates two cases that look alike in the table: Form 06 not run at all,
  // which is refused, and Form 06 run with no rows, which is accepted.
  ASSERT_TRUE(bank.dbs.main->Exec("DELETE FROM kredit"));
  ASSERT_EQ(bank.Run("06").status, "done");
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06")), 0);
  auto p = bank.Run("06_1");
  EXPECT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + bank.Table("lbi_2018_06_1")), 0);
}

}  // namespace
}  // namespace tarvik::service::lapbul
