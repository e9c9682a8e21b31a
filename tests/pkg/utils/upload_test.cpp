/*
 * Checks how ReadUploadedFile finds one file, its name and its parameters in a request, whichever
 * way the client sent it. The first test runs a table of requests through it: multipart parts,
 * JSON with base64 and raw bodies. The second fixes which source of a parameter wins. The last
 * sends the same content once in memory and once as a file on disk, then compares reading, saving
 * and opening as a workbook.
 */
#include "pkg/utils/upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pkg/utils/xlsx_reader.h"

namespace tarvik::utils {
namespace {

http::Request Make(const std::string& content_type, const std::string& body) {
  http::Request r;
  r.method = "POST";
  // An empty type leaves the header out altogether, which is how a request without a Content-Type
  // is made.
  if (!content_type.empty()) r.headers.emplace("Content-Type", content_type);
  r.body = body;
  return r;
}

TEST(UploadTest, ReadsEveryShape) {
  struct Case {
    const char* name;
    http::Request req;
    // An empty error means the upload must succeed. Otherwise it is the start of the expected
    // message, since a message may go on with details, as the one for the JSON array does.
    std::string filename, bytes, error;
  };
  std::vector<Case> cases;

  auto multipart = Make("multipart/form-data; boundary=x", "");
  // The part has the usual field name but no bytes, so the search goes on to the next part,
  // although that one is called "other".
  multipart.files.push_back({"file", "empty.pdf", "application/pdf", "", {}, 0});
  // The folders of a Windows path are cut off and the bare file name is kept.
  multipart.files.push_back({"other", "C:\\scans\\real.pdf", "application/pdf", "%PDF-1", {}, 6});
  cases.push_back({"empty file part passed over", multipart, "real.pdf", "%PDF-1", ""});

  auto fieldsOnly = Make("multipart/form-data; boundary=x", "");
  fieldsOnly.form.emplace("prefixTable", "x");
  cases.push_back({"form without file", fieldsOnly, "", "", "berkas upload tidak ditemukan pada request"});

  auto jsonArray = Make("application/json; charset=utf-8", "[1,2]");
  cases.push_back({"json array", jsonArray, "", "", "format JSON tidak valid: "});

  // Null parses as valid JSON and is treated as a payload without fields, so its message differs
  // from that of an array.
  auto jsonNull = Make("application/json", "null");
  cases.push_back({"json null", jsonNull, "", "", "payload JSON tidak memiliki field file_base64 / content / file"});

  auto urlencoded = Make("application/x-www-form-urlencoded", "a=b");
  cases.push_back({"url-encoded form", urlencoded, "", "",
                   "gagal membaca upload berkas (multipart error: request Content-Type isn't multipart/form-data)"});

  // The blanks around the bytes must survive, because a raw body is taken as it stands.
  auto raw = Make("application/octet-stream", " raw bytes ");
  raw.query.emplace("filename", "a.pdf");
  cases.push_back({"raw body named by query", raw, "a.pdf", " raw bytes ", ""});

  auto rawNoName = Make("application/octet-stream", "x");
  cases.push_back({"raw body without name", rawNoName, "upload.bin", "x", ""});

  // The content type does not say JSON, but the body parses as an object with content. The data
  // URL prefix up to the comma is dropped and "JVBERg==" decodes to "%PDF".
  auto rawJson = Make("text/plain", R"({"filename":"d.pdf","content":"data:application/pdf;base64,JVBERg=="})");
  cases.push_back({"raw body holding a JSON data URL", rawJson, "d.pdf", "%PDF", ""});

  // Failing to parse is no error for a raw body; the text itself becomes the file.
  auto rawBroken = Make("text/plain", "{not json");
  cases.push_back({"raw body that only looks like JSON", rawBroken, "upload.bin", "{not json", ""});

  // Without a content field the whole JSON text is the file, yet its filename field still names
  // it.
  auto rawNoContent = Make("", R"({"filename":"n.pdf"})");
  cases.push_back({"raw JSON without content keeps its name", rawNoContent, "n.pdf", R"({"filename":"n.pdf"})", ""});

  // Six characters are no multiple of four, so the value is not decoded and is kept as literal
  // text.
  auto unpadded = Make("application/json", R"({"file_base64":"JVBERg","filename":"u.pdf"})");
  cases.push_back({"base64 without padding stays text", unpadded, "u.pdf", "JVBERg", ""});

  // "-" is 62, "_" is 63 and "8" is 60 in the URL-safe alphabet, which gives the bytes FB FF.
  auto urlSafe = Make("application/json", R"({"data":"-_8=","name":"n.bin"})");
  cases.push_back({"url-safe alphabet, name field", urlSafe, "n.bin", "\xfb\xff", ""});

  auto both = Make("application/json", R"({"content":"QQ==","filename":"f.pdf","name":"n.pdf"})");
  cases.push_back({"filename wins over name", both, "f.pdf", "A", ""});

  // The JSON escapes turn into a real CR LF between the two base64 groups, which decode to "ABC"
  // and "DEF".
  auto lines = Make("application/json", "{\"file\":\"QUJD\\r\\nREVG\"}");
  cases.push_back({"line breaks inside base64", lines, "upload.bin", "ABCDEF", ""});

  auto tooBig = Make("application/octet-stream", "");
  // The status is reported as an error before the empty body could pass for an empty file.
  tooBig.body_status = 413;
  cases.push_back({"body the server could not read", tooBig, "", "",
                   "gagal membaca upload berkas (multipart error: http: request body too large)"});

  for (const auto& c : cases) {
    auto got = ReadUploadedFile(c.req);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(got.error().Message().starts_with(c.error)) << c.name << ": " << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->filename, c.filename) << c.name;
    EXPECT_EQ(got->bytes, c.bytes) << c.name;
  }
}

TEST(UploadTest, ParametersLaterSourceWins) {
  auto form = Make("multipart/form-data; boundary=x", "");
  form.query.emplace("prefixTable", "from_query");
  // Of two query values under one name, GetParam returns the first, whereas a form field replaces
  // the query value of the same name.
  form.query.emplace("only", "q1");
  form.query.emplace("only", "q2");
  form.form.emplace("prefixTable", "from_form");
  form.files.push_back({"file", "a.pdf", "", "x", {}, 1});
  auto got = ReadUploadedFile(form, {"file"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->GetParam("prefixTable"), "from_form");
  EXPECT_EQ(got->GetParam("only"), "q1");
  EXPECT_EQ(got->GetParam("missing"), "");

  auto json = Make("application/json", R"({"table":"t_json","n":5,"content":"QQ=="})");
  json.query.emplace("table", "t_query");
  auto j = ReadUploadedFile(json);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->GetParam("table"), "t_json");
  EXPECT_EQ(j->GetParam("n"), "");  // only string fields become parameters
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file part the server spooled to disk reads, stores and opens exactly as
// one held in memory, errors included.
TEST(UploadTest, SpooledAndHeldFilesReadAlike) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("tarvik-upload-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"workbook", Slurp(std::string(TARVIK_UTILS_TESTDATA) + "/libreoffice_form.xlsx")},
      {"not a workbook", "%PDF-1.4 plain"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.content.empty()) << c.name;
    const std::string spooled = (dir / "upload-part").string();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // request is read.
    std::ofstream(spooled, std::ios::binary) << c.content;
    auto held_req = Make("multipart/form-data; boundary=x", "");
    // A held part carries its content and an empty path; the spooled one below carries a path and
    // empty content. The size is given in both.
    held_req.files.push_back({"file", "a.xlsx", "", c.content, {}, c.content.size()});
    auto disk_req = Make("multipart/form-data; boundary=x", "");
    disk_req.files.push_back({"file", "a.xlsx", "", "", spooled, c.content.size()});
    auto held = ReadUploadedFile(held_req, {"file"});
    auto disk = ReadUploadedFile(disk_req, {"file"});
    ASSERT_TRUE(held && disk) << c.name;
    EXPECT_TRUE(held->path.empty()) << c.name;
    EXPECT_EQ(disk->path, spooled) << c.name;
    for (const UploadedFile* f : {&*held, &*disk}) {
      EXPECT_EQ(f->Size(), c.content.size()) << c.name;
      EXPECT_EQ(f->ReadAll().value_or(""), c.content) << c.name;
      EXPECT_EQ(f->Head(5), c.content.substr(0, 5)) << c.name;
      auto in = f->Open();
      ASSERT_TRUE(in) << c.name;
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(**in), {}), c.content) << c.name;
      const std::string saved = (dir / "saved").string();
      // The result is true on failure, so false means the file was saved.
      EXPECT_FALSE(f->SaveAs(saved)) << c.name;
      EXPECT_EQ(Slurp(saved), c.content) << c.name;
      // Removed so that the next pass cannot read back the copy saved by this one.
      fs::remove(saved);
    }
    // Both uploads are moved from here, so the checks that use them have to come first.
    auto from_memory = OpenWorkbook(std::move(*held));
    auto from_disk = OpenWorkbook(std::move(*disk));
    // The second case is no workbook: both ways must then fail, and with the same message.
    ASSERT_EQ(from_memory.has_value(), from_disk.has_value()) << c.name;
    if (from_memory)
      EXPECT_EQ((*from_memory)->SheetNames(), (*from_disk)->SheetNames()) << c.name;
    else
      EXPECT_EQ(from_memory.error().Message(), from_disk.error().Message()) << c.name;
    // Saving linked the spooled file elsewhere; the spooled name itself stays the server's.
    EXPECT_TRUE(fs::exists(spooled)) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvik::utils
