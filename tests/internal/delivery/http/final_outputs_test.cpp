// Outputs of final results only, on the demo bank through the composed server:
// a LAPBUL month whose forms all ran but whose Update Data did not, an OBOX day
// with a form in error, SLIK and SCV months whose steps did not all run; and
// what each module's pages show above their figures (status-hasil).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/delivery/http/router.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/scv/scv_tables.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tests/support/zip_entries.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets a fresh demo bank behind the real router, since SetUp builds the databases,
// config, pool, router and server anew and TearDown removes them. The tests start jobs through
// Run, ask for outputs without a confirmation and expect 409 while a needed step is pending,
// failed or older than the computation it follows. The refusal lists the pending step codes in
// konfirmasiBelumFinal; sending that list back, as Confirmed does, produces the output and a log
// line naming who confirmed. State reads the same verdict from status-hasil, so a test can compare
// the two.
class FinalOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    root_ = fs::temp_directory_path() / ("final_outputs_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "work");
    // Recorded before the change below, because the working directory belongs to the whole
    // process. Moving into root_/work makes any relative path the server writes land under root_,
    // which TearDown deletes.
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "work");
    dbs_ = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    // This second database takes its name from the temporary main one plus "_re", and has to exist
    // before the bank is built.
    ASSERT_TRUE(
        dbs_->main->Exec("CREATE DATABASE " + database::Quote(dbs_->main_name + "_re") + " CHARACTER SET utf8mb4"));
    demobank::WholeBankOptions opts;
    opts.core.customers = 20;
    opts.core.offices = 2;
    opts.core.days = 20;
    auto st = demobank::CreateWholeBank(*dbs_->main, *dbs_->sys, dbs_->main_name, opts);
    ASSERT_TRUE(st) << st.error().Message();
    auto cfg = dbs_->Config();
    const std::string path = (root_ / "config.json").string();
    // The file is written before the Manager is made from the same cfg, so the configuration on
    // disk and the one in memory start out equal.
    ASSERT_TRUE(config::WriteConfigFile(path, config::ConfigToJSON(cfg).dump(2)).has_value());
    manager_ = std::make_shared<config::Manager>(path, cfg);
    // The main connection fills both the first and the third place of the pool; only the second
    // goes to the sys database.
    pool_ = std::make_shared<database::DBPool>(dbs_->main, dbs_->sys, dbs_->main);
    router_ = http::NewRouter(manager_, pool_);
    http::ServerOptions sopts;
    // Taken from the router, so the test server applies the body limit the composed application
    // asks for and not a default of its own.
    sopts.body_limit = router_->BodyLimit();
    srv_ = std::make_unique<testsupport::TestServer>(router_->Root(), sopts);
    // The session is created in the router's own store, otherwise the server would not know it.
    // Its user name, ADMIN, is the one the log checks below expect after "dibuat atas konfirmasi".
    auth_ = testsupport::TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
  }

  void TearDown() override {
    // Released in the reverse order of construction: the server uses the router's root handler,
    // the router uses the pool, and the pool holds the connections of the temporary databases.
    srv_.reset();
    router_.reset();
    pool_.reset();
    dbs_.reset();
    // GoogleTest calls TearDown even when SetUp stopped early, so the path may still be empty.
    // Going back has to precede remove_all, which would otherwise delete the directory the process
    // is standing in.
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

  // For routes that must answer 200. A different status is recorded as a failure but does not stop
  // the test, and the body is parsed all the same; requests expected to be refused call srv_->Get
  // directly.
  json Get(const std::string& p) {
    auto r = srv_->Get(p, auth_);
    EXPECT_EQ(r.status, 200) << p << ": " << r.body;
    return r.Json();
  }

  // Starts the job as the page does and polls it to its end; gives its final status.
  std::string Run(const std::string& base, const std::string& code, const std::string& periode,
                  const std::string& prefix) {
    const std::string at = base + "/hitung/" + code;
    auto r = srv_->Post(at + "/hitung?periode=" + periode + "&prefixTable=" + prefix, "", auth_);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and so
    // compile only in void functions. The callers assert on the returned status instead.
    EXPECT_EQ(r.status, 200) << code << ": " << r.body;
    // 6000 polls with 100 ms between them give a job about ten minutes before "timeout" is
    // returned, which matches no expected status and so fails the caller.
    for (int i = 0; i < 6000; ++i) {
      auto p = Get(at + "/progress");
      // A reply without a status counts as still running: the empty string matches none of the
      // final states and polling goes on.
      const std::string s = p.value("status", "");
      if (s == "done" || s == "error" || s == "stopped") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "timeout";
  }

  // The output asked again confirming `confirm`; gives the reply and what the log said meanwhile.
  std::pair<testsupport::Reply, std::string> Confirmed(const std::string& path, const std::string& body,
                                                       const std::string& confirm) {
    std::string logs;
    // Captures only what is logged during this one request. The logger holds a pointer to the
    // local string, so the capture is switched off again before returning.
    logger::SetStderrForTest(&logs);
    testsupport::Reply r;
    // An empty body stands for a GET output, whose confirmation travels in the query; otherwise it
    // is added as a field to the posted JSON. "/export?prefixTable=202401_0" confirmed with "06"
    // becomes "/export?prefixTable=202401_0&konfirmasiBelumFinal=06".
    if (body.empty()) {
      r = srv_->Get(path + (path.find('?') == std::string::npos ? "?" : "&") + "konfirmasiBelumFinal=" + confirm,
                    auth_);
    } else {
      auto j = json::parse(body);
      j["konfirmasiBelumFinal"] = confirm;
      r = srv_->Post(path, j.dump(), auth_);
    }
    logger::SetStderrForTest(nullptr);
    return {r, logs};
  }

  // A missing total reads as 0, so two replies without the field would compare equal. The caller
  // therefore also checks that the core's total is above zero.
  double TotalAset(const json& figures) { return figures.value("total_aset", 0.0); }

  // What a module's page shows above its figures: its status-hasil answer.
  json State(const std::string& module, const std::string& prefix) {
    return Get("/api/" + module + "/status-hasil?prefixTable=" + prefix);
  }

  fs::path root_, old_cwd_;
  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::shared_ptr<config::Manager> manager_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<http::Router> router_;
  std::unique_ptr<testsupport::TestServer> srv_;
  http::Headers auth_;
};

TEST_F(FinalOutputs, LapbulTextWaitsForUpdateDataAfterTheForms) {
  // The demo bank has no LAPBUL report, so the test registers one. Year 2024, month 1 and
  // jenis_pelaporan "0" give the prefix 202401_0 used from here on.
  auto created = srv_->Post("/api/lapbul/create-laporan",
                            R"({"kode_laporan":"LAPBUL","tahun":2024,"bulan":1,"jenis_pelaporan":"0",)"
                            R"("dibuat_oleh":"ADMIN","duplikasi_data":"tidak"})",
                            auth_);
  ASSERT_EQ(created.Json()["responseCode"], "00") << created.body;
  // A form never run: its own workbook asks, naming it.
  auto never = srv_->Get("/api/lapbul/lbi_2018_06/export?prefixTable=202401_0", auth_);
  ASSERT_EQ(never.status, 409) << never.body;
  // The two fields serve different readers: konfirmasiBelumFinal holds the codes to send back,
  // belumFinal the sentences to show.
  EXPECT_EQ(never.Json()["konfirmasiBelumFinal"], "06");
  EXPECT_EQ(never.Json()["belumFinal"], json::array({"Form 06 belum dijalankan"}));
  auto [one, one_log] = Confirmed("/api/lapbul/lbi_2018_06/export?prefixTable=202401_0", "", "06");
  EXPECT_EQ(one.status, 200) << one.body;
  EXPECT_NE(one_log.find("Excel Form 06 laporan 202401_0 dibuat atas konfirmasi ADMIN"), std::string::npos) << one_log;
  // The template's workbook is no report's result.
  EXPECT_EQ(srv_->Get("/api/lapbul/lbi_2018_06/export", auth_).status, 200);
  const auto& codes = service::lapbul::RunCodes();
  // The loop below stops one short of the end, so it runs every form and leaves out Update Data
  // only as long as that code stays last in the registry.
  ASSERT_EQ(codes.back(), "updatedata");
  for (size_t i = 0; i + 1 < codes.size(); ++i) ASSERT_EQ(Run("/api/lapbul", codes[i], "202401", "202401_0"), "done");

  // One form's workbook needs that form alone; Form 01's needs Update Data after the forms it reads.
  EXPECT_EQ(srv_->Get("/api/lapbul/lbi_2018_06/export?prefixTable=202401_0", auth_).status, 200);
  auto form01 = srv_->Get("/api/lapbul/lbi_2018_01/export?prefixTable=202401_0", auth_);
  ASSERT_EQ(form01.status, 409) << form01.body;
  EXPECT_EQ(form01.Json()["konfirmasiBelumFinal"], "updatedata");
  // rfind with position 0 tests for a prefix: it gives 0 only when the message begins with this
  // text. The same idiom is used for the belumFinal checks further down.
  EXPECT_EQ(form01.Json()["responseMessage"].get<std::string>().rfind("Excel Form 01 laporan LAPBUL Januari 2024", 0), 0u)
      << form01.body;
  EXPECT_EQ(srv_->Get("/api/lapbul/lbi_2018_01/export?prefixTable=202401_0&konfirmasiBelumFinal=updatedata", auth_)
                .status,
            200);

  const std::string body = R"({"prefixTable":"202401_0","periode":"202401","jenisLaporan":"0"})";
  auto refused = srv_->Post("/api/lapbul/generate-txt-folder", body, auth_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  auto why = refused.Json();
  EXPECT_EQ(why["konfirmasiBelumFinal"], "updatedata");
  // However many forms have run, a missing Update Data is a single reason that lists the forms
  // inside its own text. The check below covers only the beginning of that list.
  ASSERT_EQ(why["belumFinal"].size(), 1u) << refused.body;
  EXPECT_EQ(why["belumFinal"][0].get<std::string>().rfind(
                "Update Data belum dijalankan setelah perhitungan Form 01, Form 01.1, Form 02", 0),
            0u)
      << refused.body;
  EXPECT_NE(why["responseMessage"].get<std::string>().find("konfirmasiBelumFinal=updatedata"), std::string::npos);
  // The workbook and the review say the same; VAL-01 does not pass on totals Update Data has not written.
  EXPECT_EQ(srv_->Post("/api/lapbul/generate-excel-folder?prefixTable=202401_0&periode=202401", "", auth_).status, 409);
  auto state = Get("/api/lapbul/status-hasil?prefixTable=202401_0");
  EXPECT_EQ(state["final"], false);
  // updateData stays null until Update Data has run for the report; after the run below it is a
  // string.
  EXPECT_TRUE(state["updateData"].is_null());
  auto val = Get("/api/lapbul/validasi-silang?prefixTable=202401_0");
  EXPECT_EQ(val["data"]["items"][0]["id"], "VAL-01");
  EXPECT_EQ(val["data"]["items"][0]["status"], "belum update data") << val.dump();
  EXPECT_NE(val["data"]["status_keseluruhan"], "PASS");

  // A confirmation naming anything else is no confirmation.
  for (const char* other : {"06", "updatedata,06", ""}) {
    auto j = json::parse(body);
    j["konfirmasiBelumFinal"] = other;
    EXPECT_EQ(srv_->Post("/api/lapbul/generate-txt-folder", j.dump(), auth_).status, 409) << other;
  }
  std::string logs;
  logger::SetStderrForTest(&logs);
  auto j = json::parse(body);
  // Letter case does not matter: "UpdateData" confirms the pending "updatedata".
  j["konfirmasiBelumFinal"] = "UpdateData";
  auto confirmed = srv_->Post("/api/lapbul/generate-txt-folder", j.dump(), auth_);
  logger::SetStderrForTest(nullptr);
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(confirmed.Header("Content-Type"), "application/zip");
  EXPECT_NE(logs.find("TXT laporan 202401_0 dibuat atas konfirmasi ADMIN dari hasil yang belum final: Update Data "
                      "belum dijalankan setelah perhitungan Form 01"),
            std::string::npos)
      << logs;

  // The job route takes "updateData" as well, although the registry lists the code in lower case.
  ASSERT_EQ(Run("/api/lapbul", "updateData", "202401", "202401_0"), "done");
  auto zip = srv_->Post("/api/lapbul/generate-txt-folder", body, auth_);
  ASSERT_EQ(zip.status, 200) << zip.body;
  state = Get("/api/lapbul/status-hasil?prefixTable=202401_0");
  EXPECT_EQ(state["final"], true) << state.dump();
  EXPECT_TRUE(state["updateData"].is_string());
  // Form 01's totals are the core's.
  auto report = Get("/api/lapbul/resume?prefixTable=202401_0");
  // The core is asked by date, here the last day of the report's month, while the report is asked
  // by prefix.
  auto core = Get("/api/lapbul/resume-core?periode=2024-01-31");
  EXPECT_GT(TotalAset(core), 0);
  // Compares amounts to the cent: totals differing by 0.01 fail, while floating-point noise far
  // below half a cent passes.
  EXPECT_LT(std::fabs(TotalAset(report) - TotalAset(core)), 0.005) << report.dump() << core.dump();
  val = Get("/api/lapbul/validasi-silang?prefixTable=202401_0");
  EXPECT_EQ(val["data"]["items"][0]["status"], "lolos") << val.dump();

  // A form run again after Update Data makes it due again.
  ASSERT_EQ(Run("/api/lapbul", "01", "202401", "202401_0"), "done");
  refused = srv_->Post("/api/lapbul/generate-txt-folder", body, auth_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  // An exact match this time: only forms computed since the last Update Data are named, so the
  // reason shrinks to Form 01 alone.
  EXPECT_EQ(refused.Json()["belumFinal"][0], "Update Data belum dijalankan setelah perhitungan Form 01");
}

TEST_F(FinalOutputs, OboxBundleOfAFormInErrorNeedsAConfirmation) {
  // OBOX reports are daily, so the prefix carries the day as well: 2025, 1, 31 and type "0" give
  // 20250131_0.
  auto created = srv_->Post("/api/obox/create-laporan",
                            R"({"kode_laporan":"OBOX","tahun":2025,"bulan":1,"tanggal":31,"jenis_pelaporan":"0",)"
                            R"("dibuat_oleh":"ADMIN"})",
                            auth_);
  ASSERT_EQ(created.Json()["responseCode"], "00") << created.body;
  // Every form done but one, which fails: its report table is gone.
  std::vector<std::string> codes;
  // The codes come from the server's own list, so a form added later is run here without changing
  // the test.
  for (const auto& f : Get("/api/obox/hitung/forms")) codes.push_back(f["code"].get<std::string>());
  // Dropped after create-laporan and before any run. Without IF EXISTS the statement fails on a
  // missing table, so the assertion also shows that registering the report had created it.
  ASSERT_TRUE(dbs_->main->Exec("DROP TABLE " +
                               database::Qualified(dbs_->main_name + "_pelaporan", "20250131_0_obx_lq_005")));
  // The loop goes on past the failing form, so that lq005 is the only reason left for refusing the
  // bundle.
  for (const auto& code : codes)
    ASSERT_EQ(Run("/api/obox", code, "20250131", "20250131_0"), code == "lq005" ? "error" : "done") << code;

  const std::string body = R"({"prefixTable":"20250131_0","periode":"20250131","jenisLaporan":"0"})";
  auto refused = srv_->Post("/api/obox/generate-txt-folder", body, auth_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  // The refusal must not arrive as an archive; it is JSON, read just below.
  EXPECT_EQ(refused.Header("Content-Type").find("zip"), std::string::npos);
  auto why = refused.Json();
  EXPECT_EQ(why["konfirmasiBelumFinal"], "lq005");
  ASSERT_EQ(why["belumFinal"].size(), 1u);
  EXPECT_EQ(why["belumFinal"][0].get<std::string>().rfind("Form LQ005", 0), 0u) << refused.body;
  EXPECT_NE(why["belumFinal"][0].get<std::string>().find(" gagal"), std::string::npos) << refused.body;
  EXPECT_EQ(srv_->Post("/api/obox/generate-excel-folder", body, auth_).status, 409);
  auto j = json::parse(body);
  // A form that finished without error is not pending, so naming it confirms nothing.
  j["konfirmasiBelumFinal"] = "cr006";
  EXPECT_EQ(srv_->Post("/api/obox/generate-txt-folder", j.dump(), auth_).status, 409);
  EXPECT_EQ(Get("/api/obox/status-hasil?prefixTable=20250131_0")["final"], false);
}

TEST_F(FinalOutputs, SlikOutputsWaitForEveryStepOfTheReport) {
  // The demo bank registers the January report; none of its steps ran.
  const std::string body = R"({"prefixTable":"202401_0","periode":"202401"})";
  const std::string segment = "/api/slik/f01/export?prefixTable=202401_0";
  auto refused = srv_->Post("/api/slik/generate-txt-folder", body, auth_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  // With nothing run, all three steps are pending and their codes are joined by commas, in the
  // same order as they are run below.
  EXPECT_EQ(refused.Json()["konfirmasiBelumFinal"], "tableprep,perhitunganslik,updatedata");
  EXPECT_EQ(refused.Json()["belumFinal"][0], "Persiapan tabel belum dijalankan") << refused.body;
  EXPECT_EQ(srv_->Post("/api/slik/generate-excel-folder", body, auth_).status, 409);
  EXPECT_EQ(srv_->Get(segment, auth_).status, 409);
  // The page above the figures names the same steps, by the same rule.
  auto state = State("slik", "202401_0");
  EXPECT_EQ(state["final"], false);
  EXPECT_EQ(state["belumFinal"], refused.Json()["belumFinal"]) << state.dump();
  EXPECT_EQ(state["konfirmasiBelumFinal"], "tableprep,perhitunganslik,updatedata");
  EXPECT_NE(state["pesan"].get<std::string>().find("Persiapan tabel belum dijalankan"), std::string::npos)
      << state.dump();
  EXPECT_TRUE(state["updateData"].is_null());
  // A prefix no SLIK report owns is no question of final results.
  EXPECT_EQ(srv_->Post("/api/slik/generate-txt-folder", R"({"prefixTable":"203001_0","periode":"203001"})", auth_)
                .status,
            400);

  ASSERT_EQ(Run("/api/slik", "tableprep", "202401", "202401_0"), "done");
  ASSERT_EQ(Run("/api/slik", "perhitunganslik", "202401", "202401_0"), "done");
  refused = srv_->Post("/api/slik/generate-txt-folder", body, auth_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(refused.Json()["konfirmasiBelumFinal"], "updatedata");
  EXPECT_EQ(refused.Json()["belumFinal"],
            json::array({"Pembaruan data hasil perhitungan belum dijalankan setelah perhitungan Perhitungan SLIK"}));
  state = State("slik", "202401_0");
  EXPECT_EQ(state["final"], false);
  EXPECT_EQ(state["belumFinal"], refused.Json()["belumFinal"]) << state.dump();
  // "tableprep" was among the pending codes earlier but has run since. A confirmation is measured
  // against what is pending now, so an outdated one is refused.
  EXPECT_EQ(Confirmed("/api/slik/generate-txt-folder", body, "tableprep").first.status, 409);
  auto [zip, log] = Confirmed("/api/slik/generate-txt-folder", body, "updatedata");
  ASSERT_EQ(zip.status, 200) << zip.body;
  EXPECT_EQ(zip.Header("Content-Type"), "application/zip");
  EXPECT_NE(log.find("[SLIK] TXT laporan 202401_0 dibuat atas konfirmasi ADMIN dari hasil yang belum final: "
                     "Pembaruan data hasil perhitungan belum dijalankan"),
            std::string::npos)
      << log;
  // The empty body makes Confirmed send a GET, which is how a single segment's workbook is
  // fetched.
  auto [seg, seg_log] = Confirmed(segment, "", "updatedata");
  EXPECT_EQ(seg.status, 200) << seg.body;
  EXPECT_NE(seg_log.find("Excel segmen slik_f01 laporan 202401_0 dibuat atas konfirmasi"), std::string::npos)
      << seg_log;

  ASSERT_EQ(Run("/api/slik", "updatedata", "202401", "202401_0"), "done");
  state = State("slik", "202401_0");
  EXPECT_EQ(state["final"], true) << state.dump();
  EXPECT_EQ(state["belumFinal"], json::array());
  EXPECT_TRUE(state["updateData"].is_string()) << state.dump();
  // Once every step is final, the very requests refused above succeed with no confirmation in
  // them.
  EXPECT_EQ(srv_->Post("/api/slik/generate-txt-folder", body, auth_).status, 200);
  EXPECT_EQ(srv_->Post("/api/slik/generate-excel-folder", body, auth_).status, 200);
  EXPECT_EQ(srv_->Get(segment, auth_).status, 200);
  // The computation run again after the update makes the update due again.
  ASSERT_EQ(Run("/api/slik", "perhitunganslik", "202401", "202401_0"), "done");
  EXPECT_EQ(srv_->Post("/api/slik/generate-excel-folder", body, auth_).status, 409);
  EXPECT_EQ(State("slik", "202401_0")["final"], false);
}

TEST_F(FinalOutputs, ScvOutputsWaitForEveryFormAndUpdateData) {
  const std::string body = R"({"prefixTable":"202401_0","periode":"202401"})";
  // The URL segment is looked up from the table's name, so the test follows the registry. The
  // result is dereferenced at once, which requires scv_nasabah to be registered.
  const std::string table = "/api/scv/" + std::string(service::scv::FindTable("scv_nasabah")->segment) +
                            "/export?prefixTable=202401_0";
  // Two of the forms are run and DS is left out, so the refusal must name DS and Update Data but
  // neither DN nor DK.
  ASSERT_EQ(Run("/api/scv", "DN", "202401", "202401_0"), "done");
  ASSERT_EQ(Run("/api/scv", "DK", "202401", "202401_0"), "done");
  auto refused = srv_->Post("/api/scv/generate-excel-folder", body, auth_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(refused.Json()["konfirmasiBelumFinal"], "ds,updatedata");
  EXPECT_EQ(refused.Json()["belumFinal"][0], "Data Simpanan dan Simpanan Gabungan (DS) belum dijalankan")
      << refused.body;
  EXPECT_EQ(srv_->Post("/api/scv/generate-txt-folder", body, auth_).status, 409);
  EXPECT_EQ(srv_->Get(table, auth_).status, 409);
  // The page above the figures names the same forms, by the same rule.
  auto state = State("scv", "202401_0");
  EXPECT_EQ(state["final"], false);
  EXPECT_EQ(state["belumFinal"], refused.Json()["belumFinal"]) << state.dump();
  EXPECT_EQ(state["konfirmasiBelumFinal"], "ds,updatedata");
  EXPECT_TRUE(state["updateData"].is_null());
  // Neither order nor case counts: "UpdateData,DS" confirms the pending "ds,updatedata".
  auto [book, log] = Confirmed("/api/scv/generate-excel-folder", body, "UpdateData,DS");
  ASSERT_EQ(book.status, 200) << book.body;
  EXPECT_NE(log.find("[SCV] Excel laporan 202401_0 dibuat atas konfirmasi ADMIN dari hasil yang belum final: Data "
                     "Simpanan dan Simpanan Gabungan (DS) belum dijalankan"),
            std::string::npos)
      << log;

  ASSERT_EQ(Run("/api/scv", "DS", "202401", "202401_0"), "done");
  ASSERT_EQ(Run("/api/scv", "updateData", "202401", "202401_0"), "done");
  EXPECT_EQ(srv_->Post("/api/scv/generate-txt-folder", body, auth_).status, 200);
  EXPECT_EQ(srv_->Post("/api/scv/generate-excel-folder", body, auth_).status, 200);
  EXPECT_EQ(srv_->Get(table, auth_).status, 200);
  state = State("scv", "202401_0");
  EXPECT_EQ(state["final"], true) << state.dump();
  EXPECT_EQ(state["belumFinal"], json::array());
  EXPECT_TRUE(state["updateData"].is_string()) << state.dump();
}

// Every module's page asks of its own reports only: a prefix no report of the
// module owns is not found, a malformed one a bad request, in the same words.
TEST_F(FinalOutputs, StatusHasilOfAPrefixTheModuleDoesNotOwn) {
  struct Case {
    std::string module, prefix;
    int status;
    std::string message;
  };
  // The demo bank registers SLIK's and SCV's January 2024, no LAPBUL report and no OBOX day.
  const std::vector<Case> cases = {
      {"lapbul", "202401_0", 404, "prefix laporan 202401_0 tidak terdaftar"},
      {"obox", "20250131_0", 404, "prefix laporan 20250131_0 tidak terdaftar"},
      {"slik", "203001_0", 404, "prefix laporan 203001_0 tidak terdaftar"},
      {"scv", "203001_0", 404, "prefix laporan 203001_0 tidak terdaftar"},
      {"obox", "202401_0", 400, "prefix laporan tidak valid: 202401_0"},
      {"slik", "202401-0", 400, "prefix laporan tidak valid: 202401-0"},
      {"scv", "", 400, "prefix laporan tidak valid: "},
  };
  for (const auto& c : cases) {
    auto r = srv_->Get("/api/" + c.module + "/status-hasil?prefixTable=" + c.prefix, auth_);
    EXPECT_EQ(r.status, c.status) << c.module << " " << c.prefix << ": " << r.body;
    // Both kinds of refusal carry responseCode "99"; only the HTTP status and the message tell
    // them apart.
    EXPECT_EQ(r.Json()["responseCode"], "99") << c.module << " " << c.prefix;
    EXPECT_EQ(r.Json()["responseMessage"], c.message) << c.module << " " << c.prefix;
  }
}

}  // namespace
}  // namespace tarvik
