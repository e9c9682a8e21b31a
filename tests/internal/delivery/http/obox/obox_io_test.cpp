/*
 * Drives the OBOX file endpoints over HTTP: the text bundle, the workbook export and import, and
 * the upload, listing and deletion of attachments. Most tests call CreateJanuary first, seed rows
 * under the prefix 20250131_0, send requests, and then compare the answer with the tables and with
 * the files on disk. The relative storage paths in the checks hold only because the fixture moves
 * the process into its own temporary folder. The last part of the flow is the import, where a
 * workbook that fails must leave the old rows in place.
 */
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <regex>

#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/internal/delivery/http/obox/obox_fixture.h"
#include "tests/support/not_final.h"
#include "tests/support/workbook_bytes.h"
#include "tests/support/zip_entries.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Uploads land below a storage folder of the working folder.
class OboxIo : public OboxFixture {
 protected:
  // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
  // tested here before dbs is dereferenced. On that early return dir_ stays empty, which tells
  // TearDown that there is no folder to leave or remove.
  void SetUp() override {
    OboxFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The database name in the folder name keeps runs against different databases out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("obox_io_" + dbs->main_name);
    fs::create_directories(dir_ / "storage");
    // The working folder belongs to the whole process, so tests of this fixture cannot run side by
    // side in threads of one process.
    fs::current_path(dir_);
  }
  // The process goes back to its old folder before the temporary one is deleted. Otherwise it
  // would be left standing in a folder that no longer exists, and some platforms refuse to remove
  // the current folder at all.
  void TearDown() override {
    OboxFixture::TearDown();
    if (!dir_.empty()) {
      fs::current_path(old_cwd_);
      fs::remove_all(dir_);
    }
  }
  // The status is checked with EXPECT, so a mismatch is recorded with the body but the call still
  // parses and returns the answer. Callers that expect a refusal read the error text from that
  // same JSON.
  json Upload(const json& body, int want) {
    auto r = Call("POST", "/uns/upload", body.dump());
    EXPECT_EQ(r.status, want) << r.body;
    return r.Json();
  }
  fs::path dir_;
  // The initializer runs when the fixture object is built, before SetUp changes the folder, so it
  // holds the folder to return to.
  fs::path old_cwd_ = fs::current_path();
};

TEST_F(OboxIo, TextBundleHoldsFilesMarkersAndAttachmentZips) {
  CreateJanuary();
  // The first row carries a pipe inside a name, which is also the field separator of the text
  // file, and the second leaves nearly everything NULL. Together they show how awkward and absent
  // values are written.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("20250131_0", "obx_cr_006") +
                              " (flag_detail, nama_debitur, no_rekening, tgl_mulai, persen_suku_bunga, plafon_awal) "
                              "VALUES ('D', 'Toko A|B', 'R1', '2025-01-31', 7.5, 1500000), ('D', NULL, 'R2', NULL, "
                              "NULL, NULL)"));
  // Three documents of one reference, the second one's file missing; and one
  // whose reference would leave the folder.
  for (const char* name : {"a.pdf", "b.jpg", "c.jpg"}) {
    auto up = Upload({{"prefixTable", "20250131_0"},
                      {"no_referensi", "0012345"},
                      {"form", "CR006-A"},
                      {"nama_lampiran", "Akad"},
                      {"filename", name},
                      {"content", "aGVsbG8="}},
                     200);
    // Only the file goes; its row stays in the table. The name is taken from the upload's answer
    // because the server stores the file under a name of its own, not under the one sent.
    if (std::string(name) == "b.jpg")
      fs::remove(fs::path("storage/uploads/unstructured") / up["filename"].get<std::string>());
  }
  // The row is inserted directly because the upload endpoint refuses such a reference, so this is
  // the way to bring it before the export.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("20250131_0", "obx_unstructured") +
                              " (no_referensi, form, filename) VALUES ('../x', 'CR006-A', 'a.pdf')"));

  // The fixture's forms never ran: the bundle goes as a clerk confirms it.
  const std::string txt_body = R"({"periode":"20250131","prefixTable":"20250131_0"})";
  // The helper is given the first answer together with the full path, body and login, since it
  // talks to the server itself and not through Call, which takes paths without the /api/obox part.
  auto r = testsupport::ConfirmNotFinal(*server, Call("POST", "/generate-txt-folder", txt_body),
                                        "/api/obox/generate-txt-folder", txt_body, auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/zip");
  EXPECT_NE(r.Header("Content-Disposition").find("attachment; filename=\"OBOX_20250131_"), std::string::npos);
  {
    // The name's time is Jakarta's wall clock, zone named, whatever the machine's own zone.
    using namespace std::chrono;
    // The match object keeps iterators into the string it searched, so the header needs a named
    // copy that lives as long as m.
    const std::string disposition = r.Header("Content-Disposition");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(disposition, m,
                                  std::regex(R"(OBOX_20250131_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})WIB\.zip)")))
        << disposition;
    auto n = [&](int i) { return std::stoi(m[i].str()); };
    // Jakarta is seven hours ahead of UTC. The hours are added as a duration, so a negative count
    // rolls back the day: 20250201_031500 gives 3 - 7 = -4 hours from 1 February, which is 20:15
    // UTC on 31 January.
    const auto named = sys_days{year{n(1)} / month{unsigned(n(2))} / day{unsigned(n(3))}} + hours(n(4) - 7) +
                       minutes(n(5)) + seconds(n(6));
    // A quarter of an hour leaves room for a slow run, yet a name written in a zone half an hour
    // or more away from Jakarta's still fails.
    EXPECT_LT(std::abs(duration_cast<seconds>(system_clock::now() - named).count()), 15 * 60) << disposition;
  }
  auto files = ZipFiles(r.body);
  const std::string txt = "01020101.600123.CR006-A.20250131.txt";
  // Presence is asserted before indexing, because indexing a map with an absent name would add an
  // empty entry and hide the real cause.
  ASSERT_TRUE(files.count(txt));
  EXPECT_EQ(files[txt], files["01020101.600123.CR006-A.20250131.ready"]);
  // The header ends with the number of detail rows, here 2, and each line ends in CRLF. In the
  // first row the pipe in "Toko A|B" became a space, 2025-01-31 became 20250131 and 7.5 became
  // 7.50. The NULLs of the second row are empty fields, so both detail lines keep the same number
  // of separators.
  EXPECT_EQ(files[txt],
            "H|01020101|600123|A|20250131|2\r\n"
            "D||Toko A B||||R1||20250131|||||7.50||1500000||||\r\n"
            "D||||||R2|||||||||||||\r\n");
  // A form without rows still gets its file, holding just the header with a count of 0.
  EXPECT_EQ(files["01020101.600123.OP003-A.20250131.txt"], "H|01020101|600123|A|20250131|0\r\n");
  const std::string att = "01020101.600123.CR006UN-A.20250131.0012345.ZIP";
  ASSERT_TRUE(files.count(att));
  EXPECT_EQ(files[att], files["01020101.600123.CR006UN-A.20250131.0012345.ready"]);
  auto entries = ZipFiles(files[att]);
  // Numbers go to the files actually packed, not to the records: a.pdf becomes 0012345-1.pdf, the
  // missing b.jpg uses up no number, and c.jpg becomes 0012345-2.jpg.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["0012345-1.pdf"], "hello");
  EXPECT_EQ(entries["0012345-2.jpg"], "hello");
  // The '../x' record must add nothing to the bundle. This loop catches a path that climbs out,
  // and the total below catches an extra pair under some other name.
  for (const auto& [name, _] : files) EXPECT_EQ(name.find(".."), std::string::npos) << name;
  // A text file and its ready marker per layout, and the attachment's pair.
  EXPECT_EQ(files.size(), 2 * service::obox::TextLayouts().size() + 2);

  // A prefix that names no registered report, or a database that cannot say,
  // gives no header-only files.
  for (const char* body :
       {R"({"periode":"20250131","prefixTable":"20250228_0"})", R"({"periode":"20250131","prefixTable":"20250131_0`"})",
        R"({"periode":"20250131","prefixTable":""})"}) {
    auto refused = Call("POST", "/generate-txt-folder", body);
    EXPECT_EQ(refused.status, 400) << body << " " << refused.body;
    EXPECT_EQ(refused.Json()["responseCode"], "99") << body;
  }
  // A second handle is opened and closed so that its queries fail while the fixture's own
  // connection stays usable. A database failure has to answer 500, unlike the 400 for an unknown
  // prefix.
  auto down = database::DB::Open(*ServerOptions());
  ASSERT_TRUE(down);
  (*down)->Close();
  ctx->SetDB(*down);
  auto failed = Call("POST", "/generate-txt-folder", R"({"periode":"20250131","prefixTable":"20250131_0"})");
  // The live connection is put back before the result is checked, so whatever runs afterwards does
  // not meet the closed one.
  ctx->SetDB(dbs->main);
  EXPECT_EQ(failed.status, 500) << failed.body;
}

// The bundle and the workbook are of the report's day, from its registry row:
// a request without a period gets it in every name and header, and one naming
// another day is refused naming both.
TEST_F(OboxIo, ExportsTakeTheReportsPeriod) {
  CreateJanuary();
  auto r = PostConfirmingNotFinal(*server, "/api/obox/generate-txt-folder", R"({"prefixTable":"20250131_0"})", auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Header("Content-Disposition").find("filename=\"OBOX_20250131_"), std::string::npos)
      << r.Header("Content-Disposition");
  auto files = ZipFiles(r.body);
  ASSERT_TRUE(files.count("01020101.600123.OP003-A.20250131.txt"));
  EXPECT_EQ(files["01020101.600123.OP003-A.20250131.txt"], "H|01020101|600123|A|20250131|0\r\n");
  for (const auto& [name, _] : files) EXPECT_NE(name.find(".20250131."), std::string::npos) << name;

  auto book = PostConfirmingNotFinal(*server, "/api/obox/generate-excel-folder", R"({"prefixTable":"20250131_0"})", auth);
  // The body is a binary workbook when all goes well, so a failure prints just its first 300
  // bytes.
  ASSERT_EQ(book.status, 200) << book.body.substr(0, 300);
  EXPECT_NE(book.Header("Content-Disposition").find("obox_20250131_"), std::string::npos)
      << book.Header("Content-Disposition");

  for (const char* path : {"/generate-txt-folder", "/generate-excel-folder"}) {
    auto other = Call("POST", path, R"({"periode":"20250228","prefixTable":"20250131_0"})");
    EXPECT_EQ(other.status, 400) << path << " " << other.body;
    EXPECT_EQ(other.Json()["responseMessage"], "periode 20250228 berbeda dengan periode laporan 20250131_0 (20250131)")
        << path << " " << other.body;
  }
}

TEST_F(OboxIo, AttachmentsAreCheckedStoredListedAndDeleted) {
  CreateJanuary();
  auto ok = Upload({{"prefixTable", "20250131_0"},
                    {"no_referensi", "R-1"},
                    {"form", "CR007-A"},
                    {"nama_lampiran", "Akhir"},
                    {"filename", "reports/Laporan Akhir.PDF"},
                    {"content", "aGVsbG8="}},
                   200);
  EXPECT_EQ(ok["success"], true);
  EXPECT_EQ(ok["ekstensi"], "pdf");
  std::string stored = ok["filename"];
  // From "reports/Laporan Akhir.PDF" the folder part is dropped, the space becomes an underscore
  // and something is put in front. The stored name keeps the capitals of its extension, while
  // ekstensi is in lower case.
  EXPECT_TRUE(stored.ends_with("_Laporan_Akhir.PDF")) << stored;
  EXPECT_EQ(ok["path"], "/uploads/unstructured/" + stored);
  EXPECT_TRUE(fs::exists(fs::path("storage/uploads/unstructured") / stored));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("20250131_0", "obx_unstructured") + " WHERE ekstensi = 'pdf'"), 1);

  // Each case pairs a request with the exact error text. The first two also lack prefixTable and
  // no_referensi but expect the file type error, so the type has to be checked before the required
  // fields. For data.tar.gz just the last extension counts.
  struct Case {
    json body;
    std::string error;
  };
  // clang-format off
  const Case refused[] = {
      {{{"filename", "data.tar.gz"}, {"content", "aGVsbG8="}}, "Tipe file tidak diperbolehkan (.gz)"},
      {{{"filename", "noext"}, {"content", "aGVsbG8="}}, "Tipe file tidak diperbolehkan ()"},
      {{{"prefixTable", "20250131_0"}, {"no_referensi", "../x"}, {"form", "CR007-A"}, {"filename", "a.pdf"},
        {"content", "aGVsbG8="}},
       "No referensi tidak valid: ../x"},
      {{{"prefixTable", "20250131_0"}, {"no_referensi", "R1"}, {"form", "../../A"}, {"filename", "a.pdf"},
        {"content", "aGVsbG8="}},
       "Form lampiran tidak dikenali: ../../A"},
      // The name's column holds 50 characters: a longer one is refused, not cut.
      {{{"prefixTable", "20250131_0"}, {"no_referensi", "R-1"}, {"form", "CR007-A"},
        {"nama_lampiran", std::string(50, 'x') + "é"}, {"filename", "a.pdf"}, {"content", "aGVsbG8="}},
       "Nama lampiran terlalu panjang (maksimal 50 karakter)"},
      {{{"prefixTable", "20250131_0"}, {"no_referensi", "R-1"}, {"form", "CR007-A"}, {"filename", std::string(240, 'n') + ".pdf"},
        {"content", "aGVsbG8="}},
       "Nama berkas terlalu panjang"},
      // A file without its record would be listed nowhere and never sent.
      {{{"no_referensi", "R-1"}, {"form", "CR007-A"}, {"filename", "a.pdf"}, {"content", "aGVsbG8="}},
       "prefixTable wajib disertakan"},
      {{{"prefixTable", "20250131_0"}, {"form", "CR007-A"}, {"filename", "a.pdf"}, {"content", "aGVsbG8="}},
       "no_referensi wajib disertakan"},
      {{{"prefixTable", "20250131_0"}, {"no_referensi", "R-1"}, {"form", ""}, {"filename", "a.pdf"},
        {"content", "aGVsbG8="}},
       "form wajib disertakan"},
  };
  // clang-format on
  auto files = [] {
    // Iterating a folder that does not exist throws, and SetUp creates only storage. The count
    // therefore works only after the first accepted upload has made the subfolder.
    return std::distance(fs::directory_iterator("storage/uploads/unstructured"), fs::directory_iterator{});
  };
  const auto files_before = files();
  for (const auto& c : refused) EXPECT_EQ(Upload(c.body, 400)["error"], c.error) << c.body.dump();
  // Compared once after the whole loop, so a file left behind by any refused upload shows up here.
  EXPECT_EQ(files(), files_before);
  // A report that is not registered records nothing and keeps no file.
  auto unregistered = Upload({{"prefixTable", "20991231_0"},
                              {"no_referensi", "R-1"},
                              {"form", "CR007-A"},
                              {"filename", "a.pdf"},
                              {"content", "aGVsbG8="}},
                             500);
  EXPECT_EQ(unregistered["error"], "Gagal mencatat lampiran ke database");
  EXPECT_EQ(files(), files_before);

  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("20250131_0", "obx_unstructured")), 1);
  // Fifty characters, some of them of two bytes, fit.
  auto second = Upload({{"prefixTable", "20250131_0"},
                        {"no_referensi", "R-1"},
                        {"form", "CR007-A"},
                        {"nama_lampiran", std::string(45, 'y') + "ééééé"},
                        {"filename", "b.docx"},
                        {"content", "aGVsbG8="}},
                       200);
  auto list = Get("/uns/list?prefixTable=20250131_0&no_referensi=R-1&form=CR007-A");
  // The size is asserted because the lines below index both entries, which are expected in the
  // order of upload.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["nama_lampiran"], "Akhir");
  EXPECT_EQ(list[1]["filename"], second["filename"]);
  // 45 letters and 5 accented ones make 50 characters but 55 bytes in UTF-8, so this name passes
  // only if the limit counts characters. The refused case above has 51.
  EXPECT_EQ(list[1]["nama_lampiran"], std::string(45, 'y') + "ééééé");
  // A report that does not exist lists as an empty array, not as an error.
  EXPECT_EQ(Get("/uns/list?prefixTable=20250228_0&no_referensi=R-1&form=CR007-A"), json::array());

  auto wrong =
      Post("/uns/delete",
           {{"prefixTable", "20250131_0"}, {"no_referensi", "R-1"}, {"form", "CR007-A"}, {"filename", "other.pdf"}});
  EXPECT_EQ(wrong, (json{{"success", false}, {"error", "File not found"}}));
  EXPECT_EQ(Post("/uns/delete", {{"prefixTable", "20250131_0"}}, 400)["error"], "Missing params");
  auto del = Post("/uns/delete",
                  {{"prefixTable", "20250131_0"}, {"no_referensi", "R-1"}, {"form", "CR007-A"}, {"filename", stored}});
  EXPECT_EQ(del, (json{{"success", true}}));
  EXPECT_FALSE(fs::exists(fs::path("storage/uploads/unstructured") / stored));
  // Deleting one attachment leaves the other of the same reference and form listed.
  EXPECT_EQ(Get("/uns/list?prefixTable=20250131_0&no_referensi=R-1&form=CR007-A").size(), 1u);
}

TEST_F(OboxIo, WorkbookRoundTripKeepsRowsAndEmptyDates) {
  CreateJanuary();
  std::string t = Table("20250131_0", "obx_cr_006");
  // Each row leaves a different date NULL, so an empty cell is tested in both date columns next to
  // a filled one.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + t +
                              " (flag_detail, no_rekening, tgl_mulai, tgl_jt, plafon_awal, persen_suku_bunga) VALUES "
                              "('D', 'R1', '2025-01-31', NULL, 1500000, 7.25), ('D', 'R2', NULL, '2026-02-01', NULL, "
                              "NULL)"));
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("20250131_0", "obx_op_001") +
                              " (sandi_kantor, tanggal, saldo_awal_hari) VALUES ('001', '2025-01-30', 10)"));
  auto before = dbs->main->Query("SELECT * FROM " + t + " ORDER BY id");
  ASSERT_TRUE(before);

  EXPECT_EQ(Call("POST", "/generate-excel-folder", "{}").status, 400);
  // The period here is the month alone and is accepted for a report of 31 January; the file name
  // below still carries the full day.
  const std::string book_body = R"({"periode":"202501","prefixTable":"20250131_0"})";
  auto r = testsupport::ConfirmNotFinal(*server, Call("POST", "/generate-excel-folder", book_body),
                                        "/api/obox/generate-excel-folder", book_body, auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Header("Content-Disposition").find("filename=\"obox_20250131_"), std::string::npos);
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  // A sheet per form table, in registry order.
  std::vector<std::string> tables = service::obox::ReportTableSet();
  // This relies on the attachments table being the last of the set. A table added after it would
  // be dropped here in its place.
  tables.pop_back();  // the attachments have no sheet
  EXPECT_EQ((*book)->SheetNames(), tables);
  EXPECT_EQ((*book)->SheetNames().front(), "obx_cr_006");

  // The tables are spoiled after the export, so the comparison below can succeed only if the
  // import really wrote the rows back.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + t + " SET no_rekening = 'changed'"));
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + Table("20250131_0", "obx_op_001")));
  std::vector<Part> parts = {{"file", r.body, "obox.xlsx", "application/octet-stream"},
                             {"prefixTable", "20250131_0", "", ""}};
  auto imp = server->PostMultipart("/api/obox/import-excel-folder", parts, auth);
  ASSERT_EQ(imp.status, 200) << imp.body;
  EXPECT_EQ(imp.Json(), (json{{"success", true}, {"message", "Import Excel berhasil."}}));
  auto after = dbs->main->Query("SELECT * FROM " + t + " ORDER BY id");
  ASSERT_TRUE(after);
  // Equal row counts are required before the loop indexes both results in step.
  ASSERT_EQ(after->size(), before->size());
  for (size_t i = 0; i < after->size(); ++i)
    for (size_t c = 0; c < (*after).rows[i].size(); ++c)
      EXPECT_EQ((*after).rows[i][c].Text(), (*before).rows[i][c].Text()) << i << " " << c;
  // The loop compares text only, so the database is asked directly whether the empty date of the
  // second row came back as NULL.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE tgl_mulai IS NULL AND id = 2"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("20250131_0", "obx_op_001") + " WHERE tanggal = '2025-01-30'"), 1);

  // Without a prefix the sheets would replace core-banking tables.
  EXPECT_EQ(server->PostMultipart("/api/obox/import-excel-folder", {parts[0]}, auth).status, 403);
}

TEST_F(OboxIo, ImportLeavesATableWithAFailedRowUnchanged) {
  CreateJanuary();
  std::string op = Table("20250131_0", "obx_op_001"), cr = Table("20250131_0", "obx_cr_006");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + op + " (sandi_kantor) VALUES ('001')"));
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + cr + " (no_rekening) VALUES ('keep')"));
  // Sheet1 names no form table, the obx_cr_006 sheet has a column the table lacks, and the
  // obx_op_001 sheet uses id 1 twice, so its rows cannot both be stored. The rows inserted above
  // must survive all of this.
  std::string bytes = WorkbookBytes({
      {"Sheet1", {{"id"}, {"9"}}},
      {"obx_cr_006", {{"id", "nope"}, {"5", "x"}}},
      {"obx_op_001", {{"id", "sandi_kantor"}, {"1", "A"}, {"1", "B"}}},
  });
  std::vector<Part> parts = {{"file", bytes, "in.xlsx", "application/octet-stream"},
                             {"prefixTable", "20250131_0", "", ""}};
  auto r = server->PostMultipart("/api/obox/import-excel-folder", parts, auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.Json()["responseMessage"].get<std::string>().find("sheet obx_op_001: baris "), std::string::npos)
      << r.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + op + " WHERE sandi_kantor = '001'"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + cr + " WHERE no_rekening = 'keep'"), 1);

  // The second part is the prefix. Pointing it at a report that was not created gives 400, while
  // the failing row above gave 500.
  parts[1].content = "20250228_0";
  EXPECT_EQ(server->PostMultipart("/api/obox/import-excel-folder", parts, auth).status, 400);
}

// A plain TEST without the fixture, as the context holds a null connection and no database is
// needed. The routes must notice this and answer 500; a few reads and one write are tried.
TEST(OboxNoConnection, EveryHandlerRouteAnswers500) {
  auto ctx = std::make_shared<service::report::ContextHolder>(nullptr, "");
  auto h = std::make_shared<http::obox::OboxHandler>(std::make_shared<service::obox::OboxService>(ctx, nullptr), ctx,
                                                     nullptr);
  // The lambda copies the shared pointer, so the handler lives as long as the routes' setup
  // function does. It is also declared before the server and so is released after it.
  TestServer srv([h](http::Routes&, http::Routes& root) { h->RegisterRoutes(root, nullptr, nullptr); });
  auto auth = TestServer::Auth(srv.UserToken());
  for (const char* path : {"/api/obox/mapping", "/api/obox/cr006", "/api/obox/raw-select?table=obx_cr_006"})
    EXPECT_EQ(srv.Get(path, auth).status, 500) << path;
  EXPECT_EQ(srv.Post("/api/obox/create-laporan", R"({"tahun":"2025","bulan":"1","tanggal":"31"})", auth).status, 500);
}

// A workbook whose value the OBOX file cannot hold is refused naming the field,
// and leaves the table as it was.
TEST_F(OboxIo, ImportRefusesWhatTheFileCannotHold) {
  CreateJanuary();
  std::string cr = Table("20250131_0", "obx_cr_006");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + cr + " (no_rekening, plafon_awal) VALUES ('keep', 5)"));
  // The message is matched as a fragment, which is why the last one stops before the length limit.
  // The two amounts are the same number in Indonesian and in plain notation, and both are refused
  // for their decimals.
  struct Case {
    std::string column, value, message;
  } cases[] = {
      {"plafon_awal", "175.000.000,50", "Plafon awal ditulis tanpa desimal di berkas OBOX"},
      {"plafon_awal", "175000000.50", "Plafon awal ditulis tanpa desimal di berkas OBOX"},
      {"tgl_mulai", "0000-00-00", "Tgl mulai bukan tanggal yang benar"},
      {"nama_debitur", std::string(1000, 'n'), "Nama debitur paling banyak"},
  };
  for (const auto& c : cases) {
    // The header is row 1 and A1, with a blank value, is a good row 2, so the bad value sits in
    // row 3, column B, as the message must say. Because a good row comes first, the count below
    // also shows that no part of the sheet was kept.
    std::string bytes = WorkbookBytes({
        {"obx_cr_006", {{"no_rekening", c.column}, {"A1", ""}, {"A2", c.value}}},
    });
    std::vector<Part> parts = {{"file", bytes, "in.xlsx", "application/octet-stream"},
                               {"prefixTable", "20250131_0", "", ""}};
    auto r = server->PostMultipart("/api/obox/import-excel-folder", parts, auth);
    EXPECT_NE(r.status, 200) << c.column;
    // The default makes a missing message an empty string, so the check below fails with a report
    // instead of an exception.
    const std::string m = r.Json().value("responseMessage", "");
    EXPECT_NE(m.find("sheet obx_cr_006: baris 3: kolom B: " + c.message), std::string::npos) << m;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + cr), 1);
    // The amount is checked along with the account, so a row that was overwritten, and not just
    // one that was removed, is noticed too.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + cr + " WHERE no_rekening = 'keep' AND plafon_awal = 5"), 1);
  }
}

}  // namespace
}  // namespace tarvik::testsupport
