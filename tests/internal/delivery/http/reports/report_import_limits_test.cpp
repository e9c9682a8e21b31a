// Hostile workbooks against a module's import route over a real socket: a
// shared-strings bomb and a deeply nested cell are refused at the reader's
// limits and leave the server's memory where it was; a sheet bomb stops once
// its client has gone, freeing the worker and leaving the table as it was.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/internal/delivery/http/reports/composed_server.h"
#include "tests/support/workbook_bomb.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

int64_t ResidentKiB() {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

class ReportImportLimits : public testsupport::ComposedServer {
 protected:
  void SetUp() override {
    ComposedServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Register("SCV", "202401", "202401_0");
    ASSERT_TRUE(dbs_->main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(Pelaporan())));
    ASSERT_TRUE(dbs_->main->Exec("CREATE TABLE " + Table() + " (id INT PRIMARY KEY, nama VARCHAR(20))"));
    ASSERT_TRUE(dbs_->main->Exec("INSERT INTO " + Table() + " VALUES (1, 'LAMA')"));
  }
  std::string Table() { return database::Qualified(Pelaporan(), "202401_0_scv_nasabah"); }
  std::string Dump() {
    auto r = dbs_->main->QueryRow(
        "SELECT CONCAT(COUNT(*), ':', IFNULL(GROUP_CONCAT(CONCAT_WS('|', id, nama) ORDER BY id LIMIT 3), '')) "
        "FROM " +
        Table());
    return r && *r ? (**r)[0].Text() : std::string("error");
  }
  // The workbook's bytes, built through a file.
  std::string Bytes(std::vector<testsupport::GeneratedPart> parts) {
    fs::path path = fs::temp_directory_path() / ("tarvik_import_bomb_" + dbs_->main_name + ".xlsx");
    EXPECT_TRUE(testsupport::WriteGeneratedWorkbook(path.string(), parts));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    return bytes;
  }
  static std::string Cell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  }
  testsupport::Reply Import(const std::string& bytes) {
    return srv_->PostMultipart("/api/scv/import-excel-folder",
                               {{"file", bytes, "book.xlsx", ""}, {"prefixTable", "202401_0", "", ""}}, auth_);
  }
};

TEST_F(ReportImportLimits, SharedStringsBombIsRefusedAndLeavesNoMemory) {
  // 200 MB of strings behind a sheet of two rows, in a file of a few hundred KB.
  testsupport::GeneratedPart rows;
  rows.head = "<row r=\"1\">" + Cell("A1", "id") + Cell("B1", "nama") +
              "</row><row r=\"2\"><c r=\"A2\"><v>7</v></c><c r=\"B2\" t=\"s\"><v>0</v></c></row>";
  auto parts = testsupport::OneSheetParts("scv_nasabah", rows);
  parts.push_back(testsupport::SharedStringsOf(200'000, 1'000));
  const std::string bomb = Bytes(parts);
  EXPECT_LT(bomb.size(), 4u << 20);
  int64_t before = 0;
  for (int round = 0; round < 4; ++round) {
    auto r = Import(bomb);
    EXPECT_EQ(r.status, 500) << r.body;  // the module's answer to a workbook it cannot read
    EXPECT_NE(r.body.find("melebihi batas 128 MiB"), std::string::npos) << r.body;
    if (round == 0) before = ResidentKiB();
  }
  EXPECT_LT(ResidentKiB() - before, 4 * 1024) << "KiB after the first refusal: " << before;
  EXPECT_EQ(Dump(), "1:1|LAMA");

  // A shared string longer than the column is refused with its sheet, row and column.
  rows.head = "<row r=\"1\">" + Cell("A1", "id") + Cell("B1", "nama") +
              "</row><row r=\"2\"><c r=\"A2\"><v>7</v></c><c r=\"B2\" t=\"s\"><v>0</v></c></row>";
  parts = testsupport::OneSheetParts("scv_nasabah", rows);
  parts.push_back(testsupport::SharedStringsOf(1, 1'000));
  auto r = Import(Bytes(parts));
  EXPECT_EQ(r.status, 500) << r.body;  // as the module answers any failed row
  EXPECT_NE(r.body.find("sheet scv_nasabah: baris 2: kolom B: Nama paling banyak 20 karakter di berkas SCV, terisi "
                        "1001: '0xxx"),
            std::string::npos)
      << r.body.substr(0, 300);
  EXPECT_EQ(Dump(), "1:1|LAMA");
}

// A workbook of a couple of hundred KB whose one cell nests 5 million elements,
// uploaded three times by an ordinary user: each is refused naming the
// nesting limit, and the server's memory stays where it was.
TEST_F(ReportImportLimits, DeeplyNestedWorkbooksLeaveNoMemory) {
  Register("SLIK", "202401", "202401_0");
  ASSERT_TRUE(dbs_->main->Exec("CREATE TABLE " + database::Qualified(Pelaporan(), "202401_0_slik_d01") +
                               " (id INT PRIMARY KEY, nama VARCHAR(20))"));
  constexpr int64_t kDepth = 5'000'000;
  testsupport::GeneratedPart rows;
  rows.head = R"(<row r="1"><c r="A1" t="inlineStr"><is>)";
  rows.item = [](int64_t i) { return i < kDepth ? "<r>" : "</r>"; };
  rows.count = 2 * kDepth;
  rows.tail = "</is></c></row>";
  const std::string bomb = Bytes(testsupport::OneSheetParts("slik_d01", rows));
  EXPECT_LT(bomb.size(), 1u << 20);

  const int64_t before = ResidentKiB();
  for (int round = 0; round < 3; ++round) {
    auto r = srv_->PostMultipart("/api/slik/import-excel-folder",
                                 {{"file", bomb, "slik.xlsx", ""}, {"prefixTable", "202401_0", "", ""}}, auth_);
    EXPECT_EQ(r.Json()["responseCode"], "99") << r.body.substr(0, 300);  // the module's failed import
    EXPECT_NE(r.body.find("elemen bersarang lebih dari 64 tingkat"), std::string::npos) << r.body.substr(0, 300);
  }
  const int64_t after = ResidentKiB();
  EXPECT_LT(after - before, 64 * 1024) << "KiB before " << before << ", after " << after;
}

// A million valid rows: once the client closes its socket the import stops and
// rolls back, and the server's only worker serves the next request.
TEST_F(ReportImportLimits, SheetBombStopsWhenItsClientLeaves) {
  http::ServerOptions one;
  one.min_workers = 1;
  one.max_workers = 1;
  testsupport::TestServer single(router_->Root(), one);

  testsupport::GeneratedPart rows;
  rows.head = "<row r=\"1\">" + Cell("A1", "id") + Cell("B1", "nama") + "</row>";
  rows.item = [](int64_t i) {
    std::string n = std::to_string(i + 2);
    return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(i + 100) + "</v></c>" +
           Cell("B" + n, "BARU") + "</row>";
  };
  rows.count = 1'000'000;
  const std::string bomb = Bytes(testsupport::OneSheetParts("scv_nasabah", rows));
  ASSERT_LT(bomb.size(), 100u << 20);

  const std::string boundary = "tarvikbomb";
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"prefixTable\"\r\n\r\n202401_0\r\n--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"book.xlsx\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n" +
                     bomb + "\r\n--" + boundary + "--\r\n";
  std::string head = "POST /api/scv/import-excel-folder HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                     std::string("Authorization: ") + auth_.find("Authorization")->second +
                     "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(single.Port()));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string all = head + body;
  for (size_t done = 0; done < all.size();) {
    ssize_t n = ::send(fd, all.data() + done, all.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
  // The client leaves without waiting for the answer.
  ::close(fd);

  // The next request needs the one worker: it is answered once the import has ended.
  auto about = single.Get("/api/about");
  EXPECT_EQ(about.status, 200) << about.body;
  // Stopped, not finished: nothing of the million rows stayed.
  EXPECT_EQ(Dump(), "1:1|LAMA");
}

}  // namespace
}  // namespace tarvik
