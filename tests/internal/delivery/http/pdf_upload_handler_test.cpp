/*
 * Uploads PDF files over HTTP and checks the stored name, the bytes on disk, the copy served back
 * and the refusals. The fixture moves the process into a temporary folder with a storage subfolder
 * before the server is built, because the routes take the upload folder when they are mounted.
 * Uploads then go through either a multipart form or a raw body with the name in the query, and
 * the tests look in that folder to see what was really written.
 */
#include "internal/delivery/http/pdf_upload_handler.h"

#include <set>

#include <filesystem>
#include <fstream>

#include <unistd.h>
#include <regex>

#include <gtest/gtest.h>

#include "internal/delivery/http/file_route.h"
#include "pkg/utils/files.h"
#include "tests/support/httptest.h"

namespace fs = std::filesystem;

namespace tarvik::http {
namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string, so
// comparing with the expected content also catches a missing file.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PdfUploadTest : public ::testing::Test {
 protected:
  // With a storage folder in the working folder, uploads land below it; set up
  // before the server, whose routes take the folder when mounted.
  static fs::path EnterTempStorage() {
    fs::path dir = fs::temp_directory_path() /
                   ("tarvik_pdf_upload_" + std::to_string(::getpid()));  // tests run as parallel processes
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir / "storage");
    fs::current_path(dir);
    return dir;
  }
  // Leaves the temporary folder before deleting it, so the process is not left in a working folder
  // that no longer exists.
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // The part is declared as application/pdf whatever the file is called, so a refusal depends on
  // the name or the content and not on the declared type.
  testsupport::Reply Upload(const std::string& filename, const std::string& content) {
    return srv_.PostMultipart("/api/upload-pdf",
                              {{"prefixTable", "lbi_2018_00_13"}, {"file", content, filename, "application/pdf"}},
                              srv_.Auth(srv_.AdminToken()));
  }

  // Must be declared before dir_: members are initialised in order, and EnterTempStorage() changes
  // the working folder that is remembered here.
  fs::path old_cwd_ = fs::current_path();
  fs::path dir_ = EnterTempStorage();
  PdfUploadHandler handler_;
  // Mounted as the router mounts them: the upload route and the folder served back.
  testsupport::TestServer srv_{[this](Routes& api, Routes& root) {
    handler_.RegisterRoutes(api);
    api.Any("/uploads/pdf/*", FileRoute(utils::GetPdfUploadDir()));
    root.Any("/uploads/pdf/*", FileRoute(utils::GetPdfUploadDir()));
  }};
};

TEST_F(PdfUploadTest, StoresUniqueNamesHoldingTheExactBytes) {
  const std::string pdf("%PDF-1.4\n\0\xff binary \r\n%%EOF", 28);
  // Folders in the sent name are dropped and the case of the extension is kept. Each character
  // outside the accepted set becomes one underscore, so the closing bracket, the space and the é
  // in the last name give three.
  struct Case {
    std::string sent, stored_suffix;
  } cases[] = {
      {"Laporan Akhir.pdf", "Laporan_Akhir.pdf"},
      {"Laporan Akhir.PDF", "Laporan_Akhir.PDF"},
      {"../../Lapor(an) é.pdf", "Lapor_an___.pdf"},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    // Sending the same name again must not overwrite the first file; the set collects the names of
    // all uploads and fails on a repeat.
    for (int twice = 0; twice < 2; ++twice) {
      auto r = Upload(c.sent, pdf);
      ASSERT_EQ(r.status, 200) << c.sent << ": " << r.body;
      EXPECT_TRUE(r.Header("Content-Type").starts_with("application/json"));
      auto j = r.Json();
      EXPECT_EQ(j["success"], true);
      std::string path = j["path"];
      std::smatch m;
      // The first group is the complete stored name, digits, eight hex digits and the cleaned
      // name; the second is the cleaned name alone. The match points into path, so path has to
      // stay unchanged while m is used.
      ASSERT_TRUE(std::regex_match(path, m, std::regex("/uploads/pdf/([0-9]+-[0-9a-f]{8}-(.*))"))) << path;
      EXPECT_EQ(m[2].str(), c.stored_suffix);
      EXPECT_TRUE(seen.insert(m[1].str()).second) << "name reused: " << path;
      // The reply may give the public path but must not reveal where the file lies on the server.
      EXPECT_FALSE(j.contains("fullPath")) << r.body;
      EXPECT_EQ(r.body.find(dir_.string()), std::string::npos) << r.body;
      EXPECT_EQ(ReadFile(fs::absolute(dir_ / "storage" / "uploads" / "pdf" / m[1].str())), pdf);
      // The same file has to be reachable through both mounts, at the root and under /api.
      for (const std::string& url : {path, "/api" + path}) {
        auto back = srv_.Get(url, srv_.Auth(srv_.AdminToken()));
        EXPECT_EQ(back.status, 200) << url;
        EXPECT_EQ(back.body, pdf) << url;
      }
    }
  }
}

TEST_F(PdfUploadTest, RefusesWhatIsNotAPdf) {
  // Only the last part of the name counts: "scan.pdf.exe" ends in the wrong extension, and
  // "dir.pdf/report" has none once the folder is dropped.
  struct Case {
    std::string filename;
    int status;
    std::string error;
    // clang-format off
  } cases[] = {
      {"catatan.txt", 400, "Hanya file PDF yang diperbolehkan"},
      {"scan.pdf.exe", 400, "Hanya file PDF yang diperbolehkan"},
      {"report", 400, "Hanya file PDF yang diperbolehkan"},
      {"dir.pdf/report", 400, "Hanya file PDF yang diperbolehkan"},
      // Longer than a stored name may be: refused with the limit, no server path.
      {std::string(300, 'a') + ".pdf", 400, "Nama berkas terlalu panjang (maksimal 232 karakter)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The content starts like a real PDF, so these refusals are due to the name alone.
    auto r = Upload(c.filename, "%PDF-1.4");
    EXPECT_EQ(r.status, c.status) << c.filename;
    EXPECT_EQ(r.Json(), (nlohmann::json{{"success", false}, {"error", c.error}})) << c.filename;
  }

  // A form with fields but no file part gets its own message, different from the one for a wrong
  // file type.
  auto fieldsOnly =
      srv_.PostMultipart("/api/upload-pdf", {{"prefixTable", "x"}}, testsupport::TestServer::Auth(srv_.AdminToken()));
  EXPECT_EQ(fieldsOnly.status, 400);
  EXPECT_EQ(fieldsOnly.Json()["error"], "Gagal membaca berkas: berkas upload tidak ditemukan pada request");

  // A raw body is a file only when the query names it.
  auto headers = srv_.Auth(srv_.AdminToken());
  headers.emplace("Content-Type", "application/octet-stream");
  auto unnamed = srv_.Post("/api/upload-pdf", "%PDF-raw", headers);
  EXPECT_EQ(unnamed.status, 400);
  EXPECT_EQ(unnamed.Json()["error"], "Hanya file PDF yang diperbolehkan");
  // A page named .pdf is no PDF.
  auto page = srv_.Post("/api/upload-pdf?filename=b.pdf", "<html><script>x()</script>", headers);
  EXPECT_EQ(page.status, 400);
  EXPECT_EQ(page.Json()["error"], "Hanya file PDF yang diperbolehkan");
  // Same headers and route as the two refusals above. With both a .pdf name and the %PDF start,
  // the raw body is accepted.
  auto named = srv_.Post("/api/upload-pdf?filename=a.pdf", "%PDF-raw", headers);
  ASSERT_EQ(named.status, 200) << named.body;
  std::string path = named.Json()["path"];
  EXPECT_EQ(ReadFile(fs::absolute(dir_ / "storage" / "uploads" / "pdf" / path.substr(path.rfind('/') + 1))),
            "%PDF-raw");

  // Nothing was stored by the refused uploads.
  size_t stored = 0;
  // The one file left is a.pdf from the accepted upload.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "storage" / "uploads" / "pdf")) ++stored;
  EXPECT_EQ(stored, 1u);
}

TEST_F(PdfUploadTest, RefusesFilesAboveTheCap) {
  auto headers = srv_.Auth(srv_.AdminToken());
  headers.emplace("Content-Type", "application/octet-stream");
  // One byte over the limit. The body is not a PDF either, so 413 instead of 400 shows that the
  // size is judged first.
  auto r = srv_.Post("/api/upload-pdf?filename=big.pdf", std::string(PdfUploadHandler::kMaxBytes + 1, 'x'), headers);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.Json()["success"], false);
}

}  // namespace
}  // namespace tarvik::http
