// The shared write engines on small tables of their own: workbook imports
// (all sheets or none, read row by row), bulk inserts read from a request body,
// the raw row routes and the dates they take back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "internal/service/report/column_value.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/report/raw_table.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/support/testdb.h"
#include "tests/support/workbook_bomb.h"

namespace tarvik::service::report {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Sheet = std::pair<std::string, std::vector<std::vector<std::string>>>;

TEST(ColumnValue, DatesComeBackInEveryFormTheSystemWritesThem) {
  struct Case {
    std::string type, value;
    std::optional<std::string> bound;  // nullopt: refused
  };
  // clang-format off
  const Case cases[] = {
      {"date", "2024-01-31", "2024-01-31"},
      {"date", "20240131", "2024-01-31"},         // grids and text files
      {"date", " 20240229 ", "2024-02-29"},
      {"date", "2024-01-31T00:00:00+07:00", "2024-01-31"},  // raw-select
      {"datetime", "2024-01-31T10:20:30+07:00", "2024-01-31 10:20:30"},
      {"datetime", "20240131", "2024-01-31"},
      {"date", "00000000", std::nullopt},       // the zero date names no day
      {"date", "0000-00-00", std::nullopt},
      {"date", "0000-01-31", std::nullopt},
      {"date", "20230229", std::nullopt},
      {"date", "20241301", std::nullopt},
      {"date", "2024013", std::nullopt},
      {"date", "31/01/2024", std::nullopt},
      {"date", "2024-01-31T25:00:00+07:00", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    LiveColumn col{"tgl", c.type};
    auto st = CheckColumnValue(col, c.value);
    EXPECT_EQ(st.has_value(), c.bound.has_value()) << c.type << " " << c.value;
    if (c.bound) {
      auto got = ColumnParam({col}, "TGL", c.value);
      EXPECT_EQ(std::get<std::string>(got.v), *c.bound) << c.value;
    }
  }
  // Other columns take eight digits as they are.
  EXPECT_EQ(std::get<std::string>(ColumnParam({{"kode", "varchar(8)"}}, "kode", "20240131").v), "20240131");
}

// A text amount is read as the grids show it, and a column of a regulator file
// takes no more decimals than its file writes.
TEST(ColumnValue, AmountsAreReadAsShownAndKeptWithinTheirFile) {
  LiveColumn whole{"baki_debet", "decimal(22,2)"};
  whole.file = "SLIK";
  whole.file_decimals = 0;
  LiveColumn rate{"suku_bunga", "decimal(22,2)"};
  rate.file = "SLIK";
  rate.file_decimals = 2;
  const LiveColumn plain{"jumlah", "decimal(22,2)"};
  struct Case {
    const LiveColumn* column;
    nlohmann::json value;
    std::optional<std::string> bound;  // nullopt: refused
  };
  // clang-format off
  const Case cases[] = {
      {&whole, "1.500", "1500"},
      {&whole, "673.600.000", "673600000"},
      {&whole, "1500000.00", "1500000.00"},
      {&whole, "1.500.000,25", std::nullopt},
      {&whole, 1500000.25, std::nullopt},
      {&rate, "7,25", "7.25"},
      {&rate, "7,255", std::nullopt},
      {&plain, "1.500.000,25", "1500000.25"},
      {&plain, "1,500.25", std::nullopt},  // another convention
      {&plain, "1.5", std::nullopt},       // reads two ways
      {&plain, "0x10", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto st = CheckColumnValue(*c.column, c.value);
    EXPECT_EQ(st.has_value(), c.bound.has_value()) << c.column->name << " " << c.value.dump();
    if (c.bound && c.value.is_string())
      EXPECT_EQ(std::get<std::string>(ColumnParam({*c.column}, c.column->name, c.value).v), *c.bound);
  }
  auto refused = CheckColumnValue(whole, "1.500.000,25");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Baki debet ditulis tanpa desimal di berkas SLIK: '1.500.000,25'");
  // An empty date is NULL, never the zero date the lenient session would store.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ColumnParam({{"tgl", "date"}}, "tgl", "").v));
}

TEST(GridPages, PageNumbersNearTheLargestIntegerStayPastTheEnd) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string text;
    int64_t page;
  };
  const Case parsed[] = {{"", 0},
                         {"7", 7},
                         {" 12 ", 12},
                         {"-3", 0},
                         {"1e3", 0},
                         {"9223372036854775807", kMax},
                         {"9223372036854775808", kMax},
                         {"99999999999999999999999", kMax}};
  for (const auto& c : parsed) EXPECT_EQ(ParseCount(c.text), c.page) << c.text;
  EXPECT_EQ(PageOffset(3, 1, 50), 100);
  EXPECT_EQ(PageOffset(0, 1, 50), 0);
  EXPECT_EQ(PageOffset(kMax, 0, 50), kMax);
  EXPECT_EQ(PageOffset(kMax, 1, 5000), kMax);
}

class ReportWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    for (const char* t : {"a", "b", "c"})
      Exec(std::string("CREATE TABLE ") + t +
           " (id INT AUTO_INCREMENT PRIMARY KEY, kode VARCHAR(10) NOT NULL DEFAULT 'K', nama VARCHAR(20) NULL, "
           "tgl DATE NULL, jumlah DECIMAL(12,2) NULL, UNIQUE KEY uk_kode (kode))");
    for (const char* t : {"a", "b", "c"})
      Exec(std::string("INSERT INTO ") + t + " (kode, nama, tgl, jumlah) VALUES ('old1', 'LAMA', '2020-01-01', 1)");
  }
  void Exec(const std::string& sql) {
    auto r = dbs->main->Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  // Every row of the table, one text each.
  std::vector<std::string> Dump(const std::string& t) {
    std::vector<std::string> out;
    auto rows = dbs->main->Query(
        "SELECT CONCAT_WS('|', id, kode, IFNULL(nama, 'NULL'), IFNULL(tgl, 'NULL'), "
        "IFNULL(jumlah, 'NULL')) FROM " +
        t + " ORDER BY id");
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& r : *rows) out.push_back(r[0].Text());
    return out;
  }
  std::string Kodes(const std::string& t) {
    auto r = dbs->main->QueryRow("SELECT GROUP_CONCAT(kode ORDER BY kode) FROM " + t);
    return r && *r ? (**r)[0].Text() : "?";
  }
  static constexpr const char* kHeldBlank = "<blank>";
  std::unique_ptr<utils::XlsxReader> Book(const std::vector<Sheet>& sheets) {
    std::string path = (fs::temp_directory_path() / ("report_writes_" + dbs->main_name + ".xlsx")).string();
    auto w = utils::XlsxWriter::Create(path);
    EXPECT_TRUE(w);
    for (const auto& [name, rows] : sheets) {
      EXPECT_TRUE((*w)->AddSheet(name));
      for (const auto& row : rows) {
        std::vector<utils::XlsxCell> cells;
        // "" is a cell the file leaves out (the exports' null), kHeldBlank a blank cell it holds (an empty text).
        for (const auto& c : row)
          cells.push_back(c.empty()         ? utils::XlsxCell{}
                          : c == kHeldBlank ? utils::XlsxCell::Text("")
                                            : utils::XlsxCell::Text(c));
        EXPECT_TRUE((*w)->WriteRow(cells));
      }
    }
    EXPECT_TRUE((*w)->Close());
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    auto book = utils::XlsxReader::OpenBytes(std::move(bytes));
    EXPECT_TRUE(book);
    return std::move(*book);
  }
  SheetTarget Target() {
    return [this](const std::string& sheet) -> std::optional<TableRef> {
      if (sheet != "a" && sheet != "b" && sheet != "c" && sheet != "d") return std::nullopt;  // d: no such table
      return TableRef{dbs->main_name, sheet};
    };
  }
  std::unique_ptr<testsupport::TempDatabases> dbs;
};

// A bad row on the third sheet: no table changes, and the reply names the
// sheet and its row.
TEST_F(ReportWrites, ImportIsAllSheetsOrNone) {
  auto before_a = Dump("a"), before_b = Dump("b"), before_c = Dump("c");
  auto book = Book({{"a", {{"kode", "nama"}, {"A1", "SATU"}}},
                    {"Sheet1", {{"x"}, {"y"}}},
                    {"b", {{"kode", "nama"}, {"B1", "SATU"}, {"B2", "DUA"}}},
                    {"c", {{"kode", "nama"}, {"C1", "SATU"}, {"C2", "DUA"}, {"C1", "TIGA"}, {"C4", "EMPAT"}}}});
  auto r = ImportSheets(*dbs->main, *book, Target(), {});
  ASSERT_FALSE(r);
  // The table was emptied first: the key is repeated in the sheet itself.
  EXPECT_EQ(r.error().Message(),
            "sheet c: baris 4: baris dengan kode C1 muncul lebih dari "
            "sekali di sheet");
  EXPECT_EQ(Dump("a"), before_a);
  EXPECT_EQ(Dump("b"), before_b);
  EXPECT_EQ(Dump("c"), before_c);

  // Without the bad row every sheet lands, committed once.
  book = Book({{"a", {{"kode", "nama"}, {"A1", "SATU"}}}, {"c", {{"kode", "nama"}, {"C1", "SATU"}}}});
  r = ImportSheets(*dbs->main, *book, Target(), {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->tables, 2);
  EXPECT_EQ(r->rows, 2);
  EXPECT_EQ(Kodes("a"), "A1");
  EXPECT_EQ(Kodes("c"), "C1");
  EXPECT_EQ(Dump("b"), before_b);
}

TEST_F(ReportWrites, ImportRulesOfTheModules) {
  // K1's blanks are cells the file holds (an exported empty text), K4's cells
  // the file leaves out (an exported null).
  // clang-format off
  const std::vector<std::vector<std::string>> sheet = {
      {" kode ", "nama", "tgl", "jumlah"}, {"K1", kHeldBlank, kHeldBlank, "5"}, {"K2"},
      {" K3 ", "N", "20240131", "2,5"}, {"K4", "", "", "4"}};
  struct Case {
    std::string name;
    ImportRules rules;
    std::vector<std::string> want;  // the table after the import
    std::string refused = {};       // the import's error, when it fills no table
  };
  // clang-format on
  ImportRules trimmed, exact;
  trimmed.trim_values = true;
  exact.trim_header = false;
  // clang-format off
  const Case cases[] = {
      {"a held blank is the empty text in a text column, NULL in others; a blank left out is NULL",
       {},
       {"2|K1||NULL|5.00", "3|K2|NULL|NULL|NULL", "4| K3 |N|2024-01-31|2.50", "5|K4|NULL|NULL|4.00"}},
      {"texts trimmed",
       trimmed,
       {"2|K1||NULL|5.00", "3|K2|NULL|NULL|NULL", "4|K3|N|2024-01-31|2.50", "5|K4|NULL|NULL|4.00"}},
      {"a header used as written names no column: the sheet is passed over, and with it the whole workbook",
       exact,
       {"1|old1|LAMA|2020-01-01|1.00"},
       "tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas: a (kolom  kode  tidak ada di tabel)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    Exec("DELETE FROM a");
    Exec("ALTER TABLE a AUTO_INCREMENT = 1");
    Exec("INSERT INTO a (kode, nama, tgl, jumlah) VALUES ('old1', 'LAMA', '2020-01-01', 1)");
    auto book = Book({{"a", sheet}});
    auto r = ImportSheets(*dbs->main, *book, Target(), c.rules);
    if (c.refused.empty())
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    else
      EXPECT_EQ(r ? std::string("imported") : r.error().Message(), c.refused) << c.name;
    EXPECT_EQ(Dump("a"), c.want) << c.name;
  }
}

// The first row at fault ends the import: no later row is read (the row after
// it here would fail the reader), and a text longer than its column is that row,
// named by sheet, row and column, never stored cut.
TEST_F(ReportWrites, AnImportStopsAtItsFirstFailedRow) {
  auto before = Dump("a");
  auto cell = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  struct Case {
    std::string name, bad_row;
    ImportRules rules;
    std::string error;
    // clang-format off
  } cases[] = {
      {"a key twice", cell("A4", "K1") + cell("B4", "DUA"), {},
       "sheet a: baris 4: baris dengan kode K1 muncul lebih dari sekali di sheet"},
      {"a text over its column's width", cell("A4", "K4") + cell("B4", std::string(21, 'n')), {},
       "sheet a: baris 4: kolom B: nilai kolom nama tidak valid: '" + std::string(21, 'n') +
           "' lebih dari 20 karakter"},
      {"over the width in characters", cell("A4", "K4") + cell("B4", "\xC3\xA9" + std::string(20, 'n')), {},
       "sheet a: baris 4: kolom B: nilai kolom nama tidak valid: '\xC3\xA9" + std::string(20, 'n') +
           "' lebih dari 20 karakter"},
  };
  // clang-format on
  for (const auto& c : cases) {
    testsupport::GeneratedPart rows;
    rows.head = "<row r=\"1\">" + cell("A1", "kode") + cell("B1", "nama") + "</row><row r=\"3\">" + cell("A3", "K1") +
                cell("B3", "SATU") + "</row><row r=\"4\">" + c.bad_row + "</row>";
    // More rows than one statement takes (a duplicate shows when its statement
    // runs), then one the reader refuses.
    rows.item = [&](int64_t i) {
      std::string n = std::to_string(i + 5);
      return "<row r=\"" + n + "\">" + cell("A" + n, "R" + n) + "</row>";
    };
    rows.count = 40'000;
    rows.tail = "<row r=\"50000\">" + cell("A50000", std::string(40'000, 'z')) + "</row>";
    std::string path = (fs::temp_directory_path() / ("report_stops_" + dbs->main_name + ".xlsx")).string();
    ASSERT_TRUE(testsupport::WriteGeneratedWorkbook(path, testsupport::OneSheetParts("a", rows)));
    auto book = utils::XlsxReader::Open(path);
    ASSERT_TRUE(book) << book.error().Message();
    auto r = ImportSheets(*dbs->main, **book, Target(), c.rules);
    fs::remove(path);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
    EXPECT_EQ(Dump("a"), before) << c.name;
  }
}

TEST_F(ReportWrites, UnknownHeadersStopTheSheetOrTheImport) {
  auto before = Dump("a");
  auto book = Book({{"a", {{"kode", "nope", "nama"}, {"X1", "1", "N"}}}, {"b", {{"kode"}, {"B1"}}}});
  auto passed = ImportSheets(*dbs->main, *book, Target(), {});
  ASSERT_TRUE(passed) << passed.error().Message();
  EXPECT_EQ(passed->tables, 1);
  ASSERT_EQ(passed->skipped.size(), 1u);
  EXPECT_EQ(passed->skipped[0].sheet, "a");
  EXPECT_EQ(passed->skipped[0].reason, "kolom nope tidak ada di tabel");
  EXPECT_EQ(Dump("a"), before);
  EXPECT_EQ(Dump("b"), std::vector<std::string>{"2|B1|NULL|NULL|NULL"});

  ImportRules refuse;
  refuse.unknown_header_refuses = true;
  auto refused = ImportSheets(*dbs->main, *book, Target(), refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "sheet a: kolom nope tidak ada di tabel a");
}

// A number cell is the number it holds, whatever its format shows; a text under
// a number column is read as a person types an amount, or refused naming its
// cell. A preview checks the same and counts, writing nothing.
TEST_F(ReportWrites, AmountsAreReadAsTheyAreShown) {
  auto cell = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  auto row = [&](int n, const std::string& kode, const std::string& jumlah) {
    return "<row r=\"" + std::to_string(n) + "\">" + cell("A" + std::to_string(n), kode) + jumlah + "</row>";
  };
  auto book = [&](const std::string& rows) {
    testsupport::GeneratedPart part;
    part.head = row(1, "kode", cell("B1", "jumlah")) + rows;
    auto parts = testsupport::OneSheetParts("a", part);
    // Style 1 shows "#,##0.00" (1,500.25), style 2 "0.00%" (300.00%).
    parts.push_back(
        {"xl/styles.xml",
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="4"/><xf numFmtId="10"/></cellXfs></styleSheet>)"});
    std::string path = (fs::temp_directory_path() / ("report_amounts_" + dbs->main_name + ".xlsx")).string();
    EXPECT_TRUE(testsupport::WriteGeneratedWorkbook(path, parts));
    auto r = utils::XlsxReader::Open(path);
    fs::remove(path);
    EXPECT_TRUE(r) << r.error().Message();
    return std::move(*r);
  };
  const std::string rows = row(2, "K1", R"(<c r="B2" s="1"><v>1500.25</v></c>)") +
                           row(3, "K2", R"(<c r="B3" s="2"><v>3</v></c>)") + row(4, "K3", cell("B4", "1.500")) +
                           row(5, "K4", cell("B5", "1.500,25")) + row(6, "K5", cell("B6", "1500.25"));
  const auto before = Dump("a");
  ImportRules preview;
  preview.preview = true;
  auto asked = ImportSheets(*dbs->main, *book(rows), Target(), preview);
  ASSERT_TRUE(asked) << asked.error().Message();
  ASSERT_EQ(asked->filled.size(), 1u);
  EXPECT_EQ(asked->filled[0].table, "a");
  EXPECT_EQ(asked->filled[0].rows, 5);
  EXPECT_EQ(asked->filled[0].rows_before, 1);
  EXPECT_EQ(Dump("a"), before);

  auto done = ImportSheets(*dbs->main, *book(rows), Target(), {});
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(Dump("a"),
            (std::vector<std::string>{"2|K1|NULL|NULL|1500.25", "3|K2|NULL|NULL|3.00", "4|K3|NULL|NULL|1500.00",
                                      "5|K4|NULL|NULL|1500.25", "6|K5|NULL|NULL|1500.25"}));

  const auto imported = Dump("a");
  for (const auto& typed : {"1,500.25", "1.5", "1,500"}) {
    for (ImportRules rules : {ImportRules{}, preview}) {
      auto refused = ImportSheets(*dbs->main, *book(row(2, "K9", cell("B2", typed))), Target(), rules);
      ASSERT_FALSE(refused) << typed;
      EXPECT_EQ(refused.error().Message(),
                std::string("sheet a: baris 2: kolom B: nilai kolom jumlah tidak valid: '") + typed +
                    "' bukan angka yang dikenali (titik pemisah ribuan, koma desimal; contoh: 1.500.000,25)");
    }
  }
  EXPECT_EQ(Dump("a"), imported);
}

// An import that fills no table is refused, naming each sheet and why, and
// changes nothing; one that fills some names the sheets it passed over.
TEST_F(ReportWrites, AnImportSaysWhichSheetsItPassedOver) {
  const std::vector<std::vector<std::string>> rows = {{"kode", "nama"}, {"N1", "BARU"}};
  const std::vector<std::vector<std::string>> header_only = {{"kode", "nama"}};
  struct Case {
    std::string name;
    std::vector<Sheet> sheets;
    std::string refused;
  };
  // clang-format off
  const Case cases[] = {
      {"no sheet names a table",
       {{"Sheet1", rows}, {"Data", rows}},
       "tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas: Sheet1 (bukan tabel laporan), Data "
       "(bukan tabel laporan)"},
      {"the tables are missing or take other columns",
       {{"d", rows}, {"a", {{"kode", "nope"}, {"X", "1"}}}},
       "tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas: d (tabel tidak ada), a (kolom nope tidak "
       "ada di tabel)"},
      {"the sheets of tables hold no data row",
       {{"a", header_only}, {"x", rows}, {"b", header_only}},
       "tidak ada baris yang diimpor: sheet a, b tidak memuat baris data; sheet dilewati: x (bukan tabel laporan)"},
      {"one empty sheet", {{"a", header_only}}, "tidak ada baris yang diimpor: sheet a tidak memuat baris data"},
  };
  // clang-format on
  const auto before = std::vector{Dump("a"), Dump("b"), Dump("c")};
  for (const auto& c : cases) {
    auto book = Book(c.sheets);
    auto r = ImportSheets(*dbs->main, *book, Target(), {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.refused) << c.name;
    EXPECT_TRUE(r.error().Is(ErrorKind::Invalid)) << c.name;
    EXPECT_EQ((std::vector{Dump("a"), Dump("b"), Dump("c")}), before) << c.name;
  }

  auto book = Book({{"Sheet1", rows}, {"a", rows}, {"b", header_only}, {"d", rows}});
  auto r = ImportSheets(*dbs->main, *book, Target(), {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Dump("a"), std::vector<std::string>{"2|N1|BARU|NULL|NULL"});
  EXPECT_EQ(Dump("b"), before[1]);
  EXPECT_EQ(ImportedMessage(*r, "Import Excel berhasil."),
            "Import Excel berhasil untuk 1 sheet; 2 sheet dilewati: Sheet1 (bukan tabel laporan), d (tabel tidak ada)");
  r->skipped.clear();
  EXPECT_EQ(ImportedMessage(*r, "Import Excel berhasil."), "Import Excel berhasil.");
}

TEST_F(ReportWrites, LargeSheetsGoInStatementsWithinTheLimits) {
  std::vector<std::vector<std::string>> rows = {{"kode", "nama", "tgl", "jumlah"}};
  // Four values a row: 16,383 rows fill one statement's 65,535 placeholders.
  const int n = 40000;
  for (int i = 0; i < n; ++i) rows.push_back({"k" + std::to_string(i), "n", "2024-01-31", std::to_string(i), "", "x"});
  auto book = Book({{"a", rows}});
  auto r = ImportSheets(*dbs->main, *book, Target(), {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->rows, n);
  auto sum = dbs->main->QueryRow("SELECT COUNT(*), SUM(jumlah) FROM a");
  ASSERT_TRUE(sum && *sum);
  EXPECT_EQ((**sum)[0].AsInt(), n);
  EXPECT_EQ((**sum)[1].AsInt(), int64_t{n} * (n - 1) / 2);
}

TEST_F(ReportWrites, BulkInsertReadsItsRowsFromTheBody) {
  auto live = LiveColumns(*dbs->main, {dbs->main_name, "a"});
  ASSERT_TRUE(live);
  TableRef a{dbs->main_name, "a"};
  std::string body = R"({"rows":[{"kode":"R1","tgl":"20240131"},{"KODE":"R2","jumlah":"3","nama":null}],"table":"a"})";
  auto bulk = ReadBulkBody(body, false);
  ASSERT_TRUE(bulk);
  EXPECT_EQ(bulk->head, json({{"table", "a"}}));
  EXPECT_TRUE(bulk->rows_array);
  EXPECT_EQ(bulk->rows, 2);
  auto n = RawBulkInsert(*dbs->main, a, *live, bulk->Rows());
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(Dump("a"), (std::vector<std::string>{"1|old1|LAMA|2020-01-01|1.00", "2|R1|NULL|2024-01-31|NULL",
                                                 "3|R2|NULL|NULL|3.00"}));

  struct Case {
    std::string rows, message;
  };
  // clang-format off
  const Case refused[] = {
      {R"([{"kode":"R3"},{"kode":"R1"}])", "1 dari 2 baris gagal disimpan: Error 1062 (23000): Duplicate entry 'R1' "
                                           "for key 'uk_kode'"},
      {R"([{"kode":"R3"},{"nope":1},[1]])", "2 dari 3 baris gagal disimpan: kolom tidak dikenal: nope"},
      {R"([{"kode":"R3","tgl":"20240230"}])",
       "1 dari 1 baris gagal disimpan: nilai kolom tgl tidak valid: '20240230' bukan tanggal yang benar: tulis "
       "tahun-bulan-tanggal, misalnya 2024-12-31"},
      {R"([{}])", "baris pertama tidak memiliki kolom"},
  };
  // clang-format on
  for (const auto& c : refused) {
    std::string text = R"({"rows":)" + c.rows + "}";
    auto b = ReadBulkBody(text, false);
    ASSERT_TRUE(b);
    auto got = RawBulkInsert(*dbs->main, a, *live, b->Rows());
    ASSERT_FALSE(got) << c.rows;
    EXPECT_EQ(got.error().Message(), c.message);
  }
  EXPECT_EQ(Dump("a").size(), 3u);
  EXPECT_FALSE(ReadBulkBody(R"({"rows":[{"kode":"x"})", false));
}

TEST_F(ReportWrites, RawRowsNeedTheirColumnsAndTheirId) {
  auto live = LiveColumns(*dbs->main, {dbs->main_name, "a"});
  ASSERT_TRUE(live);
  TableRef a{dbs->main_name, "a"};
  auto none = RawInsertRow(*dbs->main, a, *live, json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "tidak ada kolom yang ditambahkan");
  for (const json& id : {json(), json(""), json(" ")}) {
    auto st = RawUpdateRow(*dbs->main, a, *live, id, {{"nama", "X"}});
    ASSERT_FALSE(st) << id;
    EXPECT_EQ(st.error().Message(), "id baris wajib diisi");
  }
  // A row as the grid showed it goes back unchanged.
  ASSERT_TRUE(RawUpdateRow(*dbs->main, a, *live, 1, {{"id", 1}, {"kode", "old1"}, {"tgl", "20200101"}}));
  ASSERT_TRUE(RawUpdateWhere(*dbs->main, a, *live, {{"tgl", "20211231"}}, {{"tgl", "20200101"}}));
  EXPECT_EQ(Dump("a"), std::vector<std::string>{"1|old1|LAMA|2021-12-31|1.00"});
  // Emptying keeps the counter: the next row takes a new id.
  ASSERT_TRUE(RawDeleteAll(*dbs->main, a));
  auto id = RawInsertRow(*dbs->main, a, *live, {{"kode", "n"}});
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 2u);
}

TEST_F(ReportWrites, PagesNearTheLargestIntegerAreEmpty) {
  auto live = LiveColumns(*dbs->main, {dbs->main_name, "a"});
  ASSERT_TRUE(live);
  GridQuery q;
  q.order_by = {"id"};
  q.limit = 50;
  for (int64_t page : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() - 1}) {
    q.page = page;
    auto r = ReadGrid(*dbs->main, {dbs->main_name, "a"}, *live, q);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(r->rows.empty()) << page;
  }
}

}  // namespace
}  // namespace tarvik::service::report

namespace tarvik::service::report {
namespace {

// Forwards every statement to the database and counts the totals asked for.
class CountingTotals : public database::Executor {
 public:
  explicit CountingTotals(database::DB& db) : db_(db) {}
  Result<database::ExecResult> ExecV(std::string_view sql, const std::vector<database::Param>& args) override {
    return db_.ExecV(sql, args);
  }
  Result<database::Rows> QueryV(std::string_view sql, const std::vector<database::Param>& args) override {
    counts += Total(sql);
    return db_.QueryV(sql, args);
  }
  Status QueryEachV(std::string_view sql, const std::vector<database::Param>& args,
                    const std::function<bool(const database::Row&)>& each) override {
    counts += Total(sql);
    return db_.QueryEachV(sql, args, each);
  }
  int counts = 0;

 private:
  // A count of grid rows, not of the catalogue's.
  static bool Total(std::string_view sql) {
    return sql.starts_with("SELECT COUNT(*) FROM") && sql.find("information_schema") == std::string_view::npos;
  }
  database::DB& db_;
};

// A customer form's grid (the savings form's: names through the savings
// account) counts the total of a filter once, first page and later pages
// alike, until its table or a table the count reads changes; a table changed
// within the last two seconds is counted at every read.
TEST_F(ReportWrites, GridTotalsAreCountedOncePerFilterUntilATableChanges) {
  Exec("CREATE TABLE nasabah (nasabah_id INT PRIMARY KEY, no_cif_slik VARCHAR(20), nama_nasabah VARCHAR(50))");
  Exec("CREATE TABLE tabung (no_rekening VARCHAR(20) PRIMARY KEY, nasabah_id INT)");
  Exec("CREATE TABLE f11 (id INT AUTO_INCREMENT PRIMARY KEY, nomor_cif VARCHAR(20), no_rekening_cbs VARCHAR(20), "
       "jumlah DECIMAL(12,2))");
  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::to_string(i);
    Exec("INSERT INTO nasabah VALUES (" + n + ", 'S" + n + "', '" + (i % 3 ? "BUDI " : "SITI ") + n + "')");
    Exec("INSERT INTO tabung VALUES ('R" + n + "', " + n + ")");
    Exec("INSERT INTO f11 (nomor_cif, no_rekening_cbs, jumlah) VALUES ('X', 'R" + n + "', " + n + ")");
  }
  const TableRef t{dbs->main_name, "f11"};
  auto live = LiveColumns(*dbs->main, t);
  ASSERT_TRUE(live);
  CountingTotals db(*dbs->main);
  auto read = [&](const std::string& name, int64_t page) -> int64_t {
    GridQuery q;
    if (!name.empty()) q.filters = {{"nama_nasabah", name}};
    q.order_by = {"id"};
    q.page = page;
    q.limit = 4;
    q.join = NameJoin{dbs->main_name, "tabung", false};
    auto r = ReadGrid(db, t, *live, q);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->total : -1;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  struct Step {
    std::string what, name;
    int64_t page, total;
    int counts;  // totals counted so far
  };
  const Step settled[] = {
      {"first read", "SITI", 1, 10, 1},          {"its first page again", "SITI", 1, 10, 1},
      {"a later page", "SITI", 2, 10, 1},        {"another filter", "BUDI", 1, 20, 2},
      {"the first filter again", "SITI", 1, 10, 2}, {"no filter", "", 1, 30, 3},
      {"no filter again", "", 1, 30, 3},
  };
  for (const auto& s : settled) {
    EXPECT_EQ(read(s.name, s.page), s.total) << s.what;
    EXPECT_EQ(db.counts, s.counts) << s.what;
  }
  // A customer renamed: the name filter's total reads the customers again.
  Exec("UPDATE nasabah SET nama_nasabah = 'SITI 1' WHERE nasabah_id = 1");
  EXPECT_EQ(read("SITI", 1), 11);
  EXPECT_EQ(read("SITI", 1), 11);
  EXPECT_GE(db.counts, 5);  // changed within two seconds: counted at each read
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  int before = db.counts;
  EXPECT_EQ(read("SITI", 1), 11);
  EXPECT_EQ(read("SITI", 2), 11);
  EXPECT_EQ(db.counts, before + 1);
  // A row of the form added: every total of the form is counted again.
  Exec("INSERT INTO f11 (nomor_cif, no_rekening_cbs, jumlah) VALUES ('X', 'R3', 1)");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  before = db.counts;
  EXPECT_EQ(read("", 1), 31);
  EXPECT_EQ(read("SITI", 1), 12);
  EXPECT_EQ(read("", 2), 31);
  EXPECT_EQ(db.counts, before + 2);
}

}  // namespace
}  // namespace tarvik::service::report
