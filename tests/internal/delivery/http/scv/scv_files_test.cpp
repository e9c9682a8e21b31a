/*
 * Tests the SCV exports and the Excel import through the HTTP endpoints, plus the value formatter
 * directly. The endpoint tests create a January 2024 report, mostly fill its tables with demo
 * rows, request a ZIP of text files or a workbook, and then examine the returned bytes. Reports
 * are addressed by a prefix such as 202401_0, and the requested period has to agree with it.
 * Failure cases damage a table or an upload after a good setup, so each test depends on the order
 * of its own steps.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "internal/service/scv/scv_service.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/internal/delivery/http/scv/scv_fixture.h"
#include "tests/support/zip_entries.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

TEST(ScvFormat, FieldsFollowTheirLayoutType) {
  using V = database::Value;
  using T = V::Type;
  struct Case {
    V v;
    std::string type, want;
    // clang-format off
  } cases[] = {
      {V(), "string", ""},
      {V::Of(T::Text, "Jl. A/B  no   1"), "string", "Jl. A B no 1"},
      {V::Of(T::Text, "100.00"), "string", "100"},
      {V::Of(T::Decimal, "1500000.00"), "number", "1500000"},
      {V::Of(T::Text, "33.33"), "number", "0"},
      {V::Double(2.5), "number", "3"},
      {V::Double(-2.5), "number", "-3"},
      {V::Int(-42), "number", "-42"},
      {V::Of(T::Text, "4.5"), "decimal", "4.50"},
      {V::Of(T::Text, "4.5"), "decimalkoma", "4,50"},
      {V::Of(T::Text, "2024-01-31"), "date", "20240131"},
      {V::Of(T::Text, "31/01/2024"), "date", ""},
      {V::Of(T::Date, "2024-01-31"), "date", "20240131"},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(service::scv::FormatByType(c.v, c.type), c.want) << c.v.Text() << " as " << c.type;
}

TEST_F(ScvFixture, TextZipHoldsFourAgencyFiles) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {3, 5, 2, 2}));
  auto r = Output("/generate-txt-folder", R"({"periode":"202401","prefixTable":"202401_0"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/zip");
  auto files = ZipFiles(r.body);
  std::vector<std::string> names;
  for (const auto& [n, _] : files) names.push_back(n);
  // Comparing the whole list makes an extra file fail the test as well as a missing one. Each name
  // carries the last day of the period, 20240131 for 202401.
  EXPECT_EQ(names, (std::vector<std::string>{"DK_600123_20240131_M_R.txt", "DN_600123_20240131_M_R.txt",
                                             "DSJ_600123_20240131_M_R.txt", "DSN_600123_20240131_M_R.txt"}));
  const std::string& dn = files["DN_600123_20240131_M_R.txt"];
  // The last header field is the number of detail rows, 3 here, matching the first fill count.
  EXPECT_TRUE(dn.starts_with("H|600123|20240131|M|R|3\r\nD|C0000001|Nasabah 1|KTP|")) << dn;
  EXPECT_NE(dn.find("|Jl. Merdeka No. 1 RT 01|"), std::string::npos) << dn;
  EXPECT_FALSE(dn.ends_with("\r\n"));
  // One header and three detail rows make four lines, joined by three line breaks because none
  // follows the last row.
  EXPECT_EQ(std::count(dn.begin(), dn.end(), '\n'), 3);
  // Savings: a single account carries no owner count, a joint one does.
  const std::string& dsn = files["DSN_600123_20240131_M_R.txt"];
  EXPECT_NE(dsn.find("\r\nD|I||C0000001|TAB|S0000001|1|20230101|1|3.50|0|4.25|1|1000|0||1|20240131|"),
            std::string::npos)
      << dsn;
  EXPECT_NE(dsn.find("\r\nD|J|2|C0000002|TAB|S0000005|"), std::string::npos) << dsn;

  // A correction of type 2 carries K2; a period that is not six digits names no file.
  CreateJanuary("2");
  auto k2 = ZipFiles(Output("/generate-txt-folder", R"({"periode":"202401","prefixTable":"202401_2"})").body);
  ASSERT_TRUE(k2.count("DN_600123_20240131_M_K2.txt"));
  // This report was created but never filled, so a valid header with a count of 0 is expected.
  EXPECT_TRUE(k2["DN_600123_20240131_M_K2.txt"].starts_with("H|600123|20240131|M|K2|0"));
  EXPECT_EQ(Output("/generate-txt-folder", R"({"periode":"2024-01","prefixTable":"202401_0"})").status, 400);
  EXPECT_EQ(Output("/generate-txt-folder", R"({"periode":"202401","prefixTable":"202402_0"})").status, 400);
  // A report's files are of its own period: taken when the request names none,
  // refused naming both when it names another.
  auto own = ZipFiles(Output("/generate-txt-folder", R"({"prefixTable":"202401_0"})").body);
  EXPECT_TRUE(own.count("DN_600123_20240131_M_R.txt"));
  auto other = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202401_0"})");
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.Json()["responseMessage"], "periode 202402 berbeda dengan periode laporan 202401_0 (202401)");
  auto book = Call("POST", "/generate-excel-folder", R"({"periode":"202402","prefixTable":"202401_0"})");
  EXPECT_EQ(book.status, 400) << book.body;
}

// A table the report lost would go out as a file of no rows under a valid header.
TEST_F(ScvFixture, TextZipFailsWhenATableCannotBeRead) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {3, 5, 2, 2}));
  // Dropped only after a successful fill, so the failure can come from nothing but this table.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE `" + Pelaporan() + "`.`202401_0_scv_simpanan`"));
  auto r = Output("/generate-txt-folder", R"({"periode":"202401","prefixTable":"202401_0"})");
  EXPECT_EQ(r.status, 500) << r.body;
  // The error must not be labelled as an archive, or a client could save it as a report.
  EXPECT_EQ(r.Header("Content-Type").find("zip"), std::string::npos);
  EXPECT_NE(r.Json()["responseMessage"].get<std::string>().find("scv_simpanan"), std::string::npos) << r.body;
}

TEST_F(ScvFixture, WorkbookRoundTripKeepsRowsAndAFailedRowKeepsTheTable) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {4, 6, 2, 2}));
  std::string sim = Table("202401_0", "scv_simpanan");
  // Snapshot to compare with after the import; ordering by id lets rows be matched by position.
  auto before = dbs->main->Query("SELECT * FROM " + sim + " ORDER BY id");
  ASSERT_TRUE(before);

  EXPECT_EQ(Output("/generate-excel-folder", "{}").status, 400);
  auto r = Output("/generate-excel-folder", R"({"periode":"202401","prefixTable":"202401_0"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Header("Content-Disposition").find("filename=\"scv_20240131_"), std::string::npos);
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  EXPECT_EQ((*book)->SheetNames(),
            (std::vector<std::string>{"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"}));

  // Overwrites every balance so that the import has something to restore. Without this, an import
  // that did nothing would pass the comparison below.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + sim + " SET saldo = 1"));
  std::vector<Part> parts = {{"file", r.body, "scv.xlsx", "application/octet-stream"},
                             {"prefixTable", "202401_0", "", ""}};
  auto imp = server->PostMultipart("/api/scv/import-excel-folder", parts, auth);
  ASSERT_EQ(imp.status, 200) << imp.body;
  EXPECT_EQ(imp.Json(), (json{{"success", true}, {"message", "Import Excel berhasil."}}));
  auto after = dbs->main->Query("SELECT * FROM " + sim + " ORDER BY id");
  ASSERT_TRUE(after);
  // Must stop the test on a mismatch, since the loop indexes the snapshot with positions taken
  // from the new result.
  ASSERT_EQ(after->size(), before->size());
  for (size_t i = 0; i < after->size(); ++i)
    for (size_t c = 0; c < after->rows[i].size(); ++c)
      EXPECT_EQ(after->rows[i][c].Text(), before->rows[i][c].Text()) << "row " << i << " col " << c;

  // A second row whose id repeats the first: the table stays as it was.
  auto path = std::filesystem::temp_directory_path() / ("scv_bad_" + dbs->main_name + ".xlsx");
  {
    auto w = utils::XlsxWriter::Create(path.string());
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->AddSheet("scv_simpanan"));
    // The header is sheet row 1, so the first 900 is row 2 and the repeated one is row 3, the row
    // the error has to name.
    for (auto row :
         std::vector<std::vector<std::string>>{{"detail", "id", "no_rekening"}, {"D", "900", "X1"}, {"D", "900", ""}}) {
      std::vector<utils::XlsxCell> cells;
      for (auto& c : row) cells.push_back(utils::XlsxCell::Text(c));
      ASSERT_TRUE((*w)->WriteRow(cells));
    }
    // The workbook is closed, and its writer goes out of scope, before the file is read back and
    // removed.
    ASSERT_TRUE((*w)->Close());
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  // Only the file content changes; the prefix part still points at the same report.
  parts[0].content = bytes;
  auto bad = server->PostMultipart("/api/scv/import-excel-folder", parts, auth);
  EXPECT_EQ(bad.status, 500);
  EXPECT_NE(bad.Json()["responseMessage"].get<std::string>().find("sheet scv_simpanan: baris 3:"), std::string::npos)
      << bad.body;
  // Row 2 was acceptable on its own, so an unchanged count shows that neither the old rows were
  // lost nor the new one kept.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + sim), static_cast<int64_t>(before->size()));
  // A table that is missing shows its error in its sheet.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + Table("202401_0", "scv_kewajiban")));
  // Period and prefix travel in the query string here, not in a JSON body. The status stays 200
  // because the workbook reports the missing table inside its own sheet, unlike the text ZIP,
  // which fails as a whole.
  auto e = Output("/generate-excel-folder?periode=202401&prefixTable=202401_0");
  ASSERT_EQ(e.status, 200) << e.body;
  auto ebook = utils::XlsxReader::OpenBytes(e.body);
  ASSERT_TRUE(ebook);
  auto erows = (*ebook)->Rows("scv_kewajiban");
  ASSERT_TRUE(erows && !erows->empty());
  EXPECT_TRUE((*erows)[0][0].starts_with("ERROR: ")) << (*erows)[0][0];
  // Without a prefix the sheets would replace the core-banking templates.
  EXPECT_EQ(server->PostMultipart("/api/scv/import-excel-folder", {parts[0]}, auth).status, 403);
}

}  // namespace
}  // namespace tarvik::testsupport
