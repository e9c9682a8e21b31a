// SLIK summaries, history search and account registers over HTTP on the demo bank.
#include <gtest/gtest.h>

#include "tests/internal/delivery/http/slik/slik_fixture.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

TEST_F(SlikHttp, ResumeSumsTheReportByCondition) {
  struct Case {
    std::string query;
    json want;
  };
  // clang-format off
  const Case cases[] = {
      {"?prefixTable=202401_0",
       {{"baki_debet", 1600000}, {"jumlah_aktif", 2}, {"nominal_lunas", 0}, {"jumlah_lunas", 1},
        {"nominal_debius", 1800000}, {"jumlah_debius", 1}}},
      {"?prefixTable=202401_0&kodeKantor=ALL",
       {{"baki_debet", 1600000}, {"jumlah_aktif", 2}, {"nominal_lunas", 0}, {"jumlah_lunas", 1},
        {"nominal_debius", 1800000}, {"jumlah_debius", 1}}},
      {"?prefixTable=202401_0&kodeKantor=002",
       {{"baki_debet", 700000}, {"jumlah_aktif", 1}, {"nominal_lunas", 0}, {"jumlah_lunas", 1},
        {"nominal_debius", 0}, {"jumlah_debius", 0}}},
      {"?prefixTable=202312_0&kodeKantor=000",
       {{"baki_debet", 0}, {"jumlah_aktif", 0}, {"nominal_lunas", 0}, {"jumlah_lunas", 0},
        {"nominal_debius", 0}, {"jumlah_debius", 0}}},
      // No such report, or a prefix that is not one: zeros.
      {"?prefixTable=202402_0",
       {{"baki_debet", 0}, {"jumlah_aktif", 0}, {"nominal_lunas", 0}, {"jumlah_lunas", 0},
        {"nominal_debius", 0}, {"jumlah_debius", 0}}},
      {"?prefixTable=202401_0%60",
       {{"baki_debet", 0}, {"jumlah_aktif", 0}, {"nominal_lunas", 0}, {"jumlah_lunas", 0},
        {"nominal_debius", 0}, {"jumlah_debius", 0}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Get("/resume" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.Json(),
              (json{{"responseCode", "00"}, {"responseMessage", "Berhasil mengambil resume"}, {"Response", c.want}}))
        << c.query;
  }
}

TEST_F(SlikHttp, ResumeCoreReadsTheMonthEnd) {
  // The demo bank has kredit_history: the second generation, exact dates only.
  struct Case {
    std::string query;
    json want;
  };
  // clang-format off
  const Case gen2[] = {
      {"?periode=202312", {{"kredit", 4250000}}},
      {"?periode=2023-12-31", {{"kredit", 4250000}}},
      {"?periode=202312&kodeKantor=002", {{"kredit", 1250000}}},
      {"?periode=202401&kodeKantor=all", {{"kredit", 3400000}}},
      {"?periode=202401&kodeKantor=000", {{"kredit", 3400000}}},
      {"?periode=202402", {{"kredit", 0}}},  // no history rows that day
      {"?periode=2024", {{"kredit", 0}}},
      {"?periode=202413", {{"kredit", 0}}},
  };
  // clang-format on
  for (const auto& c : gen2) EXPECT_EQ(Get("/resume-core" + c.query).Json(), c.want) << c.query;

  // First generation, snapshots in the "_re" database.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE kredit_history"));
  params->values["LBI_METODE_PERHITUNGAN"] = "re folder";
  ASSERT_TRUE(dbs->main->Exec("UPDATE `" + dbs->main_name + "_re`.kredit_240131 SET baki_debet = baki_debet * 2"));
  EXPECT_EQ(Get("/resume-core?periode=202401").Json(), (json{{"kredit", 6800000}}));
  EXPECT_EQ(Get("/resume-core?periode=20231231&kodeKantor=002").Json(), (json{{"kredit", 1250000}}));
  // Without a readable month-end source the figure is today's balances, never an error.
  ASSERT_TRUE(dbs->main->Exec("UPDATE kredit SET baki_debet = IF(no_rekening = 'SLK004', 700000, 0)"));
  const Case live[] = {
      {"?periode=202402", {{"kredit", 700000}}},
      {"?periode=202402&kodeKantor=002", {{"kredit", 700000}}},
      {"?periode=202402&kodeKantor=001", {{"kredit", 0}}},
  };
  for (const auto& c : live) {
    auto r = Get("/resume-core" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.Json(), c.want) << c.query;
  }
  ASSERT_TRUE(dbs->main->Exec("ALTER TABLE `" + dbs->main_name + "_re`.kredit_240131 DROP COLUMN baki_debet"));
  EXPECT_EQ(Get("/resume-core?periode=202401").Json(), (json{{"kredit", 700000}}));
  // A second-generation installation without its history table likewise.
  params->values["LBI_VARIAN_PQA"] = "PQA Gen 2";
  EXPECT_EQ(Get("/resume-core?periode=202401").Json(), (json{{"kredit", 700000}}));
}

// The report's active balance against the core's month end, account by
// account: each cause the report has for leaving a balance out, and the rest.
TEST_F(SlikHttp, ResumeDifferenceIsExplainedByCause) {
  auto& db = *dbs->main;
  ASSERT_TRUE(
      db.Exec("ALTER TABLE kredit ADD COLUMN IF NOT EXISTS kode_chanelling VARCHAR(5), ADD COLUMN IF NOT "
              "EXISTS no_rekening_slik VARCHAR(30)"));
  ASSERT_TRUE(db.Exec("DELETE FROM kredit_history WHERE tanggal = '2024-01-31'"));
  ASSERT_TRUE(db.Exec("DELETE FROM " + Table("202401_0", "slik_f01")));
  ASSERT_TRUE(db.Exec("DELETE FROM " + Table("202401_0", "slik_f06")));
  // clang-format off
  struct Loan { const char* rek; const char* chan; int64_t core; };
  const Loan loans[] = {
      {"X1", "", 1000000},    // reported as it stands
      {"X2", "123", 500000},  // channelling, which the bank's setting leaves out
      {"X3", "", 300000},     // in F06
      {"X4", "", 200000},     // paid off
      {"X5", "000", 150000},  // written off
      {"X6", "", 100000},     // charged off
      {"X7", "", 50000},      // not in the report at all
      {"X8", "", 10000},      // reported with another balance
  };
  // clang-format on
  for (const auto& l : loans) {
    ASSERT_TRUE(
        db.Exec("INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, kode_chanelling) VALUES (?, 'C101', "
                "'001', ?)",
                l.rek, l.chan));
    ASSERT_TRUE(db.Exec("INSERT INTO kredit_history (no_rekening, tanggal, baki_debet) VALUES (?, '2024-01-31', ?)",
                        l.rek, l.core));
  }
  // X1 is reported under the regulator's account number the bank keeps, cleaned as the computation writes it.
  ASSERT_TRUE(db.Exec("UPDATE kredit SET no_rekening_slik = 'X-1/S' WHERE no_rekening = 'X1'"));
  ASSERT_TRUE(db.Exec("INSERT INTO " + Table("202401_0", "slik_f01") +
                      " (no_rekening, cif, kode_kondisi, baki_debet, kode_kantor_cabang) VALUES "
                      "('X1S', 'C101', '00', 1000000, '001'), ('x4 ', 'C101', '02', 0, '001'), "
                      "('X5', 'C101', '03', 150000, '001'), ('X6', 'C101', '04', 0, '001'), "
                      "('X8', 'C101', '00', 12500, '001')"));
  ASSERT_TRUE(db.Exec("INSERT INTO " + Table("202401_0", "slik_f06") + " (no_rekening, cif) VALUES ('X3', 'C101')"));

  auto r = Get("/resume-selisih?periode=202401&prefixTable=202401_0");
  ASSERT_EQ(r.status, 200) << r.body;
  // Each cause names its accounts, the unexplained ones above all.
  const json causes = json::array({
      {{"kode", "setelan"},
       {"keterangan", "Kredit channelling tidak dilaporkan menurut setelan bank"},
       {"rekening", 1},
       {"nominal", -500000},
       {"contoh", {"X2"}}},
      {{"kode", "f06"}, {"keterangan", "Dilaporkan di segmen F06"}, {"rekening", 1}, {"nominal", -300000}, {"contoh", {"X3"}}},
      {{"kode", "lunas"}, {"keterangan", "Lunas (kondisi 02)"}, {"rekening", 1}, {"nominal", -200000}, {"contoh", {"X4"}}},
      {{"kode", "hapus_buku"}, {"keterangan", "Hapus buku (kondisi 03)"}, {"rekening", 1}, {"nominal", -150000}, {"contoh", {"X5"}}},
      {{"kode", "hapus_tagih"}, {"keterangan", "Hapus tagih (kondisi 04)"}, {"rekening", 1}, {"nominal", -100000}, {"contoh", {"X6"}}},
      {{"kode", "tidak_dijelaskan"}, {"keterangan", "Tidak dijelaskan"}, {"rekening", 2}, {"nominal", -47500}, {"contoh", {"X7", "X8"}}},
  });
  EXPECT_EQ(
      r.Json(),
      (json{{"laporan", 1012500}, {"core", 2310000}, {"selisih", -1297500}, {"sesuai", false}, {"sebab", causes}}));
  // The two figures of the summary are the ones explained.
  EXPECT_EQ(Get("/resume-core?periode=202401").Json()["kredit"], 2310000);
  EXPECT_EQ(Get("/resume?prefixTable=202401_0").Json()["Response"]["baki_debet"], 1012500);

  // Once the rest is gone every rupiah has its cause: the two agree.
  ASSERT_TRUE(db.Exec("DELETE FROM kredit_history WHERE no_rekening IN ('X7', 'X8')"));
  ASSERT_TRUE(db.Exec("DELETE FROM " + Table("202401_0", "slik_f01") + " WHERE no_rekening = 'X8'"));
  auto agreed = Get("/resume-selisih?periode=202401&prefixTable=202401_0").Json();
  EXPECT_EQ(agreed["sesuai"], true) << agreed.dump();
  EXPECT_EQ(agreed["selisih"], -1250000);
  // A bank that reports its channelling loans has no such cause: that loan is unexplained.
  params->values["APP_SLIK_SETTING_KREDIT_CHANELLING_DILAPORKAN"] = "YA";
  auto reported = Get("/resume-selisih?periode=202401&prefixTable=202401_0").Json();
  EXPECT_EQ(reported["sesuai"], false);
  EXPECT_EQ(
      reported["sebab"].back(),
      (json{{"kode", "tidak_dijelaskan"},
            {"keterangan", "Tidak dijelaskan"},
            {"rekening", 1},
            {"nominal", -500000},
            {"contoh", {"X2"}}}));
  // Another office's figures hold none of these loans.
  EXPECT_EQ(Get("/resume-selisih?periode=202401&prefixTable=202401_0&kodeKantor=002").Json()["sebab"], json::array());
  for (const char* bad : {"?periode=202401&prefixTable=202402_0", "?periode=2024&prefixTable=202401_0"})
    EXPECT_EQ(Get(std::string("/resume-selisih") + bad).status, 400) << bad;
}

TEST_F(SlikHttp, HistoryListsNewestPeriodFirst) {
  ASSERT_EQ(Post("/create-laporan", R"({"tahun":"2024","bulan":"3"})").Json()["responseCode"], "00");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202403_0", "slik_f01") +
                              " (no_rekening, cif, kode_kondisi, baki_debet) VALUES ('SLK001', 'C101', '00', 800000)"));
  // A working table of the computation and a paid-off report's table.
  ASSERT_TRUE(
      dbs->main->Exec("CREATE TABLE " + Table("202401_0", "slik_f01_temp") + " LIKE " + Table("202401_0", "slik_f01")));
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO " + Table("202401_0", "slik_f01_temp") + " (no_rekening) VALUES ('SLK001')"));
  // A computation's work copy, the result it is replacing, and a name that the
  // pattern's `_` taken as a wildcard would let in are no reports.
  for (const std::string& t : {Table("202401_0", "slik_f01__work"), Table("202401_0", "slik_f01__old"),
                               database::Qualified(Pelaporan(), "202401x0xslik_f01")}) {
    ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + t + " LIKE " + Table("202401_0", "slik_f01")));
    ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + t + " (no_rekening) VALUES ('SLK001')"));
  }

  auto r = Get("/history?segmen=F01&no_rekening=SLK001&cif=C102");
  ASSERT_EQ(r.status, 200);
  auto j = r.Json();
  EXPECT_EQ(j["success"], true);
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["count"], 3);
  EXPECT_EQ(j["tables_checked"], 3);
  ASSERT_EQ(j["rows"].size(), 3u);
  std::vector<std::string> sources;
  for (const auto& row : j["rows"]) {
    sources.push_back(row["sumber_tabel"]);
    EXPECT_EQ(row["no_rekening"], "SLK001");
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"202403_0_slik_f01", "202401_0_slik_f01", "202312_0_slik_f01"}));
  EXPECT_EQ(j["rows"][0]["baki_debet"], "800000.00");

  // Without a segment the working table counts too.
  EXPECT_EQ(Get("/history?no_rekening=SLK001").Json()["total"], 4);
  // F01 has no nik column: nothing found, every F01 table checked.
  auto nik = Get("/history?segmen=f01&nik=3404010101800001").Json();
  EXPECT_EQ(nik, (json{{"success", true}, {"total", 0}, {"count", 0}, {"tables_checked", 3}, {"rows", json::array()}}));
  EXPECT_EQ(Get("/history?segmen=d01&nik=3404010101800001").Json()["total"], 2);
  // The value is bound, never written into the statement.
  EXPECT_EQ(Get("/history?segmen=f01&no_rekening=x%27%20OR%20%271%27=%271").Json()["total"], 0);

  EXPECT_EQ(Get("/history?segmen=zz&cif=C101").Json(), (json{{"success", true},
                                                             {"total", 0},
                                                             {"count", 0},
                                                             {"rows", json::array()},
                                                             {"message", "Tidak ada data ditemukan di tabel SLIK"}}));
  auto none = Get("/history?segmen=f01");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.Json(), (json{{"error", "Minimal satu field pencarian harus diisi (no_rekening, cif atau nik)"}}));
}

TEST_F(SlikHttp, AccountRegisters) {
  auto list = [&](const std::string& path) {
    std::map<std::string, int64_t> out;
    auto j = Get(path).Json();
    EXPECT_EQ(j["responseCode"], "00");
    for (const auto& e : j["data"]) out[e["no_rekening"]] = e["is_registered"];
    return out;
  };
  using M = std::map<std::string, int64_t>;
  EXPECT_EQ(list("/debius-registered"), (M{{"SLK002", 1}, {"SLK004", 1}}));
  EXPECT_EQ(list("/hapus-tagih-registered"), (M{{"SLK003", 1}, {"SLK004", 1}}));

  auto first = Get("/debius-registered").Json()["data"][0];
  EXPECT_EQ(first, (json{{"no_rekening", "SLK002"},
                         {"nama_nasabah", "BUDI SANTOSO"},
                         {"jml_pinjaman", 2500000},
                         {"tgl_realisasi", "2022-03-01"},
                         {"is_registered", 1}}));

  auto saved = Post("/debius-registered", R"({"registered":["SLK004"," ","SLK002"],"unregistered":["SLK002"]})");
  EXPECT_EQ(saved.Json(), (json{{"responseCode", "00"}, {"message", "Berhasil menyimpan pendaftaran Debius"}}));
  EXPECT_EQ(list("/debius-registered"), (M{{"SLK002", 0}, {"SLK004", 1}}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `" + Pelaporan() + "`.slik_debius_registered"), 2);
  EXPECT_EQ(list("/hapus-tagih-registered"), (M{{"SLK003", 1}, {"SLK004", 1}}));

  auto ht = Post("/hapus-tagih-registered", R"({"unregistered":["SLK003"]})");
  EXPECT_EQ(ht.Json(), (json{{"responseCode", "00"}, {"message", "Berhasil menyimpan pendaftaran Hapus Tagih"}}));
  EXPECT_EQ(list("/hapus-tagih-registered"), (M{{"SLK003", 0}, {"SLK004", 1}}));

  for (const char* body : {"nope", R"({"registered":"SLK002"})", R"({"registered":[1]})"}) {
    auto bad = Post("/debius-registered", body);
    EXPECT_EQ(bad.status, 400) << body;
    EXPECT_EQ(bad.Json(), (json{{"responseCode", "99"}, {"error", "Payload JSON tidak valid"}})) << body;
  }

  // A save the database did not take is no success.
  auto down = database::DB::Open(*ServerOptions());
  ASSERT_TRUE(down);
  (*down)->Close();
  ctx->SetDB(*down);
  for (const char* path : {"/debius-registered", "/hapus-tagih-registered"}) {
    auto r = Post(path, R"({"registered":["SLK003"]})");
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_EQ(r.Json()["responseCode"], "99") << path;
    // Nor is a list the database did not give an empty one.
    auto l = Get(path);
    EXPECT_EQ(l.status, 500) << path;
    EXPECT_EQ(l.Json()["responseCode"], "99") << path;
    EXPECT_FALSE(l.Json().contains("data")) << path;
  }
  ctx->SetDB(dbs->main);
  EXPECT_EQ(list("/hapus-tagih-registered"), (M{{"SLK003", 0}, {"SLK004", 1}}));
}

TEST_F(SlikHttp, EveryRouteNeedsASession) {
  for (const auto& [m, p] :
       {std::pair{"GET", "/api/slik/history?cif=C101"}, std::pair{"POST", "/api/slik/create-laporan"},
        std::pair{"GET", "/api/slik/debius-registered"}}) {
    EXPECT_EQ(server->Request(m, p, m == std::string("POST") ? R"({"tahun":"2024","bulan":"5"})" : "").status, 401)
        << p;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE periode = '202405'"), 0);
}

}  // namespace
}  // namespace tarvik::testsupport
