/*
 * Exercises how one module's reports are registered, given tables, checked and removed, and that
 * none of these operations reaches another module's rows. The first tests need no server: they
 * cover the holder that pairs a database handle with its names, and prefix checks that must fail
 * before any SQL. The remaining tests share a fixture that builds temporary databases with a
 * registry table and two template tables, then compares registry rows and reporting tables after
 * each call. Rows inserted under "OTHER" act as the foreign module in those comparisons.
 */
#include "internal/service/report/lifecycle.h"

#include <gtest/gtest.h>

#include <optional>

#include "internal/service/core_tables.h"
#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

// Fails the test when any statement reaches it.
class NoSQL : public database::Executor {
 public:
  // Records a non-fatal failure and then returns an error, so the calling code still gets a normal
  // result to handle and the test goes on to its remaining cases.
  Result<database::ExecResult> ExecV(std::string_view sql, const std::vector<database::Param>&) override {
    ADD_FAILURE() << "statement ran: " << sql;
    return Fail("no");
  }
  Result<database::Rows> QueryV(std::string_view sql, const std::vector<database::Param>&) override {
    ADD_FAILURE() << "query ran: " << sql;
    return Fail("no");
  }
  Status QueryEachV(std::string_view sql, const std::vector<database::Param>&,
                    const std::function<bool(const database::Row&)>&) override {
    ADD_FAILURE() << "query ran: " << sql;
    return Fail("no");
  }
};

TEST(ContextHolder, ReconnectSwapsHandleAndNamesTogether) {
  // An empty name at construction falls back to "bpr_db", and the reporting name is derived from
  // it by appending "_pelaporan".
  ContextHolder h(nullptr, "");
  auto before = h.Get();
  EXPECT_EQ(before->main_name, "bpr_db");
  EXPECT_EQ(before->pelaporan_name, "bpr_db_pelaporan");
  // The surrounding spaces are trimmed before the reporting name is derived; otherwise they would
  // end up inside "bank_b_pelaporan".
  h.Reconnect(nullptr, "  bank_b ");
  EXPECT_EQ(h.Get()->main_name, "bank_b");
  EXPECT_EQ(h.Get()->pelaporan_name, "bank_b_pelaporan");
  h.Reconnect(nullptr, "");  // an empty name changes the handle only
  EXPECT_EQ(h.Get()->pelaporan_name, "bank_b_pelaporan");
  // A snapshot taken before keeps what it had.
  EXPECT_EQ(before->main_name, "bpr_db");
}

// The module code is "MODA", its set has three templates, and a prefix is six digits, an
// underscore and one or more digits. The tests below rely on all three values.
Lifecycle TestModule() { return Lifecycle(ModuleSpec{"MODA", {"tpl_a", "tpl_b", "tpl_c"}, "[0-9]{6}_[0-9]+", {}}); }

TEST(Lifecycle, IllFormedPrefixesAreRefusedBeforeAnySQL) {
  auto lc = TestModule();
  NoSQL db;
  // Quotes, a backtick, a backslash and a trailing statement must all fail, as must the empty
  // string and "2024_0", which has four leading digits instead of six. The pattern therefore has
  // to match the whole prefix: "202401_0; DROP" begins with a valid one.
  for (const char* p : {"202401_0`", "202401_0'", "202401_\"0", "2024_0", "", "202401_0; DROP", "202401_0\\"}) {
    EXPECT_FALSE(lc.PrefixWellFormed(p)) << p;
    auto st = lc.CheckPrefix(db, p);
    ASSERT_FALSE(st) << p;
    EXPECT_TRUE(st.error().Is(ErrorKind::Invalid));
  }
  EXPECT_TRUE(lc.PrefixWellFormed("202401_12"));
}

// Each test gets its own fixture object, and with it its own databases, so rows and tables left by
// one test do not affect the counts in another.
class LifecycleDB : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs.ok());
    auto& db = *dbs.main;
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    // tpl_c is left out although the module lists it, so building the set fails until a test
    // creates that table. Tests that need a full set do so first.
    for (const char* t : {"tpl_a", "tpl_b"}) {
      ASSERT_TRUE(db.Exec(std::string("CREATE TABLE ") + t + " (id INT PRIMARY KEY, v VARCHAR(10))"));
      ASSERT_TRUE(db.Exec(std::string("INSERT INTO ") + t + " VALUES (1, 'x')"));
    }
    ctx.db = dbs.main;
    ctx.main_name = dbs.main_name;
    ctx.pelaporan_name = dbs.main_name + "_pelaporan";
  }

  // Returns -1 when the query fails or yields no row, so a broken query cannot pass for an
  // expected count of 0.
  int64_t Count(const std::string& sql) {
    auto r = dbs.main->QueryRow(sql);
    return r && *r ? (**r)[0].AsInt() : -1;
  }
  // Counts reporting tables named after the prefix. The escaped underscore ends the prefix
  // literally: for "202401_0" it counts 202401_0_tpl_a but not 202401_01_tpl_a.
  int64_t Tables(const std::string& prefix) {
    auto r = dbs.main->QueryRow(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME LIKE ?",
        ctx.pelaporan_name, prefix + "\\_%");
    return r && *r ? (**r)[0].AsInt() : -1;
  }
  // The period is the first six characters of the prefix, so "202402_0" is stored under 202402.
  // The no_surat value 'asli' marks a row as untouched for later checks. A failed insert returns
  // 0.
  int64_t Insert(const std::string& kode, const std::string& prefix) {
    auto r = dbs.main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table, no_surat) "
        "VALUES (?, 'n', LEFT(?, 6), '0', ?, 'asli')",
        kode, prefix, prefix);
    return r ? static_cast<int64_t>(r->last_insert_id) : 0;
  }

  // LIKE copies a template's structure without its rows. The target goes into the statement as
  // received, so it must arrive already quoted and qualified with the reporting database.
  Lifecycle::TableMaker LikeTemplate() {
    return [this](const std::string& tmpl, const std::string& target) -> Status {
      auto r = dbs.main->Exec("CREATE TABLE " + target + " LIKE " + database::Qualified(ctx.main_name, tmpl));
      if (!r) return Fail(r.error());
      return {};
    };
  }

  testsupport::TempDatabases dbs;
  DbContext ctx;
  Lifecycle lc = TestModule();
};

TEST_F(LifecycleDB, CreateThatCannotMakeItsTablesLeavesNothing) {
  auto insert = [&](database::Executor& ex) {
    return lc.InsertReport(ex, {{"nama_laporan", "n"}, {"periode", "202401"}, {"prefix_table", "202401_0"}});
  };
  // tpl_c does not exist: the third table cannot be made.
  auto id = lc.Create(ctx, "202401_0", "sudah ada", insert, LikeTemplate(), nullptr);
  // Both counts must be zero: neither the registry row nor the tables made from tpl_a and tpl_b
  // may outlive the failure on tpl_c.
  ASSERT_FALSE(id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan"), 0);
  EXPECT_EQ(Tables("202401_0"), 0);

  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE tpl_c (id INT)"));
  int filled = 0;
  // The last callback runs once for each table made, hence 3 for the three templates.
  id = lc.Create(ctx, "202401_0", "sudah ada", insert, LikeTemplate(), [&](const std::string&, const std::string&) {
    ++filled;
    return Status{};
  });
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(Tables("202401_0"), 3);
  EXPECT_EQ(filled, 3);
  // The insert callback gave no kode_laporan, so the 'MODA' found here was added by InsertReport.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'MODA'"), 1);
}

TEST_F(LifecycleDB, CreateRefusesAPrefixItsModuleFamilyOwns) {
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE tpl_c (id INT)"));
  Insert("MODA", "202402_0");   // the module's own report under another period
  Insert("OTHER", "202405_0");  // another module: its tables are named apart
  auto create = [&](const char* prefix, bool& inserted) {
    return lc.Create(
        ctx, prefix, "Laporan periode dengan jenis tersebut sudah ada",
        [&](database::Executor&) -> Result<int64_t> {
          // The flag shows whether Create got as far as registering the report. The returned 1 is
          // a made-up id; no row is written.
          inserted = true;
          return 1;
        },
        LikeTemplate(), nullptr);
  };
  bool inserted = false;
  auto id = create("202402_0", inserted);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().Is(ErrorKind::Conflict));
  EXPECT_EQ(id.error().Message(), "Laporan periode dengan jenis tersebut sudah ada");
  // The conflict has to be found before the insert callback runs, so a refused creation has
  // nothing to undo.
  EXPECT_FALSE(inserted);
  EXPECT_EQ(Tables("202402_0"), 0);

  inserted = false;
  EXPECT_TRUE(create("202405_0", inserted));
  EXPECT_TRUE(inserted);
}

TEST_F(LifecycleDB, RegistryOperationsSeeOnlyTheModulesRows) {
  int64_t mine = Insert("MODA", "202403_0");
  int64_t theirs = Insert("OTHER", "202404_0");
  auto found = lc.FindReport(*dbs.main, theirs, "prefix_table");
  ASSERT_TRUE(found);
  // A foreign id is not an error here: the lookup succeeds with an empty value, and the update and
  // delete below succeed with 0 affected rows.
  EXPECT_FALSE(found->has_value());
  EXPECT_EQ(*lc.UpdateReport(*dbs.main, theirs, {{"no_surat", "x"}}), 0u);
  EXPECT_EQ(*lc.DeleteReport(*dbs.main, theirs), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'OTHER' AND no_surat = 'asli'"), 1);

  EXPECT_TRUE(lc.CheckPrefix(*dbs.main, "202403_0"));
  auto other = lc.CheckPrefix(*dbs.main, "202404_0");
  ASSERT_FALSE(other);
  // A well-formed prefix that belongs to another module gives NotFound, while a malformed one
  // gives Invalid.
  EXPECT_TRUE(other.error().Is(ErrorKind::NotFound));

  EXPECT_EQ(*lc.UpdateReport(*dbs.main, mine, {{"no_surat", "baru"}}), 1u);
  EXPECT_EQ(*lc.DeleteReport(*dbs.main, mine), 1u);
  // An insert always carries the module's own code.
  auto id = lc.InsertReport(
      *dbs.main,
      {{"kode_laporan", "OTHER"}, {"nama_laporan", "n"}, {"periode", "202405"}, {"prefix_table", "202405_0"}});
  ASSERT_TRUE(id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'MODA' AND prefix_table = '202405_0'"),
            1);
}

// A job's start: its prefix well formed, the module's registered report, and
// the period that report's own.
TEST_F(LifecycleDB, JobReportCheckTellsMalformedUnregisteredAndOtherPeriodApart) {
  Insert("MODA", "202403_0");
  Insert("OTHER", "202404_0");
  struct Case {
    std::string prefix, periode;
    std::optional<ErrorKind> kind;  // nullopt: accepted
    std::string message;
  };
  // Another module's prefix (202404_0) gets the same answer as one nobody registered (202405_0).
  // The period is compared with the report's own, so 202402 is refused for 202403_0 even though
  // the report exists.
  const std::vector<Case> cases = {
      {"202403_0", "202403", std::nullopt, ""},
      {"202403_0", "202402", ErrorKind::Invalid, "periode 202402 bukan periode laporan 202403_0"},
      {"202404_0", "202404", ErrorKind::NotFound, "prefix laporan 202404_0 tidak terdaftar"},
      {"202405_0", "202405", ErrorKind::NotFound, "prefix laporan 202405_0 tidak terdaftar"},
      {"x'--", "202403", ErrorKind::Invalid, "prefix laporan tidak valid: x'--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + " " + c.periode);
    auto st = lc.CheckJobReport(*dbs.main, c.prefix, c.periode);
    if (!c.kind) {
      EXPECT_TRUE(st) << st.error().Message();
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(*c.kind)) << st.error().Message();
    EXPECT_EQ(st.error().Message(), c.message);
  }
}

TEST_F(LifecycleDB, DropTablesTouchesOnlyTheSetUnderAWellFormedPrefix) {
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE tpl_c (id INT)"));
  ASSERT_TRUE(lc.EnsureReportingDatabase(*dbs.main, ctx));
  ASSERT_TRUE(lc.BuildTables(*dbs.main, ctx, "202406_0", LikeTemplate(), nullptr));
  // This table shares the prefix but is not named after a template, so of the four tables present
  // it is the one that must survive.
  ASSERT_TRUE(
      dbs.main->Exec("CREATE TABLE " + database::Qualified(ctx.pelaporan_name, "202406_0_bukan_set") + " (id INT)"));
  lc.DropTables(*dbs.main, ctx, "202406_0");
  EXPECT_EQ(Tables("202406_0"), 1);
}

TEST_F(LifecycleDB, TemplateReportsAreCreatedOncePerPeriodAndDeletedWithTheirTablesOnly) {
  ASSERT_TRUE(dbs.main->Exec("CREATE TABLE tpl_c (id INT)"));
  int copied = 0;
  // The row holds only the name; code, period, type and prefix reach the registry from the other
  // fields and the module itself, as the count below checks.
  Lifecycle::TemplateReport report{
      .periode = "202407",
      .jenis = "0",
      .prefix = "202407_0",
      .row = {{"nama_laporan", "Juli"}},
      .make_failed_log = "gagal %s %s %v",
      .after_make =
          [&](const std::string&, const std::string&) {
            ++copied;
            return Status{};
          },
  };
  auto id = lc.CreateFromTemplates(ctx, report);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(copied, 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'MODA' AND periode = '202407' AND "
                  "jenis_pelaporan = '0' AND prefix_table = '202407_0' AND status_lapor = 'Draft' AND "
                  "nama_laporan = 'Juli'"),
            1);
  auto again = lc.CreateFromTemplates(ctx, report);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrorKind::Conflict));
  EXPECT_EQ(again.error().Message(), "Laporan dengan periode 202407 dan jenis pelaporan 0 sudah ada.");

  // A work table a job made under the head goes too; a table outside it stays.
  for (const char* t : {"202407_0_tpl_work", "202407_0_other"})
    ASSERT_TRUE(dbs.main->Exec("CREATE TABLE " + database::Qualified(ctx.pelaporan_name, t) + " (id INT)"));
  // The foreign row uses the same prefix, so deleting by its id would hit this module's tables if
  // ownership were not checked first. All 5 tables, three from templates and two added above, must
  // still be there.
  int64_t theirs = Insert("OTHER", "202407_0");
  const Lifecycle::Deletion how{.table_head = "tpl_", .done_log = "hapus %d"};
  auto foreign = lc.DeleteWithTables(ctx, theirs, how);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().Is(ErrorKind::NotFound));
  EXPECT_EQ(Tables("202407_0"), 5);

  ASSERT_TRUE(lc.DeleteWithTables(ctx, *id, how));
  // The head "tpl_" covers the three template tables and 202407_0_tpl_work, so four go and
  // 202407_0_other stays. The one registry row left is the foreign module's.
  EXPECT_EQ(Tables("202407_0"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan"), 1);
  auto gone = lc.DeleteWithTables(ctx, *id, how);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "Laporan tidak ditemukan");
}

TEST_F(LifecycleDB, StatusTakesTheThreeRegistryValuesOnTheModulesRowsOnly) {
  int64_t mine = Insert("MODA", "202408_0");
  int64_t theirs = Insert("OTHER", "202408_0");
  // The row is the module's own, so this refusal can come only from the status value. The later
  // call on the foreign row uses an accepted value, so there the refusal comes from ownership.
  auto bad = lc.UpdateStatus(ctx, mine, "Selesai");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrorKind::Invalid));
  EXPECT_EQ(bad.error().Message(), "Status lapor tidak valid: Selesai");
  EXPECT_TRUE(lc.UpdateStatus(ctx, mine, "Sudah Lapor"));
  auto other = lc.UpdateStatus(ctx, theirs, "Sudah Lapor");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Is(ErrorKind::NotFound));
  // Both rows share a prefix, so a count of 1 shows that the update was limited to the module's
  // own row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM status_pelaporan WHERE status_lapor = 'Sudah Lapor'"), 1);
}

}  // namespace
}  // namespace tarvik::service::report
