/*
 * Drives the system log routes through a test HTTP server and compares the replies with a log file
 * whose content the tests write themselves. Serve builds the chain for a test: a database pool,
 * the audit service on top of it, the handler, and a server with one administrator session and one
 * plain user session. The log writer and its file belong to the whole process, so what one test
 * leaves in the log is still there for the next; tests therefore call InitLogFile and set the
 * content before they count lines. Emptying the log goes through the audit service, which needs
 * the sys database, so the tests that expect a delete to succeed require the test databases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "config/manager.h"
#include "internal/delivery/http/system_log_handler.h"
#include "internal/service/maintenance/console_audit.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using testsupport::TestServer;

// One log writer per process: the suite points the home folder at a temporary
// one before the writer is made.
class SystemLogRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The random number keeps two runs of this binary on one machine out of each other's folder.
    // The pointer is static because gtest makes a new fixture object for each test while the
    // folder has to last for the suite.
    home_ = new fs::path(fs::temp_directory_path() / ("tarvik-syslog-" + std::to_string(std::random_device{}())));
    fs::remove_all(*home_);
#ifdef _WIN32
    _putenv_s("USERPROFILE", home_->string().c_str());
#else
    setenv("HOME", home_->c_str(), 1);
#endif
  }
  static void TearDownTestSuite() {
    fs::remove_all(*home_);
    delete home_;
  }

  // The audit trail lives in the test databases; without them (or with
  // with_sys false) it cannot be written.
  void SetUp() override { Serve(true); }
  void Serve(bool with_sys) {
    logger::SetStderrForTest(&stderr_);
    // The old server goes first, because its routes were registered by the handler that is
    // replaced below. This matters when a test calls Serve a second time.
    srv_.reset();
    // Made once per fixture object: a second Serve keeps the same databases, so audit rows written
    // earlier in the test remain.
    if (testsupport::ServerOptions() && !dbs_) dbs_ = std::make_unique<testsupport::TempDatabases>();
    std::shared_ptr<database::DBPool> pool;
    std::shared_ptr<config::Manager> cfg;
    if (dbs_ && dbs_->ok()) {
      // With with_sys false the pool has a main database but a null sys one. Without test
      // databases both pool and cfg stay null, and the audit service is built on them all the
      // same.
      pool = std::make_shared<database::DBPool>(dbs_->main, with_sys ? dbs_->sys : nullptr, nullptr);
      cfg = std::make_shared<config::Manager>("unused-syslog-config.json", dbs_->Config());
    }
    audit_ =
        std::make_shared<service::ConsoleAuditService>(cfg, std::make_shared<repository::ConsoleAuditRepository>(pool));
    handler_ = std::make_unique<http::SystemLogHandler>(audit_);
    srv_ = std::make_unique<TestServer>([&](http::Routes& api, http::Routes&) { handler_->RegisterRoutes(api); });
    admin_ = TestServer::Auth(srv_->AdminToken());
    user_ = TestServer::Auth(srv_->UserToken());
  }
  // The logger was given the address of stderr_, which dies with this fixture object, so it has to
  // be taken back before the next test.
  void TearDown() override { logger::SetStderrForTest(nullptr); }

  // Replaces the log file's content (the writer appends after it).
  static void WriteLog(const std::string& content) {
    // ClearLogs reports failure as text, an empty string meaning success. A failed ASSERT here
    // returns from this helper only, not from the test that called it.
    ASSERT_EQ(logger::ClearLogs(), "");
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the next request reads it. Binary mode keeps "\n" and "\r\n" as given on every platform.
    std::ofstream(logger::CurrentLogPath(), std::ios::binary | std::ios::app) << content;
  }

  // Both ends are included: Numbered(1, 3) gives "baris 1\nbaris 2\nbaris 3\n", and a from above
  // to gives an empty string.
  static std::string Numbered(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "baris " + std::to_string(i) + "\n";
    return s;
  }

  static inline fs::path* home_ = nullptr;
  std::string stderr_;
  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::shared_ptr<service::ConsoleAuditService> audit_;
  std::unique_ptr<http::SystemLogHandler> handler_;
  // Declared after audit_ and handler_, so it is destroyed before them and no request can reach a
  // handler that is gone.
  std::unique_ptr<TestServer> srv_;
  http::Headers admin_, user_;
};

TEST_F(SystemLogRoutes, MissingFileAnswersTheNoteAnd404ThenDeleteCreatesIt) {
  TARVIK_REQUIRE_DB();
  ASSERT_TRUE(logger::InitLogFile());
  std::string path = logger::CurrentLogPath();
  // Removes the file behind the writer's back; InitLogFile ran first so that the path is known.
  fs::remove(path);
  auto j = srv_->Get("/api/system/logs", admin_).Json();
  EXPECT_EQ(j["success"], true);
  ASSERT_EQ(j["count"], 1);
  // A missing file is no error for the reading route: the note takes the place of a log line and
  // is counted as one. The download route answers 404 for the same state.
  EXPECT_EQ(j["logs"][0], "Belum ada catatan log di: " + path);

  auto d = srv_->Get("/api/logs/download", admin_);
  EXPECT_EQ(d.status, 404);
  EXPECT_EQ(d.body, "File log belum tersedia\n");
  EXPECT_EQ(d.Header("X-Content-Type-Options"), "nosniff");

  auto del = srv_->Delete("/api/logs", "", admin_);
  EXPECT_EQ(del.status, 200);
  EXPECT_TRUE(fs::exists(path));
  j = srv_->Get("/api/logs", admin_).Json();
  EXPECT_EQ(j["count"], 0);
  // An existing but empty file gives null, not an empty array and not the note for a missing file.
  EXPECT_TRUE(j["logs"].is_null());
}

TEST_F(SystemLogRoutes, LimitSelectsTheLastLinesInFileOrder) {
  ASSERT_TRUE(logger::InitLogFile());
  struct Case {
    int lines;
    std::string query;
    int first, count;
  };
  // The expected first line is lines - count + 1: 1000 lines with the default of 400 start at 601,
  // and a limit of 5 starts at 996. A limit above the file's 120 lines gives them all. Text, zero
  // and negative limits fall back to 400, while "+7" is read as 7 and starts at 994.
  const std::vector<Case> cases = {
      {1000, "", 601, 400},           {1000, "?limit=5", 996, 5},   {120, "?limit=5000", 1, 120},
      {1000, "?limit=abc", 601, 400}, {1000, "?limit=0", 601, 400}, {1000, "?limit=-3", 601, 400},
      {1000, "?limit=+7", 994, 7},
  };
  for (const auto& c : cases) {
    WriteLog(Numbered(1, c.lines));
    auto r = srv_->Get("/api/system/logs" + c.query, admin_);
    ASSERT_EQ(r.status, 200) << c.query;
    auto j = r.Json();
    EXPECT_EQ(j["success"], true);
    EXPECT_EQ(j["log_dir"], logger::CurrentLogDir());
    ASSERT_EQ(j["count"], c.count) << c.query;
    ASSERT_EQ(j["logs"].size(), static_cast<size_t>(c.count)) << c.query;
    EXPECT_EQ(j["logs"][0], "baris " + std::to_string(c.first)) << c.query;
    EXPECT_EQ(j["logs"][c.count - 1], "baris " + std::to_string(c.lines)) << c.query;
  }
}

// A run's remark links to the lines that name it: `cari` keeps the lines that
// hold each of its words, searched over the whole file, however far back.
TEST_F(SystemLogRoutes, SearchKeepsTheLastLinesHoldingEveryWord) {
  ASSERT_TRUE(logger::InitLogFile());
  const std::string cut1 =
      "2024/02/01 10:00:00 ✂️ [SLIK] `b_pelaporan`.`202401_0_slik_d01__work` kolom nama: \"A\"";
  const std::string cut2 = "2024/02/01 10:00:01 ✂️ [SLIK] `b_pelaporan`.`202401_0_slik_f01__work` kolom x: \"B\"";
  const std::string other = "2024/02/01 10:00:02 ✂️ [SLIK] `b_pelaporan`.`202402_0_slik_d01__work` kolom y: \"C\"";
  // This line ends in a carriage return, which the reply drops; the expected value below is
  // therefore cut by one byte.
  const std::string prep = "2024/02/01 09:00:00 ✂️ [SLIK] TablePrep: \"0099999\" dipotong menjadi 5 karakter\r";
  // The matches lie behind far more than a tail's worth of other lines.
  WriteLog(prep + "\n" + cut1 + "\n" + Numbered(1, 3000) + other + "\n" + cut2 + "\n" + Numbered(3001, 6000));
  const std::string mark = "%E2%9C%82%EF%B8%8F";  // ✂️
  struct Case {
    std::string query;
    std::vector<std::string> lines;
  };
  // The first query decodes to the mark, [SLIK] and `202401_0_slik_, which fits cut1 and cut2 but
  // not the 202402 line. The second shows that case is ignored. The mark alone fits four lines, so
  // limit=2 leaves the last two in file order. In the fourth the words stand apart in the line,
  // and only cut2 holds an x.
  const std::vector<Case> cases = {
      {"?cari=" + mark + "%20%5BSLIK%5D%20%60202401_0_slik_", {cut1, cut2}},
      {"?cari=%5Bslik%5D%20TABLEPREP", {prep.substr(0, prep.size() - 1)}},
      {"?cari=" + mark + "&limit=2", {other, cut2}},
      {"?cari=" + mark + "%20202401_0_%20kolom%20x", {cut2}},
      {"?cari=tidak-ada-di-log", {}},
  };
  for (const auto& c : cases) {
    auto r = srv_->Get("/api/system/logs" + c.query, admin_);
    ASSERT_EQ(r.status, 200) << c.query;
    auto j = r.Json();
    EXPECT_EQ(j["count"], c.lines.size()) << c.query;
    EXPECT_EQ(j["logs"], c.lines.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.lines)) << c.query;
  }
  // A blank search is no search: the last lines as without it.
  auto j = srv_->Get("/api/system/logs?cari=%20%20&limit=2", admin_).Json();
  EXPECT_EQ(j["logs"], nlohmann::json({"baris 5999", "baris 6000"}));
  EXPECT_EQ(srv_->Get("/api/system/logs?cari=" + mark, user_).status, 403);
}

TEST_F(SystemLogRoutes, TailSurvivesLongLinesAndCarriageReturns) {
  ASSERT_TRUE(logger::InitLogFile());
  // A 70 KiB line of two-byte characters: cut at 64 KiB on a character boundary.
  std::string long_line = "x";  // puts a character across the 64 KiB mark
  while (long_line.size() < 70 * 1024) long_line += "é";
  // The last line has no newline at its end and still counts, which makes four lines.
  WriteLog("awal\r\n" + long_line + "\nbaru 1\r\nbaru 2");
  auto j = srv_->Get("/api/system/logs?limit=10", admin_).Json();
  ASSERT_EQ(j["count"], 4);
  EXPECT_EQ(j["logs"][0], "awal");
  std::string cut = j["logs"][1];
  // After the one-byte "x" each two-byte character starts at an odd offset. One starts at 65535
  // and would end past the 65536 mark, so the cut falls before it and leaves 65535 bytes.
  EXPECT_EQ(cut, long_line.substr(0, 64 * 1024 - 1));
  EXPECT_EQ(j["logs"][2], "baru 1");
  EXPECT_EQ(j["logs"][3], "baru 2");

  // Newer lines behind a long one are still found when only they are asked for.
  j = srv_->Get("/api/system/logs?limit=2", admin_).Json();
  EXPECT_EQ(j["logs"], nlohmann::json({"baru 1", "baru 2"}));

  // A file of one empty line.
  WriteLog("\n");
  j = srv_->Get("/api/system/logs", admin_).Json();
  // A lone newline is one empty line, unlike an empty file, whose logs are null.
  EXPECT_EQ(j["logs"], nlohmann::json({""}));
}

TEST_F(SystemLogRoutes, DeleteIsForAdministratorsAndEmptiesTheFile) {
  TARVIK_REQUIRE_DB();
  ASSERT_TRUE(logger::InitLogFile());
  WriteLog(Numbered(1, 10));
  auto r = srv_->Delete("/api/system/logs", "", user_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(srv_->Get("/api/system/logs", admin_).Json()["count"], 10);

  // The second round empties a file that is already empty and must succeed in the same way.
  for (int i = 0; i < 2; ++i) {
    r = srv_->Delete("/api/system/logs", "", admin_);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Json()["success"], true);
    EXPECT_EQ(r.Json()["message"], "File log sistem berhasil dikosongkan.");
  }
  // Zero bytes also shows that emptying writes no line of its own into the log.
  EXPECT_EQ(fs::file_size(logger::CurrentLogPath()), 0u);
  // The writer must go on in the same file after it was emptied. The text is searched for within
  // the line, so whatever the writer puts around it does not matter.
  logger::Print("sesudah dikosongkan");
  auto j = srv_->Get("/api/system/logs", admin_).Json();
  ASSERT_EQ(j["count"], 1);
  EXPECT_NE(j["logs"][0].get<std::string>().find("sesudah dikosongkan"), std::string::npos);
}

TEST_F(SystemLogRoutes, DownloadAnswersTheFileAsAnAttachment) {
  ASSERT_TRUE(logger::InitLogFile());
  WriteLog(Numbered(1, 3));
  for (const char* path : {"/api/system/logs/download", "/api/logs/download"}) {
    auto r = srv_->Get(path, admin_);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, Numbered(1, 3));
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"tarvik.log\"");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  }
}

// The log names users, tables and typed statements: reading, downloading and
// emptying it are for administrators alone.
TEST_F(SystemLogRoutes, EveryRouteIsForAdministratorsOnly) {
  ASSERT_TRUE(logger::InitLogFile());
  WriteLog(Numbered(1, 3));
  for (const char* prefix : {"/api/system/logs", "/api/logs"}) {
    for (auto [method, path] : {std::pair<std::string, std::string>{"GET", prefix},
                                {"GET", std::string(prefix) + "/download"},
                                {"DELETE", std::string(prefix) + "/"}}) {
      auto r = srv_->Request(method, path, "", user_);
      EXPECT_EQ(r.status, 403) << method << " " << path;
      EXPECT_EQ(r.Json()["responseCode"], "01") << method << " " << path;
      EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator") << method << " " << path;
      // Without a session the answer is 401; the signed-in user above gets 403.
      EXPECT_EQ(srv_->Request(method, path).status, 401) << method << " " << path;
    }
  }
  // The refused DELETE requests under both prefixes left the three lines in place.
  EXPECT_EQ(srv_->Get("/api/logs", admin_).Json()["count"], 3);
}

// Emptying the log is itself on the console's audit trail, which it leaves
// as it was; when the trail cannot be written the log is not emptied.
TEST_F(SystemLogRoutes, EmptyingIsRecordedAndNeverUnrecorded) {
  TARVIK_REQUIRE_DB();
  ASSERT_TRUE(dbs_ && dbs_->ok());
  ASSERT_TRUE(logger::InitLogFile());
  WriteLog(Numbered(1, 5));
  // An earlier entry on the trail, to show that emptying the log adds a row after it and changes
  // nothing in it.
  ASSERT_TRUE(audit_->Record({"admin", "127.0.0.1", "raw-query", "SELECT 1", "berhasil", "1 baris"}));

  auto r = srv_->Delete("/api/logs/", "", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> seen;
  // CONCAT_WS skips NULL values, so a NULL column would shorten the joined text and fail the
  // comparison. The last part is 1 when `selesai` is set.
  auto st = dbs_->sys->QueryEach(
      "SELECT CONCAT_WS('|', `user_name`, `alamat`, `rute`, `perintah`, `hasil`, `selesai` IS NOT NULL) "
      "FROM `sys_console_audit` ORDER BY `id`",
      [&](const database::Row& row) {
        seen.push_back(row[0].Text());
        return true;
      });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(seen, (std::vector<std::string>{"admin|127.0.0.1|raw-query|SELECT 1|berhasil|1",
                                            "admin|127.0.0.1|system-log|DELETE /api/logs/|berhasil|1"}));

  // Same databases, but the new pool has no sys one, so the audit row cannot be written.
  Serve(/*with_sys=*/false);
  WriteLog(Numbered(1, 5));
  r = srv_->Delete("/api/logs/", "", admin_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json()["message"],
            "Gagal membersihkan log: jejak audit tidak dapat dicatat: database sys belum terhubung");
  // The five lines are still there: the failed audit entry stopped the delete before it touched
  // the file.
  EXPECT_EQ(srv_->Get("/api/logs", admin_).Json()["count"], 5);
}

}  // namespace
}  // namespace tarvik
