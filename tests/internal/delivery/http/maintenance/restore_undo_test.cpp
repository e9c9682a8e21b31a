// Undoing a restore undoes it: February restored over January, then the file
// the restore kept, gives every table of January's reports of every module
// back exactly, the tables January held empty included. And the kept files are
// their installation's: another server on the machine, with another home and
// other databases, neither lists nor serves them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "config/manager.h"
#include "internal/delivery/http/maintenance/backup_handler.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/core_tables.h"
#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/modules/report_modules.h"
#include "internal/service/patch_sys.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/access.h"
#include "tools/demobank/ltbpr.h"
#include "tools/demobank/obox.h"
#include "tools/demobank/scv.h"
#include "tools/demobank/templates.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A module's two reports: January's, which the test restores over and back,
// and February's, whose backup it restores.
struct Module {
  const char* type;  // backup group
  const char* kode;  // registry code
  const char* january;
  const char* february;
};
// clang-format off
const std::vector<Module> kModules = {
    {"full",  "LAPBUL", "202401_0",   "202402_0"},
    {"slik",  "SLIK",   "202401_0",   "202402_0"},
    {"scv",   "SCV",    "202401_0",   "202402_0"},
    {"ltbpr", "LTBPR",  "202312_0",   "202412_0"},
    {"obox",  "OBOX",   "20240131_0", "20240229_0"},
};
// clang-format on

class RestoreUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs_ = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    rep_ = dbs_->main_name + "_pelaporan";
    auto& main = *dbs_->main;
    for (const Status& st : {demobank::CreateTemplates(main), demobank::CreateLtbprTemplates(main),
                             demobank::CreateOboxTemplates(main), demobank::CreateScvTemplates(main)})
      ASSERT_TRUE(st) << st.error().Message();
    ASSERT_TRUE(main.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    ASSERT_TRUE(dbs_->server->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(rep_)));
    saved_dir_ = (fs::temp_directory_path() / ("tarvik-undo-" + std::to_string(::getpid())) / "backups").string();
    svc_ = std::make_shared<service::BackupService>(dbs_->main, dbs_->main_name, service::ReportModules(), nullptr,
                                                    service::SavedBackups(saved_dir_, nullptr));
    handler_ = std::make_shared<http::BackupHandler>(svc_);
    srv_ = std::make_unique<testsupport::TestServer>(
        [this](http::Routes&, http::Routes& root) { handler_->RegisterRoutes(root); });
    admin_ = testsupport::TestServer::Auth(srv_->AdminToken());
  }
  void TearDown() override {
    std::error_code ec;
    if (!saved_dir_.empty()) fs::remove_all(fs::path(saved_dir_).parent_path(), ec);
  }

  // The report's tables of its group, as the module makes them (LIKE the
  // templates), plus the collaterals' segment, which SLIK's group leaves out.
  void MakeReport(const Module& m, const std::string& prefix, const std::string& periode) {
    ASSERT_TRUE(dbs_->main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
        "VALUES (?, ?, ?, '0', ?)",
        m.kode, m.kode, periode, prefix));
    auto tables = service::BackupTablesOf(service::ReportModules(), m.type);
    ASSERT_TRUE(tables);
    if (std::string(m.type) == "slik") tables->push_back("slik_a01");
    for (const auto& t : *tables)
      ASSERT_TRUE(dbs_->server->Exec("CREATE TABLE " + database::Qualified(rep_, prefix + "_" + t) + " LIKE " +
                                     database::Qualified(dbs_->main_name, t)))
          << t;
  }

  // Rows of their own for every `every`-th table of the prefix (from the
  // first), the others left empty: a text column of each row names the month.
  void Fill(const std::string& prefix, const std::string& month, int rows, size_t every) {
    auto tables = testsupport::TablesUnderPrefix(*dbs_->server, rep_, prefix);
    for (size_t i = 0; i < tables.size(); i += every) {
      const std::string q = database::Qualified(rep_, tables[i]);
      for (int r = 0; r < rows; ++r) ASSERT_TRUE(dbs_->server->Exec("INSERT INTO " + q + " () VALUES ()")) << q;
      auto text = dbs_->server->QueryRow(
          "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
          "DATA_TYPE IN ('varchar','char','text') AND COLUMN_KEY = '' ORDER BY ORDINAL_POSITION LIMIT 1",
          rep_, tables[i]);
      ASSERT_TRUE(text);
      if (*text)
        ASSERT_TRUE(dbs_->server->Exec("UPDATE " + q + " SET " + database::Quote((**text)[0].Text()) + " = ?", month));
    }
  }

  // CHECKSUM TABLE of every table under the prefix (an empty table counts
  // too), by its name in lower case (as the server keeps names here).
  std::map<std::string, std::string> Checksums(const std::string& prefix) {
    std::map<std::string, std::string> out;
    for (const auto& t : testsupport::TablesUnderPrefix(*dbs_->server, rep_, prefix)) {
      auto c = dbs_->server->QueryRow("CHECKSUM TABLE " + database::Qualified(rep_, t));
      out[Lower(t)] = c && *c ? (**c)[1].Text() : "error";
    }
    return out;
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  testsupport::Reply Restore(const Module& m, const std::string& file, const std::string& source) {
    std::vector<testsupport::Part> parts = {
        {"file", file, "f.kx9backup", ""}, {"prefixTable", m.january}, {"konfirmasiPrefix", m.january}};
    if (!source.empty()) parts.push_back({"konfirmasiSumber", source});
    return srv_->PostMultipart(std::string("/api/backup/") + m.type + "-restore-file", parts, admin_);
  }

  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::string rep_, saved_dir_;
  std::shared_ptr<service::BackupService> svc_;
  std::shared_ptr<http::BackupHandler> handler_;
  std::unique_ptr<testsupport::TestServer> srv_;
  http::Headers admin_;
};

TEST_F(RestoreUndo, TheSavedCopyGivesEveryTableOfEveryModuleBack) {
  if (IsSkipped() || HasFatalFailure()) return;
  for (const auto& m : kModules) {
    MakeReport(m, m.january, std::string(m.january).substr(0, std::string(m.january).find('_')));
    MakeReport(m, m.february, std::string(m.february).substr(0, std::string(m.february).find('_')));
  }
  // January fills every third table; February every table, with other rows.
  for (const char* february : {"202402_0", "202412_0", "20240229_0"}) Fill(february, "februari", 3, 1);
  for (const char* january : {"202401_0", "202312_0", "20240131_0"}) Fill(january, "januari", 2, 3);
  if (HasFatalFailure()) return;

  // Every table under January's prefixes: one prefix holds several modules' reports.
  std::map<std::string, std::string> before;
  for (const char* january : {"202401_0", "202312_0", "20240131_0"}) before.merge(Checksums(january));
  size_t made = 1;  // SLIK's collaterals
  for (const auto& m : kModules) made += service::BackupTablesOf(service::ReportModules(), m.type)->size();
  ASSERT_EQ(before.size(), made);

  // As the issue saw it: a previous version's saved copy wrote an empty table as null.
  struct Undo {
    const char* name;
    bool as_previous_version;
  };
  for (const Undo& undo : {Undo{"this version's saved copy", false}, Undo{"a previous version's saved copy", true}}) {
    for (const auto& m : kModules) {
      SCOPED_TRACE(std::string(m.type) + ", " + undo.name);
      auto feb = srv_->Get(std::string("/api/backup/") + m.type + "-backup-file?prefixTable=" + m.february, admin_);
      ASSERT_EQ(feb.status, 200) << feb.body;
      auto preview = srv_->PostMultipart(std::string("/api/backup/") + m.type + "-restore-preview",
                                         {{"file", feb.body, "f.kx9backup", ""}, {"prefixTable", m.january}}, admin_);
      ASSERT_EQ(preview.status, 200) << preview.body;
      auto over = Restore(m, feb.body, preview.Json()["konfirmasiSumber"]);
      ASSERT_EQ(over.status, 200) << over.body;
      // January's tables of the group hold February's rows now.
      const json replaced = over.Json();
      for (const auto& t : replaced["tabel"]) EXPECT_EQ(t["rows"], 3) << t["table"];

      auto kept = srv_->Get("/api/backup/saved/" + replaced["backupSebelum"].get<std::string>(), admin_);
      ASSERT_EQ(kept.status, 200) << kept.body;
      std::string file = kept.body;
      if (undo.as_previous_version) {
        auto j = json::parse(file);
        j["_backup"][0].erase("format");
        for (auto& [name, rows] : j.items())
          if (name != "_backup" && rows.empty()) rows = nullptr;
        file = j.dump();
      }
      // What the question shows: the tables February filled and January held empty are emptied.
      auto ask = srv_->PostMultipart(std::string("/api/backup/") + m.type + "-restore-preview",
                                     {{"file", file, "f.kx9backup", ""}, {"prefixTable", m.january}}, admin_);
      ASSERT_EQ(ask.status, 200) << ask.body;
      std::set<std::string> to_empty, emptied;
      const json asked = ask.Json();
      for (const auto& t : asked["target"]["dikosongkan"]) to_empty.insert(t["table"]);
      auto back = Restore(m, file, "");
      ASSERT_EQ(back.status, 200) << back.body;
      const json undone = back.Json();
      for (const auto& t : undone["dikosongkan"]) {
        emptied.insert(t["table"]);
        EXPECT_EQ(t["rows"], 3) << t["table"];
      }
      EXPECT_FALSE(emptied.empty());
      EXPECT_EQ(emptied, to_empty);
      const auto now = Checksums(m.january);
      for (const auto& t : emptied) EXPECT_EQ(before.at(Lower(t)), now.at(Lower(t))) << t;
    }
    std::map<std::string, std::string> after;
    for (const char* january : {"202401_0", "202312_0", "20240131_0"}) after.merge(Checksums(january));
    EXPECT_EQ(after, before) << undo.name;
  }
}

// Two servers on one machine, each with its own home (its own configuration
// and data folder) and its own bank: each lists and serves its own saved
// copies only, even when the other's file is put into its folder.
TEST(SavedCopies, TwoInstallationsDoNotShareThem) {
  TARVIK_REQUIRE_DB();
  const fs::path root = fs::temp_directory_path() / ("tarvik-homes-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const char* old_home = std::getenv("HOME");
  const std::string home_before = old_home ? old_home : "";
  struct Installation {
    std::string home, prefix;
    std::unique_ptr<testsupport::TempDatabases> dbs;
    std::shared_ptr<http::Router> router;
    std::unique_ptr<testsupport::TestServer> srv;
    http::Headers admin;
    std::string saved;  // the name of the file its restore kept
  };
  std::vector<Installation> servers(2);
  servers[0].prefix = "202401_0";
  servers[1].prefix = "202402_0";
  for (size_t i = 0; i < servers.size(); ++i) {
    auto& s = servers[i];
    s.home = (root / ("bank" + std::to_string(i))).string();
    fs::create_directories(s.home);
    s.dbs = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(s.dbs->ok());
    std::vector<service::PatchResult> patched;
    service::PatchSysDatabase(*s.dbs->sys, s.dbs->sys_name, {}, patched);
    ::setenv("HOME", s.home.c_str(), 1);
    s.router = http::NewRouter(std::make_shared<config::Manager>("", s.dbs->Config()),
                               std::make_shared<database::DBPool>(s.dbs->main, s.dbs->sys, s.dbs->main));
    s.srv = std::make_unique<testsupport::TestServer>(s.router->Root());
    s.admin = testsupport::TestServer::Auth(s.router->Sessions()->Create("1", "ADMIN", 1));
    // An SCV report with a row, restored from its own backup: the restore keeps what it replaced.
    const std::string rep = s.dbs->main_name + "_pelaporan";
    ASSERT_TRUE(s.dbs->server->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(rep)));
    ASSERT_TRUE(s.dbs->main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
        "VALUES ('SCV', 'SCV', LEFT(?, 6), '0', ?)",
        s.prefix, s.prefix));
    ASSERT_TRUE(s.dbs->server->Exec("CREATE TABLE " + database::Qualified(rep, s.prefix + "_scv_nasabah") +
                                    " (id INT PRIMARY KEY, nama VARCHAR(20))"));
    ASSERT_TRUE(s.dbs->server->Exec("INSERT INTO " + database::Qualified(rep, s.prefix + "_scv_nasabah") +
                                    " VALUES (1, 'bank" + std::to_string(i) + "')"));
    auto file = s.srv->Get("/api/backup/scv-backup-file?prefixTable=" + s.prefix, s.admin);
    ASSERT_EQ(file.status, 200) << file.body;
    auto r = s.srv->PostMultipart(
        "/api/backup/scv-restore-file",
        {{"file", file.body, "f.kx9backup", ""}, {"prefixTable", s.prefix}, {"konfirmasiPrefix", s.prefix}}, s.admin);
    ASSERT_EQ(r.status, 200) << r.body;
    s.saved = r.Json()["backupSebelum"];
  }
  ::setenv("HOME", home_before.c_str(), 1);

  auto listed = [](Installation& s) {
    std::set<std::string> out;
    auto r = s.srv->Get("/api/backup/saved", s.admin);
    EXPECT_EQ(r.status, 200) << r.body;
    const json j = r.Json();
    for (const auto& f : j["berkas"]) out.insert(f["name"]);
    return out;
  };
  for (size_t i = 0; i < 2; ++i) {
    auto& mine = servers[i];
    auto& other = servers[1 - i];
    // Kept under the installation's own home, not the system's temporary folder.
    const fs::path file = fs::path(mine.home) / ".tarvik-backend" / "backups" / mine.saved;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(listed(mine), std::set<std::string>{mine.saved});
    EXPECT_EQ(mine.srv->Get("/api/backup/saved/" + mine.saved, mine.admin).status, 200);
    EXPECT_EQ(mine.srv->Get("/api/backup/saved/" + other.saved, mine.admin).status, 404);
  }
  // Even a file copied across is not the other server's to list or serve: its record names other databases.
  const fs::path from = fs::path(servers[0].home) / ".tarvik-backend" / "backups" / servers[0].saved;
  fs::copy_file(from, fs::path(servers[1].home) / ".tarvik-backend" / "backups" / servers[0].saved);
  EXPECT_EQ(listed(servers[1]), std::set<std::string>{servers[1].saved});
  EXPECT_EQ(servers[1].srv->Get("/api/backup/saved/" + servers[0].saved, servers[1].admin).status, 404);
  EXPECT_EQ(servers[0].srv->Get("/api/backup/saved/" + servers[0].saved, servers[0].admin).status, 200);

  for (auto& s : servers) {
    s.srv.reset();
    s.router.reset();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarvik
