/*
 * Checks the form registry and the life of a monthly report: created from templates or earlier
 * reports, duplicated, updated, deleted and looked up by prefix. A report is one row in
 * status_pelaporan plus 45 tables in the reporting database, whose names begin with a prefix made
 * of period and type, such as 202401_0. Row and tables belong together, so the tests look at both
 * after successes and failures. Rows of other modules share the registry and must be neither
 * changed nor copied. Service tests each start on a new bank.
 */
#include "internal/service/lapbul/lapbul_service.h"

#include <gtest/gtest.h>

#include <future>

#include <algorithm>

#include "internal/service/lapbul/form_registry.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"

namespace tarvik::service::lapbul {
namespace {

using nlohmann::json;

TEST(FormRegistry, LookupsByKeyAndTable) {
  struct Case {
    std::string key;
    std::string table;
    bool single, delete_first, found;
  };
  const Case cases[] = {
      {"FORM0019", "lbi_2018_00_19", false, true, true},        {"form00", "lbi_2018_00", true, false, true},
      {"form009", "lbi_2018_00_9", false, false, true},         {"form0601", "lbi_2018_06_1", false, false, true},
      {"form1900", "lbi_2018_19", false, false, true},          {"LBI_2018_06", "lbi_2018_06", false, false, true},
      {"lbi_2018_00_19", "lbi_2018_00_19", false, false, true},  // by table name: flags off
      {"lbi_2018_99", "lbi_2018_99", false, false, false},      {"Laporan", "Laporan", false, false, false},
  };
  for (const auto& c : cases) {
    // A form key and a table name both find an entry, whatever the letter case. Flags come with
    // the key: FORM0019 sets DeleteFirst, but lbi_2018_00_19 leaves it off, so a caller that needs
    // the flags must pass the key. An unknown key comes back unchanged as the table name, so the
    // found value has to be checked before the name is relied on.
    auto [meta, found] = GetFormMeta(c.key);
    EXPECT_EQ(meta.TableName, c.table) << c.key;
    EXPECT_EQ(meta.Single, c.single) << c.key;
    EXPECT_EQ(meta.DeleteFirst, c.delete_first) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
  }
  EXPECT_EQ(ResolveTable("form0601"), "lbi_2018_06_1");
  EXPECT_EQ(ResolveTable("Lbi_2018_14_1"), "lbi_2018_14_1");
  EXPECT_EQ(ResolveTable("mapping"), "mapping");
  // Scans the entire registry, as the cases above only sample it: form00 is the one entry with
  // this flag.
  int singles = std::count_if(Forms().begin(), Forms().end(), [](const FormEntry& e) { return e.single; });
  EXPECT_EQ(singles, 1);
}

TEST(FormRegistry, ReportTableSetAndNumbers) {
  const auto& set = ReportTableSet();
  // Fatal on a wrong size, as front() and back() are undefined on an empty set.
  ASSERT_EQ(set.size(), 45u);
  EXPECT_EQ(set.front(), "lbi_2018_00");
  EXPECT_EQ(set.back(), "lbi_2018_19");
  // FormNumber below accepts this name, so a table name with a valid number need not be one that a
  // report holds.
  EXPECT_EQ(std::find(set.begin(), set.end(), "lbi_2018_00_14"), set.end());
  // The two parts of the name become two digits each: 06 and 1 give 0601, 14 and 1 give 1401.
  EXPECT_EQ(FormNumber("lbi_2018_06_1").value_or(""), "0601");
  EXPECT_EQ(FormNumber("lbi_2018_14_1").value_or(""), "1401");
  EXPECT_EQ(FormNumber("lbi_2018_00_14").value_or(""), "0014");
  EXPECT_FALSE(FormNumber("status_pelaporan"));
  for (const char* t : {"lbi_2018_00_13", "lbi_2018_00_19", "lbi_2018_00_20", "lbi_2018_00_21"})
    EXPECT_TRUE(IsAttachmentTable(t)) << t;
  EXPECT_FALSE(IsAttachmentTable("lbi_2018_06"));
}

TEST(LapbulPeriod, MonthNames) {
  EXPECT_EQ(MonthName(1), "Januari");
  EXPECT_EQ(MonthName(13), "");
}

class LapbulServiceTest : public ::testing::Test {
 protected:
  // The bank fills ctx only when its databases are open, so the assertion has to come before the
  // service is built on it.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<testsupport::LapbulBank>();
    ASSERT_TRUE(bank->dbs.ok());
    svc = std::make_unique<LapbulService>(bank->ctx, nullptr);
  }

  // ASSERT cannot be used in a function that returns a value. A refused create is recorded as a
  // failure and gives null JSON.
  json Create(const json& body) {
    auto r = svc->CreateLaporan(body);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return r ? *r : json();
  }

  std::unique_ptr<testsupport::LapbulBank> bank;
  // Declared after the bank and so destroyed before it, while the databases still exist.
  std::unique_ptr<LapbulService> svc;
};

TEST_F(LapbulServiceTest, CreateMakesTheRoutineReportFromTheTemplates) {
  // A loan in the template: Form 06 is copied as it is.
  ASSERT_TRUE(bank->dbs.main->Exec("INSERT INTO lbi_2018_06 (no_rekening) VALUES ('R-1')"));
  // The year may be a number and the month a text. The period pads the month to 202401, while the
  // registry stores it as 1.
  auto reply = Create({{"tahun", 2024}, {"bulan", "01"}, {"jenis_pelaporan", 2}});
  EXPECT_EQ(reply["periode"], "202401");
  EXPECT_EQ(reply["jenis_pelaporan"], "0");  // a number counts as absent
  EXPECT_EQ(reply["nama_laporan"], "Pelaporan Rutin Januari 2024");
  EXPECT_EQ(reply["kode_laporan"], "LAPBUL");
  EXPECT_EQ(reply["nomor_surat"], "");
  EXPECT_FALSE(reply.contains("prefix_table"));

  auto row = bank->dbs.main->QueryRow(
      "SELECT bulan, tahun, status_lapor, dibuat_oleh, prefix_table, no_surat, duplikasi_data FROM status_pelaporan "
      "WHERE id = ?",
      reply["id"].get<int64_t>());
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)["bulan"].Text(), "1");
  EXPECT_EQ((**row)["tahun"].Text(), "2024");
  EXPECT_EQ((**row)["status_lapor"].Text(), "Draft");
  EXPECT_EQ((**row)["dibuat_oleh"].Text(), "System");
  EXPECT_EQ((**row)["prefix_table"].Text(), "202401_0");
  // The reply shows a missing letter number as an empty text, but the registry holds NULL, so a
  // query for it must test for NULL.
  EXPECT_TRUE((**row)["no_surat"].IsNull());
  EXPECT_EQ((**row)["duplikasi_data"].Text(), "tidak");

  auto tables = bank->ReportTables("202401_0");
  std::vector<std::string> want;
  for (const auto& t : ReportTableSet()) want.push_back("202401_0_" + t);
  std::sort(want.begin(), want.end());
  // Comparing whole sorted lists catches an extra table as well as a missing one.
  EXPECT_EQ(tables, want);

  // Ledger forms start from their position rows, amounts zeroed.
  auto& db = *bank->dbs.main;
  for (const char* t : {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02"}) {
    // These forms keep the template rows that have no office code and leave out those of an
    // office. The second count makes sure the filter did not simply empty the table.
    EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", t) +
                           " WHERE sandi_kantor IS NOT NULL AND TRIM(sandi_kantor) <> ''"),
              0)
        << t;
    EXPECT_GT(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", t)), 0) << t;
  }
  for (const char* t : {"lbi_2018_09", "lbi_2018_10", "lbi_2018_14"}) {
    // Here it is the other way round: rows of office 001 stay and those of 002 go.
    EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", t) + " WHERE sandi_kantor = '002'"), 0)
        << t;
    EXPECT_GT(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", t) + " WHERE sandi_kantor = '001'"), 0)
        << t;
  }
  // Form 14 also keeps a row whose office is NULL. A plain comparison with 001 would lose it,
  // since comparing NULL with a value is never true.
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", "lbi_2018_14") + " WHERE sandi_kantor IS NULL"),
      1);
  for (const char* t : {"lbi_2018_01", "lbi_2018_09", "lbi_2018_14"}) {
    // COALESCE turns a NULL selisih_action into x, so NULL counts as a failure and an empty text
    // is required. The amounts have no such guard: NULL <> 0 gives NULL, which WHERE does not
    // count.
    EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", t) +
                           " WHERE jumlah <> 0 OR saldo_nomin <> 0 OR selisih <> 0 OR penyesuaian <> 0 OR "
                           "COALESCE(selisih_action, 'x') <> ''"),
              0)
        << t;
  }
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", "lbi_2018_06") + " WHERE no_rekening = 'R-1'"), 1);
  // The engine matters because InnoDB supports transactions and row locks; in a MyISAM table a
  // rollback would leave the rows in place.
  auto engine = db.QueryRow("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                            bank->Pelaporan(), "202401_0_lbi_2018_06");
  ASSERT_TRUE(engine && *engine);
  EXPECT_EQ((**engine)[0].Text(), "InnoDB");
}

TEST_F(LapbulServiceTest, CreateRefusesBeforeWritingAnything) {
  Create({{"tahun", "2024"}, {"bulan", 1}});
  // A LAPBUL row under another period that holds the prefix of February.
  bank->InsertForeignReport("LAPBUL", "209912", "202402_0");
  struct Case {
    json body;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {json{{"bulan", 1}}, "Tahun dan bulan wajib diisi"},
      {json{{"tahun", 2024}, {"bulan", nullptr}}, "Tahun dan bulan wajib diisi"},
      {json{{"tahun", ""}, {"bulan", 1}}, "Tahun dan bulan wajib diisi"},
      {json{{"tahun", "2024 "}, {"bulan", 1}}, "Format tahun tidak valid"},
      {json{{"tahun", 2024}, {"bulan", "Jan"}}, "Format bulan tidak valid"},
      {json{{"tahun", 2024}, {"bulan", 3}, {"jenis_pelaporan", "2"}}, "Nomor surat wajib diisi untuk koreksi OJK"},
      {json{{"tahun", 2024}, {"bulan", 3}, {"jenis_pelaporan", "2"}, {"nomor_surat", nullptr}},
       "Nomor surat wajib diisi untuk koreksi OJK"},
      {json{{"tahun", 2024}, {"bulan", 3}, {"jenis_pelaporan", "2"}, {"nomor_surat", 17}},
       "Nomor surat wajib diisi untuk koreksi OJK"},
      {json{{"tahun", 2024}, {"bulan", 3}, {"jenis_pelaporan", "2"}, {"nomor_surat", "   "}},
       "Nomor surat wajib diisi untuk koreksi OJK"},
      {json{{"tahun", 2024}, {"bulan", 1}}, "Laporan periode 202401 dengan jenis tersebut sudah ada"},
      // The prefix belongs to another report of the module.
      {json{{"tahun", 2024}, {"bulan", 2}}, "Laporan periode 202402 dengan jenis tersebut sudah ada"},
      {json{{"tahun", 2024}, {"bulan", 3}, {"jenis_pelaporan", "1`; DROP TABLE x; --"}},
       "Jenis pelaporan tidak valid: 1`; DROP TABLE x; -- (hanya angka)"},
      {json{{"tahun", 24}, {"bulan", 3}}, "Tahun tidak valid: 24 (harus 4 digit)"},
      {json{{"tahun", 202}, {"bulan", 3}}, "Tahun tidak valid: 202 (harus 4 digit)"},
      {json{{"tahun", 20245}, {"bulan", 3}}, "Tahun tidak valid: 20245 (harus 4 digit)"},
      {json{{"tahun", 2024}, {"bulan", 13}}, "Bulan tidak valid: 13 (harus 1 sampai 12)"},
      {json{{"tahun", 2024}, {"bulan", 0}}, "Bulan tidak valid: 0 (harus 1 sampai 12)"},
      {json{{"tahun", 2024}, {"bulan", -1}}, "Bulan tidak valid: -1 (harus 1 sampai 12)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A stray blank, as in "2024 ", is refused and not trimmed. A letter number that is null, a
    // number or just blanks counts as missing. The type becomes part of quoted table names, so
    // only digits may pass: a backtick would end the name early.
    auto r = svc->CreateLaporan(c.body);
    ASSERT_FALSE(r) << c.body.dump();
    EXPECT_EQ(r.error().Message(), c.message) << c.body.dump();
  }
  // The two rows are the ones set up above. With no tables under the refused prefixes either, the
  // checks must all come before the first write.
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan"), 2);
  EXPECT_TRUE(bank->ReportTables("202402_0").empty());
  EXPECT_TRUE(bank->ReportTables("202403_0").empty());
  EXPECT_TRUE(bank->ReportTables("202403_2").empty());
}

TEST_F(LapbulServiceTest, ReportsOfOtherModulesMayShareThePrefix) {
  // SLIK's monthly report of the same month names its tables apart.
  bank->InsertForeignReport("SLIK", "202402", "202402_0");
  // Only a LAPBUL row with this prefix would block the create; SLIK's row does not, even for the
  // same period.
  Create({{"tahun", 2024}, {"bulan", 2}});
  EXPECT_EQ(bank->ReportTables("202402_0").size(), 45u);
}

TEST_F(LapbulServiceTest, CreateThatCannotMakeEveryTableLeavesNothing) {
  // The last table of the set has no template to copy.
  ASSERT_TRUE(bank->dbs.main->Exec("RENAME TABLE lbi_2018_19 TO lbi_2018_19_off"));
  // MySQL commits implicitly at each CREATE TABLE, so a rollback cannot take back tables already
  // made. They have to be dropped one by one, and the registry row removed as well.
  auto r = svc->CreateLaporan({{"tahun", 2024}, {"bulan", 5}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("Laporan gagal dibuat"), std::string::npos) << r.error().Message();
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan"), 0);
  EXPECT_TRUE(bank->ReportTables("202405_0").empty());

  // A new try is not blocked.
  ASSERT_TRUE(bank->dbs.main->Exec("RENAME TABLE lbi_2018_19_off TO lbi_2018_19"));
  Create({{"tahun", 2024}, {"bulan", 5}});
  EXPECT_EQ(bank->ReportTables("202405_0").size(), 45u);
}

TEST_F(LapbulServiceTest, CreateWithDuplicationCopiesTheRoutineReports) {
  Create({{"tahun", 2024}, {"bulan", 1}});
  auto& db = *bank->dbs.main;
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", "lbi_2018_06") + " (no_rekening) VALUES ('JAN')"));

  // A routine report copies last month's routine report where it has rows.
  Create({{"tahun", 2024}, {"bulan", 2}, {"duplikasi_data", "YA"}});
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202402_0", "lbi_2018_06") + " WHERE no_rekening = 'JAN'"), 1);
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202402_0", "lbi_2018_06") + " (no_rekening) VALUES ('FEB')"));
  // Added to January after February was made, so February's Form 05 does not have it. The
  // correction below can get JAN5 only from January.
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", "lbi_2018_05") + " (sandi_bank) VALUES ('JAN5')"));

  // A correction copies the routine report of its own period, else last month's.
  Create({{"tahun", 2024}, {"bulan", 2}, {"jenis_pelaporan", "1"}, {"duplikasi_data", "ya"}});
  // The source is chosen table by table: Form 06 has rows in 202402_0 and is copied from there,
  // while Form 05 falls back to 202401_0.
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202402_1", "lbi_2018_06") + " WHERE no_rekening = 'FEB'"), 1);
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202402_1", "lbi_2018_05") + " WHERE sandi_bank = 'JAN5'"), 1);
  // Without duplication every table comes from the template.
  Create({{"tahun", 2024}, {"bulan", 2}, {"jenis_pelaporan", "3"}, {"duplikasi_data", "tidak"}});
  // Form 06 has rows in both the January and the February report, so 0 shows that neither was
  // used.
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202402_3", "lbi_2018_06")), 0);
}

TEST_F(LapbulServiceTest, DuplicateCopiesTheSourceReport) {
  auto src = Create({{"tahun", 2024}, {"bulan", 1}});
  int64_t id = src["id"];
  auto& db = *bank->dbs.main;
  ASSERT_TRUE(db.Exec("INSERT INTO " + bank->Table("202401_0", "lbi_2018_06") + " (no_rekening) VALUES ('SRC')"));
  // A source table that is missing is made from its template.
  ASSERT_TRUE(db.Exec("DROP TABLE " + bank->Table("202401_0", "lbi_2018_01")));

  // The copy keeps the source's period and changes the type, so 202401_0 leads to 202401_1. Type 1
  // needs no letter number.
  auto dup = svc->DuplicateLaporan(id, "1", "", "");
  ASSERT_TRUE(dup) << dup.error().Message();
  EXPECT_EQ((*dup)["prefix_table"], "202401_1");
  EXPECT_EQ((*dup)["nama_laporan"], "Koreksi atas Inisiatif BPR Januari 2024");
  EXPECT_EQ(bank->ReportTables("202401_1").size(), 45u);
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_1", "lbi_2018_06") + " WHERE no_rekening = 'SRC'"), 1);
  // Rows are expected, not just a table: an empty one in place of the dropped source would lose
  // the form's position rows.
  EXPECT_GT(bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_1", "lbi_2018_01")), 0);

  // A type without a name of its own is still accepted and gets the general title.
  auto odd = svc->DuplicateLaporan(id, "9", "S-9", "ana");
  ASSERT_TRUE(odd) << odd.error().Message();
  EXPECT_EQ((*odd)["nama_laporan"], "Koreksi Pelaporan Januari 2024");

  int64_t foreign = bank->InsertForeignReport("SLIK", "202403", "202403_0");
  struct Case {
    int64_t id;
    std::string jenis, surat, message;
  };
  // clang-format off
  const Case cases[] = {
      {id, "0", "", "Jenis laporan target tidak boleh sama dengan jenis laporan sumber"},
      {id, "1", "", "Laporan periode 202401 dengan jenis tersebut sudah ada"},
      {id, "2", "  ", "Nomor surat wajib diisi untuk koreksi OJK"},
      {id, "x1", "", "Jenis pelaporan tidak valid: x1 (hanya angka)"},
      {foreign, "1", "", "Laporan sumber tidak ditemukan: sql: no rows in result set"},
      {424242, "1", "", "Laporan sumber tidak ditemukan: sql: no rows in result set"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The SLIK report exists, yet it gets the same answer as an id that is not there, because the
    // source is looked up among LAPBUL rows. Type 1 is refused as taken because the first copy
    // above succeeded.
    auto r = svc->DuplicateLaporan(c.id, c.jenis, c.surat, "");
    ASSERT_FALSE(r) << c.jenis;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_TRUE(bank->ReportTables("202403_1").empty());
}

// A copy that fails half-way (here: killed while it waits on a row lock) takes
// the whole duplicate with it: no registry row, no tables, a failure reply.
TEST_F(LapbulServiceTest, DuplicateWhoseCopyFailsLeavesNothing) {
  auto src = Create({{"tahun", 2024}, {"bulan", 1}});
  auto& db = *bank->dbs.main;
  const std::string source = bank->Table("202401_0", "lbi_2018_06");
  ASSERT_TRUE(db.Exec("INSERT INTO " + source + " (no_rekening) VALUES ('SRC')"));
  // The open transaction keeps the SRC row locked. In InnoDB, at the default isolation level,
  // INSERT ... SELECT reads its source under shared locks, so the copy stops at this table and can
  // be killed at a known point.
  auto holder = db.Begin();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("UPDATE " + source + " SET no_rekening = 'SRC2'"));

  // The call blocks on the lock, so it needs its own thread while this one does the killing and
  // the release.
  auto dup = std::async(std::launch::async, [&] { return svc->DuplicateLaporan(src["id"], "1", "", ""); });
  auto killed = testsupport::KillQueryMatching(db, "INSERT INTO " + bank->Table("202401_1", "lbi_2018_06"));
  // The lock is released before the result of the kill is checked. Leaving the test with the lock
  // held would hang: the future's destructor waits for the copy, and the copy waits for the lock.
  ASSERT_TRUE((*holder)->Rollback());
  ASSERT_TRUE(killed);
  auto r = dup.get();
  ASSERT_FALSE(r);
  // MySQL reports a killed query as interrupted, so this text shows that the kill ended the copy
  // and not some other fault.
  EXPECT_NE(r.error().Message().find("interrupted"), std::string::npos) << r.error().Message();
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE prefix_table = '202401_1'"), 0);
  EXPECT_TRUE(bank->ReportTables("202401_1").empty());
}

TEST_F(LapbulServiceTest, DeleteAndUpdatesActOnLapbulRowsOnly) {
  auto rep = Create({{"tahun", 2024}, {"bulan", 1}});
  int64_t id = rep["id"];
  int64_t foreign = bank->InsertForeignReport("OBOX", "202401", "20240131_0");

  ASSERT_TRUE(svc->UpdateLaporan(id, "S-1/2024"));
  // This status is what makes the delete below ask for confirmation, so it has to be set first.
  ASSERT_TRUE(svc->UpdateStatusLaporan(id, "Sudah Lapor"));
  // Another module's report is no report of this one: nothing is updated, and the caller hears so.
  EXPECT_FALSE(svc->UpdateLaporan(foreign, "dibajak"));
  EXPECT_FALSE(svc->UpdateStatusLaporan(foreign, "Sudah Lapor"));
  auto mine =
      bank->dbs.main->QueryRow("SELECT no_surat, status_lapor, tanggal_update FROM status_pelaporan WHERE id = ?", id);
  ASSERT_TRUE(mine && *mine);
  EXPECT_EQ((**mine)["no_surat"].Text(), "S-1/2024");
  EXPECT_EQ((**mine)["status_lapor"].Text(), "Sudah Lapor");
  EXPECT_FALSE((**mine)["tanggal_update"].IsNull());
  auto theirs = bank->dbs.main->QueryRow("SELECT no_surat, status_lapor FROM status_pelaporan WHERE id = ?", foreign);
  ASSERT_TRUE(theirs && *theirs);
  // InsertForeignReport writes asli and leaves the status to the column's default, so these two
  // values show that the refused updates wrote nothing.
  EXPECT_EQ((**theirs)["no_surat"].Text(), "asli");
  EXPECT_EQ((**theirs)["status_lapor"].Text(), "Draft");

  auto r = svc->DeleteLaporan(foreign);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "laporan tidak ditemukan: sql: no rows in result set");
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE id = " + std::to_string(foreign)), 1);

  // Marked sent: a delete without the confirmation naming it is refused and keeps the report.
  auto asked = svc->DeleteLaporan(id);
  ASSERT_FALSE(asked);
  EXPECT_TRUE(service::report::IsSentRefusal(asked.error()));
  EXPECT_FALSE(bank->ReportTables("202401_0").empty());
  // The confirmation repeats the prefix of the report to be deleted. With it, the tables and the
  // registry row go together.
  ASSERT_TRUE(svc->DeleteLaporan(id, {"202401_0", "ADMIN"}));
  EXPECT_TRUE(bank->ReportTables("202401_0").empty());
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE id = " + std::to_string(id)), 0);

  // Gone is gone, and a new report of the period can be made again.
  EXPECT_FALSE(svc->DeleteLaporan(id));
  Create({{"tahun", 2024}, {"bulan", 1}});
}

TEST_F(LapbulServiceTest, CheckPrefixNeedsALapbulRegistration) {
  Create({{"tahun", 2024}, {"bulan", 1}});
  bank->InsertForeignReport("SLIK", "202406", "202406_0");
  EXPECT_TRUE(svc->CheckPrefix("202401_0"));
  // Both are well formed but have no LAPBUL row: 202406_0 is registered by SLIK alone, and
  // 202401_1 was not created.
  for (const char* p : {"202406_0", "202401_1"}) {
    auto r = svc->CheckPrefix(p);
    ASSERT_FALSE(r) << p;
    EXPECT_TRUE(r.error().Is(ErrorKind::NotFound)) << p;
  }
  // A quote, a period of four digits, an empty text or a tail such as _lbi makes the prefix
  // Invalid, not NotFound. The pattern has to cover the whole text: 202401_0_lbi begins with a
  // registered prefix and must still be refused.
  for (const char* p : {"202401_0`", "202401_0'", "2024_0", "", "202401_0_lbi"}) {
    auto r = svc->CheckPrefix(p);
    ASSERT_FALSE(r) << p;
    EXPECT_TRUE(r.error().Is(ErrorKind::Invalid)) << p;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
