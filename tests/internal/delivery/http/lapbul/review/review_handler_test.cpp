/*
 * Drives the lapbul HTTP routes end to end: a test server on a demo bank answers real requests,
 * and each answer is checked for status, then for body, and after writes also against the
 * database. The fixture builds the bank, then the handler on it, then the server that exposes the
 * handler's routes. A single test walks a table of cases, each with optional setup SQL, a request,
 * a caller and a check. All cases share one bank and run in order, so whatever one changes, drops
 * or saves is still so for those after it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/resume_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/run_store.h"
#include "tests/internal/service/lapbul/review/review_fixture.h"
#include "tests/support/httptest.h"

namespace tarvik::http::lapbul {
namespace {

using nlohmann::json;
using testsupport::Reply;

// The /api/lapbul routes of the summaries, checks and mapping over a real
// socket, on the demo bank's two seeded reports.
class ReviewRoutes : public ::testing::Test {
 protected:
  // Builds from the bottom up, since the service and handlers take the bank's context and
  // parameters and the server's callback uses the handler.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<testsupport::ReviewBank>();
    ASSERT_TRUE(bank->dbs.ok());
    bank->LedgerBalances();
    // Looks for non-fatal failures too, so a problem recorded while the balances were set up stops
    // here instead of surfacing later as wrong sums in the answers.
    ASSERT_FALSE(HasFailure());
    auto service = std::make_shared<service::lapbul::LapbulService>(bank->ctx, bank->params);
    handler = std::make_shared<LapbulHandler>(
        service, bank->ctx, bank->params, nullptr,
        std::make_shared<LapbulResumeHandler>(
            std::make_shared<service::lapbul::LapbulResumeService>(bank->ctx, bank->params, bank->acc)));
    // The callback reads the handler member through `this`, so the handler must be assigned before
    // the server is made.
    server = std::make_unique<testsupport::TestServer>(
        [this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
    // The seeded February report's Update Data ran.
    worker = std::make_shared<service::lapbul::WorkerService>(bank->ctx, nullptr, nullptr);
    bank->UpdateDataRan({"202402_0"});
  }

  // Returns the first column of the first row as text, with SQL NULL shown as "<null>" so that it
  // differs from an empty text. A failed query or a missing row is recorded as a test failure and
  // gives "". That matters for the EXPECT_NE checks below: they would accept "", but the test
  // still fails.
  std::string Scalar(const std::string& sql) {
    auto row = bank->dbs.main->QueryRow(sql);
    // Two things can be absent: the result, when the query failed, and the row inside it, when
    // nothing matched.
    if (!row || !*row) {
      ADD_FAILURE() << sql;
      return "";
    }
    return (**row)[0].IsNull() ? "<null>" : (**row)[0].Text();
  }

  // Members are destroyed in reverse order, so the server goes before the handler it calls, and
  // the bank with its databases goes last. Keep the bank first.
  std::unique_ptr<testsupport::ReviewBank> bank;
  std::shared_ptr<LapbulHandler> handler;
  std::unique_ptr<testsupport::TestServer> server;
  std::shared_ptr<service::lapbul::WorkerService> worker;
};

// Finds a check by its id, or gives null when there is none. The pointer leads into `items`, so
// the parsed answer must outlive it. Every entry needs an "id", because operator[] on a const json
// has no defined result for a missing key.
const json* Item(const json& items, const std::string& id) {
  for (const auto& it : items)
    if (it["id"] == id) return &it;
  return nullptr;
}

// Order matters when adding a case. The balanced report must be checked before the case that moves
// a figure by 10.01, and the two cases that drop columns must follow those that read them.
TEST_F(ReviewRoutes, MustHold) {
  // Picks the session token sent with the request; kNobody sends no authorization header at all.
  enum Who { kAdmin, kUser, kNobody };
  struct Case {
    const char* name;
    std::string setup;  // SQL run before the request
    std::string method, path, body;
    Who who;
    int status;
    // Called only after the status matched, so a check may take the body to be of the kind that
    // goes with that status.
    std::function<void(const Reply&)> check;
  };
  // The current report's own copy of the template, which the setup statements below alter. The
  // names are put into the SQL while the case list is built, before any request runs.
  const std::string cur = bank->Table(demobank::kReviewPrefixIni, "lbi_2018_06");
  // clang-format off
  const std::vector<Case> cases = {
      {"mapping lists the ten tabs", "DROP TABLE lbi_2018_00_20", "GET", "/api/lapbul/mapping", "", kUser, 200,
       [&](const Reply& r) {
         std::vector<std::string> keys;
         json j = json::parse(r.body, nullptr, true, false);
         for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
         // nlohmann::json sorts keys; the order is checked on the raw body below.
         EXPECT_EQ(keys.size(), 10u);
         // Holds the last key's offset plus one. Starting from 0 with an unsigned type, this lets
         // a key at offset 0 pass: 0 + 1 > 0. A next key must then lie further on in the body.
         size_t last = 0;
         for (const char* k : {"\"01\"", "\"01_1\"", "\"02\"", "\"09\"", "\"10\"", "\"14\"", "\"00_15\"", "\"00_18\"",
                               "\"00_19\"", "\"00_20\""}) {
           // The closing quote keeps "01" from matching "01_1", and the colon keeps a value with
           // the same text from being taken for the key. This relies on a body written without a
           // blank before the colon.
           size_t at = r.body.find(std::string(k) + ":");
           ASSERT_NE(at, std::string::npos) << k;
           EXPECT_GT(at + 1, last) << k;
           last = at + 1;
         }
         // Two kinds of nothing are told apart: a template that was read and has no rows gives
         // null, while one that could not be read, here because the setup dropped it, gives an
         // empty array.
         EXPECT_TRUE(j["00_19"].is_null());            // no rows
         EXPECT_EQ(j["00_20"], json::array());          // listing failed
         // The template rows only: offices' rows stay out of "01", "09" holds the head office's.
         auto count = [&](const char* tab, const char* pos) {
           // The comparison counts as 1 or 0, so this adds up the matching rows.
           int n = 0;
           for (const auto& row : j[tab]) n += row["sandi_pos"] == pos;
           return n;
         };
         EXPECT_EQ(count("01", "1100000000"), 1);
         EXPECT_EQ(count("09", "9100000000"), 1);
         EXPECT_EQ(count("14", "2020000000"), 0);
         // The id goes out as a number, and the save route needs it back as one: a text id is
         // refused further down.
         EXPECT_TRUE(j["01"][0]["id"].is_number());
         ASSERT_TRUE(j["00_15"].is_array());
         EXPECT_EQ(j["00_15"][0]["kode_trans_tab"], "100;101");
       }},
      {"mapping saves one row", "", "POST", "/api/lapbul/mapping",
       R"({"table":"lbi_2018_01","id":5,"kode_perk":"101;102"})", kAdmin, 200,
       [&](const Reply& r) {
         EXPECT_EQ(r.Json()["responseCode"], "00");
         EXPECT_EQ(r.Json()["responseMessage"], "Mapping berhasil disimpan");
         EXPECT_EQ(r.Json()["success"], true);
         EXPECT_EQ(Scalar("SELECT kode_perk FROM lbi_2018_01 WHERE id = 5"), "101;102");
       }},
      {"mapping writes are for administrators", "", "POST", "/api/lapbul/mapping",
       R"({"table":"lbi_2018_01","id":6,"kode_perk":"999"})", kUser, 403,
       [&](const Reply& r) {
         EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator");
         // The 403 alone would not show that the write was held back, so the row is read again.
         EXPECT_NE(Scalar("SELECT kode_perk FROM lbi_2018_01 WHERE id = 6"), "999");
       }},
      {"mapping id as text does not decode", "", "POST", "/api/lapbul/mapping",
       R"({"table":"lbi_2018_01","id":"6","kode_perk":"999"})", kAdmin, 200,
       [&](const Reply& r) {
         // Payload errors of this route come with HTTP 200; only responseCode and success tell
         // them from a saved row.
         EXPECT_EQ(r.Json()["responseCode"], "99");
         EXPECT_EQ(r.Json()["responseMessage"], "Payload JSON tidak valid");
         EXPECT_EQ(r.Json()["success"], false);
       }},
      {"mapping refuses a table that is no template", "", "POST", "/api/lapbul/mapping",
       R"({"table":"status_pelaporan","id":1,"kode_perk":"x"})", kAdmin, 200,
       [&](const Reply& r) {
         // The table exists in the database but holds no mapping, so being a real table is not
         // enough to be written to.
         EXPECT_EQ(r.Json()["responseCode"], "99");
         EXPECT_EQ(r.Json()["success"], false);
       }},
      {"mapping tab 00_15 sets both codes by sandi", "", "POST", "/api/lapbul/mapping",
       R"({"tab":"00_15","rows":[{"sandi":1,"kode_trans_tab":"777"}]})", kAdmin, 200,
       [&](const Reply& r) {
         EXPECT_EQ(r.Json()["responseCode"], "00");
         EXPECT_EQ(Scalar("SELECT kode_trans_tab FROM lbi_2018_00_15 WHERE sandi = '1'"), "777");
         // The request gave no kode_trans_dep, and the column is NULL afterwards: a code left out
         // of a row is not kept from before but cleared.
         EXPECT_EQ(Scalar("SELECT kode_trans_dep FROM lbi_2018_00_15 WHERE sandi = '1'"), "<null>");
       }},
      {"mapping list with a failed row keeps nothing", "", "POST", "/api/lapbul/mapping",
       R"({"tab":"01","rows":[{"id":1,"kode_perk":"NEW"},{"id":2,"kode_perk":{"x":1}}]})", kAdmin, 200,
       [&](const Reply& r) {
         EXPECT_EQ(r.Json()["responseCode"], "99");
         EXPECT_EQ(r.Json()["success"], false);
         // Row 1 is good and row 2 carries an object where a text belongs. The message counts the
         // one bad row, and the good one must be undone with it, which the next line reads back.
         EXPECT_NE(r.Json()["responseMessage"].get<std::string>().find("1 baris gagal"), std::string::npos);
         EXPECT_NE(Scalar("SELECT kode_perk FROM lbi_2018_01 WHERE id = 1"), "NEW");
       }},
      {"mapping of one template", "", "GET", "/api/lapbul/mapping?table=lbi_2018_01", "", kUser, 200,
       [&](const Reply& r) {
         auto j = r.Json();
         EXPECT_EQ(j["responseCode"], "00");
         EXPECT_EQ(j["responseMessage"], "Mapping data berhasil diambil");
         ASSERT_TRUE(j["responseData"].is_array());
         // Starts empty, which sorts before any text, so the first row passes. Equal neighbours
         // are allowed; only a step backwards fails.
         std::string prev;
         for (const auto& row : j["responseData"]) {
           EXPECT_LE(prev, row["sandi_pos"].get<std::string>());
           prev = row["sandi_pos"];
         }
       }},
      {"resume refuses a bad prefix", "", "GET", "/api/lapbul/resume?prefixTable=a-b", "", kUser, 400,
       [&](const Reply& r) { EXPECT_EQ(r.body.rfind("Gagal mengambil data resume: ", 0), 0u) << r.body; }},
      {"resume sums the seeded report", "", "GET", "/api/lapbul/resume?prefixTable=202402_0&kodeKantor=", "", kUser,
       200,
       [&](const Reply& r) {
         auto j = r.Json();
         EXPECT_EQ(j["total_aset"], 1250000.0);
         EXPECT_EQ(j["laba_rugi"], 100000.0);
         EXPECT_EQ(j["kredit"], 800000.0);
         EXPECT_EQ(j["tabungan"], 450000.0);
         // Parsing loses the order of the keys, so that total_aset comes first is checked on the
         // raw body.
         EXPECT_EQ(r.body.find("{\"total_aset\""), 0u);
       }},
      {"resume-core profit from the balances", "", "GET", "/api/lapbul/resume-core?periode=2024-02-29&kodeKantor=001",
       "", kUser, 200,
       [&](const Reply& r) {
         auto j = r.Json();
         // An exact comparison: the unrounded 100.004 would fail it.
         EXPECT_EQ(j["laba_rugi"], 100.0);  // 150.004 - 50 - 0, to the cent
         EXPECT_EQ(j["kredit"], 550000.0);
       }},
      {"resume-core of a period reads its month end", "", "GET",
       "/api/lapbul/resume-core?periode=202402&kodeKantor=001", "", kUser, 200,
       [&](const Reply& r) {
         // Asks with 202402 instead of a day, and must reach the same balances as the case above,
         // which names 2024-02-29.
         auto j = r.Json();
         EXPECT_EQ(j["total_aset"], 1000.0);
         EXPECT_EQ(j["laba_rugi"], 100.0);
       }},
      {"a check of a report without tables compares nothing", "", "GET",
       "/api/lapbul/validasi-silang?prefixTable=209912_0", "", kUser, 200,
       [&](const Reply& r) {
         auto j = r.Json();
         // Twelve rules, none with anything to compare: they count neither as passed nor as
         // differing, yet the whole is a WARNING, not a PASS.
         EXPECT_EQ(j["data"]["status_keseluruhan"], "WARNING");
         EXPECT_EQ(j["data"]["total_lolos"], 0);
         EXPECT_EQ(j["data"]["total_selisih"], 0);
         EXPECT_EQ(j["data"]["total_tidak_ada_data"], 12);
         const json* item = Item(j["data"]["items"], "VAL-03");
         ASSERT_NE(item, nullptr);
         EXPECT_EQ((*item)["status"], "tidak ada data");
         EXPECT_EQ((*item)["is_match"], false);
       }},
      {"balanced report passes", "", "GET", "/api/lapbul/validasi-silang?prefixTable=202402_0", "", kUser, 200,
       [&](const Reply& r) {
         auto j = r.Json();
         EXPECT_EQ(j["success"], true);
         EXPECT_EQ(j["data"]["status_keseluruhan"], "PASS");
         EXPECT_EQ(j["data"]["total_lolos"], 12);
         EXPECT_EQ(j["data"]["total_tidak_ada_data"], 0);
         // No office was asked for, and the answer names "000".
         EXPECT_EQ(j["data"]["sandi_kantor"], "000");
         EXPECT_EQ(j["data"]["items"][0]["status"], "lolos");
       }},
      {"a detail 10.01 away fails its rule",
       "UPDATE " + cur + " SET cad_kerugian_penurunan = cad_kerugian_penurunan + 10.01 WHERE no_rekening = 'KRD003'",
       "GET", "/api/lapbul/validasi-silang?prefixTable=202402_0&sandiKantor=002", "", kUser, 200,
       [&](const Reply& r) {
         auto j = r.Json();
         EXPECT_EQ(j["data"]["status_keseluruhan"], "WARNING");
         const json* item = Item(j["data"]["items"], "VAL-04");
         ASSERT_NE(item, nullptr);
         EXPECT_EQ((*item)["is_match"], false);
         // The difference comes from floating-point sums, so it is compared within a millionth.
         // The setup moved one loan, KRD003, and the request looks at office 002 alone.
         EXPECT_NEAR((*item)["selisih"].get<double>(), 10.01, 1e-6);
       }},
      {"comparison shows growth and downgrades", "", "GET",
       "/api/lapbul/komparasi?prefix_ini=202402_0&prefix_lalu=202401_0&periode_ini=202402&periode_lalu=202401", "",
       kUser, 200,
       [&](const Reply& r) {
         auto j = r.Json();
         EXPECT_EQ(j["success"], true);
         const auto& aset = j["data"]["ringkasan"][0];
         EXPECT_EQ(aset["label"], "Total Aset");
         EXPECT_EQ(aset["pct_change"], 25.0);
         // The growth of 25 percent is enough to raise the warning mark on this line.
         EXPECT_EQ(aset["warning"], true);
         ASSERT_TRUE(j["data"]["downgrade_alert"].is_array());
         EXPECT_EQ(j["data"]["downgrade_alert"][0]["no_rekening"], "KRD002");
         EXPECT_EQ(j["data"]["downgrade_alert"][0]["kol_ini"], "3");
         // With no position to report the field is null rather than an empty array, unlike a
         // filled downgrade_alert.
         EXPECT_TRUE(j["data"]["pos_fluktuatif"].is_null());
         EXPECT_EQ(j["data"]["periode_ini"], "202402");
       }},
      // A failed read is no zero and no empty list: the page says it could not read.
      {"a comparison whose read fails says so", "ALTER TABLE " + cur + " DROP COLUMN kualitas", "GET",
       "/api/lapbul/komparasi?prefix_ini=202402_0&prefix_lalu=202401_0&periode_ini=202402&periode_lalu=202401", "",
       kUser, 500,
       [&](const Reply& r) {
         EXPECT_EQ(r.Json()["success"], false);
         EXPECT_NE(r.Json()["message"].get<std::string>().find("Gagal membaca data komparasi: "), std::string::npos);
         // The data key must be missing altogether, so that a page cannot show half a comparison
         // as if it were whole.
         EXPECT_FALSE(r.Json().contains("data"));
       }},
      {"a check whose read fails says so", "ALTER TABLE " + cur + " DROP COLUMN cad_kerugian_penurunan", "GET",
       "/api/lapbul/validasi-silang?prefixTable=202402_0", "", kUser, 500,
       [&](const Reply& r) {
         EXPECT_EQ(r.Json()["success"], false);
         // The text before the colon differs from the comparison's, so the message shows which of
         // the two reads failed.
         EXPECT_NE(r.Json()["message"].get<std::string>().find("Gagal membaca data validasi silang: "),
                   std::string::npos);
       }},
      {"summaries need a session", "", "GET", "/api/lapbul/resume?prefixTable=202402_0", "", kNobody, 401,
       [](const Reply&) {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Adds the case's name to any failure reported inside this round, including those from the
    // check.
    SCOPED_TRACE(c.name);
    // Nothing undoes the setup afterwards; its effect lasts to the end of the test.
    if (!c.setup.empty()) bank->Exec(c.setup);
    http::Headers h;
    if (c.who == kAdmin) h = testsupport::TestServer::Auth(server->AdminToken());
    if (c.who == kUser) h = testsupport::TestServer::Auth(server->UserToken());
    Reply r = server->Request(c.method, c.path, c.body, h);
    // A wrong status ends the whole test, so later cases do not run. An ASSERT inside a check
    // leaves only that lambda, and the loop goes on with the next case.
    ASSERT_EQ(r.status, c.status) << r.body;
    c.check(r);
  }
}

}  // namespace
}  // namespace tarvik::http::lapbul
