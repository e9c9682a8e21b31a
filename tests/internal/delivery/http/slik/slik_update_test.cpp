// The SLIK update and default-data jobs through the job routes on a small demo
// bank: the corrections of a report's segment tables and the defaults written
// into the core-banking records, with their audit entries.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "internal/delivery/http/slik/slik_hitung_handler.h"
#include "internal/service/audit_service.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/update_data_worker.h"
#include "internal/service/slik/update_default_worker.h"
#include "internal/service/slik/worker_service.h"
#include "tests/internal/delivery/http/slik/slik_fixture.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/slik_compute.h"

namespace tarvik::testsupport {
namespace {

// Checks that shares which are rounded to whole percents still add up to 100. Three equal balances
// round to 33 + 33 + 33 = 99, and the missing point goes to the first. Balances 1 and 7 are 12.5%
// and 87.5%, which round up to 13 + 88 = 101, and the extra point comes off the larger share,
// giving 13 and 87. Balances that are all zero are shared as equal ones, so there is no division
// by a zero total.
TEST(ParipasuShares, RoundedSharesAddUpToHundred) {
  struct Case {
    std::vector<double> balances;
    // Expected percents in the order of the balances. A new case must sum to 100 here, as that is
    // the rule under test.
    std::vector<int> shares;
  } cases[] = {
      {{100, 100, 100}, {34, 33, 33}},
      {{0, 0, 0}, {34, 33, 33}},
      {{1, 2}, {33, 67}},
      {{1, 7}, {13, 87}},
      {{5, 5}, {50, 50}},
      {{2, 1, 1}, {50, 25, 25}},
  };
  // The message carries just the number of balances, so two failing cases of the same length are
  // told apart by the values gtest prints.
  for (const auto& c : cases)
    EXPECT_EQ(service::slik::UpdateDataWorker::ParipasuShares(c.balances), c.shares) << c.balances.size();
}

// Drives the jobs through a job server of its own, next to what SlikHttp sets up. A test writes
// rows straight into the report or core tables, starts a job with RunJob, and then reads the same
// tables and the audit table to see what the job left. The three member functions that take a flag
// are test bodies shared by two tests each, so that one set of expectations holds under two
// character set or collation settings.
class SlikUpdate : public SlikHttp {
 protected:
  // Builds the chain from the bottom up: demo data, audit table, worker service with its audit
  // service, handler, and last the server whose routes call the handler. The sessions come from
  // that server, so the two headers can be made only after it exists.
  void SetUp() override {
    SlikHttp::SetUp();
    // A skip or a fatal failure inside the base SetUp returns from that function alone. Without
    // this check the code below would go on and use a database that may not have been opened.
    if (IsSkipped() || HasFatalFailure()) return;
    auto& db = *dbs->main;
    // Tests below name generated rows directly, customers up to SN000007 and loans up to
    // SKR0000003, so smaller counts here could take away rows they rely on.
    ASSERT_TRUE(demobank::CreateSlikComputeData(db, {.loans = 40, .customers = 20}));
    audit = std::make_shared<service::AuditService>(dbs->main, dbs->main_name);
    // The audit table has to exist before any job has run: one test puts a trigger on it first,
    // and Audits reads it by name.
    ASSERT_TRUE(audit->EnsureTable());
    // The params object is shared with the service, which is why a test can change params->values
    // after SetUp and have the next job work by the new setting.
    worker = service::slik::NewWorkerService(nullptr, nullptr, params, ctx);
    worker->SetAuditService(audit);
    hitung = std::make_shared<http::slik::SlikHitungHandler>(worker);
    // The handler registers on the root routes, the second argument, because RunJob's paths are
    // written out in full from /api/slik on.
    hserver = std::make_unique<TestServer>([this](http::Routes&, http::Routes& root) { hitung->RegisterRoutes(root); });
    // The last argument sets the role: a session with 1 may start the default-data job, one with 2
    // is answered 403, as DefaultDataIsForAdministratorsOnly checks.
    admin = TestServer::Auth(hserver->Sessions()->Create("1", "admin", 1));
    user = TestServer::Auth(hserver->Sessions()->Create("7", "ana", 2));
  }
  // Jobs run in the background, and a test that an ASSERT ends early may leave one running, so it
  // is waited for before the server goes. The worker is null when SetUp returned early; resetting
  // an empty server pointer does nothing.
  void TearDown() override {
    if (worker) worker->WaitIdle();
    hserver.reset();
  }

  // Starts a job over HTTP, waits until the service is idle and returns the progress JSON, where a
  // job that went well has status "done". The POST only says that the job was accepted, so the
  // wait must come before any table is read. Period and prefix are fixed to the January report; a
  // test on another report needs its own call, as the paid-off one has.
  nlohmann::json RunJob(const std::string& kode, const http::Headers& who) {
    auto r = hserver->Post("/api/slik/hitung/" + kode + "/hitung?periode=202401&prefixTable=202401_0", "", who);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["success"], true) << r.body;
    worker->WaitIdle();
    return hserver->Get("/api/slik/hitung/" + kode + "/progress", who).Json();
  }
  // ASSERT_TRUE returns from this helper, not from the test that called it. A failed statement
  // marks the test as failed, but the statements after it still run, so the first error in the
  // output is the one to read.
  void Exec(const std::string& sql) { ASSERT_TRUE(dbs->main->Exec(sql)) << sql; }
  // Counts the entries of one type written so far, over all jobs the test has run. The extra
  // condition is pasted in as it stands, so it must begin with " AND".
  int64_t Audits(const std::string& tipe, const std::string& extra = "") {
    return Scalar("SELECT COUNT(*) FROM `" + Pelaporan() + "`.sys_audit_adjustment WHERE tipe_penyesuaian = '" + tipe +
                  "'" + extra);
  }
  // Every row of every segment table of the January report, as text.
  std::string Snapshot() {
    // Rows are taken in id order, ids included, so a row that was deleted and written again with
    // the same values would still show as a difference.
    std::string out;
    for (const char* seg :
         {"slik_a01", "slik_d01", "slik_d02", "slik_f01", "slik_f06", "slik_p01", "slik_k01", "slik_m01"}) {
      auto rows = dbs->main->Query("SELECT * FROM " + Table("202401_0", seg) + " ORDER BY id");
      EXPECT_TRUE(rows);
      // The function returns a string, so it can't use ASSERT here. A table that could not be read
      // is left out of the text, with the test already marked as failed by the line above.
      if (!rows) continue;
      for (const auto& r : *rows) {
        out += seg;
        for (size_t i = 0; i < r.ColumnNames().size(); ++i) out += "|" + r[i].Text();
        out += "\n";
      }
    }
    return out;
  }

  // The argument turns the core tables to latin1 before anything else is done; both runs must meet
  // the same expectations.
  void CorrectionsOfAReport(bool latin1_core);
  void SpecialLoanPasses(bool latin1_core);
  // With no_pad true the key columns get a collation in which 'C7' and 'C7 ' differ; with false
  // they keep the collation of the template tables.
  void KeyJoinsAsTrimmedComparisons(bool no_pad);

  std::shared_ptr<service::AuditService> audit;
  std::shared_ptr<service::slik::WorkerService> worker;
  std::shared_ptr<http::slik::SlikHitungHandler> hitung;
  std::unique_ptr<TestServer> hserver;
  http::Headers admin, user;
};

// The corrections of a report, on the bank as generated and on one whose core
// tables are latin1 (the report's keys then meet the office table in its set).
void SlikUpdate::CorrectionsOfAReport(bool latin1_core) {
  if (latin1_core) {
    // The conversion comes before the rows are written and the job runs, so that the report's keys
    // meet the converted tables throughout.
    ASSERT_TRUE(demobank::ConvertCoreToLatin1(*dbs->main, dbs->main_name));
  }
  // Emptied so that the counts below hold nothing but the rows inserted here. The later checks
  // order by id, which follows the order of insertion.
  for (const char* seg :
       {"slik_a01", "slik_d01", "slik_d02", "slik_f01", "slik_f06", "slik_p01", "slik_k01", "slik_m01"})
    Exec("TRUNCATE TABLE " + Table("202401_0", seg));
  // The codes form a chain: 003 becomes 004, and 004 is itself a code that becomes 005. A
  // translation that ran over its own result would carry C1 on to 005. The third office is stored
  // as K0A and used below as k0a, to check that case makes no difference.
  Exec(
      "INSERT IGNORE INTO app_kode_kantor (kode_kantor, nama_kantor, sandi_cabang) VALUES ('003', 'KAS A', '004'), "
      "('004', 'KAS B', '005'), ('K0A', 'KAS C', 'K0B')");
  // C9 is left out on purpose: the facility R9 below belongs to it and so has no debtor.
  Exec("INSERT INTO " + Table("202401_0", "slik_d01") +
       " (cif, nik, status_perkawinan_debitur, operasi_data, kode_kantor_cabang) VALUES ('C1', '1', '2', 'U', '003'), "
       "('C2', '2', '2', 'U', '004'), ('C3', '3', '2', 'U', 'k0a')");
  // R1, R2 and R3 have equal balances and share one collateral, which makes their shares 34, 33
  // and 33. R4 and R5 are there to keep C2 and C3 in the report, because a debtor without a
  // facility would be removed before its office code could be checked.
  Exec("INSERT INTO " + Table("202401_0", "slik_f01") +
       " (no_rekening, cif, baki_debet, plafon, plafon_awal, kode_kondisi, operasi_data, kode_kolektibilitas, "
       "tanggal_akad_awal) VALUES ('R1', 'C1', 1000, 5000, 5000, '00', 'U', '1', '2020-01-01'), ('R2', 'C1', 1000, "
       "5000, 5000, '00', 'U', '1', '2020-01-01'), ('R3', 'C1', 1000, 5000, 5000, '00', 'U', '1', '2020-01-01'), "
       "('R9', 'C9', 0, 700, 700, '00', 'U', '1', '2020-01-01'), ('R4', 'C2', 1000, 5000, 5000, '00', 'U', '1', "
       "'2020-01-01'), ('R5', 'C3', 1000, 5000, 5000, '00', 'U', '1', '2020-01-01')");
  // The register code goes in as REG-1 and is looked up as REG1 after the job, so the cleaning of
  // the code is checked along with the shares. REG9 hangs on R9 and must go with it.
  Exec("INSERT INTO " + Table("202401_0", "slik_a01") +
       " (kode_register_agunan, no_rekening, cif, operasi_data) VALUES ('REG-1', 'R1', 'C1', 'U'), ('REG-1', 'R2', "
       "'C1', 'U'), ('REG-1', 'R3', 'C1', 'U'), ('REG9', 'R9', 'C9', 'U')");
  Exec("INSERT INTO " + Table("202401_0", "slik_p01") +
       " (no_identitas_penjamin, no_rekening, cif, operasi_data) VALUES ('P1', 'R1', 'C1', 'U'), ('P9', 'R9', 'C9', "
       "'U')");
  // With this setting the job makes plafon follow baki_debet. R1 goes from 5000 to 1000, which the
  // check that no plafon differs from its balance relies on.
  params->values["SLK_SETTING_PALFOND"] = "BAKI_DEBET";

  auto p = RunJob("UpdateData", user);
  ASSERT_EQ(p["status"], "done") << p.dump();
  const std::string a01 = Table("202401_0", "slik_a01"), f01 = Table("202401_0", "slik_f01");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CAST(prosentase_paripasu AS SIGNED) ORDER BY id) FROM " + a01 +
                 " WHERE kode_register_agunan = 'REG1'"),
            "34,33,33");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + a01 + " WHERE kode_register_agunan = 'REG1' AND status_paripasu = 'Y'"),
            3);
  EXPECT_EQ(Audits("AUTO_BALANCE_PARIPASU"), 3);
  EXPECT_EQ(Audits("AUTO_BALANCE_PARIPASU",
                   " AND nilai_baru = '34' AND keterangan = 'Distribusi paripasu agunan "
                   "REG1 rekening R1 (34%)'"),
            1);
  // The zero-balance facility without a debtor goes, and its collateral and guarantor with it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'R9'"), 0);
  // The entry keeps what the deleted row held, its customer and balance, since the row itself can
  // no longer be read.
  EXPECT_EQ(Audits("CLEANUP_FASILITAS_TANPA_DEBITUR", " AND record_id = 'R9' AND nilai_awal = 'CIF:C9, BakiDebet:0'"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + a01 + " WHERE no_rekening = 'R9'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_p01") + " WHERE no_rekening = 'R9'"), 0);
  // For an orphan the entry names the missing parent key, here the account R9, and not the
  // collateral REG9 or the guarantor P9. The form code tells the two entries apart.
  EXPECT_EQ(Audits("CLEANUP_ORPHAN", " AND record_id = 'R9' AND form_code IN ('A01', 'P01')"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE plafon <> baki_debet"), 0);
  // Offices 003 -> 004 and 004 -> 005: each row translated once, chains
  // included; a code is compared as the office table compares it (case aside).
  const std::string d01 = Table("202401_0", "slik_d01");
  // Gives the codes as one text, such as C1:004,C2:005,C3:K0B, so that one comparison covers the
  // three debtors.
  auto offices = [&] {
    return Text("SELECT GROUP_CONCAT(CONCAT(cif, ':', kode_kantor_cabang) ORDER BY cif) FROM " + d01);
  };
  EXPECT_EQ(offices(), "C1:004,C2:005,C3:K0B");

  // A second run over a corrected report must change nothing. The office codes are the hard part:
  // C1 now holds 004, which the office table would send on to 005, so the value alone can't show
  // whether it has been translated. The job has to remember that, and the check further down shows
  // that it does so in slik_kode_cabang.
  const std::string first = Snapshot();
  p = RunJob("UpdateData", user);
  ASSERT_EQ(p["status"], "done") << p.dump();
  EXPECT_EQ(offices(), "C1:004,C2:005,C3:K0B");
  EXPECT_EQ(Snapshot(), first);

  // Rows written anew after the computation emptied the table are translated again, once.
  Exec("DELETE FROM " + Table("202401_0", "slik_kode_cabang") + " WHERE tabel = 'slik_d01'");
  // The raw codes are put back together with clearing the record of translated rows. Clearing the
  // record alone would leave C1 with 004, which can't be told from an office 004 that was not yet
  // translated.
  Exec("UPDATE " + d01 + " SET kode_kantor_cabang = CASE cif WHEN 'C1' THEN '003' WHEN 'C2' THEN '004' ELSE 'k0a' END");
  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  EXPECT_EQ(offices(), "C1:004,C2:005,C3:K0B");
}

TEST_F(SlikUpdate, CorrectsSharesCleansOrphansAndIsStableOnASecondRun) { CorrectionsOfAReport(false); }
TEST_F(SlikUpdate, CorrectsTheSameOnALatin1Core) { CorrectionsOfAReport(true); }

// A parent key met two or three times, padded or not, in a column indexed as
// the job indexes it, keeps every row that hangs on it; only the rows without a
// parent go, each with its one entry.
TEST_F(SlikUpdate, OrphanRulesKeepRowsWhoseParentKeyRepeats) {
  // Describes how a segment hangs on its parent. In D01, D02 and K01 the naming column is the key
  // itself, and the code below treats those tables apart by comparing ident with key.
  struct Seg {
    const char *name, *form, *ident, *key;  // ident names the row; key points to its parent
  } segs[] = {{"slik_f01", "F01", "no_rekening", "cif"},
              {"slik_f06", "F06", "no_rekening", "cif"},
              {"slik_d01", "D01", "cif", "cif"},
              {"slik_d02", "D02", "cif", "cif"},
              {"slik_k01", "K01", "cif", "cif"},
              {"slik_m01", "M01", "no_identitas", "cif"},
              {"slik_a01", "A01", "kode_register_agunan", "no_rekening"},
              {"slik_p01", "P01", "no_identitas_penjamin", "no_rekening"}};
  // One row to insert and what must become of it. A row with kept false is expected to be gone
  // after the job and to have left one audit entry. Some go in a chain: Z4 is removed for want of
  // a debtor, and the collateral G8 on Z4 goes after it.
  struct Row {
    const char* seg;
    const char* ident;
    // Where the naming column is also the key, the insert writes ident alone while the check
    // afterwards compares both, so key must repeat ident, blanks included.
    const char* key;
    int balance;  // F01 only
    bool kept;
    // clang-format off
  } rows[] = {
      // Facilities: a debtor with two, with three (one padded), with one in F01 and two in F06.
      {"slik_f01", "R21", "SLIK2", 100, true},
      {"slik_f01", "R22", "SLIK2", 100, true},
      {"slik_f01", "R31", "SLIK3", 100, true},
      {"slik_f01", "R32", " SLIK3 ", 100, true},
      {"slik_f01", "R33", "SLIK3", 100, true},
      {"slik_f01", "RP1", " PAD2 ", 100, true},
      {"slik_f01", "RP2", "PAD2", 100, true},
      {"slik_f01", "RB1", "BOTH", 100, true},
      {"slik_f01", "RE1", "ENT2", 100, true},
      {"slik_f01", "RE2", "ENT2", 100, true},
      {"slik_f06", "RB6", "BOTH", 0, true},
      {"slik_f06", "RB7", " BOTH", 0, true},
      {"slik_f06", "RF1", "F06ONLY", 0, true},
      {"slik_f06", "RF2", "F06ONLY", 0, true},
      // Zero balance: kept while a debtor (padded or not, D01 or D02) holds the customer.
      {"slik_f01", "Z1", "SLIK2", 0, true},
      {"slik_f01", "Z2", " PAD2", 0, true},
      {"slik_f01", "Z3", "ENT2", 0, true},
      {"slik_f01", "Z4", "NOBODY", 0, false},
      {"slik_f01", "Z5", "NOBODY", 0, false},
      // Debtors.
      {"slik_d01", "SLIK2", "SLIK2", 0, true},
      {"slik_d01", " SLIK3", " SLIK3", 0, true},
      {"slik_d01", " PAD2", " PAD2", 0, true},
      {"slik_d01", "BOTH", "BOTH", 0, true},
      {"slik_d01", "F06ONLY", "F06ONLY", 0, true},
      {"slik_d01", "NOFAC", "NOFAC", 0, false},
      {"slik_d01", " NOFAC2 ", " NOFAC2 ", 0, false},
      {"slik_d02", "ENT2", "ENT2", 0, true},
      {"slik_d02", "ENTX", "ENTX", 0, false},
      // Financial statements and owners: kept by a debtor, gone with it.
      {"slik_k01", "SLIK2", "SLIK2", 0, true},
      {"slik_k01", "ENT2", "ENT2", 0, true},
      {"slik_k01", " PAD2 ", " PAD2 ", 0, true},
      {"slik_k01", "GONE", "GONE", 0, false},
      {"slik_k01", "ENTX", "ENTX", 0, false},
      {"slik_m01", "M1", "ENT2", 0, true},
      {"slik_m01", "M2", "ENT2", 0, true},
      {"slik_m01", "M3", "SLIK3", 0, true},
      {"slik_m01", "M4", "NOFAC", 0, false},
      {"slik_m01", "M5", "NOFAC", 0, false},
      {"slik_m01", "M6", "NONE", 0, false},
      // Collateral and guarantors: kept by an F01 or F06 account, gone with it.
      {"slik_a01", "G1", "R21", 0, true},
      {"slik_a01", "G2", "R21", 0, true},
      {"slik_a01", "G3", " R21 ", 0, true},
      {"slik_a01", "G4", "RB6", 0, true},
      {"slik_a01", "G5", " RB6", 0, true},
      {"slik_a01", "G6", "R99", 0, false},
      {"slik_a01", "G7", "R99", 0, false},
      {"slik_a01", "G8", "Z4", 0, false},
      {"slik_p01", "P1", "R31", 0, true},
      {"slik_p01", "P2", "R31", 0, true},
      {"slik_p01", "P3", "R31 ", 0, true},
      {"slik_p01", "P4", "RF1", 0, true},
      {"slik_p01", "P5", "RX", 0, false},
      {"slik_p01", "P6", "Z5", 0, false},
  };
  // clang-format on
  auto seg_of = [&](const std::string& name) -> const Seg& {
    // A name that matches no segment falls back to F01, so the seg of a new row must be spelled as
    // in segs.
    const Seg* found = &segs[0];
    for (const auto& s : segs)
      if (name == s.name) found = &s;
    return *found;
  };
  // The ident and key comparison skips the tables whose key names the row. For the others the
  // index gets the name the job uses, idx_upd_ and the column, and IF NOT EXISTS leaves an index
  // of that name alone.
  for (const auto& s : segs) {
    Exec("TRUNCATE TABLE " + Table("202401_0", s.name));
    // The parents' keys indexed as the job indexes them; the key sets are built from these columns.
    if (std::string(s.ident) != s.key)
      Exec("ALTER TABLE " + Table("202401_0", s.name) + " ADD INDEX IF NOT EXISTS `idx_upd_" + s.key + "` (`" + s.key +
           "`)");
  }
  // A multiset, because some entries are equal: G6 and G7 both hang on R99 and each gives
  // CLEANUP_ORPHAN:A01:R99. A plain set would hide an entry that is missing or written twice.
  std::multiset<std::string> expected;  // tipe:form:record of the entries
  for (const auto& r : rows) {
    const Seg& s = seg_of(r.seg);
    const std::string t = Table("202401_0", r.seg);
    // True when the key is a column apart from the naming one, which decides below whether two
    // columns are inserted or one.
    const bool own_key = std::string(s.ident) != s.key;
    // F01 alone gets a balance, since a facility without a debtor is removed only when its balance
    // is zero.
    auto st = std::string(r.seg) == "slik_f01"
                  ? dbs->main->Exec("INSERT INTO " + t + " (no_rekening, cif, baki_debet) VALUES (?, ?, ?)", r.ident,
                                    r.key, int64_t{r.balance})
              : own_key ? dbs->main->Exec("INSERT INTO " + t + " (`" + s.ident + "`, `" + s.key + "`) VALUES (?, ?)",
                                          r.ident, r.key)
                        : dbs->main->Exec("INSERT INTO " + t + " (`" + s.ident + "`) VALUES (?)", r.ident);
    ASSERT_TRUE(st) << r.seg << " " << r.ident;
    if (r.kept) continue;
    // Facilities are logged under their account number and the other segments under the parent
    // key. Z4 gives CLEANUP_FASILITAS_TANPA_DEBITUR:F01:Z4, while its collateral G8 gives
    // CLEANUP_ORPHAN:A01:Z4. The key is kept with its blanks, so " NOFAC2 " must be logged with
    // them.
    expected.insert(std::string(s.form) == "F01" ? "CLEANUP_FASILITAS_TANPA_DEBITUR:F01:" + std::string(r.ident)
                                                 : "CLEANUP_ORPHAN:" + std::string(s.form) + ":" + r.key);
  }

  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  for (const auto& r : rows) {
    const Seg& s = seg_of(r.seg);
    // BINARY compares byte by byte. An ordinary comparison in these columns ignores case and
    // trailing blanks and would miss a key that the job had trimmed. A count of exactly 1 also
    // catches a row that was doubled.
    auto n = dbs->main->QueryRow("SELECT COUNT(*) FROM " + Table("202401_0", r.seg) + " WHERE BINARY `" + s.ident +
                                     "` = ? AND BINARY `" + s.key + "` = ?",
                                 r.ident, r.key);
    // Two things are checked: that the query ran, and that it gave a row.
    ASSERT_TRUE(n && *n) << r.seg;
    EXPECT_EQ((**n)[0].AsInt(), r.kept ? 1 : 0) << r.seg << " " << r.ident << " '" << r.key << "'";
  }
  std::multiset<std::string> logged;
  auto entries = dbs->main->Query("SELECT tipe_penyesuaian, form_code, record_id FROM `" + Pelaporan() +
                                  "`.sys_audit_adjustment WHERE tipe_penyesuaian IN ('CLEANUP_ORPHAN', "
                                  "'CLEANUP_FASILITAS_TANPA_DEBITUR')");
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) logged.insert(e[0].Text() + ":" + e[1].Text() + ":" + e[2].Text());
  EXPECT_EQ(logged, expected);
}

// An account listed twice under one register code (the column compares
// without case), in a collateral table without the code-and-account key, takes
// the share computed last for it, on both of its rows.
TEST_F(SlikUpdate, SharedCollateralListedTwiceForAnAccountTakesItsLastShare) {
  for (const char* seg : {"slik_a01", "slik_d01", "slik_f01", "slik_f06"})
    Exec("TRUNCATE TABLE " + Table("202401_0", seg));
  // The unique key on code and account compares without case too, so it would refuse reg7 with r1
  // as a second REG7 with R1.
  Exec("ALTER TABLE " + Table("202401_0", "slik_a01") + " DROP INDEX `uk_slik_a01`");
  Exec("INSERT INTO " + Table("202401_0", "slik_d01") + " (cif, nik) VALUES ('C1', '1')");
  Exec("INSERT INTO " + Table("202401_0", "slik_f01") +
       " (no_rekening, cif, baki_debet, kode_kolektibilitas) VALUES ('R1', 'C1', 1000, '1'), ('R2', 'C1', 1000, '1')");
  // Three rows for two accounts: the job sees three balances of 1000 and shares them as 34, 33 and
  // 33.
  Exec("INSERT INTO " + Table("202401_0", "slik_a01") +
       " (kode_register_agunan, no_rekening, cif) VALUES ('REG7', 'R1', 'C1'), ('REG7', 'R2', 'C1'), ('reg7', 'r1', "
       "'C1')");
  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  // Computed 34, 33, 33 in reading order; the later pair for R1 gives both of its rows 33.
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(no_rekening, ':', CAST(prosentase_paripasu AS SIGNED), status_paripasu) "
                 "ORDER BY id) FROM " +
                 Table("202401_0", "slik_a01")),
            "R1:33Y,R2:33Y,r1:33Y");
  // Three entries, one for each computed share, although R1's first share of 34 is no longer found
  // in the table.
  EXPECT_EQ(Audits("AUTO_BALANCE_PARIPASU"), 3);
}

// A register code whose marked shares still sum over 100 takes the excess off
// its largest share; unmarked shares and sums within 100 stay.
TEST_F(SlikUpdate, SharesOverAHundredLoseTheirExcess) {
  // The share as stored before the job and as expected after it. Status Y marks a share that
  // counts towards the sum of its code.
  struct Case {
    const char *reg, *status;
    int share, want;
  };
  // clang-format off
  const Case cases[] = {
      {"OVR1", "Y", 150, 100},
      {"OVR2", "Y", 250, 100},
      {"OVR3", "Y", 100, 100},
      {"OVR4", "Y", 40, 40},
      {"OVR5", "N", 150, 150},
  };
  // clang-format on
  for (const char* seg : {"slik_a01", "slik_d01", "slik_f01", "slik_f06"})
    Exec("TRUNCATE TABLE " + Table("202401_0", seg));
  Exec("INSERT INTO " + Table("202401_0", "slik_d01") + " (cif, nik) VALUES ('C1', '1')");
  // Each code has one account of its own, so the sum of a code is just its one share. OVR1 at 150
  // loses 50 and OVR2 at 250 loses 150, while 100 and 40 are within the limit and OVR5 is not
  // marked.
  for (const auto& c : cases) {
    const std::string rek = std::string("R") + c.reg;
    Exec("INSERT INTO " + Table("202401_0", "slik_f01") +
         " (no_rekening, cif, baki_debet, kode_kolektibilitas) VALUES ('" + rek + "', 'C1', 1000, '1')");
    Exec("INSERT INTO " + Table("202401_0", "slik_a01") +
         " (kode_register_agunan, no_rekening, cif, status_paripasu, prosentase_paripasu) VALUES ('" + c.reg + "', '" +
         rek + "', 'C1', '" + c.status + "', " + std::to_string(c.share) + ")");
  }
  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  for (const auto& c : cases)
    EXPECT_EQ(Scalar("SELECT CAST(prosentase_paripasu AS SIGNED) FROM " + Table("202401_0", "slik_a01") +
                     " WHERE kode_register_agunan = '" + c.reg + "'"),
              c.want)
        << c.reg;
}

// A bad-debt date after the report's month end, 2024-01-31, is replaced. M1 has 2024-03-01 and
// takes 2023-05-05 from M2, another account of the same debtor. M3 finds no such date, since M4's
// is late as well, and falls back to the month end.
TEST_F(SlikUpdate, LateBadDebtDateTakesTheDebtorsOtherDate) {
  const std::string f01 = Table("202401_0", "slik_f01");
  Exec("TRUNCATE TABLE " + f01);
  Exec("INSERT INTO " + Table("202401_0", "slik_d01") + " (cif, operasi_data) VALUES ('C5', 'U'), ('C6', 'U')");
  // M4 carries a tanggal_kondisi of 2023-07-07, yet must not end up with it: by the time M4 is
  // corrected, M3 already offers a usable date.
  Exec("INSERT INTO " + f01 +
       " (no_rekening, cif, baki_debet, kode_kolektibilitas, tanggal_macet, tanggal_kondisi, kode_kondisi) VALUES "
       "('M1', 'C5', 10, '5', '2024-03-01', NULL, '00'), ('M2', 'C5', 10, '5', '2023-05-05', NULL, '00'), "
       "('M3', 'C6', 10, '5', '2024-04-01', NULL, '00'), ('M4', 'C6', 10, '5', '2024-05-01', '2023-07-07', '00')");
  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  EXPECT_EQ(Text("SELECT tanggal_macet FROM " + f01 + " WHERE no_rekening = 'M1'"), "2023-05-05");
  EXPECT_EQ(Text("SELECT tanggal_macet FROM " + f01 + " WHERE no_rekening = 'M3'"), "2024-01-31");
  // Accounts are corrected in turn: M3, corrected first, lends its new date to M4.
  EXPECT_EQ(Text("SELECT tanggal_macet FROM " + f01 + " WHERE no_rekening = 'M4'"), "2024-01-31");
  // M1, M3 and M4 are corrected; M2 was in order and gets no entry.
  EXPECT_EQ(Audits("KOREKSI_TANGGAL_MACET"), 3);
  EXPECT_EQ(Audits("KOREKSI_TANGGAL_MACET", " AND record_id = 'M1' AND nilai_awal = '2024-03-01'"), 1);
}

// The regulator added a debtor field this month: last month's report has no
// such column, and a debtor whose new field is empty and whose other fields
// are as they were is unchanged.
TEST_F(SlikUpdate, UnchangedDebtorsAreFoundWhenLastMonthLacksANewField) {
  // The job compares the report with that of the month before, 202312_0, so both tables are filled
  // here with the same four customers.
  const std::string d01 = Table("202401_0", "slik_d01"), prev = Table("202312_0", "slik_d01");
  for (const std::string& t : {d01, prev, Table("202401_0", "slik_f01")}) Exec("TRUNCATE TABLE " + t);
  Exec("ALTER TABLE " + prev + " DROP COLUMN `alamat_email`");
  // Unmarried debtors, as the step's own corrections leave them.
  const std::string same = "status_perkawinan_debitur, nama_pasangan, perjanjian_pisah_harta";
  // The spouse name and the property agreement are blank in both months. The job's own corrections
  // blank them for a debtor without a spouse's number, and a value there would make the months
  // differ for a reason this test is not about.
  Exec("INSERT INTO " + prev + " (cif, nik, nama_lengkap, " + same +
       ", operasi_data) VALUES "
       "('C1', '1', 'ANI', '1', '', '', 'C'), ('C2', '2', 'BUDI', '1', '', '', 'C'), "
       "('C3', '3', 'CICI', '1', '', '', 'C'), ('C4', '4', 'DEDI', '1', '', '', 'C')");
  // C1 has the new field NULL and C4 has it blank, and both count as empty. C2 has it filled, and
  // C3 has the new field empty but another nik, 33 instead of 3.
  Exec("INSERT INTO " + d01 + " (cif, nik, nama_lengkap, alamat_email, " + same +
       ", operasi_data) VALUES "
       "('C1', '1', 'ANI', NULL, '1', '', '', 'U'), ('C2', '2', 'BUDI', 'budi@contoh.id', '1', '', '', 'U'), "
       "('C3', '33', 'CICI', NULL, '1', '', '', 'U'), ('C4', '4', 'DEDI', '', '1', '', '', 'U')");
  // A facility for each of the four debtors, or the orphan cleanup would remove them before their
  // mark could be read.
  Exec("INSERT INTO " + Table("202401_0", "slik_f01") +
       " (no_rekening, cif, baki_debet, kode_kolektibilitas) VALUES "
       "('R1', 'C1', 1000, '1'), ('R2', 'C2', 1000, '1'), ('R3', 'C3', 1000, '1'), ('R4', 'C4', 1000, '1')");
  auto p = RunJob("UpdateData", user);
  ASSERT_EQ(p["status"], "done") << p.dump();
  auto op = [&](const char* cif) { return Text("SELECT operasi_data FROM " + d01 + " WHERE cif = '" + cif + "'"); };
  // N is the mark for an unchanged debtor. For the two changed ones the test asks merely that they
  // do not have it, and leaves open which mark they get.
  EXPECT_EQ(op("C1"), "N");
  EXPECT_EQ(op("C4"), "N");
  EXPECT_NE(op("C2"), "N");  // the new field filled
  EXPECT_NE(op("C3"), "N");  // another field changed
}

TEST_F(SlikUpdate, DefaultDataIsForAdministratorsOnly) {
  // The refused start must also leave no job behind, so the progress is read afterwards and has to
  // be idle. It is asked for in lower case while the start used mixed case.
  auto r = hserver->Post("/api/slik/hitung/UpdateDefault/hitung?periode=202401&prefixTable=202401_0", "", user);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator");
  EXPECT_EQ(hserver->Get("/api/slik/hitung/updatedefault/progress", user).Json()["status"], "idle");
}

TEST_F(SlikUpdate, DefaultDataFillsAndAuditsEveryRecord) {
  // Real core systems spell the marital status out in full.
  Exec("ALTER TABLE nasabah MODIFY status_marital VARCHAR(30)");
  // The sector column and its reference table may be lacking in the demo bank, so both are added
  // here, with one reference from PERDAGANGAN to 471000.
  Exec("ALTER TABLE kredit ADD COLUMN IF NOT EXISTS sektor_ekonomi VARCHAR(30)");
  Exec("CREATE TABLE IF NOT EXISTS sid_ref_sektor_ekonomi (desc1 VARCHAR(30), kode_slik VARCHAR(10))");
  Exec("INSERT INTO sid_ref_sektor_ekonomi (desc1, kode_slik) VALUES ('PERDAGANGAN', '471000')");
  // Blanks the fields for all customers, so that the number of entries can be compared with the
  // number of customers. Three customers then get one marital status each: Janda must become 3,
  // Menikah 1 and Single 2.
  Exec("UPDATE nasabah SET jenis_kelamin = '', slik_kode_status_perkawinan = NULL, status_marital = 'Single'");
  Exec("UPDATE nasabah SET status_marital = 'Janda' WHERE nasabah_id = 'SN000001'");
  Exec("UPDATE nasabah SET status_marital = 'Menikah' WHERE nasabah_id = 'SN000002'");
  Exec("UPDATE kredit SET slik_kode_sektor_ekonomi = '', sektor_ekonomi = NULL");
  // One loan gets a sector the reference table knows; the others have none and need the fallback.
  Exec("UPDATE kredit SET sektor_ekonomi = 'PERDAGANGAN' WHERE no_rekening = 'SKR0000001'");
  // The inner select x is there because MySQL-family servers may refuse an UPDATE that reads its
  // own table directly in a subquery; a derived table gives it a copy to read.
  Exec(
      "UPDATE kre_agunan SET paripasu = 150 WHERE agunan_id = (SELECT MIN(agunan_id) FROM (SELECT agunan_id FROM "
      "kre_agunan) x)");
  const int64_t customers = Scalar("SELECT COUNT(*) FROM nasabah");
  // SN000001 to SN000003 are named below, so fewer than three customers would make the later
  // checks meaningless.
  ASSERT_GT(customers, 2);

  auto p = RunJob("UpdateDefault", admin);
  ASSERT_EQ(p["status"], "done") << p.dump();
  // A NULL is not counted by this comparison. The next check covers that case, since it wants as
  // many entries as there are customers.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM nasabah WHERE jenis_kelamin <> 'L'"), 0);
  EXPECT_EQ(Audits("KODE_DEFAULT", " AND field_name = 'jenis_kelamin'"), customers);
  // The doubled quotes are SQL's way of writing one quote inside a text; the stored remark reads
  // 'L' in single quotes.
  EXPECT_EQ(Audits("KODE_DEFAULT",
                   " AND field_name = 'jenis_kelamin' AND record_id = 'SN000003' AND form_code = "
                   "'D01' AND table_name = 'nasabah' AND nilai_baru = 'L' AND keterangan = 'Fallback "
                   "default jenis kelamin ''L'' (Laki-laki) nasabah CIF SN000003'"),
            1);
  EXPECT_EQ(Text("SELECT slik_kode_status_perkawinan FROM nasabah WHERE nasabah_id = 'SN000001'"), "3");
  EXPECT_EQ(Text("SELECT slik_kode_status_perkawinan FROM nasabah WHERE nasabah_id = 'SN000002'"), "1");
  EXPECT_EQ(Text("SELECT slik_kode_status_perkawinan FROM nasabah WHERE nasabah_id = 'SN000003'"), "2");
  // Each entry tells the code the record really got.
  for (auto [id, code] : {std::pair{"SN000001", "3"}, {"SN000002", "1"}, {"SN000003", "2"}})
    EXPECT_EQ(Audits("KODE_DEFAULT", std::string(" AND field_name = 'slik_kode_status_perkawinan' AND record_id = '") +
                                         id + "' AND nilai_baru = '" + code + "'"),
              1)
        << id;
  // The share of 150 is cut to 100. That exactly one row then has 100 shows that no other
  // collateral was raised to the limit.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM kre_agunan WHERE paripasu > 100"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM kre_agunan WHERE paripasu = 100"), 1);
  // The reference code wins over the fallback.
  EXPECT_EQ(Text("SELECT slik_kode_sektor_ekonomi FROM kredit WHERE no_rekening = 'SKR0000001'"), "471000");
  EXPECT_EQ(Text("SELECT slik_kode_sektor_ekonomi FROM kredit WHERE no_rekening = 'SKR0000002'"), "009000");
  // A code taken from the reference table is no default and must not be logged as one.
  EXPECT_EQ(Audits("KODE_DEFAULT", " AND field_name = 'slik_kode_sektor_ekonomi' AND record_id = 'SKR0000001'"), 0);
}

// The join-based statements give what the statements with TRIM on both sides
// and IN subqueries gave, on keys padded, cased and missing as users leave them;
// the spouse fields come out as the former one statement after the other. With
// `no_pad` the key columns compare trailing blanks too (a NO PAD collation), so
// a parent found by its index must not stand in for a padded one.
void SlikUpdate::KeyJoinsAsTrimmedComparisons(bool no_pad) {
  struct Seg {
    const char* name;
    const char* columns;
    const char* rows;
    // clang-format off
  } fixture[] = {
      {"slik_f01", "(no_rekening, cif, baki_debet, operasi_data)",
       "('R1', ' C1', 100, 'U'), ('R2', 'C2', 0, 'C'), ('R3', 'c3', 0, 'U'), ('R4 ', 'C4', 50, 'U'), "
       "('R5', NULL, 0, 'U'), ('R7', 'C7 ', 0, 'U'), (' R10', 'C10', 0, 'C'), ('R12', 'C12', 30, 'U'), "
       "('', 'C13', 0, 'U')"},
      {"slik_f06", "(no_rekening, cif, baki_debet)", "('R6', 'C6', 10)"},
      {"slik_d01",
       "(cif, nik, operasi_data, status_perkawinan_debitur, nik_pasangan, nama_pasangan, tanggal_lahir_pasangan, "
       "perjanjian_pisah_harta)",
       "('C1 ', '1', 'C', '1', '', 'ANI', NULL, 'Y'), ('C4', '4', 'C', '1', '3404', 'BUDI', '1800-02-02', 'T'), "
       "('C7', '7', 'C', '2', '3405', 'CICI', '1990-01-01', 'Y'), ('  C6', '6', 'C', '1', '3406', 'DEDI', NULL, 'T'), "
       "('C8', '8', 'C', '', NULL, 'EKA', '1985-05-05', 'Y'), (NULL, '0', 'C', NULL, ' ', '', '1700-01-01', ''), "
       "(' C10', '10', 'C', '1', '3407', 'FAJAR', '1988-08-08', 'T'), "
       "('C12', '12', 'C', '', '3412', 'GITA', '1700-01-01', 'Y')"},
      {"slik_d02", "(cif, operasi_data)", "('C3', 'C'), ('C9', 'C'), ('c11 ', 'U')"},
      {"slik_a01", "(kode_register_agunan, no_rekening)",
       "('G1', ' R1'), ('G2', 'R4'), ('G3', 'R2'), ('G4', 'R6 '), ('G5', 'R8'), ('G6', NULL), ('G7', 'r3'), "
       "('G8', ''), ('G9', ' ')"},
      {"slik_p01", "(no_identitas_penjamin, no_rekening)", "('P1', 'R1 '), ('P2', 'R9'), ('P3', 'R2')"},
      {"slik_m01", "(no_identitas, cif)", "('M1', 'C8'), ('M2', ' C1'), ('M3', 'C9')"},
      {"slik_k01", "(cif)", "('C9'), ('C3 '), ('c4'), (''), (NULL), ('C12')"},
  };
  // clang-format on
  const std::string old = "lama";
  auto T = [&](const std::string& prefix, const char* seg) { return Table(prefix, seg); };
  for (const auto& f : fixture) {
    Exec("TRUNCATE TABLE " + T("202401_0", f.name));
    Exec("CREATE TABLE " + T(old, f.name) + " LIKE `" + dbs->main_name + "`.`" + f.name + "`");
    for (const auto& prefix : {std::string("202401_0"), old}) {
      if (no_pad)
        for (const char* key : {"cif", "no_rekening"})
          if (std::string(f.columns).find(std::string("(") + key) != std::string::npos ||
              std::string(f.columns).find(std::string(", ") + key) != std::string::npos)
            Exec("ALTER TABLE " + T(prefix, f.name) + " MODIFY `" + key +
                 "` VARCHAR(50) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_nopad_ci NULL");
      Exec("INSERT INTO " + T(prefix, f.name) + " " + f.columns + " VALUES " + f.rows);
    }
  }

  // The former statements, in the job's order.
  std::multiset<std::string> expected;  // form:record of the entries
  auto removed = [&](const std::string& form, const std::string& select) {
    auto rows = dbs->main->Query(select);
    ASSERT_TRUE(rows) << select;
    for (const auto& r : *rows)
      // A key of blanks is no key: its row goes without an entry. Where
      // trailing blanks count, blanks sort above the empty key and are one.
      if (r[0].Text().find_first_not_of(' ') != std::string::npos || (no_pad && !r[0].Text().empty()))
        expected.insert(form + ":" + r[0].Text());
  };
  const std::string od01 = T(old, "slik_d01");
  Exec("UPDATE " + od01 + " SET tanggal_lahir_pasangan = '1900-01-01' WHERE YEAR(tanggal_lahir_pasangan) < 1900");
  Exec("UPDATE " + od01 +
       " SET status_perkawinan_debitur = '1' WHERE status_perkawinan_debitur = '' OR "
       "status_perkawinan_debitur IS NULL");
  Exec("UPDATE " + od01 +
       " SET nama_pasangan = '', nik_pasangan = '', tanggal_lahir_pasangan = NULL WHERE "
       "status_perkawinan_debitur <> '1'");
  Exec("UPDATE " + od01 +
       " SET tanggal_lahir_pasangan = '1900-01-01' WHERE status_perkawinan_debitur = '1' AND "
       "(tanggal_lahir_pasangan IS NULL OR YEAR(tanggal_lahir_pasangan) < 1900)");
  Exec("UPDATE " + od01 +
       " SET nama_pasangan = '', tanggal_lahir_pasangan = NULL, perjanjian_pisah_harta = '' WHERE "
       "TRIM(COALESCE(nik_pasangan, '')) = ''");
  for (const char* t : {"slik_d01", "slik_d02", "slik_m01"})
    Exec("UPDATE " + T(old, t) +
         " SET operasi_data = 'U' WHERE operasi_data = 'C' AND cif IN (SELECT DISTINCT cif "
         "FROM " +
         T(old, "slik_f01") + " WHERE operasi_data = 'U')");
  Exec("UPDATE " + T(old, "slik_f01") + " f JOIN (SELECT DISTINCT cif FROM " + T(old, "slik_d01") +
       " WHERE operasi_data = 'C') d ON d.cif = f.cif SET f.operasi_data = 'C' WHERE f.operasi_data <> 'C'");
  const std::string no_debtor = " FROM " + T(old, "slik_f01") + " f LEFT JOIN " + T(old, "slik_d01") +
                                " d ON TRIM(d.cif) = TRIM(f.cif) LEFT JOIN " + T(old, "slik_d02") +
                                " e ON TRIM(e.cif) = TRIM(f.cif) WHERE f.baki_debet = 0 AND d.cif IS NULL AND e.cif IS "
                                "NULL";
  removed("F01", "SELECT f.no_rekening" + no_debtor);
  Exec("DELETE f" + no_debtor);
  struct Orphan {
    const char *form, *table, *key, *p1, *p2;
  } orphans[] = {{"A01", "slik_a01", "no_rekening", "slik_f01", "slik_f06"},
                 {"P01", "slik_p01", "no_rekening", "slik_f01", "slik_f06"},
                 {"D01", "slik_d01", "cif", "slik_f01", "slik_f06"},
                 {"D02", "slik_d02", "cif", "slik_f01", "slik_f06"},
                 {"M01", "slik_m01", "cif", "slik_d01", "slik_d02"},
                 {"K01", "slik_k01", "cif", "slik_d01", "slik_d02"}};
  for (const auto& o : orphans) {
    const std::string k = o.key;
    const std::string from = " FROM " + T(old, o.table) + " x LEFT JOIN " + T(old, o.p1) + " p ON TRIM(p." + k +
                             ") = TRIM(x." + k + ") LEFT JOIN " + T(old, o.p2) + " q ON TRIM(q." + k + ") = TRIM(x." +
                             k + ") WHERE p." + k + " IS NULL AND q." + k + " IS NULL";
    removed(o.form, "SELECT x." + k + from);
    Exec("DELETE x" + from);
  }

  params->values["SLK_SETTING_PALFOND"] = "";
  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  auto rows = [&](const std::string& prefix, const char* seg, const char* cols) {
    return Text("SELECT COALESCE(GROUP_CONCAT(CONCAT_WS('/', " + std::string(cols) + ") ORDER BY " + cols +
                " SEPARATOR '|'), '') FROM " + T(prefix, seg));
  };
  struct Compare {
    const char *seg, *cols;
  } compare[] = {{"slik_f01", "no_rekening, operasi_data"},
                 {"slik_d01",
                  "cif, nik, operasi_data, status_perkawinan_debitur, nik_pasangan, nama_pasangan, "
                  "tanggal_lahir_pasangan, perjanjian_pisah_harta"},
                 {"slik_d02", "cif"},
                 {"slik_m01", "no_identitas, cif, operasi_data"},
                 {"slik_a01", "kode_register_agunan, no_rekening"},
                 {"slik_p01", "no_identitas_penjamin, no_rekening"},
                 {"slik_k01", "cif"}};
  for (const auto& c : compare) EXPECT_EQ(rows("202401_0", c.seg, c.cols), rows(old, c.seg, c.cols)) << c.seg;
  EXPECT_EQ(Text("SELECT operasi_data FROM " + T("202401_0", "slik_d02") + " WHERE cif = 'C3'"), "U");

  std::multiset<std::string> logged;
  auto entries = dbs->main->Query("SELECT form_code, record_id FROM `" + Pelaporan() +
                                  "`.sys_audit_adjustment WHERE tipe_penyesuaian IN ('CLEANUP_ORPHAN', "
                                  "'CLEANUP_FASILITAS_TANPA_DEBITUR')");
  ASSERT_TRUE(entries);
  for (const auto& r : *entries) logged.insert(r[0].Text() + ":" + r[1].Text());
  EXPECT_EQ(logged, expected);
  EXPECT_GE(expected.size(), 8u);
}

TEST_F(SlikUpdate, KeyJoinsRemoveAndMarkTheRowsTheTrimmedComparisonsDid) { KeyJoinsAsTrimmedComparisons(false); }
TEST_F(SlikUpdate, KeyJoinsRemoveTheSameWhereTrailingBlanksCount) { KeyJoinsAsTrimmedComparisons(true); }

// The facility corrections made in one pass over each table leave what the
// statements one after the other left: rows where a correction brings the row
// under a later one, where a condition is NULL, and where none applies.
TEST_F(SlikUpdate, OnePassCorrectionsLeaveWhatTheStatementsOneAfterTheOtherLeft) {
  const char* f01_cols =
      "no_rekening, cif, baki_debet, frekuensi_tunggakan, tunggakan_pokok, tunggakan_bunga, jumlah_hari_tunggakan, "
      "kode_kondisi, tanggal_kondisi, keterangan, cara_restrukturisasi, tanggal_akad_awal, tanggal_akad_akhir, "
      "kode_sifat_kredit, take_over_dari, frekuensi_restrukturisasi, tanggal_restrukturisasi_awal, "
      "tanggal_restrukturisasi_akhir, tanggal_jatuh_tempo, kode_jenis_kredit, kode_kolektibilitas, tanggal_macet, "
      "kode_sebab_macet";
  const char* f01_rows =
      "('Q1', 'CQ', 100, 0, 5, 0, 0, '0', '2023-05-05', '01', '00', '2020-01-01', '2025-01-01', '9', NULL, 3, "
      "'2021-01-01', '2021-02-02', '2024-06-01', ' N01', '5', '2023-01-01', '01'), "
      "('Q2', 'CQ', 50, 0, 0, 0, 0, '05', '1800-01-01', '02', '02', '2019-01-01', '2026-01-01', '1', NULL, 0, "
      "'2022-01-01', NULL, '2024-01-01', 'K01', '3', '2023-02-02', '02'), "
      "('Q3', 'CQ', 70, 2, 0, 0, 0, '02', '2019-05-05', NULL, '02', '2020-02-02', '2026-01-01', '1', NULL, NULL, NULL, "
      "NULL, '2027-01-01', 'N02', '5', '2023-03-03', '03'), "
      "('Q4', 'CQ', 0, 0, 0, 0, 0, '', '2023-01-01', '02', '01', NULL, NULL, '1', NULL, 0, NULL, '2021-01-01', NULL, "
      "'K02', '1', NULL, '05'), "
      "('Q5', 'CQ', 10, 1, 0, 3, 0, '03', '2023-04-04', '02', '02', '2020-01-01', NULL, '9', NULL, 2, '2021-01-01', "
      "'2021-03-03', '2024-01-01', 'K01', NULL, '2023-01-01', '04'), "
      "('Q6', 'CQ', 20, 0, 0, 0, 0, NULL, '2023-01-01', '02', '02', '2020-01-01', '2026-01-01', '2', '', 4, "
      "'2021-01-01', '2021-02-02', '2025-01-01', 'N01', '2', '2023-06-06', '06')";
  const char* f06_cols =
      "no_rekening, cif, kode_kondisi, tanggal_kondisi, kode_kolektibilitas, tanggal_macet, "
      "kode_sebab_macet";
  const char* f06_rows =
      "('G1', 'CQ', '', '2023-01-01', '4', '2023-01-01', '01'), ('G2', 'CQ', '01', '2023-01-01', "
      "'5', '2023-01-01', '02'), ('G3', 'CQ', NULL, NULL, '3', NULL, NULL)";
  const std::string old = "lama";
  auto T = [&](const std::string& prefix, const char* seg) { return Table(prefix, seg); };
  for (const char* seg : {"slik_f01", "slik_f06", "slik_d01"}) {
    Exec("TRUNCATE TABLE " + T("202401_0", seg));
    Exec("CREATE TABLE " + T(old, seg) + " LIKE `" + dbs->main_name + "`.`" + seg + "`");
  }
  for (const auto& prefix : {std::string("202401_0"), old}) {
    Exec("INSERT INTO " + T(prefix, "slik_f01") + " (" + f01_cols + ") VALUES " + f01_rows);
    Exec("INSERT INTO " + T(prefix, "slik_f06") + " (" + f06_cols + ") VALUES " + f06_rows);
    Exec("INSERT INTO " + T(prefix, "slik_d01") + " (cif, nik) VALUES ('CQ', '1')");
  }

  auto rows = [&](const std::string& prefix, const char* seg, const char* cols) {
    return Text("SELECT GROUP_CONCAT(CONCAT_WS('/', " + std::string(cols) +
                ") ORDER BY no_rekening SEPARATOR '|') "
                "FROM " +
                T(prefix, seg));
  };
  const std::string before = rows(old, "slik_f01", f01_cols);

  // The former statements of these columns, in the job's order.
  const std::string f01 = T(old, "slik_f01"), f06 = T(old, "slik_f06");
  for (const std::string& sql :
       {"UPDATE " + f01 +
            " SET frekuensi_tunggakan = 1 WHERE frekuensi_tunggakan = 0 AND (tunggakan_pokok > 0 OR "
            "tunggakan_bunga > 0)",
        "UPDATE " + f01 + " SET jumlah_hari_tunggakan = 1 WHERE jumlah_hari_tunggakan = 0 AND frekuensi_tunggakan = 1",
        "UPDATE " + f01 + " SET kode_kondisi = '00' WHERE kode_kondisi = '0'",
        "UPDATE " + f01 + " SET tanggal_kondisi = NULL WHERE kode_kondisi = '00'",
        "UPDATE " + f01 +
            " SET kode_kondisi = '00' WHERE baki_debet > 0 AND kode_kondisi NOT IN ('02', '03', '04') "
            "AND keterangan <> '01'",
        "UPDATE " + f01 + " SET kode_kondisi = '00' WHERE baki_debet > 0 AND kode_kondisi = '02'",
        "UPDATE " + f01 + " SET cara_restrukturisasi = '' WHERE cara_restrukturisasi = '00'",
        "UPDATE " + f01 + " SET tanggal_kondisi = NULL WHERE YEAR(tanggal_kondisi) < 1900",
        "UPDATE " + f01 +
            " SET tanggal_kondisi = tanggal_akad_awal WHERE tanggal_kondisi < tanggal_akad_awal AND "
            "tanggal_akad_awal IS NOT NULL",
        "UPDATE " + f01 +
            " SET kode_sifat_kredit = '9' WHERE kode_sifat_kredit = '2' AND "
            "TRIM(COALESCE(take_over_dari, '')) = ''",
        "UPDATE " + f01 +
            " SET frekuensi_restrukturisasi = 1 WHERE kode_sifat_kredit = '1' AND "
            "(frekuensi_restrukturisasi IS NULL OR frekuensi_restrukturisasi = 0) AND tanggal_restrukturisasi_awal IS "
            "NOT NULL",
        "UPDATE " + f01 +
            " SET kode_sifat_kredit = '9' WHERE frekuensi_restrukturisasi = 0 AND kode_sifat_kredit = "
            "'1'",
        "UPDATE " + f01 +
            " SET kode_sifat_kredit = '1' WHERE frekuensi_restrukturisasi > 0 AND "
            "cara_restrukturisasi = '02' AND kode_kondisi IN ('03', '02')",
        "UPDATE " + f01 +
            " SET tanggal_jatuh_tempo = tanggal_akad_akhir WHERE frekuensi_restrukturisasi > 0 AND "
            "cara_restrukturisasi = '02' AND tanggal_jatuh_tempo < tanggal_akad_akhir",
        "UPDATE " + f01 + " SET kode_jenis_kredit = 'P99' WHERE TRIM(kode_jenis_kredit) IN ('N01', 'N02')",
        "UPDATE " + f01 + " SET kode_kondisi = '00' WHERE kode_kondisi IS NULL OR TRIM(kode_kondisi) = ''",
        "UPDATE " + f06 + " SET kode_kondisi = '00' WHERE kode_kondisi IS NULL OR TRIM(kode_kondisi) = ''",
        "UPDATE " + f01 + " SET tanggal_kondisi = NULL WHERE TRIM(kode_kondisi) = '00'",
        "UPDATE " + f06 + " SET tanggal_kondisi = NULL WHERE TRIM(kode_kondisi) = '00'",
        "UPDATE " + f01 + " SET frekuensi_restrukturisasi = 0 WHERE TRIM(kode_sifat_kredit) IN ('9', '09')",
        "UPDATE " + f01 +
            " SET tanggal_restrukturisasi_awal = NULL, tanggal_restrukturisasi_akhir = NULL, "
            "cara_restrukturisasi = '' WHERE frekuensi_restrukturisasi = 0",
        "UPDATE " + f01 + " SET tanggal_macet = NULL, kode_sebab_macet = '' WHERE kode_kolektibilitas <> '5'",
        "UPDATE " + f06 + " SET tanggal_macet = NULL, kode_sebab_macet = '' WHERE kode_kolektibilitas <> '5'",
        "UPDATE " + f01 + " SET plafon = baki_debet"})
    Exec(sql);

  params->values["SLK_SETTING_PALFOND"] = "BAKI_DEBET";
  ASSERT_EQ(RunJob("UpdateData", user)["status"], "done");
  const std::string changed = rows("202401_0", "slik_f01", f01_cols);
  EXPECT_EQ(changed, rows(old, "slik_f01", f01_cols));
  EXPECT_EQ(rows("202401_0", "slik_f01", "no_rekening, plafon"), rows(old, "slik_f01", "no_rekening, plafon"));
  EXPECT_EQ(rows("202401_0", "slik_f06", f06_cols), rows(old, "slik_f06", f06_cols));
  EXPECT_NE(changed, before);
}

// Chunks small enough that a stop lands between them: wherever it lands, every
// record that got a default has its one entry and no entry lacks its change.
TEST_F(SlikUpdate, StoppedDefaultDataLeavesEveryChangeWithItsEntry) {
  Exec("INSERT INTO nasabah (nasabah_id, nama_nasabah) SELECT CONCAT('ST', LPAD(seq, 5, '0')), 'X' FROM seq_1_to_3000");
  Exec("UPDATE nasabah SET jenis_kelamin = '', tempat_bekerja = NULL");
  worker->Register("defaultkecil", [this](service::report::Job& job, const service::report::DbContext& c,
                                          const service::slik::JobRequest& r) {
    service::slik::UpdateDefaultWorker w(c, r.period, r.prefix, params, audit, job);
    w.SetAuditChunk(7);
    return w.Run();
  });
  ASSERT_TRUE(worker->Start("defaultkecil", "202401", "202401_0", "", "", ""));
  const std::string log = "`" + Pelaporan() + "`.sys_audit_adjustment";
  for (int i = 0; i < 20000 && worker->IsRunning("defaultkecil"); ++i) {
    if (Scalar("SELECT COUNT(*) FROM " + log + " WHERE field_name = 'jenis_kelamin'") > 0) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  worker->Stop("defaultkecil");
  worker->WaitIdle();
  EXPECT_EQ(worker->GetProgress("defaultkecil").status, "stopped");
  for (auto [field, filled] : {std::pair{"jenis_kelamin", "L"}, {"tempat_bekerja", "NA"}}) {
    const std::string f = field;
    const std::string entries =
        "(SELECT COUNT(*) FROM " + log + " a WHERE a.field_name = '" + f + "' AND a.record_id = n.nasabah_id)";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM nasabah n WHERE n." + f + " = '" + filled + "' AND " + entries + " <> 1"), 0)
        << f;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM nasabah n WHERE COALESCE(n." + f + ", '') = '' AND " + entries + " > 0"), 0)
        << f;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + log + " WHERE field_name = '" + f + "'"),
              Scalar("SELECT COUNT(*) FROM nasabah WHERE " + f + " = '" + filled + "'"))
        << f;
  }
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM nasabah WHERE jenis_kelamin = ''"), 0) << "stopped after the last chunk";
}

// An audit write that fails takes its change back and ends the job "error".
TEST_F(SlikUpdate, FailedAuditWriteUndoesItsChangeAndEndsTheJobInError) {
  Exec("CREATE TRIGGER `" + Pelaporan() + "`.audit_tolak BEFORE INSERT ON `" + Pelaporan() +
       "`.sys_audit_adjustment FOR EACH ROW IF NEW.record_id IN ('SN000003', 'R9') THEN SIGNAL SQLSTATE '45000' "
       "SET MESSAGE_TEXT = 'audit ditolak'; END IF");
  Exec("UPDATE nasabah SET jenis_kelamin = ''");
  auto p = RunJob("UpdateDefault", admin);
  EXPECT_EQ(p["status"], "error") << p.dump();
  EXPECT_NE(p["message"].get<std::string>().find("audit ditolak"), std::string::npos) << p.dump();
  // The chunk holding SN000003 was taken back whole: no default without its entry.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM nasabah WHERE jenis_kelamin = 'L'"), 0);
  EXPECT_EQ(Audits("KODE_DEFAULT", " AND field_name = 'jenis_kelamin'"), 0);

  const std::string f01 = Table("202401_0", "slik_f01");
  Exec("TRUNCATE TABLE " + f01);
  Exec("INSERT INTO " + f01 + " (no_rekening, cif, baki_debet) VALUES ('R9', 'NOBODY', 0)");
  p = RunJob("UpdateData", user);
  EXPECT_EQ(p["status"], "error") << p.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'R9'"), 1);
  EXPECT_EQ(Audits("CLEANUP_FASILITAS_TANPA_DEBITUR"), 0);
}

TEST_F(SlikUpdate, MaritalDefaultIsAuditedWithoutTheMaritalStatusColumn) {
  Exec("ALTER TABLE nasabah DROP COLUMN IF EXISTS status_marital");
  Exec("UPDATE nasabah SET slik_kode_status_perkawinan = NULL");
  ASSERT_EQ(RunJob("UpdateDefault", admin)["status"], "done");
  const int64_t customers = Scalar("SELECT COUNT(*) FROM nasabah");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM nasabah WHERE slik_kode_status_perkawinan = '2'"), customers);
  EXPECT_EQ(Audits("KODE_DEFAULT",
                   " AND field_name = 'slik_kode_status_perkawinan' AND nilai_baru = '2' AND "
                   "keterangan LIKE 'Fallback default status perkawinan%'"),
            customers);
}

// The special passes of the monthly computation; on a latin1 core the report's
// work tables find their loans by the loan table's key.
void SlikUpdate::SpecialLoanPasses(bool latin1_core) {
  if (latin1_core) {
    ASSERT_TRUE(demobank::ConvertCoreToLatin1(*dbs->main, dbs->main_name));
  }
  // A loan with a balance in December and none in January; two written-off claims.
  for (const char* rek : {"LNS001", "HT001", "HT002"}) {
    Exec(std::string("DELETE FROM kredit_history WHERE no_rekening = '") + rek + "'");
    Exec(std::string("DELETE FROM kredit WHERE no_rekening = '") + rek + "'");
  }
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, jml_pinjaman, tgl_realisasi, type_kredit, "
      "kode_chanelling) VALUES ('LNS001', 'SN000004', '001', 800000, '2022-02-02', 100, ''), ('HT001', 'SN000005', "
      "'001', 900000, '2021-01-01', 100, ''), ('HT002', 'SN000006', '001', 900000, '2021-01-01', 100, '')");
  Exec(
      "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, kolektibilitas, my_kolek_number) "
      "VALUES ('LNS001', '2023-12-31', 500000, 800000, 'L', 1)");
  Exec(
      "INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES (990001, "
      "'HT001', '2023-06-30', 930, '930', 400000), (990002, 'HT002', '2023-06-30', 930, '930', 400000)");
  Exec("CREATE TABLE IF NOT EXISTS `" + Pelaporan() +
       "`.slik_hapus_tagih_registered (no_rekening VARCHAR(30) PRIMARY KEY, is_registered TINYINT(1))");
  Exec("INSERT INTO `" + Pelaporan() + "`.slik_hapus_tagih_registered VALUES ('HT001', 0)");
  params->values["SYS_SETTING_PERHITUNGGAN_SLIK_DENGAN_HAPUS_TAGIH"] = "ya";
  Exec("UPDATE kredit SET no_spk = 'SPK-1' WHERE no_rekening = 'SKR0000003'");

  ASSERT_EQ(RunJob("TablePrep", user)["status"], "done");
  const std::string rest = Table("202401_0", "slik_rest");
  Exec("DELETE FROM " + rest + " WHERE no_rekening = 'SKR0000003'");
  Exec("INSERT INTO " + rest +
       " (kretrans_id, no_rekening, tgl_trans) VALUES (990101, 'SKR0000003', '2023-03-01'), "
       "(990102, 'SKR0000003', '2023-09-01')");
  auto p = RunJob("PerhitunganSlik", user);
  ASSERT_EQ(p["status"], "done") << p.dump();

  const std::string f01 = Table("202401_0", "slik_f01");
  EXPECT_EQ(Text("SELECT CONCAT(no_akad_akhir, '/', cara_restrukturisasi, '/', frekuensi_restrukturisasi, '/', "
                 "tanggal_akad_akhir) FROM " +
                 f01 + " WHERE no_rekening = 'SKR0000003'"),
            "SPK-1 Rest 2/02/2.00/2023-09-01");
  // Paid off this month: reported with its own balance of 0.
  EXPECT_EQ(Text("SELECT baki_debet FROM " + f01 + " WHERE no_rekening = 'LNS001'"), "0.00");
  // The register's 0 keeps a written-off claim out; an unregistered account counts as registered.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'HT001'"), 0);
  EXPECT_EQ(Text("SELECT baki_debet FROM " + f01 + " WHERE no_rekening = 'HT002'"), "400000.00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" + Pelaporan() +
                   "' AND table_name = '202401_0_slik_temp_hapus_tagih'"),
            0);
}

TEST_F(SlikUpdate, SpecialLoanPassesOfTheMonthlyRun) { SpecialLoanPasses(false); }
TEST_F(SlikUpdate, SpecialLoanPassesOnALatin1Core) { SpecialLoanPasses(true); }

TEST_F(SlikUpdate, MergeGroupsSumIntoTheKeptRowOfTheirKind) {
  const std::string f01 = Table("202401_0", "slik_f01");
  Exec("TRUNCATE TABLE " + f01);
  Exec("ALTER TABLE " + f01 + " ADD COLUMN IF NOT EXISTS kode_gabung VARCHAR(20)");
  Exec("INSERT INTO " + f01 +
       " (no_rekening, cif, kode_jenis_penggunaan, kode_gabung, kode_kondisi, baki_debet, plafon, plafon_awal) VALUES "
       "('E1', 'C1', '3', 'G', '00', 100, 150, 150), ('E2', 'C1', '3', 'G', '00', 200, 250, 250), "
       "('E3', 'C1', '3', 'G', '03', 50, 60, 60), ('E4', 'C1', '3', 'G', '03', 70, 80, 80), "
       "('Z1', 'C2', '3', 'H', '00', 0, 10, 10), ('Z2', 'C2', '3', 'H', '00', 0, 20, 20)");
  service::report::JobWrites writes;
  for (const char* kind : {"AKTIF", "DEBIUS"})
    service::slik::PerhitunganWorker::MergeGroups(*dbs->main, writes, f01, kind);
  EXPECT_FALSE(writes.Failed()) << writes.Summary();
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(no_rekening, ':', CAST(baki_debet AS SIGNED), '/', CAST(plafon AS "
                 "SIGNED)) ORDER BY no_rekening) FROM " +
                 f01),
            "E1:300/400,E2:200/250,E3:120/140,E4:70/80,Z1:0/10,Z2:0/20");
}

TEST_F(SlikUpdate, PaidOffReportRecordsLoansPaidInItsRangeAndRunsTheUpdate) {
  Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table, tgl_lunas_mulai, "
      "tgl_lunas_selesai) VALUES ('SLIK_LUNAS', 'x', '202401', '202401_LUNAS', '2024-01-01', '2024-01-31')");
  for (const char* seg :
       {"slik_f01", "slik_f02", "slik_f06", "slik_d01", "slik_d02", "slik_p01", "slik_m01", "slik_k01", "slik_a01"})
    Exec("CREATE TABLE " + Table("202401_LUNAS", seg) + " LIKE `" + dbs->main_name + "`.`" + seg + "`");
  Exec("DELETE FROM kredit WHERE no_rekening = 'PAID01'");
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, jml_pinjaman, tgl_realisasi, type_kredit, "
      "kode_chanelling) VALUES ('PAID01', 'SN000007', '001', 500000, '2023-01-10', 100, '')");
  Exec(
      "INSERT INTO kretrans (kretrans_id, no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok) VALUES (990201, "
      "'PAID01', '2023-01-10', 100, '100', 500000), (990202, 'PAID01', '2024-01-15', 300, '300', 500000)");
  params->values["SLK_SETTING_PALFOND"] = "BAKI_DEBET";
  auto run = [&](const std::string& kode) {
    auto r = hserver->Post("/api/slik/hitung/" + kode + "/hitung?periode=202401&prefixTable=202401_LUNAS", "", user);
    EXPECT_EQ(r.Json()["success"], true) << r.body;
    worker->WaitIdle();
    return hserver->Get("/api/slik/hitung/" + kode + "/progress", user).Json();
  };
  ASSERT_EQ(run("TablePrep")["status"], "done");
  auto p = run("PerhitunganSlik");
  ASSERT_EQ(p["status"], "done") << p.dump();
  const std::string f01 = Table("202401_LUNAS", "slik_f01");
  EXPECT_EQ(Text("SELECT CONCAT(baki_debet, '/', plafon) FROM " + f01 + " WHERE no_rekening = 'PAID01'"), "0.00/0.00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_LUNAS", "slik_d01") + " WHERE cif = 'SN000007'"), 1);
  // The update ran inline under its own key.
  auto u = hserver->Get("/api/slik/hitung/UpdateData/progress", user).Json();
  EXPECT_EQ(u["progress"], 100) << u.dump();
}

}  // namespace
}  // namespace tarvik::testsupport
