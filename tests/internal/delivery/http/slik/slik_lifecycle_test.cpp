// SLIK report lifecycle over HTTP on the demo bank: creation of monthly and
// paid-off reports, refusals, deletion, status and send flags.
#include <gtest/gtest.h>

#include <algorithm>

#include "pkg/text/text.h"

#include "internal/service/slik/slik_tables.h"
#include "tests/internal/delivery/http/slik/slik_fixture.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

// The entries are in alphabetical order, and that matters: tests compare whole vectors with what
// Tables() returns, and vector equality checks order as well as content. A new table name has to
// go in its sorted place.
const std::vector<std::string> kNine = {"slik_a01", "slik_d01", "slik_d02", "slik_f01", "slik_f02",
                                        "slik_f06", "slik_k01", "slik_m01", "slik_p01"};

// Builds the full list of table names one report should own, in kNine's order. The prefix is
// folded too, so "20240101_20240131_LUNAS" gives "20240101_20240131_lunas_slik_a01" and so on,
// while a monthly prefix such as "202403_0" has no letters and passes through unchanged.
std::vector<std::string> Prefixed(const std::string& prefix) {
  std::vector<std::string> out;
  // The test server folds table names to lower case, as the bank's Windows MySQL does.
  for (const auto& t : kNine) out.push_back(text::ToLower(prefix) + "_" + t);
  return out;
}

// Follows one period through a successful create and then three refused repeats. The period is
// built from year and zero-padded month, so tahun 2024 and bulan 3 give periode 202403, and the
// monthly suffix makes the prefix 202403_0.
TEST_F(SlikHttp, CreateMonthlyReportMakesNineTablesAndRefusesTheSamePeriod) {
  // The body names a different dibuat_oleh from the signed-in user on purpose; the query on
  // status_pelaporan below proves that the value sent by the client is not what gets stored.
  auto r = Post("/create-laporan", R"({"tahun":"2024","bulan":"3","dibuat_oleh":"mallory"})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "00");
  EXPECT_EQ(j["responseMessage"], "Laporan baru berhasil dibuat");
  const auto& d = j["responseData"];
  // The same prefix is returned under two keys, prefix_table and prefix_tabel, so clients reading
  // either spelling keep working.
  EXPECT_EQ(d["prefix_table"], "202403_0");
  EXPECT_EQ(d["prefix_tabel"], "202403_0");
  EXPECT_EQ(d["nama_laporan"], "PELAPORAN SLIK MARET 2024");
  EXPECT_EQ(d["periode"], "202403");
  EXPECT_EQ(d["bulan"], "03");
  EXPECT_EQ(d["status_lapor"], "Draft");
  EXPECT_EQ(d["kode_laporan"], "SLIK");
  EXPECT_EQ(Tables("202403_0"), Prefixed("202403_0"));
  // The implicit conversion throws if the id is not a number, which fails the test here instead of
  // letting a wrong id reach the queries below.
  int64_t id = d["id"];
  // The creator is the signed-in user, and the copy in the reporting database has the same id.
  EXPECT_EQ(Text("SELECT dibuat_oleh FROM status_pelaporan WHERE id = " + std::to_string(id)), "ana");
  EXPECT_EQ(Text("SELECT prefix_table FROM `" + Pelaporan() + "`.status_pelaporan WHERE id = " + std::to_string(id)),
            "202403_0");

  // A marker row. If a refused create dropped and rebuilt the tables, the table would still exist
  // but this row would be gone, so the count at the end can tell the two apart.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202403_0", "slik_f01") + " (no_rekening) VALUES ('KEEP')"));
  // Three ways of asking for the same period: strings, numbers, and an already padded month. The
  // last also sends another kode_laporan, which does not get it past the duplicate check. All
  // three must resolve to 202403.
  for (const char* body : {R"({"tahun":"2024","bulan":"3"})", R"({"tahun":2024,"bulan":3,"jenis_pelaporan":"1"})",
                           R"({"tahun":"2024","bulan":"03","kode_laporan":"LAPBUL"})"}) {
    auto again = Post("/create-laporan", body);
    EXPECT_EQ(again.status, 400) << body;
    // The extra parentheses around the json value are needed because the preprocessor does not
    // treat braces as grouping; without them the commas inside would split the macro's arguments.
    EXPECT_EQ(again.Json(), (json{{"responseCode", "99"},
                                  {"responseMessage", "Laporan periode 202403 dengan jenis tersebut sudah ada"}}))
        << body;
  }
  // No refused request replaced the report's tables.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202403_0", "slik_f01") + " WHERE no_rekening = 'KEEP'"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE periode = '202403'"), 1);
}

// Copying reads the report of the month before the requested one. February 2024 takes its rows
// from the fixture's January report, whose slik_f01 holds 4 rows and slik_d01 holds 5. The flag is
// accepted in either case, "YA" or "ya".
TEST_F(SlikHttp, CreateCopiesThePreviousMonthWhenAsked) {
  auto r = Post("/create-laporan", R"({"tahun":"2024","bulan":"2","duplikasi_data":"YA"})").Json();
  ASSERT_EQ(r["responseCode"], "00") << r.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_f01")), 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d01")), 5);
  // January 2025 has no December 2024 report to copy: the tables stay empty.
  r = Post("/create-laporan", R"({"tahun":"2025","bulan":"1","duplikasi_data":"ya"})").Json();
  // A missing source report is not an error: the create still answers 00. The month before January
  // 2025 lies in the previous year, so this also covers the step across the year boundary.
  ASSERT_EQ(r["responseCode"], "00") << r.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202501_0", "slik_f01")), 0);
}

// Each body fails validation for one reason, and the checks after the loop prove that neither a
// status row nor a report table was left behind. The messages repeat the rejected value as it was
// sent, and 2024-02-30 shows that a date must exist in the calendar, not just have the right
// shape.
TEST_F(SlikHttp, RefusedCreateRequestsChangeNothing) {
  struct Case {
    std::string body, message;
  };
  // clang-format off
  const Case cases[] = {
      {R"({"tahun":"2024","bulan":"13"})", "Bulan tidak valid: 13"},
      {R"({"tahun":"2024","bulan":"0"})", "Bulan tidak valid: 0"},
      {R"({"tahun":"2024","bulan":"x"})", "Bulan tidak valid: x"},
      {R"({"tahun":"2024","bulan":3.5})", "Bulan tidak valid: 3.5"},
      {R"({"bulan":"3"})", "Tahun dan bulan wajib diisi"},
      {R"({"tahun":" ","bulan":"3"})", "Tahun dan bulan wajib diisi"},
      {R"({"tahun":"24","bulan":"3"})", "Tahun tidak valid: 24"},
      {R"({"tahun":"2024`; DROP TABLE x","bulan":"3"})", "Tahun tidak valid: 2024`; DROP TABLE x"},
      {R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS","tgl_lunas_mulai":"2024-02-30"})",
       "Tanggal lunas tidak valid: 2024-02-30"},
      {R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS","tgl_lunas_mulai":"2024-01-01",
           "tgl_lunas_selesai":"2024-01-01_x"})",
       "Tanggal lunas tidak valid: 2024-01-01_x"},
      {R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS","tgl_lunas_mulai":"2024-02-01",
           "tgl_lunas_selesai":"2024-01-31"})",
       "Tanggal lunas mulai tidak boleh setelah tanggal lunas selesai"},
      {R"({"tahun":"2024","bulan":"3","jenis_pelaporan":0})", "Payload JSON tidak valid"},
      {R"({"tahun":"2024","bulan":"3","force":"true"})", "Payload JSON tidak valid"},
      {"[1]", "Payload JSON tidak valid"},
      {"", "Payload JSON tidak valid"},
  };
  // clang-format on
  int64_t before = Scalar("SELECT COUNT(*) FROM status_pelaporan");
  // The body is streamed into each failure message because the loop shares its assertions; without
  // it a failure would not say which case broke.
  for (const auto& c : cases) {
    auto r = Post("/create-laporan", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.Json(), (json{{"responseCode", "99"}, {"responseMessage", c.message}})) << c.body;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan"), before);
  // Counts tables for 2024 other than the fixture's January report. The underscores are escaped
  // because a bare underscore in LIKE matches any character: unescaped, the exclusion would also
  // cover a name starting 20240110_ and hide a paid-off table created by mistake.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Pelaporan() +
                   "' AND TABLE_NAME LIKE '2024%' AND TABLE_NAME NOT LIKE '202401\\_0\\_%'"),
            0);
}

// Walks one paid-off report through warning, forced replacement and the single-date form. The
// steps depend on each other: the first report is what the second request overlaps, and the forced
// one is what later checks read.
TEST_F(SlikHttp, PaidOffReportWarnsOfOverlapAndReplacesOnForce) {
  auto first = Post("/create-laporan", R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS",
      "tgl_lunas_mulai":"2024-01-15","tgl_lunas_selesai":"2024-02-15"})")
                   .Json();
  ASSERT_EQ(first["responseCode"], "00") << first.dump();
  // With both dates given, the prefix comes from the date range rather than from tahun and bulan:
  // 2024-01-15 and 2024-02-15 become 20240115_20240215_LUNAS.
  EXPECT_EQ(first["responseData"]["prefix_table"], "20240115_20240215_LUNAS");
  int64_t old_id = first["responseData"]["id"];
  ASSERT_EQ(Tables("20240115_20240215_LUNAS").size(), 9u);

  // The closing brace is left off so that the same request can be sent twice, first ended as it is
  // and then with the force flag appended.
  const std::string req = R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS",
      "tgl_lunas_mulai":"2024-01-01","tgl_lunas_selesai":"2024-01-31")";
  auto warn = Post("/create-laporan", req + "}");
  // An overlap is a question to the caller, not a failure, so the status is 200 with code 01. Here
  // 1 to 31 January meets 15 January to 15 February on the days from 15 to 31 January, and the
  // reply lists the report in the way with its id and dates.
  EXPECT_EQ(warn.status, 200);
  EXPECT_EQ(warn.Json(), (json{{"responseCode", "01"},
                               {"responseMessage", "OVERLAP_WARNING"},
                               {"overlapping", json::array({json{{"id", old_id},
                                                                 {"prefix_table", "20240115_20240215_LUNAS"},
                                                                 {"tgl_mulai", "2024-01-15"},
                                                                 {"tgl_akhir", "2024-02-15"}}})}}));
  // The warning must come before any table is created; otherwise a caller who decides not to force
  // would leave a set of tables behind.
  EXPECT_TRUE(Tables("20240101_20240131_LUNAS").empty());

  // Ranges that only touch overlap too.
  auto touch = Post("/create-laporan", R"({"tahun":"2024","bulan":"2","kode_laporan":"SLIK_LUNAS",
      "tgl_lunas_mulai":"2024-02-15","tgl_lunas_selesai":"2024-02-20"})")
                   .Json();
  // The range starts on 2024-02-15, the very day the existing one ends, so both ends count as
  // inside the range. The request is for bulan 2 while the existing report was made for bulan 1,
  // so the dates decide the overlap, not the month.
  EXPECT_EQ(touch["responseCode"], "01");

  auto forced = Post("/create-laporan", req + R"(,"force":true})").Json();
  ASSERT_EQ(forced["responseCode"], "00") << forced.dump();
  EXPECT_EQ(forced["responseData"]["prefix_table"], "20240101_20240131_LUNAS");
  EXPECT_EQ(forced["responseData"]["nama_laporan"], "PELAPORAN SLIK LUNAS (2024-01-01 s.d 2024-01-31)");
  EXPECT_EQ(forced["responseData"]["kode_laporan"], "SLIK_LUNAS");
  // Forcing does more than add the new report: the overlapping one loses its tables here and its
  // status row in both databases in the checks below. A row left in either database would point at
  // tables that no longer exist.
  EXPECT_TRUE(Tables("20240115_20240215_LUNAS").empty());
  EXPECT_EQ(Tables("20240101_20240131_LUNAS"), Prefixed("20240101_20240131_LUNAS"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE id = " + std::to_string(old_id)), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `" + Pelaporan() + "`.status_pelaporan WHERE id = " + std::to_string(old_id)),
            0);
  // Send flags reach a paid-off report's tables.
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO " + Table("20240101_20240131_LUNAS", "slik_f01") + " (no_rekening) VALUES ('L1')"));
  EXPECT_EQ(Post("/update-status-kirim-all", R"({"prefixTable":"20240101_20240131_LUNAS","statusKirim":0})")
                .Json()["responseCode"],
            "00");
  EXPECT_EQ(Scalar("SELECT status_kirim FROM " + Table("20240101_20240131_LUNAS", "slik_f01")), 0);
  // The end date is formatted in SQL so that the comparison does not depend on how the column's
  // value is turned into text.
  EXPECT_EQ(Text("SELECT DATE_FORMAT(tgl_lunas_selesai, '%Y-%m-%d') FROM status_pelaporan WHERE prefix_table = "
                 "'20240101_20240131_LUNAS'"),
            "2024-01-31");

  // Only the first date: its own prefix, no overlap check; the same again is refused.
  auto single = Post("/create-laporan", R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS",
      "tgl_lunas_mulai":"2024-01-10"})")
                    .Json();
  // 10 January lies inside the forced report's range of 1 to 31 January, yet the create goes
  // through without a warning.
  EXPECT_EQ(single["responseData"]["prefix_table"], "20240110_LUNAS");
  auto twice = Post("/create-laporan", R"({"tahun":"2024","bulan":"1","kode_laporan":"SLIK_LUNAS",
      "tgl_lunas_mulai":"2024-01-10"})")
                   .Json();
  EXPECT_EQ(twice["responseCode"], "99");
  // The refused repeat must leave the existing set of nine whole, neither dropped nor partly
  // rebuilt.
  EXPECT_EQ(Tables("20240110_LUNAS").size(), 9u);
}

// Two reports share the prefix 202312_0 here, so a prefix alone does not say which report owns a
// table. Delete and status change must go by the report's code and by the table's name as well.
TEST_F(SlikHttp, DeleteAndStatusActOnlyOnSlikReports) {
  // A LAPBUL report with the same prefix as the December SLIK report.
  ASSERT_TRUE(dbs->main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table, status_lapor) VALUES "
      "('LAPBUL', 'Pelaporan Rutin Desember 2023', '202312', '202312_0', 'Draft')"));
  int64_t lapbul = Scalar("SELECT id FROM status_pelaporan WHERE kode_laporan = 'LAPBUL'");
  ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + Table("202312_0", "lbi_2018_01") + " (id INT)"));
  // A SLIK table outside the nine in kNine. It has to disappear with the SLIK report, so delete
  // cannot simply walk the fixed list of nine.
  ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + Table("202312_0", "slik_nomi") + " (id INT)"));

  // The id is sent once as a number and once as a string, so both forms get as far as the lookup.
  // An id that exists but belongs to another kind of report gets the same answer as one that does
  // not exist.
  for (const auto& [path, body] :
       {std::pair{"/delete-laporan", json{{"id", lapbul}}},
        std::pair{"/update-status-laporan", json{{"id", std::to_string(lapbul)}, {"status_lapor", "Sudah Lapor"}}}}) {
    auto r = Post(path, body.dump());
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.Json(), (json{{"responseCode", "01"}, {"responseMessage", "Laporan tidak ditemukan"}})) << path;
  }
  EXPECT_EQ(Text("SELECT status_lapor FROM status_pelaporan WHERE id = " + std::to_string(lapbul)), "Draft");
  EXPECT_EQ(Tables("202312_0").size(), 11u);  // nine SLIK tables, a working table, LAPBUL's table

  int64_t jan = IdOf("202401_0");
  auto st = Post("/update-status-laporan", json{{"id", jan}, {"status_lapor", "Sudah Lapor"}}.dump());
  EXPECT_EQ(st.Json(), (json{{"responseCode", "00"}, {"responseMessage", "Status laporan berhasil diperbarui"}}));
  EXPECT_EQ(Text("SELECT status_lapor FROM status_pelaporan WHERE id = " + std::to_string(jan)), "Sudah Lapor");

  // A fractional id is cut down to its whole part: an id of 1 sent as 1.9 still means 1. Rounding
  // would turn it into 2 and act on a different report.
  auto del = Post("/delete-laporan", json{{"id", IdOf("202312_0") + 0.9}}.dump());
  EXPECT_EQ(del.Json(), (json{{"responseCode", "00"}, {"responseMessage", "Laporan berhasil dihapus"}}));
  // Nine SLIK tables and the working table are gone; the LAPBUL table with the same prefix is the
  // one left of the eleven.
  EXPECT_EQ(Tables("202312_0"), std::vector<std::string>{"202312_0_lbi_2018_01"});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'SLIK'"), 1);

  struct Case {
    std::string body;
    int status;
    std::string code, message;
  };
  // A well-formed id with no report is a normal answer, status 200 with code 01, while an id that
  // is missing, null or not a number is a bad request, status 400 with code 99.
  const Case cases[] = {
      {R"({"id":99999})", 200, "01", "Laporan tidak ditemukan"},
      {R"({"id":"12a"})", 400, "99", "ID laporan wajib disertakan"},
      {R"({"id":null})", 400, "99", "ID laporan wajib disertakan"},
      {R"({})", 400, "99", "ID laporan wajib disertakan"},
      {"nope", 400, "99", "Payload JSON tidak valid"},
  };
  for (const auto& c : cases) {
    auto r = Post("/delete-laporan", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.Json(), (json{{"responseCode", c.code}, {"responseMessage", c.message}})) << c.body;
  }
  // What remains is January's SLIK report and the LAPBUL row, so none of the refused deletes
  // removed anything.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan"), 2);
}

// The calls build on each other: everything in January is set to 0, then slik_f01 alone back to 1.
// From there on the two tables hold different values, which lets the later checks notice a stray
// write of either value.
TEST_F(SlikHttp, SendFlags) {
  auto all = Post("/update-status-kirim-all", R"({"prefixTable":"202401_0","statusKirim":0})");
  EXPECT_EQ(all.Json(),
            (json{{"responseCode", "00"}, {"responseMessage", "Status kirim semua tabel berhasil diperbarui"}}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_f01") + " WHERE status_kirim = 0"), 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d01") + " WHERE status_kirim = 0"), 5);
  // December's rows still read 1, so setting all tables is limited to the report whose prefix was
  // given.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202312_0", "slik_f01") + " WHERE status_kirim = 1"), 4);

  // The key is sent in capitals on purpose: body keys are matched without regard to case.
  auto one = Post("/update-status-kirim-table", R"({"PREFIXTABLE":"202401_0","table":"slik_f01","statusKirim":1})");
  EXPECT_EQ(one.Json(), (json{{"responseCode", "00"}, {"responseMessage", "Status kirim tabel berhasil diperbarui"}}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_f01") + " WHERE status_kirim = 1"), 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d01") + " WHERE status_kirim = 0"), 5);

  // Names that are not SLIK tables of a registered report run nothing, and the route says so.
  for (const char* body : {R"({"prefixTable":"202401_0","table":"status_pelaporan","statusKirim":7})",
                           R"({"prefixTable":"202401_0","table":"slik_d01` SET x=1 #","statusKirim":7})",
                           R"({"prefixTable":"209901_0","table":"slik_f01","statusKirim":7})"}) {
    // The value 7 is used nowhere else in this test, so if one of these requests did write to
    // slik_d01, its count of rows with status 0 would fall below 5.
    auto r = Post("/update-status-kirim-table", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.Json()["responseCode"], "99") << body;
  }
  auto unregistered = Post("/update-status-kirim-all", R"({"prefixTable":"209901_0","statusKirim":7})");
  EXPECT_EQ(unregistered.status, 400);
  EXPECT_EQ(unregistered.Json(),
            (json{{"responseCode", "99"}, {"responseMessage", "prefix laporan 209901_0 tidak terdaftar"}}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d01") + " WHERE status_kirim = 0"), 5);

  struct Case {
    std::string path, body, message;
  };
  // clang-format off
  const Case cases[] = {
      {"/update-status-kirim-all", R"({"prefixTable":"202401_0","statusKirim":"1"})",
       "statusKirim harus berupa angka bulat"},
      {"/update-status-kirim-all", R"({"prefixTable":"202401_0","statusKirim":"abc"})",
       "statusKirim harus berupa angka bulat"},
      {"/update-status-kirim-all", R"({"prefixTable":"202401_0","statusKirim":1.5})",
       "statusKirim harus berupa angka bulat"},
      {"/update-status-kirim-table", R"({"prefixTable":"202401_0","table":"slik_d01","statusKirim":true})",
       "statusKirim harus berupa angka bulat"},
      {"/update-status-kirim-all", R"({"prefixTable":5,"statusKirim":1})", "prefixTable wajib disertakan"},
      {"/update-status-kirim-all", R"({"statusKirim":1})", "prefixTable wajib disertakan"},
      {"/update-status-kirim-table", R"({"prefixTable":"202401_0","statusKirim":1})",
       "prefixTable dan table wajib disertakan"},
      {"/update-status-kirim-table", "{", "Payload JSON tidak valid"},
      // Without the status every row would read "do not send".
      {"/update-status-kirim-all", R"({"prefixTable":"202401_0"})", "statusKirim wajib disertakan"},
      {"/update-status-kirim-all", R"({"prefixTable":"202401_0","status_kirim":1})", "statusKirim wajib disertakan"},
      {"/update-status-kirim-all", R"({"prefixTable":"202401_0","statusKirim":null})", "statusKirim wajib disertakan"},
      {"/update-status-kirim-table", R"({"prefixTable":"202401_0","table":"slik_d01"})",
       "statusKirim wajib disertakan"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The status must be a JSON whole number: "1" as a string, 1.5 and true are all refused.
    // Matching keys without regard to case does not stretch to status_kirim, whose underscore
    // makes it a different key, so it counts as missing.
    auto r = Post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.Json(), (json{{"responseCode", "99"}, {"responseMessage", c.message}})) << c.body;
  }
  // slik_f01 stands at 1 and slik_d01 at 0, so a refused request that still wrote 0 or 1 to the
  // whole report would change one of these two counts.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_f01") + " WHERE status_kirim = 1"), 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "slik_d01") + " WHERE status_kirim = 0"), 5);
}

// Creating a report also tidies older rows: SLIK names that lack a month name are rewritten from
// the row's periode. The test also covers databases that still have the prefix_tabel column, which
// must be filled on create and honoured on delete.
TEST_F(SlikHttp, CreateRenamesOldMonthlyNamesAndKeepsTheLegacyPrefixColumn) {
  ASSERT_TRUE(dbs->main->Exec("ALTER TABLE status_pelaporan ADD COLUMN prefix_tabel VARCHAR(100) DEFAULT NULL"));
  // Three rows for three outcomes: a name with a doubled space and a bare period, a name with no
  // period at all, and a LAPBUL row whose name looks the same but must be left alone.
  ASSERT_TRUE(dbs->main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table, prefix_tabel) VALUES "
      "('SLIK', 'PELAPORAN SLIK  202311', '202311', NULL, '202311_0'), ('SLIK', 'PELAPORAN SLIK', '202310', NULL, NULL), "
      "('LAPBUL', 'PELAPORAN SLIK 202309', '202309', '202309_0', NULL)"));
  // April is created only to set off the renaming; the rows checked below belong to other periods.
  auto r = Post("/create-laporan", R"({"tahun":"2024","bulan":"4"})").Json();
  ASSERT_EQ(r["responseCode"], "00") << r.dump();
  EXPECT_EQ(Text("SELECT prefix_tabel FROM status_pelaporan WHERE prefix_table = '202404_0'"), "202404_0");
  // The new name comes from periode, not from the old text: 202311 gives NOVEMBER 2023, and the
  // row for 202310 gets its month although its old name held no period.
  EXPECT_EQ(Text("SELECT nama_laporan FROM status_pelaporan WHERE periode = '202311'"), "PELAPORAN SLIK NOVEMBER 2023");
  EXPECT_EQ(Text("SELECT nama_laporan FROM status_pelaporan WHERE periode = '202310'"), "PELAPORAN SLIK OKTOBER 2023");
  EXPECT_EQ(Text("SELECT nama_laporan FROM status_pelaporan WHERE periode = '202309'"), "PELAPORAN SLIK 202309");

  // A report known only by its legacy prefix loses its tables on delete.
  ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + Table("202311_0", "slik_f01") + " (id INT)"));
  int64_t nov = Scalar("SELECT id FROM status_pelaporan WHERE periode = '202311'");
  EXPECT_EQ(Post("/delete-laporan", nlohmann::json{{"id", nov}}.dump()).Json()["responseCode"], "00");
  // This row's prefix_table is NULL, so the delete had to fall back to prefix_tabel to find
  // 202311_0. Without that the row would go and its tables would stay.
  EXPECT_TRUE(Tables("202311_0").empty());
}

// Plain TEST without the fixture: these helpers work on names alone, which is why the context can
// carry a null connection.
TEST(SlikNames, ResolveTableRefAndKeyMap) {
  service::report::DbContext ctx{nullptr, "bpr_db", "bpr_db_pelaporan"};
  struct Case {
    std::string periode, prefix, table, schema, name;
  };
  // A given prefix wins over the period. Without one, a date is cut to year and month, so
  // 2024-01-31 gives 202401_0, and a bare 2024 is used as it stands. With neither, the plain table
  // name in the main schema is used.
  const Case cases[] = {
      {"2024-01-31", "", "slik_f01", "bpr_db_pelaporan", "202401_0_slik_f01"},
      {"2024", "", "slik_a01", "bpr_db_pelaporan", "2024_0_slik_a01"},
      {"", "", "slik_keuangan", "bpr_db", "slik_keuangan"},
      {"202401", "20240101_20240131_LUNAS", "slik_f01", "bpr_db_pelaporan", "20240101_20240131_LUNAS_slik_f01"},
  };
  for (const auto& c : cases) {
    auto t = service::slik::ResolveTableRef(ctx, c.periode, c.prefix, c.table);
    EXPECT_EQ(t.schema, c.schema) << c.periode << c.prefix;
    EXPECT_EQ(t.table, c.name) << c.periode << c.prefix;
  }
  const auto* f02 = service::slik::FindSegment("f02");
  // ASSERT rather than EXPECT, because the next lines dereference the pointer and a null one would
  // crash the whole test program.
  ASSERT_NE(f02, nullptr);
  EXPECT_EQ(f02->Table, "slik_f02");
  // The key has two columns, so code that looks up or updates an f02 row by no_rekening alone may
  // hit more than one row.
  EXPECT_EQ(f02->PKs, (std::vector<std::string>{"no_rekening", "sequence_joint_account"}));
  // Eleven segments have keys, while a report is created with nine tables, so the two lists cannot
  // stand in for each other.
  EXPECT_EQ(service::slik::SegmentKeyMap().size(), 11u);
  // Segment lookup is case-sensitive, unlike the request keys and the duplikasi_data flag.
  EXPECT_EQ(service::slik::FindSegment("F02"), nullptr);
  for (const char* p : {"202401_0", "20240101_20240131_LUNAS", "20240101_LUNAS", "202401_LUNAS"})
    EXPECT_TRUE(service::slik::PrefixWellFormed(p)) << p;
  // The whole string has to match: a trailing backtick or extra suffix is enough to refuse it.
  // 2024_0 is refused here although ResolveTableRef builds that very prefix from the period 2024,
  // so a resolved name is not proof of a well-formed prefix.
  for (const char* p : {"202401_1", "2024_0", "202401_0`", "20240101_20240131_LUNAS_x", ""})
    EXPECT_FALSE(service::slik::PrefixWellFormed(p)) << p;
}

TEST(SlikHandlerJson, WriteJSONEscapesAndEndsWithALineFeed) {
  http::Response res;
  http::slik::WriteJSON(res, 500, nlohmann::ordered_json{{"error", "a & b <c>"}});
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  EXPECT_EQ(res.body, "{\"error\":\"a \\u0026 b \\u003cc\\u003e\"}\n");
}

}  // namespace
}  // namespace tarvik::testsupport
