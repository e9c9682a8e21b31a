// The SLIK segment grid and raw table routes over HTTP on the demo bank's
// February 2024 report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/slik_service.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "internal/service/report/table_access.h"
#include "tests/internal/delivery/http/slik/slik_feb_fixture.h"
#include "tests/support/client_leaves.h"
#include "tools/demobank/shapes.h"

namespace tarvik::testsupport {
namespace {

TEST_F(SlikFeb, GridPagesF01WithTheDebtorsName) {
  auto r = Get("/f01?prefixTable=202402_0&page=1&limit=50");
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["success"], true);
  EXPECT_EQ(j["table"], "slik_f01");
  EXPECT_EQ(j["periode"], "");
  EXPECT_EQ(j["total"], 120);
  EXPECT_EQ(j["count"], 50);
  EXPECT_EQ(j["page"], 1);
  EXPECT_EQ(j["limit"], 50);
  ASSERT_EQ(j["rows"].size(), 50u);
  EXPECT_EQ(j["rows"][0]["no_rekening"], "FEB0051");  // pages count from 0
  EXPECT_EQ(j["rows"][0]["nama_nasabah"], "DEBITUR 0051");
  EXPECT_EQ(j["rows"][0]["tanggal_mulai"], "2023-02-01");
  const auto& cols = j["columns"];
  EXPECT_EQ(cols[0], (json{{"name", "id"}, {"key", "id"}, {"type", "number"}, {"label", "ID"}}));
  EXPECT_EQ(cols[1]["label"], "DETAIL");
  EXPECT_EQ(cols[3]["name"], "cif");
  EXPECT_EQ(cols[4],
            (json{{"name", "nama_nasabah"}, {"key", "nama_nasabah"}, {"type", "string"}, {"label", "NAMA NASABAH"}}));
  EXPECT_EQ(cols.size(), 50u);

  // Names from D01, the customer by id, by the regulator's number, else "-".
  auto all = Get("/f01?prefixTable=202402_0&limit=500").Json()["rows"];
  std::map<std::string, std::string> names;
  for (const auto& row : all) names[row["cif"]] = row["nama_nasabah"];
  EXPECT_EQ(names["CF0100"], "DEBITUR 0100");
  EXPECT_EQ(names["CF0105"], "NASABAH 0105");
  EXPECT_EQ(names["CF0112"], "NASABAH 0112");
  EXPECT_EQ(names["CF0118"], "-");

  // A column header's sort, either way, then the segment's key.
  std::string highest;
  for (const auto& row : all) highest = std::max(highest, row["no_rekening"].get<std::string>());
  EXPECT_EQ(
      Get("/f01?prefixTable=202402_0&page=0&limit=1&sortBy=no_rekening&sortDir=DESC").Json()["rows"][0]["no_rekening"],
      highest);
  auto up = Get("/f01?prefixTable=202402_0&page=0&limit=2&sortBy=no_rekening").Json()["rows"];
  EXPECT_LT(up[0]["no_rekening"].get<std::string>(), up[1]["no_rekening"].get<std::string>());
  auto bad = Get("/f01?prefixTable=202402_0&page=0&limit=1&sortBy=nope");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.Json()["error"], "kolom urut tidak dikenal: nope");

  struct Case {
    std::string query;
    int64_t total;
  };
  const Case filters[] = {
      {"&nama_nasabah=NASABAH%20011", 6},     {"&NAMA_NASABAH=debitur%2000", 99}, {"&kode_kondisi=01", 8},
      {"&status_kirim=0&kode_kondisi=00", 8}, {"&no_rekening=%5E:FEB011", 10},
  };
  for (const auto& c : filters) {
    auto f = Get("/f01?prefixTable=202402_0&limit=5" + c.query).Json();
    EXPECT_EQ(f["total"], c.total) << c.query;
  }
  // The period names the routine report of its month.
  auto byPeriod = Get("/f01?periode=2024-02-29").Json();
  EXPECT_EQ(byPeriod["periode"], "2024-02-29");
  EXPECT_EQ(byPeriod["count"], 120);
  EXPECT_FALSE(byPeriod.contains("total"));
  EXPECT_FALSE(byPeriod.contains("limit"));
}

// SLIK writes a debtor's number cleaned (points, hyphens, slashes and blanks
// out, trimmed); the grid finds the customer behind the cleaned number. Two
// customers whose numbers clean alike are one debtor: the lower id names it.
TEST_F(SlikFeb, GridNamesDebtorsByTheNumberSlikWrites) {
  struct Customer {
    std::string id, cif_slik, nama;
  };
  // clang-format off
  const std::vector<Customer> customers = {
      {"GP.001", "", "TITIK"},
      {"GP002", "SLIK-GP-002", "STRIP"},
      {"GP/003", "", "GARIS MIRING"},
      {"GP 004", "", "SPASI"},
      {"GP005", "\tGP.0050 ", "TEPI"},
      {"GP-006", "", "KEMBAR PERTAMA"},
      {"GP.006", "", "KEMBAR KEDUA"},
      // One regulator's number held by two customers as written.
      {"GP008", "GP-SAMA", "SAMA KEDUA"},
      {"GP007", "GP-SAMA", "SAMA PERTAMA"},
  };
  // clang-format on
  for (const auto& c : customers)
    ASSERT_TRUE(dbs->main->Exec("INSERT INTO nasabah (nasabah_id, no_cif_slik, nama_nasabah) VALUES (?, ?, ?)", c.id,
                                c.cif_slik, c.nama));
  // The statement's cleaning is the report's.
  for (const auto& c : customers) {
    std::string key = service::slik::CleanCode(c.cif_slik);
    if (key.empty()) key = service::slik::CleanCode(c.id);
    EXPECT_EQ(
        Text("SELECT " + service::slik::CustomerKeySql("x") + " FROM nasabah x WHERE x.nasabah_id = '" + c.id + "'"),
        key)
        << c.id;
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"GP001", "TITIK"}, {"SLIKGP002", "STRIP"},      {"GP003", "GARIS MIRING"},
      {"GP004", "SPASI"}, {"GP0050", "TEPI"},          {"GP006", "KEMBAR PERTAMA"},
      {"GP999", "-"},     {"GP-SAMA", "SAMA PERTAMA"},
  };
  const std::string f01 = Table("202402_0", "slik_f01");
  auto ids = dbs->main->Query("SELECT id FROM " + f01 + " ORDER BY id LIMIT " + std::to_string(expected.size()));
  ASSERT_TRUE(ids && ids->size() == expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_TRUE(
        dbs->main->Exec("UPDATE " + f01 + " SET cif = ? WHERE id = ?", expected[i].first, ids->rows[i][0].AsInt()));

  auto all = Get("/f01?prefixTable=202402_0&limit=500").Json();
  std::map<std::string, std::string> names;
  for (const auto& row : all["rows"]) names[row["cif"]] = row["nama_nasabah"];
  for (const auto& [cif, nama] : expected) EXPECT_EQ(names[cif], nama) << cif;
  EXPECT_EQ(names["CF0100"], "DEBITUR 0100");
  // A row is shown once, whoever holds its number.
  EXPECT_EQ(all["total"], 120);
  EXPECT_EQ(all["rows"].size(), 120u);
  // Page by page as whole.
  for (int page = 0; page < 3; ++page) {
    auto part = Get("/f01?prefixTable=202402_0&limit=50&page=" + std::to_string(page)).Json();
    EXPECT_EQ(part["total"], 120);
    for (const auto& row : part["rows"]) EXPECT_EQ(row["nama_nasabah"], names[row["cif"]]) << row["cif"];
  }

  // The name filter finds them too.
  auto twins = Get("/f01?prefixTable=202402_0&limit=5&nama_nasabah=KEMBAR").Json();
  EXPECT_EQ(twins["total"], 1);
  ASSERT_EQ(twins["rows"].size(), 1u);
  EXPECT_EQ(twins["rows"][0]["cif"], "GP006");
  EXPECT_EQ(Get("/f01?prefixTable=202402_0&limit=5&nama_nasabah=GARIS").Json()["total"], 1);
}

// The name filter finds the debtors on their own tables first, then joins their
// rows only: the rows, their order and the total are those of every row that
// bears the name, on a core kept in utf8mb4 and in latin1. The name's value
// list counts the rows each name is shown on.
TEST_F(SlikFeb, GridNameFilterAndValuesOnEveryPathToTheName) {
  struct Customer {
    std::string id, cif_slik, nama;
  };
  // clang-format off
  const std::vector<Customer> customers = {
      {"NF01", "SLIK-C001", "REN\u00c9 BERSIH"},  // cleaned: SLIKC001
      {"NF-ID", "", "PEMILIK IDENTITAS"},          // by id
      {"NF02", "NFSLIK2", "NOMOR TERTULIS"},       // by the number as written
      {"NF.03", "", "SATU KEMBAR"},                // cleaned alike: the lower id names
      {"NF-03", "", "DUA KEMBAR"},
  };
  // clang-format on
  for (const auto& c : customers)
    ASSERT_TRUE(dbs->main->Exec("INSERT INTO nasabah (nasabah_id, no_cif_slik, nama_nasabah) VALUES (?, ?, ?)", c.id,
                                c.cif_slik, c.nama));
  const std::vector<std::string> cifs = {"SLIKC001", "NF-ID", "SLIKC001", "NFSLIK2", "NF03"};
  const std::string f01 = Table("202402_0", "slik_f01");
  auto ids = dbs->main->Query("SELECT id FROM " + f01 + " ORDER BY id LIMIT " + std::to_string(cifs.size()));
  ASSERT_TRUE(ids && ids->size() == cifs.size());
  for (size_t i = 0; i < cifs.size(); ++i)
    ASSERT_TRUE(dbs->main->Exec("UPDATE " + f01 + " SET cif = ? WHERE id = ?", cifs[i], ids->rows[i][0].AsInt()));

  struct Case {
    std::string filter;                 // as sent, encoded
    std::vector<std::string> expected;  // the rows' cif, in order
  };
  const std::vector<Case> cases = {
      {"BERSIH", {"SLIKC001", "SLIKC001"}},
      {"ren%C3%A9", {"SLIKC001", "SLIKC001"}},
      {"IDENTITAS", {"NF-ID"}},
      {"TERTULIS", {"NFSLIK2"}},
      {"DUA%20KEMBAR", {"NF03"}},
      {"SATU%20KEMBAR", {}},  // a customer who bears the name but names no row
      {"TIDAK%20ADA", {}},
  };
  for (bool latin1 : {false, true}) {
    SCOPED_TRACE(latin1 ? "latin1 core" : "utf8mb4 core");
    if (latin1) {
      ASSERT_TRUE(demobank::ConvertCoreToLatin1(*dbs->main, dbs->main_name));
      service::report::ForgetKeyCollations();
    }
    auto all = Get("/f01?prefixTable=202402_0&limit=500").Json();
    ASSERT_EQ(all["rows"].size(), 120u);
    std::map<int64_t, json> by_id;
    for (const auto& row : all["rows"]) by_id[row["id"].get<int64_t>()] = row;
    EXPECT_EQ(all["rows"][0]["nama_nasabah"], "REN\u00c9 BERSIH");
    for (const auto& c : cases) {
      auto r = Get("/f01?prefixTable=202402_0&limit=50&nama_nasabah=" + c.filter);
      ASSERT_EQ(r.status, 200) << c.filter << r.body;
      auto j = r.Json();
      EXPECT_EQ(j["total"], c.expected.size()) << c.filter;
      std::vector<std::string> got;
      for (const auto& row : j["rows"]) {
        got.push_back(row["cif"]);
        EXPECT_EQ(row, by_id[row["id"].get<int64_t>()]) << c.filter;
      }
      EXPECT_EQ(got, c.expected) << c.filter;
    }

    auto d = Get("/f01/distinct?prefixTable=202402_0&column=nama_nasabah");
    ASSERT_EQ(d.status, 200) << d.body;
    std::map<std::string, int64_t> shown, listed;
    for (const auto& row : all["rows"]) ++shown[row["nama_nasabah"]];
    const json values = d.Json()["values"];
    for (const auto& v : values) listed[v["value"]] = v["count"];
    EXPECT_EQ(listed, shown);
    EXPECT_EQ(listed["REN\u00c9 BERSIH"], 2);
  }
}

// A name borne by more customers than the filter binds keys for is matched
// inside the read: the same rows, order and total as when the keys were bound,
// on every path to the name (padded and blank-led numbers, one number held
// twice, numbers cleaned alike, several rows of one debtor, D01's name) and on
// a core kept in utf8mb4 and in latin1.
TEST_F(SlikFeb, GridBroadNameFilterAnswersTheRowsOfTheBoundKeys) {
  struct Customer {
    std::string id, cif_slik, nama;
  };
  // clang-format off
  const std::vector<Customer> customers = {
      {"LS-ID", "", "LUASAN IDENTITAS"},      // by id, also with blanks after it
      {"LS02", "LSNOMOR2", "LUASAN NOMOR"},   // by the number as written
      {"LS03", "LS-C.003", "LUASAN BERSIH"},  // cleaned: LSC003, two rows
      {" LS04", "", "LUASAN TEPI"},           // by id as written, and cleaned: LS04
      {"LS06", "LS-SAMA", "BUKAN SAMA"},      // one number held twice: the lower id names
      {"LS07", "LS-SAMA", "LUASAN SAMA"},
      {"LS-08", "", "BUKAN KEMBAR"},          // cleaned alike: the lower id names
      {"LS.08", "", "LUASAN KEMBAR"},
  };
  // clang-format on
  for (const auto& c : customers)
    ASSERT_TRUE(dbs->main->Exec("INSERT INTO nasabah (nasabah_id, no_cif_slik, nama_nasabah) VALUES (?, ?, ?)", c.id,
                                c.cif_slik, c.nama));
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202402_0", "slik_d01") +
                              " (flag_detail, cif, nama_lengkap) VALUES ('D', 'LSD01', 'LUASAN DEBITUR')"));
  const std::vector<std::string> cifs = {"LS-ID", "LS-ID  ", "LSNOMOR2", "LSC003", "LSC003",
                                         " LS04", "LS04",    "LS-SAMA",  "LS08",   "LSD01"};
  const std::string f01 = Table("202402_0", "slik_f01");
  auto ids = dbs->main->Query("SELECT id FROM " + f01 + " ORDER BY id LIMIT " + std::to_string(cifs.size()));
  ASSERT_TRUE(ids && ids->size() == cifs.size());
  for (size_t i = 0; i < cifs.size(); ++i)
    ASSERT_TRUE(dbs->main->Exec("UPDATE " + f01 + " SET cif = ? WHERE id = ?", cifs[i], ids->rows[i][0].AsInt()));
  const std::vector<std::string> expected = {"LS-ID",  "LS-ID  ", "LSNOMOR2", "LSC003",
                                             "LSC003", " LS04",   "LS04",     "LSD01"};

  // Pages of three: every row of the filter with the total of its first page.
  auto filtered = [&] {
    std::vector<json> rows;
    int64_t total = -1;
    for (int page = 0; page < 4; ++page) {
      auto r = Get("/f01?prefixTable=202402_0&limit=3&nama_nasabah=LUASAN&page=" + std::to_string(page));
      EXPECT_EQ(r.status, 200) << r.body;
      auto j = r.Json();
      if (page == 0) total = j["total"].get<int64_t>();
      for (auto& row : j["rows"]) rows.push_back(row);
    }
    return std::make_pair(total, rows);
  };
  auto cifs_of = [](const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["cif"]);
    return out;
  };
  auto cif_index = [&] {
    return Scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + Pelaporan() +
                  "' AND TABLE_NAME = '202402_0_slik_f01' AND COLUMN_NAME = 'cif' AND SEQ_IN_INDEX = 1");
  };
  // Enough bearers of the name that their ids and numbers outnumber the bound.
  const std::string many = std::to_string(service::slik::kF01NameKeysBound / 2 + 1);
  for (bool latin1 : {false, true}) {
    SCOPED_TRACE(latin1 ? "latin1 core" : "utf8mb4 core");
    if (latin1) {
      ASSERT_TRUE(demobank::ConvertCoreToLatin1(*dbs->main, dbs->main_name));
      service::report::ForgetKeyCollations();
    }
    ASSERT_TRUE(dbs->main->Exec("DELETE FROM nasabah WHERE nasabah_id LIKE 'LM%'"));
    auto indexes =
        dbs->main->Query("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
                         Pelaporan() + "' AND TABLE_NAME = '202402_0_slik_f01' AND COLUMN_NAME = 'cif'");
    ASSERT_TRUE(indexes);
    for (const auto& row : *indexes)
      ASSERT_TRUE(dbs->main->Exec("ALTER TABLE " + f01 + " DROP INDEX `" + row[0].Text() + "`"));
    const auto [bound_total, bound_rows] = filtered();
    EXPECT_EQ(bound_total, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(cifs_of(bound_rows), expected);
    EXPECT_EQ(cif_index(), 0);

    ASSERT_TRUE(dbs->main->Exec(
        "INSERT INTO nasabah (nasabah_id, no_cif_slik, nama_nasabah) SELECT CONCAT('LM', LPAD(seq, 6, '0')), "
        "CONCAT('LMN', LPAD(seq, 6, '0')), 'LUASAN MASSAL' FROM seq_1_to_" +
        many));
    const auto [broad_total, broad_rows] = filtered();
    EXPECT_EQ(broad_total, bound_total);
    EXPECT_EQ(cifs_of(broad_rows), expected);
    EXPECT_EQ(broad_rows, bound_rows);
    // The broad read found the rows by their numbers' index, added for it.
    EXPECT_EQ(cif_index(), 1);
    // Sorted by id, descending: the same rows the other way round.
    std::vector<std::string> by_id;
    for (int page = 0; page < 3; ++page) {
      auto r = Get("/f01?prefixTable=202402_0&limit=3&nama_nasabah=LUASAN&sortBy=id&sortDir=desc&page=" +
                   std::to_string(page));
      ASSERT_EQ(r.status, 200) << r.body;
      const auto j = r.Json();
      for (const auto& row : j["rows"]) by_id.push_back(row["cif"]);
    }
    std::vector<std::string> descending = expected;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(by_id, descending);
  }

  // The rows a broad filter passes are kept once the tables have settled, and
  // found again once a customer changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(cifs_of(filtered().second), expected);
  ASSERT_TRUE(dbs->main->Exec("UPDATE nasabah SET nama_nasabah = 'LUASAN BARU' WHERE nasabah_id = 'LS06'"));
  std::vector<std::string> renamed = expected;
  renamed.insert(renamed.begin() + 7, "LS-SAMA");
  const auto [total, rows] = filtered();
  EXPECT_EQ(total, static_cast<int64_t>(renamed.size()));
  EXPECT_EQ(cifs_of(rows), renamed);

  // More rows pass than a page can bind one by one: the page is still read
  // among them.
  const int scattered = 20001;
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + f01 +
                              " (flag_detail, no_rekening, cif) SELECT 'D', CONCAT('SC', LPAD(seq, 6, '0')), "
                              "IF(seq % 2, 'LM000001', 'TIADA') FROM seq_1_to_" +
                              std::to_string(2 * scattered)));
  renamed.insert(renamed.end(), 12 - renamed.size(), "LM000001");
  const auto [many_total, many_rows] = filtered();
  EXPECT_EQ(many_total, static_cast<int64_t>(expected.size()) + 1 + scattered);
  EXPECT_EQ(cifs_of(many_rows), renamed);
}

// A workbook of more rows than the grid names at once: every batch of rows is
// named while the read goes on.
TEST_F(SlikFeb, SegmentWorkbookNamesEveryRowByTheCleanedNumber) {
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO nasabah (nasabah_id, no_cif_slik, nama_nasabah) VALUES ('WB-01', '', 'BUKU')"));
  const std::string f01 = Table("202402_0", "slik_f01");
  const int copies = 4500;
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO " + f01 +
                      " (flag_detail, no_rekening, cif) SELECT 'D', CONCAT('WB', LPAD(seq, 5, '0')), IF(seq % 2, "
                      "'WB01', 'CF0100') FROM seq_1_to_" +
                      std::to_string(copies)));
  auto r = OutputGet("/f01/export?prefixTable=202402_0");
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  auto rows = (*book)->Rows("Data");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u + 120 + copies);
  const auto& head = (*rows)[0];
  auto at = [&](const std::string& name) {
    return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  const size_t cif = at("cif"), nama = at("nama_nasabah");
  ASSERT_LT(nama, head.size());
  std::map<std::string, int> named;
  for (size_t i = 1; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    if (row[cif] == "WB01" || row[cif] == "CF0100") ++named[row[cif] + "=" + row[nama]];
  }
  EXPECT_EQ(named, (std::map<std::string, int>{{"CF0100=DEBITUR 0100", 1 + copies / 2}, {"WB01=BUKU", copies / 2}}));
}

TEST_F(SlikFeb, GridWithoutTheNameTablesReadsTheSegmentAlone) {
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE " + Table("202402_0", "slik_d02")));
  auto j = Get("/f01?prefixTable=202402_0&page=0&limit=10&kode_kondisi=01").Json();
  EXPECT_EQ(j["total"], 8);
  EXPECT_EQ(j["rows"][0]["no_rekening"], "FEB0015");
  EXPECT_FALSE(j["rows"][0].contains("nama_nasabah"));
}

TEST_F(SlikFeb, GridReplyShapesAndRefusals) {
  // Neither limit nor period: the bare list, null when empty.
  auto bare = Get("/d01/?prefixTable=202402_0").Json();
  ASSERT_TRUE(bare.is_array());
  EXPECT_EQ(bare.size(), 100u);
  EXPECT_TRUE(Get("/d01").Json().is_null());  // the empty template
  EXPECT_TRUE(Get("/d02?prefixTable=202402_0&limit=5").Json()["rows"].is_null());
  auto keu = Get("/slik-keuangan?limit=5").Json();
  EXPECT_EQ(keu["total"], 1);
  // A table without layout shows every column of its own, as its workbook does.
  std::vector<std::string> names;
  for (const auto& c : keu["columns"]) names.push_back(c["name"]);
  ASSERT_GT(names.size(), 10u);
  EXPECT_EQ(names[0], "id");
  EXPECT_NE(std::find(names.begin(), names.end(), "nasabah_id"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "aset"), names.end());
  for (const auto& c : keu["columns"])
    if (c["name"] == "aset") {
      EXPECT_EQ(c["type"], "number");
    }
  EXPECT_EQ(keu["columns"][0]["label"], "ID");

  struct Case {
    std::string path;
    int status;
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {"/f01?prefixTable=202402_0&page=1&limit=50&bogus=1", 500, "kolom filter tidak dikenal: bogus"},
      {"/d01?prefixTable=202402_0&limit=5&prefix=x", 500, "kolom filter tidak dikenal: prefix"},
      {"/f01?prefixTable=202402_0%60&limit=5", 500, "tabel slik_f01 tidak ditemukan"},
      {"/f01?prefixTable=209901_0&limit=5", 500, "Laporan ini telah dihapus"},
      {"/f01/distinct?prefixTable=202402_0", 400, "Parameter column wajib disertakan"},
      {"/f01/distinct?prefixTable=202402_0&column=nope", 500, "kolom tidak dikenal: nope"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.Json(), (json{{"success", false}, {"error", c.error}})) << c.path;
  }
  auto d = Get("/f01/distinct?prefixTable=202402_0&column=kode_kondisi").Json();
  EXPECT_EQ(d["column"], "kode_kondisi");
  EXPECT_EQ(d["values"], (json::array({{{"value", "00"}, {"label", "00"}, {"count", 112}},
                                       {{"value", "01"}, {"label", "01"}, {"count", 8}}})));
  EXPECT_TRUE(Get("/d02/distinct?prefixTable=202402_0&column=cif").Json()["values"].is_null());
}

TEST_F(SlikFeb, GridSavesAndDeletesByKey) {
  auto save = [&](const json& body) { return server->Post("/api/slik/f01", body.dump(), auth); };
  auto f01 = Table("202402_0", "slik_f01");
  EXPECT_EQ(save({{"prefixTable", "202402_0"},
                  {"no_rekening", "FEB0001"},
                  {"baki_debet", ""},
                  {"tanggal_macet", ""},
                  {"Keterangan", "dropped"},
                  {"keterangan", "DIUBAH"}})
                .Json(),
            (json{{"success", true}, {"mode", "update"}}));
  EXPECT_EQ(Text("SELECT CONCAT(baki_debet, '/', COALESCE(tanggal_macet, 'null'), '/', keterangan) FROM " + f01 +
                 " WHERE no_rekening = 'FEB0001'"),
            "0.00/null/DIUBAH");
  EXPECT_EQ(save({{"prefixTable", "202402_0"}, {"no_rekening", "FEB0001"}}).Json()["mode"], "skip");
  EXPECT_EQ(save({{"prefixTable", "202402_0"}, {"no_rekening", "NEW0001"}, {"cif", "CFX"}}).Json()["mode"], "insert");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01), 121);

  // A blank key never reaches every row with a blank key.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + f01 + " (no_rekening, cif) VALUES ('', 'B1')"));
  struct Case {
    std::string method;
    json body;
    int status;
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {"POST", {{"prefixTable", "202402_0"}, {"cif", "X"}}, 400, "nilai kunci no_rekening wajib diisi"},
      {"POST", {{"prefixTable", "202402_0"}, {"no_rekening", ""}, {"cif", "X"}}, 400,
       "nilai kunci no_rekening wajib diisi"},
      {"POST", {{"prefixTable", "202402_0"}}, 500, "tidak ada data untuk disimpan"},
      {"POST", {{"prefixTable", "202402_0"}, {"bogus", 1}}, 500, "tidak ada kolom valid untuk disimpan"},
      {"DELETE", {{"prefixTable", "202402_0"}}, 400, "nilai kunci no_rekening wajib diisi"},
      {"DELETE", {{"prefixTable", "202402_0"}, {"no_rekening", nullptr}}, 400, "nilai kunci no_rekening wajib diisi"},
      {"DELETE", {{"prefixTable", "209901_0"}, {"no_rekening", "FEB0001"}}, 500, "Laporan ini telah dihapus"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = server->Request(c.method, "/api/slik/f01", c.body.dump(), auth);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body.dump();
    EXPECT_EQ(r.Json(), (json{{"success", false}, {"error", c.error}})) << c.body.dump();
  }
  EXPECT_EQ(Text("SELECT cif FROM " + f01 + " WHERE no_rekening = ''"), "B1");
  EXPECT_EQ(server->Request("DELETE", "/api/slik/f01", "[1]", auth).status, 400);

  auto del = server->Request("DELETE", "/api/slik/f01/",
                             json{{"prefixTable", "202402_0"}, {"no_rekening", "NEW0001"}}.dump(), auth);
  EXPECT_EQ(del.Json(), (json{{"success", true}, {"message", "Data berhasil dihapus"}}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + f01 + " WHERE no_rekening = 'NEW0001'"), 0);
  // Two key columns, both needed.
  auto p01 = server->Request("DELETE", "/api/slik/p01",
                             json{{"prefixTable", "202402_0"}, {"no_identitas_penjamin", "P001"}}.dump(), auth);
  EXPECT_EQ(p01.status, 400);
  p01 = server->Request(
      "DELETE", "/api/slik/p01",
      json{{"prefixTable", "202402_0"}, {"no_identitas_penjamin", "P001"}, {"no_rekening", "FEB0001"}}.dump(), auth);
  EXPECT_EQ(p01.status, 200);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_p01")), 2);
  // A collateral shared by two loans: saving one loan's row leaves the other's share alone.
  auto a01 = Table("202402_0", "slik_a01");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + a01 +
                              " (kode_register_agunan, no_rekening, prosentase_paripasu) VALUES "
                              "('REG-PP', 'FEB0001', 50), ('REG-PP', 'FEB0002', 50)"));
  auto a = server->Post("/api/slik/a01",
                        json{{"prefixTable", "202402_0"},
                             {"kode_register_agunan", "REG-PP"},
                             {"no_rekening", "FEB0001"},
                             {"prosentase_paripasu", 60}}
                            .dump(),
                        auth);
  EXPECT_EQ(a.Json()["mode"], "update") << a.body;
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CAST(prosentase_paripasu AS SIGNED) ORDER BY no_rekening) FROM " + a01 +
                 " WHERE kode_register_agunan = 'REG-PP'"),
            "60,50");

  // The core-banking tables are the administrator's to change.
  json pemilik = {{"nasabah_id", "C104"}, {"nama_pemilik", "BARU"}};
  EXPECT_EQ(server->Post("/api/slik/slik-pemilik", pemilik.dump(), auth).status, 403);
  auto ins = server->Post("/api/slik/slik-pemilik", pemilik.dump(), admin).Json();
  EXPECT_EQ(ins["mode"], "insert");  // its key is the auto-increment id
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM slik_pemilik WHERE nama_pemilik = 'BARU'"), 1);
  EXPECT_EQ(server->Request("DELETE", "/api/slik/slik-keuangan", json{{"nasabah_id", "C104"}}.dump(), auth).status,
            403);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM slik_keuangan"), 1);
}

TEST_F(SlikFeb, RawTableRoutes) {
  auto raw = [&](const std::string& route, const json& body, const http::Headers& who) {
    return server->Post("/api/slik/" + route, body.dump(), who);
  };
  auto sel = Get("/raw-select?table=slik_f01&prefixTable=202402_0").Json();
  EXPECT_EQ(sel["responseCode"], "00");
  EXPECT_EQ(sel["responseMessage"], "Data berhasil diambil");
  ASSERT_EQ(sel["responseData"].size(), 120u);
  EXPECT_TRUE(sel["responseData"][0]["tanggal_mulai"].get<std::string>().starts_with("2023-02-01T00:00:00"));
  EXPECT_EQ(Get("/raw-select?table=202402_0_slik_d01&db=PELAPORAN").Json()["responseData"].size(), 100u);
  EXPECT_TRUE(Get("/raw-select?table=slik_f01").Json()["responseData"].is_null());

  int64_t users = Scalar("SELECT COUNT(*) FROM mysql.user");
  struct Refused {
    std::string route, query;
    json body;
    std::string message;
  };
  // clang-format off
  const Refused refused[] = {
      {"raw-bulk-insert", "", {{"table", "user"}, {"db", "mysql"}, {"rows", {{{"User", "x"}}}}},
       "tabel user tidak ditemukan"},
      {"raw-bulk-insert", "", {{"table", "mysql.user"}, {"rows", {{{"User", "x"}}}}}, "tabel mysql.user tidak ditemukan"},
      {"raw-bulk-insert", "", {{"table", "slik_f01"}, {"rows", json::array()}}, "Table & rows required"},
      {"raw-insert", "", {{"table", "slik_f01"}, {"prefixTable", "202402_0"}, {"data", {{"bogus", 1}}}},
       "kolom tidak dikenal: bogus"},
      {"raw-insert", "", {{"table", "slik_f01"}, {"data", "x"}}, "Payload JSON tidak valid"},
      {"raw-delete-all", "", {{"table", ""}}, "Table required"},
      {"raw-delete-all", "", {{"table", "status_pelaporan"}}, "tabel status_pelaporan tidak ditemukan"},
      {"raw-update", "", {{"table", "x_slik_f01"}, {"db", "pelaporan"}, {"id", 1}, {"data", {{"cif", "y"}}}},
       "tabel x_slik_f01 tidak ditemukan"},
  };
  // clang-format on
  for (const auto& c : refused) {
    auto r = raw(c.route, c.body, admin);
    EXPECT_EQ(r.status, 200) << c.body.dump();
    EXPECT_EQ(r.Json(), (json{{"responseCode", "99"}, {"responseMessage", c.message}})) << c.body.dump();
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mysql.user"), users);
  EXPECT_EQ(Get("/raw-select").Json()["responseMessage"], "Parameter table wajib diisi");

  // Loading a segment from a text file: empty it, then insert every line at once.
  json d02 = {{"table", "slik_d02"}, {"prefixTable", "202402_0"}};
  EXPECT_EQ(raw("raw-delete-all", d02, auth).Json()["responseMessage"], "All rows deleted");
  json rows = json::array({{{"flag_detail", "D"}, {"cif", "B1"}, {"nama_badan_usaha", "PT SATU"}},
                           {{"flag_detail", "D"}, {"cif", "B2"}, {"nama_badan_usaha", nullptr}}});
  auto bulk = raw("raw-bulk-insert", {{"table", "slik_d02"}, {"prefixTable", "202402_0"}, {"rows", rows}}, auth).Json();
  EXPECT_EQ(bulk, (json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"totalInserted", 2}}));
  // One failed row keeps all out.
  rows.push_back({{"cif", "B1"}});
  bulk = raw("raw-bulk-insert", {{"table", "slik_d02"}, {"prefixTable", "202402_0"}, {"rows", rows}}, auth).Json();
  EXPECT_EQ(bulk["responseCode"], "99");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d02")), 2);

  int64_t id = Scalar("SELECT id FROM " + Table("202402_0", "slik_d02") + " WHERE cif = 'B2'");
  EXPECT_EQ(raw("raw-update",
                {{"Table", "slik_d02"},
                 {"PREFIXTABLE", "202402_0"},
                 {"id", id},
                 {"data", {{"nama_badan_usaha", "PT DUA"}, {"ID", 5}}}},
                auth)
                .Json()["responseMessage"],
            "Data berhasil diperbarui");
  EXPECT_EQ(Text("SELECT nama_badan_usaha FROM " + Table("202402_0", "slik_d02") + " WHERE cif = 'B2'"), "PT DUA");
  EXPECT_EQ(raw("raw-delete", {{"table", "slik_d02"}, {"prefixTable", "202402_0"}, {"id", id}}, auth)
                .Json()["responseMessage"],
            "Data berhasil dihapus");
  EXPECT_EQ(raw("raw-insert", {{"table", "slik_d02"}, {"prefixTable", "202402_0"}, {"data", {{"cif", "B3"}}}}, auth)
                .Json()["responseMessage"],
            "Data berhasil ditambahkan");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202402_0", "slik_d02")), 2);

  // Core-banking tables: read by anyone, written by the administrator only.
  json keu = {{"table", "slik_keuangan"}, {"data", {{"nasabah_id", "C105"}, {"cif", "C105"}}}};
  EXPECT_EQ(raw("raw-insert", keu, auth).status, 403);
  EXPECT_EQ(raw("raw-insert", keu, admin).Json()["responseCode"], "00");
  EXPECT_EQ(Get("/raw-select?table=slik_keuangan").Json()["responseData"].size(), 2u);
}

// What the SLIK file cannot hold is refused where it is entered, naming the
// field: a fraction in a whole-number field, a text longer than its field, an
// impossible date. A text amount reads as the grid shows it.
TEST_F(SlikFeb, RowRoutesRefuseWhatTheFileCannotHold) {
  const std::string f01 = Table("202402_0", "slik_f01");
  const int64_t width = Scalar(
      "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + Pelaporan() +
      "' AND TABLE_NAME = '202402_0_slik_f01' AND COLUMN_NAME = 'keterangan'");
  ASSERT_GT(width, 0);
  const std::string too_long(static_cast<size_t>(width) + 1, 'x');
  const int64_t id = Scalar("SELECT id FROM " + f01 + " WHERE no_rekening = 'FEB0001'");
  const std::string before = Dump("slik_f01");
  auto raw = [&](const std::string& route, const json& body) {
    return server->Post("/api/slik/" + route, body.dump(), auth).Json();
  };
  auto grid = [&](const json& body) { return server->Post("/api/slik/f01", body.dump(), auth); };
  const json where = {{"table", "slik_f01"}, {"prefixTable", "202402_0"}};
  struct Case {
    std::string column;
    json value;
    std::string message;  // how the refusal begins
  };
  // clang-format off
  const Case cases[] = {
      {"baki_debet", "1.500.000,25", "Baki debet ditulis tanpa desimal di berkas SLIK"},
      {"baki_debet", 1500000.25, "Baki debet ditulis tanpa desimal di berkas SLIK"},
      {"baki_debet", "1,500.25", "Baki debet diisi angka (titik pemisah ribuan, koma desimal"},
      {"suku_bunga", "7,1255", "Suku bunga ditulis dengan paling banyak 2 desimal di berkas SLIK"},
      {"keterangan", too_long, "Keterangan paling banyak " + std::to_string(width) + " karakter di berkas SLIK"},
      {"tanggal_macet", "0000-00-00", "Tanggal macet bukan tanggal yang benar: '0000-00-00'"},
      {"tanggal_macet", "00000000", "Tanggal macet bukan tanggal yang benar"},
      {"tanggal_macet", "2024-02-30", "Tanggal macet bukan tanggal yang benar"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string what = c.column + " " + c.value.dump().substr(0, 40);
    auto starts = [&](const json& reply) {
      const std::string m = reply.value("responseMessage", reply.value("error", ""));
      EXPECT_TRUE(m.starts_with(c.message) || m.find(": " + c.message) != std::string::npos) << what << ": " << m;
    };
    json ins = where;
    ins["data"] = {{"no_rekening", "NEW9"}, {c.column, c.value}};
    auto r = raw("raw-insert", ins);
    EXPECT_EQ(r["responseCode"], "99") << what;
    starts(r);
    json upd = where;
    upd["id"] = id;
    upd["data"] = {{c.column, c.value}};
    r = raw("raw-update", upd);
    EXPECT_EQ(r["responseCode"], "99") << what;
    starts(r);
    json bulk = where;
    bulk["rows"] = json::array({{{"no_rekening", "NEW8"}}, {{"no_rekening", "NEW9"}, {c.column, c.value}}});
    r = raw("raw-bulk-insert", bulk);
    EXPECT_EQ(r["responseCode"], "99") << what;
    starts(r);
    auto g = grid({{"prefixTable", "202402_0"}, {"no_rekening", "FEB0001"}, {c.column, c.value}});
    EXPECT_EQ(g.status, 400) << what << ": " << g.body;
    starts(g.Json());
  }
  EXPECT_EQ(Dump("slik_f01"), before);

  // A text amount is read as the grid shows it: "1.500" is fifteen hundred.
  json upd = where;
  upd["id"] = id;
  upd["data"] = {{"baki_debet", "1.500"}, {"plafon", "673.600.000"}, {"suku_bunga", "7,25"}, {"tanggal_macet", ""}};
  EXPECT_EQ(raw("raw-update", upd)["responseCode"], "00");
  EXPECT_EQ(Text("SELECT CONCAT(baki_debet, '/', plafon, '/', suku_bunga, '/', COALESCE(tanggal_macet, 'null')) FROM " +
                 f01 + " WHERE id = " + std::to_string(id)),
            "1500.00/673600000.00/7.25/null");
  EXPECT_EQ(grid({{"prefixTable", "202402_0"}, {"no_rekening", "FEB0001"}, {"baki_debet", "2.500"}}).status, 200);
  EXPECT_EQ(Text("SELECT baki_debet FROM " + f01 + " WHERE id = " + std::to_string(id)), "2500.00");
  // JSON numbers stay numbers; a whole amount with zero cents is whole.
  upd["data"] = {{"baki_debet", 1500}, {"plafon", "1500000.00"}};
  EXPECT_EQ(raw("raw-update", upd)["responseCode"], "00");
  EXPECT_EQ(Text("SELECT CONCAT(baki_debet, '/', plafon) FROM " + f01 + " WHERE id = " + std::to_string(id)),
            "1500.00/1500000.00");
}

// The report workbook and the segment export write a missing date as an empty
// cell, and a workbook whose value the file cannot hold leaves every table as it was.
TEST_F(SlikFeb, WorkbooksKeepMissingDatesEmptyAndRefuseWhatTheFileCannotHold) {
  const std::string f01 = Table("202402_0", "slik_f01");
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + f01 + " SET tanggal_macet = '0000-00-00' WHERE no_rekening = 'FEB0001'"));
  auto r = Output("/generate-excel-folder", R"({"periode":"202402","prefixTable":"202402_0"})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto book = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(book);
  auto rows = (*book)->Rows("SLIK_F01");
  ASSERT_TRUE(rows);
  const auto& head = rows->front();
  const size_t date_at = std::find(head.begin(), head.end(), "tanggal_macet") - head.begin();
  const size_t acct_at = std::find(head.begin(), head.end(), "no_rekening") - head.begin();
  const size_t baki_at = std::find(head.begin(), head.end(), "baki_debet") - head.begin();
  ASSERT_LT(date_at, head.size());
  size_t feb1 = 0;
  for (size_t i = 1; i < rows->size(); ++i)
    if ((*rows)[i].size() > acct_at && (*rows)[i][acct_at] == "FEB0001") feb1 = i;
  ASSERT_GT(feb1, 0u);
  EXPECT_EQ((*rows)[feb1].size() > date_at ? (*rows)[feb1][date_at] : "", "");
  for (const auto& row : *rows)
    for (const auto& cell : row) EXPECT_FALSE(cell.starts_with("0000-00-00"));

  auto seg = GetConfirmingNotFinal(*server, "/api/slik/f01/export?prefixTable=202402_0&periode=202402", auth);
  ASSERT_EQ(seg.status, 200) << seg.body;
  {
    auto sheet = utils::XlsxReader::OpenBytes(seg.body);
    ASSERT_TRUE(sheet);
    auto data = (*sheet)->Rows("Data");
    ASSERT_TRUE(data);
    ASSERT_GT(data->size(), 1u);
    for (const auto& row : *data)
      for (const auto& cell : row) EXPECT_FALSE(cell.starts_with("0000-00-00"));
  }

  // The exported workbook with a cent in one loan's balance: refused, naming the field.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + f01 + " SET tanggal_macet = NULL WHERE no_rekening = 'FEB0001'"));
  const std::string before = Dump("slik_f01");
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + f01 + " WHERE no_rekening = 'FEB0002'"));
  const std::string changed = Dump("slik_f01");
  ASSERT_NE(changed, before);
  struct Bad {
    size_t column;
    std::string value, message;
  } bad[] = {
      {baki_at, "1.500.000,25", "Baki debet ditulis tanpa desimal di berkas SLIK"},
      {date_at, "0000-00-00", "Tanggal macet bukan tanggal yang benar"},
  };
  for (const auto& b : bad) {
    std::string path = (fs::temp_directory_path() / ("slik_cent_" + dbs->main_name + ".xlsx")).string();
    {
      auto w = utils::XlsxWriter::Create(path);
      ASSERT_TRUE(w);
      ASSERT_TRUE((*w)->AddSheet("SLIK_F01"));
      for (size_t i = 0; i < rows->size(); ++i) {
        std::vector<utils::XlsxCell> cells;
        for (size_t c = 0; c < (*rows)[i].size(); ++c)
          cells.push_back(utils::XlsxCell::Text(i == feb1 && c == b.column ? b.value : (*rows)[i][c]));
        ASSERT_TRUE((*w)->WriteRow(cells));
      }
      ASSERT_TRUE((*w)->Close());
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    auto j = server
                 ->PostMultipart("/api/slik/import-excel-folder?prefixTable=202402_0",
                                 {{"file", bytes, "cent.xlsx", "application/octet-stream"}}, auth)
                 .Json();
    EXPECT_EQ(j["responseCode"], "99") << b.value;
    const std::string m = j["responseMessage"];
    EXPECT_NE(m.find("sheet SLIK_F01: baris " + std::to_string(feb1 + 1)), std::string::npos) << m;
    EXPECT_NE(m.find(b.message), std::string::npos) << m;
    EXPECT_EQ(Dump("slik_f01"), changed) << b.value;
  }
}

// A grid read whose client goes away is stopped in MariaDB, not left to run:
// the page, the name filter's joined read and the value list alike.
TEST_F(SlikFeb, GridStatementsStopWhenTheClientLeaves) {
  const std::string token = server->Sessions()->Create("7", "ana", 2);
  for (const std::string path : {"/f01?prefixTable=202402_0&page=3&limit=20",
                                 "/f01?prefixTable=202402_0&page=0&limit=20&nama_nasabah=DEBITUR",
                                 "/f01/distinct?prefixTable=202402_0&column=nama_nasabah",
                                 "/d01?prefixTable=202402_0&page=0&limit=20&sortBy=cif"}) {
    const std::string table = path.starts_with("/d01") ? "slik_d01" : "slik_f01";
    auto left = RequestLeftMidway(*dbs->main, Table("202402_0", table), server->Port(), token, "/api/slik" + path,
                                  "202402_0_" + table);
    EXPECT_TRUE(left.seen) << path;
    EXPECT_TRUE(left.gone) << path;
  }
  // The grid answers as before once the table is free.
  EXPECT_EQ(Get("/f01?prefixTable=202402_0&page=0&limit=5").Json()["total"], 120);
}

}  // namespace
}  // namespace tarvik::testsupport
