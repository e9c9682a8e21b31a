// A report marked sent ("Sudah Lapor") asks before anything changes it, and a
// restored report says where its tables came from, through the composed server
// the pages call.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/modules/report_modules.h"
#include "tests/internal/delivery/http/reports/composed_server.h"
#include "tests/support/workbook_bytes.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

using nlohmann::json;

class SentReportRoutes : public testsupport::ComposedServer {
 protected:
  // Backups are written under the home folder, whose download folder each
  // server empties: tests running beside this one must not share it.
  static void SetUpTestSuite() {
    home_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                      ("tarvik-sent-" + std::to_string(std::random_device{}())));
    std::filesystem::create_directories(*home_);
    setenv("HOME", home_->c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(*home_, ec);
    delete home_;
  }
  static inline std::filesystem::path* home_ = nullptr;

  void SetUp() override {
    ComposedServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    admin_ = testsupport::TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
    ASSERT_TRUE(demobank::CreateTemplates(*dbs_->main));
    ASSERT_TRUE(dbs_->main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(Pelaporan())));
  }

  std::string Table(const std::string& prefix, const std::string& table) {
    return database::Qualified(Pelaporan(), prefix + "_" + table);
  }

  // A LAPBUL report with the tables of its backup group, made LIKE the
  // templates; its Form 05 holds one row naming the month.
  int64_t MakeLapbul(const char* periode, const char* prefix, const char* month) {
    const int64_t id = Register("LAPBUL", periode, prefix);
    auto tables = service::BackupTablesOf(service::ReportModules(), "full");
    EXPECT_TRUE(tables);
    if (!tables) return id;
    for (const auto& t : *tables) {
      const std::string shape = t == "lbi_2018_05" ? " (id INT PRIMARY KEY, nama VARCHAR(20))"
                                                   : " LIKE " + database::Qualified(dbs_->main_name, t);
      EXPECT_TRUE(dbs_->main->Exec("CREATE TABLE " + Table(prefix, t) + shape)) << t;
    }
    EXPECT_TRUE(dbs_->main->Exec("INSERT INTO " + Table(prefix, "lbi_2018_05") + " VALUES (1, ?)", std::string(month)));
    return id;
  }

  std::string Dump(const std::string& qualified) {
    auto r = dbs_->main->QueryRow(
        "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('|', id, nama) ORDER BY id SEPARATOR ';'), "
        "'') FROM " +
        qualified);
    return r && *r ? (**r)[0].Text() : std::string("error");
  }

  json Runs(const std::string& prefix) {
    return srv_->Get("/api/lapbul/hitung/runs?prefixTable=" + prefix, admin_).Json();
  }

  // Until no job of the report runs (a form over templates alone soon ends).
  void WaitIdle(const std::string& prefix) {
    for (int i = 0; i < 300; ++i) {
      if (Runs(prefix)["busy"].is_null()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "job of " << prefix << " still running";
  }

  testsupport::Reply StartForm(const std::string& prefix, const std::string& confirm) {
    std::string path = "/api/lapbul/hitung/03/hitung?periode=" + prefix.substr(0, 6) + "&prefixTable=" + prefix;
    if (!confirm.empty()) path += "&konfirmasiLapor=" + confirm;
    return srv_->Post(path, "", admin_);
  }

  // January's and February's reports, January's Form 03 run once.
  void JanuaryRunOnceAndFebruary() {
    MakeLapbul("202401", "202401_0", "JANUARI");
    MakeLapbul("202402", "202402_0", "FEBRUARI");
    if (HasFatalFailure()) return;
    ASSERT_EQ(StartForm("202401_0", "").status, 200);
    WaitIdle("202401_0");
    ASSERT_EQ(Runs("202401_0")["runs"].size(), 1u);
  }

  // February's backup restored over January, with what the preview asks.
  testsupport::Reply RestoreFebruary(const std::string& confirm) {
    auto feb = srv_->Get("/api/backup/full-backup-file?prefixTable=202402_0", admin_);
    EXPECT_EQ(feb.status, 200) << feb.body;
    auto preview =
        srv_->PostMultipart("/api/backup/full-restore-preview",
                            {{"file", feb.body, "lapbul-202402.kx9backup", ""}, {"prefixTable", "202401_0"}}, admin_);
    EXPECT_EQ(preview.status, 200) << preview.body;
    std::vector<testsupport::Part> parts = {{"file", feb.body, "lapbul-202402.kx9backup", ""},
                                            {"prefixTable", "202401_0"},
                                            {"konfirmasiPrefix", "202401_0"},
                                            {"konfirmasiSumber", preview.Json().value("konfirmasiSumber", "")}};
    if (!confirm.empty()) parts.push_back({"konfirmasiLapor", confirm});
    return srv_->PostMultipart("/api/backup/full-restore-file", parts, admin_);
  }

  http::Headers admin_;
};

TEST_F(SentReportRoutes, ARunImportRestoreAndDeleteOfASentReportAskFirst) {
  if (IsSkipped() || HasFatalFailure()) return;
  const int64_t january = MakeLapbul("202401", "202401_0", "JANUARI");
  MakeLapbul("202402", "202402_0", "FEBRUARI");
  // One report of each other module, with one table its workbook import fills.
  struct Other {
    const char *kode, *periode, *prefix, *table, *base, *title;
  };
  const std::vector<Other> others = {
      {"SLIK", "202401", "202401_0", "slik_f01", "/api/slik", "SLIK Januari 2024"},
      {"SCV", "202401", "202401_0", "scv_nasabah", "/api/scv", "SCV Januari 2024"},
      {"OBOX", "20240131", "20240131_0", "obx_cr_006", "/api/obox", "OBOX 31 Januari 2024"},
      {"LTBPR", "202412", "202412_0", "ltbpr_E0100", "/api/ltbpr", "LTBPR Desember 2024"},
  };
  std::vector<int64_t> other_ids;
  for (const auto& o : others) {
    other_ids.push_back(Register(o.kode, o.periode, o.prefix));
    ASSERT_TRUE(
        dbs_->main->Exec("CREATE TABLE " + Table(o.prefix, o.table) + " (id INT PRIMARY KEY, nama VARCHAR(20))"));
    ASSERT_TRUE(dbs_->main->Exec("INSERT INTO " + Table(o.prefix, o.table) + " VALUES (1, 'LAMA')"));
  }
  ASSERT_TRUE(dbs_->main->Exec("UPDATE status_pelaporan SET status_lapor = 'Sudah Lapor' WHERE periode <> '202402'"));
  if (HasFatalFailure()) return;

  auto workbook = [](const std::string& table) {
    return testsupport::WorkbookBytes({{table, {{"id", "nama"}, {"7", "BARU"}}}});
  };
  auto import = [&](const std::string& base, const std::string& prefix, const std::string& table,
                    const std::string& confirm) {
    std::vector<testsupport::Part> parts = {{"file", workbook(table), "book.xlsx", ""}, {"prefixTable", prefix}};
    if (!confirm.empty()) parts.push_back({"konfirmasiLapor", confirm});
    return srv_->PostMultipart(base + "/import-excel-folder", parts, admin_);
  };
  auto remove = [&](const std::string& base, int64_t id, const std::string& confirm) {
    return srv_->Post(base + "/delete-laporan" + (confirm.empty() ? "" : "?konfirmasiLapor=" + confirm),
                      json{{"id", id}}.dump(), admin_);
  };
  auto registered = [&](int64_t id) {
    auto n = dbs_->main->QueryRow("SELECT COUNT(*) FROM status_pelaporan WHERE id = ?", id);
    return n && *n && (**n)[0].AsInt() == 1;
  };

  struct Case {
    std::string name, title, prefix;
    std::function<testsupport::Reply(const std::string& confirm)> send;
    std::function<bool()> unchanged;  // what a refusal leaves as it was
    std::function<void()> after;      // waits for what the accepted request started
  };
  std::vector<Case> cases = {
      {"LAPBUL run", "LAPBUL Januari 2024", "202401_0", [&](const std::string& c) { return StartForm("202401_0", c); },
       [&] { return Runs("202401_0")["runs"].empty(); }, [&] { WaitIdle("202401_0"); }},
      {"LAPBUL import", "LAPBUL Januari 2024", "202401_0",
       [&](const std::string& c) { return import("/api/lapbul", "202401_0", "lbi_2018_05", c); },
       [&] { return Dump(Table("202401_0", "lbi_2018_05")) == "1|JANUARI"; }, [] {}},
      {"LAPBUL restore", "LAPBUL Januari 2024", "202401_0", [&](const std::string& c) { return RestoreFebruary(c); },
       [&] { return Dump(Table("202401_0", "lbi_2018_05")) == "7|BARU"; }, [] {}},
  };
  for (size_t i = 0; i < others.size(); ++i) {
    const Other& o = others[i];
    cases.push_back({std::string(o.kode) + " import", o.title, o.prefix,
                     [&, o](const std::string& c) { return import(o.base, o.prefix, o.table, c); },
                     [&, o] { return Dump(Table(o.prefix, o.table)) == "1|LAMA"; }, [] {}});
  }
  cases.push_back({"LAPBUL delete", "LAPBUL Januari 2024", "202401_0",
                   [&](const std::string& c) { return remove("/api/lapbul", january, c); },
                   [&] { return registered(january); }, [] {}});
  for (size_t i = 0; i < others.size(); ++i) {
    const Other& o = others[i];
    const int64_t id = other_ids[i];
    cases.push_back({std::string(o.kode) + " delete", o.title, o.prefix,
                     [&, o, id](const std::string& c) { return remove(o.base, id, c); },
                     [&, id] { return registered(id); }, [] {}});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = c.send("");
    ASSERT_EQ(refused.status, 409) << refused.body;
    const json j = refused.Json();
    EXPECT_EQ(j.value("konfirmasiLapor", ""), c.prefix);
    EXPECT_TRUE(j.value("sudahLapor", false));
    const std::string message = j.value("message", "");
    // Named as the pages name it, by module and month, and said to be sent.
    EXPECT_NE(message.find("Laporan " + c.title + " sudah dilaporkan (Sudah Lapor)"), std::string::npos) << message;
    EXPECT_EQ(message.find(c.prefix), std::string::npos) << message;
    EXPECT_TRUE(c.unchanged());
    // A confirmation naming another report confirms nothing.
    EXPECT_EQ(c.send("202402_0").status, 409);

    auto accepted = c.send(c.prefix);
    EXPECT_EQ(accepted.status, 200) << accepted.body;
    const json a = accepted.Json();
    EXPECT_TRUE(a.value("success", false) || a.value("responseCode", "") == "00") << accepted.body;
    EXPECT_FALSE(c.unchanged()) << "the confirmed request changed nothing";
    c.after();
  }

  // A report not marked sent asks nothing.
  auto feb = StartForm("202402_0", "");
  EXPECT_EQ(feb.status, 200) << feb.body;
  WaitIdle("202402_0");
}

TEST_F(SentReportRoutes, ARestoredReportsRunsSayItCameFromTheBackup) {
  if (IsSkipped() || HasFatalFailure()) return;
  JanuaryRunOnceAndFebruary();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Runs("202401_0")["dipulihkan"].is_null());

  auto restored = RestoreFebruary("");
  ASSERT_EQ(restored.status, 200) << restored.body;
  // January's runs were of the tables the restore replaced: the record names the backup instead.
  json runs = Runs("202401_0");
  EXPECT_TRUE(runs["runs"].empty()) << runs.dump();
  ASSERT_TRUE(runs["dipulihkan"].is_object()) << runs.dump();
  EXPECT_EQ(runs["dipulihkan"]["berkas"], "lapbul-202402.kx9backup");
  EXPECT_EQ(runs["dipulihkan"]["periode"], "202402");
  EXPECT_EQ(runs["dipulihkan"]["oleh"], "ADMIN");
  EXPECT_FALSE(runs["dipulihkan"]["waktu"].get<std::string>().empty());
  // February's own report knows nothing of it.
  EXPECT_TRUE(Runs("202402_0")["dipulihkan"].is_null());

  // Kept in the reporting database: a server started afresh on it still says so.
  {
    auto again = http::NewRouter(std::make_shared<config::Manager>("", dbs_->Config()),
                                 std::make_shared<database::DBPool>(dbs_->main, dbs_->sys, dbs_->main));
    testsupport::TestServer srv(again->Root());
    auto admin = testsupport::TestServer::Auth(again->Sessions()->Create("1", "ADMIN", 1));
    const json fresh = srv.Get("/api/lapbul/hitung/runs?prefixTable=202401_0", admin).Json();
    ASSERT_TRUE(fresh["dipulihkan"].is_object()) << fresh.dump();
    EXPECT_EQ(fresh["dipulihkan"]["periode"], "202402");
  }

  // A form run again: the report is its runs' again.
  ASSERT_EQ(StartForm("202401_0", "").status, 200);
  WaitIdle("202401_0");
  runs = Runs("202401_0");
  EXPECT_TRUE(runs["dipulihkan"].is_null()) << runs.dump();
  EXPECT_EQ(runs["runs"].size(), 1u);
}

// A restore of the whole reporting database replaces every report's tables:
// each report it brought back says so in place of its runs, with the period
// its tables are of.
TEST_F(SentReportRoutes, AWholeDatabaseRestoreSaysSoOnEveryReportItBroughtBack) {
  if (IsSkipped() || HasFatalFailure()) return;
  JanuaryRunOnceAndFebruary();
  if (HasFatalFailure()) return;

  auto file = srv_->Get("/api/backup/dbpelaporan-full-backup", admin_);
  ASSERT_EQ(file.status, 200) << file.body;
  auto restored = srv_->PostMultipart(
      "/api/backup/dbpelaporan-full-restore",
      {{"file", file.body, "pelaporan-full.kx9backup", ""}, {"konfirmasiPrefix", Pelaporan()}}, admin_);
  ASSERT_EQ(restored.status, 200) << restored.body;
  for (const char* prefix : {"202401_0", "202402_0"}) {
    json runs = Runs(prefix);
    EXPECT_TRUE(runs["runs"].empty()) << prefix << " " << runs.dump();
    ASSERT_TRUE(runs["dipulihkan"].is_object()) << prefix << " " << runs.dump();
    EXPECT_EQ(runs["dipulihkan"]["berkas"], "pelaporan-full.kx9backup") << prefix;
    EXPECT_EQ(runs["dipulihkan"]["periode"], std::string(prefix).substr(0, 6)) << prefix;
    EXPECT_EQ(runs["dipulihkan"]["oleh"], "ADMIN") << prefix;
  }
  // Tables of their own period: no output waits on the restore itself.
  const json state = srv_->Get("/api/lapbul/status-hasil?prefixTable=202401_0", admin_).Json();
  EXPECT_EQ(state["konfirmasiBelumFinal"].get<std::string>().find("backup"), std::string::npos) << state.dump();

  ASSERT_EQ(StartForm("202401_0", "").status, 200);
  WaitIdle("202401_0");
  EXPECT_TRUE(Runs("202401_0")["dipulihkan"].is_null());
  EXPECT_TRUE(Runs("202402_0")["dipulihkan"].is_object());
}

// February's backup restored over January feeds no output of January until a
// form runs again, unless the request confirms naming it; a period the request
// names that is not the report's is refused naming both.
TEST_F(SentReportRoutes, AnOutputOfAReportRestoredFromAnotherPeriodAsksFirst) {
  if (IsSkipped() || HasFatalFailure()) return;
  MakeLapbul("202401", "202401_0", "JANUARI");
  MakeLapbul("202402", "202402_0", "FEBRUARI");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RestoreFebruary("").status, 200);

  const std::string excel = "/api/lapbul/generate-excel-folder?prefixTable=202401_0";
  auto refused = srv_->Post(excel, "", admin_);
  ASSERT_EQ(refused.status, 409) << refused.body;
  const json why = refused.Json();
  const std::string restore_text =
      "tabel laporan ini dipulihkan dari backup periode Februari 2024 (lapbul-202402.kx9backup), bukan periode "
      "laporan Januari 2024";
  ASSERT_FALSE(why["belumFinal"].empty()) << refused.body;
  EXPECT_EQ(why["belumFinal"][0], restore_text);
  EXPECT_NE(why["responseMessage"].get<std::string>().find(restore_text), std::string::npos) << refused.body;
  const std::string confirm = why["konfirmasiBelumFinal"];
  ASSERT_TRUE(confirm.starts_with("backup202402,")) << confirm;
  const json state = srv_->Get("/api/lapbul/status-hasil?prefixTable=202401_0", admin_).Json();
  EXPECT_EQ(state["final"], false);
  EXPECT_EQ(state["belumFinal"][0], restore_text);
  EXPECT_EQ(srv_->Post("/api/lapbul/generate-txt-folder",
                       json{{"prefixTable", "202401_0"}, {"periode", "202401"}, {"kodeSurat", "1"}}.dump(), admin_)
                .status,
            409);

  // Confirming the forms alone does not confirm the backup's period.
  const std::string forms_only = confirm.substr(std::string("backup202402,").size());
  EXPECT_EQ(srv_->Post(excel + "&konfirmasiBelumFinal=" + forms_only, "", admin_).status, 409);
  auto confirmed = srv_->Post(excel + "&konfirmasiBelumFinal=" + confirm, "", admin_);
  EXPECT_EQ(confirmed.status, 200) << confirmed.body.substr(0, 300);
  // A period the request names must be the report's.
  auto other = srv_->Post(excel + "&periode=202402&konfirmasiBelumFinal=" + confirm, "", admin_);
  EXPECT_EQ(other.status, 400) << other.body;
  EXPECT_NE(other.body.find("periode 202402 berbeda dengan periode laporan 202401_0 (202401)"), std::string::npos)
      << other.body;

  // February's own report and January after a form ran again owe nothing to the backup.
  auto feb = srv_->Get("/api/lapbul/status-hasil?prefixTable=202402_0", admin_).Json();
  EXPECT_EQ(feb["konfirmasiBelumFinal"].get<std::string>().find("backup"), std::string::npos) << feb.dump();
  ASSERT_EQ(StartForm("202401_0", "").status, 200);
  WaitIdle("202401_0");
  auto again = srv_->Get("/api/lapbul/status-hasil?prefixTable=202401_0", admin_).Json();
  EXPECT_EQ(again["konfirmasiBelumFinal"].get<std::string>().find("backup"), std::string::npos) << again.dump();
}

// A run of several forms asks once, at its first start: the forms its page
// starts next under the run go on without asking again.
TEST_F(SentReportRoutes, ARunOfSeveralFormsOfASentReportAsksOnce) {
  if (IsSkipped() || HasFatalFailure()) return;
  MakeLapbul("202401", "202401_0", "JANUARI");
  ASSERT_TRUE(dbs_->main->Exec("UPDATE status_pelaporan SET status_lapor = 'Sudah Lapor'"));
  if (HasFatalFailure()) return;
  const std::string start = "/api/lapbul/hitung/03/hitung?periode=202401&prefixTable=202401_0&lanjut=04";
  ASSERT_EQ(srv_->Post(start, "", admin_).status, 409);
  auto first = srv_->Post(start + "&konfirmasiLapor=202401_0", "", admin_);
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string proses = first.Json().value("proses", "");
  ASSERT_FALSE(proses.empty()) << first.body;
  auto next_form = [&](const std::string& run) {
    return srv_->Post("/api/lapbul/hitung/04/hitung?periode=202401&prefixTable=202401_0&proses=" + run, "", admin_);
  };
  // A run id that is not the report's run going on confirms nothing.
  EXPECT_NE(next_form("0000000000000000").Json().value("success", true), true);
  for (int i = 0; i < 100 && !Runs("202401_0")["runs"][0].value("endedAt", json()).is_string(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto next = next_form(proses);
  EXPECT_EQ(next.status, 200) << next.body;
  EXPECT_TRUE(next.Json().value("success", false)) << next.body;
  EXPECT_EQ(
      srv_->Post("/api/lapbul/hitung/runs/end?prefixTable=202401_0&proses=" + proses + "&sebab=selesai", "", admin_)
          .status,
      200);
  WaitIdle("202401_0");
}

}  // namespace
}  // namespace tarvik
