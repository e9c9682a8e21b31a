// The status routes of every report module and of the dashboard, through the
// composed server: a status is set only on a registered report of the route's
// own module; anything else is refused and the registry stays as it was.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/session_store.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

using nlohmann::json;

class ReportStatusRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs_ = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    // The whole server, so each module's status route is the one the UI calls;
    // it makes the registry at start.
    router_ = http::NewRouter(std::make_shared<config::Manager>("", dbs_->Config()),
                              std::make_shared<database::DBPool>(dbs_->main, dbs_->sys, dbs_->main));
    srv_ = std::make_unique<testsupport::TestServer>(router_->Root());
    auth_ = testsupport::TestServer::Auth(router_->Sessions()->Create("2", "STAF", 2));
  }

  void TearDown() override {
    srv_.reset();
    router_.reset();
  }

  int64_t Register(const char* kode, const char* periode, const char* prefix) {
    auto r = dbs_->main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
        "VALUES (?, ?, ?, '0', ?)",
        kode, kode, periode, prefix);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return r ? static_cast<int64_t>(r->last_insert_id) : 0;
  }

  // Every registry row with its status and last change.
  std::string Registry() {
    auto r = dbs_->main->QueryRow(
        "SELECT CONCAT(COUNT(*), '|', IFNULL(GROUP_CONCAT(CONCAT_WS(',', id, kode_laporan, status_lapor, "
        "IFNULL(tanggal_update, '-')) ORDER BY id), '')) FROM status_pelaporan");
    return r && *r ? (**r)[0].Text() : std::string("error");
  }

  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::shared_ptr<http::Router> router_;
  std::unique_ptr<testsupport::TestServer> srv_;
  http::Headers auth_;
};

TEST_F(ReportStatusRoutes, AStatusOnAReportThatDoesNotExistIsRefusedAndWritesNothing) {
  const int64_t lapbul = Register("LAPBUL", "202401", "202401_0");
  const int64_t slik = Register("SLIK", "202401", "202401_0");
  const int64_t scv = Register("SCV", "202401", "202401_0");
  const int64_t obox = Register("OBOX", "20240131", "20240131_0");
  const int64_t ltbpr = Register("LTBPR", "202412", "202412_0");
  const int64_t missing = ltbpr + 1000;

  struct Route {
    const char* module;
    const char* path;
    const char* status_key;
    int64_t own;      // a report of the module
    int64_t foreign;  // a report of another module
    int http_status;  // the module's refusal of a report it does not have
    const char* code;
  };
  const std::vector<Route> routes = {
      {"LAPBUL", "/api/lapbul/update-status-laporan", "status_lapor", lapbul, slik, 404, "01"},
      {"SLIK", "/api/slik/update-status-laporan", "status_lapor", slik, lapbul, 200, "01"},
      {"SCV", "/api/scv/update-status-laporan", "status_lapor", scv, obox, 200, "01"},
      {"OBOX", "/api/obox/update-status-laporan", "status_lapor", obox, scv, 200, "01"},
      {"LTBPR", "/api/ltbpr/update-status-laporan", "statusLapor", ltbpr, lapbul, 200, "01"},
  };
  for (const auto& r : routes) {
    for (const auto& [what, id] : {std::pair{"no report", missing}, std::pair{"another module's report", r.foreign}}) {
      const std::string before = Registry();
      auto reply = srv_->Post(r.path, json{{"id", id}, {r.status_key, "Sudah Lapor"}}.dump(), auth_);
      EXPECT_EQ(reply.status, r.http_status) << r.module << ", " << what << ": " << reply.body;
      EXPECT_EQ(reply.Json()["responseCode"], r.code) << r.module << ", " << what;
      EXPECT_EQ(reply.Json()["responseMessage"], "Laporan tidak ditemukan") << r.module << ", " << what;
      EXPECT_EQ(Registry(), before) << r.module << ", " << what;
    }
    // The module's own report takes it, also a second time (nothing left to change).
    for (int i = 0; i < 2; ++i) {
      auto ok = srv_->Post(r.path, json{{"id", r.own}, {r.status_key, "Sudah Lapor"}}.dump(), auth_);
      EXPECT_EQ(ok.status, 200) << r.module << ": " << ok.body;
      EXPECT_EQ(ok.Json()["responseCode"], "00") << r.module << " " << i << ": " << ok.body;
    }
    auto now = dbs_->main->QueryRow("SELECT status_lapor FROM status_pelaporan WHERE id = ?", r.own);
    ASSERT_TRUE(now && *now);
    EXPECT_EQ((**now)[0].Text(), "Sudah Lapor") << r.module;
  }

  // The home page's route: a report that was never created gets no row.
  const std::string before = Registry();
  auto home = srv_->Post("/api/dashboard/pelaporan/status",
                         R"({"kode":"LAPBUL","status":"Sudah Lapor","periodeCode":"202402"})", auth_);
  EXPECT_EQ(home.status, 404) << home.body;
  EXPECT_EQ(home.Json()["responseMessage"],
            "Laporan LAPBUL periode 202402 belum dibuat; status hanya dapat diubah pada laporan yang sudah dibuat");
  EXPECT_EQ(Registry(), before);
}

// A body that lacks a field or names no report by number is refused naming the
// field; no report is looked up and the registry stays as it was.
TEST_F(ReportStatusRoutes, ABodyWithoutItsFieldsIsRefusedNamingTheField) {
  const int64_t lapbul = Register("LAPBUL", "202401", "202401_0");
  const int64_t slik = Register("SLIK", "202401", "202401_0");
  struct Route {
    const char* path;
    const char* text_key;  // the route's other required field
    int64_t own;
  };
  const std::vector<Route> routes = {
      {"/api/lapbul/update-laporan", "nomor_surat", lapbul},
      {"/api/lapbul/update-status-laporan", "status_lapor", lapbul},
      {"/api/slik/update-status-laporan", "status_lapor", slik},
  };
  for (const auto& r : routes) {
    const std::string own = std::to_string(r.own);
    const std::string key = r.text_key;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"null", "id wajib disertakan"},
        {"{}", "id wajib disertakan"},
        {R"({"id":"x"})", "id harus berupa angka"},
        {R"({"id":"x",")" + key + R"(":"Sudah Lapor"})", "id harus berupa angka"},
        {R"({"id":1.5,")" + key + R"(":"Sudah Lapor"})", "id harus berupa angka"},
        {R"({"id":[1],")" + key + R"(":"Sudah Lapor"})", "id harus berupa angka"},
        {R"({"id":null,")" + key + R"(":"Sudah Lapor"})", "id wajib disertakan"},
        {R"({"id":)" + own + "}", key + " wajib disertakan"},
        {R"({"id":")" + own + R"(",")" + key + R"(":null})", key + " wajib disertakan"},
    };
    for (const auto& [body, message] : cases) {
      const std::string before = Registry();
      auto reply = srv_->Post(r.path, body, auth_);
      EXPECT_EQ(reply.status, 400) << r.path << " " << body << ": " << reply.body;
      EXPECT_EQ(reply.Json()["responseCode"], "99") << r.path << " " << body;
      EXPECT_EQ(reply.Json()["responseMessage"], message) << r.path << " " << body;
      EXPECT_EQ(Registry(), before) << r.path << " " << body;
    }
    // An id given as text still names the report.
    auto ok = srv_->Post(r.path, json{{"id", own}, {r.text_key, "Sudah Lapor"}}.dump(), auth_);
    EXPECT_EQ(ok.Json()["responseCode"], "00") << r.path << ": " << ok.body;
  }
}

}  // namespace
}  // namespace tarvik
