// The lifecycle routes of every report module (status, delete) and the
// dashboard's status, through the composed server: they act only on a
// registered report of the route's own module; anything else is refused and the
// registry stays as it was.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/internal/delivery/http/reports/composed_server.h"

namespace tarvik {
namespace {

using nlohmann::json;

class ReportLifecycleRoutes : public testsupport::ComposedServer {};

TEST_F(ReportLifecycleRoutes, AStatusOnAReportThatDoesNotExistIsRefusedAndWritesNothing) {
  const auto [lapbul, slik, scv, obox, ltbpr, missing] = RegisterOneOfEach();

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

// A delete names the report it removed: an id that names no report of the
// module (none at all, or another module's) is answered with the module's
// not-found reply and deletes nothing.
TEST_F(ReportLifecycleRoutes, ADeleteOfAReportThatDoesNotExistIsRefusedAndDeletesNothing) {
  const auto [lapbul, slik, scv, obox, ltbpr, missing] = RegisterOneOfEach();

  struct Route {
    const char* module;
    const char* path;
    int64_t own;
    int64_t foreign;
    const char* code;       // of the refusal; HTTP 200 in every module
    const char* not_found;  // its message
    const char* deleted;    // the module's success message
  };
  // clang-format off
  const std::vector<Route> routes = {
      {"LAPBUL", "/api/lapbul/delete-laporan", lapbul, slik, "99", "laporan tidak ditemukan: sql: no rows in result set",
       "Laporan dan tabel terkait berhasil dihapus"},
      {"SLIK", "/api/slik/delete-laporan", slik, scv, "01", "Laporan tidak ditemukan", "Laporan berhasil dihapus"},
      {"SCV", "/api/scv/delete-laporan", scv, obox, "01", "Laporan tidak ditemukan",
       "Laporan dan tabel terkait berhasil dihapus"},
      {"OBOX", "/api/obox/delete-laporan", obox, ltbpr, "01", "Laporan tidak ditemukan",
       "Laporan dan tabel terkait berhasil dihapus"},
      {"LTBPR", "/api/ltbpr/delete-laporan", ltbpr, lapbul, "01", "Laporan tidak ditemukan",
       "Laporan dan tabel terkait berhasil dihapus"},
  };
  // clang-format on
  for (const auto& r : routes) {
    for (const auto& [what, id] : {std::pair{"no report", missing}, std::pair{"another module's report", r.foreign}}) {
      const std::string before = Registry();
      auto reply = srv_->Post(r.path, json{{"id", id}}.dump(), auth_);
      EXPECT_EQ(reply.status, 200) << r.module << ", " << what << ": " << reply.body;
      EXPECT_EQ(reply.Json()["responseCode"], r.code) << r.module << ", " << what;
      EXPECT_EQ(reply.Json()["responseMessage"], r.not_found) << r.module << ", " << what;
      EXPECT_EQ(Registry(), before) << r.module << ", " << what;
    }
  }
  // Each module deletes its own report once; the second time it is gone.
  for (const auto& r : routes) {
    auto gone = srv_->Post(r.path, json{{"id", r.own}}.dump(), auth_);
    EXPECT_EQ(gone.status, 200) << r.module << ": " << gone.body;
    EXPECT_EQ(gone.Json()["responseCode"], "00") << r.module << ": " << gone.body;
    EXPECT_EQ(gone.Json()["responseMessage"], r.deleted) << r.module;
    auto again = srv_->Post(r.path, json{{"id", r.own}}.dump(), auth_);
    EXPECT_EQ(again.Json()["responseCode"], r.code) << r.module << ": " << again.body;
    EXPECT_EQ(again.Json()["responseMessage"], r.not_found) << r.module;
  }
  EXPECT_EQ(Registry(), "0|");
}

// A body that lacks a field or names no report by number is refused naming the
// field; no report is looked up and the registry stays as it was.
TEST_F(ReportLifecycleRoutes, ABodyWithoutItsFieldsIsRefusedNamingTheField) {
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
    // clang-format off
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
    // clang-format on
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
