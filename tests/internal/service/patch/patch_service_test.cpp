// The patch run over a demo bank and its rules on single statements.
#include "internal/service/patch/patch_service.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/manager.h"
#include "pkg/database/pool.h"
#include "pkg/progress/progress.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

using service::PatchResult;
namespace patch = service::patch;

// Gives the first cell of the first row as text. A failed query, an empty result and a NULL become
// ERR with the message, NONE and NULL, so one string comparison covers these outcomes and shows
// the cause when it does not match.
std::string Value(database::Executor& db, const std::string& sql) {
  auto row = db.QueryRow(sql);
  if (!row) return "ERR " + row.error().Message();
  if (!*row) return "NONE";
  return (**row)[0].IsNull() ? "NULL" : (**row)[0].Text();
}

// Compares the whole statement text and gives the first match, or nullptr. The pointer leads into
// the caller's vector, so it holds only as long as that vector is left unchanged.
const PatchResult* Find(const std::vector<PatchResult>& results, const std::string& query) {
  for (const auto& r : results)
    if (r.query == query) return &r;
  return nullptr;
}

// A demo bank with its templates, and a patch service over it.
struct Bank {
  testsupport::TempDatabases dbs;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<config::Manager> cfg;
  // The service reports into this store under the key patch, and the tests read it from there. It
  // is declared before svc, so it is destroyed after it.
  progress::Store store;
  std::unique_ptr<service::PatchService> svc;

  // When dbs is not ok, pool, cfg and svc stay null, so a test has to check dbs.ok() before it
  // calls Run. Passing false skips the demo tables, which is enough for runs that end before the
  // first statement.
  explicit Bank(bool demo = true) {
    if (!dbs.ok()) return;
    if (demo) {
      demobank::Options opts;
      opts.customers = 5;
      opts.days = 3;
      // A constructor cannot use the ASSERT macros, since they return from the function; EXPECT
      // records the failure and goes on.
      EXPECT_TRUE(demobank::Create(*dbs.main, *dbs.sys, opts));
      EXPECT_TRUE(demobank::CreateTemplates(*dbs.main));
    }
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, nullptr);
    cfg = std::make_shared<config::Manager>("unused-patch-config.json", dbs.Config());
    svc = std::make_unique<service::PatchService>(pool, cfg, store);
    // With zero pauses, a run over more than a thousand statements spends no time waiting.
    svc->SetPauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                    std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  }
  // Failed statements are entries in the list, not an error of the call. If the call itself fails,
  // the test is marked as failed and an empty list comes back, so callers do not dereference an
  // error.
  std::vector<PatchResult> Run() {
    auto r = svc->RunPatch();
    EXPECT_TRUE(r);
    return r ? *r : std::vector<PatchResult>{};
  }
};

TEST(PatchRun, OnTheDemoBankEndsDoneAndCreatesEveryTemplate) {
  TARVIK_REQUIRE_DB();
  Bank b;
  ASSERT_TRUE(b.dbs.ok());
  EXPECT_EQ(b.store.Get("patch").status, "idle");

  auto results = b.Run();
  auto st = b.store.Get("patch");
  EXPECT_EQ(st.status, "done");
  EXPECT_EQ(st.progress, 100);
  // The count in the message is the size of the whole list, so the opening line and the skipped
  // drops are counted as well.
  EXPECT_EQ(st.message, "Patch master selesai (" + std::to_string(results.size()) + " query diproses)");

  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].query, "Memulai pembaruan skema & struktur database: `" + b.dbs.main_name + "` dan `" +
                                  b.dbs.main_name + "_pelaporan`...");
  // Statements may fail for other reasons, such as a column that is already there; a missing table
  // would mean that the statements are in the wrong order or incomplete.
  for (const auto& r : results) {
    EXPECT_EQ(r.error.find("doesn't exist"), std::string::npos) << r.query << ": " << r.error;
  }
  const PatchResult* skip = Find(results, "DROP TABLE IF EXISTS obx_cr_006");
  ASSERT_NE(skip, nullptr);
  // A protected drop is still listed, as a success, and its info tells that it was not run. An
  // empty info, as on the LTBPR drop below, marks a statement that was sent to the database.
  EXPECT_TRUE(skip->success);
  EXPECT_EQ(skip->info, "Skipped DROP TABLE to preserve data");
  // The LTBPR drops run.
  const PatchResult* ltbpr_drop = Find(results, "DROP TABLE IF EXISTS ltbpr_E0500_ref");
  ASSERT_NE(ltbpr_drop, nullptr);
  EXPECT_TRUE(ltbpr_drop->info.empty());

  auto& db = *b.dbs.main;
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM obx_mapping"), "28");
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM ltbpr_E0500_ref"), "13");
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM scv_ref_kotakab"), "552");
  EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM scv_ref_tingkat_bunga_lps"), "156");
  EXPECT_EQ(Value(db,
                  "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() "
                  "AND table_name = 'lbi_2018_06' AND column_name = 'no_rekening_cbs'"),
            "1");
  // The system step ran on the system database.
  EXPECT_EQ(Value(*b.dbs.sys, "SELECT COUNT(*) FROM sys_role WHERE role_id = 1"), "1");
}

// Changes rows between two runs and checks which changes survive. Deleted seed rows such as
// mapping 14 and kode 0103 come back, while edited ones such as mapping 3 with 999 stay as edited.
TEST(PatchRun, ASecondRunRestoresSeedsAndKeepsUserChanges) {
  TARVIK_REQUIRE_DB();
  Bank b;
  ASSERT_TRUE(b.dbs.ok());
  b.Run();
  auto& db = *b.dbs.main;
  ASSERT_TRUE(db.Exec("DELETE FROM obx_mapping WHERE id = 14"));
  ASSERT_TRUE(db.Exec("UPDATE obx_mapping SET kode_perk = '999' WHERE id = 3"));
  ASSERT_TRUE(db.Exec("UPDATE scv_ref_kotakab SET value_pqa = 'X' WHERE kode = '0102'"));
  ASSERT_TRUE(db.Exec("DELETE FROM scv_ref_kotakab WHERE kode = '0103'"));
  // Two rows get the same change but end differently: the second run sets row 500 back to 6.50 and
  // leaves row 14 at 1.00.
  ASSERT_TRUE(db.Exec("UPDATE scv_ref_tingkat_bunga_lps SET bpr = 1.00 WHERE id IN (500, 14)"));
  ASSERT_TRUE(db.Exec("INSERT INTO obx_entry_buku (jenis, sandi_kantor) VALUES ('1', '001')"));
  ASSERT_TRUE(db.Exec("INSERT INTO ltbpr_ref_komite (kode, deskripsi) VALUES ('09', 'tambahan')"));
  ASSERT_TRUE(db.Exec("INSERT INTO ltbpr_A0305 (path) VALUES ('/uploads/pdf/a.pdf')"));
  // This row is meant to be lost: ltbpr_E0201 is empty after the second run, while ltbpr_A0305
  // above keeps its row.
  ASSERT_TRUE(db.Exec("INSERT INTO ltbpr_E0201 (nik) VALUES ('123')"));

  auto results = b.Run();
  EXPECT_EQ(b.store.Get("patch").status, "done");

  struct Case {
    const char* sql;
    const char* want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SELECT deskripsi FROM obx_mapping WHERE id = 14", "Laba (Rugi) tahun berjalan"},
      {"SELECT kode_perk FROM obx_mapping WHERE id = 3", "999"},
      {"SELECT value_pqa FROM scv_ref_kotakab WHERE kode = '0102'", "X"},
      {"SELECT value_pqa FROM scv_ref_kotakab WHERE kode = '0103'", "0103"},
      {"SELECT bpr FROM scv_ref_tingkat_bunga_lps WHERE id = 500", "6.50"},
      {"SELECT bpr FROM scv_ref_tingkat_bunga_lps WHERE id = 14", "1.00"},
      {"SELECT COUNT(*) FROM obx_entry_buku", "1"},
      {"SELECT COUNT(*) FROM ltbpr_ref_komite", "5"},
      {"SELECT COUNT(*) FROM ltbpr_A0305", "1"},
      {"SELECT COUNT(*) FROM ltbpr_E0201", "0"},
      {"SELECT COUNT(*) FROM ltbpr_A0304", "2"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Value(db, c.sql), c.want) << c.sql;

  // Existing OBOX and SCV tables are never dropped, and the already added columns
  // answer with the database's duplicate error.
  const PatchResult* dup =
      Find(results, "ALTER TABLE `lbi_2018_06` ADD COLUMN `no_rekening_cbs` varchar(30) DEFAULT NULL");
  ASSERT_NE(dup, nullptr);
  // The run ended as done although this statement failed, so a single failed statement neither
  // stops the run nor turns its status into error.
  EXPECT_FALSE(dup->success);
  EXPECT_NE(dup->error.find("Duplicate column"), std::string::npos) << dup->error;
  const PatchResult* scv_drop = Find(results, "DROP TABLE IF EXISTS scv_ref_kotakab");
  ASSERT_NE(scv_drop, nullptr);
  EXPECT_EQ(scv_drop->info, "Skipped DROP TABLE to preserve data");
}

TEST(PatchRun, WithoutMainNameOrMainConnectionEndsInError) {
  TARVIK_REQUIRE_DB();
  Bank b(false);
  ASSERT_TRUE(b.dbs.ok());

  auto c = b.dbs.Config();
  // A name made of blanks counts as empty.
  c.database_main.name = "  ";
  service::PatchService unnamed(b.pool, std::make_shared<config::Manager>("unused.json", c), b.store);
  auto r = unnamed.RunPatch();
  // A configuration problem is not an error of the call: it comes back as a failed entry, and the
  // store's status becomes error.
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].query, "Validasi Nama Database Utama");
  EXPECT_FALSE((*r)[0].success);
  auto st = b.store.Get("patch");
  EXPECT_EQ(st.status, "error");
  EXPECT_EQ(st.message, "Database utama belum dikonfigurasi (DatabaseMain.Name kosong).");

  service::PatchService unreachable(std::make_shared<database::DBPool>(nullptr, b.dbs.sys, nullptr), b.cfg, b.store);
  r = unreachable.RunPatch();
  ASSERT_TRUE(r);
  // The name check passes here, so the list gets one successful entry before the one for the
  // missing connection. Above, the name check failed and was the only entry.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].success);
  EXPECT_EQ((*r)[1].query, "Koneksi Database Utama");
  EXPECT_EQ((*r)[1].error, "Koneksi database utama belum aktif");
  EXPECT_EQ(b.store.Get("patch").status, "error");
}

TEST(PatchRun, ACancelledRunStopsAndNeverEndsDone) {
  TARVIK_REQUIRE_DB();
  Bank b;
  ASSERT_TRUE(b.dbs.ok());
  int asked = 0;
  // The callback answers false 40 times and true from the 41st question on. With 18 core
  // statements first, that question comes before master statement 23, so 22 master statements have
  // been handled.
  auto r = b.svc->RunPatch([&] { return ++asked > 40; });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->back().query, "Patch dihentikan");
  EXPECT_FALSE(r->back().success);
  EXPECT_EQ(b.store.Get("patch").status, "stopped");
  // Nothing ran after the cancellation: the SCV tables near the end are missing.
  EXPECT_EQ(Value(*b.dbs.main,
                  "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                  "AND table_name = 'scv_ref_kotakab'"),
            "0");
}

TEST(PatchRun, ProgressNamesEveryTenthMasterStatement) {
  TARVIK_REQUIRE_DB();
  Bank b;
  ASSERT_TRUE(b.dbs.ok());
  // Asked before each statement: 18 core statements, then the master ones. The
  // 29th question comes before master statement 11, when statement 10 is shown.
  int asked = 0;
  progress::ProgressState seen;
  auto r = b.svc->RunPatch([&] {
    // Questions 1 to 28 let the run go on. On the 29th the state is copied here, inside the
    // callback, because the stop that follows overwrites it in the store.
    if (++asked < 29) return false;
    seen = b.store.Get("patch");
    return true;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(seen.status, "processing");
  EXPECT_EQ(seen.progress, 15);
  // Without obx_entry_buku and obx_mapping the master list holds 1,258 statements.
  EXPECT_EQ(seen.message, "Query 10/1258 (1%): CREATE TABLE IF NOT EXISTS `LBI_2018_00_19` ( `ID` INT(...");
}

TEST(PatchRun, ASecondStartWhileOneRunsIsRefused) {
  TARVIK_REQUIRE_DB();
  Bank b;
  ASSERT_TRUE(b.dbs.ok());
  // entered tells the test that the runner is inside a run; release keeps it there until the
  // second start has been tried.
  std::promise<void> entered, release;
  auto release_f = release.get_future();
  bool first = true;
  std::thread runner([&] {
    auto r = b.svc->RunPatch([&] {
      // A promise can be set just once and throws the second time, so later questions must skip
      // this block.
      if (first) {
        first = false;
        entered.set_value();
        release_f.wait();
      }
      return true;  // stop at once afterwards
    });
    EXPECT_TRUE(r);
  });
  entered.get_future().wait();
  // The refusal is an error of the call itself, unlike the configuration problems, which come back
  // as entries in the list.
  auto second = b.svc->RunPatch();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Kind(), ErrorKind::Conflict);
  // The runner is still waiting for this inside its callback, so joining first would block
  // forever.
  release.set_value();
  runner.join();
  EXPECT_EQ(b.store.Get("patch").status, "stopped");
  // A stopped run gives up its claim as well, so the next start is accepted.
  EXPECT_TRUE(b.svc->RunPatch([] { return true; }));  // free again
}

TEST(PatchRules, DropsOfOboxAndScvReferenceTablesAreProtected) {
  struct Case {
    const char* stmt;
    bool is_protected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"DROP TABLE IF EXISTS obx_cr_006", true},
      {"drop   table\n if exists  OBX_mapping", true},
      {"DROP TABLE scv_ref_kotakab", true},
      {"DROP TABLE IF EXISTS ltbpr_E0500", false},
      {"DROP TABLE IF EXISTS scv_nasabah", false},
      {"DROP TABLE IF EXISTS `obx_cr_006`", false},  // matched on the text: the lists write these without backticks
      {"CREATE TABLE obx_cr_006 (id int)", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The rule is applied to the display text, as in the run, so extra blanks, line breaks and
    // letter case make no difference. For SCV only the scv_ref_ tables are covered, which is why
    // scv_nasabah may be dropped.
    EXPECT_EQ(patch::IsProtectedDrop(patch::DisplayText(c.stmt)), c.is_protected) << c.stmt;
  }
}

// Creates of obx_ and scv_ref_ tables get IF NOT EXISTS, because their drops are skipped and a
// plain CREATE would fail on the table that is still there. MyISAM becomes InnoDB in the ltbpr_
// statement too, and latin1 and utf8mb4 become utf8. A statement that already has IF NOT EXISTS
// does not get it twice.
TEST(PatchRules, StatementsAreRewrittenBeforeTheyRun) {
  struct Case {
    const char* stmt;
    const char* want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"CREATE TABLE obx_x (id int) ENGINE = MyISAM DEFAULT CHARSET=latin1",
       "CREATE TABLE IF NOT EXISTS obx_x (id int) ENGINE=InnoDB DEFAULT CHARSET=utf8"},
      {"create  table scv_ref_x (id int) DEFAULT CHARSET=utf8mb4",
       "CREATE TABLE IF NOT EXISTS scv_ref_x (id int) DEFAULT CHARSET=utf8"},
      {"CREATE TABLE ltbpr_x (id int) engine=myisam", "CREATE TABLE ltbpr_x (id int) ENGINE=InnoDB"},
      {"CREATE TABLE IF NOT EXISTS `obx_x` (id int)", "CREATE TABLE IF NOT EXISTS `obx_x` (id int)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(patch::Rewrite(c.stmt, patch::DisplayText(c.stmt)), c.want) << c.stmt;
  }
}

TEST(PatchSteps, DefaultRelaxationAndEngineConversionOnTheReportingDatabase) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  std::string rep = dbs.main_name + "_pelaporan";
  ASSERT_TRUE(dbs.server->Exec("CREATE DATABASE " + database::Quote(rep)));
  ASSERT_TRUE(dbs.server->Exec("CREATE TABLE " + database::Qualified(rep, "lbi_2018_01") +
                               " (id INT NOT NULL, a VARCHAR(5) NOT NULL DEFAULT '', b DECIMAL(10,2) DEFAULT 0.00,"
                               " c INT DEFAULT 0, d VARCHAR(5) DEFAULT '0', e INT DEFAULT 1, f VARCHAR(5) DEFAULT 'x')"
                               " ENGINE=MyISAM"));
  // This table also has an empty default, but the relaxation must pass it over: the result below
  // speaks of one table. The engine conversion does include it.
  ASSERT_TRUE(dbs.server->Exec("CREATE TABLE " + database::Qualified(rep, "202601_0_lbi_2018_01") +
                               " (id INT NOT NULL, a VARCHAR(5) DEFAULT '') ENGINE=MyISAM"));
  service::PatchPauses none{std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                            std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

  std::vector<PatchResult> results;
  patch::RunDynamicAlterDefaultNull(*dbs.server, rep, results, none);
  ASSERT_EQ(results.size(), 2u);
  // The four are a, b, c and d, with the defaults '', 0.00, 0 and '0'. The defaults 1 and 'x'
  // carry a value and stay, and id has no default to relax.
  EXPECT_EQ(results[0].info, "Ditemukan 4 kolom pada 1 tabel untuk " + rep);
  EXPECT_EQ(results[1].query, "ALTER TABLE " + rep + ".lbi_2018_01 (4 kolom)");
  EXPECT_TRUE(results[1].success) << results[1].error;
  auto defaults = dbs.server->Query(
      "SELECT COLUMN_NAME, IFNULL(COLUMN_DEFAULT, 'NULL'), IS_NULLABLE FROM information_schema.columns "
      "WHERE table_schema = ? AND table_name = 'lbi_2018_01' ORDER BY ORDINAL_POSITION",
      rep);
  ASSERT_TRUE(defaults);
  std::string got;
  for (const auto& row : *defaults) got += row[0].Text() + "=" + row[1].Text() + "/" + row[2].Text() + " ";
  // Column a was NOT NULL and has to become nullable to take NULL as its default. The quotes
  // around x are how MariaDB lists a text default in information_schema.
  EXPECT_EQ(got, "id=NULL/NO a=NULL/YES b=NULL/YES c=NULL/YES d=NULL/YES e=1/YES f='x'/YES ");

  results.clear();
  patch::ConvertAllTablesToInnoDB(*dbs.server, rep, results, none);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].info, "Konversi " + rep + ".202601_0_lbi_2018_01: MyISAM -> InnoDB berhasil");
  EXPECT_EQ(Value(*dbs.server, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" + rep +
                                   "' AND engine = 'MyISAM'"),
            "0");
  results.clear();
  // Nothing is left to convert, so a repeated pass adds no entry. The list was emptied before it,
  // so entries of the first pass cannot hide that.
  patch::ConvertAllTablesToInnoDB(*dbs.server, rep, results, none);
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace tarvik
