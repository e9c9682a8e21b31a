/*
 * Checks the workbook writer and reader, partly against each other and partly against outside
 * files. The database tests stream query results into a workbook and read it back, once through
 * LibreOffice. The reader tests open a saved LibreOffice file and workbooks assembled part by
 * part, with styles, sparse cells and extreme row numbers. The limit tests generate oversized
 * parts and check the message, the memory left behind and cancellation. The last tests cover file
 * handles, column letters and number formats.
 */
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <zip.h>

#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "pkg/osx/os.h"
#include "tests/support/testdb.h"
#include "tests/support/workbook_bomb.h"

namespace fs = std::filesystem;

namespace tarvik::utils {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Expects a workbook with exactly one sheet and returns its rows. The checks do not stop the test,
// so a file that cannot be opened also yields an empty list, and the caller's comparison fails as
// well.
Rows ReadBack(const std::string& path, std::string* sheet = nullptr) {
  auto r = XlsxReader::Open(path);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  if (!r) return {};
  EXPECT_EQ((*r)->SheetNames().size(), 1u);
  if (sheet) *sheet = (*r)->SheetNames()[0];
  auto rows = (*r)->Rows((*r)->SheetNames()[0]);
  EXPECT_TRUE(rows.has_value());
  return rows ? *rows : Rows{};
}

std::vector<std::string> ReadBackSheets(const std::string& path) {
  auto r = XlsxReader::Open(path);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? (*r)->SheetNames() : std::vector<std::string>{};
}

class XlsxDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
  }
  // GoogleTest calls this after a failed assertion too, so the exported files are removed either
  // way.
  void TearDown() override {
    for (const auto& p : files_) fs::remove(p);
  }
  Result<XlsxExport> Export(const std::string& sql, const std::string& sheet, std::vector<database::Param> args = {}) {
    auto out = StreamQueryToXlsx(*dbs_.main, sql, args, sheet, "tarvik_xlsx_test", "export");
    // A successful export leaves its file to the caller, so the path is noted for TearDown; after
    // an error there is no path to note.
    if (out) files_.push_back(out->path);
    return out;
  }
  testsupport::TempDatabases dbs_;
  std::vector<std::string> files_;
};

TEST_F(XlsxDBTest, CellsFollowTheColumnTypes) {
  ASSERT_TRUE(dbs_.main->Exec(
      "CREATE TABLE x (id INT, amount DECIMAL(15,2), acc VARCHAR(20), tgl DATETIME, big BIGINT UNSIGNED, "
      "note TEXT, d DATE, f DOUBLE, huge BIGINT, n VARCHAR(5))"));
  // Longer than a cell may hold, so the writer has to cut it.
  std::string longText(40000, 'z');
  ASSERT_TRUE(dbs_.main->Exec(
      "INSERT INTO x VALUES (42, 1500.00, '00123', '2024-01-31 10:20:00', 18446744073709551615, ?, '2024-02-29', "
      "0.25, 1234567890123456789, NULL), (-1, -0.5, 'é', NULL, 7, ?, NULL, 1e20, 5, '')",
      std::string("a\x07"
                  "b\tc\nd"),
      longText));
  // Descending order puts id 42 in the first data row and -1 in the second. The bound 0 excludes
  // neither; it shows that arguments reach the query.
  auto out = Export("SELECT * FROM x WHERE id <> ? ORDER BY id DESC", "Data", {0});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->data_rows, 2);
  EXPECT_FALSE(out->truncated);
  EXPECT_TRUE(fs::path(out->path).filename().string().starts_with("export_"));

  std::string sheet;
  Rows rows = ReadBack(out->path, &sheet);
  EXPECT_EQ(sheet, "Data");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "amount", "acc", "tgl", "big", "note", "d", "f", "huge", "n"}));
  // Decimals become numbers (1500, not "1500.00"); codes with leading zeros stay text;
  // an unsigned value beyond the signed range and a 19-digit integer stay text.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"42", "1500", "00123", "20240131", "18446744073709551615", "ab\tc\nd",
                                               "20240229", "0.25", "1234567890123456789"}));
  // Guards the indexes up to 7 below. The count is a lower bound because the row's last cell is an
  // empty text.
  ASSERT_GE(rows[2].size(), 8u);
  EXPECT_EQ(rows[2][1], "-0.5");
  EXPECT_EQ(rows[2][2], "é");
  EXPECT_EQ(rows[2][3], "");
  // The 40,000 letters are cut to the limit of the writer and do not fail the export.
  EXPECT_EQ(rows[2][5].size(), kXlsxMaxCellBytes);
  // The double 1e20 is written in the sheet with all its digits, not as an exponent.
  EXPECT_EQ(rows[2][7], "100000000000000000000");

  // A null has no cell, an empty text a blank cell the file holds: read with
  // the held cells, the two stay apart.
  auto book = XlsxReader::Open(out->path);
  ASSERT_TRUE(book);
  std::vector<std::vector<bool>> held;
  std::vector<size_t> widths;
  // The callback receives the row number, the cell texts, a flag for each cell saying whether the
  // file holds it, and the stored numbers, which are ignored here.
  ASSERT_TRUE((*book)->ReadSheetHeld(
      "Data",
      [&](int64_t, const std::vector<std::string>& cells, const std::vector<bool>& h, const std::vector<std::string>&) {
        widths.push_back(cells.size());
        held.push_back(h);
        return true;
      },
      nullptr));
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(widths[1], 9u);  // n is null: no cell at the row's end
  // Checked before held[2] is indexed up to 9.
  ASSERT_EQ(widths[2], 10u);
  EXPECT_TRUE(held[2][9]);   // n is the empty text
  EXPECT_FALSE(held[2][3]);  // tgl is null
  EXPECT_FALSE(held[2][6]);  // d is null
}

TEST_F(XlsxDBTest, EmptyResultAndSheetNames) {
  ASSERT_TRUE(dbs_.main->Exec("CREATE TABLE e (kode VARCHAR(5), nilai INT)"));
  // An empty sheet name becomes "Sheet1", and a query without rows still writes its headings.
  auto out = Export("SELECT kode, nilai FROM e", "");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  std::string sheet;
  EXPECT_EQ(ReadBack(out->path, &sheet), (Rows{{"kode", "nilai"}}));
  EXPECT_EQ(sheet, "Sheet1");

  // A sheet name may have 31 characters in this format, so the longer one is cut and not refused.
  auto longName = Export("SELECT 1 AS a", std::string(40, 'N'));
  ASSERT_TRUE(longName.has_value());
  ReadBack(longName->path, &sheet);
  EXPECT_EQ(sheet, std::string(31, 'N'));

  auto badQuery = Export("SELECT nope FROM e", "S");
  ASSERT_FALSE(badQuery.has_value());
  EXPECT_TRUE(badQuery.error().Message().starts_with("query error: ")) << badQuery.error().Message();
}

TEST_F(XlsxDBTest, RowsBeyondTheSheetAreReported) {
  // The name is a virtual table of MariaDB's sequence engine, which yields 1 to 1,100,000 without
  // storing a row. That is more than the 1,048,576 rows a sheet can have.
  auto out = Export("SELECT seq FROM seq_1_to_1100000", "Big");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The export succeeds with a full sheet, and truncated is what tells the caller that rows were
  // left out.
  EXPECT_EQ(out->data_rows, kXlsxMaxDataRows);
  EXPECT_TRUE(out->truncated);

  auto reader = XlsxReader::Open(out->path);
  ASSERT_TRUE(reader.has_value());
  int64_t lastRow = 0;
  std::string first, last;
  ASSERT_TRUE((*reader)->ReadSheet("Big", [&](int64_t r, const std::vector<std::string>& cells) {
    // Row 1 holds the heading, so the first value stands in row 2. Keeping just the first and last
    // values avoids holding a million rows in memory.
    if (r == 2) first = cells.at(0);
    lastRow = r;
    last = cells.at(0);
    return true;
  }));
  EXPECT_EQ(first, "1");
  EXPECT_EQ(lastRow, kXlsxLastRow);
  // The query counts from 1, so the last value equals the number of data rows written.
  EXPECT_EQ(last, std::to_string(kXlsxMaxDataRows));
}

TEST_F(XlsxDBTest, EachQueryGetsItsOwnSheet) {
  ASSERT_TRUE(dbs_.main->Exec("CREATE TABLE a (k VARCHAR(3))"));
  ASSERT_TRUE(dbs_.main->Exec("INSERT INTO a VALUES ('x'), ('y')"));
  std::string path = (fs::temp_directory_path() / ("tarvik_multi_" + dbs_.main_name + ".xlsx")).string();
  // Registered before the export, so the file is removed even if a later assertion fails; removing
  // a path that does not exist is no error.
  files_.push_back(path);
  auto out = WriteQueriesToXlsx(
      *dbs_.main, {{"A01", "SELECT k FROM a ORDER BY k", {}}, {"D01", "SELECT k FROM a WHERE k = ?", {"none"}}}, path);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].data_rows, 2);
  // The second query matches nothing, yet its sheet exists and carries the heading.
  EXPECT_EQ((*out)[1].data_rows, 0);
  auto reader = XlsxReader::Open(path);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ((*reader)->SheetNames(), (std::vector<std::string>{"A01", "D01"}));
  EXPECT_EQ(*(*reader)->Rows("A01"), (Rows{{"k"}, {"x"}, {"y"}}));
  EXPECT_EQ(*(*reader)->Rows("D01"), (Rows{{"k"}}));

  std::string dup = path + ".dup.xlsx";
  // Two sheets with one name fail the whole call, and no file may remain under the target path.
  auto twice = WriteQueriesToXlsx(*dbs_.main, {{"S", "SELECT 1", {}}, {"S", "SELECT 2", {}}}, dup);
  EXPECT_FALSE(twice.has_value());
  EXPECT_FALSE(fs::exists(dup));
}

// The office suite the banks use opens what the writer wrote.
TEST_F(XlsxDBTest, LibreOfficeOpensTheExport) {
  // A nonzero exit status from the version call means the program cannot be run here, and the test
  // is skipped.
  if (std::system("libreoffice --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice not installed";
  // LPAD gives text, so its leading zeros must come through the conversion, while the division
  // gives a number: 1 / 4 is 0.25 and 1000 / 4 is 250.
  auto out = Export("SELECT seq AS id, LPAD(seq, 6, '0') AS kode, seq / 4 AS nilai FROM seq_1_to_1000", "Data");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  fs::path dir = fs::path(out->path).parent_path() / ("lo_" + dbs_.main_name);
  // A profile folder of its own lets the conversion run beside another LibreOffice of the same
  // user, and it is deleted together with the output.
  std::string cmd = "libreoffice -env:UserInstallation=file://" + (dir / "profile").string() +
                    " --headless --convert-to csv --outdir " + dir.string() + " " + out->path + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream csv(dir / (fs::path(out->path).stem().string() + ".csv"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  fs::remove_all(dir);
  // One heading line and 1,000 data lines.
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines[0], "id,kode,nilai");
  EXPECT_EQ(lines[1], "1,000001,0.25");
  EXPECT_EQ(lines[1000], "1000,001000,250");
}

// A workbook file made of the given parts, as written by hand.
std::string WriteParts(const fs::path& file, const std::map<std::string, std::string>& parts) {
  std::string path = file.string();
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, xml] : parts) {
    // With 0 as its last argument zip_source_buffer neither copies nor frees the bytes. The string
    // must therefore live until zip_close has read it, and deleting it stays the job of this loop.
    auto* copy = new std::string(xml);
    zip_source_t* src = zip_source_buffer(za, copy->data(), copy->size(), 0);
    zip_file_add(za, name.c_str(), src, 0);
    zip_close(za);  // writes each part before its buffer goes
    delete copy;
    // zip_close frees the archive handle, so the file is opened again for the next part, this time
    // without ZIP_TRUNCATE, which would drop the parts already written.
    za = zip_open(path.c_str(), 0, &err);
  }
  zip_close(za);
  return path;
}

// Parts as other writers produce them: shared strings with rich runs and
// phonetic hints, number formats in styles, sparse cells, booleans, formulas,
// inline strings, a relationship target given from the package root.
std::string OfficeWorkbook(const fs::path& dir) {
  // A cell's s counts entries of cellXfs from 0: s="1" is the date format 164 and s="2" the
  // built-in format 4 with thousands and two decimals. The entry in cellStyleXfs stands before
  // them and must not be counted, or each format would shift by one. Row 2, cell C1 and others are
  // left out on purpose, and D5 is present but empty.
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"xl/workbook.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr date1904="false"/><sheets><sheet name="Neraca" sheetId="1" state="visible" r:id="rId2"/><sheet name="Kosong" sheetId="2" r:id="rId3"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId2" Type="worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type="worksheet" Target="/xl/worksheets/sheet2.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">
<si><t xml:space="preserve">Kode </t></si><si><r><rPr><b val="true"/></rPr><t>Sal</t></r><r><t>do</t></r><rPh><t>x</t></rPh></si><si><t>00123</t></si></sst>)"},
      {"xl/styles.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="YYYY\-MM\-DD"/><numFmt numFmtId="165" formatCode="DD/MM/YYYY\ HH:MM:SS"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="4"/><xf numFmtId="165"/><xf numFmtId="10"/><xf numFmtId="49"/></cellXfs></styleSheet>)"},
      {"xl/worksheets/sheet1.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="D1" t="s"><v>2</v></c></row>
<row r="3"><c r="A3" s="1"><v>45322</v></c><c r="B3" s="2"><v>1234567.5</v></c><c r="C3"><v>0.30000000000000004</v></c><c r="D3" t="b"><v>1</v></c></row>
<row r="4"><c r="A4" s="3"><v>45322.4305555556</v></c><c r="B4" s="4"><v>0.125</v></c><c r="C4" t="str"><f>A1&amp;B1</f><v>Kode Saldo</v></c><c r="D4" t="e"><v>#DIV/0!</v></c><c r="E4" s="5"><v>7</v></c></row>
<row r="5"><c r="B5" t="inlineStr"><is><t>inline &amp; text</t></is></c><c r="C5"><v>12345678901234567890</v></c><c r="D5"/></row>
</sheetData></worksheet>)"},
      {"xl/worksheets/sheet2.xml",
       R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)"},
  };
  return WriteParts(dir / "office.xlsx", parts);
}

TEST(XlsxReaderTest, ReadsAWorkbookSavedByLibreOffice) {
  // Saved by LibreOffice Calc 7.4 from libreoffice_form.fods beside it.
  auto reader = XlsxReader::Open(std::string(TARVIK_UTILS_TESTDATA) + "/libreoffice_form.xlsx");
  ASSERT_TRUE(reader.has_value()) << reader.error().Message();
  EXPECT_EQ((*reader)->SheetNames(), (std::vector<std::string>{"Form 01", "Kosong"}));
  auto rows = (*reader)->Rows("Form 01");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  EXPECT_EQ(*rows,
            (Rows{
                {"kode", "nama", "saldo", "tanggal", "waktu", "rasio", "aktif", "jumlah", "total"},
                {"00123", "Kas Besar é", "1,500.25", "2024-01-31", "31/01/2024 10:20", "12.5%", "1", "0.1", "1500.35"},
                {"", "baris ketiga", "-7"},  // the empty row between is not filled in
            }));
}

TEST(XlsxReaderTest, ReadsPartsOfOtherWriters) {
  fs::path dir = fs::temp_directory_path() / ("tarvik_xlsx_reader_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = OfficeWorkbook(dir);
  std::ifstream in(path, std::ios::binary);
  // Opens the workbook from bytes in memory, while other tests open by path.
  auto reader = XlsxReader::OpenBytes(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(reader.has_value()) << reader.error().Message();
  EXPECT_EQ((*reader)->SheetNames(), (std::vector<std::string>{"Neraca", "Kosong"}));
  auto rows = (*reader)->Rows("Neraca");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  // The missing C1 becomes an empty text so that D1 keeps its column, and the missing row 2 is not
  // filled in. The phonetic "x" is not part of "Saldo". 45322.4305555556 is 2024-01-31 plus
  // 0.4305555556 of a day, which is 10:20. The empty D5 at the end of its row is dropped.
  EXPECT_EQ(*rows, (Rows{
                       {"Kode ", "Saldo", "", "00123"},
                       {"2024-01-31", "1,234,567.50", "0.3", "TRUE"},
                       {"31/01/2024 10:20:00", "12.50%", "Kode Saldo", "#DIV/0!", "7"},
                       {"", "inline & text", "12345678901234567890"},
                   }));
  // Read with the held cells, a number cell also gives the number it holds,
  // whatever its format shows: "1,234,567.50" is 1234567.5, "12.50%" is 0.125.
  std::vector<std::vector<std::string>> numbers;
  ASSERT_TRUE((*reader)->ReadSheetHeld(
      "Neraca",
      [&](int64_t, const std::vector<std::string>& cells, const std::vector<bool>&,
          const std::vector<std::string>& stored) {
        // Both lists run in parallel, so one index serves a cell's text and its number.
        EXPECT_EQ(stored.size(), cells.size());
        numbers.push_back(stored);
        return true;
      },
      nullptr));
  // Texts, booleans, errors and dates have an empty entry. The last row has four entries here
  // against three from Rows, because D5 exists in the file although it is empty.
  EXPECT_EQ(numbers, (Rows{
                         {"", "", "", ""},
                         {"", "1234567.5", "0.30000000000000004", ""},  // a date is no amount
                         {"", "0.125", "", "", "7"},
                         {"", "", "12345678901234567890", ""},
                     }));
  auto empty = (*reader)->Rows("Kosong");
  ASSERT_TRUE(empty.has_value());
  // A sheet without rows is a successful empty result, whereas an unknown sheet name is an error.
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE((*reader)->Rows("Tidak ada").has_value());
  EXPECT_FALSE(XlsxReader::OpenBytes("not a zip").has_value());
  fs::remove_all(dir);
}

// A few hundred bytes may claim any row number: the reader never sizes by it,
// and a row beyond the format's limit refuses the sheet.
TEST(XlsxReaderTest, ClaimedRowNumbersCostNothing) {
  fs::path dir = fs::temp_directory_path() / ("tarvik_xlsx_claims_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Writes the smallest workbook needed around the given row markup, with one sheet called S.
  auto book = [&](const std::string& name, const std::string& rows) {
    return WriteParts(
        dir / name,
        {{"[Content_Types].xml",
          R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
         {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                             R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                             R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
          R"(Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml",
          R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
              "</sheetData></worksheet>"}});
  };
  // The far case uses the last row the format has: its two rows come back as two entries and not
  // as a million, and B without A gives an empty first cell. The other two claim a row and a
  // column beyond the format.
  struct Case {
    std::string name, rows;
    bool ok;
    Rows want;
  } cases[] = {
      {"far.xlsx",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c></row>)"
       R"(<row r="1048576"><c r="B1048576"><v>5</v></c></row>)",
       true, Rows{{"k"}, {"", "5"}}},
      {"beyond.xlsx", R"(<row r="100000000"><c r="A100000000"><v>1</v></c></row>)", false, {}},
      {"wide.xlsx", R"(<row r="1"><c r="ZZZZZZZZZZ1"><v>1</v></c></row>)", false, {}},
  };
  // A reader that stops gets no later row; one that narrows the columns keeps
  // only the cells left of them, however far right the file puts a cell.
  {
    auto reader =
        XlsxReader::Open(book("narrow.xlsx", R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"
                                             R"(<row r="2"><c r="A2"><v>3</v></c><c r="XFD2"><v>4</v></c></row>)"
                                             R"(<row r="3"><c r="B3"><v>5</v></c></row>)"));
    ASSERT_TRUE(reader.has_value()) << reader.error().Message();
    // The reader looks at this variable again for each row. Row 1 is read at full width, then the
    // callback sets 1, so row 2 loses XFD2. Row 3 is not delivered, because the callback returned
    // false on row 2.
    int width = kXlsxMaxColumns;
    Rows seen;
    ASSERT_TRUE((*reader)->ReadSheet(
        "S",
        [&](int64_t, const std::vector<std::string>& cells) {
          seen.push_back(cells);
          width = 1;
          return seen.size() < 2;
        },
        &width));
    EXPECT_EQ(seen, (Rows{{"1", "2"}, {"3"}}));
  }
  for (const auto& c : cases) {
    auto reader = XlsxReader::Open(book(c.name, c.rows));
    // Opening succeeds even for the refused cases, since the row and column numbers are met when
    // the sheet itself is read.
    ASSERT_TRUE(reader.has_value()) << reader.error().Message();
    auto rows = (*reader)->Rows("S");
    EXPECT_EQ(rows.has_value(), c.ok) << c.name;
    if (rows) {
      EXPECT_EQ(*rows, c.want) << c.name;
    } else {
      EXPECT_NE(rows.error().Message().find("di luar batas workbook"), std::string::npos) << c.name;
    }
  }
  fs::remove_all(dir);
}

// Resident memory of this process, in KiB.
int64_t ResidentKiB() {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0;
  in >> size >> resident;
  // The second field of statm counts pages, so with pages of 4,096 bytes each one adds 4 KiB.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

class XlsxLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the server sets it at start.
    osx::MapLargeAllocations(size_t(1) << 20);
    dir_ = fs::temp_directory_path() / ("tarvik_xlsx_limits_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes a workbook with the one sheet S and, if given, a shared strings part, and returns its
  // path. The folder goes with TearDown, so tests may reuse a name and overwrite the file.
  std::string Book(const std::string& name, testsupport::GeneratedPart rows,
                   std::optional<testsupport::GeneratedPart> shared = std::nullopt) {
    auto parts = testsupport::OneSheetParts("S", std::move(rows));
    if (shared) parts.push_back(std::move(*shared));
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(testsupport::WriteGeneratedWorkbook(path, parts));
    return path;
  }
  // Wraps fixed markup as a part that has a head and no generated items. Inside this fixture and
  // its tests the name hides the Rows alias declared at the top.
  static testsupport::GeneratedPart Rows(std::string xml) {
    testsupport::GeneratedPart p;
    p.head = std::move(xml);
    return p;
  }
  fs::path dir_;
};

// 200 MB of shared strings in a file of a few hundred kilobytes: refused at
// the limit, and each refusal gives its memory back.
TEST_F(XlsxLimitsTest, SharedStringsBombIsRefusedAndLeavesNoMemory) {
  // The sheet has a single cell pointing at string 0, so nearly all the content lies in the shared
  // strings. 200,000 strings of 1,000 letters are some 200 MB, above the 128 MiB in the message.
  std::string path = Book("bomb.xlsx", Rows(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"),
                          testsupport::SharedStringsOf(200'000, 1'000));
  // Confirms that the file is small, under 4 MiB, so the refusal cannot come from its size on
  // disk.
  EXPECT_LT(fs::file_size(path), 4u << 20);
  int64_t before = 0;
  for (int round = 0; round < 4; ++round) {
    // The error appears on opening, which means the shared strings are read before a sheet is
    // asked for.
    auto r = XlsxReader::OpenUpload(path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(),
              "xlsx: teks bersama (sharedStrings) melebihi batas 128 MiB; bagi workbook menjadi beberapa berkas");
    // The baseline is taken after the first refusal, so memory that is allocated once and kept
    // does not count. The three later rounds together may add less than 4 MiB.
    if (round == 0) before = ResidentKiB();
  }
  EXPECT_LT(ResidentKiB() - before, 4 * 1024) << "KiB before " << before;

  // Below the limit the same strings are read.
  path = Book("many.xlsx", Rows(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>49999</v></c></row>)"),
              testsupport::SharedStringsOf(50'000, 1'000));
  auto r = XlsxReader::OpenUpload(path);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto rows = (*r)->Rows("S");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  ASSERT_EQ(rows->size(), 1u);
  // Each generated string starts with its own index, so reading 0 and 49999 shows that the first
  // and the last string were both looked up correctly.
  EXPECT_EQ((*rows)[0], (std::vector<std::string>{"0" + std::string(1'000, 'x'), "49999" + std::string(1'000, 'x')}));
}

// A cell holds at most 32,767 characters (not bytes); a longer one is refused
// naming the sheet and cell, never cut; a row's text is bounded as a whole.
TEST_F(XlsxLimitsTest, OverLongCellsAreRefusedWhereTheyStand) {
  std::string e_max, over(kXlsxMaxCellChars + 1, 'a');
  // Each character takes two bytes, so the text is at the limit in characters and at twice that in
  // bytes. A limit on bytes would refuse it.
  for (size_t i = 0; i < kXlsxMaxCellChars; ++i) e_max += "\xC3\xA9";  // é
  auto inline_cell = [](const std::string& ref, const std::string& text) {
    return R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
  };
  struct Case {
    std::string name, rows;
    std::optional<testsupport::GeneratedPart> shared;
    std::string error;  // empty: read whole
    // clang-format off
  } cases[] = {
      {"at the limit in characters", R"(<row r="1">)" + inline_cell("A1", "k") + inline_cell("B1", e_max) + "</row>",
       std::nullopt, ""},
      {"inline text", R"(<row r="1">)" + inline_cell("A1", "k") + "</row><row r=\"7\">" + inline_cell("C7", over) +
                          "</row>",
       std::nullopt, "xlsx: sheet S, sel C7: teks lebih dari 32767 karakter"},
      {"number text", R"(<row r="2"><c r="AB2"><v>)" + std::string(200'000, '1') + "</v></c></row>", std::nullopt,
       "xlsx: sheet S, sel AB2: teks lebih dari 32767 karakter"},
      {"shared string", R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>)",
       testsupport::GeneratedPart{"xl/sharedStrings.xml", "<sst>",
                                  [&](int64_t i) { return "<si><t>" + (i == 0 ? std::string("k") : over) + "</t></si>"; },
                                  2, "</sst>"},
       "xlsx: teks bersama ke-2 lebih dari 32767 karakter (batas satu sel)"},
  };
  // clang-format on
  for (auto& c : cases) {
    auto r = XlsxReader::OpenUpload(Book("cell.xlsx", Rows(c.rows), c.shared));
    // An overlong shared string is refused on opening, the other cases on reading the sheet. If
    // the case that should succeed ends up here, its empty error does not match and the test
    // fails.
    if (!r) {
      EXPECT_EQ(r.error().Message(), c.error) << c.name;
      continue;
    }
    auto rows = (*r)->Rows("S");
    if (c.error.empty()) {
      ASSERT_TRUE(rows.has_value()) << c.name << ": " << rows.error().Message();
      // The text at the limit stands in B1, the last cell of the only row.
      EXPECT_EQ(rows->back().back(), e_max) << c.name;
    } else {
      ASSERT_FALSE(rows.has_value()) << c.name;
      EXPECT_EQ(rows.error().Message(), c.error) << c.name;
    }
  }

  // 600 cells of 32,000 characters: each allowed, the row's 19 MB not.
  testsupport::GeneratedPart wide;
  wide.head = R"(<row r="3">)";
  // Generates the cells of row 3 one at a time, turning the index into column letters, so the 19
  // MB need not be held as one string.
  wide.item = [](int64_t i) {
    return R"(<c r=")" + ColumnLetters(static_cast<int>(i)) + R"(3" t="inlineStr"><is><t>)" + std::string(32'000, 'w') +
           "</t></is></c>";
  };
  wide.count = 600;
  wide.tail = "</row>";
  auto r = XlsxReader::OpenUpload(Book("wide.xlsx", wide));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto rows = (*r)->Rows("S");
  ASSERT_FALSE(rows.has_value());
  // 16 MiB are 16,777,216 bytes and 524 cells fill 16,768,000 of them. The 525th cell, with index
  // 524, goes over the limit, and its column is TE.
  EXPECT_EQ(rows.error().Message(), "xlsx: sheet S, sel TE3: isi baris melebihi 16 MiB");
}

// Markup built to cost work and memory out of all proportion to the file: deep
// nesting (5 million elements in one cell, in a file of a few tens of KB), a
// DTD whose entities would expand, a tag or comment that never ends. Each is
// refused naming its limit, wherever it stands, and leaves no memory behind;
// nesting up to the limit is read.
TEST_F(XlsxLimitsTest, HostileMarkupIsRefusedAtItsLimit) {
  const std::string sheet = "xl/worksheets/sheet1.xml";
  // `depth` elements open inside one another, `inner` inside the last.
  auto nested = [](std::string head, int64_t depth, std::string inner, std::string tail) {
    testsupport::GeneratedPart p;
    p.head = std::move(head);
    // The items below depth open an element. The item at depth writes inner and the first closing
    // tag, and the rest close, which makes 2 * depth items. With depth 0 there are no items, so
    // inner is not written either.
    p.item = [depth, inner](int64_t i) { return i < depth ? "<r>" : i == depth ? inner + "</r>" : "</r>"; };
    p.count = 2 * depth;
    p.tail = std::move(tail);
    return p;
  };
  // A run of `mib` MiB of "x" between head and tail.
  auto long_run = [](std::string head, int64_t mib, std::string tail) {
    testsupport::GeneratedPart p;
    p.head = std::move(head);
    // Each item is one MiB, so a count of 0 leaves just head and tail.
    p.item = [](int64_t) { return std::string(size_t(1) << 20, 'x'); };
    p.count = mib;
    p.tail = std::move(tail);
    return p;
  };
  // Leaves row, c and is open; cell_close ends them in reverse order, so the two must be changed
  // together.
  const std::string cell_open = R"(<row r="1"><c r="A1" t="inlineStr"><is>)";
  const std::string cell_close = "</is></c></row>";
  std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a0 "ha">)";
  for (int i = 1; i < 10; ++i) {
    std::string ref = "&a" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    // Each entity names the one before it ten times, so a9 would expand to 10^9 copies of "ha",
    // about 2 GB from a few hundred bytes of declarations.
    for (int k = 0; k < 10; ++k) laughs += ref;
    laughs += "\">";
  }
  laughs += "]>";

  struct Case {
    std::string name;
    std::vector<testsupport::GeneratedPart> parts;
    std::string error;  // empty: read whole
  };
  auto sheet_with = [](testsupport::GeneratedPart rows) { return testsupport::OneSheetParts("S", std::move(rows)); };
  auto with_shared = [&](testsupport::GeneratedPart shared) {
    // Depth 0 makes this a plain part: one cell that refers to the first shared string.
    auto parts = sheet_with(nested(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", 0, "", ""));
    shared.name = "xl/sharedStrings.xml";
    parts.push_back(std::move(shared));
    return parts;
  };
  std::vector<Case> cases;
  // worksheet, sheetData, row, c and is hold the nesting; the text is one deeper.
  cases.push_back(
      {"nesting at the limit", sheet_with(nested(cell_open, kXlsxMaxDepth - 6, "<t>k</t>", cell_close)), ""});
  // Five elements around the nesting, 59 nested ones and the text element make 65 levels, one more
  // than the 64 in the message. The case before has 58 nested ones and ends at exactly 64.
  cases.push_back({"one deeper", sheet_with(nested(cell_open, kXlsxMaxDepth - 5, "<t>k</t>", cell_close)),
                   "xlsx: " + sheet + ": elemen bersarang lebih dari 64 tingkat"});
  cases.push_back({"5 million in one cell", sheet_with(nested(cell_open, 5'000'000, "", cell_close)),
                   "xlsx: " + sheet + ": elemen bersarang lebih dari 64 tingkat"});
  cases.push_back({"in the shared strings", with_shared(nested("<sst><si>", 5'000'000, "", "</si></sst>")),
                   "xlsx: xl/sharedStrings.xml: elemen bersarang lebih dari 64 tingkat"});
  cases.push_back({"entities", sheet_with(long_run(cell_open + "<t>&a9;", 0, "</t>" + cell_close)),
                   "xlsx: " + sheet + ": memuat DTD (<!DOCTYPE>), yang tidak dipakai workbook"});
  // The declarations must come before the worksheet element, so they are put in front of the head.
  // This relies on the sheet being the last part that OneSheetParts returns.
  cases.back().parts.back().head = laughs + cases.back().parts.back().head;
  // The attribute's quote is not closed for 64 MiB, so the tag is refused long before its end is
  // reached.
  cases.push_back({"a tag without end", sheet_with(long_run(R"(<row r="1"><c r="A1" t=")", 64, R"("/></row>)")),
                   "xlsx: " + sheet + ": satu tag atau markup lebih dari 4 MiB"});
  cases.push_back({"a comment without end", sheet_with(long_run("<!--", 64, "-->")),
                   "xlsx: " + sheet + ": satu tag atau markup lebih dari 4 MiB"});
  // The 8 MiB stand between tags and are not measured by the 4 MiB limit on markup. As formula
  // text they do not count toward the cell's 32,767 characters either.
  cases.push_back({"text is no markup", sheet_with(long_run(R"(<row r="1"><c r="A1"><f>)", 8, "</f></c></row>")), ""});

  for (const auto& c : cases) {
    std::string path = (dir_ / "hostile.xlsx").string();
    ASSERT_TRUE(testsupport::WriteGeneratedWorkbook(path, c.parts)) << c.name;
    int64_t before = 0;
    for (int round = 0; round < 3; ++round) {
      // Round 0 has finished by now, so the baseline includes what the first read allocates once
      // and keeps.
      if (round == 1) before = ResidentKiB();
      auto r = XlsxReader::OpenUpload(path);
      // Joins both stages in one status, because a shared strings part is refused on opening and a
      // sheet on reading.
      Status st = r ? (*r)->ReadSheet("S", [](int64_t, const std::vector<std::string>&) { return true; })
                    : Status(std::unexpected(r.error()));
      if (c.error.empty()) {
        EXPECT_TRUE(st) << c.name << ": " << st.error().Message();
        continue;
      }
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.error) << c.name;
      EXPECT_EQ(st.error().Kind(), ErrorKind::Invalid) << c.name;
    }
    // The case that is read whole is measured too, so a successful read must give its memory back
    // as well.
    EXPECT_LT(ResidentKiB() - before, 4 * 1024) << c.name << ": KiB before " << before;
  }
}

// A reader whose request has ended stops between blocks, opening included.
TEST_F(XlsxLimitsTest, ReadingStopsOnceTheClientHasGone) {
  testsupport::GeneratedPart rows;
  // Row i + 1 holds the value i. Head and tail stay empty, since the rows need nothing around them
  // here.
  rows.item = [](int64_t i) {
    return "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\"><v>" + std::to_string(i) +
           "</v></c></row>";
  };
  rows.count = 1'000'000;
  std::string path = Book("rows.xlsx", rows);
  // The callback says whether to go on; false from the start makes opening itself fail as
  // cancelled.
  EXPECT_EQ(XlsxReader::OpenUpload(path, [] { return false; }).error().Kind(), ErrorKind::Cancelled);

  int asked = 0;
  bool gone = false;
  // The reader keeps this callback and asks it again during ReadSheet. It refers to asked and
  // gone, so both must outlive the reader.
  auto r = XlsxReader::OpenUpload(path, [&] {
    ++asked;
    return !gone;
  });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  int64_t seen = 0;
  Status st = (*r)->ReadSheet("S", [&](int64_t, const std::vector<std::string>&) {
    // The row callback still returns true, so the stop can come from the other callback alone, and
    // it ends in an error. Returning false here would end the reading successfully.
    if (++seen == 1000) gone = true;
    return true;
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Kind(), ErrorKind::Cancelled);
  EXPECT_EQ(st.error().Message(), "xlsx: pembacaan dihentikan: klien sudah menutup koneksi");
  // Some rows may follow the thousandth, because the question is asked between blocks and not for
  // each row. The bound is a tenth of the million rows in the file.
  EXPECT_LT(seen, 100'000);
  EXPECT_GT(asked, 1);
}

// Open file handles of this process.
int OpenFiles() {
  int n = 0;
  // The iterator has a handle on the folder open while it counts. It is included in each result
  // and cancels out when two counts are compared.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every sheet of a workbook holds a temporary stream while it is written; a
// workbook that fails or is given up must give them back, or a few failed
// exports take every handle of the process.
TEST(XlsxWriterTest, AFailedWorkbookClosesItsSheetsStreams) {
  const fs::path dir = fs::temp_directory_path() / ("tarvik_xlsx_fail_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    std::string name;
    std::string path;  // where the workbook goes
    bool close;        // saved (and failing) rather than given up
  } cases[] = {
      {"given up half way", (dir / "a.xlsx").string(), false},
      {"saved where no file can be made", (dir / "missing" / "b.xlsx").string(), true},
      {"saved over a folder", dir.string(), true},
  };
  for (const auto& c : cases) {
    const int before = OpenFiles();
    {
      // The writer lives in the inner block, so in the case that is not closed its destructor has
      // to release the streams before the count below.
      auto w = XlsxWriter::Create(c.path);
      ASSERT_TRUE(w) << c.name;
      for (const char* sheet : {"satu", "dua", "tiga", "empat"}) {
        ASSERT_TRUE((*w)->AddSheet(sheet)) << c.name;
        ASSERT_TRUE((*w)->WriteRow({XlsxCell::Text("a"), XlsxCell::Int(1)})) << c.name;
      }
      // One stream for each of the four sheets and nothing more: the target file is not open yet.
      // That is why a path that cannot be written fails in Close and not in Create.
      EXPECT_EQ(OpenFiles(), before + 4) << c.name;
      if (c.close) {
        auto st = (*w)->Close();
        ASSERT_FALSE(st) << c.name;
        // The reason the system gave is named.
        EXPECT_NE(st.error().Message().find(": "), std::string::npos) << st.error().Message();
        // After a failed Close the writer takes no further sheet.
        EXPECT_FALSE((*w)->AddSheet("lima")) << c.name;
      }
    }
    EXPECT_EQ(OpenFiles(), before) << c.name;
  }
  // And a saved one closes them too.
  const int before = OpenFiles();
  {
    auto w = XlsxWriter::Create((dir / "ok.xlsx").string());
    ASSERT_TRUE(w);
    for (const char* sheet : {"satu", "dua"}) {
      ASSERT_TRUE((*w)->AddSheet(sheet));
      ASSERT_TRUE((*w)->WriteRow({XlsxCell::Text("a")}));
    }
    ASSERT_TRUE((*w)->Close());
  }
  EXPECT_EQ(OpenFiles(), before);
  // Reading the sheet names back shows that the file was completed and did not merely release its
  // handles.
  EXPECT_EQ(ReadBackSheets((dir / "ok.xlsx").string()), (std::vector<std::string>{"satu", "dua"}));
  fs::remove_all(dir);
}

TEST(XlsxReaderTest, ColumnLettersRoundTrip) {
  // The indexes start at 0 and lie on both sides of each change in length: 25 and 26 are Z and AA,
  // 701 and 702 are ZZ and AAA. 16383 is the last column of a sheet.
  for (int i : {0, 1, 25, 26, 27, 51, 52, 701, 702, 16383}) EXPECT_EQ(ColumnIndexOf(ColumnLetters(i) + "1"), i) << i;
  EXPECT_EQ(ColumnLetters(27), "AB");
  EXPECT_EQ(ColumnLetters(16383), "XFD");
}

TEST(XlsxReaderTest, NumberFormats) {
  struct Case {
    // The whole part of a date counts days and the fraction is the time, so .75 is 18:00. Serials
    // 59 and 61 are neighbouring days, because the 1900 date system gives 60 to a 29 February that
    // did not exist. Raw text that is no number is returned unchanged.
    std::string raw, code, want;
    // clang-format off
  } cases[] = {
      {"45322", "mm-dd-yy", "01-31-24"},
      {"45322.75", "m/d/yy h:mm", "1/31/24 18:00"},
      {"0.5", "h:mm AM/PM", "12:00 PM"},
      {"59", "yyyy-mm-dd", "1900-02-28"},
      {"61", "yyyy-mm-dd", "1900-03-01"},
      {"45322", "d-mmm-yy", "31-Jan-24"},
      {"1500", "0.00", "1500.00"},
      {"-1234.567", "#,##0.00", "-1,234.57"},
      {"1E-3", "General", "0.001"},
      {"100000000000000000000", "General", "100000000000000000000"},
      {"abc", "0.00", "abc"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(FormatCellNumber(c.raw, c.code, false), c.want) << c.raw << " " << c.code;
  // The last argument selects the 1904 date system, in which day 0 is 1 January 1904.
  EXPECT_EQ(FormatCellNumber("0", "yyyy-mm-dd", true), "1904-01-01");
}

}  // namespace
}  // namespace tarvik::utils
