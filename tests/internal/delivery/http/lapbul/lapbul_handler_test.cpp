/*
 * Exercises the LAPBUL HTTP layer at two levels. Plain tests need no database: they check id
 * parsing, JSON output, table names and route order, with null or empty dependencies behind the
 * handler. The LapbulHttp tests send requests through a test server whose handler, service and
 * worker share one bank context, then compare the answers with the bank's tables and the worker's
 * job state. Jobs run in the background, so a test either holds a job open with promises or calls
 * WaitIdle on the worker's runner before it reads a final status.
 */
#include "internal/delivery/http/lapbul/lapbul_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>

#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"
#include "pkg/errors/format.h"
#include "tests/support/httptest.h"

namespace tarvik::http::lapbul {
namespace {

using nlohmann::json;

// Numbers are cut towards zero before the range check, so 7.99 gives 7 while 0.4 becomes 0 and is
// refused like "0" and -3. Strings are stricter: spaces around the digits are dropped, but what is
// left must be a whole number, so "5.0" fails.
TEST(LapbulJson, ParseId) {
  // clang-format off
  const std::pair<json, std::optional<int64_t>> cases[] = {
      {7, 7},
      {7.99, 7},
      {"7", 7},
      {" 7 ", 7},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {"0", std::nullopt},
      {"7a", std::nullopt},
      {"5.0", std::nullopt},
      {-3, std::nullopt},
      {0.4, std::nullopt},
      {"<nil>", std::nullopt},
      {json::array({1}), std::nullopt},
  };
  // clang-format on
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseId(in), want) << in.dump();
}

TEST(LapbulJson, WriteJSONEscapesAndEndsWithANewline) {
  Response res;
  WriteJSON(res, 418, nlohmann::ordered_json{{"t", "a<b>&c"}});
  EXPECT_EQ(res.status, 418);
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  EXPECT_EQ(res.body, "{\"t\":\"a\\u003cb\\u003e\\u0026c\"}\n");
}

TEST(LapbulHandlerNames, ResolveTable) {
  auto ctx = std::make_shared<service::report::ContextHolder>(nullptr, "");
  // Null collaborators are enough here because resolving a name only builds text and runs no
  // query.
  LapbulHandler h(nullptr, ctx, nullptr, nullptr, nullptr);
  // With the last argument empty, the prefix decides the schema: 202401_0 sends the table to the
  // report schema, no prefix sends it to the main one. A named source overrides that, whatever its
  // letter case, so CORE keeps even a prefixed table in the main schema.
  EXPECT_EQ(h.resolveTable("lbi_2018_06", "202401_0", ""), "`bpr_db_pelaporan`.`202401_0_lbi_2018_06`");
  EXPECT_EQ(h.resolveTable("lbi_2018_06", "202401_0", "CORE"), "`bpr_db`.`202401_0_lbi_2018_06`");
  EXPECT_EQ(h.resolveTable("lbi_2018_06", "", ""), "`bpr_db`.`lbi_2018_06`");
  EXPECT_EQ(h.resolveTable("lbi_2018_06", "", "Pelaporan"), "`bpr_db_pelaporan`.`lbi_2018_06`");
  // A reconnect with a new name reaches every holder of the context.
  h.SetDBName(" bank2 ");
  // The name is trimmed before it is quoted; otherwise the spaces would end up inside the
  // backticks.
  EXPECT_EQ(h.resolveTable("lbi_2018_06", "", "main"), "`bank2`.`lbi_2018_06`");
  // An empty name is ignored, so the holder keeps bank2 instead of producing an empty schema name.
  h.SetDBName("");
  EXPECT_EQ(h.resolveTable("lbi_2018_06", "", "main"), "`bank2`.`lbi_2018_06`");
}

// Records registrations with their full paths.
class Recorder : public Routes {
 public:
  Recorder(std::string prefix, std::vector<std::string>* out) : prefix_(std::move(prefix)), out_(out) {}
  void Handle(const std::string& method, const std::string& pattern, Handler) override {
    out_->push_back(method + " " + prefix_ + pattern);
  }
  void Any(const std::string& pattern, Handler) override { out_->push_back("ANY " + prefix_ + pattern); }
  // The nested recorder gets the joined prefix and the same output list, so routes of all groups
  // land in one list in the order they were registered.
  std::unique_ptr<Routes> Group(const std::string& prefix) override {
    return std::make_unique<Recorder>(prefix_ + prefix, out_);
  }

 private:
  std::string prefix_;
  // Borrowed from the test, which must keep the vector alive as long as any recorder made from it.
  std::vector<std::string>* out_;
};

// The comparison covers order as well as content. Fixed paths such as GET /api/lapbul/mapping
// stand before GET /api/lapbul/{formCode}, which has the same shape, so a router that takes the
// first match still reaches them. A new fixed GET path belongs above the {formCode} entries.
TEST(LapbulRoutes, AllRoutesInTheirOrder) {
  auto ctx = std::make_shared<service::report::ContextHolder>(nullptr, "");
  // Registration only stores the handlers; none is called, so the null worker and service are
  // never used.
  LapbulHandler h(nullptr, ctx, nullptr, std::make_shared<LapbulHitungHandler>(nullptr),
                  std::make_shared<LapbulResumeHandler>());
  std::vector<std::string> got;
  Recorder root("", &got);
  h.RegisterRoutes(root);
  // clang-format off
  const std::vector<std::string> want = {
      "POST /api/lapbul/create-laporan",
      "POST /api/lapbul/delete-laporan",
      "POST /api/lapbul/update-laporan",
      "POST /api/lapbul/update-status-laporan",
      "POST /api/lapbul/duplicate-laporan",
      "GET /api/lapbul/resume",
      "GET /api/lapbul/resume-core",
      "GET /api/lapbul/resume-selisih",
      "POST /api/lapbul/hitung/{kode}/hitung",
      "GET /api/lapbul/hitung/{kode}/progress",
      "POST /api/lapbul/hitung/{kode}/stop",
      "GET /api/lapbul/hitung/runs",
      "POST /api/lapbul/hitung/runs/end",
      "GET /api/lapbul/mapping",
      "POST /api/lapbul/mapping",
      "GET /api/lapbul/raw-select",
      "POST /api/lapbul/raw-bulk-insert",
      "POST /api/lapbul/raw-insert",
      "POST /api/lapbul/raw-update",
      "POST /api/lapbul/raw-delete",
      "POST /api/lapbul/raw-delete-all",
      "POST /api/lapbul/generate-txt-folder",
      "POST /api/lapbul/generate-excel-folder",
      "POST /api/lapbul/import-excel-folder",
      "GET /api/lapbul/status-hasil",
      "GET /api/lapbul/validasi-silang",
      "GET /api/lapbul/komparasi",
      "GET /api/lapbul/{formCode}/columns",
      "GET /api/lapbul/{formCode}/distinct",
      "GET /api/lapbul/{formCode}",
      "POST /api/lapbul/{formCode}",
      "DELETE /api/lapbul/{formCode}",
      "GET /api/lapbul/{formCode}/export",
  };
  // clang-format on
  EXPECT_EQ(got, want);
}

// Each test gets its own bank, worker and server, because googletest builds a new fixture object
// per test. Job state and registered job functions therefore do not carry over from one test to
// the next.
class LapbulHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<testsupport::LapbulBank>();
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, with the
    // members below left null.
    ASSERT_TRUE(bank->dbs.ok());
    service = std::make_shared<service::lapbul::LapbulService>(bank->ctx, nullptr);
    worker = std::make_shared<service::lapbul::WorkerService>(bank->ctx, nullptr, nullptr);
    handler =
        std::make_shared<LapbulHandler>(service, bank->ctx, nullptr, std::make_shared<LapbulHitungHandler>(worker),
                                        std::make_shared<LapbulResumeHandler>());
    // The routes are registered on the root, since the handler adds /api/lapbul itself. The lambda
    // reads the handler member when it is called, so the handler has to exist before the server is
    // built.
    server = std::make_unique<testsupport::TestServer>(
        [this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); });
    auth = testsupport::TestServer::Auth(server->UserToken());
  }

  void TearDown() override {
    // Jobs may still be using the bank when a test body ends, so they must finish before the
    // members are destroyed. The null check covers a SetUp that stopped before the worker was
    // made.
    if (worker) worker->Runner().WaitIdle();
  }

  // Expects status 200 even for a refusal, because most refusals here are told in the JSON body. A
  // test that expects 404, 409 or 401 calls the server directly instead.
  json Post(const std::string& path, const std::string& body) {
    auto r = server->Post("/api/lapbul" + path, body, auth);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    return r.Json();
  }

  // Members are destroyed in reverse order: the server goes first and the bank last, after the
  // worker and service that use its context.
  std::unique_ptr<testsupport::LapbulBank> bank;
  std::shared_ptr<service::lapbul::LapbulService> service;
  std::shared_ptr<service::lapbul::WorkerService> worker;
  std::shared_ptr<LapbulHandler> handler;
  std::unique_ptr<testsupport::TestServer> server;
  http::Headers auth;
};

TEST_F(LapbulHttp, CreateDuplicateAndDeleteAReport) {
  auto created = Post("/create-laporan", R"({"tahun":2024,"bulan":1})");
  EXPECT_EQ(created["responseCode"], "00");
  EXPECT_EQ(created["responseMessage"], "Laporan baru berhasil dibuat");
  // The request names no report type, and the tables below show it counted as type 0: period
  // 202401 gives the prefix 202401_0.
  EXPECT_EQ(created["responseData"]["periode"], "202401");
  auto tables = bank->ReportTables("202401_0");
  EXPECT_EQ(tables.size(), 45u);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "202401_0_lbi_2018_00_14"), 0);

  auto again = Post("/create-laporan", R"({"tahun":2024,"bulan":1})");
  EXPECT_EQ(again["responseCode"], "99");
  EXPECT_EQ(again["responseMessage"], "Laporan periode 202401 dengan jenis tersebut sudah ada");

  // The number is sent back as a string for source_id, so the duplicate also covers the text form
  // of an id. Target type 2 turns the prefix into 202401_2.
  int64_t id = created["responseData"]["id"];
  auto dup = Post(
      "/duplicate-laporan",
      json{{"source_id", std::to_string(id)}, {"target_jenis", "2"}, {"nomor_surat", "S-7/OJK"}, {"dibuat_oleh", "ana"}}
          .dump());
  EXPECT_EQ(dup["responseCode"], "00");
  EXPECT_EQ(dup["responseMessage"], "Laporan berhasil diduplikasi");
  EXPECT_EQ(dup["responseData"]["prefix_table"], "202401_2");
  EXPECT_EQ(bank->ReportTables("202401_2").size(), 45u);

  // This row has a valid id but belongs to another report code. Deleting it must answer as if it
  // did not exist, and the count below proves that the row stayed.
  int64_t foreign = bank->InsertForeignReport("SLIK", "202401", "202401_9");
  auto refused = Post("/delete-laporan", json{{"id", foreign}}.dump());
  EXPECT_EQ(refused["responseCode"], "99");
  EXPECT_EQ(refused["responseMessage"], "laporan tidak ditemukan: sql: no rows in result set");
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE id = " + std::to_string(foreign)), 1);

  auto deleted = Post("/delete-laporan", json{{"id", id}}.dump());
  EXPECT_EQ(deleted["responseCode"], "00");
  EXPECT_EQ(deleted["responseMessage"], "Laporan dan tabel terkait berhasil dihapus");
  // Only the tables of the deleted prefix go; the duplicate made from this report keeps its own
  // 45.
  EXPECT_TRUE(bank->ReportTables("202401_0").empty());
  EXPECT_EQ(bank->ReportTables("202401_2").size(), 45u);

  auto upd = Post("/update-laporan", json{{"id", dup["responseData"]["id"]}, {"nomor_surat", "S-8"}}.dump());
  EXPECT_EQ(upd["responseMessage"], "Laporan berhasil diperbarui");
  auto st =
      Post("/update-status-laporan", json{{"id", dup["responseData"]["id"]}, {"status_lapor", "Belum Lapor"}}.dump());
  EXPECT_EQ(st["responseMessage"], "Status laporan berhasil diperbarui");
  // One row must match both conditions, which shows that the status update left the letter number
  // from the earlier update in place.
  EXPECT_EQ(
      bank->Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE no_surat = 'S-8' AND status_lapor = 'Belum Lapor'"), 1);
}

TEST_F(LapbulHttp, RefusedBodies) {
  // The table separates absent from out of range: a missing year gives "wajib diisi", while a
  // month sent as 0 gives the range message. Types are strict for text fields, so a numeric
  // nomor_surat or target_jenis makes the whole payload invalid, whereas an unusable id only gets
  // the message that the id is required.
  struct Case {
    std::string path, body, code, message;
  };
  // clang-format off
  const Case cases[] = {
      {"/create-laporan", "not json", "99", "Payload JSON tidak valid"},
      {"/create-laporan", R"([1,2])", "99", "Payload JSON tidak valid"},
      {"/create-laporan", R"({"tahun":2024,"bulan":3,"jenis_pelaporan":"2"})", "99",
       "Nomor surat wajib diisi untuk koreksi OJK"},
      {"/create-laporan", R"({"bulan":3})", "99", "Tahun dan bulan wajib diisi"},
      {"/create-laporan", R"({"tahun":2024,"bulan":13})", "99", "Bulan tidak valid: 13 (harus 1 sampai 12)"},
      {"/create-laporan", R"({"tahun":2024,"bulan":0})", "99", "Bulan tidak valid: 0 (harus 1 sampai 12)"},
      {"/create-laporan", R"({"tahun":202,"bulan":1})", "99", "Tahun tidak valid: 202 (harus 4 digit)"},
      {"/update-laporan", R"({"id":1,"nomor_surat":5})", "99", "Payload JSON tidak valid"},
      {"/update-status-laporan", R"({"id":1,"status_lapor":"Lapor"})", "99", "Status lapor tidak valid: Lapor"},
      {"/delete-laporan", R"({"id":{"a":1}})", "99", "ID laporan wajib disertakan"},
      {"/delete-laporan", R"({"id":true})", "99", "ID laporan wajib disertakan"},
      {"/delete-laporan", R"({"id":"abc"})", "99", "ID laporan wajib disertakan"},
      {"/delete-laporan", R"({"id":777})", "99", "laporan tidak ditemukan: sql: no rows in result set"},
      {"/duplicate-laporan", R"({"target_jenis":"1"})", "99", "Source ID laporan wajib disertakan"},
      {"/duplicate-laporan", R"({"source_id":1,"target_jenis":1})", "99", "Payload JSON tidak valid"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Post(c.path, c.body);
    EXPECT_EQ(r["responseCode"], c.code) << c.path << " " << c.body;
    EXPECT_EQ(r["responseMessage"], c.message) << c.path << " " << c.body;
  }
  // An id that names no report changes nothing and says so.
  for (const auto& [path, body] : {std::pair{"/update-laporan", R"({"id":999,"nomor_surat":"x"})"},
                                   std::pair{"/update-status-laporan", R"({"id":0,"status_lapor":"Sudah Lapor"})"}}) {
    auto r = server->Post(std::string("/api/lapbul") + path, body, auth);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.Json(), (json{{"responseCode", "01"}, {"responseMessage", "Laporan tidak ditemukan"}})) << path;
  }
  // None of the refused requests may leave a row or a table behind. The prefixes below are those
  // the bad values would have formed, such as year 202 and month 1 giving 20201_0.
  EXPECT_EQ(bank->Scalar("SELECT COUNT(*) FROM status_pelaporan"), 0);
  for (const char* prefix : {"202413_0", "202400_0", "20201_0"}) EXPECT_TRUE(bank->ReportTables(prefix).empty());
}

TEST_F(LapbulHttp, JobRoutes) {
  Post("/create-laporan", R"({"tahun":2024,"bulan":1})");

  // An unknown code starts nothing.
  auto started = Post("/hitung/DUMMY/hitung?periode=202401&prefixTable=202401_0", "");
  // An unknown form is refused with status 200 and success false, in a body without the
  // responseCode fields of the report routes.
  EXPECT_EQ(started, (json{{"success", false}, {"message", "Form kode DUMMY tidak dikenali"}}));
  worker->Runner().WaitIdle();
  auto p = server->Get("/api/lapbul/hitung/dummy/progress", auth).Json();
  EXPECT_EQ(p, (json{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}}));
  // A form's state belongs to the report it last ran for: another report sees it idle.
  EXPECT_EQ(server->Get("/api/lapbul/hitung/dummy/progress?prefixTable=202412_0", auth).Json(),
            (json{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}}));

  // Each query breaks one rule: a prefix of another month, a prefix ending in an encoded backtick,
  // one ending in an encoded single quote, and a period that differs from the prefix. The prefix
  // becomes part of a quoted table name, where a stray backtick would end the quoting.
  for (const char* query : {"periode=202401&prefixTable=202402_0", "periode=202401&prefixTable=202401_0%60",
                            "periode=202401&prefixTable=202401_0%27", "periode=202312&prefixTable=202401_0"}) {
    auto r = Post(std::string("/hitung/01/hitung?") + query, "");
    EXPECT_EQ(r["success"], false) << query;
  }
  // The refusals come before any job state is written, so the form still reads as idle.
  EXPECT_EQ(worker->GetProgress("01").status, "idle");

  // The job sets entered once it is running and then blocks on the gate, which fixes the moment at
  // which the test looks. A promise can be set only once, so a second run of this job would throw.
  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  worker->RegisterSingle({"09", "091", "0901", "09_1"}, [&](service::report::Job&, const service::report::DbContext&,
                                                            const service::report::Period&, const std::string&) {
    entered.set_value();
    gate.wait();
    return Status{};
  });
  EXPECT_EQ(Post("/hitung/09/hitung?periode=202401&prefixTable=202401_0", "")["success"], true);
  entered.get_future().wait();
  // The codes share one registration, so while 09 runs, its alias 09_1 is refused as well, each
  // with the label of the code that was asked for.
  for (const char* code : {"09", "09_1"}) {
    auto r = Post(std::string("/hitung/") + code + "/hitung?periode=202401&prefixTable=202401_0", "");
    EXPECT_EQ(
        r, (json{{"success", false}, {"message", "⚠️ " + service::lapbul::JobLabel(code) + " sedang berjalan."}}));
  }
  // Stop answers at once although the job is still blocked on the gate. The job then returns an OK
  // status, yet the form must end as "stopped" and not as done.
  auto stop = Post("/hitung/09/stop", "");
  EXPECT_EQ(stop, (json{{"success", true}, {"message", "Form 09 dihentikan."}}));
  release.set_value();
  worker->Runner().WaitIdle();
  EXPECT_EQ(server->Get("/api/lapbul/hitung/09/progress", auth).Json()["status"], "stopped");
  auto idle = server->Get("/api/lapbul/hitung/19/progress", auth).Json();
  EXPECT_EQ(idle, (json{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}}));
}

// Any user opening a report reads the last run of each form for that report:
// a run under way with its progress, a form this version does not compute as
// such, and nothing of another report's runs.
TEST_F(LapbulHttp, RunsOfAReportAreEveryonesToRead) {
  Post("/create-laporan", R"({"tahun":2024,"bulan":1})");
  // The second report never runs anything; it is there to show that runs of 202401_0 do not appear
  // under 202402_0.
  Post("/create-laporan", R"({"tahun":2024,"bulan":2})");
  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  worker->RegisterSingle({"09", "091", "0901", "09_1"},
                         [&](service::report::Job& job, const service::report::DbContext&,
                             const service::report::Period&, const std::string&) {
                           // Progress is written before entered is set, so the 35 is certain to be
                           // visible once the test stops waiting.
                           job.Update("processing", 35, "⏳ Membaca rincian aset lainnya...");
                           entered.set_value();
                           gate.wait();
                           return Status{};
                         });
  // The browser names what it starts next: between the two forms the run still shows as going on.
  auto first = Post("/hitung/03/hitung?periode=202401&prefixTable=202401_0&lanjut=09,16", "");
  ASSERT_EQ(first["success"], true);
  const std::string proses = first["proses"];
  worker->Runner().WaitIdle();
  auto between = server->Get("/api/lapbul/hitung/runs?prefixTable=202401_0", auth).Json();
  EXPECT_EQ(between["proses"]["codes"], (json{"03", "09", "16"}));
  EXPECT_EQ(between["proses"]["started"], (json{"03"}));
  // Form 03 has ended and nothing is running, but the group stays "processing" because 09 and 16
  // were announced. The busy text already names 09, the next one due.
  EXPECT_EQ(between["proses"]["status"], "processing");
  EXPECT_EQ(between["proses"]["startedBy"], "user");
  EXPECT_EQ(between["busy"], "Laporan sedang diproses oleh user: Form 09 dari 3 form");
  EXPECT_TRUE(server->Get("/api/lapbul/hitung/runs?prefixTable=202402_0", auth).Json()["proses"].is_null());
  // Passing the proses value ties this start to the group opened by Form 03, so 09 counts as one
  // of its three forms.
  ASSERT_EQ(Post("/hitung/09/hitung?periode=202401&prefixTable=202401_0&proses=" + proses, "")["success"], true);
  entered.get_future().wait();

  // A different user reads the runs, and startedBy must still name the one who started them.
  auto admin = testsupport::TestServer::Auth(server->AdminToken());
  auto during = server->Get("/api/lapbul/hitung/runs?prefixTable=202401_0", admin);
  ASSERT_EQ(during.status, 200) << during.body;
  auto runs = during.Json()["runs"];
  // Form 16 was announced but not started, so it has no entry of its own.
  ASSERT_EQ(runs.size(), 2u) << during.body;
  EXPECT_EQ(runs[0]["kode"], "03");
  EXPECT_EQ(runs[0]["status"], "done");
  // Status "done" does not mean that figures were produced: for a form without a computation,
  // computed is false and the message says its table was not changed.
  EXPECT_EQ(runs[0]["computed"], false);
  EXPECT_EQ(runs[0]["running"], false);
  EXPECT_EQ(runs[0]["message"], "Form 03 (Kas Valas) tidak dihitung pada versi ini; tabelnya tidak diubah.");
  EXPECT_TRUE(runs[0]["endedAt"].is_string());
  EXPECT_EQ(runs[1]["kode"], "09");
  EXPECT_EQ(runs[1]["status"], "processing");
  EXPECT_EQ(runs[1]["progress"], 35);
  EXPECT_EQ(runs[1]["running"], true);
  EXPECT_EQ(runs[1]["startedBy"], "user");
  EXPECT_TRUE(runs[1]["endedAt"].is_null());
  EXPECT_EQ(during.Json()["notComputed"], (json{"03", "04", "16", "0017", "18", "19"}));

  EXPECT_EQ(server->Get("/api/lapbul/hitung/runs?prefixTable=202402_0", auth).Json()["runs"], json::array());

  release.set_value();
  worker->Runner().WaitIdle();
  auto after = server->Get("/api/lapbul/hitung/runs?prefixTable=202401_0", auth).Json()["runs"];
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1]["status"], "done");
  EXPECT_EQ(after[1]["computed"], true);
  EXPECT_EQ(after[1]["running"], false);
  EXPECT_TRUE(after[1]["endedAt"].is_string());
  // Both moments to the millisecond, so that a run of a few tenths of a second shows its length.
  const std::regex moment(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  for (const char* k : {"startedAt", "endedAt"})
    EXPECT_TRUE(std::regex_match(after[1][k].get<std::string>(), moment)) << after[1][k];
  // The timestamps have a fixed width and are in UTC, so comparing them as text orders them by
  // time. Equal values are allowed for a run shorter than a millisecond.
  EXPECT_LE(after[1]["startedAt"].get<std::string>(), after[1]["endedAt"].get<std::string>());
  // The page leaves out Form 16 and says it is done: the run has ended.
  ASSERT_EQ(Post("/hitung/runs/end?prefixTable=202401_0&sebab=selesai&proses=" + proses, "")["success"], true);
  auto ended = server->Get("/api/lapbul/hitung/runs?prefixTable=202401_0", auth).Json();
  EXPECT_EQ(ended["proses"]["status"], "done");
  EXPECT_EQ(ended["proses"]["message"], "⚠️ Proses selesai: 2 dari 3 form selesai, 1 tidak dijalankan");
  EXPECT_TRUE(ended["busy"].is_null());
  EXPECT_EQ(server->Get("/api/lapbul/hitung/runs?prefixTable=202401_0").status, 401);

  // Deleted and made again: the new report has run nothing.
  const int64_t id =
      bank->Scalar("SELECT id FROM status_pelaporan WHERE kode_laporan = 'LAPBUL' AND prefix_table = '202401_0'");
  ASSERT_EQ(Post("/delete-laporan", json{{"id", id}}.dump())["responseCode"], "00");
  Post("/create-laporan", R"({"tahun":2024,"bulan":1})");
  // The new report has the same prefix as the deleted one, so run records must not survive just
  // because the prefix matches.
  EXPECT_EQ(server->Get("/api/lapbul/hitung/runs?prefixTable=202401_0", auth).Json()["runs"], json::array());
}

// A form that reads another's result is refused while that form's last run of
// the report failed or never happened, naming it; a good run lets it start.
TEST_F(LapbulHttp, AFormWaitsForTheFormItReads) {
  Post("/create-laporan", R"({"tahun":2024,"bulan":1})");
  // Atomic because the job functions run on the worker's threads while the test thread writes and
  // reads these values.
  std::atomic<bool> loans_fail{true};
  std::atomic<int> collateral_tasks{0};
  worker->RegisterParallel(
      "06",
      [&](service::report::Job&, const service::report::DbContext&, const service::report::Period&, const std::string&,
          const std::string&, const std::string&, service::report::TaskTurn&) -> Status {
        if (loans_fail) return Fail("tabel kredit tidak terbaca");
        return {};
      });
  // Both spellings feed one counter, so a single check can prove that no task of either was
  // started.
  for (const char* code : {"061", "06_1"})
    worker->RegisterParallel(
        code,
        [&](service::report::Job&, const service::report::DbContext&, const service::report::Period&,
            const std::string&, const std::string&, const std::string&, service::report::TaskTurn&) -> Status {
          ++collateral_tasks;
          return {};
        });
  // Returns the answer to the start request, but only after the job has finished, so a status read
  // afterwards is final. The two can differ: Form 06 is accepted with 200 below and still ends in
  // "error".
  auto start = [&](const std::string& code) {
    auto r = server->Post("/api/lapbul/hitung/" + code + "/hitung?periode=202401&prefixTable=202401_0", "", auth);
    worker->Runner().WaitIdle();
    return r;
  };
  // The message says Form 06.1 for both codes; only the reason in place of %s changes between the
  // cases.
  const std::string refused =
      "❌ Form 06.1 membaca hasil Form 06 laporan 202401_0, yang %s. Hitung Form 06 terlebih dahulu.";

  struct Case {
    std::string code;
    std::string why;
  };
  auto expect_refused = [&](const Case& c) {
    auto r = start(c.code);
    EXPECT_EQ(r.status, 409) << c.code << " " << r.body;
    EXPECT_EQ(r.Json(), (json{{"success", false}, {"message", fmt::Sprintf(refused, c.why)}})) << c.code;
  };
  // Never computed for this report: its table is empty.
  expect_refused({"061", "belum dihitung"});
  ASSERT_EQ(start("06").status, 200);
  ASSERT_EQ(worker->GetProgressOf("06", "202401_0").status, "error");
  for (const char* code : {"061", "06_1"}) expect_refused({code, "gagal pada perhitungan terakhirnya"});
  // The update-data phase reads Form 06 too.
  auto update = start("updateData");
  EXPECT_EQ(update.status, 409);
  // Only the opening of the message is checked, so the test does not depend on which form is named
  // first.
  EXPECT_NE(update.Json()["message"].get<std::string>().find("❌ Update Data membaca hasil Form "), std::string::npos)
      << update.body;
  EXPECT_EQ(collateral_tasks, 0);
  // A refused start leaves no trace in the job state: the form is idle, not failed.
  EXPECT_EQ(worker->GetProgressOf("061", "202401_0").status, "idle");

  loans_fail = false;
  // The columns a real run reads back from the form (this bank's template is cut down).
  ASSERT_TRUE(bank->dbs.main->Exec("ALTER TABLE " + database::Qualified(bank->Pelaporan(), "202401_0_lbi_2018_06") +
                                   " ADD COLUMN IF NOT EXISTS no_rekening_cbs VARCHAR(50), ADD COLUMN IF NOT EXISTS "
                                   "tanggal_akad_akhir DATE"));
  // The last run decides: this success replaces the earlier failure, and Form 06.1 may start.
  ASSERT_EQ(start("06").status, 200);
  ASSERT_EQ(worker->GetProgressOf("06", "202401_0").status, "done");
  auto r = start("061");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["success"], true);
  EXPECT_EQ(worker->GetProgressOf("061", "202401_0").status, "done");
  // Only more than zero is required, because one run of a parallel form may call its function
  // several times.
  EXPECT_GT(collateral_tasks, 0);
}

TEST_F(LapbulHttp, RoutesNeedASessionAndLaterFeaturesAnswer501) {
  // This request carries no auth headers, so it must end in 401 even though its body is valid. The
  // next one has a session and gets as far as the route, which answers 501.
  EXPECT_EQ(server->Post("/api/lapbul/create-laporan", R"({"tahun":2024,"bulan":1})").status, 401);
  EXPECT_EQ(server->Get("/api/lapbul/resume", auth).status, 501);
}

}  // namespace
}  // namespace tarvik::http::lapbul
