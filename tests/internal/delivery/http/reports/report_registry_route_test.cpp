// GET /api/reports: the UI's report lists read through a fixed route.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/delivery/http/report_registry_handler.h"
#include "internal/repository/mysql/report_registry_repository.h"
#include "internal/service/core_tables.h"
#include "internal/service/report_registry_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

using testsupport::TestServer;

// Drives the report list route end to end: rows go straight into a registry table built from the
// service's own DDL, then come back over HTTP and are compared as JSON. Each test gets its own
// databases and a server that carries just this handler, stacked as pool, repository, service,
// handler. Tests seed first and request afterwards. Table counts depend on a small table set given
// in SetUp, so expected totals follow from that set and not from the real modules.
class ReportRegistryRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_TRUE(dbs_.ok());
    ASSERT_TRUE(dbs_.main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    auto pool = std::make_shared<database::DBPool>(dbs_.main, dbs_.sys, nullptr);
    // The test's main database stands in for the reporting one.
    service::ReportTableSets sets = {{"LAPBUL", {"lbi_a", "lbi_b", "lbi_c"}}, {"SLIK_LUNAS", {"slik_d01", "slik_f01"}}};
    // The name callback reads dbs_ through the captured fixture when it is called, so the handler
    // must not outlive the fixture.
    handler_ = std::make_unique<http::ReportRegistryHandler>(std::make_shared<service::ReportRegistryService>(
        std::make_shared<repository::ReportRegistryRepository>(pool), [this] { return dbs_.main_name; },
        std::move(sets)));
    // The route callback dereferences handler_, so the handler has to be built before the server.
    srv_ = std::make_unique<TestServer>([&](http::Routes& api, http::Routes&) { handler_->RegisterRoutes(api); });
  }

  // The periode is bound three times: 202401 is stored whole, as tahun 2024 and as bulan 01.
  // Status, letter number and update time are left unset. A failed ASSERT_TRUE leaves only this
  // helper, and the calling test carries on.
  void Add(const char* kode, const char* periode, const char* jenis, const char* prefix) {
    ASSERT_TRUE(dbs_.main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, jenis_pelaporan, "
        "prefix_table, tanggal_dibuat) VALUES (?, ?, ?, LEFT(?, 4), RIGHT(?, 2), ?, ?, '2026-01-05 10:11:12')",
        kode, std::string(kode) + " " + periode, periode, periode, periode, jenis, prefix));
  }

  // Returns the prefixes in reply order, so callers check sorting as well as filtering. The status
  // check is an EXPECT because gtest's ASSERT macros need a void function.
  std::vector<std::string> Prefixes(const std::string& query) {
    auto r = srv_->Get("/api/reports" + query, TestServer::Auth(srv_->UserToken()));
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    // The named document stays alive through the loop, which walks a reference into it.
    auto j = r.Json();
    for (const auto& row : j["responseData"]) out.push_back(row["prefix_table"]);
    return out;
  }

  // Members are destroyed in reverse order: the server goes first, then the handler its routes
  // use, then the databases.
  testsupport::TempDatabases dbs_;
  std::unique_ptr<http::ReportRegistryHandler> handler_;
  std::unique_ptr<TestServer> srv_;
};

// 202403_1 is added before 202403_0 but expected after it, so a list in insertion order fails.
TEST_F(ReportRegistryRoute, ListsOneCodeOrAllNewestPeriodFirst) {
  Add("LAPBUL", "202401", "0", "202401_0");
  Add("LAPBUL", "202403", "1", "202403_1");
  Add("LAPBUL", "202403", "0", "202403_0");
  Add("SLIK", "202402", "0", "202402_0");

  struct Case {
    std::string query;
    std::vector<std::string> prefixes;
  };
  // An unknown code is a 200 with an empty list. The quoted case decodes to LAPBUL' OR '1'='1,
  // which would match all four rows if spliced into the statement.
  const std::vector<Case> cases = {
      {"?kode=LAPBUL", {"202403_0", "202403_1", "202401_0"}},
      {"?kode=SLIK", {"202402_0"}},
      {"?kode=OBOX", {}},
      {"?kode=LAPBUL'%20OR%20'1'='1", {}},  // a value, never SQL
      {"", {"202403_0", "202403_1", "202402_0", "202401_0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Prefixes(c.query), c.prefixes) << c.query;
}

// A zero time has no instant: it is answered as written.
TEST_F(ReportRegistryRoute, ZeroCreationTimeStaysAsWritten) {
  Add("LAPBUL", "202401", "0", "202401_0");
  // Whether a zero date can be stored depends on the session's SQL mode; the assertion ends the
  // test if the server rejects it.
  ASSERT_TRUE(dbs_.main->Exec("UPDATE status_pelaporan SET tanggal_dibuat = '0000-00-00 00:00:00'"));
  auto r = srv_->Get("/api/reports", TestServer::Auth(srv_->UserToken()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["responseData"][0]["tanggal_dibuat"], "0000-00-00 00:00:00");
}

TEST_F(ReportRegistryRoute, AnswersTheRegistryColumnsForAnySignedInUser) {
  Add("LAPBUL", "202401", "0", "202401_0");
  auto r = srv_->Get("/api/reports?kode=LAPBUL", TestServer::Auth(srv_->UserToken(7)));
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.Json();
  EXPECT_EQ(j["responseCode"], "00");
  EXPECT_EQ(j["responseMessage"], "Daftar laporan berhasil diambil");
  auto row = j["responseData"][0];
  EXPECT_TRUE(row["id"].is_number_integer());
  EXPECT_EQ(row["kode_laporan"], "LAPBUL");
  EXPECT_EQ(row["periode"], "202401");
  EXPECT_EQ(row["status_lapor"], "Draft");
  // The server's own time, written by its database session without a zone, is
  // answered as the instant that session meant; never made, it is null.
  auto at = dbs_.main->QueryRow(
      "SELECT DATE_FORMAT(CONVERT_TZ('2026-01-05 10:11:12', @@session.time_zone, '+00:00'), '%Y-%m-%dT%H:%i:%sZ')");
  // The outer check covers the query, the inner one the row; both must hold before the value is
  // read.
  ASSERT_TRUE(at && *at);
  EXPECT_EQ(row["tanggal_dibuat"], (**at)[0].Text());
  EXPECT_TRUE(row["tanggal_update"].is_null());
  EXPECT_TRUE(row["no_surat"].is_null());
  EXPECT_EQ(row["duplikasi_data"], "tidak");
  // No report table is created here, so none of the three in LAPBUL's set is found.
  EXPECT_EQ(row["tabel_ada"], 0);
  EXPECT_EQ(row["tabel_total"], 3);
  // Pins the number of fields, so adding or dropping a column in the reply fails here.
  EXPECT_EQ(row.size(), 21u);
}

// A report whose tables were never made (or were dropped) is counted as such,
// whatever the case its prefix is registered in; a code without a table set
// carries no count.
TEST_F(ReportRegistryRoute, CountsTheTablesEachReportOwns) {
  Add("LAPBUL", "202401", "0", "202401_0");
  Add("LAPBUL", "202402", "0", "202402_0");
  Add("LAPBUL", "202403", "0", "202403_0");
  Add("SLIK_LUNAS", "202402", "0", "202402_LUNAS");
  Add("TKS", "202402", "0", "202402_0");
  Add("LAPBUL", "202404", "0", "");
  // LAPBUL finds three tables under 202401_0 and one under 202402_0. Under 202403_0 the two names
  // merely resemble the set's, which gives zero.
  for (const char* t : {"202401_0_lbi_a", "202401_0_lbi_b", "202401_0_lbi_c", "202402_0_lbi_b", "202402_LUNAS_slik_d01",
                        "202402_LUNAS_slik_f01", "202403_0_lbi_a__work", "202403_0_lbi_x"})
    ASSERT_TRUE(dbs_.main->Exec(std::string("CREATE TABLE `") + t + "` (id INT)"));

  auto r = srv_->Get("/api/reports", TestServer::Auth(srv_->UserToken()));
  ASSERT_EQ(r.status, 200) << r.body;
  // The counts are JSON values so that one field can expect either a number or null.
  struct Want {
    std::string kode, prefix;
    nlohmann::json present, expected;
  };
  // clang-format off
  const std::vector<Want> want = {
      {"LAPBUL", "", 0, 3},
      {"LAPBUL", "202403_0", 0, 3},  // a work copy or a foreign table is not the report's
      {"TKS", "202402_0", nullptr, nullptr},
      {"SLIK_LUNAS", "202402_LUNAS", 2, 2},
      {"LAPBUL", "202402_0", 1, 3},
      {"LAPBUL", "202401_0", 3, 3},
  };
  // clang-format on
  auto rows = r.Json()["responseData"];
  // Stops before the loop indexes rows that are not there.
  ASSERT_EQ(rows.size(), want.size()) << r.body;
  for (size_t i = 0; i < want.size(); ++i) {
    // TKS and LAPBUL share the prefix 202402_0, so the trace needs the code too.
    SCOPED_TRACE(want[i].kode + " " + want[i].prefix);
    EXPECT_EQ(rows[i]["kode_laporan"], want[i].kode);
    EXPECT_EQ(rows[i]["prefix_table"], want[i].prefix);
    EXPECT_EQ(rows[i]["tabel_ada"], want[i].present);
    EXPECT_EQ(rows[i]["tabel_total"], want[i].expected);
  }
}

TEST_F(ReportRegistryRoute, NeedsASessionAndReportsADatabaseFailure) {
  EXPECT_EQ(srv_->Get("/api/reports?kode=LAPBUL").status, 401);
  // Removing the registry makes the list query itself fail while the session stays valid.
  ASSERT_TRUE(dbs_.main->Exec("DROP TABLE status_pelaporan"));
  auto r = srv_->Get("/api/reports", TestServer::Auth(srv_->UserToken()));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["responseCode"], "99");
  // Searching backwards from position 0 can match only at the start, so 0 means the message begins
  // with this text; whatever follows is left unchecked.
  EXPECT_EQ(r.Json()["responseMessage"].get<std::string>().rfind("Gagal mengambil daftar laporan: ", 0), 0u);
}

}  // namespace
}  // namespace tarvik
