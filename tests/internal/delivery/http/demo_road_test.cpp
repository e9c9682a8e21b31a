// The demo road: every job of every module, in the order the web UI runs them,
// through the composed server, on the demo bank as generated and on banks
// shaped as real banks are. Each job must end with its true outcome, and keep it.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/lapbul/form_registry.h"
#include "pkg/database/pool.h"
#include "tests/internal/delivery/http/road_figures.h"
#include "tests/internal/delivery/http/road_invariants.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/httptest.h"
#include "tests/support/not_final.h"
#include "tests/support/testdb.h"
#include "tests/support/windows_server.h"
#include "pkg/utils/xlsx_reader.h"
#include "tests/support/zip_entries.h"
#include "tools/demobank/shape_collation.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

enum class Shape {
  AsGenerated,
  WithoutCkpnDatabase,
  WithoutOptionalTables,
  CoreInLatin1,
  WideCoreTables,
  FirstGeneration,
  ReadOnlyCore,
  UpperCaseNames,
  CoreInUnicodeCollation,
  // The bank as generated, served by the Windows build under Wine.
  OnWindows,
  // The bank grown to thousands of accounts: the invariants, no golden figures.
  Scaled,
};

std::string ShapeName(const ::testing::TestParamInfo<Shape>& p) {
  switch (p.param) {
    case Shape::AsGenerated:
      return "AsGenerated";
    case Shape::WithoutCkpnDatabase:
      return "WithoutCkpnDatabase";
    case Shape::WithoutOptionalTables:
      return "WithoutOptionalTables";
    case Shape::CoreInLatin1:
      return "CoreInLatin1";
    case Shape::WideCoreTables:
      return "WideCoreTables";
    case Shape::FirstGeneration:
      return "FirstGeneration";
    case Shape::ReadOnlyCore:
      return "ReadOnlyCore";
    case Shape::UpperCaseNames:
      return "UpperCaseNames";
    case Shape::CoreInUnicodeCollation:
      return "CoreInUnicodeCollation";
    case Shape::OnWindows:
      return "OnWindows";
    case Shape::Scaled:
      return "Scaled";
  }
  return "?";
}

// The Windows build must give the Linux build's figures byte for byte.
std::string GoldenName(Shape s) { return s == Shape::OnWindows ? "AsGenerated" : ShapeName({s, 0}); }

// One module's road: its route base, the report's period and prefix, and its
// job codes in the web UI's order.
struct Road {
  std::string base, periode, prefix;
  std::vector<std::string> jobs;
  // Jobs that must end "error", with a text their message must hold.
  std::map<std::string, std::vector<std::string>> refused = {};
  // Jobs the server must refuse to start (409), with a text the refusal must hold.
  std::map<std::string, std::vector<std::string>> not_started = {};
};

// The scaled bank's size: loans and savings accounts at the January 2024 month end.
constexpr int kScaledLoans = 5000;
constexpr int kScaledSavings = 20000;

// The account of the read-only core shape.
constexpr const char* kReadOnlyPassword = "baca-saja";
std::string ReadOnlyUser(const std::string& main_name) { return main_name + "_ro"; }

class DemoRoad : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    if (GetParam() == Shape::OnWindows && !testsupport::WindowsBuild())
      GTEST_SKIP() << "TARVIK_WINDOWS_BUILD names no Windows build (the test command sets it)";
    root_ =
        fs::temp_directory_path() / ("tarvik-road-" + std::to_string(::getpid()) + "-" + ShapeName({GetParam(), 0}));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    old_cwd_ = fs::current_path();
    const char* home = std::getenv("HOME");
    old_home_ = home ? home : "";
    setenv("HOME", (root_ / "home").c_str(), 1);
    fs::current_path(root_ / "work");

    if (GetParam() == Shape::UpperCaseNames) {
      // The bank's server compares table names by case: the road runs on one of its own.
      case_server_ = std::make_unique<testsupport::PrivateMariaDB>("lctn0", true);
      ASSERT_TRUE(case_server_->started()) << case_server_->Log();
      const char* port = std::getenv("TARVIK_TEST_DB_PORT");
      old_port_ = port ? port : "";
      setenv("TARVIK_TEST_DB_PORT", std::to_string(case_server_->port()).c_str(), 1);
    }
    dbs_ = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    auto& main = *dbs_->main;
    ASSERT_TRUE(main.Exec("CREATE DATABASE " + database::Quote(dbs_->main_name + "_re") + " CHARACTER SET utf8mb4"));
    // The small demo bank: the road's time is the jobs', not the data's.
    demobank::WholeBankOptions opts;
    opts.core.customers = 20;
    opts.core.offices = 2;
    opts.core.days = 20;
    if (GetParam() == Shape::Scaled) {
      // Large enough that every family is copied many times over, small enough for CI.
      opts.loans = kScaledLoans;
      opts.savings = kScaledSavings;
    }
    auto st = demobank::CreateWholeBank(main, *dbs_->sys, dbs_->main_name, opts);
    ASSERT_TRUE(st) << st.error().Message();
    if (GetParam() == Shape::Scaled) {
      // The OBOX loan forms keep their largest rows up to this cut: above the
      // bank's loans, they keep every candidate the invariants state.
      ASSERT_TRUE(dbs_->sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES ('OBX_JUMLAH_DATA', ?)",
                                  std::to_string(2 * kScaledLoans)));
    }
    switch (GetParam()) {
      case Shape::AsGenerated:
      case Shape::OnWindows:
      case Shape::Scaled:
        break;
      case Shape::WithoutCkpnDatabase:
        st = demobank::DropCkpnDatabase(main, dbs_->main_name);
        break;
      case Shape::WithoutOptionalTables:
        st = demobank::DropOptionalTables(main);
        break;
      case Shape::CoreInLatin1:
        st = demobank::ConvertCoreToLatin1(main, dbs_->main_name);
        if (st) st = demobank::ConvertCoreToLatin1(main, dbs_->main_name + "_re");
        break;
      case Shape::WideCoreTables:
        st = demobank::WidenCoreTables(main, dbs_->main_name);
        break;
      case Shape::FirstGeneration:
        st = demobank::MakeFirstGeneration(main, *dbs_->sys, dbs_->main_name, demobank::kFirstGenerationHoliday);
        // The month-end snapshots in a database another tool made, in another collation than the core's.
        if (st) st = demobank::ConvertCoreCollation(main, dbs_->main_name + "_re", "utf8mb4", "utf8mb4_unicode_ci");
        break;
      case Shape::UpperCaseNames:
        st = demobank::RenameCoreTablesToOtherCase(main, dbs_->main_name);
        break;
      case Shape::ReadOnlyCore:
        st = demobank::MakeReadOnlyCoreAccount(*dbs_->server, dbs_->main_name, dbs_->sys_name,
                                               ReadOnlyUser(dbs_->main_name), kReadOnlyPassword);
        break;
      case Shape::CoreInUnicodeCollation:
        st = demobank::ConvertCoreToUnicodeCollation(main, dbs_->main_name);
        break;
    }
    ASSERT_TRUE(st) << st.error().Message();

    auto cfg = dbs_->Config();
    database::Handle program_main = dbs_->main, program_sys = dbs_->sys;
    if (GetParam() == Shape::ReadOnlyCore) {
      // The program signs in as the bank's restricted account; the checks keep root.
      for (auto* d : {&cfg.database_main, &cfg.database_sys, &cfg.database_ckpn}) {
        d->user = ReadOnlyUser(dbs_->main_name);
        d->password = kReadOnlyPassword;
      }
      auto open = [&](const config::DatabaseConfig& d) {
        database::ConnectOptions o = *testsupport::ServerOptions();
        o.user = d.user;
        o.password = d.password;
        o.database = d.name;
        return database::DB::Open(o);
      };
      auto m = open(cfg.database_main);
      auto s = open(cfg.database_sys);
      ASSERT_TRUE(m) << m.error().Message();
      ASSERT_TRUE(s) << s.error().Message();
      program_main = *m, program_sys = *s;
    }
    cfg_ = cfg;
    program_main_ = program_main, program_sys_ = program_sys;
    if (GetParam() == Shape::OnWindows) {
      win_ = std::make_unique<testsupport::WindowsServer>(*testsupport::WindowsBuild(), root_ / "wine",
                                                          config::ConfigToJSON(cfg));
      ASSERT_TRUE(win_->started()) << win_->Log() << win_->Output();
      client_ = std::make_unique<testsupport::Client>("127.0.0.1", win_->port());
      const std::string token = win_->Login(demobank::kDemoUser, demobank::kDemoPasswordSha1);
      ASSERT_FALSE(token.empty());
      auth_ = testsupport::TestServer::Auth(token);
      return;
    }
    StartLinuxServer();
    client_ = std::make_unique<testsupport::Client>("127.0.0.1", srv_->Port());
    auth_ = linux_auth_;
  }

  // The composed server in this process, over the bank's databases.
  void StartLinuxServer() {
    const std::string path = (root_ / "config.json").string();
    ASSERT_TRUE(config::WriteConfigFile(path, config::ConfigToJSON(cfg_).dump(2)).has_value());
    manager_ = std::make_shared<config::Manager>(path, cfg_);
    pool_ = std::make_shared<database::DBPool>(program_main_, program_sys_, program_main_);
    router_ = http::NewRouter(manager_, pool_);
    http::ServerOptions sopts;
    sopts.body_limit = router_->BodyLimit();
    srv_ = std::make_unique<testsupport::TestServer>(router_->Root(), sopts);
    linux_auth_ = testsupport::TestServer::Auth(router_->Sessions()->Create("1", "ADMIN", 1));
  }

  void TearDown() override {
    client_.reset();
    win_.reset();
    srv_.reset();
    router_.reset();
    pool_.reset();
    if (dbs_ && dbs_->ok() && GetParam() == Shape::ReadOnlyCore)
      for (const char* host : {"%", "localhost"}) {
        // Clean-up only: the user's name is this test database's own.
        (void)dbs_->server->Exec("DROP USER IF EXISTS " + database::Quote(ReadOnlyUser(dbs_->main_name)) + "@" +
                                 database::Quote(host));
      }
    dbs_.reset();
    if (case_server_) {
      setenv("TARVIK_TEST_DB_PORT", old_port_.c_str(), 1);
      case_server_.reset();
    }
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    if (!old_home_.empty()) setenv("HOME", old_home_.c_str(), 1);
    fs::remove_all(root_);
  }

  json Post(const std::string& path, const json& body = nullptr) {
    auto r = client_->Post(path, body.is_null() ? "" : body.dump(), auth_);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.Json();
  }
  json Get(const std::string& path) {
    auto r = client_->Get(path, auth_);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.Json();
  }

  // Starts each job in turn as the web UI does and polls it to its end; each
  // must end "done" (or "error" with its reason, when the road refuses it) and
  // still say so a second later.
  void Travel(const Road& road) {
    for (const auto& code : road.jobs) {
      const std::string at = road.base + "/hitung/" + code;
      if (auto no = road.not_started.find(code); no != road.not_started.end()) {
        auto r = client_->Post(at + "/hitung?periode=" + road.periode + "&prefixTable=" + road.prefix, "", auth_);
        EXPECT_EQ(r.status, 409) << code << ": " << r.body;
        for (const auto& want : no->second)
          EXPECT_NE(r.body.find(want), std::string::npos)
              << road.base << " " << code << " names " << want << ": " << r.body;
        continue;
      }
      auto start = Post(at + "/hitung?periode=" + road.periode + "&prefixTable=" + road.prefix);
      ASSERT_EQ(start["success"], true) << code << ": " << start.dump();
      json p;
      for (int i = 0; i < 6000; ++i) {
        p = Get(at + "/progress");
        if (p["status"] == "done" || p["status"] == "error" || p["status"] == "stopped") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      auto refused = road.refused.find(code);
      if (refused == road.refused.end()) {
        EXPECT_EQ(p["status"], "done") << road.base << " " << code << ": " << p.dump();
      } else {
        EXPECT_EQ(p["status"], "error") << road.base << " " << code << ": " << p.dump();
        const std::string message = p.value("message", "");
        for (const auto& want : refused->second)
          EXPECT_NE(message.find(want), std::string::npos)
              << road.base << " " << code << " names " << want << ": " << p.dump();
      }
      finals_[road.base + " " + code] = p.value("message", "");
      std::this_thread::sleep_for(std::chrono::seconds(1));
      auto later = Get(at + "/progress");
      EXPECT_EQ(later["status"], p["status"]) << road.base << " " << code << " a second later: " << later.dump();
    }
  }

  // The LAPBUL summary of a report: every line in words, and every line
  // whose two sides differ read account by account with each rupiah's cause.
  void ExpectSummaryAgrees(const std::string& prefix, const std::string& tanggal) {
    auto report = Get("/api/lapbul/resume?prefixTable=" + prefix);
    auto core = Get("/api/lapbul/resume-core?periode=" + tanggal);
    auto rincian = Get("/api/lapbul/resume-selisih?prefixTable=" + prefix + "&periode=" + tanggal);
    EXPECT_EQ(rincian["sesuai"], true) << prefix << ": " << rincian.dump();
    std::set<std::string> explained;
    for (const auto& b : rincian["baris"]) explained.insert(b["key"].get<std::string>());
    for (const auto& side : {report, core})
      for (const auto& [key, value] : side.items())
        EXPECT_TRUE(rincian["label"].contains(key)) << prefix << ": the line " << key << " has no words";
    for (const auto& [key, value] : report.items()) {
      if (!core.contains(key)) continue;
      const double diff = value.get<double>() - core[key].get<double>();
      EXPECT_TRUE(std::fabs(diff) < 0.005 || explained.count(key))
          << prefix << ": " << key << " differs by " << diff << " with no account to explain it";
    }
  }

  int64_t Count(const std::string& sql) {
    auto row = dbs_->main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }
  std::string Reporting(const std::string& table) const {
    return database::Qualified(dbs_->main_name + "_pelaporan", table);
  }

  // Each sheet's rows of a workbook, cells as the file holds them.
  static std::map<std::string, std::vector<std::vector<std::string>>> Cells(const std::string& bytes) {
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    auto book = utils::XlsxReader::OpenBytes(bytes);
    if (!book) {
      ADD_FAILURE() << book.error().Message();
      return out;
    }
    for (const auto& sheet : (*book)->SheetNames()) {
      auto rows = (*book)->Rows(sheet);
      if (!rows)
        ADD_FAILURE() << sheet << ": " << rows.error().Message();
      else
        out[sheet] = *rows;
    }
    return out;
  }

  // No cell of a workbook writes an impossible date: a missing one is empty.
  static void ExpectNoZeroDates(const std::string& book, const std::string& bytes) {
    for (const auto& [sheet, rows] : Cells(bytes)) {
      size_t found = 0;
      std::string first;
      for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
          if (road::ZeroDate(rows[i][j]) && found++ == 0)
            first = "row " + std::to_string(i + 1) + " column " + (i ? rows[0][j < rows[0].size() ? j : 0] : "?");
      EXPECT_EQ(found, 0u) << book << " " << sheet << ": " << found << " cells carry an impossible date, the first at "
                           << first;
    }
  }

  // The Windows build's workbooks equal the Linux build's, cell by cell, for
  // the same bank and period.
  void CompareWorkbooksWithLinux() {
    StartLinuxServer();
    testsupport::Client linux_client("127.0.0.1", srv_->Port());
    const std::vector<std::pair<std::string, json>> books = {
        {"/api/lapbul/generate-excel-folder", {{"prefixTable", "202401_0"}, {"periode", "202401"}}},
        {"/api/slik/generate-excel-folder", {{"prefixTable", demobank::kSlikPrefixJan}, {"periode", "202401"}}},
    };
    for (const auto& [route, body] : books) {
      auto on_windows = testsupport::PostConfirmingNotFinal(*client_, route, body.dump(), auth_);
      auto on_linux = testsupport::PostConfirmingNotFinal(linux_client, route, body.dump(), linux_auth_);
      ASSERT_EQ(on_windows.status, 200) << route << ": " << on_windows.body;
      ASSERT_EQ(on_linux.status, 200) << route << ": " << on_linux.body;
      auto windows_cells = Cells(on_windows.body), linux_cells = Cells(on_linux.body);
      EXPECT_FALSE(linux_cells.empty()) << route;
      for (const auto& [sheet, rows] : linux_cells) {
        ASSERT_TRUE(windows_cells.count(sheet)) << route << " lacks sheet " << sheet;
        const auto& other = windows_cells[sheet];
        EXPECT_EQ(other.size(), rows.size()) << route << " " << sheet;
        for (size_t i = 0; i < std::min(rows.size(), other.size()); ++i)
          EXPECT_EQ(other[i], rows[i]) << route << " " << sheet << " row " << i + 1;
      }
      EXPECT_EQ(windows_cells.size(), linux_cells.size()) << route;
    }
  }

  // A full backup taken by the Windows build puts back a report damaged after it.
  void BackupAndRestore() {
    const std::string schema = dbs_->main_name + "_pelaporan";
    const std::vector<std::string> prefixes = {"202401_0_", "20250131_0_"};
    auto file = client_->Get("/api/backup/dbpelaporan-full-backup", auth_);
    ASSERT_EQ(file.status, 200) << file.body;
    const road::Texts before = road::DumpTables(*dbs_->main, schema, prefixes);
    ASSERT_TRUE(dbs_->main->Exec("DELETE FROM " + Reporting("202401_0_lbi_2018_06")));
    auto r =
        client_->PostMultipart("/api/backup/dbpelaporan-full-restore",
                               {{"file", file.body, "pelaporan.kx9backup", ""}, {"konfirmasiPrefix", schema}}, auth_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.Json()["message"].get<std::string>().starts_with("Restore database pelaporan berhasil")) << r.body;
    kept_ = r.Json().value("backupSebelum", "");
    EXPECT_FALSE(kept_.empty()) << r.body;
    const road::Texts after = road::DumpTables(*dbs_->main, schema, prefixes);
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, text] : before) {
      auto it = after.find(name);
      EXPECT_TRUE(it != after.end() && it->second == text) << name << " differs after the restore";
    }
  }

  // An export and then an import of the same report leave every table of the
  // report as it was, values, empty texts and nulls alike. `books` are the
  // module's workbooks (route, body).
  void RoundTrip(const std::string& module, const std::string& base, const std::string& prefix,
                 const std::vector<std::pair<std::string, json>>& books) {
    const std::string schema = dbs_->main_name + "_pelaporan";
    const road::Texts before = road::DumpTables(*dbs_->main, schema, {prefix + "_"});
    std::vector<std::string> files;
    for (const auto& [route, body] : books) {
      auto book = body.is_null() ? testsupport::GetConfirmingNotFinal(*client_, route, auth_)
                                  : testsupport::PostConfirmingNotFinal(*client_, route, body.dump(), auth_);
      ASSERT_EQ(book.status, 200) << module << " " << route << ": " << book.body.substr(0, 300);
      ExpectNoZeroDates(module + " " + route, book.body);
      files.push_back(book.body);
    }
    for (const auto& file : files) {
      // A workbook of empty tables fills nothing, and its import is refused as such.
      const auto sheets = Cells(file);
      if (std::all_of(sheets.begin(), sheets.end(), [](const auto& s) { return s.second.size() <= 1; })) continue;
      auto r = client_->PostMultipart(base + "/import-excel-folder?prefixTable=" + prefix,
                                      {{"file", file, "book.xlsx", ""}}, auth_);
      ASSERT_EQ(r.status, 200) << module << ": " << r.body;
      auto answer = r.Json();
      EXPECT_TRUE(answer.value("responseCode", "") == "00" || answer.value("success", false))
          << module << ": " << r.body;
    }
    const road::Texts after = road::DumpTables(*dbs_->main, schema, {prefix + "_"});
    EXPECT_EQ(after.size(), before.size()) << module;
    for (const auto& [name, text] : before) {
      auto it = after.find(name);
      if (it == after.end() || it->second == text) {
        EXPECT_TRUE(it != after.end()) << module << ": " << name << " gone after the import";
        continue;
      }
      // The first line that differs, as the two hold it.
      size_t a = 0, b = 0;
      while (a < text.size() && b < it->second.size()) {
        size_t ea = text.find('\n', a), eb = it->second.find('\n', b);
        std::string la = text.substr(a, ea - a), lb = it->second.substr(b, eb - b);
        if (la != lb) {
          ADD_FAILURE() << module << ": " << name << " differs after export and import:\n- " << la << "\n+ " << lb;
          break;
        }
        a = ea + 1, b = eb + 1;
      }
      if (a >= text.size() || b >= it->second.size())
        ADD_FAILURE() << module << ": " << name << " differs in its number of rows";
    }
  }

  // The entries of a module's regulator ZIP, as "files/<module>/<entry>".
  void RegulatorFiles(road::Texts& out, const std::string& module, const std::string& base, const json& body) {
    auto r = testsupport::PostConfirmingNotFinal(*client_, base + "/generate-txt-folder", body.dump(), auth_);
    ASSERT_EQ(r.status, 200) << module << ": " << r.body;
    for (auto& [name, content] : testsupport::ZipFiles(r.body)) out["files/" + module + "/" + name] = content;
  }

  fs::path root_, old_cwd_;
  std::string old_home_;
  std::unique_ptr<testsupport::PrivateMariaDB> case_server_;
  std::string old_port_;
  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::shared_ptr<config::Manager> manager_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<http::Router> router_;
  std::unique_ptr<testsupport::TestServer> srv_;
  std::unique_ptr<testsupport::WindowsServer> win_;
  std::string kept_;  // the file the full restore kept of what it replaced: it stays, by design
  std::unique_ptr<testsupport::Client> client_;
  config::Config cfg_;
  database::Handle program_main_, program_sys_;
  http::Headers linux_auth_;
  http::Headers auth_;
  // Each job's final message, by "<route base> <code>".
  std::map<std::string, std::string> finals_;
};

TEST_P(DemoRoad, EveryJobOfEveryModuleEndsWithItsTrueOutcome) {
  // On a read-only core the jobs that must write a core table end "error"
  // naming the right and the table; every other job ends "done".
  const bool read_only = GetParam() == Shape::ReadOnlyCore;
  const std::string aba = database::Qualified(dbs_->main_name, "aba");
  std::map<std::string, std::vector<std::string>> lapbul_refused, slik_refused, lapbul_not_started;
  std::vector<std::string> slik_jobs = {"tableprep", "perhitunganslik", "updatedata"};
  if (read_only) {
    lapbul_refused["05"] = {"ALTER", aba};  // the demo's aba lacks tgl_register
    // The update-data phase reads Form 05 and waits for a good run of it.
    lapbul_not_started["updateData"] = {"Form 05"};
    // Run first, as it fills the core's SLIK columns the other jobs read.
    slik_jobs.insert(slik_jobs.begin(), "updatedefault");
    slik_refused["updatedefault"] = {"UPDATE command denied"};
  }

  // LAPBUL: a new report of January 2024, form by form, then the update-data phase.
  auto created = Post("/api/lapbul/create-laporan", {{"kode_laporan", "LAPBUL"},
                                                     {"tahun", 2024},
                                                     {"bulan", 1},
                                                     {"jenis_pelaporan", "0"},
                                                     {"dibuat_oleh", "ADMIN"},
                                                     {"duplikasi_data", "tidak"}});
  ASSERT_EQ(created["responseCode"], "00") << created.dump();
  Travel({"/api/lapbul",
          "202401",
          "202401_0",
          {"01", "011",  "02", "03",   "04",   "05",   "06",   "061",  "07",   "08",
           "09", "09_1", "10", "11",   "12",   "13",   "14",   "14_1", "15",   "16",
           "17", "18",   "19", "0007", "0008", "0015", "0016", "0017", "0018", "updateData"},
          lapbul_refused,
          lapbul_not_started});
  const std::string form06 = Reporting("202401_0_lbi_2018_06");
  EXPECT_GT(Count("SELECT COUNT(*) FROM " + form06), 0);
  if (GetParam() == Shape::AsGenerated || GetParam() == Shape::OnWindows) {
    // The demo bank agrees with itself: the summaries of January and February
    // 2024 have no difference without its accounts' cause.
    ExpectSummaryAgrees("202401_0", "2024-01-31");
  }

  if (GetParam() == Shape::WithoutCkpnDatabase) {
    // The impairment flags of the core database's own ckpn_detail.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + form06 + " WHERE no_rekening_cbs = 'KRD-002' AND jenis_ckpn = '1'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + form06 + " WHERE no_rekening_cbs = 'KRD-001/A' AND jenis_ckpn = '2'"), 1);
  }

  // The grids name each row's customer from the core tables (a failed join would show the rows nameless).
  auto loans = Get("/api/lapbul/form0600?prefixTable=202401_0&page=0&limit=100")["rows"];
  EXPECT_TRUE(std::any_of(loans.begin(), loans.end(), [](const json& r) {
    return r["no_rekening_cbs"] == "KRD-001/A" && r.value("nama_nasabah", "") == "ANDI";
  })) << loans.dump();

  // SLIK: the demo's January report: table preparation, computation, update.
  Travel({"/api/slik", "202401", demobank::kSlikPrefixJan, slik_jobs, slik_refused});
  EXPECT_GT(Count("SELECT COUNT(*) FROM " + Reporting(std::string(demobank::kSlikPrefixJan) + "_slik_d01")), 0);
  auto facilities =
      Get("/api/slik/f01?prefixTable=" + std::string(demobank::kSlikPrefixJan) + "&page=0&limit=5")["rows"];
  ASSERT_FALSE(facilities.empty());
  EXPECT_TRUE(facilities[0].contains("nama_nasabah")) << facilities[0].dump();
  // Whatever the report's active balance and the core's month end differ by, each rupiah has its cause.
  auto selisih = Get("/api/slik/resume-selisih?periode=202401&prefixTable=" + std::string(demobank::kSlikPrefixJan));
  EXPECT_EQ(selisih["sesuai"], true) << selisih.dump();

  // SCV: the demo's January report.
  Travel({"/api/scv", "202401", "202401_0", {"DN", "DK", "DS", "updateData"}});

  // OBOX: a new report of 31 January 2025, every form, then its update.
  auto create_obox = [this](int day) {
    return Post("/api/obox/create-laporan", {{"kode_laporan", "OBOX"},
                                             {"tahun", 2025},
                                             {"bulan", 1},
                                             {"tanggal", day},
                                             {"jenis_pelaporan", "0"},
                                             {"dibuat_oleh", "ADMIN"}});
  };
  created = create_obox(31);
  ASSERT_EQ(created["responseCode"], "00") << created.dump();
  // The run list as the server gives it: every registered form, update data last.
  std::vector<std::string> obox_jobs;
  for (const auto& f : Get("/api/obox/hitung/forms")) obox_jobs.push_back(f["code"].get<std::string>());
  ASSERT_FALSE(obox_jobs.empty());
  EXPECT_EQ(obox_jobs.back(), "updatedata");
  Travel({"/api/obox", "20250131", "20250131_0", obox_jobs});
  // CR009 of a day whose date two weeks before (27 December 2024) has no loan
  // state at all (no history day, no dated snapshot; the first generation's
  // live loan table carries no quality): no quality change can be stated, and
  // the form is done and empty.
  created = create_obox(10);
  ASSERT_EQ(created["responseCode"], "00") << created.dump();
  Travel({"/api/obox", "20250110", "20250110_0", {"cr009"}});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + Reporting("20250110_0_obx_cr_009")), 0);
  // It says so, instead of a plain "selesai" with an empty form.
  EXPECT_NE(finals_["/api/obox cr009"].find("tanpa data pembanding"), std::string::npos) << finals_["/api/obox cr009"];
  if (GetParam() == Shape::FirstGeneration) {
    // The holiday has no dated tables: its rows carry the balances of the
    // business day before it, and each job's message names that day.
    const std::string holiday = demobank::kFirstGenerationHoliday;
    const std::string before = "2025-01-23", re = dbs_->main_name + "_re";
    for (const char* code : {"op001", "lq005", "lq006"})
      EXPECT_NE(finals_["/api/obox " + std::string(code)].find("tanggal 24-01-2025 tanpa tabel harian (hari libur), "
                                                               "memakai data 23-01-2025"),
                std::string::npos)
          << code << ": " << finals_["/api/obox " + std::string(code)];
    const std::string op001 = Reporting("20250131_0_obx_op_001");
    EXPECT_GT(Count("SELECT COUNT(*) FROM " + op001 + " WHERE tanggal = '" + holiday + "'"), 0);
    // Each office's holiday is the day before's closing, without movement.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + op001 + " h JOIN " + op001 +
                    " b ON b.sandi_kantor = h.sandi_kantor AND "
                    "b.tanggal = '" +
                    before + "' WHERE h.tanggal = '" + holiday +
                    "' AND h.saldo_awal_hari = b.saldo_akhir_hari AND h.saldo_akhir_hari = b.saldo_akhir_hari AND "
                    "h.debit = 0 AND h.kredit = 0"),
              Count("SELECT COUNT(*) FROM " + op001 + " WHERE tanggal = '" + holiday + "'"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + op001 + " WHERE saldo_akhir_hari = 0"), 0);
    const std::string lq005 = Reporting("20250131_0_obx_lq_005");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + lq005 + " WHERE periode_data = '" + holiday +
                    "' AND kas > 0 AND tabungan = (SELECT ROUND(SUM(saldo_akhir)) FROM " +
                    database::Qualified(re, "tabung_250123") +
                    ") AND deposito_berjangka = (SELECT "
                    "ROUND(SUM(saldo_akhir)) FROM " +
                    database::Qualified(re, "deposito_250123") + ")"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + lq005 +
                    " WHERE periode_data = '2025-01-31' AND kas > 0 AND tabungan > 0 AND deposito_berjangka > 0"),
              1);
    const std::string lq006 = Reporting("20250131_0_obx_lq_006");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + lq006 + " WHERE periode_data = '" + holiday +
                    "' AND kredit_kpd_pihak_ketiga = (SELECT ROUND(SUM(saldo_bank)) FROM " +
                    database::Qualified(re, "kredit_250123") + ") AND simp_pihak_ketiga > 0"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + lq006 +
                    " WHERE periode_data = '2025-01-31' AND kredit_kpd_pihak_ketiga > 0 AND simp_pihak_ketiga > 0"),
              1);
    // The quality changes of the report date against the snapshot two weeks
    // before; the walk back to each change date stops at the holiday at the latest.
    const std::string cr009 = Reporting("20250131_0_obx_cr_009");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + cr009 +
                    " WHERE (no_rekening, tgl_perubahan_kualitas, kualitas_lama, kualitas_baru) IN (('OBXK00011', "
                    "'2025-01-27', '1', '2'), ('OBXK00012', '2025-01-29', '1', '3'), ('OBXK00015', '2025-01-25', "
                    "'3', '1'))"),
              3);
  }

  // The road's figures: the regulator files and every report table, against
  // the golden results of this shape.
  road::Texts figures = road::DumpTables(*dbs_->main, dbs_->main_name + "_pelaporan",
                                         {"202401_0_", "20250131_0_", "sys_audit_adjustment"});
  RegulatorFiles(figures, "LAPBUL", "/api/lapbul",
                 {{"prefixTable", "202401_0"}, {"periode", "202401"}, {"jenisLaporan", "0"}});
  RegulatorFiles(figures, "SLIK", "/api/slik", {{"prefixTable", demobank::kSlikPrefixJan}, {"periode", "202401"}});
  RegulatorFiles(figures, "SCV", "/api/scv", {{"prefixTable", "202401_0"}, {"periode", "202401"}});
  RegulatorFiles(figures, "OBOX", "/api/obox", {{"prefixTable", "20250131_0"}, {"periode", "20250131"}});
  road::CheckFileCounts(figures);
  road::CheckLapbulDates(figures);
  road::CheckNoZeroDates(figures);
  {
    // The report workbooks that no round trip reads below.
    auto book = testsupport::PostConfirmingNotFinal(*client_, "/api/lapbul/generate-excel-folder",
                                                    json{{"prefixTable", "202401_0"}, {"periode", "202401"}}.dump(),
                                                    auth_);
    ASSERT_EQ(book.status, 200) << book.body.substr(0, 300);
    ExpectNoZeroDates("LAPBUL generate-excel-folder", book.body);
  }
  const road::Bank bank{*dbs_->main,
                        dbs_->main_name,
                        dbs_->main_name + "_pelaporan",
                        dbs_->main_name + "_re",
                        dbs_->sys_name,
                        GetParam() == Shape::FirstGeneration,
                        read_only,
                        GetParam() == Shape::Scaled};
  road::CheckLapbul(bank);
  road::CheckSlik(bank);
  road::CheckSlikGridNames(bank, [this](const std::string& path) { return Get(path); });
  road::CheckScv(bank);
  road::CheckObox(bank);
  if (GetParam() == Shape::Scaled) {
    // Every family's copies reach the forms: bank-sized rows, not the small bank's.
    const std::string slik = std::string(demobank::kSlikPrefixJan) + "_slik_";
    for (const auto& [table, least] : std::vector<std::pair<std::string, int64_t>>{
             {"202401_0_lbi_2018_06", kScaledLoans / 2},
             {"202401_0_lbi_2018_11", kScaledSavings * 3 / 4},
             {slik + "f01", kScaledLoans / 4},
             {"202401_0_scv_nasabah", kScaledSavings / 4},
         })
      EXPECT_GE(Count("SELECT COUNT(*) FROM " + Reporting(table)), least) << table;
  } else {
    road::CompareWithGolden(GoldenName(GetParam()), figures);
  }
  if (GetParam() == Shape::AsGenerated || GetParam() == Shape::OnWindows) {
    // February 2024 after the figures are kept: its forms write their audit entries too.
    auto february = Post("/api/lapbul/create-laporan", {{"kode_laporan", "LAPBUL"},
                                                        {"tahun", 2024},
                                                        {"bulan", 2},
                                                        {"jenis_pelaporan", "0"},
                                                        {"dibuat_oleh", "ADMIN"},
                                                        {"duplikasi_data", "tidak"}});
    ASSERT_EQ(february["responseCode"], "00") << february.dump();
    Travel({"/api/lapbul", "202402", "202402_0", {"01",   "011",  "02",   "03",   "04",   "05",        "06", "061",
                                                  "07",   "08",   "09",   "09_1", "10",   "11",        "12", "13",
                                                  "14",   "14_1", "15",   "16",   "17",   "18",        "19", "0007",
                                                  "0008", "0015", "0016", "0017", "0018", "updateData"}});
    ExpectSummaryAgrees("202402_0", "2024-02-29");
  }

  // Each module's own workbooks read back leave its report as it was: LAPBUL's
  // whole-report workbook (every row of every form), then each form's own.
  std::vector<std::pair<std::string, json>> lapbul_books = {
      {"/api/lapbul/generate-excel-folder", {{"prefixTable", "202401_0"}, {"periode", "202401"}}}};
  for (const auto& table : service::lapbul::ReportTableSet())
    lapbul_books.push_back({"/api/lapbul/" + table + "/export?prefixTable=202401_0", nullptr});
  RoundTrip("LAPBUL", "/api/lapbul", "202401_0", lapbul_books);
  RoundTrip("SLIK", "/api/slik", demobank::kSlikPrefixJan,
            {{"/api/slik/generate-excel-folder", {{"prefixTable", demobank::kSlikPrefixJan}, {"periode", "202401"}}}});
  RoundTrip("SCV", "/api/scv", "202401_0",
            {{"/api/scv/generate-excel-folder", {{"prefixTable", "202401_0"}, {"periode", "202401"}}}});
  RoundTrip("OBOX", "/api/obox", "20250131_0",
            {{"/api/obox/generate-excel-folder", {{"prefixTable", "20250131_0"}, {"periode", "20250131"}}}});

  if (win_) {
    CompareWorkbooksWithLinux();
    BackupAndRestore();
    // Every export's and backup's work file is gone once sent.
    const fs::path temp = win_->Profile() / "Temp";
    std::vector<std::string> left;
    for (int i = 0; i < 50; ++i) {
      left.clear();
      for (const auto& e : fs::recursive_directory_iterator(temp))
        if ((e.is_regular_file() && e.path().filename().string() != kept_) ||
            e.path().filename().string().find("_gen_") != std::string::npos)
          left.push_back(e.path().lexically_relative(temp).string());
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(left.empty()) << left.size() << " left, first " << left.front();
    // They were made under the non-ASCII temporary folder the Windows user has here.
    EXPECT_NE(win_->Log().find("\\Temp\\" + testsupport::WindowsServer::kTempName + "\\lapbul_gen_"), std::string::npos)
        << win_->Log();
    // A package built without a release key offers no update and says why (the test command builds it so).
    if (const char* key = std::getenv("TARVIK_UPDATE_PUBLIC_KEY"); !key || !*key) {
      auto check = Get("/api/updater/check");
      EXPECT_EQ(check["data"]["configured"], false) << check.dump();
      EXPECT_EQ(check["data"]["has_update"], false) << check.dump();
      EXPECT_TRUE(check.value("message", "").starts_with("Pembaruan otomatis tidak aktif pada build ini"))
          << check.dump();
    }
    // Windows' own stop (taskkill without /F) ends the program cleanly.
    EXPECT_EQ(win_->Stop(), 0) << win_->Log();
    EXPECT_NE(win_->Log().find("Sampai jumpa!"), std::string::npos) << win_->Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DemoRoad,
                         ::testing::Values(Shape::AsGenerated, Shape::WithoutCkpnDatabase, Shape::WithoutOptionalTables,
                                           Shape::CoreInLatin1, Shape::WideCoreTables, Shape::FirstGeneration,
                                           Shape::ReadOnlyCore, Shape::UpperCaseNames, Shape::CoreInUnicodeCollation),
                         ShapeName);
INSTANTIATE_TEST_SUITE_P(Windows, DemoRoad, ::testing::Values(Shape::OnWindows), ShapeName);
INSTANTIATE_TEST_SUITE_P(Scaled, DemoRoad, ::testing::Values(Shape::Scaled), ShapeName);

}  // namespace
}  // namespace tarvik
