/*
 * Checks how audit adjustments are stored, listed and cleared. The table exists in two databases,
 * the main one and its _pelaporan companion, and the writes tested here land in the companion. The
 * fixture creates that companion before the service makes its tables, and the tests count rows
 * over the server connection, apart from the service. Two plain tests need no database and cover
 * how a batch is cut into statements and how a form code is widened into its spellings.
 */
#include "internal/service/audit_service.h"

#include <gtest/gtest.h>

#include "tests/internal/service/params/env.h"

namespace tarvik {
namespace {

using service::AuditAdjustmentEntry;
using testparams::Env;

// Takes the fields that the tests filter or sort by and fixes the rest, so entries from one test
// differ only in what it is about.
AuditAdjustmentEntry Entry(const std::string& modul, const std::string& periode, const std::string& prefix,
                           const std::string& form, const std::string& table, const std::string& record) {
  AuditAdjustmentEntry e;
  e.Modul = modul;
  e.Periode = periode;
  e.PrefixTable = prefix;
  e.FormCode = form;
  e.TableName = table;
  e.RecordID = record;
  e.FieldName = "kualitas";
  e.TipePenyesuaian = "KODE_DEFAULT";
  e.NilaiAwal = "";
  e.NilaiBaru = "1";
  e.Keterangan = "Penetapan kualitas default";
  return e;
}

class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    env_ = std::make_unique<Env>();
    ASSERT_TRUE(env_->dbs.ok());
    // The companion database has to exist before EnsureTable, which puts one copy of the table in
    // each database.
    env_->Exec(*env_->dbs.server, "CREATE DATABASE " + database::Quote(env_->dbs.main_name + "_pelaporan"));
    svc_ = std::make_shared<service::AuditService>(env_->dbs.main, env_->dbs.main_name);
    ASSERT_TRUE(svc_->EnsureTable());
  }
  // The name goes into the statement as it is, so pass one that is already qualified and quoted. A
  // failed query gives -1, which keeps a missing table apart from an empty one.
  int64_t Count(const std::string& table) {
    auto r = env_->dbs.server->QueryRow("SELECT COUNT(*) FROM " + table);
    return r && *r ? (**r)[0].AsInt() : -1;
  }
  std::string Reporting() { return database::Qualified(env_->dbs.main_name + "_pelaporan", "sys_audit_adjustment"); }
  std::string Plain() { return database::Qualified(env_->dbs.main_name, "sys_audit_adjustment"); }

  std::unique_ptr<Env> env_;
  std::shared_ptr<service::AuditService> svc_;
};

TEST_F(AuditTest, EnsureTableCreatesBothCopies) {
  // 0 says that the table exists and is empty; without the table this would be -1.
  EXPECT_EQ(Count(Reporting()), 0);
  EXPECT_EQ(Count(Plain()), 0);
}

TEST_F(AuditTest, LogBatchStoresEveryEntryAcrossStatements) {
  std::vector<AuditAdjustmentEntry> entries;
  // At no more than 5957 rows a statement, 12000 entries need at least three: 5957 + 5957 + 86.
  // Entry 7000 falls beyond the first.
  for (int i = 0; i < 12000; ++i)
    entries.push_back(Entry("LAPBUL", "202410", "202410_0", "F05", "lbi_2018_05", std::to_string(i)));
  // Quotes, a backslash and a character outside ASCII must come back exactly as they went in.
  entries[7000].NilaiAwal = "nilai 'dengan' kutip \\ dan ✅";
  ASSERT_TRUE(svc_->LogBatch(entries));
  EXPECT_EQ(Count(Reporting()), 12000);
  // The copy in the main database stays empty, as entries are written to the companion only.
  EXPECT_EQ(Count(Plain()), 0);
  // Listing is newest first, so entry 11999 sits at offset 0 and entry 7000 at 11999 - 7000 =
  // 4999, which is the offset passed here.
  auto page = svc_->GetAdjustments("LAPBUL", "", "", "", 1, 12000 - 7001);
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].RecordID, "7000");
  EXPECT_EQ(page.entries[0].NilaiAwal, "nilai 'dengan' kutip \\ dan ✅");
  // A batch without entries counts as success.
  EXPECT_TRUE(svc_->LogBatch({}));
}

TEST_F(AuditTest, LogBatchInCommitsAndRollsBackWithTheTransaction) {
  // The rollback round goes first because it expects no rows; after the commit round two rows
  // would remain.
  for (bool commit : {false, true}) {
    auto tx = env_->dbs.main->Begin();
    ASSERT_TRUE(tx);
    // The entries go through the caller's transaction, and committing it is left to the caller.
    ASSERT_TRUE(svc_->LogBatchIn(**tx, {Entry("SLIK", "202401", "202401_0", "D01", "nasabah", "SN1"),
                                        Entry("SLIK", "202401", "202401_0", "D01", "nasabah", "SN2")}));
    if (commit) {
      ASSERT_TRUE((*tx)->Commit());
    }
    tx->reset();  // rolls back unless committed
    // Counted on another connection and after the transaction has ended, so only committed rows
    // can show.
    EXPECT_EQ(Count(Reporting()), commit ? 2 : 0);
  }
}

TEST(AuditBatches, SplitsByRowsAndBytes) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    size_t rows, bytes;
    // Each pair is a half-open range of entry indexes: {0, 2} covers entries 0 and 1. With a limit
    // of 100 bytes, 40 + 40 fits and a third 40 does not, so entry 2 starts a new range.
    std::vector<std::pair<size_t, size_t>> want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 5957, 100, {}},
      {"exactly one statement", std::vector<size_t>(5957, 1), 5957, 1 << 20, {{0, 5957}}},
      {"one more needs two", std::vector<size_t>(5958, 1), 5957, 1 << 20, {{0, 5957}, {5957, 5958}}},
      {"bytes split", {40, 40, 40}, 10, 100, {{0, 2}, {2, 3}}},
      {"oversized entry goes alone", {10, 500, 10}, 10, 100, {{0, 1}, {1, 2}, {2, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(service::AuditBatches(c.sizes, c.rows, c.bytes), c.want) << c.name;
  // MySQL takes at most 65,535 placeholders in a prepared statement. At eleven per row, 5957 rows
  // use 65,527, and one more row would need 65,538.
  EXPECT_EQ(service::kAuditBatchRows * 11, 65527u);
}

TEST_F(AuditTest, ClearByPeriodeHonoursPrefix) {
  ASSERT_TRUE(
      svc_->LogBatch({Entry("LAPBUL", "202410", "A", "F01", "t", "1"), Entry("LAPBUL", "202410", "B", "F01", "t", "2"),
                      Entry("LAPBUL", "202409", "A", "F01", "t", "3"), Entry("SCV", "202410", "A", "F01", "t", "4")}));
  // With a prefix only record 1 goes; record 2 has the same module and period but prefix B.
  ASSERT_TRUE(svc_->ClearByPeriode("LAPBUL", "202410", "A"));
  EXPECT_EQ(svc_->GetAdjustments("", "", "", "", 50, 0).total, 3);
  // An empty prefix clears the period under every prefix, so record 2 goes too. Records 3 and 4
  // stay because their period or module differs.
  ASSERT_TRUE(svc_->ClearByPeriode("LAPBUL", "202410", ""));
  auto left = svc_->GetAdjustments("", "", "", "", 50, 0);
  ASSERT_EQ(left.total, 2);
  // Newest first, so the entry written last leads the list.
  EXPECT_EQ(left.entries[0].RecordID, "4");
  EXPECT_EQ(left.entries[1].RecordID, "3");
}

TEST_F(AuditTest, PagesNewestFirstWithFilters) {
  std::vector<AuditAdjustmentEntry> entries;
  for (int i = 1; i <= 70; ++i)
    entries.push_back(Entry("LAPBUL", "202410", "P", "F05", "lbi_2018_05", std::to_string(i)));
  entries.push_back(Entry("LAPBUL", "202410", "P", "", "", "blank"));
  entries.push_back(Entry("OBOX", "202410", "P", "F05", "x", "obox"));
  ASSERT_TRUE(svc_->LogBatch(entries));
  // This entry is for a sub-form and goes in by the single-entry call; a filter on F05 must not
  // pick it up.
  ASSERT_TRUE(svc_->LogAdjustment(Entry("LAPBUL", "202410", "P", "0501", "lbi_2018_05_1", "rincian")));

  // The last two arguments are the page size and the number of rows to skip, so this is the third
  // page of twenty.
  auto p3 = svc_->GetAdjustments("LAPBUL", "202410", "P", "F05", 20, 40);
  EXPECT_EQ(p3.total, 70);
  ASSERT_EQ(p3.entries.size(), 20u);
  EXPECT_EQ(p3.entries.front().RecordID, "30");  // 70 newest first: rows 41..60 are records 30..11
  EXPECT_EQ(p3.entries.back().RecordID, "11");
  EXPECT_GT(p3.entries.front().CreatedAt.time_since_epoch().count(), 0);

  struct Case {
    std::string form;
    int64_t total;
  };
  const std::vector<Case> cases = {
      {"f05", 70},                       // small f widens like F05
      {"lbi_2018_05", 70},               // the table name's own spelling
      {"F5.1", 1},                       // matches table lbi_2018_05_1 and form code 0501
      {"lbi_2018_05_1", 1}, {"   ", 1},  // blanks filter on the empty form code
  };
  // The module is fixed to LAPBUL, so the OBOX entry with form F05 does not raise the total to 71.
  for (const auto& c : cases)
    EXPECT_EQ(svc_->GetAdjustments("LAPBUL", "", "", c.form, 100, 0).total, c.total) << c.form;
  // A page size far above the row count returns everything: 70 numbered entries plus blank, obox
  // and rincian make 73.
  EXPECT_EQ(svc_->GetAdjustments("", "", "", "", 5000, 0).entries.size(), 73u);
}

TEST(AuditWiden, FormCodeVariants) {
  using S = std::set<std::string>;
  // The sets are compared whole, so a surplus spelling fails just like a missing one. "F5" is
  // padded to two digits for the table name and gets 00 in the four-digit forms, as it names no
  // sub-form.
  EXPECT_EQ(service::WidenFormCode("F5"), (S{"F5", "f5", "form0500", "0500", "lbi_2018_05"}));
  // Surrounding blanks are dropped first. A sub-form given as a table name yields form0501 but not
  // the bare 0501, which the F spelling below does include.
  EXPECT_EQ(service::WidenFormCode(" lbi_2018_05_1 "),
            (S{"lbi_2018_05_1", "LBI_2018_05_1", "form0501", "form051", "F5.1"}));
  EXPECT_EQ(service::WidenFormCode("F05.1"), (S{"F05.1", "f05.1", "form0501", "form051", "lbi_2018_05_1", "0501"}));
  EXPECT_EQ(service::WidenFormCode("lbi_2018_05"), (S{"lbi_2018_05", "LBI_2018_05", "form0500", "0500", "F5"}));
}

TEST_F(AuditTest, MissingTablesAnswerEmptyAndAreCreated) {
  env_->Exec(*env_->dbs.server, "DROP TABLE " + Reporting());
  env_->Exec(*env_->dbs.server, "DROP TABLE " + Plain());
  // Reading with both tables gone gives an empty page instead of an error, and it creates the
  // tables again, as the counts below show.
  auto page = svc_->GetAdjustments("LAPBUL", "", "", "", 50, 0);
  EXPECT_EQ(page.total, 0);
  EXPECT_TRUE(page.entries.empty());
  EXPECT_EQ(Count(Reporting()), 0);
  EXPECT_EQ(Count(Plain()), 0);
}

// A write that finds the table missing makes it and is stored.
TEST_F(AuditTest, WriteThatFindsTheTableMissingMakesItAndIsStored) {
  env_->Exec(*env_->dbs.server, "DROP TABLE " + Reporting());
  ASSERT_TRUE(svc_->LogBatch({Entry("LAPBUL", "202401", "202401_0", "0600", "lbi_2018_06", "id:1")}));
  // One row, not 0: the entry that met the missing table is written after the table is made, not
  // lost.
  EXPECT_EQ(Count(Reporting()), 1);
  env_->Exec(*env_->dbs.server, "DROP TABLE " + Reporting());
  // The single-entry call has to recover in the same way as the batch, hence the second drop.
  ASSERT_TRUE(svc_->LogAdjustment(Entry("LAPBUL", "202401", "202401_0", "0600", "lbi_2018_06", "id:2")));
  EXPECT_EQ(Count(Reporting()), 1);
  env_->Exec(*env_->dbs.server, "DROP TABLE " + Reporting());
  auto list = svc_->ListByTipe("LAPBUL", "202401", "202401_0", "KODE_DEFAULT");
  // The list comes back as a success with nothing in it, and the table exists again afterwards.
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(Count(Reporting()), 0);
}

TEST_F(AuditTest, SwitchedDatabaseAndNoConnection) {
  testsupport::TempDatabases other;
  ASSERT_TRUE(other.ok());
  env_->Exec(*other.server, "CREATE DATABASE " + database::Quote(other.main_name + "_pelaporan"));
  // Connection and database name are set separately, and both must point to the new place before
  // the tables are ensured there.
  svc_->SetDB(other.main);
  svc_->SetDBName(other.main_name);
  svc_->SetDBName("");   // ignored
  svc_->SetDB(nullptr);  // ignored
  ASSERT_TRUE(svc_->EnsureTable());
  ASSERT_TRUE(svc_->LogAdjustment(Entry("SCV", "202410", "", "F01", "t", "1")));
  EXPECT_EQ(Count(database::Qualified(other.main_name + "_pelaporan", "sys_audit_adjustment")), 1);
  // Nothing may reach the first database once the service has been switched.
  EXPECT_EQ(Count(Reporting()), 0);

  // Without a connection EnsureTable still reports success, while writing and clearing report
  // failure and a listing is empty.
  service::AuditService none(nullptr, "x");
  EXPECT_TRUE(none.EnsureTable());
  EXPECT_FALSE(none.LogAdjustment(Entry("SCV", "1", "", "F", "t", "1")));
  EXPECT_FALSE(none.LogBatch({Entry("SCV", "1", "", "F", "t", "1")}));
  EXPECT_FALSE(none.ClearByPeriode("SCV", "1", ""));
  EXPECT_EQ(none.GetAdjustments("", "", "", "", 50, 0).total, 0);
}

}  // namespace
}  // namespace tarvik
