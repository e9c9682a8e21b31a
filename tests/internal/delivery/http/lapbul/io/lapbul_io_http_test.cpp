// The monthly report's grid, raw table, text-file and workbook routes on a demo
// bank report, through a real socket.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <atomic>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/download_handler.h"
#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "pkg/osx/os.h"
#include "pkg/response/response.h"
#include "internal/service/report/table_access.h"
#include "pkg/utils/download_scope.h"
#include "pkg/utils/export_slots.h"
#include "pkg/utils/xlsx.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"
#include "tests/support/httptest.h"
#include "tests/support/not_final.h"
#include "tests/support/zip_entries.h"
#include "tools/demobank/lapbul_io.h"

namespace tarvik::http::lapbul {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns the path of the written file, which the caller has to remove. Callers put the test
// database's name into the file name so that parallel runs do not overwrite each other. The
// unnamed stream is closed before the return, so the file can be opened at once.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  fs::path p = fs::temp_directory_path() / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own demo bank with a January 2024 report under the prefix 202401_0, and a
// server that answers for it. Requests go over HTTP with a plain user's session, while Count looks
// straight into the report's tables, so a test can compare what a route answered with what was
// stored.
class LapbulIoHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<testsupport::LapbulBank>();
    ASSERT_TRUE(bank->dbs.ok());
    ASSERT_TRUE(demobank::CreateLapbulIoData(*bank->dbs.main));
    auto& sys = *bank->dbs.sys;
    ASSERT_TRUE(sys.Exec("CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT)"));
    // The bank number is stored with blanks around it on purpose: the file names and headers
    // expected further down carry a bare 600123.
    ASSERT_TRUE(sys.Exec("INSERT INTO sys_mysysid VALUES ('LBI_SANDI_BANK', ' 600123 ')"));
    cfg = std::make_shared<config::Manager>("", bank->dbs.Config());
    pool = std::make_shared<database::DBPool>(bank->dbs.main, bank->dbs.sys, nullptr);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    service = std::make_shared<service::lapbul::LapbulService>(bank->ctx, params);
    // Creates the report whose tables the tests reach through the prefix 202401_0.
    ASSERT_TRUE(service->CreateLaporan({{"tahun", 2024}, {"bulan", 1}}));
    handler = std::make_shared<LapbulHandler>(service, bank->ctx, params, nullptr, nullptr);
    server = std::make_unique<testsupport::TestServer>(
        [this](http::Routes& api, http::Routes& root) {
          handler->RegisterRoutes(root);
          DownloadHandler::RegisterRoutes(api);
        });
    // A plain user, not an administrator; a test that needs more rights asks the server for an
    // administrator's token itself.
    auth = testsupport::TestServer::Auth(server->UserToken());
  }

  // The grid reports most refusals with status 200 and an error in the body, hence the default.
  // Routes that refuse by status pass the one they expect. A wrong status is noted with the body
  // and the JSON is still returned.
  json Get(const std::string& path, int want_status = 200) {
    auto r = server->Get("/api/lapbul" + path, auth);
    EXPECT_EQ(r.status, want_status) << path << " " << r.body;
    return r.Json();
  }
  // Expects status 200 even for a refused write, because these routes put the refusal into the
  // body. Tests that expect 401 or 403 call the server directly.
  json Send(const std::string& method, const std::string& path, const json& body) {
    auto r = server->Request(method, "/api/lapbul" + path, body.dump(), auth);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return r.Json();
  }
  // The condition goes into the SQL as it stands; the default "1" is true for each row and counts
  // the whole table.
  int64_t Count(const std::string& tmpl, const std::string& where = "1") {
    return bank->Scalar("SELECT COUNT(*) FROM " + bank->Table("202401_0", tmpl) + " WHERE " + where);
  }

  std::unique_ptr<testsupport::LapbulBank> bank;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::lapbul::LapbulService> service;
  std::shared_ptr<LapbulHandler> handler;
  // Declared after the handler and the services, so it is destroyed before them, while they can
  // still serve a request in progress.
  std::unique_ptr<testsupport::TestServer> server;
  http::Headers auth;
};

TEST_F(LapbulIoHttp, GridReadsCustomerFormWithNamesFiltersAndPages) {
  auto page = Get("/form0600?prefixTable=202401_0&limit=10&page=1");
  ASSERT_EQ(page["success"], true) << page.dump();
  EXPECT_EQ(page["total"], 5);
  EXPECT_EQ(page["count"], 5);
  std::map<std::string, std::string> names;
  // Collected by account number, so this comparison does not depend on the order of the rows.
  for (const auto& r : page["rows"]) names[r["no_rekening"]] = r["nama_nasabah"];
  // By customer id, by the regulator's number, through the loan account; none,
  // and a customer found whose name is empty.
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"06001", "Budi Santoso"},
                                                       {"06002", "Siti Aminah"},
                                                       {"06003", "Ani Lestari"},
                                                       {"06004", "-"},
                                                       {"06005", "-"}}));
  EXPECT_EQ(page["table"], "`" + bank->Pelaporan() + "`.`202401_0_lbi_2018_06`");
  EXPECT_EQ(page["rows"][0]["tanggal_mulai"].get<std::string>().substr(0, 19), "2023-05-01T00:00:00");
  // Amounts arrive as text with their two decimals, not as JSON numbers, so no digit is lost to
  // floating point.
  EXPECT_EQ(page["rows"][0]["baki_debet"], "1500.00");
  // The name is looked up and is not a column of the table. The loop starts at 1 because it looks
  // at the column before the one it stands on.
  bool name_after_cif = false;
  for (size_t i = 1; i < page["columns"].size(); ++i)
    if (page["columns"][i]["name"] == "nama_nasabah") name_after_cif = page["columns"][i - 1]["name"] == "nomor_cif";
  EXPECT_TRUE(name_after_cif);

  // The total counts the rows that pass the filter, not those on the page. Office 002 has two
  // rows, so page 2 with a limit of 1 shows the second one, 06004, and the total stays 2. Page 0
  // is read as the first page. %3E%3D3 decodes to ">=3", a comparison inside a filter value.
  struct Case {
    std::string query;
    int64_t total;
    std::string first_rekening;
  };
  // clang-format off
  const Case cases[] = {
      {"nama_nasabah=siti", 1, "06002"},
      {"no_rekening=06003", 1, "06003"},
      {"sandi_kantor=002&limit=1&page=2", 2, "06004"},
      {"limit=2&page=0", 5, "06001"},
      {"jml_hari_tgk_pokok=%3E%3D3", 2, "06001"},
      // A column header's sort, either way; the filters still apply.
      {"sortBy=no_rekening&sortDir=DESC", 5, "06005"},
      {"sortBy=no_rekening&sortDir=ASC&limit=1&page=2", 5, "06002"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // withTotal=true makes the reply an object with a total even in the cases that give no limit.
    auto r = Get("/form0600?prefixTable=202401_0&withTotal=true&" + c.query);
    ASSERT_EQ(r["success"], true) << c.query << r.dump();
    EXPECT_EQ(r["total"], c.total) << c.query;
    ASSERT_FALSE(r["rows"].empty()) << c.query;
    EXPECT_EQ(r["rows"][0]["no_rekening"], c.first_rekening) << c.query;
    EXPECT_TRUE(r["rows"][0].contains("nama_nasabah")) << c.query;
  }
  // Forms 01, 01_1 and 02 by their codes leave out rows without an office; by
  // their table names they do not.
  auto with_office = Get("/form0100?prefixTable=202401_0&withTotal=true");
  EXPECT_EQ(with_office["total"], Count("lbi_2018_01", "sandi_kantor <> ''"));
  EXPECT_EQ(Get("/lbi_2018_01?prefixTable=202401_0&withTotal=true")["total"], Count("lbi_2018_01"));
  // Keeps the two checks above meaningful: if no demo row lacked an office, both counts would be
  // equal and neither check could tell the two paths apart.
  EXPECT_NE(Count("lbi_2018_01", "sandi_kantor <> ''"), Count("lbi_2018_01"));

  // Without limit or withTotal: every row, as a bare array.
  EXPECT_EQ(Get("/form0600?prefixTable=202401_0").size(), 5u);

  // These refusals come with status 200 and success false. The name can be filtered on, as the
  // siti case above shows, but not sorted by. %60 decodes to a backtick, which must not get
  // through in a prefix or a sort column.
  struct Refusal {
    std::string path, message;
  };
  // clang-format off
  const Refusal refused[] = {
      {"/form0600?prefixTable=202401_0&bogus=1", "kolom filter tidak dikenal: bogus"},
      {"/form0600?prefixTable=202402_0", "Laporan ini telah dihapus"},
      {"/form0600?prefixTable=x%60;drop", "tabel x`;drop_lbi_2018_06 bukan tabel laporan bulanan"},
      {"/kredit", "form tidak dikenal: kredit"},
      {"/form0600?prefixTable=202401_0&limit=5&sortBy=nama_nasabah", "kolom urut tidak dikenal: nama_nasabah"},
      {"/form0600?prefixTable=202401_0&limit=5&sortBy=id%60", "kolom urut tidak dikenal: id`"},
  };
  // clang-format on
  for (const auto& c : refused) {
    auto r = Get(c.path);
    EXPECT_EQ(r["success"], false) << c.path;
    EXPECT_EQ(r["responseCode"], "99") << c.path;
    EXPECT_EQ(r["error"], c.message) << c.path;
  }
}

TEST_F(LapbulIoHttp, ColumnsAndDistinct) {
  auto cols = Get("/form0100/columns");
  EXPECT_EQ(cols["table"], "lbi_2018_01");
  EXPECT_EQ(cols["columns"][3]["label"], "SANDI POS");
  // This form is known, so the request succeeds, but it has no columns to list and answers null.
  EXPECT_TRUE(Get("/form0013/columns")["columns"].is_null());

  EXPECT_EQ(Get("/form0600/distinct?prefixTable=202401_0", 400)["error"], "Parameter column wajib disertakan");
  EXPECT_EQ(Get("/form0600/distinct?prefixTable=202401_0&column=nope", 400)["error"], "nama kolom tidak valid: nope");
  // The grid shows this column, but distinct values can only be asked of columns the table itself
  // has.
  EXPECT_EQ(Get("/form0600/distinct?prefixTable=202401_0&column=nama_nasabah", 400)["error"],
            "nama kolom tidak valid: nama_nasabah");
  auto d = Get("/form0600/distinct?prefixTable=202401_0&column=sandi_kantor");
  // The counts add up to the form's five rows.
  EXPECT_EQ(d["values"], json::parse(R"([{"value":"001","label":"001","count":3},
                                         {"value":"002","label":"002","count":2}])"));
  // No values gives null, not an empty array.
  EXPECT_TRUE(Get("/form0700/distinct?prefixTable=202401_0&column=jumlah")["values"].is_null());
}

TEST_F(LapbulIoHttp, SaveAndDeleteRows) {
  auto saved = Send("POST", "/form0100?prefixTable=202401_0", {{"jumlah", ""}, {"nama_nasabah", "x"}});
  EXPECT_EQ(saved["mode"], "insert") << saved.dump();
  EXPECT_EQ(saved["responseMessage"], "Record berhasil disimpan");
  // A blank amount is stored as 0, a column the request does not send stays NULL, and flag_detail
  // gets D01 although nothing was sent for it.
  EXPECT_EQ(Count("lbi_2018_01", "flag_detail = 'D01' AND jumlah = 0 AND sandi_pos IS NULL"), 1);

  // Here the prefix comes in the body instead of the query. An id that is not in the table yet
  // inserts a row under that very id. The date loses the blanks around it.
  auto inserted =
      Send("POST", "/form0600",
           {{"prefixTable", "202401_0"}, {"id", "900"}, {"tanggal_mulai", " 2024-02-03 "}, {"baki_debet", ""}});
  EXPECT_EQ(inserted["mode"], "insert");
  EXPECT_EQ(Count("lbi_2018_06", "id = 900 AND tanggal_mulai = '2024-02-03' AND baki_debet = 0"), 1);
  // The same id, now as a number, finds the row and updates it. A blank date becomes NULL, where a
  // blank amount becomes 0.
  auto updated = Send("POST", "/form0600?prefixTable=202401_0", {{"id", 900}, {"tanggal_mulai", ""}});
  EXPECT_EQ(updated["mode"], "update");
  EXPECT_EQ(Count("lbi_2018_06", "id = 900 AND tanggal_mulai IS NULL"), 1);

  // The one-row form is rewritten, never doubled.
  EXPECT_EQ(Send("POST", "/form00?prefixTable=202401_0", {{"nama_bpr", "BPR A"}})["mode"], "insert");
  EXPECT_EQ(Send("POST", "/form00?prefixTable=202401_0", {{"nama_bpr", "BPR B"}})["mode"], "update");
  EXPECT_EQ(Count("lbi_2018_00"), 1);
  EXPECT_EQ(Get("/form00?prefixTable=202401_0&periode=202401")["rows"][0]["nama_bpr"], "BPR B");

  // A delete without an id is refused, so a body that lacks it cannot touch a row.
  EXPECT_EQ(Send("DELETE", "/form0600?prefixTable=202401_0", json::object())["error"], "ID tidak valid");
  EXPECT_EQ(Send("DELETE", "/form0600?prefixTable=202401_0", {{"id", 900}})["responseMessage"],
            "Record berhasil dihapus");
  EXPECT_EQ(Count("lbi_2018_06", "id = 900"), 0);
  // The body must be a JSON object; an array is well-formed JSON and still refused.
  EXPECT_EQ(Send("POST", "/form0600?prefixTable=202401_0", json::array())["error"], "Payload JSON tidak valid");
}

TEST_F(LapbulIoHttp, RawTableRoutes) {
  // The inside of a JSON object without its braces. Each body below puts it after "{" and goes on
  // with a comma or the closing brace.
  const std::string t = R"("table":"lbi_2018_05","prefixTable":"202401_0")";
  // The cases run in order on one table, and the counts after the loop check their sum. Row
  // numbers in the bulk messages count from 1: in the case with three rows where the third repeats
  // id 50, one of three failed.
  struct Case {
    std::string path, body, code, message;
  };
  // clang-format off
  const Case cases[] = {
      {"/raw-insert", "{" + t + R"(,"data":{"sandi_bank":"777","nope":1}})", "99", "kolom tidak dikenal: nope"},
      {"/raw-insert", R"({"table":"kredit","data":{}})", "99", "tabel kredit bukan tabel laporan bulanan"},
      {"/raw-insert", "{" + t + R"(,"data":{"sandi_bank":"777"}})", "00", "Data berhasil ditambahkan"},
      // The row under another key than `data` is no row of defaults.
      {"/raw-insert", "{" + t + R"(,"row":{"sandi_bank":"777"}})", "99", "tidak ada kolom yang ditambahkan"},
      {"/raw-update", "{" + t + R"(,"data":{"jumlah":5}})", "99", "id baris wajib diisi"},
      {"/raw-update", "{" + t + R"(,"id":null,"data":{"jumlah":5}})", "99", "id baris wajib diisi"},
      {"/raw-update", "{" + t + R"(,"id":"3","data":{"ID":99,"jumlah":5}})", "00", "Data berhasil diperbarui"},
      {"/raw-delete", "{" + t + "}", "00", "Data berhasil dihapus"},
      {"/raw-bulk-insert", "{" + t + R"(,"rows":[]})", "00", "Tidak ada data untuk diinsert"},
      {"/raw-bulk-insert", R"({"table":1})", "99", "Payload JSON tidak valid"},
      {"/raw-bulk-insert", "{" + t + R"(,"rows":[{"id":50},7]})", "99", "Payload JSON tidak valid"},
      // The third row repeats the first one's id: nothing is stored.
      {"/raw-bulk-insert",
       "{" + t + R"(,"rows":[{"id":50,"sandi_bank":"A"},{"id":51},{"id":50,"sandi_bank":"C"}]})", "99",
       "1 dari 3 baris gagal disimpan: Error 1062 (23000): Duplicate entry '50' for key 'PRIMARY'"},
      // A key that names no column fails its row, in any row: nothing is stored.
      {"/raw-bulk-insert",
       "{" + t + R"(,"rows":[{"id":50,"sandi_bank":"A"},{"no_such_column":"x"},{"id":51,"nope":null}]})", "99",
       "2 dari 3 baris gagal disimpan: kolom tidak dikenal: no_such_column"},
      {"/raw-bulk-insert", "{" + t + R"(,"rows":[{"id":50,"nope":"x"},{"id":51}]})", "99",
       "1 dari 2 baris gagal disimpan: kolom tidak dikenal: nope"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Send("POST", c.path, json::parse(c.body));
    EXPECT_EQ(r["responseCode"], c.code) << c.path << c.body;
    EXPECT_EQ(r["responseMessage"], c.message) << c.path << c.body;
    // The raw routes answer with responseCode alone, unlike the grid, which also carries success.
    EXPECT_FALSE(r.contains("success"));
  }
  EXPECT_EQ(Count("lbi_2018_05"), 3);
  // The update sent "ID": 99 among its data. The row is still found under 3, so the key cannot be
  // changed through the data, whatever its letter case.
  EXPECT_EQ(Count("lbi_2018_05", "id = 3 AND jumlah = 5"), 1);
  // The refused bulk inserts held valid rows with ids 50 and 51 next to the failing one. None of
  // them may remain, because a bulk insert is stored whole or not at all.
  EXPECT_EQ(Count("lbi_2018_05", "id >= 50"), 0);

  auto bulk = Send("POST", "/raw-bulk-insert",
                   json::parse("{" + t + R"(,"rows":[{"id":50,"sandi_bank":"A"},{"id":51,"jumlah":"7"}]})"));
  EXPECT_EQ(bulk["responseMessage"], "Berhasil bulk insert 2 baris");
  EXPECT_EQ(Count("lbi_2018_05", "id = 51 AND jumlah = 7"), 1);  // a column the first row lacks is kept

  auto sel = Get("/raw-select?table=kredit");
  EXPECT_EQ(sel["responseCode"], "99");
  EXPECT_EQ(Get("/raw-select")["responseMessage"], "Parameter table wajib diisi");
  sel = Get("/raw-select?table=lbi_2018_05&prefixTable=202401_0");
  // Three rows from the cases above and two from the bulk insert.
  EXPECT_EQ(sel["responseData"].size(), 5u);
  EXPECT_EQ(Send("POST", "/raw-delete-all", json::parse("{" + t + "}"))["responseMessage"],
            "Seluruh data berhasil dihapus");
  // An empty table answers null, not an empty array.
  EXPECT_TRUE(Get("/raw-select?table=lbi_2018_05&prefixTable=202401_0")["responseData"].is_null());
}

// A whole table goes out row by row as it is read (chunked, never built whole),
// in the very text the whole reply had: every row, in the table's order, values
// escaped as replies escape them.
TEST_F(LapbulIoHttp, RawSelectStreamsTheWholeTableInTheSameText) {
  const std::string table = bank->Table("202401_0", "lbi_2018_05");
  // seq_1000_to_5999 is a virtual table of MariaDB's Sequence engine and yields 5000 rows without
  // a loop. The texts hold angle brackets, an ampersand, a quote and a non-ASCII character, so
  // that escaping is tested on each row.
  ASSERT_TRUE(bank->dbs.main->Exec("INSERT INTO " + table +
                                   " (id, sandi_bank, jumlah) SELECT seq, CONCAT('<b>&', seq, ' ✓\"'), seq * 1000 "
                                   "FROM seq_1000_to_5999"));
  // The expected rows come from the same plain SELECT, so the reply is held to the order in which
  // the table gives them.
  auto rows = bank->dbs.main->Query("SELECT * FROM " + table);
  ASSERT_TRUE(rows);
  ASSERT_GT(rows->size(), 5000u);
  auto r = server->Get("/api/lapbul/raw-select?table=lbi_2018_05&prefixTable=202401_0", auth);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.Header("Content-Type").find("application/json"), 0u);
  // The reply is compared as text, so the order of keys counts. Plain json would sort them and put
  // responseData before responseMessage; ordered_json keeps them as written here.
  nlohmann::ordered_json whole = {{"responseCode", "00"},
                                  {"responseMessage", r.Json()["responseMessage"]},
                                  {"responseData", nlohmann::ordered_json::array()}};
  for (const auto& row : *rows) whole["responseData"].push_back(service::report::RowJSON(row));
  // The newline belongs to the reply and has to be added to the expected text.
  EXPECT_EQ(r.body, response::MarshalOrdered(whole) + "\n");
  // Both sides above could lose the escaping together and still match, so the escaped form of
  // "<b>&" is also looked for literally.
  EXPECT_NE(r.body.find("\\u003cb\\u003e\\u0026"), std::string::npos);
}

// A value its column cannot hold refuses the row, naming the column, instead of
// being stored changed (0 for "abc", a cut text, 0000-00-00).
TEST_F(LapbulIoHttp, ValuesTheColumnCannotHoldAreRefused) {
  auto saved = Send("POST", "/form0100?prefixTable=202401_0", {{"sandi_pos", "X"}, {"jumlah", 5}});
  ASSERT_EQ(saved["mode"], "insert") << saved.dump();
  // The row just saved has the highest id; the cases below try to update it.
  const int64_t id = bank->Scalar("SELECT MAX(id) FROM " + bank->Table("202401_0", "lbi_2018_01"));
  // A value that is no number is reported under the column's name, the other refusals under the
  // field's label. 2023-02-29 has the right shape but 2023 is no leap year. '1.500,255' reads as
  // 1500.255, one decimal too many, and '12,5' has a fraction where the file takes whole numbers
  // only.
  struct Case {
    std::string path;
    json body;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"/form0100?prefixTable=202401_0", {{"id", id}, {"jumlah", "abc"}},
       "nilai kolom jumlah tidak valid: 'abc' bukan angka (titik pemisah ribuan, koma desimal; contoh: 1.500.000,25)"},
      {"/form0100?prefixTable=202401_0", {{"id", id}, {"flag_detail", "TOOLONG"}},
       "Flag detail paling banyak 3 karakter di berkas LAPBUL, terisi 7: 'TOOLONG'"},
      {"/form0600?prefixTable=202401_0", {{"id", 901}, {"tanggal_mulai", "2024-13-45"}},
       "Tanggal mulai bukan tanggal yang benar: '2024-13-45'; tulis tahun-bulan-tanggal, misalnya 2024-12-31, atau kosongkan"},
      {"/form0600?prefixTable=202401_0", {{"id", 901}, {"tanggal_mulai", "2023-02-29"}},
       "Tanggal mulai bukan tanggal yang benar: '2023-02-29'; tulis tahun-bulan-tanggal, misalnya 2024-12-31, atau kosongkan"},
      {"/form0600?prefixTable=202401_0", {{"id", 901}, {"jml_hari_tgk_pokok", "12,5"}},
       "Jml hari tgk pokok ditulis tanpa desimal di berkas LAPBUL: '12,5'"},
      {"/form0600?prefixTable=202401_0", {{"id", 901}, {"tgk_pokok", "1.500,255"}},
       "Tgk pokok ditulis dengan paling banyak 2 desimal di berkas LAPBUL: '1.500,255'"},
      {"/form0600?prefixTable=202401_0", {{"id", 901}, {"tanggal_mulai", "0000-00-00"}},
       "Tanggal mulai bukan tanggal yang benar: '0000-00-00'; tulis tahun-bulan-tanggal, misalnya 2024-12-31, atau kosongkan"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Send("POST", c.path, c.body);
    EXPECT_EQ(r["responseCode"], "99") << c.body.dump();
    EXPECT_EQ(r["error"], c.message) << c.body.dump();
  }
  // The refused updates left the row with its first values, and the refused inserts made no row
  // 901.
  EXPECT_EQ(Count("lbi_2018_01", "id = " + std::to_string(id) + " AND jumlah = 5 AND flag_detail = 'D01'"), 1);
  EXPECT_EQ(Count("lbi_2018_06", "id = 901"), 0);
  // Good values of the same kinds pass; a typed amount is read as the grid shows it.
  EXPECT_EQ(Send("POST", "/form0100?prefixTable=202401_0", {{"id", id}, {"jumlah", " -12,5 "}})["mode"], "update");
  // The blanks are taken off and the comma is read as the decimal mark, so " -12,5 " is stored as
  // -12.5.
  EXPECT_EQ(Count("lbi_2018_01", "id = " + std::to_string(id) + " AND jumlah = -12.5"), 1);
  // 2024 is a leap year, so the 29th passes here. The mode is insert because the refusals above
  // stored nothing under 901.
  EXPECT_EQ(Send("POST", "/form0600?prefixTable=202401_0", {{"id", 901}, {"tanggal_mulai", "2024-02-29"}})["mode"],
            "insert");

  const std::string t = R"("table":"lbi_2018_01","prefixTable":"202401_0")";
  // The raw routes check values by the same number rule as the form's own save.
  auto raw = Send("POST", "/raw-update",
                  json::parse("{" + t + R"(,"id":)" + std::to_string(id) + R"(,"data":{"jumlah":"12abc"}})"));
  EXPECT_EQ(raw["responseMessage"], "nilai kolom jumlah tidak valid: '12abc' bukan angka (titik pemisah ribuan, koma desimal; contoh: 1.500.000,25)");
  auto bulk = Send("POST", "/raw-bulk-insert",
                   json::parse("{" + t + R"(,"rows":[{"sandi_pos":"B1"},{"sandi_pos":"B2","kode_perk":"101"}]})"));
  EXPECT_EQ(bulk["responseMessage"], "Berhasil bulk insert 2 baris");
  EXPECT_EQ(Count("lbi_2018_01", "sandi_pos = 'B2' AND kode_perk = '101'"), 1);
  // The two rows have different keys. The column only the second one sends is stored there and
  // stays NULL in the first.
  EXPECT_EQ(Count("lbi_2018_01", "sandi_pos = 'B1' AND kode_perk IS NULL"), 1);
}

// A delete-first form empties and refills its table in one transaction: a
// failed insert leaves the rows it had.
TEST_F(LapbulIoHttp, DeleteFirstSaveThatFailsKeepsTheRows) {
  const std::string table = bank->Table("202401_0", "lbi_2018_00_19");
  ASSERT_EQ(Send("POST", "/form0019?prefixTable=202401_0", {{"path", "a.pdf"}})["mode"], "insert");
  // Makes the second save fail at its insert: an explicit null cannot go into a NOT NULL column.
  // The default lets the row already stored pass the ALTER.
  ASSERT_TRUE(bank->dbs.main->Exec("ALTER TABLE " + table + " ADD COLUMN wajib VARCHAR(5) NOT NULL DEFAULT ''"));
  auto r = Send("POST", "/form0019?prefixTable=202401_0", {{"path", "b.pdf"}, {"wajib", nullptr}});
  EXPECT_EQ(r["responseCode"], "99") << r.dump();
  EXPECT_EQ(Count("lbi_2018_00_19"), 1);
  // The save had to delete this row before it inserted, so finding it again shows that the delete
  // was rolled back with the failed insert.
  EXPECT_EQ(Count("lbi_2018_00_19", "path = 'a.pdf'"), 1);
}

// Adds upload folders for the routes that copy attachments. Their path is relative, so SetUp
// changes the working directory, which belongs to the whole process, and TearDown has to change it
// back.
class LapbulTxtHttp : public LapbulIoHttp {
 protected:
  void SetUp() override {
    LapbulIoHttp::SetUp();
    // A skip or a failed ASSERT in the base SetUp ends only that function. Without this check the
    // lines below would use a bank that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    // The upload folders under a working folder of this test's own.
    old_cwd = fs::current_path();
    work = fs::temp_directory_path() / ("lapbul_io_cwd_" + bank->dbs.main_name);
    fs::create_directories(work / "storage" / "uploads" / "pdf");
    fs::current_path(work);
    // One attachment inside the pdf folder and one a level above it, so that a stored path leading
    // out of the folder points at a real file.
    std::ofstream(work / "storage" / "uploads" / "pdf" / demobank::kDemoAttachment) << "%PDF-demo";
    std::ofstream(work / "storage" / "uploads" / "x.pdf") << "%PDF-outside";
  }
  void TearDown() override {
    // Both paths are empty when SetUp ended early. The working directory is restored first, so
    // that the folder being removed is not the current one.
    if (!old_cwd.empty()) fs::current_path(old_cwd);
    if (!work.empty()) fs::remove_all(work);
  }
  fs::path old_cwd, work;
};

TEST_F(LapbulTxtHttp, GenerateTxtFolderZipsTheRegulatorFiles) {
  // Lists the work folders there are now. The list taken before the request lets the check at the
  // end pass over folders left by other processes.
  auto before = [] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().rfind("lapbul_gen_", 0) == 0) out.insert(e.path().string());
    return out;
  };
  auto existing = before();
  auto r = testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder",
                        R"({"prefixTable":"202401_0","periode":"202401","jenisLaporan":"0"})", auth);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/zip");
  EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"LAPBUL_202401.zip\"");
  std::string zip = WriteTemp("lapbul_io_" + bank->dbs.main_name + ".zip", r.body);
  auto files = testsupport::ZipFileEntries(zip);

  // The name carries the form, the last day of the period and the bank number: period 202401
  // becomes 20240131.
  const std::string f0100 = "LBBPRK-0100-R-M-20240131-600123-01.txt";
  ASSERT_TRUE(files.count(f0100)) << files.size();
  // The last two fields are jenisLaporan, here 0, and the letter number, here empty. Lines end in
  // "\r\n", so cutting after the "\n" gives the whole header.
  EXPECT_EQ(files[f0100].substr(0, files[f0100].find('\n') + 1), "H01|010201|600123|2024-01-31|LBBPRK|0100|0|\r\n");
  // These three forms are left out of a report with jenisLaporan 0; the run with jenisLaporan 1
  // further down must have them.
  for (const char* absent : {"0008", "0017", "0018"})
    for (const auto& [name, _] : files) EXPECT_EQ(name.find(std::string("-") + absent + "-"), std::string::npos);
  // The stored path inside the upload folder is copied; "../x.pdf" is not.
  EXPECT_EQ(files["LBBPRK-0019-R-M-20240131-600123-01.pdf"], "%PDF-demo");
  EXPECT_EQ(files.count("LBBPRK-0013-R-M-20240131-600123-01.txt"), 0u);

  // Values by layout type: dates as eight digits, numbers whole, decimals with
  // two places only when needed, rates as stored.
  const std::string& f06 = files["LBBPRK-0600-R-M-20240131-600123-01.txt"];
  // Skips the header line and its two line-end bytes, then keeps the first data line without its
  // own line end.
  auto first = f06.substr(f06.find("\r\n") + 2);
  first = first.substr(0, first.find("\r\n"));
  std::vector<std::string> fields;
  // Splits at each bar and keeps empty fields. The test is p <= size so that a bar at the end
  // still yields a last empty field: "a|b|" gives "a", "b" and "".
  for (size_t p = 0, q; p <= first.size(); p = q + 1) {
    q = first.find('|', p);
    if (q == std::string::npos) q = first.size();
    fields.push_back(first.substr(p, q - p));
  }
  ASSERT_EQ(fields.size(), 57u);
  EXPECT_EQ(fields[0], "D01");
  EXPECT_EQ(fields[13], "20230501");  // tanggal_mulai
  EXPECT_EQ(fields[14], "");          // tanggal_jatuh_tempo null
  EXPECT_EQ(fields[18], "0");         // jml_hari_tgk_pokok: 3.00 in the demo's DECIMAL is no whole number
  EXPECT_EQ(fields[20], "0");         // tgk_pokok null
  EXPECT_EQ(fields[27], "12.50");     // suku_bunga, decimal2
  EXPECT_EQ(fields[36], "1500");      // baki_debet
  const std::string& f05 = files["LBBPRK-0500-R-M-20240131-600123-01.txt"];
  // The interest in settlement is left empty for performing placements.
  EXPECT_NE(f05.find("|1||1000|0||0|0||"), std::string::npos) << f05;
  EXPECT_NE(f05.find("|2||2000|0||0|0|250.50|"), std::string::npos) << f05;

  // Where unzip is installed, a second program checks the archive and its checksums, so the test
  // does not rest on the project's own zip reader alone.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq '" + zip + "' >/dev/null").c_str()), 0);
  }
  fs::remove(zip);

  // The work folder goes once the reply has been sent.
  for (int i = 0; i < 200 && before() != existing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // By now the wait has lasted up to 200 times 25 ms, five seconds. Only folders missing from the
  // first list count as left behind.
  for (const auto& d : before()) EXPECT_TRUE(existing.count(d)) << d << " left behind";

  // Malformed periods and prefixes are the client's mistake.
  auto bad = testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", R"({"periode":"20241"})", auth);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["responseMessage"], "Gagal generate TXT folder: periode harus 6 digit angka: 20241");
  // Each body has one fault: a period with a dash, a month 13, and a prefix with a quote that
  // could end an SQL string.
  for (const char* body : {R"({"prefixTable":"202401_0","periode":"2024-1"})", R"({"periode":"202413"})",
                           R"({"prefixTable":"x'--","periode":"202401"})"}) {
    EXPECT_EQ(testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", body, auth).status, 400) << body;
  }
  // A header field that would break the header line is refused.
  // A line break at either end is blank around the text, taken off as every body text's.
  for (auto [surat, status] : {std::pair{"S-1|X", 400}, std::pair{"S-1\\r\\nH01|forged", 400},
                               std::pair{"S-1\\nX", 400}, std::pair{"S-1\\n", 200}}) {
    // The doubled backslashes leave JSON escapes in the body, which the server decodes into real
    // line breaks. "S-1\r\nH01|forged" would otherwise start a second header line in the file.
    auto forged = testsupport::PostConfirmingNotFinal(
        *server, "/api/lapbul/generate-txt-folder",
        std::string(R"({"prefixTable":"202401_0","periode":"202401","noSurat":")") + surat + R"("})", auth);
    EXPECT_EQ(forged.status, status) << surat << forged.body;
  }
  // The letter number comes from this module's report of the prefix only.
  bank->InsertForeignReport("SLIK", "202401", "202401_0");
  // Two modules now have a report with the prefix 202401_0. Only the LAPBUL one gets this letter
  // number, so seeing it in the header shows that the right row was read.
  ASSERT_TRUE(bank->dbs.main->Exec(
      "UPDATE status_pelaporan SET no_surat = 'S-LAP' WHERE kode_laporan = 'LAPBUL' AND prefix_table = '202401_0'"));
  auto own = testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", R"({"prefixTable":"202401_0","periode":"202401"})", auth);
  ASSERT_EQ(own.status, 200) << own.body;
  zip = WriteTemp("lapbul_io_own_" + bank->dbs.main_name + ".zip", own.body);
  files = testsupport::ZipFileEntries(zip);
  fs::remove(zip);
  // The first 49 bytes are the whole header line. jenisLaporan was not sent, so its field is
  // empty, and the letter number comes from the stored report because the request named none.
  EXPECT_EQ(files["LBBPRK-0100-R-M-20240131-600123-01.txt"].substr(0, 49),
            "H01|010201|600123|2024-01-31|LBBPRK|0100||S-LAP\r\n");
  // A stored letter number must pass the same rule as one from the request: a bar would shift the
  // header's fields.
  ASSERT_TRUE(bank->dbs.main->Exec(
      "UPDATE status_pelaporan SET no_surat = 'A|B' WHERE kode_laporan = 'LAPBUL' AND prefix_table = '202401_0'"));
  EXPECT_EQ(
      testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", R"({"prefixTable":"202401_0","periode":"202401"})", auth).status,
      400);
  // The files carry the report's period: another one named by the request is refused naming both.
  const std::string quarter_body = R"({"prefixTable":"202401_0","periode":"202412","jenisLaporan":"1","noSurat":"S-1"})";
  auto other = testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", quarter_body, auth);
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.Json()["responseMessage"],
            "Gagal generate TXT folder: periode 202412 berbeda dengan periode laporan 202401_0 (202401)");
  // Moves the report to December 2024, so that the very body refused above is accepted next.
  ASSERT_TRUE(bank->dbs.main->Exec(
      "UPDATE status_pelaporan SET periode = '202412' WHERE kode_laporan = 'LAPBUL' AND prefix_table = '202401_0'"));
  auto quarter = testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", quarter_body, auth);
  ASSERT_EQ(quarter.status, 200);
  zip = WriteTemp("lapbul_io_q_" + bank->dbs.main_name + ".zip", quarter.body);
  files = testsupport::ZipFileEntries(zip);
  fs::remove(zip);
  // With jenisLaporan 1 the three forms missing from the first archive are there. Their names
  // carry K instead of R, and 202412 gives 20241231.
  for (const char* n : {"0008", "0017", "0018"})
    EXPECT_TRUE(files.count(std::string("LBBPRK-") + n + "-K-M-20241231-600123-01.txt")) << n;
  EXPECT_EQ(files["LBBPRK-0100-K-M-20241231-600123-01.txt"].substr(0, 50),
            "H01|010201|600123|2024-12-31|LBBPRK|0100|1|S-1\r\n");
}

// A form whose read fails half-way fails the whole ZIP: a file cut short must
// not reach the regulator as if whole.
TEST_F(LapbulTxtHttp, FailedReadFailsTheWholeZip) {
  const std::string table = bank->Table("202401_0", "lbi_2018_06");
  // A connection of its own holds a write lock on the form's table. The export's SELECT then has
  // to wait, which leaves time to find that query and kill it.
  auto holder = bank->dbs.main->Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + table + " WRITE"));
  // The request runs in another thread because it cannot finish while this one holds the lock.
  auto reply = std::async(std::launch::async, [&] {
    return testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-txt-folder", R"({"prefixTable":"202401_0","periode":"202401"})", auth);
  });
  auto killed = testsupport::KillQueryMatching(*bank->dbs.main, "SELECT * FROM " + table);
  // Unlocks before the result of the kill is checked. If that ASSERT returned with the table still
  // locked, the future's destructor would wait for a request that cannot end.
  ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
  ASSERT_TRUE(killed);
  auto r = reply.get();
  EXPECT_EQ(r.status, 500);
  // The database's own message for a killed query must reach the client.
  EXPECT_NE(r.Json()["responseMessage"].get<std::string>().find("interrupted"), std::string::npos) << r.body;
  // The error must not go out under the archive's content type, or a client would save it as a
  // ZIP.
  EXPECT_EQ(r.Header("Content-Type").find("zip"), std::string::npos);
}

TEST_F(LapbulIoHttp, WorkbooksExportAndImport) {
  auto whole = testsupport::PostConfirmingNotFinal(*server, "/api/lapbul/generate-excel-folder?prefixTable=202401_0&periode=202401", "", auth);
  ASSERT_EQ(whole.status, 200) << whole.body;
  EXPECT_EQ(whole.Header("Content-Disposition"), "attachment; filename=\"Laporan_202401.xlsx\"");
  // The period names the download: one that names no month is the client's mistake.
  for (const char* periode : {"20241", "2024-1", "202413", "20240131"}) {
    // Five digits, a dash, a month 13 and a full date: the period must be six digits that name a
    // real month.
    auto bad = testsupport::PostConfirmingNotFinal(*server, std::string("/api/lapbul/generate-excel-folder?prefixTable=202401_0&periode=") + periode,
                            "", auth);
    EXPECT_EQ(bad.status, 400) << periode;
    EXPECT_EQ(bad.Json()["responseMessage"], "Gagal generate Excel folder: periode atau prefix tidak valid") << periode;
  }
  auto book = utils::XlsxReader::OpenBytes(whole.body);
  ASSERT_TRUE(book);
  // One sheet per table of the report, in the same order as the table set, as the lists are
  // compared element by element.
  EXPECT_EQ((*book)->SheetNames(), service::lapbul::ReportTableSet());
  auto rows06 = (*book)->Rows("lbi_2018_06");
  ASSERT_TRUE(rows06);
  // The header row and the form's five rows.
  EXPECT_EQ(rows06->size(), 6u);
  EXPECT_EQ(rows06->front().front(), "id");
  // LibreOffice, where installed, opens it with every sheet.
  if (std::system("command -v soffice >/dev/null 2>&1") == 0 && std::system("command -v unzip >/dev/null 2>&1") == 0) {
    // The folder also serves as HOME, so LibreOffice keeps its profile there and does not touch
    // the one of the user running the test.
    fs::path dir = fs::temp_directory_path() / ("lapbul_io_lo_" + bank->dbs.main_name);
    fs::create_directories(dir);
    std::ofstream(dir / "book.xlsx", std::ios::binary) << whole.body;
    std::string d = dir.string();
    ASSERT_EQ(
        std::system(
            ("cd '" + d + "' && HOME='" + d +
             "' soffice --headless --convert-to ods book.xlsx >/dev/null 2>&1 && unzip -p book.ods content.xml | grep -o '<table:table table:name=\"[^\"]*' | wc -l > n.txt")
                .c_str()),
        0);
    // The command converts the workbook, takes the table elements out of the result one per line
    // and counts them, one for each sheet.
    EXPECT_EQ(std::stoi(ReadFile((dir / "n.txt").string())), 45);
    fs::remove_all(dir);
  }

  auto one = testsupport::GetConfirmingNotFinal(*server, "/api/lapbul/form0600/export?prefixTable=202401_0&nama_nasabah=zzz", auth);
  ASSERT_EQ(one.status, 200) << one.body;
  // Its name says the form, the month and the bank.
  EXPECT_EQ(one.Header("Content-Disposition"), "attachment; filename=\"Form_06_Januari_2024_600123.xlsx\"");
  auto form = utils::XlsxReader::OpenBytes(one.body);
  ASSERT_TRUE(form);
  // Its sheet names the form's table, so the workbook can come back into it.
  EXPECT_EQ((*form)->SheetNames(), std::vector<std::string>{"lbi_2018_06"});
  auto data = (*form)->Rows("lbi_2018_06");
  ASSERT_TRUE(data);
  // The request filters for a name that nobody has, yet the header and all five rows are there:
  // the export writes the whole form whatever the grid's filters say.
  ASSERT_EQ(data->size(), 6u);
  // In the workbook the looked-up name comes last, after the table's own columns; in the grid it
  // follows nomor_cif.
  EXPECT_EQ(data->front().back(), "nama_nasabah");
  // A customer found by id with an empty name stops the lookup there.
  EXPECT_EQ((*data)[5].back(), "-");
  EXPECT_EQ((*data)[2].back(), "Siti Aminah");
  // The export refuses by status, 404 for an unknown form and 400 for a bad prefix, where the grid
  // answers 200 with an error in the body.
  EXPECT_EQ(server->Get("/api/lapbul/kredit/export", auth).status, 404);
  EXPECT_EQ(server->Get("/api/lapbul/form0600/export?prefixTable=x'--", auth).status, 400);

  // The single-form workbook reads back into its form, replacing its rows: a
  // preview names the form, its rows now and the rows it gets, and writes
  // nothing; the import leaves the form exactly as it was, the name passed over.
  auto up = [&](const std::string& bytes, bool preview = false) {
    // The upload differs between preview and import by the query only, so both calls see the same
    // bytes. Refused imports answer 200 too, with the reason in the body.
    auto r = server->PostMultipart(
        std::string("/api/lapbul/import-excel-folder?prefixTable=202401_0") + (preview ? "&preview=1" : ""),
        {{"file", bytes, "book.xlsx", "application/octet-stream"}}, auth);
    EXPECT_EQ(r.status, 200);
    return r.Json();
  };
  const std::string form06 = bank->Table("202401_0", "lbi_2018_06");
  // CHECKSUM TABLE answers the table's name and then a checksum over its rows, so one comparison
  // covers the ids and values of the whole form.
  auto checksum = [&] {
    auto row = bank->dbs.main->QueryRow("CHECKSUM TABLE " + form06);
    return row && *row ? (**row)[1].Text() : std::string("?");
  };
  const int64_t before = Count("lbi_2018_06");
  const std::string sum = checksum();
  auto asked = up(one.body, true);
  EXPECT_EQ(asked["responseCode"], "00") << asked.dump();
  EXPECT_EQ(asked["tables"], (json::array({json{{"sheet", "lbi_2018_06"},
                                                {"table", "202401_0_lbi_2018_06"},
                                                {"form", "lbi_2018_06"},
                                                {"rows", before},
                                                {"rowsBefore", before}}})))
      << asked.dump();
  // The preview counted the rows but changed none.
  EXPECT_EQ(checksum(), sum);
  auto back = up(one.body);
  EXPECT_EQ(back["responseCode"], "00") << back.dump();
  EXPECT_EQ(back["responseMessage"], "Import excel berhasil");
  EXPECT_EQ(back["rows"], before);
  EXPECT_EQ(Count("lbi_2018_06"), before);
  // The rows were deleted and written again. An equal checksum means that ids, dates, amounts and
  // NULLs all survived the way through the workbook.
  EXPECT_EQ(checksum(), sum);

  // Builds a workbook with one sheet for form lbi_2018_05 and returns its bytes. The first row is
  // the header. All cells are written as text, amounts too, to test how typed text is read.
  auto sheet = [&](const std::vector<std::vector<std::string>>& rows) {
    std::string path = (fs::temp_directory_path() / ("lapbul_io_imp_" + bank->dbs.main_name + ".xlsx")).string();
    auto w = utils::XlsxWriter::Create(path);
    EXPECT_TRUE(w);
    EXPECT_TRUE((*w)->AddSheet("lbi_2018_05"));
    for (const auto& r : rows) {
      std::vector<utils::XlsxCell> cells;
      for (const auto& c : r) cells.push_back(utils::XlsxCell::Text(c));
      EXPECT_TRUE((*w)->WriteRow(cells));
    }
    // The workbook is complete only after Close, so the file must not be read earlier.
    EXPECT_TRUE((*w)->Close());
    std::string bytes = ReadFile(path);
    fs::remove(path);
    return bytes;
  };
  // A sheet replaces its form's rows; amounts typed as text are read as the grids show them.
  auto ok = up(sheet({{"sandi_bank", "jumlah"}, {" 111 ", "1.500"}, {"", "  "}, {"222", ""}, {"333", "1.500,25"}}));
  // Four rows follow the header, and the one that holds nothing but blanks is passed over, which
  // leaves three. The dot separates thousands and the comma the decimals: "1.500" is stored as
  // 1500 and "1.500,25" as 1500.25. " 111 " loses its blanks.
  EXPECT_EQ(ok["responseCode"], "00") << ok.dump();
  EXPECT_EQ(Count("lbi_2018_05"), 3);
  EXPECT_EQ(Count("lbi_2018_05", "sandi_bank = '111' AND jumlah = 1500"), 1);
  EXPECT_EQ(Count("lbi_2018_05", "sandi_bank = '333' AND jumlah = 1500.25"), 1);
  auto bad = up(sheet({{"id", "sandi_bank"}, {"70", "A"}, {"71", "B"}, {"70", "C"}}));
  EXPECT_EQ(bad["responseCode"], "99");
  // Rows are numbered as in the sheet, the header being row 1, so the second id 70 stands in row
  // 4.
  EXPECT_EQ(bad["responseMessage"],
            "Import excel gagal: sheet lbi_2018_05: baris 4: baris dengan id 70 muncul lebih dari sekali di sheet");
  // An import that fails keeps the rows the form had, although importing replaces them.
  EXPECT_EQ(Count("lbi_2018_05"), 3);
  // A column the form lacks passes its sheet over, as in every module; the form keeps its rows.
  auto unknown = up(sheet({{"sandi_bank", "bukan_kolom"}, {"1", "2"}}));
  EXPECT_EQ(unknown["responseMessage"],
            "Import excel gagal: tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas: lbi_2018_05 "
            "(kolom bukan_kolom tidak ada di tabel)");
  EXPECT_EQ(Count("lbi_2018_05"), 3);
  // The report's own workbook, every row of every form, puts the report back as it was.
  ASSERT_TRUE(bank->dbs.main->Exec("UPDATE " + form06 + " SET baki_debet = baki_debet + 1"));
  auto again = up(whole.body);
  EXPECT_EQ(again["responseCode"], "00") << again.dump();
  EXPECT_EQ(checksum(), sum);

  auto junk = up("not a workbook");
  EXPECT_EQ(junk["responseCode"], "99");
  // rfind with position 0 tests for a prefix; the rest of the message comes from the reader and is
  // not fixed here.
  EXPECT_EQ(junk["responseMessage"].get<std::string>().rfind("Gagal membaca excel: ", 0), 0u) << junk.dump();
  auto none = server->Post("/api/lapbul/import-excel-folder", "", auth);
  EXPECT_EQ(none.Json()["responseMessage"].get<std::string>().rfind("File tidak ditemukan: ", 0), 0u);
}

// The server runs a reply's cleanup once the body has gone out, for a served
// file (read after the handler returned) as for a plain body.
TEST(ResponseCleanup, RunsAfterTheReplyWasSent) {
  fs::path file = fs::temp_directory_path() / ("cleanup_test_" + std::to_string(std::random_device{}()) + ".bin");
  std::string content(300000, 'z');
  std::ofstream(file, std::ios::binary) << content;
  // Atomic because the cleanup runs in a server thread while the test reads the counter.
  std::atomic<int> ran{0};
  testsupport::TestServer srv([&](http::Routes& api, http::Routes&) {
    api.Get("/file", [&](Request&, Response& res) {
      res.SendFile(file.string(), "application/octet-stream", "f.bin");
      res.cleanup = [&] {
        // Removes the file before counting, so once the counter reads 1 the file is already gone
        // and the check below cannot come too early.
        fs::remove(file);
        ++ran;
      };
    });
    api.Get("/body", [&](Request&, Response& res) {
      res.Send(200, "ok", "text/plain");
      res.cleanup = [&] { ++ran; };
    });
  });
  auto auth = testsupport::TestServer::Auth(srv.UserToken());
  auto r = srv.Get("/api/file", auth);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, content);
  // The client can have the whole body before the cleanup has run, so the test waits for it, up to
  // five seconds.
  for (int i = 0; i < 200 && ran < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(srv.Get("/api/body", auth).body, "ok");
  for (int i = 0; i < 200 && ran < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(ran, 2);
}

// The core-banking templates (no report prefix) take writes from administrators
// only; reads and the report's own tables stay open to every signed-in user.
TEST_F(LapbulIoHttp, CoreTemplatesTakeWritesFromAdministratorsOnly) {
  // No prefixTable here, and that makes the request aim at the template and not at a report's
  // copy.
  const std::string core = R"("table":"lbi_2018_05")";
  auto core_rows = [&] { return bank->Scalar("SELECT COUNT(*) FROM lbi_2018_05 WHERE sandi_bank IN ('008', '009')"); };
  ASSERT_EQ(core_rows(), 2);
  // The ways to write are tried one by one, through the raw routes and through the form's own save
  // and delete. A route that missed the check would also show in the row counts below.
  struct Case {
    std::string method, path, body;
  };
  // clang-format off
  const Case writes[] = {
      {"POST", "/raw-delete-all", "{" + core + "}"},
      {"POST", "/raw-update", "{" + core + R"(,"id":1,"data":{"sandi_bank":"X"}})"},
      {"POST", "/raw-insert", "{" + core + R"(,"data":{"sandi_bank":"X"}})"},
      {"POST", "/raw-delete", "{" + core + R"(,"id":1})"},
      {"POST", "/raw-bulk-insert", "{" + core + R"(,"rows":[{"sandi_bank":"X"}]})"},
      {"POST", "/form0500", R"({"sandi_bank":"X"})"},
      {"DELETE", "/form0500", R"({"id":1})"},
  };
  // clang-format on
  for (const auto& w : writes) {
    // Not through Send, which expects status 200.
    auto r = server->Request(w.method, "/api/lapbul" + w.path, w.body, auth);
    EXPECT_EQ(r.status, 403) << w.path << " " << w.body << ": " << r.body;
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator") << w.path;
  }
  EXPECT_EQ(core_rows(), 2);
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM lbi_2018_05 WHERE sandi_bank = 'X'"), 0);

  EXPECT_EQ(Get("/raw-select?table=lbi_2018_05")["responseCode"], "00");
  // The same user on the same route, now with a prefix: the refusal depends on which table is
  // named, not on the route.
  EXPECT_EQ(Send("POST", "/raw-delete-all",
                 json::parse(R"({"table":"lbi_2018_05","prefixTable":"202401_0"})"))["responseCode"],
            "00");

  auto admin = testsupport::TestServer::Auth(server->AdminToken());
  auto r = server->Post("/api/lapbul/raw-delete-all", "{" + core + "}", admin);
  EXPECT_EQ(r.Json()["responseCode"], "00") << r.body;
  // The administrator's delete really emptied the template, so the refusals above were about
  // rights and not about a route that does nothing.
  EXPECT_EQ(core_rows(), 0);
}

// Every export turn taken: a form's workbook asked under a download id waits,
// its session hears where it stands and another session hears nothing; once a
// turn comes back the workbook arrives and the wait is over.
TEST_F(LapbulIoHttp, AWorkbookWaitingForItsTurnSaysSoToItsSession) {
  using namespace std::chrono_literals;
  std::atomic<bool> release{false};
  std::atomic<int> held{0};
  std::vector<std::thread> holders;
  // Takes all the export slots, each in a thread of its own that keeps its slot until release is
  // set. The held counter tells the test when the last one is taken.
  for (int i = 0; i < utils::kExportSlots; ++i)
    holders.emplace_back([&] {
      auto slot = utils::ExportSlot::Take(1min);
      EXPECT_TRUE(slot);
      ++held;
      while (!release) std::this_thread::sleep_for(1ms);
    });
  // Lets the holders go and joins them however the test ends. A failed ASSERT returns early, and
  // destroying a vector with threads still joinable would end the whole process.
  struct Release {
    std::atomic<bool>& release;
    std::vector<std::thread>& holders;
    ~Release() {
      release = true;
      for (auto& h : holders) h.join();
    }
  } release_at_end{release, holders};
  while (held < utils::kExportSlots) std::this_thread::sleep_for(1ms);

  const std::string id = "lapbul-form06-0001";
  http::Headers asked = auth;
  // The id travels in a request header with the export, and the status route is asked for the same
  // id.
  asked.emplace(kDownloadIdHeader, id);
  // A second token stands for another session, so the test can tell who is told about the wait.
  const auto other = testsupport::TestServer::Auth(server->UserToken());
  auto status = [&](const http::Headers& who) {
    auto r = server->Get("/api/unduhan/status?id=" + id, who);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["responseData"];
  };
  // An id the server has not seen yet is no error; it simply is not waiting. A client may
  // therefore ask before its download has started.
  EXPECT_EQ(status(auth)["menunggu"], false) << "nothing asked yet";

  // The export blocks until it gets a slot, so it runs in another thread while this one asks for
  // its status.
  auto book = std::async(std::launch::async, [&] {
    return testsupport::GetConfirmingNotFinal(*server, "/api/lapbul/form0600/export?prefixTable=202401_0", asked);
  });
  json mine;
  // Bounded only so a broken wait fails instead of hanging.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    mine = status(auth);
    if (mine["menunggu"] == true) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(mine["menunggu"], true) << mine.dump();
  // First in the queue, as nobody else is waiting. The 4 in the text is the number of holders, so
  // this string has to change together with kExportSlots.
  EXPECT_EQ(mine["keterangan"], "Urutan ke-1 dalam antrean ekspor; 4 ekspor lain sedang berjalan");
  // A wait of zero only looks: the reply has not arrived, so the export really is held back.
  EXPECT_EQ(book.wait_for(0s), std::future_status::timeout) << "the workbook went past a full house";
  // Another session knows nothing of it, nor does a request without one.
  EXPECT_EQ(status(other), (json{{"menunggu", false}, {"keterangan", ""}}));
  EXPECT_EQ(server->Get("/api/unduhan/status?id=" + id).status, 401);
  auto bad = server->Get("/api/unduhan/status?id=x'--", auth);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["responseMessage"], "Id unduhan tidak valid");

  // All holders give up their slots, so the waiting export can go on and get() returns its reply.
  release = true;
  auto r = book.get();
  ASSERT_EQ(r.status, 200) << r.body;
  auto form = utils::XlsxReader::OpenBytes(r.body);
  ASSERT_TRUE(form);
  EXPECT_EQ((*form)->SheetNames(), std::vector<std::string>{"lbi_2018_06"});
  EXPECT_EQ(status(auth)["menunggu"], false);
  // The record of the wait must be gone once the reply is out, or the table of records would grow
  // with each download.
  EXPECT_EQ(utils::DownloadScope::Records(), 0u);
}

}  // namespace
}  // namespace tarvik::http::lapbul
