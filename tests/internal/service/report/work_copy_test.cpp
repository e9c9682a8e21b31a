// Work copies of report tables: the previous result stays whole until a run
// puts its copy in place, and what an interrupted run left is settled without
// losing a result.
#include "internal/service/report/work_copy.h"

#include <gtest/gtest.h>

#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

// The tests run work copies of report tables against a real database: a copy is added, filled by
// plain SQL, then committed over the table or discarded. The fixture gives each test fresh
// databases with one filled table, 202401_0_form, and its helpers read back rows and table names,
// so a test can compare the state before and after. The last test skips the run itself, builds by
// hand the tables a crash could leave, and calls the two clean-up functions on them. The naming
// test alone needs no database.
class WorkCopyFixture : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies may use dbs without
  // checking it.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    Make("202401_0_form");
    Sql("INSERT INTO `202401_0_form` (kode, nilai) VALUES ('A', 1), ('B', 2), ('C', 3)");
    // A grid edit of the previous result.
    Sql("UPDATE `202401_0_form` SET nilai = 20 WHERE kode = 'B'");
  }
  // ASSERT leaves only this helper, so after a failed statement the calling test is marked failed
  // but goes on.
  void Sql(const std::string& sql) {
    auto r = dbs->main->Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  // The numbered id and the extra key let tests see whether numbering restarts and whether the
  // definition survives a swap.
  void Make(const std::string& table) {
    Sql("CREATE TABLE `" + table +
        "` (id INT AUTO_INCREMENT PRIMARY KEY, kode VARCHAR(10), nilai INT, KEY idx_kode (kode))");
  }
  // Every row in id order, and the server's checksum.
  std::string Dump(const std::string& table) {
    std::string out;
    auto rows = dbs->main->Query("SELECT id, kode, nilai FROM `" + table + "` ORDER BY id");
    // The error becomes the dump, so a missing table fails the comparison and shows its reason.
    if (!rows) return "<" + rows.error().Message() + ">";
    for (const auto& r : *rows) out += r[0].Text() + "," + r[1].Text() + "," + r[2].Text() + ";";
    // The server answers with the table's name and then the checksum, hence column 1. Tests that
    // know only the rows cut this part off with substr.
    auto sum = dbs->main->QueryRow("CHECKSUM TABLE `" + table + "`");
    if (sum && *sum) out += " checksum " + (**sum)[1].Text();
    return out;
  }
  std::vector<std::string> Tables() {
    std::vector<std::string> out;
    auto rows = dbs->main->Query(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME", dbs->main_name);
    // A function that returns a value cannot use ASSERT, so a failed query is recorded and an
    // empty list returned.
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& r : *rows) out.push_back(r[0].Text());
    return out;
  }

  std::unique_ptr<testsupport::TempDatabases> dbs;
};

TEST(WorkName, AddsTheSuffixOrShortensWithAHash) {
  EXPECT_EQ(WorkName("202401_0_scv_nasabah", kWorkSuffix), "202401_0_scv_nasabah__work");
  const std::string a(60, 'a');
  // Differs from a only in its 60th character. With __work the name would have 66 characters and
  // with __old 65, over the server's limit of 64, so both must be shortened.
  const std::string b = std::string(59, 'a') + "b";
  for (auto suffix : {kWorkSuffix, kOldSuffix}) {
    auto na = WorkName(a, suffix), nb = WorkName(b, suffix);
    EXPECT_LE(na.size(), 64u);
    EXPECT_TRUE(na.ends_with(suffix)) << na;
    EXPECT_NE(na, nb);  // names that share their beginning stay apart
    // The name must be repeatable, or a later run could not find the copy an earlier one left.
    EXPECT_EQ(na, WorkName(a, suffix));
  }
}

TEST_F(WorkCopyFixture, ADoneRunReplacesTheRowsAndKeepsTheDefinition) {
  {
    WorkCopies copies(dbs->main, dbs->main_name);
    auto work = copies.Add("202401_0_form");
    ASSERT_TRUE(work) << work.error().Message();
    // The copy starts empty, numbered from 1 as an emptied table would be.
    Sql("INSERT INTO " + *work + " (kode, nilai) VALUES ('X', 9), ('Y', 8)");
    // The 18 characters are the three old rows, still readable under the table's own name while
    // the copy is being filled.
    EXPECT_EQ(Dump("202401_0_form").substr(0, 18), "1,A,1;2,B,20;3,C,3");
    auto st = copies.Commit();
    ASSERT_TRUE(st) << st.error().Message();
  }
  EXPECT_EQ(Dump("202401_0_form").substr(0, 12), "1,X,9;2,Y,8;");
  EXPECT_EQ(Tables(), std::vector<std::string>{"202401_0_form"});
  auto key = dbs->main->QueryRow("SHOW INDEX FROM `202401_0_form` WHERE Key_name = 'idx_kode'");
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->has_value());
}

// Stopped (its statements killed, later ones refused) or failed: the copy goes
// and the previous rows, grid edit included, stay as they were.
TEST_F(WorkCopyFixture, AStoppedOrFailedRunLeavesThePreviousResult) {
  // Taken once for both rounds: the second starts from the table the first must have left
  // untouched.
  const std::string before = Dump("202401_0_form");
  for (bool stopped : {true, false}) {
    {
      auto watch = std::make_shared<database::StatementWatch>();
      database::WatchScope scope(watch);
      WorkCopies copies(dbs->main, dbs->main_name);
      auto work = copies.Add("202401_0_form");
      ASSERT_TRUE(work) << work.error().Message();
      ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + *work + " (kode, nilai) VALUES ('X', 9)"));
      if (stopped)
        watch->Cancel();
      else {
        database::ExpectFailures expected;
        EXPECT_FALSE(dbs->main->Exec("INSERT INTO " + *work + " (nope) VALUES (1)"));
      }
      // In the stopped round the watch is already cancelled here, yet the copy must still be
      // dropped, as the table list below checks.
      copies.Discard();
    }
    EXPECT_EQ(Dump("202401_0_form"), before) << (stopped ? "stopped" : "failed");
    EXPECT_EQ(Tables(), std::vector<std::string>{"202401_0_form"});
  }
}

TEST_F(WorkCopyFixture, SeveralTablesArePutInPlaceTogether) {
  Make("202401_0_joint");
  WorkCopies copies(dbs->main, dbs->main_name);
  auto a = copies.Add("202401_0_form"), b = copies.Add("202401_0_joint");
  ASSERT_TRUE(a && b);
  Sql("INSERT INTO " + *a + " (kode, nilai) VALUES ('X', 9)");
  Sql("INSERT INTO " + *b + " (kode, nilai) VALUES ('J', 7)");
  ASSERT_TRUE(copies.Commit());
  EXPECT_EQ(Dump("202401_0_form").substr(0, 6), "1,X,9;");
  EXPECT_EQ(Dump("202401_0_joint").substr(0, 6), "1,J,7;");
  // The copies object is still alive, so it is Commit, not the destructor, that has cleared the
  // work and old tables.
  EXPECT_EQ(Tables(), (std::vector<std::string>{"202401_0_form", "202401_0_joint"}));
}

// A run that rebuilds the definition too: the table is replaced when it is
// there (a previous result left as an old copy counts), and named when it is not.
TEST_F(WorkCopyFixture, AFreshDefinitionReplacesOrCreatesTheTable) {
  struct Case {
    std::string name, table;
    // Sets up the tables the case starts from, before any copy is added.
    std::function<void()> leave;
  };
  const std::vector<Case> cases = {
      {"a table there", "202401_0_form", [] {}},
      {"no table yet", "202401_0_fresh", [] {}},
      {"an old copy without its table", "202401_0_moved",
       [&] {
         // Only the __old name exists here, so Commit meets a previous result but no table to
         // replace.
         Make("202401_0_moved__old");
         Sql("INSERT INTO `202401_0_moved__old` (kode, nilai) VALUES ('M', 1)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.leave();
    WorkCopies copies(dbs->main, dbs->main_name);
    // The column teks is not in the fixture's definition, so reading it back proves that the new
    // definition took the table's place.
    auto work = copies.AddFresh(c.table, "(id INT PRIMARY KEY, teks VARCHAR(5))");
    ASSERT_TRUE(work) << work.error().Message();
    Sql("INSERT INTO " + *work + " (id, teks) VALUES (7, 'baru')");
    auto st = copies.Commit();
    ASSERT_TRUE(st) << st.error().Message();
    auto rows = dbs->main->Query("SELECT id, teks FROM `" + c.table + "`");
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->rows[0][1].Text(), "baru");
    for (const auto& t : Tables()) EXPECT_FALSE(IsWorkOrOldCopy(t)) << t;
  }
}

TEST_F(WorkCopyFixture, AMissingTableFailsAndLeavesNothing) {
  WorkCopies copies(dbs->main, dbs->main_name);
  database::ExpectFailures expected;
  EXPECT_FALSE(copies.Add("202401_0_missing"));
  // With nothing added, Commit has nothing to swap and succeeds.
  EXPECT_TRUE(copies.Commit());
  EXPECT_EQ(Tables(), std::vector<std::string>{"202401_0_form"});
}

// What a crash left: before the next run on the table, and at start-up for the
// whole database.
TEST_F(WorkCopyFixture, LeftoversOfAnInterruptedRunAreSettledWithoutLosingAResult) {
  const std::string before = Dump("202401_0_form");
  // At 62 characters either suffix makes the name too long, so its copies carry shortened names
  // from which the table's name cannot be read back. A work copy can be dropped regardless, but an
  // old copy may be the only result and is kept.
  const std::string long_table = std::string(62, 'l');
  struct Case {
    std::string name;
    std::function<void()> leave;
    // Chooses the clean-up of the whole database at start-up over that of the single form table
    // before a run.
    bool at_start;
    std::vector<std::string> tables;  // what is left afterwards
    std::string form;                 // the form table's dump afterwards
  };
  auto copy_of_form = [&](const std::string& as) {
    // LIKE copies columns and keys but no rows, so the rows follow in a second statement, ids
    // included.
    Sql("CREATE TABLE `" + as + "` LIKE `202401_0_form`");
    Sql("INSERT INTO `" + as + "` SELECT * FROM `202401_0_form`");
  };
  // clang-format off
  std::vector<Case> cases = {
      {"a half-filled work copy", [&] { copy_of_form("202401_0_form__work"); }, false, {"202401_0_form"}, before},
      {"an old copy after the swap", [&] { copy_of_form("202401_0_form__old"); }, false, {"202401_0_form"}, before},
      {"an old copy without its table",
       [&] { Sql("RENAME TABLE `202401_0_form` TO `202401_0_form__old`"); }, false, {"202401_0_form"}, before},
      {"the same at start-up",
       [&] {
         copy_of_form("202401_0_form__work");
         Sql("RENAME TABLE `202401_0_form` TO `202401_0_form__old`");
       },
       true, {"202401_0_form"}, before},
      {"a shortened work copy at start-up", [&] { copy_of_form(WorkName(long_table, kWorkSuffix)); }, true,
       {"202401_0_form"}, before},
      {"a shortened old copy without its table is kept",
       [&] { copy_of_form(WorkName(long_table, kOldSuffix)); }, true,
       {"202401_0_form", WorkName(long_table, kOldSuffix)}, before},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.leave();
    if (c.at_start) {
      auto n = RemoveAllLeftovers(*dbs->main, dbs->main_name);
      ASSERT_TRUE(n) << n.error().Message();
    } else {
      auto st = RemoveLeftovers(*dbs->main, dbs->main_name, "202401_0_form");
      ASSERT_TRUE(st) << st.error().Message();
    }
    EXPECT_EQ(Tables(), c.tables);
    EXPECT_EQ(Dump("202401_0_form"), c.form);
    // Drops what a case was meant to keep, so that the next one starts from the form table alone.
    for (const auto& t : Tables())
      if (t != "202401_0_form") Sql("DROP TABLE `" + t + "`");
  }
}

}  // namespace
}  // namespace tarvik::service::report
