// What the SLIK exchange routes leave in the server's memory: large error files
// and repeated text exports, read from this process (the server runs in it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/internal/delivery/http/slik/slik_feb_fixture.h"

namespace tarvik::testsupport {
namespace {

int64_t ResidentKiB() {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A D01 error file of 100,000 records (6.8 MB, every column as the bank sent
// it): a hundred name rows of the report, the rest none. Uploaded three times
// and asked about three times, each is answered with every record counted and
// the server's memory where it was.
TEST_F(SlikFeb, ErrorFilesOfAHundredThousandRecordsLeaveNoMemory) {
  std::string file;
  const std::string columns =
      "|1|3404010000000003|NAMA DEBITUR|NAMA LENGKAP DEBITUR|0|L|YOGYAKARTA|19800101|"
      "|JL. MALIOBORO NO. 1|SOSROMENDURAN|GEDONGTENGEN|0401|55271||||ID|099|";
  for (int i = 1; i <= 100'000; ++i) {
    char cif[16];
    snprintf(cif, sizeof cif, i <= 100 ? "CF%04d" : "XX%07d", i);
    file += "RECORD|" + std::to_string(i) + "|" + cif + columns + "\r\nERROR|D01-001|NIK tidak valid\r\n";
  }
  EXPECT_GT(file.size(), 6'000'000u);
  int64_t before = 0;
  for (int round = 0; round < 4; ++round) {
    for (const char* route : {"/upload-etlerr-preview", "/upload-etlerr"}) {
      auto r = Upload(route, "0103.000000.2024.02.D01.1.txt", file, {Field("prefixTable", "202402_0")});
      ASSERT_EQ(r.status, 200) << route << ": " << r.body.substr(0, 300);
      auto j = r.Json();
      EXPECT_EQ(j["totalErrorRecords"], 100'000) << route;
      EXPECT_EQ(j["totalMatched"], 100) << route;
      EXPECT_EQ(j["recordsListed"], 1000) << route;
      EXPECT_EQ(j["records"][999]["fields"], (json{{"cif", "XX0001000"}})) << route;
    }
    if (round == 0) before = ResidentKiB();
  }
  EXPECT_LT(ResidentKiB() - before, 64 * 1024) << "KiB after the first round: " << before;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 1"), 100);
}

// The text export writes its segments on threads of its own; it hands back
// what they used, as every job does.
TEST_F(SlikFeb, TextExportsHandBackWhatTheyUsed) {
  int64_t first = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Export().size(), 9u);
    if (i == 0) first = ResidentKiB();
  }
  EXPECT_LT(ResidentKiB() - first, 4 * 1024) << "KiB after the first export: " << first;
}

}  // namespace
}  // namespace tarvik::testsupport
