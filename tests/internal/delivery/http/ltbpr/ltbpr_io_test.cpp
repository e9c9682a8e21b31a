/*
 * Exercises the LTBPR report module end to end: the cell formatter is called directly, and
 * everything else goes through the HTTP routes for the text ZIP, the raw table editor and the
 * Excel export and import. Each route test first calls Create2024 so that the report's tables
 * exist under prefix 202412_0, then puts rows in by SQL. It calls a route, unpacks the ZIP or
 * workbook from the reply and compares it with exact text, row counts or table checksums. Refused
 * requests are checked for their status and often their message, and the writes among them also
 * for leaving the rows untouched.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "internal/service/ltbpr/ltbpr_service.h"
#include "pkg/utils/files.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/internal/delivery/http/ltbpr/ltbpr_fixture.h"
#include "tests/support/zip_entries.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of the
// statement, so the file is complete when this returns; a failed open or write is not reported.
void WriteFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The pairs mark where each type gives up. "number" drops a zero fraction (1500.00 gives 1500) but
// turns 1500.50 into 0 instead of rounding it. "decimalkoma" reads the dot as grouping and the
// comma as the decimal sign, so 1.234,5 becomes 1234,50. "date" gives an empty text for a layout
// it does not take, such as 31/12/2024. "string" turns slashes and line breaks into single spaces
// and drops a final .00, but not ,00.
TEST(LtbprFormat, FormatByType) {
  using database::Value;
  struct Case {
    Value v;
    const char* type;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {Value(), "number", ""},
      {Value::Of(Value::Type::Decimal, "1500.00"), "number", "1500"},
      {Value::Of(Value::Type::Decimal, "1500.50"), "number", "0"},
      {Value::Of(Value::Type::Text, "+007"), "number", "7"},
      {Value::Int(12), "decimal", "12.00"},
      {Value::Of(Value::Type::Text, "abc"), "decimal", "0.00"},
      {Value::Of(Value::Type::Text, "1.234,5"), "decimalkoma", "1234,50"},
      {Value::Of(Value::Type::Text, "31/12/2024"), "date", ""},
      {Value::Of(Value::Type::Text, "20241231"), "date", "20241231"},
      {Value::Of(Value::Type::Text, "2024-12-31"), "date", "20241231"},
      {Value::Of(Value::Type::Text, " PT  Maju/Jaya\n Abadi "), "string", "PT Maju Jaya Abadi"},
      {Value::Of(Value::Type::Text, "100.00"), "string", "100"},
      {Value::Of(Value::Type::Text, "100.50"), "string", "100.50"},
      {Value::Of(Value::Type::Text, "1.000,00"), "string", "1.000,00"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(service::ltbpr::FormatByType(c.v, c.type), c.want) << c.type << " " << c.want;
}

TEST_F(LtbprFixture, TextZipHoldsTheFormsAndTheUploadedPdfs) {
  Create2024();
  // Each value needs a change on its way out: the slash in the deed number becomes a space, the
  // date loses its dashes, and the padded keterangan is trimmed and moves to the footer line.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_A0301") +
                              " (no_akta_pendirian, tgl_akta_pendirian, keterangan, periode) VALUES "
                              "('AKTA/01', '1990-05-01', '  catatan akhir ', '2024-12-31')"));
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_E0100") +
                              " (flag_detail, kode_komponen, alamat, penjelasan) VALUES ('D01', '1', 'Jl. A', 'x|')"));
  fs::path dir = utils::GetPdfUploadDir();
  // The database name makes the file name this run's own, since the upload folder is not created
  // by the test.
  std::string own = "ltbpr_test_" + dbs->main_name + ".pdf";
  WriteFile(dir / own, "%PDF-own");
  // A stored path that leaves the upload folder is not followed.
  fs::path outside = dir.parent_path() / ("x_" + dbs->main_name + ".pdf");
  // The file really exists where the stored "../" path leads, so its absence from the ZIP shows
  // that the path was refused, not that nothing was found.
  WriteFile(outside, "%PDF-outside");
  // The stored value is a URL-like path, yet the file is found in the upload folder by its name.
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_A0305") + " (path) VALUES (?)", "/uploads/pdf/" + own));
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_C0100") + " (path) VALUES (?)",
                              "../x_" + dbs->main_name + ".pdf"));

  auto r = Call("POST", "/generate-txt-folder",
                json{{"periode", "202412"}, {"prefixTable", "202412_0"}, {"jenisLaporan", "0"}}.dump());
  // Both files go before the first assertion on the reply, so a failing check leaves nothing
  // behind. The ZIP is already in r.body, and the later calls look at text files only.
  fs::remove(dir / own);
  fs::remove(outside);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/zip");
  auto files = ZipFiles(r.body);
  EXPECT_EQ(files.size(), 23u);  // 22 text files and one PDF
  // R stands in the name for report type 0 and K for type 1, as the call with jenisLaporan 1 below
  // shows. The date is the last day of period 202412, and 600123 is the same code as in the
  // header's third field.
  const std::string a0301 = "LTBPRK-A0301-R-A-20241231-600123-01.txt";
  ASSERT_TRUE(files.count(a0301));
  // A header, one D line per row, then an F01 footer holding the keterangan. Every line ends in
  // CRLF, the last one included.
  EXPECT_EQ(files[a0301],
            "H01|010201|600123|2024-12-31|LTBPRK|A0301|0|\r\n"
            "D|03001|AKTA 01|19900501|||||||||\r\n"
            "F01|catatan akhir\r\n")
      << files[a0301];
  // The PDF is packed under the form's own name, built like the text files' names, not under its
  // upload name.
  EXPECT_EQ(files["LTBPRK-A0305-R-A-20241231-600123-01.pdf"], "%PDF-own");
  EXPECT_FALSE(files.count("LTBPRK-C0100-R-A-20241231-600123-01.pdf"));
  // The last field's own final "|" goes; no keterangan column, no footer.
  EXPECT_TRUE(files["LTBPRK-E0100-R-A-20241231-600123-01.txt"].ends_with("|x\r\n"))
      << files["LTBPRK-E0100-R-A-20241231-600123-01.txt"];

  // Type 1 changes two things: the file name carries K, and kodeSurat follows the type as one more
  // header field.
  auto k = Call(
      "POST", "/generate-txt-folder",
      json{{"periode", "202412"}, {"prefixTable", "202412_0"}, {"jenisLaporan", "1"}, {"kodeSurat", "S-1"}}.dump());
  ASSERT_EQ(k.status, 200);
  auto kf = ZipFiles(k.body);
  EXPECT_TRUE(kf["LTBPRK-E0100-K-A-20241231-600123-01.txt"].starts_with(
      "H01|010201|600123|2024-12-31|LTBPRK|E0100|1|S-1|\r\n"));

  // Without the type the report's own heads the files; an empty one stays empty.
  auto own_type = Call("POST", "/generate-txt-folder", json{{"periode", "202412"}, {"prefixTable", "202412_0"}}.dump());
  EXPECT_TRUE(ZipFiles(own_type.body)[a0301].starts_with("H01|010201|600123|2024-12-31|LTBPRK|A0301|0|\r\n"));
  auto empty_type = Call("POST", "/generate-txt-folder",
                         json{{"periode", "202412"}, {"prefixTable", "202412_0"}, {"jenisLaporan", ""}}.dump());
  // The file is looked up under the same R name, so an empty type blanks the header field
  // (A0301||) without changing the file name.
  EXPECT_TRUE(ZipFiles(empty_type.body)[a0301].starts_with("H01|010201|600123|2024-12-31|LTBPRK|A0301||\r\n"));

  // The period names the files: anything but six digits is refused.
  for (const char* p : {"", "2024", "../x12", "2024-12"})
    EXPECT_EQ(Call("POST", "/generate-txt-folder", json{{"periode", p}}.dump()).status, 400) << p;
}

// A form whose rows cannot be read fails the export: its text file would hold
// the header alone, or its PDF be left out, and the ZIP pass as whole. A form
// table the report lacks gives its header alone, or no PDF.
TEST_F(LtbprFixture, TextZipFailsWhenAFormCannotBeRead) {
  Create2024();
  // The same request is sent before and after the table is broken, so the table's state is the
  // only difference between the two replies.
  const std::string body = json{{"periode", "202412"}, {"prefixTable", "202412_0"}, {"jenisLaporan", "0"}}.dump();
  struct Case {
    const char* form;
    std::string file;
    std::optional<std::string> when_missing;  // the file's text without the table; nullopt: no file
  };
  // One form that yields text and one that yields a PDF, because a missing table shows differently
  // in each: a lone header line, or no file at all.
  for (const Case& c : std::vector<Case>{
           {"ltbpr_E0100", "LTBPRK-E0100-R-A-20241231-600123-01.txt",
            "H01|010201|600123|2024-12-31|LTBPRK|E0100|0|\r\n"},
           {"ltbpr_A0305", "LTBPRK-A0305-R-A-20241231-600123-01.pdf", std::nullopt},
       }) {
    const std::string table = Table("202412_0", c.form);
    ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + table)) << c.form;
    auto missing = Call("POST", "/generate-txt-folder", body);
    ASSERT_EQ(missing.status, 200) << c.form << ": " << missing.body;
    auto files = ZipFiles(missing.body);
    // The count check comes first because indexing a missing name would give an empty text, and an
    // absent file would then look like an empty one.
    EXPECT_EQ(files.count(c.file) ? std::optional(files[c.file]) : std::nullopt, c.when_missing) << c.form;

    // A view over a table dropped since: listed as the form's table, unreadable.
    const std::string gone = Table("202412_0", "gone_source");
    // The order matters: the source must exist for the view to be created, and the view can take
    // the form's name only because the form's table was dropped above.
    ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + gone + " (x INT)"));
    ASSERT_TRUE(dbs->main->Exec("CREATE VIEW " + table + " AS SELECT x FROM " + gone));
    ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + gone));
    auto broken = Call("POST", "/generate-txt-folder", body);
    EXPECT_NE(broken.status, 200) << c.form;
    // rfind with position 0 matches only at the start, so npos means that the content type does
    // not begin with application/zip.
    EXPECT_EQ(broken.Header("Content-Type").rfind("application/zip", 0), std::string::npos) << c.form;
    // The error must name the file that could not be made, so the user knows which form to look
    // at.
    EXPECT_NE(broken.body.find(c.file), std::string::npos) << broken.body;
    // Removing the broken view lets the next case fail on its own form alone; this form then
    // simply counts as missing.
    ASSERT_TRUE(dbs->main->Exec("DROP VIEW " + table));
  }
}

// Walks the raw editor's routes in sequence on one report. The counts build on each other, so the
// steps cannot be reordered freely.
TEST_F(LtbprFixture, RawRoutesReachOnlyTheModulesTables) {
  Create2024();
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_E0701") +
                              " (tgl_rapat, jml_peserta, topik) VALUES ('2024-12-31', 4, 'Rapat')"));
  auto r = Get("/raw-select?table=ltbpr_E0701&prefixTable=202412_0");
  ASSERT_EQ(r["rows"].size(), 1u);
  std::string date = r["rows"][0]["tgl_rapat"];
  // A DATE column comes back as a timestamp at midnight; only the part up to the seconds is
  // compared.
  EXPECT_TRUE(date.starts_with("2024-12-31T00:00:00")) << date;
  EXPECT_EQ(r["columns"][0], "id");
  // A table outside the module gets the same answer as no table at all.
  EXPECT_EQ(Get("/raw-select?table=lbi_2018_00_2&prefixTable=202412_0", 400)["responseMessage"], "Table required");

  // The two rows name different columns, the second lacking telepon, and both must still go in.
  auto bulk = Post("/raw-bulk-insert", {{"table", "ltbpr_E0100"},
                                        {"prefixTable", "202412_0"},
                                        {"rows", {{{"alamat", "Jl. A"}, {"telepon", "1"}}, {{"alamat", "Jl. B"}}}}});
  EXPECT_EQ(bulk["affectedRows"], 2);
  EXPECT_EQ(Count("202412_0", "ltbpr_E0100"), 2);
  // One element that is not an object refuses the whole batch. The count after it is still 2, so
  // the valid "Jl. C" row was not inserted either.
  EXPECT_EQ(Post("/raw-bulk-insert",
                 {{"table", "ltbpr_E0100"},
                  {"prefixTable", "202412_0"},
                  {"rows", json::array({json{{"alamat", "Jl. C"}}, "x"})}},
                 400)["message"],
            "Table & rows required");
  EXPECT_EQ(Count("202412_0", "ltbpr_E0100"), 2);
  EXPECT_EQ(Post("/raw-delete-all", {{"table", "ltbpr_E0100"}, {"prefixTable", "202412_0"}})["responseMessage"],
            "All rows deleted");
  EXPECT_EQ(Count("202412_0", "ltbpr_E0100"), 0);
  // Set mode: a null or empty where value matches null or ''; no where sets every row.
  auto u = Post("/raw-update", {{"table", "ltbpr_E0500"},
                                {"prefixTable", "202412_0"},
                                {"set", {{"keterangan", "x"}}},
                                {"where", {{"kode_komponen", "611"}, {"jml_direksi", nullptr}}}});
  EXPECT_EQ(u["message"], "OK");
  // Just the row of component 611 matches, and only because its jml_direksi is null or empty.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202412_0", "ltbpr_E0500") + " WHERE keterangan = 'x'"), 1);
  Post("/raw-update", {{"table", "ltbpr_E0500"}, {"prefixTable", "202412_0"}, {"set", {{"jenis", "1"}}}});
  // The test adds no rows to this form, so the 13 are those the new report starts with.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202412_0", "ltbpr_E0500") + " WHERE jenis = '1'"), 13);
  // Without a set there is nothing to write, and the request is refused instead of counting as an
  // update of no columns.
  EXPECT_EQ(Post("/raw-update", {{"table", "ltbpr_E0500"}, {"prefixTable", "202412_0"}}, 400)["responseMessage"],
            "Invalid payload for update");
  // A delete without an id is refused, so emptying a table takes the separate raw-delete-all
  // route.
  EXPECT_EQ(Post("/raw-delete", {{"table", "ltbpr_E0100"}, {"prefixTable", "202412_0"}}, 400)["responseMessage"],
            "Table & id required");
  // Template writes need role 1.
  EXPECT_EQ(Post("/raw-insert", {{"table", "ltbpr_E0100"}, {"row", {{"alamat", "x"}}}}, 403)["responseCode"], "01");
}

// Exports the report, damages two tables, imports the workbook and expects every table back by
// checksum. Then a bad sheet, a file that is no workbook and an unreadable table show how failures
// are reported.
TEST_F(LtbprFixture, WorkbookRoundTripsAndAFailedSheetChangesNothing) {
  Create2024();
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_E0302") +
                              " (nik, perc_kepemilikan, periode) VALUES ('99', 12.50, '2024-12-31')"));
  // An empty text is not a null, on the way out and back.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_E0302") +
                              " (nik, perc_kepemilikan, periode, keterangan) VALUES ('98', 0, '2024-12-31', '')"));
  // Every table of the report, as a checksum of its rows.
  auto checksums = [&] {
    std::map<std::string, std::string> out;
    // The underscores are escaped because LIKE takes a bare one as any character; the pattern
    // matches just the names starting with 202412_0_.
    auto names = dbs->main->Query(
        "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME LIKE "
        "'202412\\_0\\_%'",
        dbs->main_name + "_pelaporan");
    EXPECT_TRUE(names);
    if (names)
      for (const auto& n : *names) {
        // substr(9) cuts the nine characters of "202412_0_", which Table adds again. CHECKSUM
        // TABLE returns the table name and then the sum, hence column 1.
        auto sum = dbs->main->QueryRow("CHECKSUM TABLE " + Table("202412_0", n["t"].Text().substr(9)));
        out[n["t"].Text()] = sum && *sum ? (**sum)[1].Text() : "?";
      }
    return out;
  };
  // Taken after the inserts and before any damage, this is the state the import must restore.
  const auto exported = checksums();
  auto x = Call("POST", "/generate-excel-folder", json{{"periode", "202412"}, {"prefixTable", "202412_0"}}.dump());
  ASSERT_EQ(x.status, 200) << x.body;
  EXPECT_NE(x.Header("Content-Disposition").find("ltbpr_20241231_"), std::string::npos);
  auto book = utils::XlsxReader::OpenBytes(std::string(x.body));
  ASSERT_TRUE(book);
  EXPECT_EQ((*book)->SheetNames().size(), 29u);
  auto sheet = (*book)->Rows("ltbpr_E0302");
  ASSERT_TRUE(sheet);
  // The heading row plus the two rows inserted above.
  ASSERT_EQ(sheet->size(), 3u);

  // Change the tables, then import the workbook back.
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + Table("202412_0", "ltbpr_E0302")));
  // Leaves 3 of the 13 rows, so the count of 13 after the import can only come from the workbook.
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + Table("202412_0", "ltbpr_E0500") + " WHERE id > 3"));
  std::vector<Part> parts = {{"file", x.body, "ltbpr.xlsx", ""}, {"prefixTable", "202412_0", "", ""}};
  auto imp = server->PostMultipart("/api/ltbpr/import-excel-folder", parts, auth);
  ASSERT_EQ(imp.status, 200) << imp.body;
  EXPECT_EQ(imp.Json()["message"], "Import Excel berhasil.");
  EXPECT_EQ(Count("202412_0", "ltbpr_E0500"), 13);
  auto row = dbs->main->QueryRow("SELECT nik, perc_kepemilikan, periode, keterangan FROM " +
                                 Table("202412_0", "ltbpr_E0302") + " WHERE nik = '99'");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)["nik"].Text(), "99");
  EXPECT_EQ((**row)["perc_kepemilikan"].Text(), "12.50");
  EXPECT_EQ((**row)["periode"].Text(), "2024-12-31");
  // Null must not come back as an empty text. The opposite case, row 98 with its empty keterangan,
  // is covered by the checksums.
  EXPECT_TRUE((**row)["keterangan"].IsNull());
  // Compares every table of the report, so a change to one the test never touched would show as
  // well.
  EXPECT_EQ(checksums(), exported);

  // A sheet whose second row repeats the first one's id: the sheet's table stays as it was.
  fs::path p = fs::temp_directory_path() / ("ltbpr_bad_" + dbs->main_name + ".xlsx");
  {
    auto w = utils::XlsxWriter::Create(p.string());
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->AddSheet("ltbpr_E0500"));
    using C = utils::XlsxCell;
    ASSERT_TRUE((*w)->WriteRow({C::Text("id"), C::Text("deskripsi")}));
    ASSERT_TRUE((*w)->WriteRow({C::Int(1), C::Text("a")}));
    // The heading is row 1, so this repeated id stands on row 3, the "baris 3" the error must
    // name.
    ASSERT_TRUE((*w)->WriteRow({C::Int(1), C::Text("b")}));
    // The workbook must be closed before its bytes are read back below.
    ASSERT_TRUE((*w)->Close());
  }
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove(p);
  auto bad = server->PostMultipart("/api/ltbpr/import-excel-folder",
                                   {{"file", bytes, "bad.xlsx", ""}, {"prefixTable", "202412_0", "", ""}}, auth);
  EXPECT_EQ(bad.status, 500) << bad.body;
  EXPECT_NE(bad.body.find("sheet ltbpr_E0500: baris 3: "), std::string::npos) << bad.body;
  // Neither 0 nor 1: the old rows were not cleared, and the good first row of the sheet was not
  // kept.
  EXPECT_EQ(Count("202412_0", "ltbpr_E0500"), 13);

  auto junk =
      server->PostMultipart("/api/ltbpr/import-excel-folder",
                            {{"file", "not a workbook", "x.xlsx", ""}, {"prefixTable", "202412_0", "", ""}}, auth);
  // A file that is no workbook is the request's fault and gets 400, unlike the 500 for a readable
  // workbook whose rows fail.
  EXPECT_EQ(junk.status, 400);
  EXPECT_NE(junk.body.find("File Excel tidak valid: "), std::string::npos);

  // A table that cannot be read still has its sheet, saying why.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + Table("202412_0", "ltbpr_E1100")));
  // The parameters come in the query with an empty body here. The period differs from the prefix
  // on purpose: the name must follow the period, giving 29 February for 202402, a leap year.
  auto y = Call("POST", "/generate-excel-folder?periode=202402&prefixTable=202412_0", "");
  ASSERT_EQ(y.status, 200) << y.body;
  EXPECT_NE(y.Header("Content-Disposition").find("ltbpr_20240229_"), std::string::npos);
  auto book2 = utils::XlsxReader::OpenBytes(std::string(y.body));
  ASSERT_TRUE(book2);
  // The dropped table still counts, so the workbook has as many sheets as the complete one.
  EXPECT_EQ((*book2)->SheetNames().size(), 29u);
  auto err = (*book2)->Rows("ltbpr_E1100");
  ASSERT_TRUE(err);
  // Only two rows take the place of the data: the ERROR heading and the reason below it.
  ASSERT_EQ(err->size(), 2u);
  EXPECT_EQ((*err)[0][0], "ERROR");
  EXPECT_TRUE((*err)[1][0].starts_with("Gagal ambil data: ")) << (*err)[1][0];
  EXPECT_EQ(Call("POST", "/generate-excel-folder", "{}").status, 400);
  // The file is named by the month's last day: a month the calendar lacks has none.
  auto no_month = Call("POST", "/generate-excel-folder?periode=202413&prefixTable=202412_0", "");
  // 202413 has six digits, so a check of the shape alone would let it pass; it fails because there
  // is no month 13.
  EXPECT_EQ(no_month.status, 400);
  EXPECT_NE(no_month.body.find("format periode tidak valid: 202413"), std::string::npos) << no_month.body;
}

}  // namespace
}  // namespace tarvik::testsupport
