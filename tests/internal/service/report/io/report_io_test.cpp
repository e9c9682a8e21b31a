// The shared grid, export and import engines, and the monthly report's value
// formats, on small tables of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/report/text_export.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/database/interruptible.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

namespace fs = std::filesystem;
using database::Value;
using nlohmann::json;

// The layout type decides how a null is written: nothing for date and decimal2, 0 for number and
// decimal. A date becomes its eight digits in the order they stand, so 31/01/2024 gives 31012024,
// while 2024-1 has too few and passes unchanged. The decimal type drops a zero fraction but pads
// others, so 1500.5 becomes 1500.50.
TEST(LapbulFormat, ColumnValuesByLayoutType) {
  struct Case {
    std::string type;
    Value v;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"date", Value::Of(Value::Type::DateTime, "2024-01-31 10:00:00"), "20240131"},
      {"date", Value::Of(Value::Type::Text, "31/01/2024"), "31012024"},
      {"date", Value::Of(Value::Type::Text, "2024-1"), "2024-1"},
      {"date", Value(), ""},
      {"number", Value::Of(Value::Type::Decimal, "1500.00"), "0"},
      {"number", Value::Of(Value::Type::Text, " 42 "), "42"},
      {"number", Value::Int(-7), "-7"},
      {"number", Value(), "0"},
      {"decimal", Value::Of(Value::Type::Decimal, "1500.00"), "1500"},
      {"decimal", Value::Of(Value::Type::Decimal, "1500.5"), "1500.50"},
      {"decimal", Value::Of(Value::Type::Text, "abc"), "0"},
      {"decimal", Value(), "0"},
      {"decimal2", Value::Of(Value::Type::Decimal, "12.50"), "12.50"},
      {"decimal2", Value(), ""},
      {"string", Value::Of(Value::Type::Text, " a b "), "a b"},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(lapbul::FormatColumnValue("lbi_2018_06", "x", c.v, c.type, nullptr), c.want)
        << c.type << " " << c.v.Text();
}

// This column is blank when the row's quality is exactly 1, whatever the amount. Quality is not
// trimmed, so a value of blank and 1 prints the amount. The amount keeps its leading blank
// although its layout type is decimal, and a null becomes 0. The column is asked for in capitals
// while the row holds it in lower case.
TEST(LapbulFormat, InterestInSettlementFollowsQuality) {
  auto cols = std::make_shared<database::Columns>(database::Columns{{"KUALITAS", "pend_bunga_dlm_penyelesaian"}});
  // Quality goes first and the amount second, the order of cols; the check below relies on this
  // when it takes the amount as c.r[1].
  auto row = [&](const char* k, Value v) { return database::Row(cols, {Value::Of(Value::Type::Text, k), v}); };
  const Value amount = Value::Of(Value::Type::Decimal, " 5.00");
  struct Case {
    database::Row r;
    std::string want;
  };
  const Case cases[] = {
      {row("1", amount), ""},
      {row("2", amount), " 5.00"},
      {row("2", Value()), "0"},
      {row(" 1", amount), " 5.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lapbul::FormatColumnValue("lbi_2018_05", "PEND_BUNGA_DLM_PENYELESAIAN", c.r[1], "decimal", &c.r), c.want);
}

// What an empty cell becomes depends on the column. Dates turn into null, and the name tgl_mulai
// is enough for that even on a varchar; numbers turn into 0; text keeps an empty string and a null
// apart. Blanks are trimmed from an ISO date, but a value in another order is left exactly as
// typed.
TEST(GridEngine, NormalizeValue) {
  struct Case {
    std::string column, type;
    json v;
    // Compared with the type it holds, so an integer 0 and a decimal 7.0 are expected as int64_t
    // and double, not just as equal numbers.
    database::Param want;
  };
  // clang-format off
  const Case cases[] = {
      {"tgl_mulai", "varchar(10)", "", nullptr},
      {"x", "datetime", nullptr, nullptr},
      {"jumlah", "decimal(22,2)", "", int64_t{0}},
      {"n", "int(11)", nullptr, int64_t{0}},
      {"nama", "varchar(50)", "", std::string()},
      {"nama", "varchar(50)", nullptr, nullptr},
      {"tanggal", "date", " 2024-02-03 ", std::string("2024-02-03")},
      {"tanggal", "date", " 03/02/2024 ", std::string(" 03/02/2024 ")},
      {"jumlah", "decimal(22,2)", 7, 7.0},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(NormalizeValue(c.column, c.v, c.type).v, c.want.v) << c.column << c.v;
}

TEST(TextExport, StoredPathsStayInTheUploadFolder) {
  fs::path root = fs::temp_directory_path() / "report_io_paths";
  // Clears what an earlier, interrupted run may have left under this fixed name.
  fs::remove_all(root);
  fs::create_directories(root / "pdf" / "sub");
  std::ofstream(root / "pdf" / "a.pdf") << "a";
  std::ofstream(root / "x.pdf") << "x";
  std::string dir = (root / "pdf").string();
  // The path /uploads/pdf/a.pdf has to lose two of these prefixes, first /uploads/ and then pdf/,
  // before it is looked up as a.pdf in the folder.
  const std::vector<std::string> strip = {"/uploads/", "uploads/", "pdf/"};
  struct Case {
    std::string stored;
    bool found;
  };
  // sub/../a.pdf is accepted because it resolves back into the folder, while pdf/../../x.pdf still
  // leads out once its prefix is gone. The last case is a directory that exists, which does not
  // count as a file.
  const Case cases[] = {
      {"a.pdf", true},
      {"/uploads/pdf/a.pdf", true},
      {"sub/../a.pdf", true},
      {"../x.pdf", false},
      {"pdf/../../x.pdf", false},
      {(root / "x.pdf").string(), false},
      {"missing.pdf", false},
      {"sub", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveStoredPath(dir, c.stored, strip, "[T]").has_value(), c.found) << c.stored;
  fs::remove_all(root);
}

// The folder is held through shared pointers, so a download still using it keeps the files until
// the last copy is released.
TEST(TextExport, WorkFolderGoesWithItsLastHolder) {
  auto f = WorkFolder::Create("report_io_");
  ASSERT_TRUE(f);
  std::string path = (*f)->Path();
  // Puts a file inside, so the removal at the end has to cope with a folder that is not empty.
  std::ofstream(fs::path(path) / "a.txt") << "x";
  auto copy = *f;
  // The arrow reaches the shared pointer inside the result, so this releases one of the two
  // holders.
  f->reset();
  EXPECT_TRUE(fs::exists(path));
  copy.reset();
  EXPECT_FALSE(fs::exists(path));
}

// Gives each test its own database with a form table f, a customer table and the columns of f as
// the server reports them. There is no kredit table: the tests that need one create it, which lets
// the first test cover its absence.
class ReportIoDb : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    // v has an index while nomor_cif and selisih have none; the tests on sorting use this to read
    // both with an index and without one.
    Exec(
        "CREATE TABLE f (id INT AUTO_INCREMENT PRIMARY KEY, nomor_cif VARCHAR(10), no_rekening_cbs VARCHAR(10), "
        "selisih DECIMAL(10,2), v VARCHAR(10), KEY k_v (v))");
    // The rows get ids 1 to 4, which later tests refer to. Their selisih values are 0, null, 2.5
    // and -1, so just ids 3 and 4 count as having a difference.
    Exec(
        "INSERT INTO f (nomor_cif, no_rekening_cbs, selisih, v) VALUES ('C1', 'R1', 0, 'a'), ('C9', 'R2', NULL, "
        "'b'), ('C9', 'R9', 2.5, 'b'), ('C1', NULL, -1, 'c')");
    Exec(
        "CREATE TABLE nasabah (nasabah_id VARCHAR(10) PRIMARY KEY, nama_nasabah VARCHAR(50), no_cif_slik VARCHAR(10))");
    // No customer has the id C9. The form rows with C9 find Bob through no_cif_slik, the
    // regulator's number.
    Exec("INSERT INTO nasabah VALUES ('C1', 'Ana', NULL), ('C2', 'Bob', 'C9')");
    ref = {dbs->main_name, "f"};
    // Read once per test; the tests then change rows of f but not its columns, so the list stays
    // right.
    auto l = LiveColumns(*dbs->main, ref);
    ASSERT_TRUE(l);
    live = *l;
  }
  // ASSERT leaves just this helper: a failed statement marks the test as failed, but the test body
  // carries on.
  void Exec(const std::string& sql) {
    auto r = dbs->main->Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  std::unique_ptr<testsupport::TempDatabases> dbs;
  TableRef ref;
  std::vector<LiveColumn> live;
};

TEST_F(ReportIoDb, JoinedReadFallsBackToTheFormTableWhenAJoinedTableIsMissing) {
  GridQuery q;
  q.order_by = {"id"};
  q.only_selisih = true;
  // The column name is matched without regard to case, and [not_empty] is a marker for any
  // non-empty value rather than text to look for.
  q.filters = {{"NAMA_NASABAH", "ana"}, {"v", "[not_empty]"}};
  q.join = NameJoin{dbs->main_name, "kredit"};
  // No kredit table: the read goes on without names, the name filter and the
  // selisih condition.
  auto r = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_TRUE(r) << r.error().Message();
  // All four rows have a v, so that filter is still applied and removes none.
  EXPECT_EQ(r->total, 4);
  EXPECT_FALSE(r->rows[0].contains("nama_nasabah"));

  Exec("CREATE TABLE kredit (no_rekening VARCHAR(10) PRIMARY KEY, nasabah_id VARCHAR(10))");
  Exec("INSERT INTO kredit VALUES ('R9', 'C2')");
  r = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_TRUE(r) << r.error().Message();
  // Ana matches ids 1 and 4, both under C1. Row 1 has a selisih of 0 and drops out, which leaves
  // row 4 with -1.
  ASSERT_EQ(r->total, 1);
  EXPECT_EQ(r->rows[0]["id"], 4);
  EXPECT_EQ(r->rows[0]["nama_nasabah"], "Ana");

  q.filters = {{"nama_nasabah", "bob"}};
  q.only_selisih = false;
  r = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, 2);  // both C9 rows, by the regulator's number (one also through its account)
}

// Names through the customer id, the regulator's number (held twice) and the
// account, and none; every page of the joined read, with and without filters.
TEST_F(ReportIoDb, JoinedPagesGiveEachFormRowOnceWithItsName) {
  // These become ids 5 and 6. C7 is no known customer, so row 5 gets its name through account R7;
  // row 6 has neither a known customer nor a known account and shows a dash.
  Exec("INSERT INTO f (nomor_cif, no_rekening_cbs, selisih, v) VALUES ('C7', 'R7', 1, 'b'), ('X', 'RX', 0, 'a')");
  // C9 is now the regulator's number of C0, C2 and C4. C0 sorts first but has an empty name, so by
  // default the name is Bob's, from the lowest id that has one.
  Exec("INSERT INTO nasabah VALUES ('C3', 'Cici', NULL), ('C4', 'Dedi', 'C9'), ('C0', '', 'C9')");
  Exec("CREATE TABLE kredit (no_rekening VARCHAR(10) PRIMARY KEY, nasabah_id VARCHAR(10))");
  // Account R9 also leads to C2, so row 3 can reach Bob in two ways and must still come out once.
  Exec("INSERT INTO kredit VALUES ('R7', 'C3'), ('R9', 'C2')");
  // The expected rows are the pages joined together, so a row repeated or lost at a page boundary
  // shows up as a difference. The search for dedi finds nothing although C4 holds C9: the filter
  // looks at the name shown, which is Bob.
  struct Case {
    std::vector<std::pair<std::string, std::string>> filters;
    bool selisih;
    bool first_found;
    int64_t total;
    std::vector<std::pair<int, std::string>> rows;  // id, name in order, every page
  };
  // clang-format off
  std::vector<Case> cases = {
      {{}, false, false, 6, {{1, "Ana"}, {2, "Bob"}, {3, "Bob"}, {4, "Ana"}, {5, "Cici"}, {6, "-"}}},
      // first source found: C0 holds C9 with an empty name and the lowest id
      {{}, false, true, 6, {{1, "Ana"}, {2, "-"}, {3, "-"}, {4, "Ana"}, {5, "Cici"}, {6, "-"}}},
      {{{"v", "b"}}, false, false, 3, {{2, "Bob"}, {3, "Bob"}, {5, "Cici"}}},
      {{}, true, false, 3, {{3, "Bob"}, {4, "Ana"}, {5, "Cici"}}},
      {{{"nama_nasabah", "bob"}}, false, false, 2, {{2, "Bob"}, {3, "Bob"}}},
      {{{"nama_nasabah", "dedi"}}, false, false, 0, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.filters) + (c.selisih ? " selisih" : "") + (c.first_found ? " first" : ""));
    GridQuery q;
    q.order_by = {"id"};
    q.filters = c.filters;
    q.only_selisih = c.selisih;
    q.join = NameJoin{dbs->main_name, "kredit", c.first_found};
    q.limit = 2;
    std::vector<std::pair<int, std::string>> got;
    // Six rows fill three pages of two, so page 4 is past the end in every case. It has to add no
    // rows and still report the same total.
    for (q.page = 1; q.page <= 4; ++q.page) {
      auto r = ReadGrid(*dbs->main, ref, live, q);
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->total, c.total);
      ASSERT_LE(r->rows.size(), 2u);
      for (const auto& row : r->rows) got.emplace_back(row["id"].get<int>(), row["nama_nasabah"].get<std::string>());
    }
    EXPECT_EQ(got, c.rows);
  }
}

// Two separate matters: page 1 never shows an old total, and the index that joins names by the
// regulator's number is added just once.
TEST_F(ReportIoDb, FirstPageCountsAfreshAndTheSlikIndexIsMadeOnce) {
  GridQuery q;
  q.order_by = {"id"};
  q.limit = 2;
  q.page = 1;
  q.join = NameJoin{dbs->main_name, "kredit"};
  Exec("CREATE TABLE kredit (no_rekening VARCHAR(10) PRIMARY KEY, nasabah_id VARCHAR(10))");
  auto r = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, 4);
  // Inserted by plain SQL, not through the grid, so nothing tells the grid that its earlier total
  // of 4 is out of date.
  Exec("INSERT INTO f (nomor_cif) VALUES ('C1')");
  r = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, 5);

  // Counts the index entries on the column. A failed query gives -1, which equals neither expected
  // count and so cannot pass as no index.
  auto indexed = [&] {
    auto n = dbs->main->QueryRow(
        "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'nasabah' "
        "AND COLUMN_NAME = 'no_cif_slik'",
        dbs->main_name);
    return n && *n ? (**n)[0].AsInt() : -1;
  };
  // The joined reads above have not created the index; that is left to EnsureNameJoinIndexes.
  EXPECT_EQ(indexed(), 0);
  ASSERT_TRUE(EnsureNameJoinIndexes(*dbs->main, dbs->main_name));
  EXPECT_EQ(indexed(), 1);
  // The second call finds the index and succeeds without adding another.
  ASSERT_TRUE(EnsureNameJoinIndexes(*dbs->main, dbs->main_name));
  EXPECT_EQ(indexed(), 1);
  // A schema that does not exist is not an error: there is nothing to index.
  EXPECT_TRUE(EnsureNameJoinIndexes(*dbs->main, "no_such_schema"));
}

// Every page, read plain or with names, in id order or not, equals the
// table's own order while the ids run without a gap, after a row deleted
// through the grid leaves one, and after ids far past the others.
TEST_F(ReportIoDb, PagesFollowTheTablesOwnOrderWithOrWithoutGapsInTheIds) {
  Exec("CREATE TABLE kredit (no_rekening VARCHAR(10) PRIMARY KEY, nasabah_id VARCHAR(10))");
  // Brings the table to ids 1 to 7 without a gap, the first of the states checked.
  Exec("INSERT INTO f (nomor_cif, v) VALUES ('C1', 'b'), ('C2', 'a'), ('C9', 'b')");
  // The expected order comes from one plain statement on the table, independent of how the grid
  // splits its reads.
  auto want_ids = [&](const std::string& where, const std::string& order) {
    std::vector<int> ids;
    auto rows = dbs->main->Query("SELECT id FROM f" + where + " ORDER BY " + order);
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& r : *rows) ids.push_back(static_cast<int>(r[0].AsInt()));
    return ids;
  };
  // Goes through eight combinations of join, order and filter for one state of the table. The
  // state's name goes into the trace, so a failure tells which step of the test it belongs to.
  auto check_all = [&](const std::string& state) {
    for (bool joined : {false, true})
      for (const auto& order : std::vector<std::vector<std::string>>{{"id"}, {"v", "id"}})
        for (bool filtered : {false, true}) {
          SCOPED_TRACE(state + (joined ? " joined " : " plain ") + order[0] + (filtered ? " v=b" : ""));
          GridQuery q;
          q.order_by = order;
          q.limit = joined ? 3 : 2;  // pages that straddle id ranges either way
          // The leading equals sign asks for an exact match, the same condition as the WHERE used
          // for the expected ids.
          if (filtered) q.filters = {{"v", "=b"}};
          if (joined) q.join = NameJoin{dbs->main_name, "kredit"};
          auto want = want_ids(filtered ? " WHERE v = 'b'" : "", order.size() == 1 ? "id" : "v, id");
          std::vector<int> got;
          // The fullest state has 11 rows, which is six pages of two, so the seventh page checks
          // that reading past the end adds nothing.
          for (q.page = 1; q.page <= 7; ++q.page) {
            auto r = ReadGrid(*dbs->main, ref, live, q);
            ASSERT_TRUE(r) << r.error().Message();
            EXPECT_EQ(r->total, static_cast<int64_t>(want.size()));
            for (const auto& row : r->rows) got.push_back(row["id"].get<int>());
          }
          EXPECT_EQ(got, want);
        }
  };
  check_all("gapless");
  auto gone = DeleteRow(*dbs->main, ref, 3);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 1u);
  // A later page reuses its total for a few seconds, but not past a delete.
  auto later = ReadGrid(*dbs->main, ref, live, GridQuery{.order_by = {"id"}, .page = 2, .limit = 2});
  ASSERT_TRUE(later);
  // Seven rows less the deleted one. Page 1 now holds ids 1 and 2, so page 2 starts at 4 and not
  // at 3.
  EXPECT_EQ(later->total, 6);
  EXPECT_EQ(later->rows.at(0)["id"], 4);
  check_all("row 3 deleted");
  // Fills the gap again by plain SQL, and the next insert opens a wide one between 7 and 100.
  Exec("INSERT INTO f (id, nomor_cif, v) VALUES (3, 'C1', 'a')");
  Exec("INSERT INTO f (id, nomor_cif, v) VALUES (100, 'C2', 'b')");
  check_all("id 100");
  // Ids spread wide enough to be counted in ranges.
  Exec("INSERT INTO f (id, nomor_cif, v) VALUES (150000, 'C1', 'b'), (150001, 'C9', 'a'), (300000, 'X', 'b')");
  check_all("ids up to 300,000");
}

// A sort on a column no index leads with, on a table whose ids span several
// ranges: every page is the one a single sorted statement gives, ties broken by
// id (values the collation holds equal included), nulls and a descending order
// as the database orders them, filtered or not, named or not.
TEST_F(ReportIoDb, SortedPagesOfAWideTableAreThoseOfOneStatement) {
  Exec("CREATE TABLE kredit (no_rekening VARCHAR(10) PRIMARY KEY, nasabah_id VARCHAR(10))");
  // Adds 400 rows with ids 997 apart, up to 398,800, beside the four already there. In nomor_cif
  // the values a, A and a with a trailing blank are meant to tie, and each fifth value is null.
  // The cast to signed is needed because seq is unsigned and the subtraction goes below zero. For
  // seq 1 the row is id 997 with A, -1 and b.
  Exec(
      "INSERT INTO f (id, nomor_cif, selisih, v) SELECT s.seq * 997, ELT(1 + s.seq % 5, 'a', 'A', 'a ', 'b', NULL), "
      "IF(s.seq % 7 = 0, NULL, CAST((s.seq * 37) % 11 AS SIGNED) - 5), ELT(1 + s.seq % 3, 'a', 'b', 'c') FROM seq_1_to_400 s");
  // Pages mark where the next one starts only on a table unchanged for two seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (bool joined : {false, true})
    for (const std::string column : {"nomor_cif", "selisih"})
      for (bool descending : {false, true})
        for (bool filtered : {false, true}) {
          SCOPED_TRACE(std::string(joined ? "joined " : "plain ") + column + (descending ? " desc" : "") +
                       (filtered ? " v=b" : ""));
          const std::string dir = descending ? " DESC" : "";
          std::vector<int> want;
          auto rows = dbs->main->Query("SELECT id FROM f" + std::string(filtered ? " WHERE v = 'b'" : "") +
                                       " ORDER BY " + column + dir + ", id" + dir);
          ASSERT_TRUE(rows);
          for (const auto& r : *rows) want.push_back(static_cast<int>(r[0].AsInt()));
          GridQuery q;
          q.order_by = {column, "id"};
          q.descending = descending;
          // The whole table has 404 rows, or 11 pages of 37, and the filtered one 136, or four.
          // Page 3 is therefore full either way, and page 12 is past the end.
          q.limit = 37;
          if (filtered) q.filters = {{"v", "=b"}};
          if (joined) q.join = NameJoin{dbs->main_name, "kredit"};
          // A page read first, before any page has marked where the next starts.
          q.page = 3;
          auto third = ReadGrid(*dbs->main, ref, live, q);
          ASSERT_TRUE(third) << third.error().Message();
          ASSERT_EQ(third->rows.size(), 37u);
          // Two pages of 37 come before this one, so its first row is number 74 counted from zero.
          for (size_t i = 0; i < third->rows.size(); ++i) EXPECT_EQ(third->rows[i]["id"].get<int>(), want[74 + i]);
          std::vector<int> got;
          for (q.page = 1; q.page <= 12; ++q.page) {
            auto r = ReadGrid(*dbs->main, ref, live, q);
            ASSERT_TRUE(r) << r.error().Message();
            EXPECT_EQ(r->total, static_cast<int64_t>(want.size()));
            for (const auto& row : r->rows) got.push_back(row["id"].get<int>());
          }
          EXPECT_EQ(got, want);
        }
}

// Stoppable reads of a table counted in id ranges, more of them at once than
// the pool has connections: each gives its connection back while it waits.
TEST_F(ReportIoDb, StoppableReadsFinishOnAPoolSmallerThanTheirCount) {
  // One far id spreads five rows over a span wide enough for the count to be split into ranges.
  Exec("INSERT INTO f (id, nomor_cif, v) VALUES (400000, 'C1', 'b')");
  auto o = *testsupport::ServerOptions();
  o.database = dbs->main_name;
  // Four readers share two connections. If readers held one while waiting for another, they could
  // block each other and the test would not end.
  o.max_open = 2;
  auto small = database::DB::Open(o);
  ASSERT_TRUE(small);
  std::vector<std::thread> readers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&, i] {
      // The callback keeps returning true, so no read is cut short and each must come back with
      // its full total.
      database::Interruptible watched(*small, [] { return true; });
      GridQuery q;
      q.order_by = {"id"};
      q.limit = 2;
      q.page = 1 + i % 2;
      // Readers 0 and 1 look for b and find ids 2, 3 and 400000. Readers 2 and 3 pass an empty
      // value, which filters nothing, and count all five rows.
      q.filters = {{"v", i < 2 ? "=b" : ""}};
      auto r = ReadGrid(watched, ref, live, q);
      if (r && r->total == (i < 2 ? 3 : 5)) ++ok;
    });
  // All threads have to end before the count is read and before the pool and the shared data go
  // away.
  for (auto& t : readers) t.join();
  EXPECT_EQ(ok, 4);
}

TEST_F(ReportIoDb, PagesAreCappedAndUnknownFiltersRefused) {
  GridQuery q;
  q.order_by = {"id"};
  q.limit = 10;
  q.page = 2;
  // The requested size of 10 is cut to 3, and the offset follows the cut size: page 2 skips three
  // rows and holds the fourth alone. With an offset of 10 it would be empty.
  q.max_page_size = 3;
  auto r = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, 4);
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(r->rows[0]["id"], 4);
  // A filter column has to be one the table really has, because a column name cannot be bound as a
  // parameter. An unknown one stops the read instead of being dropped, and the message repeats it
  // as given.
  q.filters = {{"v`) OR (1", "x"}};
  auto bad = ReadGrid(*dbs->main, ref, live, q);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "kolom filter tidak dikenal: v`) OR (1");
}

TEST_F(ReportIoDb, WorkbookSheetsHoldTheQueriesThatRun) {
  // The temporary database's name is part of the file name, so runs against different databases do
  // not write to the same file.
  std::string path = (fs::temp_directory_path() / ("report_io_" + dbs->main_name + ".xlsx")).string();
  auto made = WriteWorkbook(*dbs->main,
                            {{"f", "SELECT * FROM f LIMIT 2", {}},
                             {"missing", "SELECT * FROM nope", {}},
                             {"empty", "SELECT * FROM f WHERE id < 0", {}}},
                            path);
  ASSERT_TRUE(made) << made.error().Message();
  auto book = utils::XlsxReader::Open(path);
  ASSERT_TRUE(book);
  // The query on the missing table leaves no sheet and does not fail the workbook, while a query
  // without rows still gets a sheet.
  EXPECT_EQ((*book)->SheetNames(), (std::vector<std::string>{"f", "empty"}));
  auto rows = (*book)->Rows("f");
  ASSERT_TRUE(rows);
  // The header and two rows. The empty sheet further down has just its header, so its size is 1.
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0], (std::vector<std::string>{"id", "nomor_cif", "no_rekening_cbs", "selisih", "v"}));
  EXPECT_EQ((*(*book)->Rows("empty")).size(), 1u);

  // When no query runs, the file still has to open as a workbook, so it holds one blank sheet. It
  // is written over the earlier file at the same path.
  made = WriteWorkbook(*dbs->main, {{"missing", "SELECT * FROM nope", {}}}, path);
  ASSERT_TRUE(made);
  book = utils::XlsxReader::Open(path);
  ASSERT_TRUE(book);
  EXPECT_EQ((*book)->SheetNames(), std::vector<std::string>{"Sheet1"});
  fs::remove(path);
}

// One row more than a sheet holds: the workbook is cut, and the export must refuse it.
TEST_F(ReportIoDb, ASheetCutAtTheRowLimitIsRefused) {
  std::string path = (fs::temp_directory_path() / ("report_io_big_" + dbs->main_name + ".xlsx")).string();
  // The sequence table supplies the rows, so nothing has to be inserted to go past the limit by
  // one.
  const std::string rows = std::to_string(utils::kXlsxMaxDataRows + 1);
  auto made = WriteWorkbook(
      *dbs->main, {{"kecil", "SELECT seq FROM seq_1_to_3", {}}, {"besar", "SELECT seq FROM seq_1_to_" + rows, {}}},
      path);
  // Writing succeeds even though a sheet was cut. The cut shows up just in the returned sheets, so
  // an export has to pass them to WholeSheets before handing out the file.
  ASSERT_TRUE(made) << made.error().Message();
  auto st = WholeSheets(*made);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "data besar melebihi batas baris satu sheet (" + std::to_string(utils::kXlsxMaxDataRows) + " baris)");
  // The first sheet passes on its own: the cut is recorded for each sheet, and one that was cut is
  // enough to refuse the whole set.
  EXPECT_TRUE(WholeSheets({(*made)[0]}));
  fs::remove(path);
}

}  // namespace
}  // namespace tarvik::service::report
