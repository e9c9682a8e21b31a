/*
 * Drives the dashboard's report list over HTTP against temporary databases: custom reports are
 * added, listed and deleted, and the filing status of custom and registered reports is changed.
 * The fixture wires pool, repository, service and handler together and serves only that handler's
 * routes, so a request runs through every layer down to SQL. Some tests write rows straight into
 * the tables and then judge the routes by their replies and by what the tables hold afterwards.
 * Refusals are told by responseCode "99"; the HTTP status beside it may be 200, 400 or 404
 * depending on the kind of refusal.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/delivery/http/dashboard_handler.h"
#include "internal/repository/mysql/dashboard_repository.h"
#include "internal/repository/mysql/local_time.h"
#include "internal/service/dashboard_service.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

using testsupport::TestServer;

// The order of the fields matters: they are destroyed in reverse, so the server goes before the
// handler its routes were registered from, and the databases and the log string go after both.
class DashboardRoutes : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use srv_ and svc_ without
  // checking them. The tables are set up before the server starts, as the tests insert into them
  // directly.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    logger::SetStderrForTest(&logs_);
    auto pool = std::make_shared<database::DBPool>(dbs_.main, dbs_.sys, nullptr);
    svc_ = std::make_shared<service::DashboardService>(std::make_shared<repository::DashboardRepository>(pool));
    ASSERT_TRUE(svc_->EnsureTables());
    handler_ = std::make_unique<http::DashboardHandler>(svc_);
    srv_ = std::make_unique<TestServer>([&](http::Routes& api, http::Routes&) { handler_->RegisterRoutes(api); });
    auth_ = TestServer::Auth(srv_->UserToken());
  }
  // The logger was handed the address of logs_, so it is detached here, before the fixture and its
  // string are destroyed.
  void TearDown() override { logger::SetStderrForTest(nullptr); }

  nlohmann::json List() { return srv_->Get("/api/dashboard/pelaporan", auth_).Json(); }

  // For updates answered with HTTP 200, whether accepted or refused; the caller tells them apart
  // by responseCode. The check on the status is not fatal, so the body is still parsed and
  // returned when it fails.
  nlohmann::json Status(const std::string& body) {
    auto r = srv_->Post("/api/dashboard/pelaporan/status", body, auth_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }

  std::string logs_;
  testsupport::TempDatabases dbs_;
  std::shared_ptr<service::DashboardService> svc_;
  std::unique_ptr<http::DashboardHandler> handler_;
  std::unique_ptr<TestServer> srv_;
  http::Headers auth_;
};

TEST_F(DashboardRoutes, CustomReportsAreAddedListedAndDeleted) {
  auto j = List();
  // Compared whole: with no reports the list must be an empty array, neither null nor left out,
  // and no other key may appear.
  EXPECT_EQ(j, nlohmann::json({{"responseCode", "00"}, {"customReports", nlohmann::json::array()}}));

  auto r = srv_->Post("/api/dashboard/pelaporan/custom",
                      R"({"nama_laporan":"RBB","periode":"Tahun 2026","deadline":"2026-02-15"})", auth_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Json()["responseCode"], "00");
  EXPECT_EQ(r.Json()["responseMessage"], "Laporan custom berhasil ditambahkan");

  j = List();
  ASSERT_EQ(j["customReports"].size(), 1u) << j;
  auto item = j["customReports"][0];
  EXPECT_EQ(item["name"], "RBB");
  EXPECT_EQ(item["kode"], "CUSTOM");
  EXPECT_EQ(item["color"], "gray");
  EXPECT_EQ(item["periode"], "Tahun 2026");
  EXPECT_EQ(item["status"], "Belum Lapor");
  // The deadline was sent as a bare date and comes back as midnight of that day. The expected text
  // goes through the repository's own conversion, so the test does not fix a time zone.
  EXPECT_EQ(item["due"], *repository::LocalRFC3339("2026-02-15 00:00:00"));
  EXPECT_TRUE(item["tanggal_update"].is_string());
  int64_t id = item["id"];

  struct Del {
    std::string id;
    const char* code;
    const char* message;
  };
  // Text and fractions are refused as ids, but a well-formed id that matches no row (99999) still
  // answers success, so deleting twice is not an error. The real id comes last and leaves the list
  // empty.
  const std::vector<Del> deletes = {
      {"abc", "99", "ID tidak valid"},
      {"1.5", "99", "ID tidak valid"},
      {"99999", "00", "Laporan custom berhasil dihapus"},
      {std::to_string(id), "00", "Laporan custom berhasil dihapus"},
  };
  for (const auto& d : deletes) {
    r = srv_->Delete("/api/dashboard/pelaporan/custom/" + d.id, "", auth_);
    EXPECT_EQ(r.status, 200) << d.id;
    EXPECT_EQ(r.Json()["responseCode"], d.code) << d.id;
    EXPECT_EQ(r.Json()["responseMessage"], d.message) << d.id;
  }
  EXPECT_TRUE(List()["customReports"].empty());
}

TEST_F(DashboardRoutes, AddRefusesABodyOfTheWrongShape) {
  // A number where text belongs, an array instead of an object, and JSON that breaks off. All
  // three get HTTP 200 with code 99, unlike missing or invalid fields, which get 400.
  for (const char* body : {R"({"nama_laporan":5})", "[]", "{"}) {
    auto r = srv_->Post("/api/dashboard/pelaporan/custom", body, auth_);
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_EQ(r.Json()["responseCode"], "99") << body;
    EXPECT_EQ(r.Json()["responseMessage"], "Format request tidak valid") << body;
  }
  EXPECT_TRUE(List()["customReports"].empty());
}

// A report without a name, a period or a real deadline would be listed as an
// empty row; each is refused naming its field and nothing is stored.
TEST_F(DashboardRoutes, AddRefusesAReportWithoutEveryFieldNamingIt) {
  struct Case {
    const char* body;
    const char* message;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"null", "nama_laporan wajib disertakan"},
      {"{}", "nama_laporan wajib disertakan"},
      {R"({"id":"x"})", "nama_laporan wajib disertakan"},
      {R"({"nama_laporan":"","periode":"2026","deadline":"2026-02-15"})", "nama_laporan wajib disertakan"},
      {R"({"nama_laporan":"Tanpa tenggat"})", "periode wajib disertakan"},
      {R"({"nama_laporan":"RBB","periode":null,"deadline":"2026-02-15"})", "periode wajib disertakan"},
      {R"({"nama_laporan":"RBB","periode":"2026"})", "deadline wajib disertakan"},
      {R"({"nama_laporan":"RBB","periode":"2026","deadline":"besok"})", "deadline harus berupa tanggal (YYYY-MM-DD)"},
      {R"({"nama_laporan":"RBB","periode":"2026","deadline":"2026-02-30"})",
       "deadline harus berupa tanggal (YYYY-MM-DD)"},
      {R"({"nama_laporan":"RBB","periode":"2026","deadline":"2026-13-01"})",
       "deadline harus berupa tanggal (YYYY-MM-DD)"},
      {R"({"nama_laporan":"RBB","periode":"2026","deadline":"15/02/2026"})",
       "deadline harus berupa tanggal (YYYY-MM-DD)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Fields are checked in the order name, period, deadline, and the first one at fault is named:
    // a body with only nama_laporan lacks two fields but is told about periode. A JSON null body
    // counts as one without fields, and 2026-02-30 fails although its shape is right.
    auto r = srv_->Post("/api/dashboard/pelaporan/custom", c.body, auth_);
    EXPECT_EQ(r.status, 400) << c.body << ": " << r.body;
    EXPECT_EQ(r.Json()["responseCode"], "99") << c.body;
    EXPECT_EQ(r.Json()["responseMessage"], c.message) << c.body;
  }
  EXPECT_TRUE(List()["customReports"].empty());
  // The last day of a leap February is a date.
  auto r = srv_->Post("/api/dashboard/pelaporan/custom",
                      R"({"nama_laporan":"RBB","periode":"2028","deadline":"2028-02-29"})", auth_);
  EXPECT_EQ(r.Json()["responseCode"], "00") << r.body;
}

TEST_F(DashboardRoutes, StatusOfCustomReportsNeedsANumericID) {
  ASSERT_TRUE(dbs_.main->Exec("INSERT INTO pelaporan_custom (nama_laporan, periode) VALUES ('A', 'p')"));
  struct Case {
    const char* body;
    const char* code;
    const char* message;
  };
  // The id must be a JSON number: the string "1" is refused like a missing id. A fraction is cut,
  // not rounded, so 1.9 reaches row 1, the only row there is.
  const std::vector<Case> cases = {
      {R"({"kode":"CUSTOM","status":"Sudah Lapor"})", "99", "ID dibutuhkan untuk laporan custom"},
      {R"({"kode":"CUSTOM","status":"Sudah Lapor","id":"1"})", "99", "ID dibutuhkan untuk laporan custom"},
      {R"({"kode":"CUSTOM","status":"Sudah Lapor","id":1.9})", "00", "Status berhasil diupdate"},
      {R"({"kode":"RBB","status":"Sudah Lapor"})", "99", "Periode dibutuhkan untuk laporan fixed"},
      {"[1]", "99", "Format request tidak valid"},
  };
  for (const auto& c : cases) {
    auto j = Status(c.body);
    EXPECT_EQ(j["responseCode"], c.code) << c.body;
    EXPECT_EQ(j["responseMessage"], c.message) << c.body;
  }
  // Only the case with id 1.9 was accepted, so the new status can only come from it.
  EXPECT_EQ(List()["customReports"][0]["status"], "Sudah Lapor");
}

TEST_F(DashboardRoutes, StatusOfFixedReportsUpdatesEveryTypeOfTheRegisteredReport) {
  ASSERT_TRUE(dbs_.main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) VALUES "
      "('LAPBUL', 'Lapbul', '202601', '0', '202601_0'), ('LAPBUL', 'Lapbul', '202601', '1', '202601_1'), "
      "('LAPBUL', 'Lapbul', '202602', '0', '202602_0')"));
  for (int i = 0; i < 2; ++i) {  // the second sets what is there already: still no refusal
    // The request names no report type, so both 202601 rows, types 0 and 1, must change. On the
    // second pass nothing differs any more, and MariaDB by default counts only changed rows for an
    // UPDATE; a count of zero must therefore not be taken for a missing report.
    auto j = Status(R"({"kode":"LAPBUL","status":"Sudah Lapor","periodeCode":"202601"})");
    EXPECT_EQ(j["responseCode"], "00") << i;
    EXPECT_EQ(j["responseMessage"], "Status berhasil diupdate") << i;
  }
  auto rows = dbs_.main->Query(
      "SELECT periode, status_lapor FROM status_pelaporan WHERE kode_laporan = 'LAPBUL' ORDER BY periode, "
      "jenis_pelaporan");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ(rows->rows[0]["status_lapor"].Text(), "Sudah Lapor");
  EXPECT_EQ(rows->rows[1]["status_lapor"].Text(), "Sudah Lapor");
  // The 202602 row keeps the default it was inserted with, which shows that the update is limited
  // to the period asked for.
  EXPECT_EQ(rows->rows[2]["status_lapor"].Text(), "Draft");
}

// A status needs a report to carry it: one that was never created (or a row
// without tables) is refused and nothing is written, so no list shows a report
// that does not exist as filed.
TEST_F(DashboardRoutes, StatusOfAReportThatDoesNotExistIsRefusedAndWritesNothing) {
  ASSERT_TRUE(dbs_.main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) VALUES "
      "('LAPBUL', 'Lapbul', '202601', '0', '202601_0'), ('SLIK', 'SLIK', '202603', NULL, NULL)"));
  ASSERT_TRUE(dbs_.main->Exec("INSERT INTO pelaporan_custom (nama_laporan, periode) VALUES ('A', 'p')"));
  // Puts both tables into one string, with ids, statuses and update times, so even a touched
  // timestamp shows as a change. CONCAT_WS skips NULL, hence the '-' for a missing time.
  // GROUP_CONCAT over no rows is NULL and would make the whole CONCAT NULL, so both tables need a
  // row before the first call.
  auto snapshot = [&] {
    auto r = dbs_.main->QueryRow(
        "SELECT CONCAT((SELECT COUNT(*) FROM status_pelaporan), '|', (SELECT GROUP_CONCAT(CONCAT_WS(',', id, "
        "status_lapor, IFNULL(tanggal_update, '-')) ORDER BY id) FROM status_pelaporan), '|', (SELECT "
        "GROUP_CONCAT(CONCAT_WS(',', id, status, tanggal_update)) FROM pelaporan_custom))");
    return r && *r ? (**r)[0].Text() : std::string("error");
  };
  const std::string before = snapshot();

  struct Case {
    const char* body;
    int status;
    const char* message;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {R"({"kode":"LAPBUL","status":"Sudah Lapor","periodeCode":"202602"})", 404,
       "Laporan LAPBUL periode 202602 belum dibuat; status hanya dapat diubah pada laporan yang sudah dibuat"},
      {R"({"kode":"SLIK","status":"Sudah Lapor","periodeCode":"202601"})", 404,
       "Laporan SLIK periode 202601 belum dibuat; status hanya dapat diubah pada laporan yang sudah dibuat"},
      {R"({"kode":"SLIK","status":"Sudah Lapor","periodeCode":"202603"})", 404,
       "Laporan SLIK periode 202603 belum dibuat; status hanya dapat diubah pada laporan yang sudah dibuat"},
      {R"({"kode":"RBB","status":"Sudah Lapor","periodeCode":"2026"})", 404,
       "Laporan RBB periode 2026 belum dibuat; status hanya dapat diubah pada laporan yang sudah dibuat"},
      {R"({"kode":"CUSTOM","status":"Sudah Lapor","id":99999})", 404, "Laporan custom tidak ditemukan"},
      {R"({"kode":"LAPBUL","status":"Lapor","periodeCode":"202601"})", 200, "Status lapor tidak valid: Lapor"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Posted directly because Status() expects HTTP 200 and a report that is not there answers
    // 404. The last case names an existing report with an unknown status word, and that answers
    // 200.
    auto r = srv_->Post("/api/dashboard/pelaporan/status", c.body, auth_);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.Json()["responseCode"], "99") << c.body;
    EXPECT_EQ(r.Json()["responseMessage"], c.message) << c.body;
    // Compared after each case, so a write is pinned to the request that made it.
    EXPECT_EQ(snapshot(), before) << c.body;
  }
}

TEST_F(DashboardRoutes, EnsureTablesGivesTheRegistryItsFullDefinition) {
  // The four names are distinct columns of one table, so a count of 4 means that none is missing.
  // Binding the schema name keeps tables of the same name in other databases out of the count.
  auto cols = dbs_.main->QueryRow(
      "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = ? AND table_name = 'status_pelaporan' "
      "AND column_name IN ('duplikasi_data', 'tgl_lunas_mulai', 'periode_pengiriman', 'no_surat')",
      dbs_.main_name);
  ASSERT_TRUE(cols && *cols);
  EXPECT_EQ((**cols)[0].AsInt(), 4);
  EXPECT_TRUE(svc_->EnsureTables());  // a second start changes nothing
}

// Does without the fixture, whose setup needs a database. The pool holds three null handles, and
// the routes must still answer with a message.
TEST(DashboardRoutesNoDB, EveryRouteAnswers99WithoutTheMainDatabase) {
  std::string logs;
  logger::SetStderrForTest(&logs);
  auto pool = std::make_shared<database::DBPool>(nullptr, nullptr, nullptr);
  auto svc = std::make_shared<service::DashboardService>(std::make_shared<repository::DashboardRepository>(pool));
  // Without a main database this reports success, so setting up the tables does not fail for want
  // of a connection.
  EXPECT_TRUE(svc->EnsureTables());
  http::DashboardHandler handler(svc);
  TestServer srv([&](http::Routes& api, http::Routes&) { handler.RegisterRoutes(api); });
  auto auth = TestServer::Auth(srv.UserToken());
  auto r = srv.Get("/api/dashboard/pelaporan", auth);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Json(), nlohmann::json({{"responseCode", "99"}, {"responseMessage", "database utama belum terhubung"}}));
  // The body has every field and a real date, so the reply comes from the missing database and not
  // from the field checks.
  r = srv.Post("/api/dashboard/pelaporan/custom", R"({"nama_laporan":"x","periode":"2026","deadline":"2026-02-15"})",
               auth);
  EXPECT_EQ(r.Json()["responseMessage"], "database utama belum terhubung");
  logger::SetStderrForTest(nullptr);
}

}  // namespace
}  // namespace tarvik
