// The monthly report's text files. Form 06 on a fixture of awkward numbers,
// read from DECIMAL and VARCHAR columns: the file holds exactly the bytes
// recorded in testdata (rounding edges, carries, values a double cannot hold,
// signs of zero, texts that are no number). The ledger forms' amounts, and zero
// dates written as empty fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/service/lapbul/lapbul_service.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"
#include "tests/support/zip_entries.h"
#include "tools/demobank/lapbul_io.h"

namespace tarvik::service::lapbul {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each value goes into a DECIMAL(38,12) column (tgk_pokok), a VARCHAR column
// read as a decimal (tgk_bunga) and one read as a whole number
// (jml_hari_tgk_pokok); the rows' baki_debet (DECIMAL(22,2)) climbs past 2^53.
// clang-format off
const char* const kValues[] = {
    nullptr, "", "0", "-0", "0.00", "-0.000", "+5", "5.", ".5", "-.5", "1", "-7", "123.4", "1500.00",
    "-1500.00", "0.001", "-0.001", "0.005", "-0.005", "0.015", "0.125", "-0.125", "0.115", "1.005", "2.675",
    "9.995", "-9.995", "99.995", "0.994999", "0.995", "0.9951", "2.5", "-2.5", "999999999999.995",
    "1234567890123.45", "12345678901234.56", "123456789012345.67", "9007199254740993", "9007199254740993.5",
    "12345678901234567890.12", "00012.3400", "3.14159265358979", "0.000000000001", "0.1234567890123456789",
    "1e5", "-2e-3", "abc", " 5.00 ", "1,234.50", "12,5", "--1", "9223372036854775808", " 42 ",
};
// clang-format on

// The demo's LAPBUL report of January 2024, ready to be written out.
class LapbulText : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank_ = std::make_unique<testsupport::LapbulBank>();
    ASSERT_TRUE(bank_->dbs.ok());
    ASSERT_TRUE(demobank::CreateLapbulIoData(*bank_->dbs.main));
    svc_ = std::make_unique<LapbulService>(bank_->ctx, nullptr);
    ASSERT_TRUE(svc_->CreateLaporan({{"tahun", 2024}, {"bulan", 1}}));
  }

  database::Executor& Db() { return *bank_->dbs.main; }
  std::string Table(const std::string& form) { return bank_->Table("202401_0", form); }

  // The report's text ZIP: each file's bytes by name.
  std::map<std::string, std::string> Files() {
    auto zip = svc_->GenerateTxtFolder("202401_0", "202401", "0", "");
    if (!zip) {
      ADD_FAILURE() << zip.error().Message();
      return {};
    }
    return testsupport::ZipFileEntries(zip->path);
  }

  std::unique_ptr<testsupport::LapbulBank> bank_;
  std::unique_ptr<LapbulService> svc_;
};

TEST_F(LapbulText, Form06NumbersKeepTheirBytes) {
  const std::string t = Table("lbi_2018_06");
  ASSERT_TRUE(Db().Exec("DELETE FROM " + t));
  ASSERT_TRUE(Db().Exec("ALTER TABLE " + t +
                        " MODIFY `tgk_pokok` DECIMAL(38,12) NULL, MODIFY `tgk_bunga` VARCHAR(40) NULL,"
                        " MODIFY `jml_hari_tgk_pokok` VARCHAR(40) NULL"));
  int n = 0;
  for (const char* v : kValues) {
    ++n;
    // A text that is no number stays out of the DECIMAL column.
    database::Param dec = nullptr;
    if (v) {
      auto ok = Db().QueryRow("SELECT ? REGEXP '^ *[-+]?[0-9]*[.]?[0-9]+(e[-+]?[0-9]+)? *$'", std::string(v));
      ASSERT_TRUE(ok && *ok);
      if ((**ok)[0].AsInt() == 1) dec = std::string(v);
    }
    database::Param text = v ? database::Param(std::string(v)) : database::Param(nullptr);
    ASSERT_TRUE(Db().Exec("INSERT INTO " + t +
                              " (flag_detail, sandi_kantor, no_rekening, kualitas, tanggal_mulai, tgk_pokok, tgk_bunga,"
                              " jml_hari_tgk_pokok, suku_bunga, baki_debet) VALUES ('D01', '001', ?, '1', '2024-01-31',"
                              " ?, ?, ?, ?, ? * POW(7, ?) / 100)",
                          "R" + std::to_string(n), dec, text, text, dec, static_cast<int64_t>(n),
                          static_cast<int64_t>(n)))
        << (v ? v : "NULL");
  }

  auto files = Files();
  const std::string name = "LBBPRK-0600-R-M-20240131-000000-01.txt";
  ASSERT_TRUE(files.count(name)) << files.size();
  const fs::path golden = fs::path(LAPBUL_TEXT_TESTDATA) / "form06_numbers.txt";
  EXPECT_EQ(files[name], ReadFile(golden));
}

// The field of `line` at `index` ("|"-separated).
std::string Field(const std::string& line, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = line.find('|', start);
    if (start == std::string::npos) return "<none>";
    ++start;
  }
  return line.substr(start, line.find_first_of("|\r", start) - start);
}

// The data lines of a file (its header left out).
std::vector<std::string> DataLines(const std::string& file) {
  std::vector<std::string> lines;
  size_t at = file.find("\r\n");
  while (at != std::string::npos && at + 2 < file.size()) {
    size_t end = file.find("\r\n", at + 2);
    lines.push_back(file.substr(at + 2, end - at - 2));
    at = end;
  }
  return lines;
}

// The balance-sheet and income-statement forms and their detail forms: each
// line carries the position (or description) and then its amount, formatted as
// every other decimal field of the monthly report.
TEST_F(LapbulText, LedgerFormsCarryTheirAmounts) {
  struct Case {
    const char* table;
    const char* number;
    const char* third;  // sandi_pos, or uraian for the detail forms
  };
  const Case cases[] = {
      {"lbi_2018_01", "0100", "sandi_pos"}, {"lbi_2018_01_1", "0101", "sandi_pos"},
      {"lbi_2018_02", "0200", "sandi_pos"}, {"lbi_2018_09", "0900", "sandi_pos"},
      {"lbi_2018_09_1", "0901", "uraian"},  {"lbi_2018_10", "1000", "sandi_pos"},
      {"lbi_2018_14", "1400", "sandi_pos"}, {"lbi_2018_14_1", "1401", "uraian"},
  };
  for (const auto& c : cases) {
    const std::string t = Table(c.table);
    ASSERT_TRUE(Db().Exec("DELETE FROM " + t)) << c.table;
    for (const char* amount : {"1500000.00", "12.50", "-250.00", "0.00"})
      ASSERT_TRUE(Db().Exec("INSERT INTO " + t + " (flag_detail, sandi_kantor, `" + c.third + "`, jumlah) VALUES " +
                                "('D01', '001', ?, ?)",
                            std::string("P") + amount, std::string(amount)))
          << c.table;
  }

  auto files = Files();
  for (const auto& c : cases) {
    const std::string name = std::string("LBBPRK-") + c.number + "-R-M-20240131-000000-01.txt";
    ASSERT_TRUE(files.count(name)) << name;
    std::multiset<std::string> lines;
    for (const auto& l : DataLines(files[name])) lines.insert(l);
    EXPECT_EQ(lines, (std::multiset<std::string>{"D01|001|P1500000.00|1500000", "D01|001|P12.50|12.50",
                                                 "D01|001|P-250.00|-250", "D01|001|P0.00|0"}))
        << name;
  }
}

// A date the core left as the zero date is a missing date: its field stays
// empty (never 00000000), while the stored value keeps what was posted.
TEST_F(LapbulText, ZeroDatesLeaveTheFieldEmpty) {
  const std::string t = Table("lbi_2018_06");
  ASSERT_TRUE(Db().Exec("DELETE FROM " + t));
  ASSERT_TRUE(Db().Exec("ALTER TABLE " + t + " MODIFY `tanggal_akad_awal` VARCHAR(20) NULL"));
  struct Case {
    const char* rek;
    database::Param macet;  // tanggal_mulai_macet, a DATE column
    database::Param akad;   // tanggal_akad_awal, held as text here
    const char* macet_field;
    const char* akad_field;
  };
  const Case cases[] = {
      {"R1", std::string("0000-00-00"), std::string("0000-00-00"), "", ""},
      {"R2", nullptr, std::string("00000000"), "", ""},
      {"R3", std::string("2023-11-30"), std::string("2023/11/30"), "20231130", "20231130"},
      {"R4", nullptr, std::string(""), "", ""},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(Db().Exec("INSERT INTO " + t +
                              " (flag_detail, sandi_kantor, no_rekening, kualitas, tanggal_mulai_macet,"
                              " tanggal_akad_awal) VALUES ('D01', '001', ?, '1', ?, ?)",
                          std::string(c.rek), c.macet, c.akad))
        << c.rek;

  auto files = Files();
  const std::string name = "LBBPRK-0600-R-M-20240131-000000-01.txt";
  ASSERT_TRUE(files.count(name));
  std::map<std::string, std::string> by_rek;
  for (const auto& l : DataLines(files[name])) by_rek[Field(l, 5)] = l;
  for (const auto& c : cases) {
    ASSERT_TRUE(by_rek.count(c.rek)) << c.rek;
    EXPECT_EQ(Field(by_rek[c.rek], 17), c.macet_field) << by_rek[c.rek];
    EXPECT_EQ(Field(by_rek[c.rek], 50), c.akad_field) << by_rek[c.rek];
  }
  // The table keeps the zero date as posted.
  auto kept = Db().QueryRow("SELECT COUNT(*) FROM " + t + " WHERE tanggal_mulai_macet = '0000-00-00'");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((**kept)[0].AsInt(), 1);
}

}  // namespace
}  // namespace tarvik::service::lapbul
