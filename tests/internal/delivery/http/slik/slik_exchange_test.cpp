// SLIK exchange files over HTTP on the demo bank's February 2024 report: the
// regulator ZIP, the regulator's error file and the workbooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pkg/tablemap/tablemap.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/internal/delivery/http/slik/slik_feb_fixture.h"

namespace tarvik::testsupport {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST_F(SlikFeb, TextZipHoldsTheNineSegmentsOfTheRowsToSend) {
  params->values["LBI_SANDI_BANK"] = "600123";
  auto r = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/zip");
  EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"slik_kirim_20240229.zip\"");
  // Without a period the report's own is taken.
  auto own = Output("/generate-txt-folder", R"({"prefixTable":"202402_0"})");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.Header("Content-Disposition"), "attachment; filename=\"slik_kirim_20240229.zip\"");
  EXPECT_EQ(ZipEntries(own.body).size(), 9u);
  auto entries = ZipEntries(r.body);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.first);
  std::vector<std::string> want;
  for (const char* s : {"A01", "D01", "D02", "F01", "F02", "F06", "K01", "M01", "P01"})
    want.push_back(std::string("0103.600123.2024.02.") + s + ".1.txt");
  EXPECT_EQ(names, want);
  std::map<std::string, std::string> files(entries.begin(), entries.end());

  auto f01 = Lines(files["0103.600123.2024.02.F01.1.txt"]);
  ASSERT_EQ(f01.size(), 109u);
  EXPECT_EQ(f01[0], "H|0103|600123|2024|02|F01|108|108");
  std::map<std::string, std::vector<std::string>> by_rek;
  for (size_t i = 1; i < f01.size(); ++i) {
    auto f = Fields(f01[i]);
    ASSERT_EQ(f.size(), 48u) << f01[i];
    by_rek[f[1]] = f;
  }
  EXPECT_FALSE(by_rek.count("FEB0010"));  // send flag 0
  EXPECT_FALSE(by_rek.count("FEB0120"));
  const auto& one = by_rek.at("FEB0001");
  EXPECT_EQ(one[0], "D");
  EXPECT_EQ(one[21], "12,50");     // suku_bunga
  EXPECT_EQ(one[13], "20260201");  // tanggal_jatuh_tempo
  EXPECT_EQ(one[31], "");          // nilai_dalam_mata_uang_asal of an IDR facility
  EXPECT_EQ(one[30], "5001000");   // baki_debet, number
  EXPECT_EQ(one[44], "");          // tanggal_kondisi of condition 00
  EXPECT_EQ(by_rek.at("FEB0015")[44], "20240210");
  EXPECT_EQ(one[47], "C");

  // Guarantors and collateral only of facilities sent in F01.
  auto p01 = Lines(files["0103.600123.2024.02.P01.1.txt"]);
  ASSERT_EQ(p01.size(), 2u);
  EXPECT_EQ(p01[0], "H|0103|600123|2024|02|P01|1|1");
  EXPECT_EQ(Fields(p01[1])[2], "FEB0001");
  auto a01 = Lines(files["0103.600123.2024.02.A01.1.txt"]);
  ASSERT_EQ(a01.size(), 2u);
  auto kr = Fields(a01[1]);
  EXPECT_EQ(kr[1], "KR001");
  EXPECT_EQ(kr[18], "");  // nilai_agunan_penilai_independen 0
  EXPECT_EQ(kr[22], "");  // prosentase_paripasu without paripasu
  EXPECT_EQ(files["0103.600123.2024.02.D01.1.txt"].substr(0, 37), "H|0103|600123|2024|02|D01|100|100\r\nD|");
  EXPECT_EQ(files["0103.600123.2024.02.K01.1.txt"], "H|0103|600123|2024|02|K01|0|0\r\n");
}

TEST_F(SlikFeb, TextZipValuesNeverBreakTheRecord) {
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_f01") +
                              " SET keterangan = IF(no_rekening = 'FEB0003', 'JL. MAWAR | NO 1\r\nRT 2', NULL), "
                              "status_kirim = (no_rekening = 'FEB0003')"));
  auto files = Export();
  auto f01 = Lines(files["0103.000000.2024.02.F01.1.txt"]);
  ASSERT_EQ(f01.size(), 2u);
  EXPECT_EQ(f01[0], "H|0103|000000|2024|02|F01|1|1");
  auto f = Fields(f01[1]);
  ASSERT_EQ(f.size(), 48u);
  EXPECT_EQ(f[45], "JL. MAWAR   NO 1  RT 2");
}

// A segment file with its header alone while its table has rows (every send
// flag cleared) is named on the download; a table without rows is not.
TEST_F(SlikFeb, TextZipNamesSegmentFilesLeftWithoutRecords) {
  auto before = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(before.Header("X-Segmen-Kosong"), "");
  const int64_t rows = Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01"));
  ASSERT_GT(rows, 0);
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_d01") + " SET status_kirim = 0"));
  auto after = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(after.Header("X-Segmen-Kosong"), "D01:" + std::to_string(rows));
}

TEST_F(SlikFeb, TextZipAccountRuleNeedsAnAccountSent) {
  auto f01 = Table("202402_0", "slik_f01");
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + f01 + " SET status_kirim = IF(no_rekening = 'FEB0010', '1', 'F')"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_p01") +
                              " SET no_rekening = ' FEB0010 ' WHERE no_rekening = 'FEB0010'"));
  auto p01 = Lines(Export()["0103.000000.2024.02.P01.1.txt"]);
  ASSERT_EQ(p01.size(), 2u);
  EXPECT_EQ(Fields(p01[1])[1], "P002");
  // No facility sent at all: every guarantor and collateral goes.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + f01 + " SET status_kirim = '0.00'"));
  auto files = Export();
  EXPECT_EQ(Lines(files["0103.000000.2024.02.P01.1.txt"])[0], "H|0103|000000|2024|02|P01|3|3");
  EXPECT_EQ(Lines(files["0103.000000.2024.02.A01.1.txt"])[0], "H|0103|000000|2024|02|A01|2|2");
  EXPECT_EQ(Lines(files["0103.000000.2024.02.F01.1.txt"])[0], "H|0103|000000|2024|02|F01|0|0");
}

// A segment that cannot be read would be missing from the ZIP, or cut short: the export fails and says which,
// the first in file order when several fail (the files are written at once).
TEST_F(SlikFeb, TextZipFailsNamingASegmentThatCannotBeRead) {
  auto& db = *dbs->main;
  struct Case {
    std::vector<const char*> broken;
    const char* named;
  } cases[] = {{{"slik_m01"}, "segmen M01 gagal diekspor: "},
               {{"slik_k01", "slik_m01", "slik_a01"}, "segmen M01 gagal diekspor: "},
               {{"slik_a01"}, "segmen A01 gagal diekspor: "},
               {{"slik_f01"}, "segmen F01 gagal "}};
  for (const auto& c : cases) {
    for (const char* seg : c.broken) {
      // A view over a table that is no longer there.
      const std::string t = Table("202402_0", seg), src = Table("202402_0", std::string(seg) + "_src");
      ASSERT_TRUE(db.Exec("RENAME TABLE " + t + " TO " + src));
      ASSERT_TRUE(db.Exec("CREATE VIEW " + t + " AS SELECT * FROM " + src));
      ASSERT_TRUE(db.Exec("RENAME TABLE " + src + " TO " + Table("202402_0", std::string(seg) + "_kept")));
    }
    auto r = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
    EXPECT_EQ(r.status, 500) << c.named;
    auto j = r.Json();
    EXPECT_EQ(j["responseCode"], "99");
    EXPECT_TRUE(j["responseMessage"].get<std::string>().starts_with(c.named)) << j.dump();
    for (const char* seg : c.broken) {
      const std::string t = Table("202402_0", seg);
      ASSERT_TRUE(db.Exec("DROP VIEW " + t));
      ASSERT_TRUE(db.Exec("RENAME TABLE " + Table("202402_0", std::string(seg) + "_kept") + " TO " + t));
    }
  }
  // A table the report does not have is no failure: its file holds the header alone.
  const std::string m01 = Table("202402_0", "slik_m01");
  ASSERT_TRUE(db.Exec("DROP TABLE " + m01));
  auto files = Export();
  EXPECT_EQ(files["0103.000000.2024.02.M01.1.txt"], "H|0103|000000|2024|02|M01|0|0\r\n");
}

// Reports registered before prefix_table was kept carry their prefix in prefix_tabel alone.
TEST_F(SlikFeb, ReportsKnownByTheLegacyPrefixColumnAreRegistered) {
  auto& db = *dbs->main;
  ASSERT_TRUE(db.Exec("ALTER TABLE status_pelaporan ADD COLUMN prefix_tabel VARCHAR(100) DEFAULT NULL"));
  ASSERT_TRUE(
      db.Exec("UPDATE status_pelaporan SET prefix_tabel = prefix_table, prefix_table = NULL WHERE "
              "prefix_table = '202402_0'"));
  EXPECT_EQ(Lines(Export()["0103.000000.2024.02.F01.1.txt"])[0], "H|0103|000000|2024|02|F01|108|108");
  EXPECT_GT(Get("/resume?prefixTable=202402_0").Json()["Response"]["jumlah_aktif"].get<int64_t>(), 0);
  // Another module's report under that prefix registers nothing for SLIK: no files.
  ASSERT_TRUE(db.Exec("UPDATE status_pelaporan SET kode_laporan = 'LAPBUL' WHERE prefix_tabel = '202402_0'"));
  auto refused = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  EXPECT_NE(refused.status, 200);
  EXPECT_NE(refused.body.find("prefix laporan 202402_0 tidak terdaftar"), std::string::npos) << refused.body;
}

TEST_F(SlikFeb, TextZipRefusals) {
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"", 400, "Periode wajib disertakan"},
      {R"({"prefixTable":""})", 400, "Periode wajib disertakan"},
      // A report's files are of its own period.
      {R"({"periode":"202403","prefixTable":"202402_0"})", 400,
       "periode 202403 berbeda dengan periode laporan 202402_0 (202402)"},
      {R"({"periode":202402})", 400, "Periode wajib disertakan"},
      {R"({"periode":"2024"})", 400, "periode tidak valid: 2024"},
      {R"({"periode":"202413"})", 400, "periode tidak valid: 202413"},
      {R"({"periode":"../x/y"})", 400, "periode tidak valid: ../x/y"},
      // A prefix that names no registered report gives no header-only files.
      {R"({"periode":"2024023","prefixTable":"202402_0`"})", 400, "prefix laporan tidak valid: 202402_0`"},
      {R"({"periode":"202402","prefixTable":"209902_0"})", 400, "prefix laporan 209902_0 tidak terdaftar"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Output("/generate-txt-folder", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.Json(), (json{{"responseCode", "99"}, {"responseMessage", c.message}})) << c.body;
  }
  // Nor does a database that cannot answer.
  auto down = database::DB::Open(*ServerOptions());
  ASSERT_TRUE(down);
  (*down)->Close();
  ctx->SetDB(*down);
  auto r = Output("/generate-txt-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ctx->SetDB(dbs->main);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.Json()["responseCode"], "99");
}

TEST_F(SlikFeb, ErrorFileFlagsOnlyTheRejectedRecords) {
  std::string file =
      "ERROR ROW\r\n"
      "RECORD|3|CF0003|1|3404010000000003\r\n"
      "ERROR|D01-001|NIK tidak valid\r\n"
      "RECORD|4| CF0004 |1\r\n"
      "ERROR|D01-002|Nama tidak sesuai\r\n"
      "END ERROR ROW\r\n";
  auto r = Upload("/upload-etlerr", "errors_d01-feb.txt", file, {Field("prefixTable", "202402_0")});
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "00");
  EXPECT_EQ(j["responseMessage"], "File error segmen D01 berhasil diproses");
  EXPECT_EQ(j["segment"], "D01");
  EXPECT_EQ(j["table"], "slik_d01");
  EXPECT_EQ(j["totalErrorRecords"], 2);
  EXPECT_EQ(j["totalMatched"], 2);
  EXPECT_EQ(j["totalNotFound"], 0);
  EXPECT_EQ(j["records"][0]["rowNum"], 3);
  EXPECT_EQ(j["records"][0]["fields"], (json{{"cif", "CF0003"}}));
  EXPECT_EQ(j["records"][1]["errors"][0], (json{{"code", "D01-002"}, {"message", "Nama tidak sesuai"}}));
  EXPECT_EQ(
      Text("SELECT GROUP_CONCAT(cif ORDER BY cif) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 1"),
      "CF0003,CF0004");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 0"), 98);
  auto files = Export();
  EXPECT_EQ(Lines(files["0103.000000.2024.02.D01.1.txt"])[0], "H|0103|000000|2024|02|D01|2|2");

  // A repeated key finds its row flagged already: not found, like an unknown key.
  file = "RECORD|1|CF0003\nERROR|E|x\nRECORD|2|CF0003\nERROR|E|y\nRECORD|3|NOPE\nERROR|E|z\nRECORD|4|\nERROR|E|w\n";
  j = Upload("/upload-etlerr?prefixTable=202402_0", "0103.000000.2024.02.D01.1.txt", file).Json();
  EXPECT_EQ(j["totalMatched"], 1);
  EXPECT_EQ(j["totalNotFound"], 3);
  EXPECT_EQ(j["records"][0]["matched"], true);
  EXPECT_EQ(j["records"][1]["matched"], false);
  EXPECT_EQ(j["records"][2]["matched"], false);
  // A blank key names no row: the rows with an empty cif are not all flagged.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 1"), 1);
}

// A record names its row by the segment's whole key: one loan of a shared
// collateral, one owner of a debtor; a blank part of the key still names one row.
TEST_F(SlikFeb, ErrorFileFlagsTheRowOfTheWholeKey) {
  struct Case {
    std::string file, table, rows, content, flagged;
  };
  // clang-format off
  const Case cases[] = {
      {"0103.000000.2024.02.A01.1.txt", "slik_a01",
       "(kode_register_agunan, no_rekening) VALUES ('AGX', 'R1'), ('AGX', 'R2'), ('AGY', 'R1')",
       "RECORD|1|AGX|R1\nERROR|E|x\n", "AGX/R1"},
      {"0103.000000.2024.02.M01.1.txt", "slik_m01",
       "(no_identitas, cif) VALUES ('ID1', 'C1'), ('ID2', 'C1'), ('', 'C1'), ('ID1', 'C2')",
       "RECORD|1|ID1|C1\nERROR|E|x\nRECORD|2||C1\nERROR|E|y\n", "/C1,ID1/C1"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string t = Table("202402_0", c.table);
    const auto key = tablemap::FindSlikSegment(c.table)->KeyColumns();
    ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + t + " " + c.rows));
    auto r = Upload("/upload-etlerr", c.file, c.content, {Field("prefixTable", "202402_0")});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["totalNotFound"], 0);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(" + key[0] + ", '/', " + key[1] + ") ORDER BY " + key[0] + ", " +
                   key[1] + ") FROM " + t + " WHERE status_kirim = 1"),
              c.flagged);
  }
}

TEST_F(SlikFeb, ErrorFileRefusals) {
  struct Case {
    std::string name, prefix;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"errors_f02.txt", "202402_0", 400,
       "segmen tidak dikenali dari nama file 'errors_f02.txt'. Nama file harus mengandung kode segmen "
       "(M01/D01/D02/F01/P01/A01)"},
      {"errors_d01.txt", "", 400, "prefixTable wajib disertakan"},
  };
  for (const auto& c : cases) {
    std::vector<Part> extra;
    if (!c.prefix.empty()) extra.push_back(Field("prefixTable", c.prefix));
    auto r = Upload("/upload-etlerr", c.name, "RECORD|1|CF0001\nERROR|E|x\n", extra);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.Json(), (json{{"responseCode", "99"}, {"responseMessage", c.message}})) << c.name;
  }
  // Records without an ERROR line are no rejection: nothing changes.
  for (const char* content : {"ERROR ROW\nEND ERROR ROW\n", "RECORD|1|CF0001\nRECORD|2|CF0002\n"}) {
    auto none = Upload("/upload-etlerr", "errors_d01.txt", content, {Field("prefixTable", "202402_0")});
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.Json()["responseMessage"], "File tidak berisi baris error yang bisa diparse") << content;
    EXPECT_EQ(none.Json()["records"], json::array());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 1"), 100);
  }
  // A file that names no row of the report (another month's, a report without
  // the table, a table no registered report owns) changes no flag and is
  // refused, naming the file's segment and period against the report's.
  ASSERT_TRUE(
      dbs->main->Exec("CREATE TABLE " + Table("202403_0", "slik_d01") + " LIKE " + Table("202402_0", "slik_d01")));
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO " + Table("202403_0", "slik_d01") + " (cif, status_kirim) VALUES ('CF0001', 0)"));
  struct Mismatch {
    std::string file, prefix, content, says;
  };
  const std::string flags =
      Text("SELECT GROUP_CONCAT(status_kirim ORDER BY id SEPARATOR '') FROM " + Table("202402_0", "slik_d01"));
  for (const auto& c : std::vector<Mismatch>{
           {"0103.000000.2024.01.D01.1.txt", "202402_0", "RECORD|1|CF9901\nERROR|E|x\nRECORD|2|CF9902\nERROR|E|y\n",
            "Berkas error 0103.000000.2024.01.D01.1.txt (segmen D01, periode Januari 2024) tidak cocok dengan laporan "
            "SLIK Februari 2024 (100 baris D01): tidak satu pun dari 2 record ditemukan. Tidak ada tanda kirim yang "
            "diubah"},
           {"errors_d01.txt", "209901_0", "RECORD|1|CF0001\nERROR|E|x\n",
            "Berkas error errors_d01.txt (segmen D01) tidak cocok dengan laporan SLIK Januari 2099 ("},
           {"errors_d01.txt", "202403_0", "RECORD|1|CF0001\nERROR|E|x\n", "tidak satu pun dari 1 record ditemukan"},
       }) {
    for (const char* route : {"/upload-etlerr", "/upload-etlerr-preview"}) {
      auto r = Upload(route, c.file, c.content, {Field("prefixTable", c.prefix)});
      EXPECT_EQ(r.status, 400) << c.file << " " << route << ": " << r.body;
      EXPECT_EQ(r.Json()["responseCode"], "99");
      EXPECT_NE(r.Json()["responseMessage"].get<std::string>().find(c.says), std::string::npos) << r.body;
    }
  }
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(status_kirim ORDER BY id SEPARATOR '') FROM " + Table("202402_0", "slik_d01")),
            flags);
  EXPECT_EQ(Scalar("SELECT status_kirim FROM " + Table("202403_0", "slik_d01") + " WHERE cif = 'CF0001'"), 0);

  // A file named for another month whose records do match goes only when the
  // request names that month.
  const std::string jan = "0103.000000.2024.01.D01.1.txt", match = "RECORD|1|CF0003\nERROR|E|x\n";
  auto unconfirmed = Upload("/upload-etlerr", jan, match, {Field("prefixTable", "202402_0")});
  EXPECT_EQ(unconfirmed.status, 409) << unconfirmed.body;
  EXPECT_EQ(unconfirmed.Json()["responseMessage"],
            "Berkas error " + jan +
                " periode Januari 2024, laporan SLIK Februari 2024: konfirmasi dengan konfirmasiPeriode=202401. "
                "Tidak ada tanda kirim yang diubah");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(status_kirim ORDER BY id SEPARATOR '') FROM " + Table("202402_0", "slik_d01")),
            flags);
  auto confirmed =
      Upload("/upload-etlerr", jan, match, {Field("prefixTable", "202402_0"), Field("konfirmasiPeriode", "202401")});
  EXPECT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 1"), 1);
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_d01") + " SET status_kirim = 1"));

  // A file of another bank (its name's code, or its header line's) is a source
  // of its own: refused naming both codes, asked about, sent only when confirmed.
  const std::string other = "0103.123456.2024.02.D01.1.txt";
  for (const auto& [name, content] :
       {std::pair{other, match}, std::pair{std::string("errors_d01.txt"), "H|0103|123456|2024|02|D01|1|1\n" + match}}) {
    auto refused = Upload("/upload-etlerr", name, content, {Field("prefixTable", "202402_0")});
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.Json()["responseMessage"],
              "Berkas error " + name +
                  " bank 123456, laporan SLIK Februari 2024 bank 000000: konfirmasi dengan konfirmasiBank=123456. "
                  "Tidak ada tanda kirim yang diubah");
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(status_kirim ORDER BY id SEPARATOR '') FROM " + Table("202402_0", "slik_d01")),
              flags);
    auto asked = Upload("/upload-etlerr-preview", name, content, {Field("prefixTable", "202402_0")});
    EXPECT_EQ(asked.Json()["bankBerkas"], "123456") << asked.body;
    EXPECT_EQ(asked.Json()["bankLaporan"], "000000");
  }
  auto both = Upload("/upload-etlerr", "0103.123456.2024.01.D01.1.txt", match,
                     {Field("prefixTable", "202402_0"), Field("konfirmasiPeriode", "202401")});
  EXPECT_EQ(both.status, 409) << both.body;
  auto bank_confirmed =
      Upload("/upload-etlerr", other, match, {Field("prefixTable", "202402_0"), Field("konfirmasiBank", "123456")});
  EXPECT_EQ(bank_confirmed.status, 200) << bank_confirmed.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE status_kirim = 1"), 1);
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_d01") + " SET status_kirim = 1"));

  // Asked first, a file that matches says what it would clear and changes nothing.
  auto ask = Upload("/upload-etlerr-preview", "0103.000000.2024.02.D01.1.txt", "RECORD|1|CF0003\nERROR|E|x\n",
                    {Field("prefixTable", "202402_0")});
  ASSERT_EQ(ask.status, 200) << ask.body;
  EXPECT_EQ(ask.Json()["responseMessage"],
            "Berkas ini akan mengosongkan tanda kirim 99 dari 100 baris segmen D01 laporan SLIK Februari 2024; 1 baris "
            "ditandai untuk dikirim ulang");
  EXPECT_EQ(ask.Json()["willClear"], 99);
  EXPECT_EQ(ask.Json()["flaggedBefore"], 100);
  EXPECT_EQ(ask.Json()["periodeBerkas"], "202402");
  EXPECT_EQ(ask.Json()["dryRun"], true);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(status_kirim ORDER BY id SEPARATOR '') FROM " + Table("202402_0", "slik_d01")),
            flags);
  auto missing = server->PostMultipart("/api/slik/upload-etlerr", {Field("prefixTable", "202402_0")}, auth);
  EXPECT_EQ(missing.status, 400);
  EXPECT_TRUE(missing.Json()["responseMessage"].get<std::string>().starts_with("Gagal membaca berkas: "));
}

TEST_F(SlikFeb, ReportWorkbookRoundTripsAndImportsTableByTable) {
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_f01") +
                              " SET tanggal_restrukturisasi_awal = '2024-01-31' WHERE id = 2"));
  std::map<std::string, std::string> before;
  for (const char* t : {"slik_f01", "slik_d01", "slik_p01", "slik_a01"}) before[t] = Dump(t);

  auto r = Output("/generate-excel-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Header("Content-Disposition").starts_with("attachment; filename=\"slik_202402_"));
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  EXPECT_EQ((*book)->SheetNames(), (std::vector<std::string>{"SLIK_F01", "SLIK_F02", "SLIK_F06", "SLIK_D01", "SLIK_D02",
                                                             "SLIK_P01", "SLIK_M01", "SLIK_K01", "SLIK_A01"}));
  auto f01 = (*book)->Rows("SLIK_F01");
  ASSERT_TRUE(f01);
  ASSERT_EQ(f01->size(), 121u);
  auto col = std::find(f01->front().begin(), f01->front().end(), "tanggal_restrukturisasi_awal") - f01->front().begin();
  EXPECT_EQ((*f01)[2][col], "2024-01-31");

  // Rows changed since the export come back as exported.
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + Table("202402_0", "slik_d01") + " WHERE cif > 'CF0050'"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_f01") + " SET suku_bunga = 1"));
  auto imp = server->PostMultipart(
      "/api/slik/import-excel-folder",
      {{"file", r.body, "slik.xlsx", "application/octet-stream"}, Field("prefixTable", "202402_0")}, auth);
  ASSERT_EQ(imp.status, 200);
  EXPECT_EQ(imp.Json()["responseCode"], "00") << imp.body;
  EXPECT_EQ(imp.Json()["responseMessage"], "Import excel selesai");
  // The workbook keeps NULL (no cell) apart from the empty text (a blank cell
  // it holds): every table comes back exactly as exported.
  for (const auto& [t, dump] : before) EXPECT_EQ(Dump(t), dump) << t;

  // A bad row on the third sheet: no table changes, and the reply names the
  // sheet and the row. The first two sheets are the exported ones, over tables
  // changed since.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + Table("202402_0", "slik_f01") + " SET suku_bunga = 1"));
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + Table("202402_0", "slik_d01") + " WHERE cif > 'CF0050'"));
  std::map<std::string, std::string> changed;
  for (const char* t : {"slik_f01", "slik_f02", "slik_d01"}) changed[t] = Dump(t);
  std::string path = (fs::temp_directory_path() / ("slik_bad_" + dbs->main_name + ".xlsx")).string();
  {
    auto w = utils::XlsxWriter::Create(path);
    ASSERT_TRUE(w);
    for (const char* sheet : {"SLIK_F01", "SLIK_F02"}) {
      ASSERT_TRUE((*w)->AddSheet(sheet));
      auto rows = (*book)->Rows(sheet);
      ASSERT_TRUE(rows);
      for (const auto& row : *rows) {
        std::vector<utils::XlsxCell> cells;
        for (const auto& c : row) cells.push_back(utils::XlsxCell::Text(c));
        ASSERT_TRUE((*w)->WriteRow(cells));
      }
    }
    ASSERT_TRUE((*w)->AddSheet("slik_d01"));
    for (const auto& row : std::vector<std::vector<std::string>>{{"cif", "tanggal_lahir", "nama_lengkap", "alamat"},
                                                                 {"N1", "", "SATU", "JL. A"},
                                                                 {"N1", "1990-01-01", "", "JL. B"}}) {
      std::vector<utils::XlsxCell> cells;
      // An empty text is a blank cell the file holds.
      for (const auto& c : row) cells.push_back(utils::XlsxCell::Text(c));
      ASSERT_TRUE((*w)->WriteRow(cells));
    }
    ASSERT_TRUE((*w)->Close());
  }
  std::ifstream in(path, std::ios::binary);
  std::string bad((std::istreambuf_iterator<char>(in)), {});
  fs::remove(path);
  auto j = server
               ->PostMultipart("/api/slik/import-excel-folder?prefixTable=202402_0",
                               {{"file", bad, "bad.xlsx", "application/octet-stream"}}, auth)
               .Json();
  EXPECT_EQ(j["responseCode"], "99");
  EXPECT_TRUE(j["responseMessage"].get<std::string>().starts_with("Import excel gagal: sheet slik_d01: baris 3: "))
      << j.dump();
  for (const auto& [t, dump] : changed) EXPECT_EQ(Dump(t), dump) << t;

  // Without the duplicate, an empty date cell is NULL, not a zero date.
  ASSERT_TRUE(dbs->main->Exec("ALTER TABLE " + Table("202402_0", "slik_d01") + " DROP INDEX uk_slik_d01"));
  j = server
          ->PostMultipart("/api/slik/import-excel-folder?prefixTable=202402_0",
                          {{"file", bad, "bad.xlsx", "application/octet-stream"}}, auth)
          .Json();
  EXPECT_EQ(j["responseCode"], "00") << j.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE tanggal_lahir IS NULL"), 1);
  // A blank cell the file holds stays the empty text in a text column.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01") + " WHERE nama_lengkap = ''"), 1);

  // Without a prefix the sheets would replace the core-banking tables.
  auto core = server->PostMultipart("/api/slik/import-excel-folder",
                                    {{"file", r.body, "slik.xlsx", "application/octet-stream"}}, auth);
  EXPECT_EQ(core.status, 403);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM slik_f01"), 0);
  auto refused = Output("/generate-excel-folder", R"({"periode":"2024-02","prefixTable":"202402_0"})");
  EXPECT_EQ(refused.status, 400);
}

TEST_F(SlikFeb, ReportWorkbookShowsTablesThatCannotBeRead) {
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + Table("202402_0", "slik_f02")));
  auto r = Output("/generate-excel-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ASSERT_EQ(r.status, 200);
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  auto f02 = (*book)->Rows("SLIK_F02");
  ASSERT_TRUE(f02);
  ASSERT_EQ(f02->size(), 2u);
  EXPECT_EQ((*f02)[0][0], "ERROR");
  EXPECT_EQ((*f02)[1][0], "tabel slik_f02 tidak ditemukan");
}

TEST_F(SlikFeb, SegmentWorkbookExportsEveryFilteredRow) {
  auto r = OutputGet("/d01/export?prefixTable=202402_0&cif=CF000&page=3&limit=2");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Header("Content-Disposition").starts_with("attachment; filename=\"slik_d01_export_"));
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  EXPECT_EQ((*book)->SheetNames(), std::vector<std::string>{"Data"});
  auto rows = (*book)->Rows("Data");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 10u);  // header and CF0001 … CF0009
  auto none = utils::XlsxReader::OpenBytes(OutputGet("/d01/export?prefixTable=202402_0&cif=NOPE").body);
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->Rows("Data")->empty());
  auto bad = OutputGet("/d01/export?prefixTable=202402_0&bogus=1");
  EXPECT_EQ(bad.status, 500);
}

}  // namespace
}  // namespace tarvik::testsupport
